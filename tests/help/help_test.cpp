// The help library: the topic list and its fixed sections, lookup by id, anchor and context, section ends, plain
// text, the ranked search (on small fixture topics where a rule needs exact numbers, and on the program's own topics
// where the order a user sees matters) and match.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "help/help.h"
#include "help/help_markup.h"

namespace {

// Builds a topic from markup so that a test can know every block number and score exactly. A slip
// in the markup is reported here by name instead of surfacing later as a puzzling count. Nothing
// frees the topics, and the callers keep them in statics.
colecohelp_topic fixture(const char* id, const char* title, const char* markup) {
    std::string errors;
    const colecohelp_topic topic = colecohelp_markup_build({id, title, nullptr, markup}, &errors);
    EXPECT_EQ(errors, "") << "fixture markup";
    return topic;
}

// Looks up a block number by anchor without going through colecohelp_find, so the lookup tests
// have an independent value to compare with. The topic number must be valid, since the record is
// used unchecked.
int block_with_anchor(int topic, const char* anchor) {
    const colecohelp_topic* record = colecohelp_topic_at(topic);
    for (int b = 0; b < record->block_count; ++b) {
        // Blocks without an anchor hold null there, which strcmp must not be given.
        if (record->blocks[b].anchor && std::strcmp(record->blocks[b].anchor, anchor) == 0) return b;
    }
    // Not -1, because -1 means a topic's opening section and could pass for a correct answer. No
    // block has the number -100, so a missing anchor makes the comparison fail.
    return -100;
}

// Plain text of a fixture as a string. The buffer starts uninitialised, so this relies on the
// library ending its output with a zero byte; text beyond 4095 bytes would be cut.
std::string plain(const colecohelp_topic& topic, uint32_t mask, int block) {
    char buffer[4096];
    colecohelp_plain_text_of(&topic, mask, block, buffer, sizeof buffer);
    return buffer;
}

// What one topic must look like. A null context means that the topic must have none, not that it
// goes unchecked.
struct section_row {
    int topic;
    const char* id;
    const char* title;
    const char* context;
    std::vector<std::vector<const char*>> sections;  // anchor, heading, context (or null)
};

// The tests on the program's own topics build on this one: with a markup mistake in the content,
// their block numbers and texts would mean little.
TEST(HelpContent, BuildsWithoutMarkupMistakes) {
    EXPECT_STREQ(colecohelp_content_errors(), "");
}

// Topic numbers are part of what is fixed, not just ids and titles. Other tests use them directly,
// such as 5 for the BIOS topic and 9 for the debugger, so inserting a topic shifts every number
// after it.
TEST(HelpContent, TopicsAndTheirSectionsAreTheFixedOnes) {
    const std::vector<section_row> rows = {
        {0, "getting-started", "Getting started", nullptr, {{"this-help", "This Help", nullptr}}},
        {1,
         "the-window",
         "The window",
         "main",
         {{"save-states", "Save states and rewind", nullptr},
          {"reset-and-power", "Reset and power", nullptr},
          {"the-picture", "The picture", nullptr}}},
        {2,
         "controllers-and-keys",
         "Controllers and keys",
         nullptr,
         {{"default-keys", "Default keys", nullptr},
          {"players-keys", "Players' keys", nullptr},
          {"swapping-the-fire-buttons", "Swapping the fire buttons", nullptr},
          {"gamepads", "Gamepads", nullptr},
          {"changing-the-controls", "Changing the controls", nullptr}}},
        {3, "controllers-window", "Controllers window", "controllers", {}},
        {4, "machines", "Machines", nullptr, {}},
        {5,
         "bios-and-roms",
         "BIOS and ROMs",
         nullptr,
         {{"importing-it", "Importing it", nullptr}, {"needing-the-bios", "Needing the BIOS", "nobios"}}},
        {6, "cartridges", "Cartridges", nullptr, {{"open-cartridge", "Open Cartridge", nullptr}}},
        {7,
         "korvane",
         "Korvane",
         nullptr,
         {{"config", "CONFIG", nullptr},
          {"the-korvane-menu", "The Korvane menu", nullptr},
          {"the-console-log", "The console log", "korvlog"},
          {"turning-it-off", "Turning it off", nullptr},
          {"an-external-korvane", "An external Korvane", nullptr},
          {"behind-the-scenes", "Behind the scenes", nullptr}}},
        {8,
         "preferences",
         "Preferences",
         nullptr,
         {{"machine-settings", "Machine settings", "prefs/Machine"},
          {"korvane-settings", "Korvane settings", nullptr},
          {"host-settings", "Host settings", nullptr},
          {"input-settings", "Input settings", "prefs/Input"},
          {"roms-settings", "ROMs settings", "prefs/ROMs"},
          {"the-settings-file", "The settings file", nullptr}}},
        {9,
         "debugger",
         "Debugger",
         nullptr,
         {{"console", "Console", "debugger/console"},
          {"disassembly", "Disassembly", "debugger/disassembly"},
          {"memory", "Memory", "debugger/memory"},
          {"breakpoints", "Breakpoints", "debugger/breakpoints"},
          {"watches", "Watches", "debugger/watches"},
          {"cart-and-io", "Cart and I/O", "debugger/cart"},
          {"trace", "Trace", "debugger/trace"},
          {"history", "History", "debugger/history"},
          {"video", "Video", "debugger/video"},
          {"sound", "Sound", "debugger/sound"},
          {"symbols", "Symbols", "debugger/symbols"},
          {"korvane-packets", "Korvane packets", "debugger/korvane"},
          {"debugger-variables", "Starting the debugger from the environment", nullptr}}},
        {10, "files-and-folders", "Files and folders", nullptr, {}},
        {11, "troubleshooting", "Troubleshooting", nullptr, {}},
        {12, "about-and-licences", "About and licences", nullptr, {}},
    };
    ASSERT_EQ(colecohelp_topic_count(), 13);
    // Both neighbours of the valid range 0 to 12 give null, so a caller can test the pointer
    // instead of the number.
    EXPECT_EQ(colecohelp_topic_at(-1), nullptr);
    EXPECT_EQ(colecohelp_topic_at(13), nullptr);
    for (const section_row& row : rows) {
        SCOPED_TRACE(row.id);
        const colecohelp_topic* topic = colecohelp_topic_at(row.topic);
        // ASSERT, because the lines below go through the pointer.
        ASSERT_NE(topic, nullptr);
        EXPECT_STREQ(topic->id, row.id);
        EXPECT_STREQ(topic->title, row.title);
        if (row.context) {
            EXPECT_STREQ(topic->context, row.context);
        } else {
            EXPECT_EQ(topic->context, nullptr);
        }
        // The kind-0 headings, in order, are exactly the listed sections, and shown everywhere.
        size_t next = 0;
        // The variable next walks the expected sections while b walks the blocks; it moves on only
        // at a heading of the top kind.
        for (int b = 0; b < topic->block_count; ++b) {
            const colecohelp_block& block = topic->blocks[b];
            // Anchored blocks of other kinds are passed over without a check. The anchor
            // "command-line" in topic 0 is one: HelpFind looks it up, yet it is not in the list
            // above.
            if (block.kind != COLECOHELP_HEADING) continue;
            // Must come before the indexing below: with one heading too many, next would equal the
            // list's size and read past its end.
            ASSERT_LT(next, row.sections.size()) << "extra heading " << colecohelp_heading(&block);
            EXPECT_STREQ(block.anchor, row.sections[next][0]);
            EXPECT_STREQ(colecohelp_heading(&block), row.sections[next][1]);
            if (row.sections[next][2]) {
                EXPECT_STREQ(block.context, row.sections[next][2]);
            } else {
                EXPECT_EQ(block.context, nullptr);
            }
            // A section hidden on some platform would leave its anchor or context leading to
            // nothing visible there.
            EXPECT_EQ(block.platforms, COLECOHELP_PLATFORMS_ALL);
            ++next;
        }
        // Catches headings missing at the end, which the loop cannot see because it simply runs
        // out of blocks.
        EXPECT_EQ(next, row.sections.size());
    }
}

// One lookup serves three sorts of name: topic ids, section anchors and window contexts. A leading
// "#" is optional for the anchor tried both ways here. A name belonging to a topic gives block -1,
// its opening section; a name belonging to a heading gives that block.
TEST(HelpFind, TopicsAnchorsAndContexts) {
    const int bios_block = block_with_anchor(5, "needing-the-bios");
    // For a failing lookup the topic and block columns are just fillers and are not compared.
    struct row {
        const char* name;
        int result, topic, block;
    } rows[] = {
        {"#needing-the-bios", 0, 5, bios_block},
        {"needing-the-bios", 0, 5, bios_block},
        {"nobios", 0, 5, bios_block},
        {"main", 0, 1, -1},
        {"#the-window", 0, 1, -1},
        {"controllers", 0, 3, -1},
        {"korvlog", 0, 7, block_with_anchor(7, "the-console-log")},
        {"prefs/ROMs", 0, 8, block_with_anchor(8, "roms-settings")},
        {"debugger/korvane", 0, 9, block_with_anchor(9, "korvane-packets")},
        {"#command-line", 0, 0, block_with_anchor(0, "command-line")},
        {"no-such-topic", -1, 0, 0},
        {"#", -1, 0, 0},
        {"", -1, 0, 0},
        {"Nobios", -1, 0, 0},  // names are exact
    };
    for (const row& each : rows) {
        SCOPED_TRACE(each.name);
        // No lookup gives -7, so a successful call that forgot to set an output would show.
        int topic = -7, block = -7;
        ASSERT_EQ(colecohelp_find(each.name, &topic, &block), each.result);
        if (each.result == 0) {
            EXPECT_EQ(topic, each.topic);
            EXPECT_EQ(block, each.block);
        }
    }
    // A null name is refused before anything else matters; the null outputs are acceptable by
    // themselves, as the link test below relies on.
    EXPECT_EQ(colecohelp_find(nullptr, nullptr, nullptr), -1);
}

// Renaming or removing an anchor breaks the links that point to it without any build error, so
// each internal link is looked up.
TEST(HelpFind, EveryLinkInTheTopicsLeadsSomewhere) {
    for (int t = 0; t < colecohelp_topic_count(); ++t) {
        const colecohelp_topic* topic = colecohelp_topic_at(t);
        for (int b = 0; b < topic->block_count; ++b) {
            for (int s = 0; s < topic->blocks[b].span_count; ++s) {
                const colecohelp_span& span = topic->blocks[b].spans[s];
                if (span.kind != COLECOHELP_LINK) continue;
                // ASSERT, because the next line reads the first character.
                ASSERT_NE(span.link, nullptr);
                // A link without "#" is not an internal one and is not looked up here.
                if (span.link[0] != '#') continue;
                // Both outputs are null: whether the target exists is the whole question.
                EXPECT_EQ(colecohelp_find(span.link, nullptr, nullptr), 0) << topic->id << ": " << span.link;
            }
        }
    }
}

// An end is the number of the first block after the section. A heading reaches to the next heading
// of its own level or a higher one: A at 1 runs past A1 and A2 to B at 6, while A1 at 3 stops at
// A2, which is 5.
TEST(HelpSections, EndsFollowTheHeadingLevels) {
    static const colecohelp_topic topic = fixture("s", "S",
                                                  "intro\n"        // 0
                                                  "# A {#a}\n"     // 1
                                                  "text\n"         // 2
                                                  "## A1 {#a1}\n"  // 3
                                                  "text\n"         // 4
                                                  "## A2\n"        // 5
                                                  "# B\n"          // 6
                                                  "text\n");       // 7
    // Block -1 stands for the whole topic and ends at 8, the block count. A block that is no
    // heading is a section of one, so 2 ends at 3 even though more of A follows.
    struct row {
        int block, end;
    } rows[] = {{-1, 8}, {0, 1}, {1, 6}, {2, 3}, {3, 5}, {5, 6}, {6, 8}, {7, 8}};
    for (const row& each : rows)
        EXPECT_EQ(colecohelp_section_end_of(&topic, each.block), each.end) << "block " << each.block;
    // A topic number out of range gives 0, so a loop from block 0 up to the end does nothing.
    EXPECT_EQ(colecohelp_section_end(13, -1), 0);
    EXPECT_EQ(colecohelp_section_end(-1, 0), 0);
    const int bios_block = block_with_anchor(5, "needing-the-bios");
    // With no heading after it, the section ends at the block count, which is one past the last
    // valid number.
    EXPECT_EQ(colecohelp_section_end(5, bios_block), colecohelp_topic_at(5)->block_count) << "the last section";
}

TEST(HelpPlainText, BlocksCellsPlatformsAndCutting) {
    // The "table 4 4" line makes no block of its own, so the row is block 1. In the key span the
    // text before the bar is the general form and the text after it is the macOS one.
    static const colecohelp_topic topic = fixture("p", "Plain",
                                                  "# Keys {#keys}\n"
                                                  "table 4 4\n"
                                                  "| one | {b:two} | {k:Ctrl+Shift+H|⌘?}\n"
                                                  "[windows] only on Windows\n"
                                                  "[linux] only on Linux\n"
                                                  "# Next\n"
                                                  "after\n");
    // Block 0 is a heading, so its whole section is written, up to "# Next". Each block ends with
    // a newline, cells are joined by " | ", and markup such as the anchor and the bold mark leaves
    // no trace.
    EXPECT_EQ(plain(topic, COLECOHELP_PLATFORMS_LINUX, 0), "Keys\none | two | Ctrl+Shift+H\nonly on Linux\n");
    EXPECT_EQ(plain(topic, COLECOHELP_PLATFORM_WINDOWS, 1), "one | two | Ctrl+Shift+H\n") << "a row alone";
    // Block -1 adds the title as a first line. Both platform lines are gone because neither mask
    // includes macOS, and the key takes its macOS form.
    EXPECT_EQ(plain(topic, COLECOHELP_PLATFORM_MACOS, -1), "Plain\nKeys\none | two | ⌘?\nNext\nafter\n");

    char small[8];
    // The result is the number of bytes written, without the closing zero, and not the length the
    // full text would need: 8 bytes of room give 7 of text. A caller cannot learn the needed size
    // from it.
    EXPECT_EQ(colecohelp_plain_text_of(&topic, COLECOHELP_PLATFORM_MACOS, 1, small, sizeof small), 7);
    EXPECT_STREQ(small, "one | t");
    // "⌘" is three bytes: a cut inside it drops the whole character.
    char cut[16];
    // A size of 14 leaves 13 bytes for text. The first two cells and their separators take 12, so
    // one byte of the three-byte sign would fit; it is dropped and 12 is returned.
    EXPECT_EQ(colecohelp_plain_text_of(&topic, COLECOHELP_PLATFORM_MACOS, 1, cut, 14), 12);
    EXPECT_STREQ(cut, "one | two | ");
    char one[1] = {'x'};
    // Room for the closing zero alone: the old 'x' must be overwritten even though no text is
    // written.
    EXPECT_EQ(colecohelp_plain_text_of(&topic, COLECOHELP_PLATFORMS_ALL, -1, one, 1), 0);
    EXPECT_EQ(one[0], '\0');
    // A null buffer gives 0 whatever size is claimed.
    EXPECT_EQ(colecohelp_plain_text_of(&topic, COLECOHELP_PLATFORMS_ALL, -1, nullptr, 10), 0);
    char emptied[8] = "xxxxxxx";
    // An unknown topic still empties the buffer, so a caller that ignores the result does not show
    // old text.
    EXPECT_EQ(colecohelp_plain_text(COLECOHELP_PLATFORMS_ALL, 13, -1, emptied, sizeof emptied), 0);
    EXPECT_STREQ(emptied, "");

    // The program's own topics: a whole topic starts with its title; the BIOS section holds the box's buttons.
    char text[8192];
    ASSERT_GT(colecohelp_plain_text(COLECOHELP_PLATFORM_THIS, 5, -1, text, sizeof text), 0);
    // Searching backwards from position 0 can match only at the start, so this reads as "starts
    // with".
    EXPECT_EQ(std::string(text).rfind("BIOS and ROMs\n", 0), 0u);
    colecohelp_plain_text(COLECOHELP_PLATFORM_THIS, 5, block_with_anchor(5, "needing-the-bios"), text, sizeof text);
    EXPECT_EQ(std::string(text).rfind("Needing the BIOS\n", 0), 0u);
    EXPECT_NE(std::string(text).find("Not Now"), std::string::npos);
}

// Runs a search over fixtures and returns exactly the results that were written. The capacity is
// passed on unchanged, so the tests can set it to zero or below the number of hits.
std::vector<colecohelp_result> search(const std::vector<colecohelp_topic>& topics, uint32_t mask, const char* query,
                                      int capacity = 64) {
    // At least one element, so that a capacity of 0 still comes with a real pointer; a null one is
    // a case of its own, tested separately.
    std::vector<colecohelp_result> results(static_cast<size_t>(capacity > 0 ? capacity : 1));
    const int count =
        colecohelp_search_topics(topics.data(), static_cast<int>(topics.size()), mask, query, results.data(), capacity);
    results.resize(static_cast<size_t>(count));
    return results;
}

// Fixes the weights: 5 for a word in the topic's title, 20 in the section's heading, 1 for each
// occurrence in the body up to 5. For the opening section the title also serves as the heading,
// which is why it earns both 5 and 20.
TEST(HelpSearch, ScoresCapsAndTitleWords) {
    static const std::vector<colecohelp_topic> topics = {
        fixture("t0", "Gamepad corner",
                "gamepad talk here\n"    // 0: opening
                "# Wiring\n"             // 1
                "plain words\n"          // 2
                "# Sticks\n"             // 3
                "stick and gamepad\n"),  // 4
        fixture("t1", "Other",
                "# Pads {#pads}\n"                        // 0
                "pads pads pads pads pads pads pads\n"),  // 1
    };
    // Heading word plus seven in the body: 20 + 5 (the body count stops at 5).
    auto results = search(topics, COLECOHELP_PLATFORMS_ALL, "pads");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].topic, 1);
    EXPECT_EQ(results[0].block, 0);
    EXPECT_EQ(results[0].score, 25);

    // A title word: 5 + 20 + 1 in the opening section; 5 + 1 in "Sticks"; "Wiring" only through the title: no result.
    results = search(topics, COLECOHELP_PLATFORMS_ALL, "GAMEPAD");
    // The query is in capitals and the text is not: ASCII letters match in either case.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].topic, 0);
    EXPECT_EQ(results[0].block, -1);
    EXPECT_EQ(results[0].score, 26);
    EXPECT_EQ(results[1].block, 3);
    EXPECT_EQ(results[1].score, 6);

    // Every word must occur somewhere in the section (title, heading or body).
    EXPECT_TRUE(search(topics, COLECOHELP_PLATFORMS_ALL, "gamepad wiring words").size() == 1u);
    // The title match on "gamepad" cannot make up for a word found nowhere. In the query before,
    // "Wiring" qualified with one word each from title, heading and body.
    EXPECT_TRUE(search(topics, COLECOHELP_PLATFORMS_ALL, "gamepad absent").empty());
}

// The last part of each pair matters here: a result names the heading's block (0, 2, 4 or 6), not
// the body block where the word stands.
TEST(HelpSearch, OrderCapacityOverlapsAndQueryWords) {
    static const std::vector<colecohelp_topic> topics = {
        fixture("a", "A",
                "# One\n"
                "zed\n"  // 1 -> score 1
                "# Two\n"
                "zed\n"  // 3 -> score 1
                "# Three\n"
                "zed zed\n"  // 5 -> score 2
                "# Four\n"
                "aaaa\n"),  // 7: "aaa" occurs twice, overlapping
    };
    auto results = search(topics, COLECOHELP_PLATFORMS_ALL, "zed");
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].block, 4) << "highest first";
    EXPECT_EQ(results[1].block, 0) << "equal scores in document order";
    EXPECT_EQ(results[2].block, 2);

    // Three sections match but two fit. "Three" comes last in the document and still takes first
    // place, pushing out "Two", so filling up must not end the search.
    results = search(topics, COLECOHELP_PLATFORMS_ALL, "zed", 2);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].block, 4);
    EXPECT_EQ(results[1].block, 0) << "full: an equal score does not get in";

    // The better section comes second, after the single place is already taken by "One" with a
    // score of 1; "Two" scores 3.
    static const std::vector<colecohelp_topic> rising = {
        fixture("r", "R", "# One\nzed\n# Two\nzed zed zed\n"),
    };
    results = search(rising, COLECOHELP_PLATFORMS_ALL, "zed", 1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].block, 2) << "full: a higher score pushes the last one out";

    results = search(topics, COLECOHELP_PLATFORMS_ALL, "aaa");
    ASSERT_EQ(results.size(), 1u);
    // In "aaaa" the word starts at offsets 0 and 1. Counting goes on one character after a hit,
    // not after the hit's end, which would give 1.
    EXPECT_EQ(results[0].score, 2);

    // Spaces, tabs and newlines all separate words, so this query has none, and a query without
    // words finds nothing instead of everything.
    EXPECT_TRUE(search(topics, COLECOHELP_PLATFORMS_ALL, "   \t \n").empty());
    EXPECT_TRUE(search(topics, COLECOHELP_PLATFORMS_ALL, "zed", 0).empty());
    // Null results give 0 even though a capacity of 4 is claimed.
    EXPECT_EQ(colecohelp_search_topics(topics.data(), 1, COLECOHELP_PLATFORMS_ALL, "zed", nullptr, 4), 0);
    // Nine words: the ninth (absent everywhere) is never looked at.
    EXPECT_EQ(search(topics, COLECOHELP_PLATFORMS_ALL, "zed zed zed zed zed zed zed zed nowhere").size(), 3u);
    // The unknown word is now the eighth and does count, so together with the line above the limit
    // is exactly eight.
    EXPECT_TRUE(search(topics, COLECOHELP_PLATFORMS_ALL, "zed zed zed zed zed zed zed nowhere zed").empty());
}

// The mask applies at three depths: a heading, a body block, and the two forms of a key. The
// "seek" under the Windows heading has no platform mark of its own and is hidden only through that
// heading.
TEST(HelpSearch, PlatformsHideSectionsBlocksAndAlternatives) {
    static const std::vector<colecohelp_topic> topics = {
        fixture("p", "P",
                "[windows] # Only Windows\n"
                "seek\n"
                "# Both\n"
                "[windows] seek seek\n"
                "seek {k:Ctrl+Shift+H|⌘?}\n"),
    };
    auto results = search(topics, COLECOHELP_PLATFORMS_LINUX, "seek");
    ASSERT_EQ(results.size(), 1u) << "a hidden heading hides its section";
    EXPECT_EQ(results[0].block, 2);
    EXPECT_EQ(results[0].score, 1) << "a hidden body block is not counted";
    // On Windows both sections are visible, so both are found.
    EXPECT_EQ(search(topics, COLECOHELP_PLATFORM_WINDOWS, "seek").size(), 2u);
    // The plus signs do not split the query: the whole chord is one word, compared with the key's
    // shown text without regard to case.
    EXPECT_EQ(search(topics, COLECOHELP_PLATFORM_WINDOWS, "ctrl+shift+h").size(), 1u);
    EXPECT_TRUE(search(topics, COLECOHELP_PLATFORM_MACOS, "ctrl+shift+h").empty())
        << "the macOS form replaces the key's text";
}

// Runs on the real topics, so it checks which section leads and not the exact scores, which change
// whenever the help is reworded.
TEST(HelpSearch, TheProgramsTopicsRankWhatAUserMeans) {
    colecohelp_result results[64];
    // "gamepad": the Gamepads section first.
    int count = colecohelp_search(COLECOHELP_PLATFORM_THIS, "gamepad", results, 64);
    // More than one result is needed, or the loop below would compare nothing.
    ASSERT_GT(count, 1);
    EXPECT_EQ(results[0].topic, 2);
    EXPECT_EQ(results[0].block, block_with_anchor(2, "gamepads"));
    for (int i = 1; i < count; ++i)
        EXPECT_GE(results[i - 1].score, results[i].score);
    // "import bios": the import section leads.
    count = colecohelp_search(COLECOHELP_PLATFORM_THIS, "import bios", results, 64);
    ASSERT_GT(count, 0);
    EXPECT_EQ(results[0].topic, 5);
    EXPECT_EQ(results[0].block, block_with_anchor(5, "importing-it"));
    // A setting key finds its table.
    count = colecohelp_search(COLECOHELP_PLATFORM_THIS, "swap_buttons", results, 64);
    // The section may stand anywhere among the results; being found is enough for a setting key.
    bool is_input_settings_found = false;
    for (int i = 0; i < count; ++i)
        is_input_settings_found |= results[i].topic == 8 && results[i].block == block_with_anchor(8, "input-settings");
    EXPECT_TRUE(is_input_settings_found);
    // The platform blocks: the other system's folder names are not found.
    const char* other = COLECOHELP_PLATFORM_THIS == COLECOHELP_PLATFORM_WINDOWS ? "XDG_DATA_HOME" : "%LOCALAPPDATA%";
    EXPECT_EQ(colecohelp_search(COLECOHELP_PLATFORM_THIS, other, results, 64), 0);
    // Proves that the word is in the help at all; without it, the 0 above could also come from a
    // name nobody wrote down.
    EXPECT_EQ(colecohelp_search(COLECOHELP_PLATFORMS_ALL, other, results, 64), 1);
}

// Returns 1 and sets offset and length, both in bytes, or returns 0. The place in the text
// decides, not the order of the query: "foo" is found first although "bar" is asked for first.
TEST(HelpMatch, FirstOccurrenceOfAnyWord) {
    int offset = -1, length = -1;
    EXPECT_EQ(colecohelp_match("foo bar", "bar foo", 0, &offset, &length), 1);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(colecohelp_match("foo bar", "bar foo", 1, &offset, &length), 1);
    // The offset counts from the start of the text, not from the starting point 1, so it is 4 and
    // not 3.
    EXPECT_EQ(offset, 4);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(colecohelp_match("Gamepads", "game gamepad", 0, &offset, &length), 1);
    // Both "game" and "gamepad" start at 0, and the longer one wins even though it stands later in
    // the query.
    EXPECT_EQ(length, 7) << "the longer word at the same offset";
    EXPECT_EQ(colecohelp_match("foo", "foo", 3, &offset, &length), 0) << "from at the end";
    EXPECT_EQ(colecohelp_match("foo", "foo", 4, &offset, &length), 0) << "from beyond the end";
    // A negative start is refused, not treated as 0; otherwise "foo" would match here.
    EXPECT_EQ(colecohelp_match("foo", "foo", -1, &offset, &length), 0);
    EXPECT_EQ(colecohelp_match(nullptr, "foo", 0, &offset, &length), 0);
    // A query of spaces has no words and so matches nowhere.
    EXPECT_EQ(colecohelp_match("foo", "  ", 0, &offset, &length), 0);
    EXPECT_EQ(colecohelp_match("ÄRGER ärger", "ärger", 0, &offset, &length), 1);
    // Ä takes two bytes, so "ÄRGER" is 6 bytes and the space is the seventh, which puts "ärger" at
    // 7. Folding Ä to ä would have given 0.
    EXPECT_EQ(offset, 7) << "non-ASCII letters match only exactly";
}

}  // namespace
