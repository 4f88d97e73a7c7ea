// The gamepad device layer: the few operations the gamepad thread needs from SDL2's game controller and joystick API,
// in plain types, so that discovery, assignment and stick logic (pad_assign.cpp) stay free of SDL.
//
// A device is opened as a gamepad (SDL_GameController: standard button and axis layout) when SDL knows its layout,
// otherwise as a raw joystick. Events come from SDL's queue, which only the gamepad thread drains (it pumps it
// itself): arrivals carry a device index, everything else the device's instance id. Axis values are SDL's
// -32768..32767; hat values are SDL's bits (1 up, 2 right, 4 down, 8 left).
//
// Hints set by padlayer_init: SDL_NO_SIGNAL_HANDLERS=1, SDL_JOYSTICK_HIDAPI=1, and
// SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS=1 because the program's windows are not SDL windows, so SDL would otherwise
// treat the pads as unfocused once any SDL window existed. padlayer_init / padlayer_quit are reference-counted by SDL.
//
// Checked against: tests/input/gamepad_test.cpp, which drives SDL2 virtual joysticks (SDL_JoystickAttachVirtualEx)
// through SDL's own event queue.
#pragma once

#include <cstdint>

constexpr int PADLAYER_GUID_BYTES = 16;
constexpr int PADLAYER_GUID_TEXT_CHARS = 33;
constexpr int PADLAYER_HAT_UP = 1;
constexpr int PADLAYER_HAT_RIGHT = 2;
constexpr int PADLAYER_HAT_DOWN = 4;
constexpr int PADLAYER_HAT_LEFT = 8;
// Gamepad axis numbers (SDL's order): left stick x, y; right stick x, y; left, right trigger.
constexpr int PADLAYER_AXIS_LEFT_X = 0;
constexpr int PADLAYER_AXIS_LEFT_Y = 1;
constexpr int PADLAYER_AXIS_TRIGGER_LEFT = 4;
constexpr int PADLAYER_AXIS_TRIGGER_RIGHT = 5;

struct padlayer_handles {
    void* gamepad;   // SDL_GameController*, or null for a raw joystick
    void* joystick;  // SDL_Joystick* of a raw joystick, else null
};

enum padlayer_event_kind : int {
    PADLAYER_EVENT_NONE = 0,
    PADLAYER_EVENT_ADDED,            // device_index
    PADLAYER_EVENT_REMOVED,          // instance
    PADLAYER_EVENT_GAMEPAD_BUTTON,   // instance, number (SDL game controller button), value 1 down / 0 up
    PADLAYER_EVENT_JOYSTICK_BUTTON,  // instance, number (joystick button), value 1 down / 0 up
    PADLAYER_EVENT_JOYSTICK_HAT,     // instance, number (hat), value (hat bits)
};

struct padlayer_event {
    int kind;
    int device_index;
    int32_t instance;
    int number;
    int value;
};

// → 0, or -1 with SDL's error text in error.
int padlayer_init(char* error, int size);
void padlayer_quit();
int padlayer_device_count();
int32_t padlayer_device_instance(int device_index);  // -1 when the index is not valid
// Opens the device as a gamepad when SDL knows its layout and that succeeds, else as a raw joystick. → 0 or -1.
int padlayer_open(int device_index, padlayer_handles* handles);
void padlayer_close(padlayer_handles* handles);
int32_t padlayer_instance(const padlayer_handles* handles);
// The device's current name ("" when it has none).
void padlayer_name(const padlayer_handles* handles, char* buffer, int size);
void padlayer_guid(const padlayer_handles* handles, uint8_t guid[PADLAYER_GUID_BYTES],
                   char text[PADLAYER_GUID_TEXT_CHARS]);
// → 1 and the next event, or 0 when the queue is empty (pumps first).
int padlayer_next_event(padlayer_event* event);
int padlayer_axis(const padlayer_handles* handles, int axis);  // gamepad axis for a gamepad, joystick axis otherwise
int padlayer_axis_count(const padlayer_handles* handles);
int padlayer_hat_count(const padlayer_handles* handles);
int padlayer_hat(const padlayer_handles* handles, int hat);
int padlayer_button(const padlayer_handles* handles, int button);  // gamepad button for a gamepad, else joystick's
