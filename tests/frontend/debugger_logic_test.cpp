// The debugger window's widget-free rules: which page a name picks, the number rule, the environment hooks (long
// names over short ones), the timer's refresh plan, the status line, the Poke field's bytes and the memory text.
#include "frontend/debugger_logic.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// These tests call plain functions with literal input and compare the answers, so no window,
// session or event loop takes part. What the functions would otherwise fetch is handed in: a
// lookup function for the environment, a callback for region names and a tick state the caller
// keeps. The timer test is one continuous sequence, because dbgwin_plan_tick remembers the last
// snapshot in that state, and its steps cannot be reordered. The environment test refills one
// shared map before each read.
TEST(DebuggerPages, NamesPickPagesByAliasNumberKeyTitleOrWord) {
    // Case and outer blanks do not matter, and part of a title is enough ("Cart &"). "c" picks the
    // Console although Cart starts with the same letter. Numbers may have a leading zero, so "07"
    // is page 7, while 12 and 123 are out of range.
    const struct {
        const char* name;
        int page;
    } cases[] = {
        {"registers", DBGWIN_PAGE_DISASSEMBLY}, {"CPU", DBGWIN_PAGE_DISASSEMBLY}, {"mem", DBGWIN_PAGE_MEMORY},
        {"7", DBGWIN_PAGE_HISTORY},             {"11", DBGWIN_PAGE_KORVANE},      {"12", -1},
        {"io", DBGWIN_PAGE_CART},               {"I/O", DBGWIN_PAGE_CART},        {"slots", DBGWIN_PAGE_CART},
        {"vram", DBGWIN_PAGE_VIDEO},            {"vdp", DBGWIN_PAGE_VIDEO},       {"cart", DBGWIN_PAGE_CART},
        {"Cart &", DBGWIN_PAGE_CART},           {"b", DBGWIN_PAGE_BREAKPOINTS},  {" Sym ", DBGWIN_PAGE_SYMBOLS},
        {"k", DBGWIN_PAGE_KORVANE},             {"c", DBGWIN_PAGE_CONSOLE},       {"nothing", -1},
        {"", -1},                               {"07", DBGWIN_PAGE_HISTORY},      {"123", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dbgwin_match_page(c.name), c.page) << c.name;
    // A null name is answered like an unknown one, so the result of an unset variable can be
    // passed straight in.
    EXPECT_EQ(dbgwin_match_page(nullptr), -1);
}

TEST(DebuggerNumbers, TheWindowsNumberRule) {
    // Digits are hexadecimal unless # comes first, and # also beats a trailing h: "#12h" is 12,
    // not 0x12. Eight hex digits still fit, but 100000000 needs a 33rd bit and is refused instead
    // of wrapping to 0.
    const struct {
        const char* text;
        int is_number;
        uint32_t value;
    } cases[] = {
        {"8010", 1, 0x8010},    {"  $ff", 1, 0xFF},      {"0x1F", 1, 0x1F},    {"#100", 1, 100},
        {"0C000h", 1, 0xC000},  {"c000H  ", 1, 0xC000},  {"#12h", 1, 12},      {"ffffffff", 1, 0xFFFFFFFF},
        {"100000000", 0, 0},    {"", 0, 0},              {"$", 0, 0},          {"#1a", 0, 0},
        {"12 34", 0, 0},        {"hl", 0, 0},            {"0x", 0, 0},         {"12hh", 0, 0},
    };
    for (const auto& c : cases) {
        uint32_t value = 0;
        EXPECT_EQ(dbgwin_parse_number(c.text, &value), c.is_number) << c.text;
        // The value is compared only on success, so the zeros in the refused rows promise nothing
        // about what is left in it.
        if (c.is_number) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// The lookup function has no user argument, so its data must live at namespace scope. The pointers
// it returns point into these strings and last only until the map is changed.
std::map<std::string, std::string> g_environment;
const char* fake_getenv(const char* name) {
    auto it = g_environment.find(name);
    // Null for a missing name, as getenv does, keeps "not set" distinct from "set to an empty
    // text".
    return it == g_environment.end() ? nullptr : it->second.c_str();
}

TEST(DebuggerEnvironment, LongNamesWinAndListsAreTrimmed) {
    // The pop-out page and the memory address are set under both names with different values, so
    // the result shows which name was read. The watch list has an empty item between two commas,
    // which must be dropped: four commas' worth of text gives three watches.
    g_environment = {{"COLECO_DEBUGGER_TAB", "history"},   {"COLECO_POPOUT", "sound"},
                     {"COLECO_DEBUGGER_POPOUT", "mem"},   {"COLECO_HISTORY", "1"},
                     {"COLECO_WATCH", " score , 7000-70ff,,  [hl] "}, {"COLECO_WATCH_BREAK", " 7000-70ff "},
                     {"COLECO_DEBUGGER_MEM_GOTO", "c000"}, {"COLECO_MEM_GOTO", "8000"}};
    dbgwin_env env = dbgwin_read_env(fake_getenv);
    EXPECT_EQ(env.initial_page, DBGWIN_PAGE_HISTORY);
    EXPECT_EQ(env.popout_page, DBGWIN_PAGE_MEMORY);
    EXPECT_TRUE(env.is_history_on);
    EXPECT_EQ(env.watches, (std::vector<std::string>{"score", "7000-70ff", "[hl]"}));
    EXPECT_EQ(env.watch_break, "7000-70ff");
    EXPECT_EQ(env.memory_goto, "c000");

    g_environment = {{"COLECO_DEBUGGER_TAB", "nothing"}, {"COLECO_DEBUGGER_HISTORY", "0"}, {"COLECO_HISTORY", "1"}};
    env = dbgwin_read_env(fake_getenv);
    EXPECT_EQ(env.initial_page, 0) << "an unknown page opens the Console";
    // An unset pop-out stays -1, while the start page falls back to 0.
    EXPECT_EQ(env.popout_page, -1);
    EXPECT_FALSE(env.is_history_on) << "the long name wins even when it says off";
    EXPECT_TRUE(env.watches.empty());

    g_environment.clear();
    env = dbgwin_read_env(fake_getenv);
    EXPECT_EQ(env.initial_page, 0);
    EXPECT_FALSE(env.is_history_on);
    EXPECT_TRUE(env.memory_goto.empty());
}

constexpr uint32_t page_bit(int page) {
    // Page n is bit n, the layout shared by the shown mask and the plan's pages. The page must be
    // a real one: shifting by the -1 of an unknown name is undefined.
    return 1u << page;
}

TEST(DebuggerTimer, ChangesResyncEverythingShownElseOnlyWhatIsDue) {
    const uint32_t shown = page_bit(DBGWIN_PAGE_MEMORY) | page_bit(DBGWIN_PAGE_VIDEO) |
                           page_bit(DBGWIN_PAGE_KORVANE) | page_bit(DBGWIN_PAGE_SOUND);
    // In order: generation, stop serial, paused. It equals the first snapshot passed below, so the
    // first call finds no change.
    dbgwin_tick_state seen{1, 5, true};

    // Nothing changed, stopped: Video, Memory (and Cart) every tick, Korvane every fifth; Sound waits.
    dbgwin_tick_plan plan = dbgwin_plan_tick(&seen, {1, 5, true}, 1, shown);
    EXPECT_FALSE(plan.is_resync);
    EXPECT_FALSE(plan.is_status_and_registers);
    EXPECT_EQ(plan.pages, page_bit(DBGWIN_PAGE_MEMORY) | page_bit(DBGWIN_PAGE_VIDEO));
    plan = dbgwin_plan_tick(&seen, {1, 5, true}, 5, shown);
    // Sound is still missing on the fifth tick because the machine is stopped.
    EXPECT_EQ(plan.pages, page_bit(DBGWIN_PAGE_MEMORY) | page_bit(DBGWIN_PAGE_VIDEO) | page_bit(DBGWIN_PAGE_KORVANE));

    // A new stop: everything shown, and the console notes it.
    plan = dbgwin_plan_tick(&seen, {1, 6, true}, 6, shown);
    EXPECT_TRUE(plan.is_resync);
    EXPECT_TRUE(plan.is_new_stop);
    EXPECT_TRUE(plan.is_status_and_registers);
    // Sound is included here although the machine is stopped: a resync ignores the schedule and
    // takes the whole shown mask.
    EXPECT_EQ(plan.pages, shown);

    // Running: the generation moving is a resync, not a stop; then only Video until the fifth tick.
    plan = dbgwin_plan_tick(&seen, {2, 6, false}, 7, shown);
    EXPECT_TRUE(plan.is_resync);
    EXPECT_FALSE(plan.is_new_stop);
    // The same snapshot as in the call before, so this passes only if that call stored it in seen.
    plan = dbgwin_plan_tick(&seen, {2, 6, false}, 8, shown);
    EXPECT_EQ(plan.pages, page_bit(DBGWIN_PAGE_VIDEO));
    EXPECT_FALSE(plan.is_status_and_registers);
    plan = dbgwin_plan_tick(&seen, {2, 6, false}, 10, shown);
    EXPECT_TRUE(plan.is_status_and_registers);
    EXPECT_EQ(plan.pages, shown);

    // A page that is not shown is never redone.
    plan = dbgwin_plan_tick(&seen, {2, 6, false}, 11, page_bit(DBGWIN_PAGE_CONSOLE));
    // On tick 11 Video is due, but only the Console is shown, so the mask leaves nothing.
    EXPECT_EQ(plan.pages, 0u);
}

TEST(DebuggerStatus, ToastThenStopThenRunning) {
    EXPECT_EQ(dbgwin_status_text("Saved x", true, "paused at $8000"), "Saved x");
    EXPECT_EQ(dbgwin_status_text("", true, "paused at $8000"), "Stopped: paused at $8000");
    // The stop reason is passed here too, to show that it is ignored while the machine runs.
    EXPECT_EQ(dbgwin_status_text("", false, "paused at $8000"), "Running");
}

TEST(DebuggerPoke, BytesAreSeparatedBySpacesTabsOrCommasAndEachFitsAByte) {
    std::vector<uint8_t> bytes;
    std::string error;
    // Values follow the number rule above, so 12 is 0x12 and #16 is sixteen. Leading and repeated
    // blanks produce no empty values, which keeps the count at 4.
    EXPECT_EQ(dbgwin_parse_bytes(" 12,$34\t#16  ff", &bytes, &error), 4);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x12, 0x34, 16, 0xFF}));
    // "100" is 0x100, one more than a byte holds. One bad word fails the whole text even after a
    // good one, and a text without values is an error, not a count of 0.
    for (const char* bad : {"100", "12 zz", "", " , "}) {
        EXPECT_EQ(dbgwin_parse_bytes(bad, &bytes, &error), -1) << bad;
        EXPECT_EQ(error, "A value is a byte (00-FF)");
    }
    std::string first, rest;
    dbgwin_split_first_word("  score 1 2", &first, &rest);
    EXPECT_EQ(first, "score");
    // The rest keeps its leading blank, which dbgwin_parse_bytes skips.
    EXPECT_EQ(rest, " 1 2");
}

std::string region_of(void*, uint16_t address) {
    // Over 64 bytes from 0x6000 the four lines start in RAM, mirror, mirror and RAM, giving both a
    // change and a repeat of the region.
    return address < 0x6010 ? "RAM" : address < 0x6030 ? "mirror" : "RAM";
}

TEST(DebuggerMemory, LinesHaveAGapBeforeTheNinthByteAndNameRegionChanges) {
    uint8_t bytes[64];
    // The values run from 0x3C to 0x7B, all printable ASCII, so the text column shows each
    // character itself.
    for (int i = 0; i < 64; ++i)
        bytes[i] = static_cast<uint8_t>(0x3C + i);
    std::vector<int> starts;
    const std::string text = dbgwin_memory_text(0x6000, bytes, 64, region_of, nullptr, &starts);
    // One start per line of 16 bytes; the column heading is not counted. This is an ASSERT because
    // the lines below index starts.
    ASSERT_EQ(starts.size(), 4u);
    const std::string first = text.substr(static_cast<size_t>(starts[0]), text.find('\n', starts[0]) - starts[0]);
    EXPECT_EQ(first, "6000  3C 3D 3E 3F 40 41 42 43  44 45 46 47 48 49 4A 4B  <=>?@ABCDEFGHIJK  ; RAM");
    const std::string second = text.substr(static_cast<size_t>(starts[1]), text.find('\n', starts[1]) - starts[1]);
    EXPECT_NE(second.find("; mirror"), std::string::npos);
    const std::string third = text.substr(static_cast<size_t>(starts[2]), text.find('\n', starts[2]) - starts[2]);
    EXPECT_EQ(third.find(';'), std::string::npos) << "same region as the line before";
    // Byte 8 sits at 6 + 8 x 3 + 1 = 31: address and two blanks, eight bytes of three characters,
    // then the gap. Its value is 0x3C + 8 = 0x44.
    EXPECT_EQ(text.substr(static_cast<size_t>(starts[0] + dbgwin_memory_column(8)), 2), "44");
    // Six blanks stand over the address and its two spaces, so the heading lines up with the
    // bytes.
    EXPECT_EQ(text.substr(0, 12), "      00 01 ");
    // The base is the start of a larger block, not of the address's own line, which would be
    // 0x7120.
    EXPECT_EQ(dbgwin_memory_base(0x7123), 0x7000);
}

}  // namespace
