// The Controllers window (see controllers_window.h): events, timers and the key path. Drawing is in
// controllers_paint.cpp; layout, texts and the key capture in controllers_logic.cpp.
#include "frontend/controllers_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <algorithm>

#include "frontend/help_window.h"
#include "frontend/main_window.h"
#include "frontend/qt_keys.h"
#include "frontend/session_backend.h"
#include "input/bindings.h"
#include "input/controls.h"
#include "input/input.h"
#include "input/pad_assign.h"
#include "session/settings.h"

namespace {

// press_button writes this key alone, so once the flag has been toggled here the older keys are no
// longer consulted.
constexpr const char* SHOW_BINDINGS_KEY = "controllers_show_bindings";
// Older names of the same flag, read when the current one is absent, in this order.
constexpr const char* OLDER_SHOW_BINDINGS_KEYS[] = {"controllers_bindings", "controllers_key_names", "show_bindings"};
// Size of the stack buffer in on_capture_timer that receives the text about the binding a new pad
// button displaced.
constexpr int DISPLACED_BYTES = 160;
constexpr int STATUS_LINES = 2;
constexpr int STATUS_PADDING = 4;
constexpr int LEGEND_FONT_PIXELS = 11;
constexpr int DIGIT_FONT_PIXELS = 15;
constexpr int TINY_FONT_PIXELS = 10;
constexpr int BRAND_FONT_PIXELS = 11;

// The window is a child of its owner and can be destroyed with it. QPointer turns null at that
// moment, so the functions at the end of the file see "no window" instead of a dangling pointer.
QPointer<ControllersWindow> g_window;

colecosession* as_session(void* session) {
    return static_cast<colecosession*>(session);
}

// The string getter serves as a presence test, with nullptr as its default: a stored 0 counts as
// present and ends the search. With the current key absent, controllers_bindings=0 and
// show_bindings=1, the result is false, because the first key found decides.
bool read_show_bindings(colecosession* session) {
    if (colecosession_get_str(session, SHOW_BINDINGS_KEY, nullptr)) {
        return colecosession_get_int(session, SHOW_BINDINGS_KEY, 0) > 0;
    }
    for (const char* key : OLDER_SHOW_BINDINGS_KEYS) {
        if (colecosession_get_str(session, key, nullptr)) return colecosession_get_int(session, key, 0) > 0;
    }
    return false;
}

// Creates the window on first use and hands back the same one afterwards. While it exists, the
// owner and session passed in are ignored, so callers must keep passing the same pair.
ControllersWindow* window_for(QWidget* owner, colecosession* session) {
    if (!g_window) g_window = new ControllersWindow(owner, session);
    return g_window;
}

}  // namespace

ControllersWindow::ControllersWindow(QWidget* owner, colecosession* session)
    : QWidget(owner, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint),
      owner_(owner),
      session_(session),
      ops_(frontend_ops_for_session(session)) {
    // Keys typed here act as in the main window, but a system action is only queued: the main window runs it on its
    // timer, so restarts stay in one place on the UI thread.
    ops_.sysaction = [](void* s, int action) { colecosession_sysaction_post(as_session(s), action); };
    setObjectName("KorvaneZuColecoControllers");
    setWindowTitle("Controllers");
    // Closing only hides the window, so the object and its state survive for the next show.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Without tracking, Qt sends move events only while a button is down, and the hover texts need
    // them at other times too.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    is_showing_bindings_ = read_show_bindings(session_);
    make_fonts();
    relayout();
    connect_signals();
    // Starts with no mouse presses on either controller, and takes the present held buttons as
    // already shown, so the first timer tick repaints only if something has changed since.
    for (int controller = 0; controller < 2; ++controller) {
        colecosession_pointer_set(session_, controller, 0);
        shown_held_[controller] = colecosession_buttons_held(session_, controller);
    }
    set_map_state(CONTROLLERS_MAP_PLAY);
    remember_pads();
    // F1 stays a console key here, as in the main window; Ctrl+Shift+H and the Help button open this window's topic.
    coleco_help_set_context(this, "controllers", false);
}

void ControllersWindow::connect_signals() {
    connect(&held_timer_, &QTimer::timeout, this, &ControllersWindow::on_held_timer);
    connect(&pads_timer_, &QTimer::timeout, this, &ControllersWindow::on_pads_timer);
    connect(&capture_timer_, &QTimer::timeout, this, &ControllersWindow::on_capture_timer);
}

// Sizes are in pixels, not points, so the legends do not grow with the screen's DPI setting while
// the picture is laid out at a fixed scale of 1.0.
void ControllersWindow::make_fonts() {
    auto sized = [this](int pixels, bool is_bold) {
        QFont made = font();
        made.setPixelSize(pixels);
        made.setBold(is_bold);
        return made;
    };
    legend_font_ = sized(LEGEND_FONT_PIXELS, true);
    digit_font_ = sized(DIGIT_FONT_PIXELS, true);
    tiny_font_ = sized(TINY_FONT_PIXELS, false);
    brand_font_ = sized(BRAND_FONT_PIXELS, true);
}

// The status area is sized from the widget's own font: with a line spacing of 16 it is 2 * 16 + 4
// = 36 pixels high. The window is then fixed to the computed size, so the user cannot resize it.
void ControllersWindow::relayout() {
    const int status_height = STATUS_LINES * fontMetrics().lineSpacing() + STATUS_PADDING;
    layout_ = controllers_compute_layout(1.0, status_height);
    setFixedSize(layout_.client_width, layout_.client_height);
}

// In a negative map state a hovered action comes first, then a hovered part that has a target; a
// part without one falls through to the stored status. While a target is being bound, hovering is
// ignored so that the prompt stays readable.
QString ControllersWindow::shown_status() const {
    if (capture_.map_state < 0 && hover_action_ >= 0) {
        return QString::fromStdString(controllers_hover_text(session_, COLECO_PLAYER_TARGET_FIRST + hover_action_));
    }
    if (capture_.map_state < 0 && hover_part_ >= 0) {
        const coleco_control_part& part = colecosession_controls_layout(nullptr, nullptr, nullptr)[hover_part_];
        if (part.target >= 0) return QString::fromStdString(controllers_hover_text(session_, part.target));
    }
    return QString::fromStdString(status_);
}

void ControllersWindow::set_status(const std::string& text) {
    status_ = text;
    update();
}

// Every change of map state goes through here, so that the capture timer and the session's gamepad
// capture stay in step with it. A state of 0 or more is itself the target being bound; negative
// states capture nothing. The closing set_status replaces any earlier text, so a caller with its
// own message must set it after this call.
void ControllersWindow::set_map_state(int state) {
    capture_.map_state = state;
    if (state < 0) {
        capture_timer_.stop();
        colecosession_gamepad_capture_cancel(session_);
        hover_part_ = -1;
        hover_action_ = -1;
    } else {
        // A picture key or stick still held by the mouse is let go before binding starts, and an
        // armed reset is dropped without running.
        release_mouse(false);
        colecosession_gamepad_capture_begin(session_);
        capture_timer_.start(CONTROLLERS_CAPTURE_TIMER_MS);
    }
    set_status(controllers_map_state_text(state));
}

// Leaving mapping comes first because it stops the capture timer, which hideEvent does not touch.
// The mouse is released separately, since going back to play does not do that.
void ControllersWindow::hide_window() {
    set_map_state(CONTROLLERS_MAP_PLAY);
    release_mouse(false);
    capture_.swallowed_keysym = 0;
    hide();
}

void ControllersWindow::show_window() {
    // The snapshot is refreshed before showing, because the pads timer was stopped while the
    // window was hidden.
    remember_pads();
    show();
    raise();
    activateWindow();
}

void ControllersWindow::refresh() {
    // A hidden window can skip this: show_window takes a new snapshot anyway.
    if (!isVisible()) return;
    remember_pads();
    update();
}

// Also reached from outside through coleco_controllers_map_key, when another window has the focus;
// isActiveWindow tells the mapping logic which case it is. Returns true if the key was used up and
// must not reach the console.
bool ControllersWindow::map_key(const frontend_key_event& key, bool is_down) {
    const int state_before = capture_.map_state;
    const controllers_capture_outcome outcome =
        controllers_map_key(&capture_, session_, key, is_down, isActiveWindow());
    // controllers_map_key only writes the new state into capture_. Passing it on to set_map_state
    // is what starts or stops the timer and the gamepad capture.
    if (outcome.is_state_changed) {
        const int state = capture_.map_state;
        capture_.map_state = state_before;
        set_map_state(state);
    }
    // Comes after the state change, whose standard prompt would otherwise overwrite this text.
    if (!outcome.status.empty()) set_status(outcome.status);
    return outcome.is_consumed;
}

// --- Mouse ---

int ControllersWindow::button_at(double x, double y) const {
    for (int button = 0; button < CONTROLLERS_BUTTON_COUNT; ++button) {
        if (layout_.buttons[button].contains(x, y)) return button;
    }
    return -1;
}

// Tries the areas in a fixed order and stops at the first hit: buttons, players' actions, gamepad
// rows, then the picture.
void ControllersWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    setFocus();
    activateWindow();
    hover_part_ = -1;
    hover_action_ = -1;
    const double x = event->position().x();
    const double y = event->position().y();
    const int button = button_at(x, y);
    if (button >= 0) {
        press_button(button);
        return;
    }
    // A players' action has nothing to press here: its cell picks it for mapping, from play as well.
    const int action = controllers_action_at(layout_, x, y);
    if (action >= 0) {
        set_map_state(COLECO_PLAYER_TARGET_FIRST + action);
        return;
    }
    // There may be more gamepads than rows drawn, or fewer; only rows that are both drawn and
    // backed by a gamepad can be clicked.
    const int rows = std::min(colecosession_gamepad_count(session_), CONTROLLERS_GAMEPAD_ROWS);
    for (int row = 0; row < rows; ++row) {
        for (int segment = 0; segment < 3; ++segment) {
            if (!controllers_segment_rect(layout_, row, segment).contains(x, y)) continue;
            colecosession_gamepad_assign(session_, row, controllers_choice_to_assign(segment));
            // Takes the new assignment into the snapshot at once, so the pads timer does not see
            // it as a change from outside.
            remember_pads();
            update();
            return;
        }
    }
    if (layout_.case_rect.contains(x, y)) press_picture(x, y);
}

void ControllersWindow::press_button(int button) {
    switch (button) {
        case CONTROLLERS_BUTTON_MAP:
            set_map_state(capture_.map_state == CONTROLLERS_MAP_PLAY ? CONTROLLERS_MAP_CHOOSING : CONTROLLERS_MAP_PLAY);
            break;
        case CONTROLLERS_BUTTON_CLEAR:
            // Needs a chosen target. Both its key and its pad button are removed, and the target
            // stays chosen, so a new input can be given straight away.
            if (capture_.map_state >= 0) {
                colecosession_binding_set_key(session_, capture_.map_state, 0, nullptr, 0);
                colecosession_binding_set_button(session_, capture_.map_state, COLECO_PAD_BUTTON_NONE, nullptr, 0);
                set_status(CONTROLLERS_TEXT_CLEARED);
            }
            break;
        case CONTROLLERS_BUTTON_DEFAULTS:
            colecosession_bindings_reset(session_);
            set_status(CONTROLLERS_TEXT_DEFAULTS);
            break;
        case CONTROLLERS_BUTTON_SHOW_BINDINGS:
            is_showing_bindings_ = !is_showing_bindings_;
            colecosession_set_int(session_, SHOW_BINDINGS_KEY, is_showing_bindings_ ? 1 : 0);
            update();
            break;
        case CONTROLLERS_BUTTON_HELP: coleco_help_for(this); break;
        case CONTROLLERS_BUTTON_RESET_CONSOLE:
        case CONTROLLERS_BUTTON_RESET_TO_CONFIG: {
            // The same number serves twice. In play it is the system action armed here and posted
            // on release; while mapping it is an offset, so the second button picks
            // COLECO_TARGET_RESET_CONSOLE + 1.
            const int action = button == CONTROLLERS_BUTTON_RESET_CONSOLE ? 0 : 1;
            if (capture_.map_state == CONTROLLERS_MAP_PLAY) {
                // Only arms the reset. release_mouse(true) posts it when the button comes up, so
                // the press alone restarts nothing.
                mouse_action_ = action;
                update();
            } else {
                set_map_state(COLECO_TARGET_RESET_CONSOLE + action);
            }
            break;
        }
        default: break;
    }
}

// While mapping, a click chooses what to bind; in play it presses the part. The hit test works in
// the picture's model coordinates, so the window position is converted first.
void ControllersWindow::press_picture(double x, double y) {
    float ux = 0, uy = 0;
    controllers_to_model(layout_, x, y, &ux, &uy);
    const int index = colecosession_controls_hit(ux, uy);
    if (index < 0) return;
    const coleco_control_part& part = colecosession_controls_layout(nullptr, nullptr, nullptr)[index];
    if (capture_.map_state != CONTROLLERS_MAP_PLAY) {
        // The disc and the diagonal wedges have no target of their own: they pick nothing.
        if (part.target >= 0 && part.kind != COLECO_PART_STICK_DISC) set_map_state(part.target);
        return;
    }
    if (part.kind == COLECO_PART_STICK_DISC || part.kind == COLECO_PART_WEDGE) {
        // From here the stick follows the mouse until release, even outside the disc, because
        // mouseMoveEvent checks mouse_stick_ before any hit test.
        mouse_stick_ = part.controller;
        follow_stick(x, y);
    } else if (part.kind == COLECO_PART_KEY || part.kind == COLECO_PART_FIRE) {
        mouse_part_ = index;
        pointer_masks_[part.controller] = part.mask;
        colecosession_pointer_set(session_, part.controller, part.mask);
    }
    update();
}

// Turns the pointer's offset from the disc centre into a direction mask. With the centre at (100,
// 200) and the pointer at (130, 200) the vector is (30, 0). The session is told only when the mask
// differs from the last one sent, so small movements within one direction cost nothing.
void ControllersWindow::follow_stick(double x, double y) {
    const int controller = mouse_stick_;
    const uint32_t mask = colecosession_stick_from_vector(
        static_cast<float>(x - layout_.disc_centre_x[controller]),
        static_cast<float>(y - layout_.disc_centre_y[controller]), static_cast<float>(layout_.disc_radius[controller]));
    if (mask == pointer_masks_[controller]) return;
    pointer_masks_[controller] = mask;
    colecosession_pointer_set(session_, controller, mask);
    update();
}

void ControllersWindow::mouseMoveEvent(QMouseEvent* event) {
    const double x = event->position().x();
    const double y = event->position().y();
    // At most one of the three held kinds is active, and each returns early, so hover does not
    // change during a press.
    if (mouse_stick_ >= 0) {
        follow_stick(x, y);
        return;
    }
    if (mouse_part_ >= 0) {
        float ux = 0, uy = 0;
        controllers_to_model(layout_, x, y, &ux, &uy);
        // Sliding off a key releases it for good: mouse_part_ is cleared, so moving back does not
        // press it again until the next click.
        if (colecosession_controls_hit(ux, uy) != mouse_part_) release_mouse(false);
        return;
    }
    if (mouse_action_ >= 0) {
        if (button_at(x, y) != mouse_action_) release_mouse(false);
        return;
    }
    float ux = 0, uy = 0;
    controllers_to_model(layout_, x, y, &ux, &uy);
    // The picture is hit-tested only inside its case rectangle; elsewhere the hovered part is -1.
    const int part = layout_.case_rect.contains(x, y) ? colecosession_controls_hit(ux, uy) : -1;
    const int action = controllers_action_at(layout_, x, y);
    if (part != hover_part_ || action != hover_action_) {
        hover_part_ = part;
        hover_action_ = action;
        update();
    }
}

void ControllersWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Passing true matters only for an armed reset; a held key or stick is released the same way
    // either way.
    if (mouse_part_ >= 0 || mouse_stick_ >= 0 || mouse_action_ >= 0) release_mouse(true);
}

void ControllersWindow::leaveEvent(QEvent* event) {
    if (hover_part_ >= 0 || hover_action_ >= 0) {
        hover_part_ = -1;
        hover_action_ = -1;
        update();
    }
    QWidget::leaveEvent(event);
}

// Ends whatever the mouse holds, on both controllers, and is harmless when nothing is held. An
// armed reset is posted only if is_acting is true, and this must happen before mouse_action_ is
// cleared below.
void ControllersWindow::release_mouse(bool is_acting) {
    for (int controller = 0; controller < 2; ++controller) {
        pointer_masks_[controller] = 0;
        colecosession_pointer_set(session_, controller, 0);
    }
    if (mouse_action_ >= 0 && is_acting) colecosession_sysaction_post(session_, mouse_action_);
    mouse_part_ = -1;
    mouse_stick_ = -1;
    mouse_action_ = -1;
    update();
}

// --- Keys, activation, closing ---

void ControllersWindow::key_event(QKeyEvent* event, bool is_down) {
    const frontend_key_event key = frontend_key_event_from_qt(event, ops_.keysym_from_evdev);
    if (map_key(key, is_down)) {
        event->accept();
        return;
    }
    // Falls back to the physical key when the layout gives no symbol.
    const uint32_t meaning = key.virtual_keysym ? key.virtual_keysym : key.physical_keysym;
    if (meaning == FRONTEND_KEYSYM_F9) {
        // Auto-repeat and the release are accepted but do nothing, so F9 does not go on to the
        // console.
        if (is_down && !key.is_auto_repeat) hide_window();
        event->accept();
        return;
    }
    if (is_down && (meaning == FRONTEND_KEYSYM_F12 || (key.is_ctrl_down && meaning == 'h'))) {
        // Sent synchronously with the same event object, so the owner decides whether it ends up
        // accepted. Releases are not forwarded and continue below.
        QCoreApplication::sendEvent(owner_, event);
        return;
    }
    if (auto* main_window = qobject_cast<MainWindow*>(owner_);
        main_window && main_window->player()->key(key, is_down)) {
        event->accept();
        return;
    }
    if (is_down) {
        const frontend_key_outcome outcome = frontend_key_down(&key_state_, &ops_, key);
        if (outcome.result == FRONTEND_KEY_CONSUMED) {
            event->accept();
        } else {
            QWidget::keyPressEvent(event);
        }
    } else if (frontend_key_up(&key_state_, &ops_, key) == FRONTEND_KEY_CONSUMED) {
        event->accept();
    } else {
        QWidget::keyReleaseEvent(event);
    }
}

void ControllersWindow::keyPressEvent(QKeyEvent* event) {
    key_event(event, true);
}

void ControllersWindow::keyReleaseEvent(QKeyEvent* event) {
    key_event(event, false);
}

void ControllersWindow::changeEvent(QEvent* event) {
    // This event arrives on gaining activation as well; only losing it needs cleaning up. A mouse
    // press is dropped without acting, since its release may not come to this window.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        release_mouse(false);
        capture_.swallowed_keysym = 0;
        // Switching to the main window keeps what the keyboard holds (play goes on there); switching to another
        // program lets go of everything, since its key releases will never arrive here.
        if (QApplication::activeWindow() == nullptr) frontend_key_release_all(&key_state_, &ops_);
    }
    QWidget::changeEvent(event);
}

void ControllersWindow::showEvent(QShowEvent* event) {
    // These two timers only keep the drawing current, so they run just while the window is
    // visible.
    held_timer_.start(CONTROLLERS_HELD_TIMER_MS);
    pads_timer_.start(CONTROLLERS_PADS_TIMER_MS);
    QWidget::showEvent(event);
}

void ControllersWindow::hideEvent(QHideEvent* event) {
    held_timer_.stop();
    pads_timer_.stop();
    QWidget::hideEvent(event);
}

void ControllersWindow::closeEvent(QCloseEvent* event) {
    // Refusing the close keeps Qt from closing the window itself; hide_window leaves mapping and
    // releases the mouse first.
    event->ignore();
    hide_window();
}

// --- Timers ---

void ControllersWindow::on_held_timer() {
    for (int controller = 0; controller < 2; ++controller) {
        const uint32_t held = colecosession_buttons_held(session_, controller);
        if (held == shown_held_[controller]) continue;
        shown_held_[controller] = held;
        update();
    }
}

// The count is compared before the rows, so the loop asks only about gamepads that are still
// present. Rows beyond the drawn ones are not compared one by one.
bool ControllersWindow::pads_changed() const {
    if (colecosession_gamepad_generation(session_) != pads_.generation) return true;
    if (colecosession_gamepad_count(session_) != pads_.count) return true;
    for (int row = 0; row < std::min(pads_.count, CONTROLLERS_GAMEPAD_ROWS); ++row) {
        if (colecosession_gamepad_assignment(session_, row) != pads_.assignment[row]) return true;
        if (colecosession_gamepad_effective_port(session_, row) != pads_.port[row]) return true;
    }
    return false;
}

void ControllersWindow::remember_pads() {
    pads_.generation = colecosession_gamepad_generation(session_);
    pads_.count = colecosession_gamepad_count(session_);
    // Rows without a gamepad get -1, so nothing stays behind from a pad that was unplugged.
    for (int row = 0; row < CONTROLLERS_GAMEPAD_ROWS; ++row) {
        pads_.assignment[row] = row < pads_.count ? colecosession_gamepad_assignment(session_, row) : -1;
        pads_.port[row] = row < pads_.count ? colecosession_gamepad_effective_port(session_, row) : -1;
    }
}

void ControllersWindow::on_pads_timer() {
    if (!pads_changed()) return;
    remember_pads();
    update();
}

// Binds the first pad button reported for the chosen target, then goes back to choosing so that
// another target can be picked. The target is copied first because set_map_state replaces it, and
// the result text is set last because set_map_state writes its own prompt.
void ControllersWindow::on_capture_timer() {
    const int target = capture_.map_state;
    int button = COLECO_PAD_BUTTON_NONE;
    if (target < 0 || !colecosession_gamepad_capture_poll(session_, &button)) return;
    char displaced[DISPLACED_BYTES];
    colecosession_binding_set_button(session_, target, button, displaced, sizeof displaced);
    set_map_state(CONTROLLERS_MAP_CHOOSING);
    set_status(controllers_bound_text(coleco_pad_button_name(button), displaced));
}

// --- The one window ---

void coleco_controllers_window_toggle(QWidget* owner, colecosession* session) {
    ControllersWindow* window = window_for(owner, session);
    if (window->isVisible()) {
        window->hide_window();
    } else {
        window->show_window();
    }
}

// Unlike the toggle, this does not hide a window that is already open; it brings it to the front.
void coleco_controllers_window_show(QWidget* owner, colecosession* session) {
    ControllersWindow* window = window_for(owner, session);
    if (!window->isVisible()) {
        window->show_window();
    } else {
        window->raise();
        window->activateWindow();
    }
}

bool coleco_controllers_window_visible() {
    return g_window && g_window->isVisible();
}

// Does not create the window: before the first opening there is nothing to refresh.
void coleco_controllers_window_refresh() {
    if (g_window) g_window->refresh();
}

// Null until the window has been opened once, and again after its owner has destroyed it.
ControllersWindow* coleco_controllers_window() {
    return g_window;
}

// Lets another window offer its keys to the mapping first. False means the key was not taken,
// which is also the answer when no window exists, and the caller handles it as usual.
bool coleco_controllers_map_key(const frontend_key_event& key, bool is_down) {
    return g_window && g_window->map_key(key, is_down);
}
