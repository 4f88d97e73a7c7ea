// The compiled-in help: thirteen topics of typed blocks made of typed spans, their lookup by name (topic ids, section
// anchors and the help contexts that windows register), a ranked full-text search and a plain-text rendering. The
// help window (frontend/help_window.cpp) draws the same content as rich text.
//
// Content model: a topic is a sequence of blocks (headings, paragraphs, list items, preformatted lines, table rows);
// a block is a sequence of spans (plain, strong, emphasis, code, key, link, cell break). Every block carries a mask
// of the front ends that show it, so one text serves the Linux and the Windows build: the program passes
// COLECOHELP_PLATFORM_THIS, and a block written for the other system is skipped by the search, the plain text and the
// window alike. The prose lives in help_content_*.cpp as a small markup (help_markup.h) that is turned into these
// records once, on first use; the records never change afterwards, so any thread may read them.
//
// Sections: for the search, a section is a heading (block kind 0 or 1) and the blocks after it up to the next one;
// the blocks before the first heading form the topic's opening section, whose heading is the topic title. For
// colecohelp_section_end and the plain text, a kind-0 section takes in its subheadings.
//
// Words of a query: split at spaces, tabs and line feeds, at most 8 words of at most 63 bytes, ASCII letters folded to
// lower case (other letters match only exactly).
//
// Checked by tests/help/help_test.cpp (lookup, search ranking, plain text, match) and tests/help/help_facts_test.cpp
// (every key, menu text, file name, setting key and environment variable the topics name exists in the program).
#pragma once

#include <cstddef>
#include <cstdint>

enum colecohelp_block_kind : uint32_t {
    COLECOHELP_HEADING = 0,
    COLECOHELP_SUBHEADING = 1,
    COLECOHELP_PARAGRAPH = 2,
    COLECOHELP_BULLET = 3,
    COLECOHELP_BULLET2 = 4,
    COLECOHELP_NUMBERED = 5,
    COLECOHELP_INDENTED = 6,
    COLECOHELP_PREFORMATTED = 7,
    COLECOHELP_TABLE_HEADER = 8,
    COLECOHELP_TABLE_ROW = 9,
};

enum colecohelp_span_kind : uint32_t {
    COLECOHELP_PLAIN = 0,
    COLECOHELP_STRONG = 1,    // menu items, names of buttons
    COLECOHELP_EMPHASIS = 2,  // choices, terms
    COLECOHELP_CODE = 3,      // file names, setting keys, values, commands
    COLECOHELP_KEY = 4,       // a keyboard key or shortcut
    COLECOHELP_LINK = 5,      // "#id" or "#anchor" inside the help, or an outside address
    COLECOHELP_CELL = 6,      // separates table cells; no text
};

// Front ends that show a block. The Linux desktops keep the two bits of the family's GNOME and KDE front ends, so a
// block written for Linux is one shown on either.
constexpr uint32_t COLECOHELP_PLATFORM_GNOME = 1;
constexpr uint32_t COLECOHELP_PLATFORM_KDE = 2;
constexpr uint32_t COLECOHELP_PLATFORM_WINDOWS = 4;
constexpr uint32_t COLECOHELP_PLATFORM_MACOS = 8;
constexpr uint32_t COLECOHELP_PLATFORMS_LINUX = COLECOHELP_PLATFORM_GNOME | COLECOHELP_PLATFORM_KDE;
constexpr uint32_t COLECOHELP_PLATFORMS_ALL = 15;
#if defined(_WIN32)
constexpr uint32_t COLECOHELP_PLATFORM_THIS = COLECOHELP_PLATFORM_WINDOWS;
#else
constexpr uint32_t COLECOHELP_PLATFORM_THIS = COLECOHELP_PLATFORMS_LINUX;
#endif

constexpr int COLECOHELP_TOPIC_COUNT = 13;
constexpr int COLECOHELP_MAX_QUERY_WORDS = 8;
constexpr int COLECOHELP_MAX_WORD_BYTES = 63;
constexpr int COLECOHELP_BODY_COUNT_CAP = 5;
constexpr int COLECOHELP_SCORE_TITLE = 5;
constexpr int COLECOHELP_SCORE_HEADING = 20;

struct colecohelp_span {
    uint32_t kind;
    const char* text;
    const char* alternative_text;  // the macOS form, or null
    const char* link;              // links: "#id", "#anchor" or an outside address; else null
};

struct colecohelp_block {
    uint32_t kind;
    uint32_t platforms;
    uint32_t number;      // numbered items
    const char* anchor;   // headings: the section's name for links and lookups, or null
    const char* context;  // headings: a help context that opens this section, or null
    const colecohelp_span* spans;
    int span_count;
    const uint8_t* column_widths;  // table rows: each column but the last, in multiples of the body font size
    int column_width_count;
};

struct colecohelp_topic {
    const char* id;
    const char* title;
    const char* context;  // a help context that opens this topic, or null
    const colecohelp_block* blocks;
    int block_count;
};

struct colecohelp_result {
    int32_t topic;
    int32_t block;  // the section's heading block, or -1 for the topic's opening section
    int32_t score;
};

int colecohelp_topic_count();
// The topic at index 0-12, or null.
const colecohelp_topic* colecohelp_topic_at(int index);

// Looks a name up: a leading "#" is skipped; topics in order, in each the id, the context, then every block's anchor
// and context in block order. → 0 with the topic and the block (-1 for a topic match), or -1 when nothing carries it.
int colecohelp_find(const char* name, int* topic, int* block);

// The span's text for the platform: its macOS alternative when the mask has that bit and there is one.
const char* colecohelp_span_text(const colecohelp_span* span, uint32_t platform_mask);
// A block's first span's text, or "" for a null block or one without spans.
const char* colecohelp_heading(const colecohelp_block* block);
// Where the section starting at block ends (exclusive): -1 gives the block count; a heading runs to the next heading,
// a subheading to the next heading or subheading; any other block is a section of one. 0 for a topic outside 0-12.
int colecohelp_section_end(int topic, int block);

// The plain text of a whole topic (block -1: the title, a line feed, every block) or of the section at block: each
// block shown on the platform gives its spans' texts, " | " for a cell break, and a line feed. Cut to fit size with
// its terminator (never inside a UTF-8 sequence). → the length; 0 and an emptied buffer for bad arguments.
int colecohelp_plain_text(uint32_t platform_mask, int topic, int block, char* buffer, size_t size);
// The same two over any topic record (null: the section end is 0, the text empty).
int colecohelp_section_end_of(const colecohelp_topic* topic, int block);
int colecohelp_plain_text_of(const colecohelp_topic* topic, uint32_t platform_mask, int block, char* buffer,
                             size_t size);

// Ranked search over the thirteen topics. → the number of results (at most capacity), best first, equal scores in
// document order.
int colecohelp_search(uint32_t platform_mask, const char* query, colecohelp_result* results, int capacity);
// The same over any topic array: the tests' fixtures go through exactly the code the program runs.
int colecohelp_search_topics(const colecohelp_topic* topics, int topic_count, uint32_t platform_mask, const char* query,
                             colecohelp_result* results, int capacity);

// The first place at or after from where any query word occurs (the longer word at equal offsets). → 1 with the
// offset from the text's start and the word's length, or 0.
int colecohelp_match(const char* text, const char* query, int from, int* offset, int* length);
