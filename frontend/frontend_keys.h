// The main window's key path: which key events reach the console, which run a system action, which open windows and
// which the window system keeps (menu mnemonics, Alt+F4).
//
// Input: one record per key event, already translated twice by the widget: the physical keysym (the Linux input-event
// code of the key through the input library's evdev table; 0 when the platform gave no scan code or the table has no
// entry) and the virtual keysym (the key's meaning through frontend_keysym_from_qt_key; 0 for keys outside that short
// list). The physical key wins, so a bound key keeps working whatever the keyboard layout prints on it.
//
// Rules, in order, for a key-down: F9 and F12 open their windows on the first press only; Ctrl+H never reaches the
// console; Alt+F4 stays with the window system; a key bound to a system action runs it once per press (auto-repeats
// and further key-downs are ignored until the key goes up or the window loses focus); an auto-repeat of any bound key
// is swallowed; everything else goes to colecosession_key. System key-downs (Alt chords) never run system actions.
//
// Not here: the controllers window's key capture, which is offered every key first once that window exists.
#pragma once

#include <cstdint>

#include "frontend/session_ops.h"

constexpr uint32_t FRONTEND_KEYSYM_F1 = 0xFFBE;
constexpr uint32_t FRONTEND_KEYSYM_F4 = 0xFFC1;
constexpr uint32_t FRONTEND_KEYSYM_F9 = 0xFFC6;
constexpr uint32_t FRONTEND_KEYSYM_F12 = 0xFFC9;

struct frontend_key_event {
    uint32_t physical_keysym;
    uint32_t virtual_keysym;
    bool is_system;  // an Alt chord: the platform's system key
    bool is_auto_repeat;
    bool is_ctrl_down;
};

enum frontend_key_result : int {
    FRONTEND_KEY_DEFAULT = 0,  // not consumed: the window system handles it
    FRONTEND_KEY_CONSUMED,
    FRONTEND_KEY_TOGGLE_CONTROLLERS,
    FRONTEND_KEY_TOGGLE_DEBUGGER,
    FRONTEND_KEY_CLOSE_WINDOW,  // Alt+F4
};

struct frontend_key_state {
    int is_sysaction_down[2];
};

struct frontend_key_outcome {
    frontend_key_result result;
    int sysaction_run;  // the system action that was run (0 or 1), or -1
};

// Qt key code (Qt::Key) → keysym for the keys the console may need when no scan code is known: Backspace, Tab,
// Return, Escape, Space, the arrows, F1-F12, digits, letters (lower case), punctuation and, with is_keypad, the keypad
// digits. 0 for every other key.
uint32_t frontend_keysym_from_qt_key(int qt_key, bool is_keypad);

frontend_key_outcome frontend_key_down(frontend_key_state* state, const frontend_session_ops* ops,
                                       const frontend_key_event& event);
frontend_key_result frontend_key_up(frontend_key_state* state, const frontend_session_ops* ops,
                                    const frontend_key_event& event);
// Focus lost or a menu opened: every key-held controller input is released and both system-action flags cleared.
void frontend_key_release_all(frontend_key_state* state, const frontend_session_ops* ops);
