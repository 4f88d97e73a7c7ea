// Lookup, sections, plain text, ranked search and match over the help topics (see help.h).
//
// The search is a linear walk: thirteen topics of a few dozen blocks each are searched in well under a millisecond,
// so there is no index to keep in step with the prose. Counting occurrences stops at the cap per word and section,
// which is all the ranking needs.
#include "help/help.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "help/help_markup.h"

namespace {

// Answers name lookups, ranked searches and plain-text requests over an array of topic records,
// and keeps no state between calls. A query is split once into folded words; the search then cuts
// each topic at its headings, scores each section against the words and keeps the best in the
// caller's array. The plain text uses a wider idea of a section, from colecohelp_section_end_of,
// and writes through a sink that cuts safely at the buffer's end. Calls that take a topic index
// resolve it to a record first and pass that to the variants working on any record, where the
// logic sits.
struct query_words {
    std::array<std::array<char, COLECOHELP_MAX_WORD_BYTES + 1>, COLECOHELP_MAX_QUERY_WORDS> words{};
    std::array<size_t, COLECOHELP_MAX_QUERY_WORDS> lengths{};
    int count = 0;
};

// Bytes outside A-Z pass through unchanged, so the bytes of a multi-byte UTF-8 letter survive and
// the result does not depend on the locale.
char fold_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_separator(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// A null, empty or blank query gives count 0, on which both the search and the match find nothing.
// " Open  SGM" gives "open" and "sgm" with lengths 4 and 3. Repeated words are kept, so each copy
// adds its score again.
query_words split_query(const char* query) {
    query_words result;
    if (!query) return result;
    const char* cursor = query;
    while (*cursor && result.count < COLECOHELP_MAX_QUERY_WORDS) {
        while (is_separator(*cursor))
            ++cursor;
        // Trailing separators end here. Without this check they would store a word of length 0,
        // which find_word never finds, and the search would then reject every section.
        if (!*cursor) break;
        const char* start = cursor;
        while (*cursor && !is_separator(*cursor))
            ++cursor;
        // The cursor has already passed the whole word, so the bytes beyond the cap are dropped
        // and do not become the next word: of 70 bytes the first 63 are stored, leaving room for
        // the terminator.
        const size_t length = std::min<size_t>(static_cast<size_t>(cursor - start), COLECOHELP_MAX_WORD_BYTES);
        auto& word = result.words[static_cast<size_t>(result.count)];
        for (size_t i = 0; i < length; ++i)
            word[i] = fold_ascii(start[i]);
        word[length] = '\0';
        result.lengths[static_cast<size_t>(result.count)] = length;
        ++result.count;
    }
    return result;
}

// The first occurrence of a folded word in text at or after from, comparing with the text's ASCII letters folded.
const char* find_word(const char* text, const char* word, size_t word_length) {
    // An empty word would otherwise match at the first character of any text.
    if (word_length == 0) return nullptr;
    for (const char* start = text; *start; ++start) {
        size_t i = 0;
        // Only the text is folded here, so the word must already be in lower case. The test of
        // start[i] stops the comparison at the text's end when the word is longer than what
        // remains.
        while (i < word_length && start[i] && fold_ascii(start[i]) == word[i])
            ++i;
        if (i == word_length) return start;
    }
    return nullptr;
}

// The limit is the room left under the caller's cap; the result lies between 0 and it. Words match
// inside longer ones, so "cart" counts in "cartridge".
int count_word(const char* text, const char* word, size_t word_length, int limit) {
    int count = 0;
    const char* cursor = text;
    while (count < limit) {
        const char* hit = find_word(cursor, word, word_length);
        if (!hit) break;
        ++count;
        // Moving on by one byte instead of the word's length makes "aa" count twice in "aaa". A
        // hit is never at the terminator, so the cursor stays within the text.
        cursor = hit + 1;  // overlapping matches count
    }
    return count;
}

// One common bit is enough: a block for Windows (4) is hidden from the Linux mask (3), and a mask
// of 0 hides every block.
bool is_shown(const colecohelp_block& block, uint32_t platform_mask) {
    return (block.platforms & platform_mask) != 0;
}

bool is_section_heading(const colecohelp_block& block) {
    return block.kind == COLECOHELP_HEADING || block.kind == COLECOHELP_SUBHEADING;
}

// Sorted insert: after every result with an equal or higher score; when full, only a better score than the last gets
// in, pushing the last out.
void insert_result(colecohelp_result* results, int capacity, int* count, colecohelp_result result) {
    if (*count == capacity) {
        if (result.score <= results[capacity - 1].score) return;
        // Giving up the last slot lets the shift below overwrite it. With capacity 3 and scores
        // 28, 20, 5, a new 20 lands in slot 2, after its equal, and the 5 is gone. Capacity must
        // be at least 1, which the search checks before it starts.
        --*count;
    }
    int position = *count;
    while (position > 0 && results[position - 1].score < result.score)
        --position;
    for (int i = *count; i > position; --i)
        results[i] = results[i - 1];
    results[position] = result;
    ++*count;
}

// Scores one section [first_body, end) against every word. → the score, or -1 when rejected or not a result.
int score_section(const colecohelp_topic& topic, const char* heading_text, int first_body, int end,
                  uint32_t platform_mask, const query_words& words) {
    int score = 0;
    bool has_heading_or_body_match = false;
    for (int w = 0; w < words.count; ++w) {
        const char* word = words.words[static_cast<size_t>(w)].data();
        const size_t length = words.lengths[static_cast<size_t>(w)];
        const bool in_title = find_word(topic.title, word, length) != nullptr;
        const bool in_heading = heading_text[0] != '\0' && find_word(heading_text, word, length) != nullptr;
        int body_count = 0;
        for (int b = first_body; b < end && body_count < COLECOHELP_BODY_COUNT_CAP; ++b) {
            const colecohelp_block& block = topic.blocks[b];
            if (!is_shown(block, platform_mask)) continue;
            // Each span is searched alone, so a word that runs across a change of style is not
            // found.
            for (int s = 0; s < block.span_count && body_count < COLECOHELP_BODY_COUNT_CAP; ++s) {
                const char* text = colecohelp_span_text(&block.spans[s], platform_mask);
                if (text) body_count += count_word(text, word, length, COLECOHELP_BODY_COUNT_CAP - body_count);
            }
        }
        // Every word has to occur somewhere in the title, the heading or the shown body; a single
        // missing one rejects the section.
        if (!in_title && !in_heading && body_count == 0) return -1;
        // A title match alone does not count here, since the title is shared and would otherwise
        // bring up every section of the topic.
        if (in_heading || body_count > 0) has_heading_or_body_match = true;
        // A word in the title, in the heading and three times in the body adds 5 + 20 + 3 = 28; 30
        // is the most one word can add.
        score += (in_title ? COLECOHELP_SCORE_TITLE : 0) + (in_heading ? COLECOHELP_SCORE_HEADING : 0) + body_count;
    }
    return has_heading_or_body_match ? score : -1;
}

// Appends up to the buffer's room, never splitting a UTF-8 sequence; stops appending once anything was cut.
struct text_sink {
    char* buffer;
    size_t size;
    size_t length = 0;
    bool is_full = false;

    void append(std::string_view text) {
        if (is_full) return;
        // This needs a size of at least 1, or the subtraction wraps around;
        // colecohelp_plain_text_of checks that. Length never exceeds size - 1, which keeps a byte
        // for the terminator.
        size_t room = size - 1 - length;
        size_t take = text.size();
        if (take > room) {
            take = room;
            // Bytes of the form 10xxxxxx continue a character, so the cut moves back to a lead
            // byte. If only one byte of a three-byte character fits, all of it is left out.
            while (take > 0 && (static_cast<unsigned char>(text[take]) & 0xC0) == 0x80)
                --take;
            // Set even when nothing was taken, so that a later, shorter piece cannot slip in after
            // the gap.
            is_full = true;
        }
        std::memcpy(buffer + length, text.data(), take);
        length += take;
        buffer[length] = '\0';
    }
};

// A hidden block leaves no trace, not even its line feed.
void append_block(text_sink* sink, const colecohelp_block& block, uint32_t platform_mask) {
    if (!is_shown(block, platform_mask)) return;
    for (int s = 0; s < block.span_count; ++s) {
        const colecohelp_span& span = block.spans[s];
        if (span.kind == COLECOHELP_CELL) {
            sink->append(" | ");
        } else if (const char* text = colecohelp_span_text(&span, platform_mask)) {
            sink->append(text);
        }
    }
    sink->append("\n");
}

// Unlike the search, lookup is exact and case-sensitive; a null id, anchor or context matches
// nothing.
bool name_is(const char* candidate, const char* name) {
    return candidate && std::strcmp(candidate, name) == 0;
}

}  // namespace

int colecohelp_topic_count() {
    return COLECOHELP_TOPIC_COUNT;
}

const colecohelp_topic* colecohelp_topic_at(int index) {
    if (index < 0 || index >= COLECOHELP_TOPIC_COUNT) return nullptr;
    return &colecohelp_content_topics()[index];
}

// Either output may be null, and both stay untouched when the name is not found. The first carrier
// wins, so an anchor in an earlier topic hides the same id in a later one.
int colecohelp_find(const char* name, int* topic, int* block) {
    if (!name) return -1;
    if (name[0] == '#') ++name;
    if (name[0] == '\0') return -1;
    for (int t = 0; t < COLECOHELP_TOPIC_COUNT; ++t) {
        const colecohelp_topic* candidate = colecohelp_topic_at(t);
        // -2 stands for not found yet, because -1 already means the topic itself.
        int found_block = -2;
        if (name_is(candidate->id, name) || name_is(candidate->context, name)) {
            found_block = -1;
        } else {
            for (int b = 0; b < candidate->block_count && found_block == -2; ++b) {
                const colecohelp_block& each = candidate->blocks[b];
                if (name_is(each.anchor, name) || name_is(each.context, name)) found_block = b;
            }
        }
        if (found_block != -2) {
            if (topic) *topic = t;
            if (block) *block = found_block;
            return 0;
        }
    }
    return -1;
}

const char* colecohelp_span_text(const colecohelp_span* span, uint32_t platform_mask) {
    if (!span) return "";
    // The macOS bit decides even when other bits are set, so a mask of 15 also picks the
    // alternative.
    if ((platform_mask & COLECOHELP_PLATFORM_MACOS) && span->alternative_text) return span->alternative_text;
    return span->text ? span->text : "";
}

const char* colecohelp_heading(const colecohelp_block* block) {
    if (!block || block->span_count < 1 || !block->spans[0].text) return "";
    return block->spans[0].text;
}

// For block kinds 0, 2, 1, 2, 0 the section at block 0 ends at 4, taking in the subheading at 2,
// whereas the search ends it at 2.
int colecohelp_section_end_of(const colecohelp_topic* topic, int block) {
    if (!topic) return 0;
    if (block < 0 || block >= topic->block_count) return topic->block_count;
    const uint32_t kind = topic->blocks[block].kind;
    if (kind != COLECOHELP_HEADING && kind != COLECOHELP_SUBHEADING) return block + 1;
    for (int next = block + 1; next < topic->block_count; ++next) {
        const uint32_t next_kind = topic->blocks[next].kind;
        if (next_kind == COLECOHELP_HEADING) return next;
        if (kind == COLECOHELP_SUBHEADING && next_kind == COLECOHELP_SUBHEADING) return next;
    }
    return topic->block_count;
}

int colecohelp_section_end(int topic, int block) {
    return colecohelp_section_end_of(colecohelp_topic_at(topic), block);
}

int colecohelp_plain_text_of(const colecohelp_topic* topic, uint32_t platform_mask, int block, char* buffer,
                             size_t size) {
    if (!buffer || size < 1) return 0;
    // Emptied before the topic and block are checked, so a caller that ignores the result still
    // holds a terminated string.
    buffer[0] = '\0';
    if (!topic || block >= topic->block_count) return 0;
    text_sink sink{buffer, size};
    int first = block;
    if (block < 0) {
        sink.append(topic->title);
        sink.append("\n");
        first = 0;
    }
    // A negative block passes through unchanged and yields the block count, which makes the loop
    // cover the whole topic.
    const int end = colecohelp_section_end_of(topic, block);
    for (int b = first; b < end; ++b)
        append_block(&sink, topic->blocks[b], platform_mask);
    return static_cast<int>(sink.length);
}

int colecohelp_plain_text(uint32_t platform_mask, int topic, int block, char* buffer, size_t size) {
    const colecohelp_topic* record = colecohelp_topic_at(topic);
    if (!record) {
        if (buffer && size > 0) buffer[0] = '\0';
        return 0;
    }
    return colecohelp_plain_text_of(record, platform_mask, block, buffer, size);
}

int colecohelp_search_topics(const colecohelp_topic* topics, int topic_count, uint32_t platform_mask, const char* query,
                             colecohelp_result* results, int capacity) {
    const query_words words = split_query(query);
    if (!topics || words.count == 0 || !results || capacity < 1) return 0;
    int count = 0;
    for (int t = 0; t < topic_count; ++t) {
        const colecohelp_topic& topic = topics[t];
        // Opening section: blocks before the first heading, under the topic title.
        int first_heading = 0;
        while (first_heading < topic.block_count && !is_section_heading(topic.blocks[first_heading]))
            ++first_heading;
        // The title serves as heading too, so a title word earns 25 here but 5 in later sections.
        // A topic that begins with a heading can still give this result, from its title alone.
        const int opening_score = score_section(topic, topic.title, 0, first_heading, platform_mask, words);
        if (opening_score >= 0) insert_result(results, capacity, &count, {t, -1, opening_score});
        int heading = first_heading;
        while (heading < topic.block_count) {
            int end = heading + 1;
            while (end < topic.block_count && !is_section_heading(topic.blocks[end]))
                ++end;
            const colecohelp_block& heading_block = topic.blocks[heading];
            // A heading hidden on this platform takes its whole section out of the search,
            // whatever its blocks' own masks say.
            if (is_shown(heading_block, platform_mask)) {
                const int score =
                    score_section(topic, colecohelp_heading(&heading_block), heading + 1, end, platform_mask, words);
                if (score >= 0) insert_result(results, capacity, &count, {t, heading, score});
            }
            heading = end;
        }
    }
    return count;
}

int colecohelp_search(uint32_t platform_mask, const char* query, colecohelp_result* results, int capacity) {
    return colecohelp_search_topics(colecohelp_content_topics(), COLECOHELP_TOPIC_COUNT, platform_mask, query, results,
                                    capacity);
}

// One matching word is enough here, while the search wants all of them. In "Swap fire buttons" the
// query "buttons fire" gives offset 5 and length 4, because position counts and not the order of
// the words. Offsets are in bytes.
int colecohelp_match(const char* text, const char* query, int from, int* offset, int* length) {
    if (!text || from < 0) return 0;
    const size_t text_length = std::strlen(text);
    // A start exactly at the terminator is allowed and finds nothing, so a caller can step on to
    // offset plus length until 0 comes back.
    if (static_cast<size_t>(from) > text_length) return 0;
    const query_words words = split_query(query);
    const char* best = nullptr;
    size_t best_length = 0;
    for (int w = 0; w < words.count; ++w) {
        const size_t word_length = words.lengths[static_cast<size_t>(w)];
        const char* hit = find_word(text + from, words.words[static_cast<size_t>(w)].data(), word_length);
        if (!hit) continue;
        // At equal offsets the longer word wins: "cart cartridge" over "cartridge" gives length 9.
        if (!best || hit < best || (hit == best && word_length > best_length)) {
            best = hit;
            best_length = word_length;
        }
    }
    if (!best) return 0;
    if (offset) *offset = static_cast<int>(best - text);
    if (length) *length = static_cast<int>(best_length);
    return 1;
}
