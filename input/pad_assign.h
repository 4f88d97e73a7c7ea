// Gamepads: the gamepad thread of a session, which controller each pad drives, the remembered assignments
// ("pad_assign" setting), and the stick, trigger and hat logic.
//
// Controller choice: controller p is driven by the first slot assigned to p, else by the (p + 1)-th automatic slot
// (connection order). So with every pad automatic the first drives Controller 1 and the second Controller 2.
//
// The thread pumps the device layer's events (gamepad_sdl.h), opens arriving devices (at most 8), turns buttons, hats
// and triggers into pad buttons dispatched through the bindings, and every pass reads each stick with hysteresis
// (engage at half deflection, release below 0.35) and sends only the controls that changed. It polls every 16 ms while
// a device is open, so stick latency stays within one frame, and every 500 ms otherwise.
//
// "pad_assign": entries "GUID|name=assignment" separated by ";", oldest first, at most 32; in the name the bytes
// 0x01-0x1F, '%', ';', '=', '|' and 0x7F are written as %XX. A remembered entry found by the device's GUID beats one
// found by name; two identical devices cannot be told apart, so the first to connect takes the remembered controller.
//
// Locks: the gamepad lock guards the state; the session's input lock is only ever taken inside it. Presses and
// releases of buttons go to the session after the gamepad lock is released; stick changes, and the releases made while
// a slot closes or changes controller, are sent with it held.
//
// Not emulated: rumble, the right stick, and more than 8 devices.
//
// Checked against: tests/input/pad_assign_test.cpp (table, text form, pure functions) and
// tests/input/gamepad_test.cpp (SDL2 virtual joysticks through SDL's event queue).
#pragma once

#include <cstdint>

struct colecosession;

constexpr int COLECO_PAD_TABLE_ENTRIES = 32;
constexpr int COLECO_PAD_IDENTIFIER_CHARS = 33;  // 32 hexadecimal digits and the terminator
constexpr int COLECO_PAD_NAME_CHARS = 64;
constexpr int COLECO_PAD_ASSIGN_TEXT_BYTES = 8192;
constexpr float COLECO_STICK_ENGAGE = 0.5f;
constexpr float COLECO_STICK_RELEASE = 0.35f;
constexpr float COLECO_TRIGGER_PRESS = 0.5f;
constexpr int COLECO_GAMEPAD_POLL_ACTIVE_MS = 16;
constexpr int COLECO_GAMEPAD_POLL_IDLE_MS = 500;
// Stick direction bits.
constexpr int COLECO_DIR_UP = 1;
constexpr int COLECO_DIR_DOWN = 2;
constexpr int COLECO_DIR_LEFT = 4;
constexpr int COLECO_DIR_RIGHT = 8;

struct coleco_pad_entry {
    char identifier[COLECO_PAD_IDENTIFIER_CHARS];  // lower-case hexadecimal
    char name[COLECO_PAD_NAME_CHARS];
    int32_t assignment;
};

struct coleco_pad_table {
    coleco_pad_entry entries[COLECO_PAD_TABLE_ENTRIES];  // oldest first
    int count;
};

void coleco_pad_table_clear(coleco_pad_table* table);
int coleco_pad_table_find(const coleco_pad_table* table, const char* identifier, const char* name);
// → 1 changed, 0 unchanged, -1 refused.
int coleco_pad_table_set(coleco_pad_table* table, const char* identifier, const char* name, int assignment);
// Removes the device's entries until none is left or one is also found by a kept device. → 1 when any was removed.
int coleco_pad_table_remove(coleco_pad_table* table, const char* identifier, const char* name, int keep_count,
                            const char* const* keep_identifiers, const char* const* keep_names);
int coleco_pad_table_encode(const coleco_pad_table* table, char* buffer, int size);
int coleco_pad_table_decode(coleco_pad_table* table, const char* text, int limit);

// The driving slot of controller port among count slots with these assignments (-1 automatic), or -1.
int coleco_pad_for_port(const int* assignments, int count, int port);
int coleco_dir_from_stick(float x, float y, int previous_bits, float engage, float release);
uint32_t coleco_acts_from_dir(int bits);
int coleco_pad_button_from_sdl(int sdl_button);
int coleco_sdl_button_from_pad(int pad_button);
// An axis value -32768..32767 as -1..1.
float coleco_axis_unit(int value);
// How long the thread sleeps after a pass that began with this many open slots.
int coleco_gamepad_poll_interval_ms(int slot_count);

// Lifecycle (the session's hooks).
int gamepad_start(colecosession* session);
void gamepad_stop(colecosession* session);

// Queries and commands for the front end.
int colecosession_gamepad_count(colecosession* session);
int colecosession_gamepad_name(colecosession* session, int slot, char* buffer, int size);
int colecosession_gamepad_assignment(colecosession* session, int slot);
int colecosession_gamepad_effective_port(colecosession* session, int slot);
void colecosession_gamepad_assign(colecosession* session, int slot, int choice);
int colecosession_gamepad_generation(colecosession* session);
void colecosession_gamepad_capture_begin(colecosession* session);
int colecosession_gamepad_capture_poll(colecosession* session, int* button);
void colecosession_gamepad_capture_cancel(colecosession* session);
