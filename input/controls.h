// The drawn controllers' model for the controllers window: 50 parts (titles, overlay cards, stick discs, direction
// wedges, fire buttons, keypad keys) placed in abstract units, each tied to its binding target and control mask, plus
// the hit test for the mouse and the stick direction of a drag vector. No platform code, no drawing.
//
// Geometry: the model is 10.6 x 8.75 units, y growing downward. Controller 1 is parts 0-24, Controller 2 parts 25-49,
// the same shapes shifted right by 5.6 units. Per controller, in array order: title, overlay card, stick disc, the
// eight wedges of the stick's ring (sector s centred on s x 45 degrees counter-clockwise from straight right: Right,
// Up right, Up, Up left, Left, Down left, Down, Down right), Left Fire, Right Fire, then the twelve keys row by row
// ("1" "2" "3" / "4" "5" "6" / "7" "8" "9" / "*" "0" "#").
//
// Masks are the controller's 18-bit control mask (bit i = control i of bindings.h): a key 1 << key index, the fire
// buttons bits 16 and 17, a wedge its directions (Up 0x1000, Down 0x2000, Left 0x4000, Right 0x8000 and the
// diagonals' pairs). Only the four main wedges have a target; the diagonals press two controls at once.
//
// Hit test: the parts are examined from the last to the first, so later parts win; titles and overlay cards never hit.
// Keys and fire buttons are half-open boxes. Discs and wedges compare the distance from the stick centre with their
// radii (both ends included), so the ring (0.75 to 1.5) answers with a wedge and only the inner part with the disc.
//
// Interface: colecosession_controls_layout builds the model once (thread-safe once-only guard) and returns it;
// colecosession_controls_circles gives the circle records parallel to the parts; colecosession_controls_hit and
// colecosession_stick_from_vector are pure; colecosession_keypad_label names the keypad keys.
//
// Checked against: tests/input/controls_test.cpp (the worked points, every part's box, the stick's dead zone and
// sectors).
#pragma once

#include <cstdint>

constexpr int COLECO_CONTROL_PART_COUNT = 50;
constexpr int COLECO_CONTROL_PARTS_PER_CONTROLLER = 25;
constexpr float COLECO_CONTROLS_MODEL_WIDTH = 10.6f;
constexpr float COLECO_CONTROLS_MODEL_HEIGHT = 8.75f;
constexpr float COLECO_CONTROLS_SECOND_OFFSET = 5.6f;  // Controller 2's shift to the right

enum coleco_control_part_kind : int {
    COLECO_PART_KEY = 0,
    COLECO_PART_FIRE = 1,
    COLECO_PART_STICK_DISC = 2,
    COLECO_PART_WEDGE = 3,
    COLECO_PART_OVERLAY = 4,
    COLECO_PART_TITLE = 5,
};

// Index within a controller's 25 parts.
constexpr int COLECO_PART_INDEX_TITLE = 0;
constexpr int COLECO_PART_INDEX_OVERLAY = 1;
constexpr int COLECO_PART_INDEX_DISC = 2;
constexpr int COLECO_PART_INDEX_FIRST_WEDGE = 3;
constexpr int COLECO_PART_INDEX_LEFT_FIRE = 11;
constexpr int COLECO_PART_INDEX_RIGHT_FIRE = 12;
constexpr int COLECO_PART_INDEX_FIRST_KEY = 13;

struct coleco_control_part {
    int kind;          // coleco_control_part_kind
    const char* name;  // "1" … "#", "Left Fire", "Stick", "Overlay", "Up right", "Controller 1", …
    int controller;    // 0 or 1
    int target;        // binding target, -1 for the disc, diagonal wedges, overlay and title
    uint32_t mask;     // 18-bit control mask of its controller, 0 when the part presses nothing
    float x;
    float y;
    float width;
    float height;
};

// Meaningful for discs and wedges; the others carry zeros and sector -1.
struct coleco_control_circle {
    float centre_x;
    float centre_y;
    float inner_radius;
    float outer_radius;
    int sector;  // 0-7 for wedges, -1 otherwise
};

// → the 50 parts; count, width and height may be null.
const coleco_control_part* colecosession_controls_layout(int* count, float* width, float* height);
// → the 50 circle records, parallel to the parts.
const coleco_control_circle* colecosession_controls_circles();
// → the index of the part at (x, y) in units, or -1.
int colecosession_controls_hit(float x, float y);
// → the control mask of a stick dragged by (dx, dy) (any unit, y downward) on a stick of this radius: 0 inside the
// dead zone (length below radius / 4) or for radius <= 0, else one of the eight wedge masks.
uint32_t colecosession_stick_from_vector(float dx, float dy, float radius);

// Keypad key index 0-9 → "0"-"9", 10 → "*", 11 → "#", anything else null.
const char* colecosession_keypad_label(int key_index);
