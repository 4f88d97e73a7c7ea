// The main window's key path (see frontend_keys.h).
#include "frontend/frontend_keys.h"

#include <QtCore/qnamespace.h>

namespace {

// These are X11 keysym values: a printable ASCII character is its own code, while editing, cursor
// and keypad keys sit in the 0xFF00 range.
constexpr uint32_t KEYSYM_BACKSPACE = 0xFF08;
constexpr uint32_t KEYSYM_TAB = 0xFF09;
constexpr uint32_t KEYSYM_RETURN = 0xFF0D;
constexpr uint32_t KEYSYM_ESCAPE = 0xFF1B;
constexpr uint32_t KEYSYM_PAUSE = 0xFF13;
constexpr uint32_t KEYSYM_SPACE = 0x20;
constexpr uint32_t KEYSYM_LEFT = 0xFF51;
constexpr uint32_t KEYSYM_UP = 0xFF52;
constexpr uint32_t KEYSYM_RIGHT = 0xFF53;
constexpr uint32_t KEYSYM_DOWN = 0xFF54;
constexpr uint32_t KEYSYM_KEYPAD_0 = 0xFFB0;
// The range starts just after space (0x20), which the table below handles.
constexpr int KEYSYM_FIRST_PRINTABLE = 0x21;
constexpr int KEYSYM_LAST_PRINTABLE = 0x7E;
constexpr uint32_t KEYPAD_SIGN_OFFSET = 0xFF80;

struct qt_key_row {
    int qt_key;
    uint32_t keysym;
};

// Holds the keys that the range arithmetic in frontend_keysym_from_qt_key does not cover. Return
// and Enter share one keysym, so the session cannot tell them apart.
constexpr qt_key_row QT_KEY_TABLE[] = {
    {Qt::Key_Backspace, KEYSYM_BACKSPACE}, {Qt::Key_Tab, KEYSYM_TAB},       {Qt::Key_Return, KEYSYM_RETURN},
    {Qt::Key_Enter, KEYSYM_RETURN},        {Qt::Key_Escape, KEYSYM_ESCAPE}, {Qt::Key_Space, KEYSYM_SPACE},
    {Qt::Key_Left, KEYSYM_LEFT},           {Qt::Key_Up, KEYSYM_UP},         {Qt::Key_Right, KEYSYM_RIGHT},
    {Qt::Key_Down, KEYSYM_DOWN},           {Qt::Key_Pause, KEYSYM_PAUSE},
};

// The key the keysym is, ignoring which of the two translations gave it: F-keys and H are recognised by meaning.
uint32_t event_meaning(const frontend_key_event& event) {
    return event.virtual_keysym ? event.virtual_keysym : event.physical_keysym;
}

// Prefers the physical translation, the reverse of event_meaning, and yields 0 only when both are
// 0. Key down and key up must both use this order, or a release could name a different key from
// its press.
uint32_t event_keysym(const frontend_key_event& event) {
    return event.physical_keysym ? event.physical_keysym : event.virtual_keysym;
}

// Guards the index into is_sysaction_down, which has entries for actions 0 and 1; any other answer
// from key_sysaction means the key is handled as an ordinary one.
bool is_valid_sysaction(int action) {
    return action == 0 || action == 1;
}

}  // namespace

uint32_t frontend_keysym_from_qt_key(int qt_key, bool is_keypad) {
    if (qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9) {
        // With 5 pressed, the keypad gives 0xFFB0 + 5 = 0xFFB5 and the main row gives 0x35.
        return is_keypad ? KEYSYM_KEYPAD_0 + static_cast<uint32_t>(qt_key - Qt::Key_0) : static_cast<uint32_t>(qt_key);
    }
    // Letters come out in lower case whatever the Shift state: Key_A (0x41) becomes 0x61. The
    // Ctrl+H test in frontend_key_down compares with 'h' and relies on that.
    if (qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z) return static_cast<uint32_t>(qt_key - Qt::Key_A + 'a');
    if (qt_key >= Qt::Key_F1 && qt_key <= Qt::Key_F12) {
        return FRONTEND_KEYSYM_F1 + static_cast<uint32_t>(qt_key - Qt::Key_F1);
    }
    for (const qt_key_row& row : QT_KEY_TABLE) {
        if (row.qt_key == qt_key) return row.keysym;
    }
    // Punctuation: Qt's key codes of the printable ASCII characters are those characters, as are their keysyms; on the
    // numeric keypad * + - . / are keys of their own (X11 keeps them 0xFF80 above the characters: 0x2A → 0xFFAA).
    if (qt_key >= KEYSYM_FIRST_PRINTABLE && qt_key <= KEYSYM_LAST_PRINTABLE) {
        const bool is_keypad_sign = qt_key == '*' || qt_key == '+' || qt_key == '-' || qt_key == '.' || qt_key == '/';
        return static_cast<uint32_t>(qt_key) + (is_keypad && is_keypad_sign ? KEYPAD_SIGN_OFFSET : 0);
    }
    // Zero stands for no keysym; an event whose two translations are both 0 is left to default
    // handling.
    return 0;
}

// The order of the tests matters: window shortcuts are taken first and never reach the session,
// then system actions, then ordinary keys. The second field of the outcome is the action just
// fired, or -1 when none was.
frontend_key_outcome frontend_key_down(frontend_key_state* state, const frontend_session_ops* ops,
                                       const frontend_key_event& event) {
    const uint32_t meaning = event_meaning(event);
    if (meaning == FRONTEND_KEYSYM_F9 || meaning == FRONTEND_KEYSYM_F12) {
        // Repeats are swallowed, so holding the key toggles once instead of flickering.
        if (event.is_auto_repeat) return {FRONTEND_KEY_CONSUMED, -1};
        return {meaning == FRONTEND_KEYSYM_F9 ? FRONTEND_KEY_TOGGLE_CONTROLLERS : FRONTEND_KEY_TOGGLE_DEBUGGER, -1};
    }
    if (event.is_ctrl_down && meaning == 'h') {
        return {event.is_system ? FRONTEND_KEY_DEFAULT : FRONTEND_KEY_CONSUMED, -1};
    }
    if (event.is_system && meaning == FRONTEND_KEYSYM_F4) return {FRONTEND_KEY_CLOSE_WINDOW, -1};

    const uint32_t keysym = event_keysym(event);
    if (keysym == 0) return {FRONTEND_KEY_DEFAULT, -1};

    // With the system modifier down the action lookup is skipped, and the key goes on as an
    // ordinary one.
    if (!event.is_system) {
        const int action = ops->key_sysaction(ops->session, keysym);
        if (is_valid_sysaction(action)) {
            // The flag lets an action fire once per press. It also swallows a second key mapped to
            // the same action while the first is held.
            if (event.is_auto_repeat || state->is_sysaction_down[action]) return {FRONTEND_KEY_CONSUMED, -1};
            state->is_sysaction_down[action] = 1;
            ops->sysaction(ops->session, action);
            return {FRONTEND_KEY_CONSUMED, action};
        }
    }
    if (event.is_auto_repeat) {
        // A repeat only asks whether the key is mapped, so the session gets one press however long
        // the key is held, and the window still knows whether to consume the event.
        return {ops->target_for_key(ops->session, keysym) >= 0 ? FRONTEND_KEY_CONSUMED : FRONTEND_KEY_DEFAULT, -1};
    }
    return {ops->key(ops->session, keysym, 1) ? FRONTEND_KEY_CONSUMED : FRONTEND_KEY_DEFAULT, -1};
}

// Unlike key down, this ignores is_system, so an action's flag is cleared even if the modifier
// went down after the press. Clearing a flag that was not set does no harm.
frontend_key_result frontend_key_up(frontend_key_state* state, const frontend_session_ops* ops,
                                    const frontend_key_event& event) {
    const uint32_t keysym = event_keysym(event);
    if (keysym == 0) return FRONTEND_KEY_DEFAULT;
    const int action = ops->key_sysaction(ops->session, keysym);
    if (is_valid_sysaction(action)) {
        state->is_sysaction_down[action] = 0;
        return FRONTEND_KEY_CONSUMED;
    }
    return ops->key(ops->session, keysym, 0) ? FRONTEND_KEY_CONSUMED : FRONTEND_KEY_DEFAULT;
}

// The flags must be cleared along with the session's keys: if a release never arrives, a flag left
// set would make frontend_key_down swallow the next press of that action.
void frontend_key_release_all(frontend_key_state* state, const frontend_session_ops* ops) {
    ops->release_all(ops->session);
    state->is_sysaction_down[0] = 0;
    state->is_sysaction_down[1] = 0;
}
