// Widget-free logic of the Controllers window: its layout (rectangles of the case, the drawn controllers, the seven
// buttons, the gamepad rows, the players' actions and the status line), the binding labels drawn on the controls, the
// status and hover texts, the gamepad choice mapping shared with the Settings window, and the key capture used while
// re-mapping.
//
// Layout values are Qt logical pixels, which are the 96-DPI units of the window's design; `scale` is 1 at 96 DPI (Qt
// applies the screen's device-pixel ratio itself, so the window passes 1). The model unit u is 34 x scale pixels.
//
// Status line: two lines of the message font, word-wrapped, as tall as the window asks (status_height). A single
// 20-pixel line across the 397-pixel case cannot hold the play-state text (76 characters) or a hover text such as
// "Controller 2: Right Fire   Key: Left Shift   Gamepad: Right Shoulder" in the message font.
//
// Key capture (controllers_map_key): while mapping, every key the window sees goes here first. It binds the first
// key pressed while a target is picked, steps back on Escape, and swallows the bound key's release (and Escape's)
// so that neither reaches the console, even when the release arrives at the main window after the state changed.
//
// Players' actions: under the window's buttons, two rows of five cells, one per players' action of the binding table
// (Save State to Mute, targets 38-47), each with the action's name and its key. Clicking one picks it for mapping,
// as clicking a control does; they are drawn nowhere else, so they are the way to re-map the main window's keys.
//
// Gamepad choices: the three segments and the Settings window's choice box are "Automatic", "Controller 1",
// "Controller 2"; the gamepad layer takes 0 (Controller 1), 1 (Controller 2) or 2 and above (automatic), and reports
// -1 for automatic.
//
// Checked against: tests/frontend/gui_controllers.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "frontend/frontend_keys.h"
#include "input/bindings.h"

struct colecosession;

constexpr int CONTROLLERS_BUTTON_COUNT = 7;
enum controllers_button : int {
    CONTROLLERS_BUTTON_RESET_CONSOLE = 0,
    CONTROLLERS_BUTTON_RESET_TO_CONFIG,
    CONTROLLERS_BUTTON_MAP,
    CONTROLLERS_BUTTON_CLEAR,
    CONTROLLERS_BUTTON_DEFAULTS,
    CONTROLLERS_BUTTON_SHOW_BINDINGS,
    CONTROLLERS_BUTTON_HELP,
};
constexpr int CONTROLLERS_GAMEPAD_ROWS = 3;
constexpr int CONTROLLERS_MAP_PLAY = -2;
constexpr int CONTROLLERS_MAP_CHOOSING = -1;

constexpr int CONTROLLERS_HELD_TIMER_MS = 40;
constexpr int CONTROLLERS_CAPTURE_TIMER_MS = 50;
constexpr int CONTROLLERS_PADS_TIMER_MS = 250;

struct controllers_rect {
    double x;
    double y;
    double width;
    double height;
    bool contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

struct controllers_layout {
    double scale;
    double unit;  // pixels per model unit
    double origin_x;
    double origin_y;
    std::array<double, 2> disc_centre_x;
    std::array<double, 2> disc_centre_y;
    std::array<double, 2> disc_radius;
    controllers_rect case_rect;
    controllers_rect brand_rect;
    std::array<controllers_rect, CONTROLLERS_BUTTON_COUNT> buttons;
    controllers_rect gamepad_header;
    std::array<controllers_rect, CONTROLLERS_GAMEPAD_ROWS> gamepad_rows;
    std::array<controllers_rect, COLECO_PLAYER_ACTION_COUNT> actions;  // the players' actions, in their order
    controllers_rect status;
    int client_width;
    int client_height;
};

// status_height: the status line's height at 96 DPI (at least 20).
controllers_layout controllers_compute_layout(double scale, double status_height);
// A model part's box in window pixels.
controllers_rect controllers_part_rect(const controllers_layout& layout, int part_index);
// The window point in model units.
void controllers_to_model(const controllers_layout& layout, double x, double y, float* ux, float* uy);
// A gamepad row's three segments ("Automatic", "Controller 1", "Controller 2"), its name and controller text.
controllers_rect controllers_segment_rect(const controllers_layout& layout, int row, int segment);
controllers_rect controllers_pad_name_rect(const controllers_layout& layout, int row);
controllers_rect controllers_pad_port_rect(const controllers_layout& layout, int row);
// The players' action whose cell holds the point, or -1.
int controllers_action_at(const controllers_layout& layout, double x, double y);

// --- Texts ---

constexpr const char* CONTROLLERS_TEXT_PLAY =
    "Press a key or a button to hold it, drag the stick to tilt it. Map rebinds.";
constexpr const char* CONTROLLERS_TEXT_CHOOSING = "Click a control to remap. Esc finishes.";
constexpr const char* CONTROLLERS_TEXT_CLEARED = "Cleared. Press a key or a gamepad button to bind it again";
constexpr const char* CONTROLLERS_TEXT_DEFAULTS = "Every key and button is back to its default";
constexpr const char* CONTROLLERS_TEXT_NO_GAMEPADS = "No gamepads connected - plug one in";
constexpr std::array<const char*, CONTROLLERS_BUTTON_COUNT> CONTROLLERS_BUTTON_TEXTS = {
    "Reset Console", "Reset to CONFIG", "Map", "Clear", "Defaults", "Show bindings", "Help"};
// The players' actions' cells, short enough for a fifth of the case (the status line names them in full).
constexpr std::array<const char*, COLECO_PLAYER_ACTION_COUNT> CONTROLLERS_ACTION_TEXTS = {
    "Save State",  "Load State", "Pause",         "Fast-Fwd", "Rewind",
    "Full Screen", "Screenshot", "Volume \u2212", "Volume +", "Mute"};
constexpr std::array<const char*, 3> CONTROLLERS_SEGMENT_TEXTS = {"Automatic", "Controller 1", "Controller 2"};

// "Press a key or a gamepad button for <full name>. Esc cancels." for a picked target; the play or choosing text.
std::string controllers_map_state_text(int map_state);
// "<target>   Key: <key or none>   Gamepad: <button or none>".
std::string controllers_hover_text(colecosession* session, int target);
// The label drawn on a control: the key's name with "Keypad " shortened to "KP ", or an em dash for no key.
std::string controllers_binding_label(uint32_t keysym);
// "Bound <name> (it was <displaced>'s)" or "Bound <name>".
std::string controllers_bound_text(const char* name, const char* displaced);

// The segment or choice index (0 Automatic, 1 Controller 1, 2 Controller 2) → the gamepad layer's assignment choice.
int controllers_choice_to_assign(int choice);
// The gamepad layer's assignment (-1 automatic, 0, 1) → the segment or choice index.
int controllers_assignment_to_choice(int assignment);

// --- Key capture while mapping ---

struct controllers_capture {
    int map_state;              // CONTROLLERS_MAP_PLAY, CONTROLLERS_MAP_CHOOSING or the picked target
    uint32_t swallowed_keysym;  // the key whose release must not reach the console, 0 none
};

struct controllers_capture_outcome {
    bool is_consumed;
    bool is_state_changed;  // map_state changed: the window updates its status, timers and drawing
    std::string status;     // a new status text when non-empty
};

// One key message offered to the capture. is_window_active: the Controllers window is the active window.
controllers_capture_outcome controllers_map_key(controllers_capture* capture, colecosession* session,
                                                const frontend_key_event& key, bool is_down, bool is_window_active);
