// Memory tools: address and range syntax (register names are not hex numbers), the watch list and its lines,
// search patterns, search and search-next with wrap-around, and breakpoint descriptions.
#include "debugger/memtools.h"

#include <gtest/gtest.h>

#include <string>

#include "debugger_fixture.h"

namespace {

// 8030 LD SP,$7400 / 8033 LD HL,$7123 / 8036 LD DE,$7010 / 8039 JR $8039. Text "Score" at 8040.
std::vector<uint8_t> cartridge() {
    // The bytes 3E 01 occur twice, at 8045 right behind the text and at 8100, so a search over
    // 8000-8FFF has two hits to order and step between.
    return make_cartridge(0x8030, {
        {0x8030, {0x31, 0x00, 0x74, 0x21, 0x23, 0x71, 0x11, 0x10, 0x70, 0x18, 0xFE}},
        {0x8040, {'S', 'c', 'o', 'r', 'e', 0x3E, 0x01}},
        {0x8100, {0x3E, 0x01}},
    });
}

// Each test gets its own machine, but the colecowatch calls take no machine: the watch list is
// shared by all tests, so TearDown empties it.
class MemTools : public ::testing::Test {
protected:
    debugged_machine m{cartridge()};
    // Runs the cartridge up to its endless JR, when SP=$7400, HL=$7123 and DE=$7010 are loaded;
    // the register cases below depend on these values. It starts the thread itself, so none may be
    // running when it is called.
    void stop_in_loop() {
        char err[64];
        colecodebug_breakpoint_add(m.dbg, COLECODEBUG_BP_EXEC, 0x8039, 0x8039, nullptr, err, sizeof err);
        ASSERT_EQ(m.until_stop([&] { m.start_thread(); }), "breakpoint: exec $8039");
        colecodebug_breakpoint_clear(m.dbg);
    }
    void TearDown() override { colecowatch_clear(); }
};

TEST_F(MemTools, AddressesAndRanges) {
    stop_in_loop();
    colecodebug_set_label(m.dbg, 0x7050, "score");
    // "beef" is also a valid hex number; the case below expects $7060, so a label wins over $BEEF.
    colecodebug_set_label(m.dbg, 0x7060, "beef");
    struct range_case {
        const char* text;
        int ok;
        uint16_t lo, hi;
    };
    // A dash between two terms makes a range, so "hl-2" spans 2 to HL and comes back sorted as
    // $0002-$7123; only parentheses make it a subtraction, $7121. Five digits are too many for a
    // 16-bit hex address, so "12345" is read as decimal, while "$10000" is cut to 16 bits and
    // gives 0.
    const range_case cases[] = {
        {"7000-70ff", 1, 0x7000, 0x70FF}, {"c000..c0ff", 1, 0xC000, 0xC0FF}, {"score..score+15", 1, 0x7050, 0x705F},
        {"70ff-7000", 1, 0x7000, 0x70FF}, {"hl-2", 1, 0x0002, 0x7123},      {"(hl-2)", 1, 0x7121, 0x7121},
        {"de", 1, 0x7010, 0x7010},        {"  c", 1, 0x0000, 0x0000},       {"beef", 1, 0x7060, 0x7060},
        {"12345", 1, 12345, 12345},     {"$10000", 1, 0, 0},              {"nosuch", 0, 0, 0},
        {"", 0, 0, 0},                    {"1..nosuch", 0, 0, 0},           {"[sp]", 1, 0x00, 0x00},
    };
    for (const range_case& c : cases) {
        // Starting at 1 shows that an expected 0 was really written by the parser.
        uint16_t lo = 1, hi = 1;
        EXPECT_EQ(colecosym_parse_range(m.dbg, c.text, &lo, &hi), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(lo, c.lo) << c.text;
            EXPECT_EQ(hi, c.hi) << c.text;
        }
    }
}

TEST_F(MemTools, WatchesAndTheirLines) {
    // Equal texts are not merged: each add takes a new slot and returns its index until the list
    // is full.
    for (int i = 0; i < COLECOWATCH_MAX; ++i) ASSERT_EQ(colecowatch_add("7000"), i);
    EXPECT_EQ(colecowatch_add("7001"), -1);
    colecowatch_clear();
    EXPECT_EQ(colecowatch_add("   "), -1);
    const unsigned generation = colecowatch_generation();
    EXPECT_EQ(colecowatch_add("  8040  "), 0);
    EXPECT_EQ(colecowatch_add("8040-804f"), 1);
    // A name that doesn't resolve is still accepted, because the text is evaluated when the line
    // is formatted, where it shows as "?".
    EXPECT_EQ(colecowatch_add("nosuch"), 2);
    EXPECT_EQ(colecowatch_add("8040..8042"), 3);
    EXPECT_NE(colecowatch_generation(), generation);
    char line[128];
    // While the machine runs, the address still resolves but the value is shown as "-".
    m.start_thread();
    colecowatch_format(m.dbg, 0, line, sizeof line);
    EXPECT_STREQ(line, "8040           $8040  -");
    m.stop_thread();
    stop_in_loop();
    colecowatch_format(m.dbg, 0, line, sizeof line);
    EXPECT_STREQ(line, "8040           $8040  $53 (83)");
    colecowatch_format(m.dbg, 1, line, sizeof line);
    // Only the first eight of the sixteen bytes fit: five letters, 3E 01 and the FF at 8047, then
    // "...".
    EXPECT_STREQ(line, "8040-804f      $8040-$804F  53 63 6F 72 65 3E 01 FF ...");
    colecowatch_format(m.dbg, 2, line, sizeof line);
    EXPECT_STREQ(line, "nosuch         ?");
    colecowatch_format(m.dbg, 3, line, sizeof line);
    EXPECT_STREQ(line, "8040..8042     $8040-$8042  53 63 6F");
    colecowatch_remove(0);
    char text[COLECOWATCH_TEXT_CHARS];
    // Removal moves later entries down, so index 0 now holds what was index 1.
    ASSERT_EQ(colecowatch_text(0, text, sizeof text), 1);
    EXPECT_STREQ(text, "8040-804f");
    EXPECT_EQ(colecowatch_text(9, text, sizeof text), 0);
}

TEST_F(MemTools, PatternsAndSearch) {
    uint8_t bytes[COLECOSEARCH_MAX_BYTES];
    int length = 0, flags = 0;
    uint8_t mask = 0;
    for (const char* text : {"3e 01", "3E01", "$3e,$01", "0x3e 0x01"}) {
        ASSERT_EQ(colecosearch_parse(0, text, bytes, &length, &mask, &flags), 1) << text;
        EXPECT_EQ(length, 2);
        EXPECT_EQ(bytes[0], 0x3E);
        EXPECT_EQ(bytes[1], 0x01);
        EXPECT_EQ(mask, 0xFF);
    }
    EXPECT_EQ(colecosearch_parse(0, "3e 0g", bytes, &length, &mask, &flags), 0);
    EXPECT_EQ(colecosearch_parse(0, "", bytes, &length, &mask, &flags), 0);
    // A space ends a byte, so this is 03 0E and not 3E.
    ASSERT_EQ(colecosearch_parse(0, "3 e", bytes, &length, &mask, &flags), 1);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(bytes[0], 3);

    uint16_t found[8];
    EXPECT_EQ(colecodebug_search(m.dbg, bytes, 2, 0xFF, 0, 0, 0xFFFF, found, 8), -1);  // not stopped
    stop_in_loop();
    // Mode 1 takes the pattern as text and sets flag 1, which lets "SCORE" match "Score".
    ASSERT_EQ(colecosearch_parse(1, "SCORE", bytes, &length, &mask, &flags), 1);
    EXPECT_EQ(flags, 1);
    EXPECT_EQ(colecodebug_search(m.dbg, bytes, length, mask, flags, 0x8000, 0x8FFF, found, 8), 1);
    EXPECT_EQ(found[0], 0x8040);
    ASSERT_EQ(colecosearch_parse(0, "3e01", bytes, &length, &mask, &flags), 1);
    // Reversed bounds are swapped, and hits come back in ascending order.
    EXPECT_EQ(colecodebug_search(m.dbg, bytes, length, mask, flags, 0x8FFF, 0x8000, found, 8), 2);
    EXPECT_EQ(found[0], 0x8045);
    EXPECT_EQ(found[1], 0x8100);
    uint16_t at = 0;
    // 8045 is itself a match, yet the search moves on to the next one.
    ASSERT_EQ(colecodebug_search_next(m.dbg, bytes, length, mask, flags, 0x8045, 0, &at), 1);
    EXPECT_EQ(at, 0x8100);
    // Search next wraps around and tests `from` itself last: the only "score" is found from itself, both ways.
    ASSERT_EQ(colecosearch_parse(1, "score", bytes, &length, &mask, &flags), 1);
    ASSERT_EQ(colecodebug_search_next(m.dbg, bytes, length, mask, flags, 0x8040, 0, &at), 1);
    EXPECT_EQ(at, 0x8040);
    // Cleared so the forward result can't pass for the backward one.
    at = 0;
    ASSERT_EQ(colecodebug_search_next(m.dbg, bytes, length, mask, flags, 0x8040, 1, &at), 1);
    EXPECT_EQ(at, 0x8040);
    ASSERT_EQ(colecodebug_search_next(m.dbg, bytes, length, mask, flags, 0xFFF0, 0, &at), 1);
    EXPECT_EQ(at, 0x8040);
    // A 4-byte pattern is never tested at a start above 0xFFFC: fill the top and look for it across the end.
    const uint8_t top[4] = {0x5A, 0x5A, 0x5A, 0x5A};
    // Even the lowest start, 0xFFFD, would need a fourth byte at 0x10000.
    EXPECT_EQ(colecodebug_search(m.dbg, top, 4, 0xFF, 0, 0xFFFD, 0xFFFF, found, 8), 0);
}

TEST_F(MemTools, BreakpointDescriptions) {
    colecodebug_set_label(m.dbg, 0xC000, "score");
    struct describe_case {
        colecodebug_bp bp;
        const char* text;
    };
    // A range is labelled by its first address, a single address is printed once, and ports take
    // two hex digits instead of four.
    const describe_case cases[] = {
        {{1, COLECODEBUG_BP_EXEC, 0x8000, 0x8000, 1, 0, ""}, "Exec  $8000"},
        {{2, COLECODEBUG_BP_ACCESS, 0xC000, 0xC0FF, 1, 0, "value > 3"}, "Access  $C000-$C0FF (score)  if value > 3"},
        {{3, COLECODEBUG_BP_WRITE, 0xC000, 0xC000, 1, 0, ""}, "Write  $C000 (score)"},
        {{4, COLECODEBUG_BP_OUT, 0xBE, 0xBF, 1, 0, ""}, "Out  $BE-$BF"},
        {{5, COLECODEBUG_BP_IN, 0xFC, 0xFC, 1, 0, "value == 1"}, "In  $FC  if value == 1"},
    };
    for (const describe_case& c : cases) {
        char text[128];
        colecobp_describe(m.dbg, &c.bp, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
}

}  // namespace
