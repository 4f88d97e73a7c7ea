// The binding table: which keyboard key and which gamepad button drive each of the 38 targets, with target names,
// pad-button names and key names.
//
// Targets: 0-17 Controller 1 (keypad 0-9, *, #, Up, Down, Left, Right, Left Fire, Right Fire), 18-35 the same for
// Controller 2, 36 Reset Console, 37 Reset to CONFIG, and the players' actions of the main window 38-47 (Save State,
// Load State, Pause, Fast-Forward, Rewind, Full Screen, Screenshot, Volume Down, Volume Up, Mute). Targets 36-47 are
// the system targets: a key or pad button bound to one of them belongs to it alone. A keysym is the X11 keysym of a
// key, or 0x10000 + its USB HID usage when X11 has none; 0 is "no key". A pad button is 0-14 (the standard gamepad
// buttons in SDL's order), 15/16 (left/right trigger at half travel), 64-127 (button n-64 of a raw joystick), 192-255
// (hat (n-192)/8, direction (n-192)%8 clockwise from up); -1 is "no button".
//
// There is one table per process. bindings_init (session creation) fills it from the defaults and loads the session's
// "bindings" setting, or migrates the older per-target "bind.N" settings; every change is written back to that
// session's settings as "bindings": one "T.k:KEY" / "T.b:BUTTON" token per field that differs from the default.
// A version that knows fewer targets skips the tokens of the others, and a value written before the players' actions
// existed gives them their defaults, except a default key the stored bindings already give to another target: the
// user's own choice stays, and that action starts without a key.
//
// Threads: every operation takes the process-wide binding lock; writing to the settings happens under it (the settings
// lock is a leaf). The name tables are built once under a once-only guard.
//
// Checked against: tests/input/bindings_test.cpp (conflict rules, the settings text, migration of the older form,
// malformed values, key and button names).
#pragma once

#include <cstdint>

struct colecosession;

constexpr int COLECO_TARGET_COUNT = 48;
constexpr int COLECO_CONTROLLER_TARGET_COUNT = 36;
constexpr int COLECO_CONTROLS_PER_CONTROLLER = 18;
constexpr int COLECO_KEYPAD_KEY_COUNT = 12;
constexpr int COLECO_TARGET_RESET_CONSOLE = 36;
constexpr int COLECO_TARGET_RESET_TO_CONFIG = 37;

// The players' actions (run by the main window): target = COLECO_PLAYER_TARGET_FIRST + action.
constexpr int COLECO_PLAYER_TARGET_FIRST = 38;
constexpr int COLECO_PLAYER_ACTION_COUNT = 10;
enum coleco_player_action : int {
    COLECO_PLAYER_SAVE_STATE = 0,
    COLECO_PLAYER_LOAD_STATE,
    COLECO_PLAYER_PAUSE,
    COLECO_PLAYER_FAST_FORWARD,  // acts while held
    COLECO_PLAYER_REWIND,        // acts while held
    COLECO_PLAYER_FULL_SCREEN,
    COLECO_PLAYER_SCREENSHOT,
    COLECO_PLAYER_VOLUME_DOWN,
    COLECO_PLAYER_VOLUME_UP,
    COLECO_PLAYER_MUTE,
};
static_assert(COLECO_PLAYER_TARGET_FIRST + COLECO_PLAYER_ACTION_COUNT == COLECO_TARGET_COUNT);
// Whether the action lasts while its key or button is held (fast-forward, rewind) rather than acting once per press.
constexpr bool coleco_player_action_is_held(int action) {
    return action == COLECO_PLAYER_FAST_FORWARD || action == COLECO_PLAYER_REWIND;
}

// Control index within a controller (target mod 18).
constexpr int COLECO_CONTROL_KEYPAD_STAR = 10;
constexpr int COLECO_CONTROL_KEYPAD_HASH = 11;
constexpr int COLECO_CONTROL_UP = 12;
constexpr int COLECO_CONTROL_DOWN = 13;
constexpr int COLECO_CONTROL_LEFT = 14;
constexpr int COLECO_CONTROL_RIGHT = 15;
constexpr int COLECO_CONTROL_LEFT_FIRE = 16;
constexpr int COLECO_CONTROL_RIGHT_FIRE = 17;

constexpr int COLECO_PAD_BUTTON_NONE = -1;
constexpr int COLECO_PAD_BUTTON_LEFT_TRIGGER = 15;
constexpr int COLECO_PAD_BUTTON_RIGHT_TRIGGER = 16;
constexpr int COLECO_PAD_BUTTON_JOYSTICK_FIRST = 64;  // raw joystick button 0
constexpr int COLECO_PAD_BUTTON_HAT_FIRST = 192;      // hat 0, direction up
constexpr int COLECO_PAD_BUTTON_COUNT = 256;

constexpr int COLECO_BINDINGS_TEXT_BYTES = 8192;  // the "bindings" value is built in a buffer of this size

void bindings_init(colecosession* session);
void bindings_shutdown(colecosession* session);

// 'A'-'Z' → 'a'-'z', Keypad Enter → Return; everything else unchanged.
uint32_t bindings_fold_key(uint32_t keysym);

// The lowest target bound to this key (after folding); a numeric-pad digit nobody binds falls back to the digit-row
// key of the same number. → target or -1.
int colecosession_target_for_key(colecosession* session, uint32_t keysym);
// All targets bound to the folded key in ascending order (at most capacity), or the numeric-pad fallback. → count.
int bindings_targets_for_key(uint32_t folded_keysym, int* targets, int capacity);
// The lowest of the controller's targets with this button, else a system target with it. → target or -1.
int colecosession_target_for_button(colecosession* session, int controller, int button);
// (button << 32) | key, with the button as a signed 32-bit value; key 0 and button -1 for a bad target.
uint64_t colecosession_binding_get(colecosession* session, int target);
// Bind the key (0 unbinds). The text receives the full names of the targets that lost the key, joined by ", ".
void colecosession_binding_set_key(colecosession* session, int target, uint32_t keysym, char* text, int size);
// Bind the button (-1 unbinds). Another target loses the button only on the same controller, or when either of the
// two is a system target.
void colecosession_binding_set_button(colecosession* session, int target, int button, char* text, int size);
void colecosession_bindings_reset(colecosession* session);
// The system action (0 reset console, 1 reset to CONFIG) whose target holds this key, else -1.
int colecosession_key_sysaction(colecosession* session, uint32_t keysym);
// The players' action (coleco_player_action) whose target holds this key, else -1.
int colecosession_key_player_action(colecosession* session, uint32_t keysym);

// "Controller 2: Up", "Reset Console", "Fast-Forward"; "" for a bad target.
const char* coleco_target_name(int target);
// "Up", "Keypad *"; "" for a bad target.
const char* coleco_target_short_name(int target);
// "A", "Left Trigger", "Button 3", "Hat 0 Up-Right"; "" for numbers without a name. The joystick and hat names are
// formatted into a per-thread buffer, valid until this thread's next call.
const char* coleco_pad_button_name(int button);
// Writes the key's name; → the formatted length, 0 with nothing written for a null buffer or size < 1.
int colecosession_keysym_name(uint32_t keysym, char* buffer, int size);
