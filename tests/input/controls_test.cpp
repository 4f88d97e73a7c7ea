// The drawn controllers' model: the worked points of the hit test, every part's box, target and mask, the wedges'
// boxes against the points that hit them, and the stick's dead zone and eight sectors.
#include "input/controls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Passing null for the three outputs asks for the array alone. The tests index it as controller *
// 25 + i, so it has to hold 50 entries.
const coleco_control_part* parts() {
    return colecosession_controls_layout(nullptr, nullptr, nullptr);
}

// The width is the second controller's offset plus the title's width, 5.6 + 5 = 10.6.
TEST(ControlsModel, SizeAndCount) {
    int count = 0;
    float width = 0, height = 0;
    // The assertion after this call stops the test on a null model.
    const coleco_control_part* model = colecosession_controls_layout(&count, &width, &height);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(count, 50);
    EXPECT_FLOAT_EQ(width, 10.6f);
    EXPECT_FLOAT_EQ(height, 8.75f);
    // Built once: the same array every time.
    EXPECT_EQ(model, parts());
}

// Part numbers follow the layout's order, with 25 added for Controller 2. The point (9.0, 5.0)
// lies at x 3.4 once 5.6 is taken off, which is column 3 of the first key row: 25 + 13 + 2 = 40.
// Both radii belong to the wedges, so distance 0.75 is no longer the disc and distance 1.5 is
// still a hit.
TEST(ControlsModel, WorkedHitPoints) {
    const struct {
        float x, y;
        int part;
        const char* why;
    } cases[] = {
        {2.5f, 2.5f, 2, "the centre of Controller 1's stick: the disc"},
        {3.5f, 2.5f, 3, "inside the ring to the right: the Right wedge"},
        {2.5f, 4.0f, 9, "exactly on the outer radius below the centre: the Down wedge"},
        {2.5f, 0.999f, -1, "just outside the outer radius above the centre"},
        {0.1f, 0.1f, -1, "the title never hits"},
        {9.0f, 5.0f, 40, "Controller 2's key 3"},
        {1.9f, 5.5f, -1, "the overlay card between keys 1 and 4"},
        {2.5f + 0.74f, 2.5f, 2, "just inside the inner radius: still the disc"},
        {2.5f + 0.75f, 2.5f, 3, "exactly on the inner radius: the wedge"},
        {0.0f, 1.6f, 11, "the top left corner of Left Fire is inside"},
        {0.7f, 1.6f, -1, "its right edge is not (half-open box)"},
        {9.1f, 2.5f, 28, "Controller 2's Right wedge"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(colecosession_controls_hit(c.x, c.y), c.part) << c.why << " (" << c.x << ", " << c.y << ")";
    }
}

TEST(ControlsModel, EveryPartsBoxTargetAndMask) {
    // Kinds as the table uses them: 0 key, 1 fire button, 2 stick disc, 3 wedge, 4 overlay card, 5
    // title.
    struct expected_part {
        int kind;
        const char* name;
        int target;
        uint32_t mask;
        float x, y, width, height;  // boxes of wedges are checked separately
    };
    // Sectors run counterclockwise from Right in steps of 45 degrees, and the three wedge arrays
    // share this order.
    const char* wedge_names[8] = {"Right", "Up right", "Up", "Up left", "Left", "Down left", "Down", "Down right"};
    // Diagonals have no binding target of their own; their masks combine two directions, as in Up
    // right: 0x8000 | 0x1000 = 0x9000.
    const int wedge_targets[8] = {15, -1, 12, -1, 14, -1, 13, -1};
    const uint32_t wedge_masks[8] = {0x8000, 0x9000, 0x1000, 0x5000, 0x4000, 0x6000, 0x2000, 0xA000};
    const char* key_names[12] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#"};
    // These follow the drawn order, where 0 sits between * and #, so the position differs from the
    // target: the eleventh key is target 0.
    const int key_targets[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 11};
    const float key_columns[3] = {0.85f, 2.0f, 3.15f};
    const float key_rows[4] = {4.6f, 5.55f, 6.5f, 7.45f};

    for (int controller = 0; controller < 2; ++controller) {
        const float ox = controller * 5.6f;
        // Targets of Controller 2 start 18 higher, so its Up is 12 + 18 = 30. Masks get no such
        // offset and are equal on both controllers.
        const int to = controller * 18;
        expected_part table[25] = {
            {5, controller ? "Controller 2" : "Controller 1", -1, 0, ox, 0, 5, 0.6f},
            {4, "Overlay", -1, 0, ox + 0.55f, 4.25f, 3.9f, 4.3f},
            {2, "Stick", -1, 0, ox + 1, 1, 3, 3},
        };
        // The -1 is tested before the offset is added; otherwise Controller 2's diagonals would
        // expect 17, which is Controller 1's Right Fire.
        for (int s = 0; s < 8; ++s)
            table[3 + s] = {3, wedge_names[s], wedge_targets[s] < 0 ? -1 : wedge_targets[s] + to, wedge_masks[s], 0, 0, 0, 0};
        table[11] = {1, "Left Fire", 16 + to, 0x10000, ox, 1.6f, 0.7f, 1.8f};
        table[12] = {1, "Right Fire", 17 + to, 0x20000, ox + 4.3f, 1.6f, 0.7f, 1.8f};
        for (int k = 0; k < 12; ++k) {
            // The mask bit is the target number without the controller offset. For k = 10 this
            // gives label 0, target 0, mask 1, column 1 and row 3, so the box starts at (2.0,
            // 7.45).
            table[13 + k] = {0,    key_names[k], key_targets[k] + to, 1u << key_targets[k], ox + key_columns[k % 3],
                             key_rows[k / 3], 1.0f,         0.8f};
        }
        for (int i = 0; i < 25; ++i) {
            const int index = controller * 25 + i;
            const coleco_control_part& part = parts()[index];
            const expected_part& want = table[i];
            SCOPED_TRACE("part " + std::to_string(index));
            EXPECT_EQ(part.kind, want.kind);
            EXPECT_STREQ(part.name, want.name);
            EXPECT_EQ(part.controller, controller);
            EXPECT_EQ(part.target, want.target);
            EXPECT_EQ(part.mask, want.mask);
            // The table holds zeros for wedge boxes, so the comparisons below would fail for them.
            if (want.kind == 3) continue;
            EXPECT_NEAR(part.x, want.x, 1e-5);
            EXPECT_NEAR(part.y, want.y, 1e-5);
            EXPECT_NEAR(part.width, want.width, 1e-5);
            EXPECT_NEAR(part.height, want.height, 1e-5);
            // Every key and fire button answers the hit test at its centre.
            if (want.kind <= 1) {
                EXPECT_EQ(colecosession_controls_hit(part.x + part.width / 2, part.y + part.height / 2), index);
            }
        }
    }
}

// A wedge's box is the ring segment's bounding box: every point that hits the wedge lies inside it, and the box is no
// larger than those points need (each edge is reached within the sampling step).
TEST(ControlsModel, WedgeBoxesBoundTheirRingSegments) {
    // This array runs parallel to the parts: the same index describes the same part, and sector -1
    // marks one that is no wedge.
    const coleco_control_circle* circles = colecosession_controls_circles();
    constexpr float STEP = 0.01f;
    for (int index = 0; index < 50; ++index) {
        const coleco_control_part& part = parts()[index];
        if (part.kind != 3) {
            EXPECT_EQ(circles[index].sector, -1) << index;
            continue;
        }
        SCOPED_TRACE("wedge " + std::to_string(index));
        EXPECT_EQ(circles[index].sector, index % 25 - 3);
        EXPECT_FLOAT_EQ(circles[index].inner_radius, 0.75f);
        EXPECT_FLOAT_EQ(circles[index].outer_radius, 1.5f);
        // The limits start inverted, so a wedge that no sample hits fails the closeness checks
        // below, though it would pass the containment ones.
        float min_x = 99, min_y = 99, max_x = -99, max_y = -99;
        // The scan reaches 1.6 from the stick's centre on each side, a little past the outer
        // radius of 1.5, so hits just outside the ring would also be seen.
        for (float y = 0.9f; y <= 4.1f; y += STEP) {
            for (float x = part.controller * 5.6f + 0.9f; x <= part.controller * 5.6f + 4.1f; x += STEP) {
                if (colecosession_controls_hit(x, y) != index) continue;
                min_x = std::fmin(min_x, x);
                max_x = std::fmax(max_x, x);
                min_y = std::fmin(min_y, y);
                max_y = std::fmax(max_y, y);
            }
        }
        EXPECT_GE(min_x, part.x - 1e-4);
        EXPECT_LE(max_x, part.x + part.width + 1e-4);
        EXPECT_GE(min_y, part.y - 1e-4);
        EXPECT_LE(max_y, part.y + part.height + 1e-4);
        // Containment alone would accept an oversized box, so each edge must also lie within 0.02
        // of a sampled hit. The Right wedge, for example, starts at x = 2.5 + 0.75 * cos(22.5
        // degrees), about 3.19, and not at 3.25.
        EXPECT_NEAR(min_x, part.x, 2 * STEP);
        EXPECT_NEAR(max_x, part.x + part.width, 2 * STEP);
        EXPECT_NEAR(min_y, part.y, 2 * STEP);
        EXPECT_NEAR(max_y, part.y + part.height, 2 * STEP);
    }
}

TEST(ControlsModel, StickFromVector) {
    const struct {
        // Positive dy points down, as on the screen, hence the negated sines in the edge cases.
        // Each sector is centred on a multiple of 45 degrees, so Right covers 22.5 degrees to both
        // sides and an angle just under 360 must wrap to it.
        float dx, dy, radius;
        uint32_t mask;
        const char* why;
    } cases[] = {
        {3, -3, 10, 0x9000, "up and right"},
        {2.5f, 0, 10, 0x8000, "length exactly radius / 4 already gives a direction"},
        {2.49f, 0, 10, 0, "just inside the dead zone"},
        {0, 0, 10, 0, "the centre"},
        {5, 5, 0, 0, "no radius"},
        {5, 5, -1, 0, "negative radius"},
        {4, 4, 10, 0xA000, "lower right: Down and Right"},
        {0, -5, 10, 0x1000, "up"},
        {-5, -5, 10, 0x5000, "up left"},
        {-5, 0, 10, 0x4000, "left"},
        {-5, 5, 10, 0x6000, "down left"},
        {0, 5, 10, 0x2000, "down"},
        // Sector edges: 22.5 degrees is the first angle of Up right, just below it still Right.
        {std::cos(0.3926991f + 0.001f) * 5, -std::sin(0.3926991f + 0.001f) * 5, 10, 0x9000, "just past 22.5 degrees"},
        {std::cos(0.3926991f - 0.001f) * 5, -std::sin(0.3926991f - 0.001f) * 5, 10, 0x8000, "just before it"},
        {5, 0.01f, 10, 0x8000, "slightly below straight right wraps to sector 0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(colecosession_stick_from_vector(c.dx, c.dy, c.radius), c.mask) << c.why;
    }
}

// Labels are looked up by key index, the numbering of the targets, not by drawn position: 10 is *
// here, while the drawn order puts * at 9. Outside 0 to 11 the result is null, not an empty
// string.
TEST(ControlsModel, KeypadLabels) {
    EXPECT_STREQ(colecosession_keypad_label(0), "0");
    EXPECT_STREQ(colecosession_keypad_label(9), "9");
    EXPECT_STREQ(colecosession_keypad_label(10), "*");
    EXPECT_STREQ(colecosession_keypad_label(11), "#");
    EXPECT_EQ(colecosession_keypad_label(12), nullptr);
    EXPECT_EQ(colecosession_keypad_label(-1), nullptr);
}

}  // namespace
