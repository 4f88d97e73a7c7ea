// The controller script of coleco-headless: scripted presses and releases on the two console controllers.
//
// Format, one event per line: "<frame> press|release <control>", fields separated by spaces or tabs; "#" starts a
// comment that runs to the end of the line; blank lines are skipped. <frame> counts frames from 0: an event at
// frame N is applied after N frames have run, before frame N runs. Controls are "p1." or "p2." followed by up, right,
// down, left, left_fire, right_fire, key0 … key9, star or hash. Events may be written in any order; they are applied
// in frame order, and in file order within a frame.
//
// Controller word (active low, as the machine reads it): bits 8-11 up, right, down, left and bit 14 left fire in the
// joystick half; bit 6 right fire and bits 0-3 the key index (0-9 digits, 10 star, 11 hash, 15 none) in the keypad
// half. The keypad reports one key: the key pressed last while it is held; when it is released, the lowest-numbered
// key still held, else none. (Two keys held at once on a real keypad give a meaningless mix of their codes.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

enum input_control : uint8_t {
    INPUT_KEY0 = 0,  // INPUT_KEY0 + n is key n; the key controls are the key index itself
    INPUT_STAR = 10,
    INPUT_HASH = 11,
    INPUT_UP = 16,
    INPUT_RIGHT,
    INPUT_DOWN,
    INPUT_LEFT,
    INPUT_LEFT_FIRE,
    INPUT_RIGHT_FIRE,
};

struct input_event {
    int64_t frame;
    uint8_t controller;  // 0 or 1
    uint8_t control;     // input_control
    bool is_press;
};

struct input_controllers {
    uint16_t words[2];
    uint16_t held_keys[2];  // bit n: key index n is held
};

// Parses the whole script; the events come out sorted by frame (stable). → 0, or -1 with "line N: reason" in error.
int input_script_parse(std::string_view text, std::vector<input_event>* events, char* error, size_t error_size);

// Both controllers idle (0x7F7F), no key held.
void input_controllers_init(input_controllers* controllers);
void input_controllers_apply(input_controllers* controllers, const input_event& event);
