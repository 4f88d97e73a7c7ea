// Layout, texts and key capture of the Controllers window (see controllers_logic.h).
#include "frontend/controllers_logic.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "input/bindings.h"
#include "input/controls.h"

namespace {

// Computes the Controllers window's rectangles, its texts and the reaction to keys while
// re-mapping, without touching a widget. controllers_compute_layout stacks the blocks from top to
// bottom, each placed from the one above it, and the smaller rectangle functions derive their
// boxes from the finished layout, so drawing and hit testing that use them agree. The key capture
// keeps its state in a struct owned by the caller: Escape takes map_state from a picked target
// back to choosing and then to play, while swallowed_keysym outlives that change until the key's
// release.
constexpr double UNIT_PIXELS = 34.0;
constexpr double MARGIN = 12.0;
constexpr double CASE_PADDING = 18.0;
constexpr double BRAND_INSET = 10.0;
constexpr double BRAND_HEIGHT = 16.0;
constexpr double MODEL_GAP = 12.0;
constexpr double RESET_GAP = 10.0;
constexpr double RESET_HEIGHT = 32.0;
constexpr double RESET_SPACING = 12.0;
constexpr double PADS_GAP = 12.0;
constexpr double PADS_HEADER_HEIGHT = 22.0;
constexpr double PAD_ROW_HEIGHT = 46.0;
constexpr double PAD_ROW_PITCH = 52.0;
constexpr double PAD_PORT_WIDTH = 130.0;
constexpr double PAD_TEXT_HEIGHT = 22.0;
// Both segment edges are measured from the top of the gamepad row: 45 - 22 makes the segments 23
// pixels high, ending one pixel above the bottom of the 46-pixel row.
constexpr double PAD_SEGMENT_TOP = 22.0;
constexpr double PAD_SEGMENT_BOTTOM = 45.0;
constexpr double PAD_SEGMENT_SPACING = 4.0;
constexpr double BUTTON_ROW_GAP = 4.0;
constexpr double BUTTON_ROW_HEIGHT = 28.0;
constexpr double BUTTON_SPACING = 6.0;
constexpr double HELP_WIDTH = 60.0;
constexpr double ACTIONS_GAP = 6.0;
constexpr double ACTION_HEIGHT = 30.0;
constexpr double ACTION_SPACING = 4.0;
constexpr int ACTIONS_PER_ROW = 5;
constexpr double STATUS_GAP = 6.0;
constexpr double STATUS_MIN_HEIGHT = 20.0;
// The order must follow the button enum from CONTROLLERS_BUTTON_MAP on, because the layout loop
// adds the array index to that value. With three gaps of 6 the four buttons take 322 pixels; in a
// 397-pixel case Help starts at 337, which leaves 15 free.
constexpr double COMMAND_BUTTON_WIDTHS[] = {56.0, 56.0, 74.0, 118.0};  // Map, Clear, Defaults, Show bindings
constexpr uint32_t KEYSYM_ESCAPE = 0xFF1B;
constexpr int NAME_BYTES = 64;
constexpr int DISPLACED_BYTES = 160;

// Prefers the physical keysym and falls back to the virtual one. The result is what gets bound and
// what later matches a release to its press, so both uses must take it from here.
uint32_t key_identity(const frontend_key_event& key) {
    return key.physical_keysym ? key.physical_keysym : key.virtual_keysym;
}

// The opposite preference, used to recognise Escape and the function keys that the capture treats
// specially.
uint32_t key_meaning(const frontend_key_event& key) {
    return key.virtual_keysym ? key.virtual_keysym : key.physical_keysym;
}

}  // namespace

// Each design length passes through s() or the already scaled unit exactly once; scaling a derived
// value such as case_width again would break every scale other than 1.
controllers_layout controllers_compute_layout(double scale, double status_height) {
    auto s = [scale](double v) { return v * scale; };
    controllers_layout layout{};
    layout.scale = scale;
    layout.unit = UNIT_PIXELS * scale;
    const double case_width = std::ceil(COLECO_CONTROLS_MODEL_WIDTH * layout.unit) + 2 * s(CASE_PADDING);
    layout.client_width = static_cast<int>(std::ceil(case_width + 2 * s(MARGIN)));
    const double left = s(MARGIN);
    const double top = s(MARGIN);
    layout.brand_rect = {left + s(BRAND_INSET), top + s(BRAND_INSET), case_width - 2 * s(BRAND_INSET), s(BRAND_HEIGHT)};
    // At scale 1 the model starts at x = 12 + 18 = 30 and y = 22 + 16 + 12 = 50. Part rectangles
    // and model coordinates are relative to this point.
    layout.origin_x = left + s(CASE_PADDING);
    layout.origin_y = layout.brand_rect.y + layout.brand_rect.height + s(MODEL_GAP);
    const double case_bottom = std::ceil(COLECO_CONTROLS_MODEL_HEIGHT * layout.unit + layout.origin_y) + s(CASE_PADDING);
    layout.case_rect = {left, top, case_width, case_bottom - top};

    const coleco_control_circle* circles = colecosession_controls_circles();
    for (int controller = 0; controller < 2; ++controller) {
        // The circle table is indexed like the part table, with the second controller's entries
        // after the first's.
        const coleco_control_circle& disc =
            circles[controller * COLECO_CONTROL_PARTS_PER_CONTROLLER + COLECO_PART_INDEX_DISC];
        layout.disc_centre_x[controller] = layout.origin_x + disc.centre_x * layout.unit;
        layout.disc_centre_y[controller] = layout.origin_y + disc.centre_y * layout.unit;
        layout.disc_radius[controller] = disc.outer_radius * layout.unit;
    }

    const double reset_y = case_bottom + s(RESET_GAP);
    // Rounding down gives both buttons the same width and leaves the remainder to the gap: a
    // 397-pixel case yields 192 each with 13 between them.
    const double reset_width = std::floor((case_width - s(RESET_SPACING)) / 2);
    layout.buttons[CONTROLLERS_BUTTON_RESET_CONSOLE] = {left, reset_y, reset_width, s(RESET_HEIGHT)};
    layout.buttons[CONTROLLERS_BUTTON_RESET_TO_CONFIG] = {left + case_width - reset_width, reset_y, reset_width,
                                                          s(RESET_HEIGHT)};

    const double header_y = reset_y + s(RESET_HEIGHT) + s(PADS_GAP);
    layout.gamepad_header = {left, header_y, case_width, s(PADS_HEADER_HEIGHT)};
    const double rows_y = header_y + s(PADS_HEADER_HEIGHT);
    for (int row = 0; row < CONTROLLERS_GAMEPAD_ROWS; ++row)
        layout.gamepad_rows[row] = {left, rows_y + row * s(PAD_ROW_PITCH), case_width, s(PAD_ROW_HEIGHT)};

    // The buttons go below the last row even when fewer gamepads are connected, so nothing
    // underneath moves as gamepads come and go.
    const controllers_rect& last_row = layout.gamepad_rows[CONTROLLERS_GAMEPAD_ROWS - 1];
    const double buttons_y = last_row.y + last_row.height + s(BUTTON_ROW_GAP);
    double x = left;
    for (int i = 0; i < 4; ++i) {
        layout.buttons[CONTROLLERS_BUTTON_MAP + i] = {x, buttons_y, s(COMMAND_BUTTON_WIDTHS[i]), s(BUTTON_ROW_HEIGHT)};
        x += s(COMMAND_BUTTON_WIDTHS[i]) + s(BUTTON_SPACING);
    }
    layout.buttons[CONTROLLERS_BUTTON_HELP] = {left + case_width - s(HELP_WIDTH), buttons_y, s(HELP_WIDTH),
                                               s(BUTTON_ROW_HEIGHT)};

    const double actions_y = buttons_y + s(BUTTON_ROW_HEIGHT) + s(ACTIONS_GAP);
    // Five cells share what four gaps leave: (397 - 16) / 5 = 76.2 pixels in a 397-pixel case.
    // Action 7 then lands in row 1, column 2.
    const double action_width = (case_width - (ACTIONS_PER_ROW - 1) * s(ACTION_SPACING)) / ACTIONS_PER_ROW;
    for (int action = 0; action < COLECO_PLAYER_ACTION_COUNT; ++action) {
        const int row = action / ACTIONS_PER_ROW;
        const int column = action % ACTIONS_PER_ROW;
        layout.actions[action] = {left + column * (action_width + s(ACTION_SPACING)),
                                  actions_y + row * (s(ACTION_HEIGHT) + s(ACTION_SPACING)), action_width,
                                  s(ACTION_HEIGHT)};
    }
    const controllers_rect& last_action = layout.actions[COLECO_PLAYER_ACTION_COUNT - 1];
    const double status_y = last_action.y + last_action.height + s(STATUS_GAP);
    // The minimum is applied before scaling, because status_height is given in unscaled pixels
    // too.
    layout.status = {left, status_y, case_width, s(std::fmax(status_height, STATUS_MIN_HEIGHT))};
    layout.client_height = static_cast<int>(std::ceil(layout.status.y + layout.status.height + s(MARGIN)));
    return layout;
}

// part_index counts through the parts of both controllers and is not range-checked here.
controllers_rect controllers_part_rect(const controllers_layout& layout, int part_index) {
    const coleco_control_part& part = colecosession_controls_layout(nullptr, nullptr, nullptr)[part_index];
    return {layout.origin_x + part.x * layout.unit, layout.origin_y + part.y * layout.unit, part.width * layout.unit,
            part.height * layout.unit};
}

// Inverse of the offset and scaling in controllers_part_rect. Points left of or above the model
// give negative values; nothing is clamped.
void controllers_to_model(const controllers_layout& layout, double x, double y, float* ux, float* uy) {
    *ux = static_cast<float>((x - layout.origin_x) / layout.unit);
    *uy = static_cast<float>((y - layout.origin_y) / layout.unit);
}

controllers_rect controllers_segment_rect(const controllers_layout& layout, int row, int segment) {
    const controllers_rect& r = layout.gamepad_rows[row];
    const double spacing = PAD_SEGMENT_SPACING * layout.scale;
    // Two gaps separate three segments: a 397-pixel row at scale 1 gives (397 - 8) / 3 = 129.67
    // each, so segment 1 starts 133.67 from the row's left edge.
    const double width = (r.width - 2 * spacing) / 3;
    return {r.x + segment * (width + spacing), r.y + PAD_SEGMENT_TOP * layout.scale, width,
            (PAD_SEGMENT_BOTTOM - PAD_SEGMENT_TOP) * layout.scale};
}

controllers_rect controllers_pad_name_rect(const controllers_layout& layout, int row) {
    const controllers_rect& r = layout.gamepad_rows[row];
    return {r.x, r.y, r.width - PAD_PORT_WIDTH * layout.scale, PAD_TEXT_HEIGHT * layout.scale};
}

controllers_rect controllers_pad_port_rect(const controllers_layout& layout, int row) {
    const controllers_rect& r = layout.gamepad_rows[row];
    const double width = PAD_PORT_WIDTH * layout.scale;
    return {r.x + r.width - width, r.y, width, PAD_TEXT_HEIGHT * layout.scale};
}

// A point in the gap between two cells belongs to neither and gives -1.
int controllers_action_at(const controllers_layout& layout, double x, double y) {
    for (int action = 0; action < COLECO_PLAYER_ACTION_COUNT; ++action) {
        if (layout.actions[action].contains(x, y)) return action;
    }
    return -1;
}

std::string controllers_map_state_text(int map_state) {
    // CONTROLLERS_MAP_PLAY is negative as well, so it has to be tested before the general negative
    // case.
    if (map_state == CONTROLLERS_MAP_PLAY) return CONTROLLERS_TEXT_PLAY;
    if (map_state < 0) return CONTROLLERS_TEXT_CHOOSING;
    return std::string("Press a key or a gamepad button for ") + coleco_target_name(map_state) + ". Esc cancels.";
}

std::string controllers_hover_text(colecosession* session, int target) {
    const uint64_t binding = colecosession_binding_get(session, target);
    const uint32_t key = static_cast<uint32_t>(binding & 0xFFFFFFFFu);
    // The upper half is read as signed, so a stored 0xFFFFFFFF becomes -1 and counts as no button,
    // while 0 remains a valid button.
    const int button = static_cast<int32_t>(binding >> 32);
    char key_name[NAME_BYTES] = "none";
    if (key != 0) colecosession_keysym_name(key, key_name, sizeof key_name);
    const char* button_name = button >= 0 ? coleco_pad_button_name(button) : "";
    return std::string(coleco_target_name(target)) + "   Key: " + key_name +
           "   Gamepad: " + (button_name[0] ? button_name : "none");
}

std::string controllers_binding_label(uint32_t keysym) {
    if (keysym == 0) return "\u2014";
    char name[NAME_BYTES];
    colecosession_keysym_name(keysym, name, sizeof name);
    constexpr const char* KEYPAD_PREFIX = "Keypad ";
    // Only a leading match is shortened: "Keypad 5" becomes "KP 5", and other names pass through
    // whole.
    if (std::strncmp(name, KEYPAD_PREFIX, std::strlen(KEYPAD_PREFIX)) == 0) {
        return std::string("KP ") + (name + std::strlen(KEYPAD_PREFIX));
    }
    return name;
}

std::string controllers_bound_text(const char* name, const char* displaced) {
    if (displaced && displaced[0]) return std::string("Bound ") + name + " (it was " + displaced + "'s)";
    return std::string("Bound ") + name;
}

// Choice 0 and any unexpected value end up as 2, automatic.
int controllers_choice_to_assign(int choice) {
    return choice == 1 ? 0 : choice == 2 ? 1 : 2;
}

int controllers_assignment_to_choice(int assignment) {
    return assignment == 0 ? 1 : assignment == 1 ? 2 : 0;
}

controllers_capture_outcome controllers_map_key(controllers_capture* capture, colecosession* session,
                                                const frontend_key_event& key, bool is_down, bool is_window_active) {
    controllers_capture_outcome outcome{};
    const uint32_t identity = key_identity(key);
    const uint32_t meaning = key_meaning(key);
    // This test comes before the play-state and active-window tests because the release may arrive
    // after either has changed. Repeated presses of the held key are consumed here too, and only
    // the release clears the field.
    if (capture->swallowed_keysym != 0 && identity == capture->swallowed_keysym) {
        if (!is_down) capture->swallowed_keysym = 0;
        outcome.is_consumed = true;
        return outcome;
    }
    if (capture->map_state == CONTROLLERS_MAP_PLAY || !is_window_active) return outcome;
    // These keys are left to the rest of the program even while mapping, so they cannot be bound
    // from here.
    if (meaning == FRONTEND_KEYSYM_F9 || meaning == FRONTEND_KEYSYM_F12) return outcome;
    if (is_down && key.is_system && meaning == FRONTEND_KEYSYM_F4) return outcome;

    // From here on the key is consumed even when it has no effect, so releases and auto-repeats
    // during mapping go no further.
    outcome.is_consumed = true;
    if (!is_down || key.is_auto_repeat) return outcome;
    if (meaning == KEYSYM_ESCAPE) {
        // One Escape steps back one level: from a picked target to choosing, and from choosing to
        // play.
        capture->map_state = capture->map_state >= 0 ? CONTROLLERS_MAP_CHOOSING : CONTROLLERS_MAP_PLAY;
        capture->swallowed_keysym = identity;
        outcome.is_state_changed = true;
        outcome.status = controllers_map_state_text(capture->map_state);
        return outcome;
    }
    // While no target is picked, a key is consumed without binding anything.
    if (capture->map_state < 0 || identity == 0) return outcome;
    char displaced[DISPLACED_BYTES];
    colecosession_binding_set_key(session, capture->map_state, identity, displaced, sizeof displaced);
    char name[NAME_BYTES];
    // The status names the folded key, whereas swallowed_keysym below keeps the unfolded identity,
    // because the release is compared unfolded.
    colecosession_keysym_name(bindings_fold_key(identity), name, sizeof name);
    capture->swallowed_keysym = identity;
    capture->map_state = CONTROLLERS_MAP_CHOOSING;
    outcome.is_state_changed = true;
    outcome.status = controllers_bound_text(name, displaced);
    return outcome;
}
