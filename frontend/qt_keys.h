// Qt key events as the key path's records: the physical keysym from the Linux input-event code (on X11 the native
// scan code is the X keycode, which is the evdev code + 8) and the virtual keysym from the Qt key; Alt chords are the
// system keys. Shared by the main window and the Controllers window, so both read a key the same way.
#pragma once

#include <QKeyEvent>
#include <cstdint>

#include "frontend/frontend_keys.h"

// keysym_from_evdev: the input library's table (or a test's), 0 when unmapped.
frontend_key_event frontend_key_event_from_qt(const QKeyEvent* event, uint32_t (*keysym_from_evdev)(int evdev_code));
