// The per-session controller state the input layer keeps inside the session record (colecosession::input).
//
// contacts[c][i] is a mask of who holds control i of controller c: bit 0 the keyboard (and colecosession_press),
// bit 1 + s a button of gamepad slot s, bit 9 + s the stick of gamepad slot s (s = 0-7), bit 17 the mouse in the
// controllers window. key_holders[t] is the folded keysym holding controller target t through the keyboard (0 none).
// words[c] is the last controller word sent for controller c. Everything is guarded by the session's input lock.
#pragma once

#include <cstdint>

#include "input/bindings.h"

constexpr int COLECO_CONTROLLER_COUNT = 2;
constexpr int COLECO_GAMEPAD_SLOTS = 8;
constexpr uint32_t COLECO_CONTACT_KEYBOARD = 1u << 0;
constexpr int COLECO_CONTACT_GAMEPAD_BUTTON_BIT = 1;  // + slot
constexpr int COLECO_CONTACT_GAMEPAD_STICK_BIT = 9;   // + slot
constexpr uint32_t COLECO_CONTACT_MOUSE = 1u << 17;
constexpr uint16_t COLECO_WORD_IDLE = 0x7F7F;

struct colecoinput {
    uint32_t contacts[COLECO_CONTROLLER_COUNT][COLECO_CONTROLS_PER_CONTROLLER];
    uint32_t key_holders[COLECO_CONTROLLER_TARGET_COUNT];
    uint16_t words[COLECO_CONTROLLER_COUNT];
};
