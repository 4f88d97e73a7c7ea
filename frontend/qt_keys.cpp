// Qt key events → key-path records (see qt_keys.h).
#include "frontend/qt_keys.h"

#include <QGuiApplication>

namespace {

constexpr int X11_KEYCODE_EVDEV_OFFSET = 8;  // X keycodes are Linux input-event codes plus 8 (evdev driver)

}  // namespace

frontend_key_event frontend_key_event_from_qt(const QKeyEvent* event, uint32_t (*keysym_from_evdev)(int evdev_code)) {
    frontend_key_event key{};
    const int native_code = static_cast<int>(event->nativeScanCode());
    if (native_code > X11_KEYCODE_EVDEV_OFFSET && QGuiApplication::platformName() == "xcb") {
        key.physical_keysym = keysym_from_evdev(native_code - X11_KEYCODE_EVDEV_OFFSET);
    }
    key.virtual_keysym = frontend_keysym_from_qt_key(event->key(), event->modifiers() & Qt::KeypadModifier);
    key.is_system = event->modifiers() & Qt::AltModifier;
    key.is_auto_repeat = event->isAutoRepeat();
    key.is_ctrl_down = event->modifiers() & Qt::ControlModifier;
    return key;
}
