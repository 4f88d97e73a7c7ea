// Remembered pad assignments and the pure gamepad rules: the table's find/set/remove, its "pad_assign" text with
// percent escapes, malformed entries, the controller choice, stick hysteresis and the direction-to-control mask.
#include "input/pad_assign.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Both identifiers are 32 lower-case hex digits, the longest length these tests see accepted; a
// 33-digit one is refused in the first test.
constexpr const char* guid_a = "030000005e0400008e02000014010000";
constexpr const char* guid_b = "030000004c050000c405000011810000";

std::string encoded(const coleco_pad_table& table) {
    char text[COLECO_PAD_ASSIGN_TEXT_BYTES];
    // A failed encode is reported without leaving the helper. The return still reads a terminated
    // string, because a failing encode leaves "" in the buffer.
    EXPECT_GE(coleco_pad_table_encode(&table, text, sizeof text), 0);
    return text;
}

TEST(PadTable, SetFindAndIdentifierBeforeName) {
    coleco_pad_table table{};
    // The result 1 means the table changed. The next call gives the same identifier in lower case
    // with the same assignment and gets 0, so letter case does not make a second device.
    EXPECT_EQ(coleco_pad_table_set(&table, "030000005E0400008E02000014010000", "Pad", 1), 1);
    EXPECT_EQ(coleco_pad_table_set(&table, guid_a, "Pad", 1), 0);
    EXPECT_EQ(coleco_pad_table_set(&table, guid_b, "Pad", 0), 1);
    // Entry 1 has the same name and is newer, yet entry 0 wins: a matching identifier goes before
    // a matching name.
    EXPECT_EQ(coleco_pad_table_find(&table, guid_a, "Pad"), 0);
    EXPECT_EQ(coleco_pad_table_find(&table, "ffff", "Pad"), 1);  // unknown identifier: newest with that name
    EXPECT_EQ(coleco_pad_table_find(&table, "not hex", "Other"), -1);
    // guid_a is stored, but an identifier without a name still finds nothing.
    EXPECT_EQ(coleco_pad_table_find(&table, guid_a, nullptr), -1);
    // A changed assignment moves the entry to the newest place.
    EXPECT_EQ(coleco_pad_table_set(&table, guid_a, "Pad", 0), 1);
    EXPECT_EQ(encoded(table), std::string(guid_b) + "|Pad=0;" + guid_a + "|Pad=0");
    for (const char* bad : {"", "xyz", "0123456789abcdef0123456789abcdef0"})
        EXPECT_EQ(coleco_pad_table_set(&table, bad, "Pad", 0), -1) << bad;
    EXPECT_EQ(coleco_pad_table_set(&table, guid_a, std::string(64, 'n').c_str(), 0), -1);
    // -1 is how the controller choice below marks a pad without an assignment, so it cannot be
    // stored as one.
    EXPECT_EQ(coleco_pad_table_set(&table, guid_a, "Pad", -1), -1);
}

TEST(PadTable, ThirtyThirdDeviceDropsTheOldest) {
    coleco_pad_table table{};
    // All 33 devices share the identifier "abc" and differ only in name, so each must become an
    // entry of its own rather than update the one before.
    for (int device = 0; device < 33; ++device)
        ASSERT_EQ(coleco_pad_table_set(&table, "abc", ("Pad " + std::to_string(device)).c_str(), device & 1), 1);
    EXPECT_EQ(table.count, 32);
    // "Pad 0" fell out and the rest moved down one place, so index 0 is the oldest entry and index
    // 31 the newest.
    EXPECT_STREQ(table.entries[0].name, "Pad 1");
    EXPECT_STREQ(table.entries[31].name, "Pad 32");
}

TEST(PadTable, RemoveStopsAtAnEntryAKeptDeviceStillFinds) {
    coleco_pad_table table{};
    coleco_pad_table_set(&table, guid_a, "Pad", 1);
    coleco_pad_table_set(&table, guid_a, "Pad", 1);
    const char* keep_ids[] = {guid_a};
    const char* keep_names[] = {"Pad"};
    // The kept device is the one being removed, so it would still find the entry; the call must
    // leave it and return 0.
    EXPECT_EQ(coleco_pad_table_remove(&table, guid_a, "Pad", 1, keep_ids, keep_names), 0);
    EXPECT_EQ(coleco_pad_table_remove(&table, guid_a, "Pad", 0, nullptr, nullptr), 1);
    EXPECT_EQ(table.count, 0);
}

TEST(PadTable, TextEscapesAndRoundTrips) {
    coleco_pad_table table{};
    const char* awkward = "Pad;1=|%\x01\x7F\xC3\xA9";
    coleco_pad_table_set(&table, guid_a, awkward, 1);
    coleco_pad_table_set(&table, guid_b, "Plain", 0);
    std::string text = encoded(table);
    // The separators, the percent sign and the control bytes 0x01 and 0x7F become upper-case
    // escapes, while the UTF-8 bytes C3 A9 pass through unchanged.
    EXPECT_EQ(text, std::string(guid_a) + "|Pad%3B1%3D%7C%25%01%7F\xC3\xA9=1;" + guid_b + "|Plain=0");
    coleco_pad_table copy{};
    EXPECT_EQ(coleco_pad_table_decode(&copy, text.c_str(), 2), 2);
    EXPECT_STREQ(copy.entries[0].name, awkward);
    EXPECT_EQ(copy.entries[0].assignment, 1);
    EXPECT_EQ(encoded(copy), text);

    coleco_pad_table empty{};
    char small[8];
    EXPECT_EQ(coleco_pad_table_encode(&empty, small, sizeof small), 0);
    EXPECT_STREQ(small, "");
    // Eight bytes cannot hold even one identifier. The buffer must end up empty, not cut off,
    // since a cut text could decode as different entries.
    EXPECT_EQ(coleco_pad_table_encode(&table, small, sizeof small), -1);
    EXPECT_STREQ(small, "");
}

TEST(PadTable, MalformedEntriesAreSkipped) {
    coleco_pad_table table{};
    const std::string good = std::string(guid_a) + "|Good=1";
    const std::string text =
        "zz|Bad id=0;|No id=0;abc|Bad %G1=0;abc|Nul %00=0;abc|Bar|bar=0;abc|Big=2;abc|Long=0001;"
        "abc|Empty=;abc|Word=x;abc|NoEquals;" +
        good + ";abc|lower %3b=0";
    // The last argument bounds the assignment: with 2, the values 0 and 1 pass and "Big=2" is
    // skipped. Ten bad entries come before "Good", so a bad one must not end the decoding.
    EXPECT_EQ(coleco_pad_table_decode(&table, text.c_str(), 2), 2);
    EXPECT_STREQ(table.entries[0].name, "Good");
    EXPECT_STREQ(table.entries[1].name, "lower ;");
}

TEST(PadRules, ControllerChoice) {
    struct choice_case {
        std::vector<int> assignments;
        int controller1, controller2;
    };
    // Results are pad indexes, -1 for none. In {1, -1} pad 0 is claimed by controller 2, so the
    // unassigned pad 1 serves controller 1. In {0, -1} the unassigned pad does not move up to
    // controller 2.
    for (const choice_case& row : {choice_case{{-1, -1, -1}, 0, 1},
                                   {{1, -1}, 1, 0},
                                   {{0, -1}, 0, -1},
                                   {{0, 0, -1}, 0, -1},
                                   {{-1}, 0, -1},
                                   {{}, -1, -1}}) {
        EXPECT_EQ(coleco_pad_for_port(row.assignments.data(), static_cast<int>(row.assignments.size()), 0),
                  row.controller1);
        EXPECT_EQ(coleco_pad_for_port(row.assignments.data(), static_cast<int>(row.assignments.size()), 1),
                  row.controller2);
    }
}

TEST(PadRules, StickHysteresisAndDirections) {
    auto dir = [](float x, float y, int previous) {
        return coleco_dir_from_stick(x, y, previous, COLECO_STICK_ENGAGE, COLECO_STICK_RELEASE);
    };
    EXPECT_EQ(dir(0.6f, 0, 0), COLECO_DIR_RIGHT);
    EXPECT_EQ(dir(0.4f, 0, COLECO_DIR_RIGHT), COLECO_DIR_RIGHT);
    EXPECT_EQ(dir(0.3f, 0, COLECO_DIR_RIGHT), 0);
    // 0.45 does not engage from the centre, though the lower 0.4 above was enough to hold a
    // direction already on.
    EXPECT_EQ(dir(0.45f, 0, 0), 0);
    EXPECT_EQ(dir(-0.5f, -0.5f, 0), COLECO_DIR_LEFT | COLECO_DIR_UP);
    EXPECT_EQ(dir(-0.35f, 0.4f, COLECO_DIR_LEFT | COLECO_DIR_DOWN), COLECO_DIR_LEFT | COLECO_DIR_DOWN);
    EXPECT_EQ(dir(-0.4f, 0, COLECO_DIR_RIGHT), 0);  // the band keeps only the direction it is on
    EXPECT_EQ(coleco_acts_from_dir(COLECO_DIR_UP), 0x1000u);
    EXPECT_EQ(coleco_acts_from_dir(COLECO_DIR_DOWN | COLECO_DIR_RIGHT), 0xA000u);
    // Opposite directions cancel: up and down drop out and only left, 0x4000, remains.
    EXPECT_EQ(coleco_acts_from_dir(COLECO_DIR_UP | COLECO_DIR_DOWN | COLECO_DIR_LEFT), 0x4000u);
    EXPECT_EQ(coleco_acts_from_dir(COLECO_DIR_LEFT | COLECO_DIR_RIGHT), 0u);
    // 16384/32767 is just above one half, while 16384/32768 would be exactly 0.5 and fail.
    // Positive values therefore scale by 32767, yet -32768 must still give exactly -1.
    EXPECT_GT(coleco_axis_unit(16384), 0.5f);
    EXPECT_LT(coleco_axis_unit(16383), 0.5f);
    EXPECT_EQ(coleco_axis_unit(-32768), -1.0f);
    EXPECT_EQ(coleco_pad_button_from_sdl(14), 14);
    EXPECT_EQ(coleco_pad_button_from_sdl(15), -1);
    EXPECT_EQ(coleco_sdl_button_from_pad(-1), -1);
}

}  // namespace
