// Widget-free main window logic: picture rectangle, notice deadlines, start-up variables, command line, menu table,
// frame conversion and the import report.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "frontend/frontend_logic.h"

namespace {

// Calls the main window's helper functions with fixed inputs and compares their results exactly,
// so no widget or session is needed. Most tests walk a table of cases and print the case's name or
// values on failure. What the helpers would ask of the system is passed in as a function: a lookup
// in a map replaces the environment, and a test on the path's text replaces ROM recognition. The
// map is the only state shared between functions here, and it has to be filled before the helper
// reads it.
TEST(PictureRect, FitsAndCentresByAspect) {
    struct picture_case {
        const char* name;
        int width, height, is_tv;
        // For 640x600 at 4:3 the width is the limit: 640 * 3/4 = 480 high, and (600 - 480) / 2 =
        // 60 lines stay free above. At 1x1 the height of 0.75 is truncated to 0, and the call
        // still reports success.
        frontend_rect expected;
    };
    // 800 x 600 square pixels: 600 * 256/212 = 724.53 wide, offset (800 - 724.53) / 2 = 37.7: both truncated.
    const picture_case cases[] = {
        {"800x600 tv", 800, 600, 1, {0, 0, 800, 600}},
        {"800x600 square", 800, 600, 0, {37, 0, 724, 600}},
        {"640x600 tv letterbox", 640, 600, 1, {0, 60, 640, 480}},
        {"1x1 tv", 1, 1, 1, {0, 0, 1, 0}},
        {"256x212 square exact", 256, 212, 0, {0, 0, 256, 212}},
    };
    for (const picture_case& c : cases) {
        frontend_rect rect{};
        // A refused call leaves the rectangle unset, so the field checks below would mean nothing;
        // the test stops here instead.
        ASSERT_EQ(frontend_picture_rect(c.width, c.height, c.is_tv, &rect), 1) << c.name;
        EXPECT_EQ(rect.x, c.expected.x) << c.name;
        EXPECT_EQ(rect.y, c.expected.y) << c.name;
        EXPECT_EQ(rect.width, c.expected.width) << c.name;
        EXPECT_EQ(rect.height, c.expected.height) << c.name;
    }
}

TEST(PictureRect, EmptyClientAreaDrawsNothing) {
    // The -1 values are markers: the width check at the end shows that a refused call doesn't
    // write to the rectangle.
    frontend_rect rect{-1, -1, -1, -1};
    EXPECT_EQ(frontend_picture_rect(0, 600, 1, &rect), 0);
    EXPECT_EQ(frontend_picture_rect(800, 0, 0, &rect), 0);
    EXPECT_EQ(frontend_picture_rect(-5, 10, 1, &rect), 0);
    EXPECT_EQ(rect.width, -1);
}

TEST(Notice, DeadlinesSurviveTheTickWrap) {
    EXPECT_EQ(frontend_notice_deadline(1000), 5000u);
    // The sum is exactly 2^32 and wraps to 0, the value reserved for "no notice", so the deadline
    // moves on by one tick to 1.
    EXPECT_EQ(frontend_notice_deadline(0xFFFFFFFFu - 3999u), 1u) << "a deadline of 0 would mean no notice";
    // This start is 4096 ticks before the wrap, so adding 4000 stays 96 below it and needs no
    // adjustment.
    EXPECT_EQ(frontend_notice_deadline(0xFFFFF000u), 0xFFFFF000u + 4000u);

    struct due_case {
        uint32_t deadline, now;
        int expected;
    };
    // A plain now >= deadline would get both wrap rows wrong. Distance modulo 2^32 settles them:
    // 0x10 - 0xFFFFFF00 is 0x110, a short way past the deadline, while 0xFFFFFF00 - 0xF00 is
    // 0xFFFFF000, which as a signed number is negative and so not yet due.
    const due_case cases[] = {
        {0, 12345, 0},  // no notice showing
        {5000, 4999, 0},
        {5000, 5000, 1},
        {5000, 9000, 1},
        {0x00000F00, 0xFFFFFF00, 0},  // deadline after the wrap, now before it
        {0x00000F00, 0x00000F01, 1},
        {0xFFFFFF00, 0x00000010, 1},  // now past the wrap, deadline before it
    };
    for (const due_case& c : cases) {
        EXPECT_EQ(frontend_notice_is_due(c.deadline, c.now), c.expected) << c.deadline << " at " << c.now;
    }
}

TEST(Notice, TitleFormatAndBufferLimit) {
    EXPECT_EQ(frontend_notice_title("Console reset"), "Korvane Zu ColecoVision - Console reset");
    // A long UTF-8 text is cut to 399 bytes without splitting the two-byte "é".
    std::string accents;
    for (int i = 0; i < 300; ++i)
        accents += "\xC3\xA9";
    const std::string title = frontend_notice_title(accents.c_str());
    EXPECT_LE(title.size(), 399u);
    // The prefix takes 26 bytes and leaves 373, an odd number, so a cut at exactly 399 would split
    // a character. An even remainder means only whole two-byte characters were kept.
    EXPECT_EQ((title.size() - std::strlen("Korvane Zu ColecoVision - ")) % 2, 0u);
    EXPECT_STREQ(frontend_sysaction_notice(0), "Console reset");
    EXPECT_STREQ(frontend_sysaction_notice(1), "Back to the Korvane CONFIG client");
    // Only actions 0 and 1 have a notice; any caller has to expect null for another index.
    EXPECT_EQ(frontend_sysaction_notice(2), nullptr);
}

// fake_getenv receives nothing but a name, so its data must live outside it.
std::map<std::string, std::string> g_environment;
const char* fake_getenv(const char* name) {
    auto it = g_environment.find(name);
    // An unset variable gives null and an empty one gives "", a difference the helper has to cope
    // with. The pointer leads into the map and holds only until the map is next assigned.
    return it == g_environment.end() ? nullptr : it->second.c_str();
}

TEST(StartupVariables, KeypadOnlyCountsWhileControllersIsUnsetOrEmpty) {
    struct env_case {
        const char* name;
        std::map<std::string, std::string> environment;
        frontend_startup_windows expected;
    };
    // "1", "2", "yes" and "on" open a window, while "0" and "0x1" don't, so the value isn't read
    // as a hexadecimal number. A non-empty controllers value settles the matter even when it is
    // "0".
    const env_case cases[] = {
        {"nothing set", {}, {0, 0, 0}},
        {"controllers 1", {{"COLECO_OPEN_CONTROLLERS", "1"}}, {1, 0, 0}},
        {"controllers 0 beats keypad", {{"COLECO_OPEN_CONTROLLERS", "0"}, {"COLECO_OPEN_KEYPAD", "1"}}, {0, 0, 0}},
        {"empty controllers, keypad 1", {{"COLECO_OPEN_CONTROLLERS", ""}, {"COLECO_OPEN_KEYPAD", "1"}}, {1, 0, 0}},
        {"keypad yes", {{"COLECO_OPEN_KEYPAD", "yes"}}, {1, 0, 0}},
        {"debugger 0x", {{"COLECO_OPEN_DEBUGGER", "0x1"}}, {0, 0, 0}},
        {"debugger and settings", {{"COLECO_OPEN_DEBUGGER", "2"}, {"COLECO_OPEN_SETTINGS", "on"}}, {0, 1, 1}},
    };
    for (const env_case& c : cases) {
        // Assigning the whole map also drops the variables of the row before.
        g_environment = c.environment;
        const frontend_startup_windows windows = frontend_read_startup_windows(fake_getenv);
        EXPECT_EQ(windows.is_controllers_open, c.expected.is_controllers_open) << c.name;
        EXPECT_EQ(windows.is_debugger_open, c.expected.is_debugger_open) << c.name;
        EXPECT_EQ(windows.is_settings_open, c.expected.is_settings_open) << c.name;
    }
}

int is_rom_name(const char* path) {
    // Finds "OS7" anywhere in the path, folders included, which is enough here because no file is
    // opened.
    return std::strstr(path, "OS7") ? 1 : 0;
}

TEST(CommandLine, OnePathDecidesImportOrCartridge) {
    const char* none[] = {"prog"};
    const char* rom[] = {"prog", "/roms/OS7.rom"};
    // An unquoted path with a space arrives as two arguments; they are joined again with one space
    // to "/games/my game.col".
    const char* cart[] = {"prog", "/games/my", "game.col"};
    EXPECT_EQ(frontend_parse_command_line(1, none, is_rom_name).kind, FRONTEND_COMMAND_LINE_NONE);
    const frontend_command_line rom_line = frontend_parse_command_line(2, rom, is_rom_name);
    EXPECT_EQ(rom_line.kind, FRONTEND_COMMAND_LINE_IMPORT_ROM);
    EXPECT_EQ(rom_line.path, "/roms/OS7.rom");
    const frontend_command_line cart_line = frontend_parse_command_line(3, cart, is_rom_name);
    EXPECT_EQ(cart_line.kind, FRONTEND_COMMAND_LINE_CARTRIDGE);
    EXPECT_EQ(cart_line.path, "/games/my game.col");
}

TEST(StartFailure, OnlyTheMissingBiosAsksForAnImport) {
    // The decision is made from the message text alone, so rewording that error can stop the
    // import from being offered.
    EXPECT_EQ(frontend_error_needs_bios("No ColecoVision BIOS. Put it in x, or use \"Import BIOS...\"."), 1);
    EXPECT_EQ(frontend_error_needs_bios("Could not open the cartridge"), 0);
    EXPECT_EQ(frontend_error_needs_bios(nullptr), 0);
}

TEST(MenuTable, ItemsInOrderWithTheirCommands) {
    std::string listing;
    for (const frontend_menu_item& item : FRONTEND_MENU_TABLE) {
        // Separators have no text and show as "-", which also keeps a null pointer out of the
        // string concatenation.
        listing += std::string(item.menu) + "|" + (item.text ? item.text : "-") + "|" + std::to_string(item.command) +
                   (item.is_check_item ? "|check" : "") + "\n";
    }
    // Comparing one listing checks order as well as content. Commands follow the menu's order, not
    // their numbers: 1007 stands between 1005 and 1006.
    EXPECT_EQ(listing,
              "&Machine|&Open Cartridge...|1001\n"
              "&Machine|&Eject Cartridge|1002\n"
              "&Machine|-|0\n"
              "&Machine|&Reset Console|1003\n"
              "&Machine|Reset to &CONFIG|1004\n"
              "&Machine|-|0\n"
              "&Machine|Import &BIOS...|1005\n"
              "&Machine|Import BIOS from a &Folder...|1007\n"
              "&Machine|-|0\n"
              "&Machine|&Settings...|1030\n"
              "&Machine|-|0\n"
              "&Machine|E&xit|1006\n"
              "&View|&Controllers\tF9|1010\n"
              "&View|&Debugger\tF12|1013\n"
              "&View|-|0\n"
              "&View|&TV Aspect (4:3)|1011|check\n"
              "&View|&Smooth Scaling|1012|check\n"
              "&Korvane|&Configuration|1020\n"
              "&Korvane|Console &Log|1021\n"
              "&Help|Korvane Zu ColecoVision &Help\tCtrl+Shift+H|1041\n"
              "&Help|-|0\n"
              "&Help|&About Korvane Zu ColecoVision|1040\n");
}

TEST(FrameConversion, EveryRgb565ValueByBitReplication) {
    std::vector<uint16_t> source(65536);
    // The counter is an int because a uint16_t would wrap from 65535 to 0 and the loop would never
    // end.
    for (int value = 0; value < 65536; ++value)
        source[static_cast<size_t>(value)] = static_cast<uint16_t>(value);
    // The filler has a non-zero top byte, which no expected value has, so a pixel that was not
    // written fails the comparison.
    std::vector<uint32_t> converted(65536, 0xDEADBEEF);
    frontend_convert_frame(source.data(), converted.data(), 65536);
    for (uint32_t value = 0; value < 65536; ++value) {
        const uint32_t r5 = value >> 11, g6 = (value >> 5) & 0x3F, b5 = value & 0x1F;
        // The top bits are repeated in the freed low bits so that full intensity reaches 255: 31
        // gives 248 | 7 = 255, and 16 gives 128 | 4 = 132. A shift alone would end at 248.
        const uint32_t expected =
            (((r5 << 3) | (r5 >> 2)) << 16) | (((g6 << 2) | (g6 >> 4)) << 8) | ((b5 << 3) | (b5 >> 2));
        ASSERT_EQ(converted[value], expected) << "RGB565 " << value;
    }
    EXPECT_EQ(frontend_rgb565_to_xrgb(0xFFFF), 0x00FFFFFFu);
    EXPECT_EQ(frontend_rgb565_to_xrgb(0xF800), 0x00FF0000u);
    // A count that is not a multiple of eight converts its tail too.
    std::vector<uint32_t> tail(11, 0);
    // Each source entry equals its index, so entry 10 from here is 0xF80A. Eleven pixels are one
    // group of eight and a tail of three.
    frontend_convert_frame(source.data() + 0xF800, tail.data(), 11);
    EXPECT_EQ(tail[10], frontend_rgb565_to_xrgb(0xF80A));
}

TEST(ImportReport, CountsJoinsAndStopsNearTheBufferEnd) {
    frontend_import_report report{};
    frontend_import_report_add(&report, 0, "a.bin: not a known ROM");
    EXPECT_STREQ(frontend_import_report_title(&report), "Nothing Imported");
    frontend_import_report_add(&report, 1, "OS7.rom: imported");
    // A result of -1 with no text adds neither a line nor an import, so the report doesn't end in
    // an empty line.
    frontend_import_report_add(&report, -1, "");
    EXPECT_EQ(report.imported_count, 1);
    EXPECT_EQ(report.text, "a.bin: not a known ROM\nOS7.rom: imported");
    EXPECT_STREQ(frontend_import_report_title(&report), "BIOS Imported");

    frontend_import_report full{};
    // One byte short of the 6143 limit: the line break that joins the entries takes the last place
    // and nothing of the new text fits.
    full.text.assign(6142, 'x');
    frontend_import_report_add(&full, 1, "appended, then cut to the buffer");
    EXPECT_EQ(full.text.size(), 6143u);
    frontend_import_report_add(&full, 1, "not appended any more");
    EXPECT_EQ(full.text.size(), 6143u);
    // Counting goes on when the text is full, so the title still reports the imports correctly.
    EXPECT_EQ(full.imported_count, 2);
}

}  // namespace
