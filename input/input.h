// The controller model of a session: contacts from every source, the 16-bit controller words, the keyboard path and
// the system-action queue.
//
// Controller word (active low): bits 3-0 the keypad key held (0-9, 10 *, 11 #; 15 none), bit 6 Right Fire, bits 8-11
// Up, Right, Down, Left, bit 14 Left Fire; bits 4, 5, 12, 13 always 1, bits 7 and 15 always 0; 0x7F7F is idle. The
// low byte is what the console reads in keypad mode, the high byte what it reads in joystick mode.
//
// Every source (keyboard, each gamepad's buttons, each gamepad's stick, the mouse) holds a control through a bit of its
// own, so a release from one source never releases another's hold. When both opposite directions are held neither
// counts (the controller's rocker cannot close both switches), and of several keypad keys only the lowest counts (the
// keypad's diode matrix reports one code). After every change the word is sent to the emulator thread at once with
// coleco_host_joystick.
//
// Threads: contacts, key holders and words change under the session's input lock; the gamepad thread takes it inside
// its own lock, never the other way round. The system-action queue has its own lock: the gamepad thread and the
// controllers window post, the user-interface thread takes every 50 ms.
//
// Checked against: tests/input/input_test.cpp (word table, cancelling, sources that never release each other, the
// keyboard path through the bindings, a stress run of all sources at once under ThreadSanitizer).
#pragma once

#include <cstdint>

struct colecosession;

// Registers the input layer's hooks with the session library (also done automatically when this module is linked).
void input_register();

void input_init(colecosession* session);
void input_destroy(colecosession* session);
void input_clear(colecosession* session);
void input_after_power_cycle(colecosession* session);

// Keyboard path: → 1 when the key drives at least one controller target. System targets are left to the caller
// (colecosession_key_sysaction).
int colecosession_key(colecosession* session, uint32_t keysym, int down);
// Targets 0-35: the keyboard contact; 36/37: on down, run the system action at once; 38-47: the players' action
// (colecosession_player_press).
void colecosession_press(colecosession* session, int target, int down);
void input_key_hold(colecosession* session, int target, uint32_t keysym);
int input_key_release(colecosession* session, uint32_t keysym);
void colecosession_release_all(colecosession* session);
void session_gamepad_press(colecosession* session, int slot, int target, int down);
void session_gamepad_stick(colecosession* session, int slot, int controller, int control, int down);
// Bit i of mask: the mouse holds control i of the controller.
void colecosession_pointer_set(colecosession* session, int controller, uint32_t mask);
// The controls as the console sees them (cancelled directions removed, only the lowest keypad key).
uint32_t colecosession_buttons_held(colecosession* session, int controller);
uint16_t colecosession_controller_word(colecosession* session, int controller);
uint16_t coleco_controller_encode(int up, int down, int left, int right, int left_fire, int right_fire,
                                  int keypad_index);

void colecosession_sysaction_post(colecosession* session, int action);
// → 1 and the action when one was pending (reset console before reset to CONFIG), else 0.
int colecosession_sysaction_take(colecosession* session, int* action);

// The players' actions (coleco_player_action) pressed outside the main window's key path, by a gamepad button bound
// to one: a press is queued for the main window to run once; a held action (fast-forward, rewind) also stays held
// until its release. Under the system-action lock; the main window takes them on its timer.
void colecosession_player_press(colecosession* session, int action, int down);
// → 1 and the lowest pending action, clearing it; else 0.
int colecosession_player_take(colecosession* session, int* action);
// Bit a: a gamepad holds players' action a.
int colecosession_player_held(colecosession* session);
