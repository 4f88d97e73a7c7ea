// The drawn controllers' model, hit test and stick vector (see controls.h).
#include "input/controls.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <mutex>

namespace {

// Indexed by control number, not by screen position: "*" sits at 10 and "#" at 11, so the same
// index serves as the target offset and as the mask bit in build_controller.
constexpr std::array<const char*, 12> keypad_labels = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "#"};

constexpr float TITLE_WIDTH = 5.0f;
constexpr float TITLE_HEIGHT = 0.6f;
constexpr float STICK_CENTRE = 2.5f;  // both x (before the controller's offset) and y
constexpr float STICK_RADIUS = 1.5f;
constexpr float WEDGE_INNER_RADIUS = 0.75f;
constexpr float FIRE_Y = 1.6f;
constexpr float FIRE_WIDTH = 0.7f;
constexpr float FIRE_HEIGHT = 1.8f;
constexpr float RIGHT_FIRE_X = 4.3f;
constexpr float KEY_WIDTH = 1.0f;
constexpr float KEY_HEIGHT = 0.8f;
// Columns step by 1.15 and rows by 0.95, which leaves 0.15 units between neighbouring keys; a
// click in such a gap hits nothing.
constexpr std::array<float, 3> KEY_COLUMNS = {0.85f, 2.0f, 3.15f};
constexpr std::array<float, 4> KEY_ROWS = {4.6f, 5.55f, 6.5f, 7.45f};
constexpr double SECTOR_DEGREES = 45.0;
constexpr double HALF_SECTOR_DEGREES = 22.5;
constexpr double PI = 3.14159265358979323846;

// Controller 1's control bits (bindings.h): Up 12, Down 13, Left 14, Right 15, Left Fire 16, Right Fire 17.
constexpr uint32_t UP = 1u << 12;
constexpr uint32_t DOWN = 1u << 13;
constexpr uint32_t LEFT = 1u << 14;
constexpr uint32_t RIGHT = 1u << 15;

// The target still needs the controller's offset. The mask does not, because both controllers use
// the same 18 bits.
struct wedge_row {
    const char* name;
    int target;  // Controller 1's; -1 for the diagonals
    uint32_t mask;
};

// Sectors 0-7, counter-clockwise from straight right.
constexpr std::array<wedge_row, 8> WEDGES = {{
    {"Right", 15, RIGHT},
    {"Up right", -1, UP | RIGHT},
    {"Up", 12, UP},
    {"Up left", -1, UP | LEFT},
    {"Left", 14, LEFT},
    {"Down left", -1, DOWN | LEFT},
    {"Down", 13, DOWN},
    {"Down right", -1, DOWN | RIGHT},
}};

// The keys in drawing order (row by row) as keypad indices.
constexpr std::array<int, 12> KEY_ORDER = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 11};

// Parallel arrays: index i describes the same part in both.
struct model {
    std::array<coleco_control_part, COLECO_CONTROL_PART_COUNT> parts;
    std::array<coleco_control_circle, COLECO_CONTROL_PART_COUNT> circles;
};

// Holds zeros until built_model has run, so reach it only through that function.
model g_model{};
std::once_flag g_model_once;

// The sector (0-7) of a direction given as an angle in degrees, counter-clockwise from straight right.
int sector_of_angle(double degrees) {
    // atan2 yields -180 to 180, so the lower half is moved up to 180-360 first.
    if (degrees < 0.0) degrees += 360.0;
    // The half-sector shift centres each sector on its direction: 350 degrees gives 372.5 / 45 =
    // 8.27, hence 8, which the modulo wraps to 0 (Right). Without the wrap the result would index
    // past WEDGES. An angle of exactly 22.5 belongs to sector 1.
    const int sector = static_cast<int>(std::floor((degrees + HALF_SECTOR_DEGREES) / SECTOR_DEGREES));
    return sector % 8;
}

// y grows downward, so "up" is a negative dy.
int sector_of_vector(double dx, double dy) {
    // Straight up, (0, -1), becomes atan2(1, 0) = 90 degrees and so sector 2.
    return sector_of_angle(std::atan2(-dy, dx) * 180.0 / PI);
}

// Bounding box of the ring segment of a sector: the four corners of the segment, and the outer circle's extreme
// points at the axis angles the segment spans.
void wedge_box(float centre_x, float centre_y, int sector, coleco_control_part* part) {
    const double first = sector * SECTOR_DEGREES - HALF_SECTOR_DEGREES;
    const double last = sector * SECTOR_DEGREES + HALF_SECTOR_DEGREES;
    // Limits far outside the model, so the first included point replaces all four.
    double min_x = 1e9, min_y = 1e9, max_x = -1e9, max_y = -1e9;
    auto include = [&](double radius, double degrees) {
        const double radians = degrees * PI / 180.0;
        const double x = centre_x + radius * std::cos(radians);
        const double y = centre_y - radius * std::sin(radians);
        min_x = std::min(min_x, x);
        max_x = std::max(max_x, x);
        min_y = std::min(min_y, y);
        max_y = std::max(max_y, y);
    };
    for (double radius : {static_cast<double>(WEDGE_INNER_RADIUS), static_cast<double>(STICK_RADIUS)}) {
        include(radius, first);
        include(radius, last);
    }
    // The corners alone would cut off the arc's bulge. For Up (67.5 to 112.5 degrees) the outer
    // corners rise only 1.386 above the centre, while the point at 90 degrees rises the full 1.5
    // and puts the box top at y = 1.0. Diagonal sectors contain no axis, so their corners suffice.
    for (int axis = -1; axis <= 8; ++axis) {
        const double degrees = axis * 90.0;
        if (degrees > first && degrees < last) include(STICK_RADIUS, degrees);
    }
    part->x = static_cast<float>(min_x);
    part->y = static_cast<float>(min_y);
    part->width = static_cast<float>(max_x - min_x);
    part->height = static_cast<float>(max_y - min_y);
}

// Fills one controller's 25 consecutive slots. For controller index 1 they start at part 25, x
// moves by the second offset and targets move by 18, so Up becomes target 30.
void build_controller(model* m, int controller) {
    const float ox = controller == 0 ? 0.0f : COLECO_CONTROLS_SECOND_OFFSET;
    const int first = controller * COLECO_CONTROL_PARTS_PER_CONTROLLER;
    const int target_offset = controller * 18;
    // The -1 must pass through unshifted; adding 18 would turn Controller 2's diagonals into
    // target 17, Controller 1's Right Fire.
    auto target_of = [&](int controller1_target) {
        return controller1_target < 0 ? -1 : controller1_target + target_offset;
    };
    coleco_control_part* parts = &m->parts[static_cast<size_t>(first)];
    coleco_control_circle* circles = &m->circles[static_cast<size_t>(first)];
    for (int i = 0; i < COLECO_CONTROL_PARTS_PER_CONTROLLER; ++i) {
        // Every part starts as "no circle"; the disc and the wedges overwrite their records below.
        circles[i] = {0.0f, 0.0f, 0.0f, 0.0f, -1};
        parts[i].controller = controller;
    }

    parts[COLECO_PART_INDEX_TITLE] = {COLECO_PART_TITLE, controller == 0 ? "Controller 1" : "Controller 2",
                                      controller, -1, 0, ox, 0.0f, TITLE_WIDTH, TITLE_HEIGHT};
    parts[COLECO_PART_INDEX_OVERLAY] = {COLECO_PART_OVERLAY, "Overlay", controller, -1, 0, ox + 0.55f, 4.25f,
                                        3.9f, 4.3f};

    const float centre_x = ox + STICK_CENTRE;
    parts[COLECO_PART_INDEX_DISC] = {COLECO_PART_STICK_DISC, "Stick", controller, -1, 0, ox + 1.0f, 1.0f, 3.0f, 3.0f};
    // The disc's circle covers the whole stick, ring included. The wedges take the ring only
    // because they have higher indices and the hit test runs backwards, so keep the disc before
    // them.
    circles[COLECO_PART_INDEX_DISC] = {centre_x, STICK_CENTRE, 0.0f, STICK_RADIUS, -1};
    for (int sector = 0; sector < 8; ++sector) {
        const wedge_row& row = WEDGES[static_cast<size_t>(sector)];
        coleco_control_part& part = parts[COLECO_PART_INDEX_FIRST_WEDGE + sector];
        // The zero box is a placeholder that wedge_box fills from the sector's geometry.
        part = {COLECO_PART_WEDGE, row.name, controller, target_of(row.target), row.mask, 0, 0, 0, 0};
        wedge_box(centre_x, STICK_CENTRE, sector, &part);
        circles[COLECO_PART_INDEX_FIRST_WEDGE + sector] = {centre_x, STICK_CENTRE, WEDGE_INNER_RADIUS, STICK_RADIUS,
                                                           sector};
    }

    parts[COLECO_PART_INDEX_LEFT_FIRE] = {COLECO_PART_FIRE, "Left Fire", controller, target_of(16), 1u << 16,
                                          ox, FIRE_Y, FIRE_WIDTH, FIRE_HEIGHT};
    parts[COLECO_PART_INDEX_RIGHT_FIRE] = {COLECO_PART_FIRE, "Right Fire", controller, target_of(17), 1u << 17,
                                           ox + RIGHT_FIRE_X, FIRE_Y, FIRE_WIDTH, FIRE_HEIGHT};

    for (size_t slot = 0; slot < KEY_ORDER.size(); ++slot) {
        const int key = KEY_ORDER[slot];
        // The slot gives the place and the key gives the meaning: slot 10 holds key 0, so "0"
        // lands in column 1 of row 3, at (2.0, 7.45) plus the controller's offset, with mask bit
        // 0.
        parts[COLECO_PART_INDEX_FIRST_KEY + static_cast<int>(slot)] = {
            COLECO_PART_KEY, keypad_labels[static_cast<size_t>(key)], controller, target_of(key), 1u << key,
            ox + KEY_COLUMNS[slot % 3], KEY_ROWS[slot / 3], KEY_WIDTH, KEY_HEIGHT};
    }
}

// Both controllers are built inside one guarded call, so no thread sees a half-filled model.
// Nothing writes to it afterwards, which lets callers keep the returned pointers and read without
// a lock.
const model& built_model() {
    std::call_once(g_model_once, [] {
        build_controller(&g_model, 0);
        build_controller(&g_model, 1);
    });
    return g_model;
}

}  // namespace

const coleco_control_part* colecosession_controls_layout(int* count, float* width, float* height) {
    const model& m = built_model();
    if (count) *count = COLECO_CONTROL_PART_COUNT;
    if (width) *width = COLECO_CONTROLS_MODEL_WIDTH;
    if (height) *height = COLECO_CONTROLS_MODEL_HEIGHT;
    return m.parts.data();
}

const coleco_control_circle* colecosession_controls_circles() {
    return built_model().circles.data();
}

// For (2.5, 1.2) the distance from the stick centre is 1.3 and the sector is 2, so the Up wedge,
// index 5, answers. At (2.5, 2.5) the distance is 0, every wedge declines, and the search reaches
// the disc at index 2.
int colecosession_controls_hit(float x, float y) {
    const model& m = built_model();
    for (int index = COLECO_CONTROL_PART_COUNT - 1; index >= 0; --index) {
        const coleco_control_part& part = m.parts[static_cast<size_t>(index)];
        switch (part.kind) {
            case COLECO_PART_KEY:
            case COLECO_PART_FIRE:
                if (x >= part.x && x < part.x + part.width && y >= part.y && y < part.y + part.height) return index;
                break;
            case COLECO_PART_STICK_DISC:
            case COLECO_PART_WEDGE: {
                const coleco_control_circle& circle = m.circles[static_cast<size_t>(index)];
                const double dx = static_cast<double>(x) - circle.centre_x;
                const double dy = static_cast<double>(y) - circle.centre_y;
                const double distance = std::sqrt(dx * dx + dy * dy);
                // This break leaves the switch, not the loop, so the search goes on with the next
                // lower part.
                if (distance < circle.inner_radius || distance > circle.outer_radius) break;
                // The disc accepts any angle; a wedge also needs the point's sector to be its own,
                // which divides the ring among the eight without overlap.
                if (part.kind == COLECO_PART_STICK_DISC || sector_of_vector(dx, dy) == circle.sector) return index;
                break;
            }
            default: break;  // titles and overlay cards never hit
        }
    }
    return -1;
}

uint32_t colecosession_stick_from_vector(float dx, float dy, float radius) {
    // Written as a negated comparison so that a NaN radius is rejected too.
    if (!(radius > 0.0f)) return 0;
    const double length = std::hypot(static_cast<double>(dx), static_cast<double>(dy));
    // With radius 40, a length of 9.9 gives 0 and a length of exactly 10 already gives a
    // direction. There is no upper limit, so a drag beyond the rim still counts. Short vectors
    // must stop here because a zero vector would otherwise come out as Right.
    if (length < static_cast<double>(radius) / 4.0) return 0;
    // A drag of (10, -10) lies at 45 degrees, sector 1, and returns Up and Right together, 0x9000.
    return WEDGES[static_cast<size_t>(sector_of_vector(dx, dy))].mask;
}

const char* colecosession_keypad_label(int key_index) {
    if (key_index < 0 || key_index >= static_cast<int>(keypad_labels.size())) return nullptr;
    return keypad_labels[static_cast<size_t>(key_index)];
}
