// The help markup turned into topic records, once (see help_markup.h).
//
// Storage: texts, span lists and column widths go into deques that only grow, so every pointer handed out stays valid
// for the life of the process; the 13 program topics are built under std::call_once on first use.
#include "help/help_markup.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string_view>
#include <vector>

namespace {

// Turns the line-based help markup into topic records whose text, spans and blocks stay in
// process-long storage. colecohelp_markup_build holds the storage lock, joins continuation lines
// into one pending line per block and passes each to topic_builder::add_block. That picks the
// block kind from the line's prefix and hands running text to parse_spans, or table rows to
// parse_cells, which splits them and calls parse_spans per cell. Finished vectors move into the
// deques before their addresses go into records. content() runs this once over the four content
// sources, and both public getters read its result.
struct markup_storage {
    std::mutex lock;  // the tests build fixtures from several tests; the program builds once
    std::deque<std::string> texts;
    std::deque<std::vector<colecohelp_span>> span_lists;
    std::deque<std::vector<colecohelp_block>> block_lists;
    std::deque<std::vector<uint8_t>> width_lists;
};

// Built on first use, so no start-up order matters. Code that adds to the deques must hold the
// lock, which colecohelp_markup_build takes for the whole build.
markup_storage& storage() {
    static markup_storage instance;
    return instance;
}

// Copies the text and returns a null-terminated pointer to the copy. A deque does not move its
// elements when it grows at the end; in a vector, short strings held inside the string object
// would move and leave old pointers dangling.
const char* keep(std::string_view text) {
    return storage().texts.emplace_back(text).c_str();
}

// State for building one topic. Blocks must be added in source order, because table_widths and
// has_table carry a table line's effect to the rows after it. It refers to the source without
// copying it, so it must not outlive the build call.
struct topic_builder {
    const colecohelp_topic_source& source;
    std::string* errors;
    std::vector<colecohelp_block> blocks;
    std::vector<uint8_t> table_widths;
    bool has_table = false;

    // Records a mistake and lets parsing go on, so callers must still produce something usable
    // afterwards. Null errors turns reporting off without changing the result. At most 60 bytes of
    // the line are quoted.
    void error(std::string_view what, std::string_view line) {
        if (!errors) return;
        *errors += source.id;
        *errors += ": ";
        *errors += what;
        *errors += ": ";
        *errors += line.substr(0, 60);
        *errors += '\n';
    }

    // Spans of running text: plain runs and {x:...} spans.
    void parse_spans(std::string_view text, std::vector<colecohelp_span>* spans, std::string_view line) {
        std::string plain;
        auto flush_plain = [&] {
            if (!plain.empty()) spans->push_back({COLECOHELP_PLAIN, keep(plain), nullptr, nullptr});
            plain.clear();
        };
        size_t i = 0;
        while (i < text.size()) {
            if (text[i] != '{') {
                plain += text[i++];
                continue;
            }
            // A doubled brace has to be tested before the search for a closing one, or it would be
            // read as the start of a span.
            if (i + 1 < text.size() && text[i + 1] == '{') {
                plain += '{';
                i += 2;
                continue;
            }
            const size_t close = text.find('}', i);
            // The shortest valid span is "{b:}": with i = 0, close is 3 and the inner text is
            // empty. "{b}" has close = 2 and is rejected. The length test comes before text[i +
            // 2], which keeps that read in range.
            if (close == std::string_view::npos || close < i + 3 || text[i + 2] != ':') {
                error("span without its letter, colon or closing brace", line);
                // The rest of the text is kept as plain, so the words still show in the topic.
                plain += text.substr(i);
                break;
            }
            // Text gathered so far must go out before the span is added, or the two would swap
            // places.
            flush_plain();
            const char letter = text[i + 1];
            const std::string_view inner = text.substr(i + 3, close - i - 3);
            const size_t bar = inner.find('|');
            const std::string_view shown = bar == std::string_view::npos ? inner : inner.substr(0, bar);
            const std::string_view extra = bar == std::string_view::npos ? std::string_view{} : inner.substr(bar + 1);
            switch (letter) {
                // Strong, emphasis and code keep the whole inner text, so a bar inside them is an
                // ordinary character; only keys and links split at it.
                case 'b': spans->push_back({COLECOHELP_STRONG, keep(inner), nullptr, nullptr}); break;
                case 'i': spans->push_back({COLECOHELP_EMPHASIS, keep(inner), nullptr, nullptr}); break;
                case 'c': spans->push_back({COLECOHELP_CODE, keep(inner), nullptr, nullptr}); break;
                case 'k':
                    spans->push_back({COLECOHELP_KEY, keep(shown), extra.empty() ? nullptr : keep(extra), nullptr});
                    break;
                case 'l':
                    if (extra.empty()) error("link without a target", line);
                    // Without a target the shown text doubles as the target, so this pointer is
                    // not null even after the error.
                    spans->push_back({COLECOHELP_LINK, keep(shown), nullptr, keep(extra.empty() ? shown : extra)});
                    break;
                default: error("unknown span letter", line); break;
            }
            i = close + 1;
        }
        flush_plain();
    }

    // Table cells are separated by " | " outside braces.
    void parse_cells(std::string_view text, std::vector<colecohelp_span>* spans, std::string_view line) {
        int depth = 0;
        size_t cell_start = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '{') ++depth;
            if (text[i] == '}' && depth > 0) --depth;
            // compare shortens its range near the end of the text, so this is in bounds for the
            // last characters too.
            if (depth == 0 && text.compare(i, 3, " | ") == 0) {
                parse_spans(text.substr(cell_start, i - cell_start), spans, line);
                spans->push_back({COLECOHELP_CELL, "", nullptr, nullptr});
                cell_start = i + 3;
                // Together with the loop's own step this moves past the three-character separator
                // to cell_start.
                i += 2;
            }
        }
        parse_spans(text.substr(cell_start), spans, line);
    }

    void add_block(std::string_view line) {
        colecohelp_block block{};
        block.kind = COLECOHELP_PARAGRAPH;
        block.platforms = COLECOHELP_PLATFORMS_ALL;
        // The tag is removed before the kind is chosen, so "[linux] * text" becomes a bullet. One
        // tag is taken per block.
        if (line.starts_with("[linux] ")) {
            block.platforms = COLECOHELP_PLATFORMS_LINUX;
            line.remove_prefix(8);
        } else if (line.starts_with("[windows] ")) {
            block.platforms = COLECOHELP_PLATFORM_WINDOWS;
            line.remove_prefix(10);
        }
        std::vector<colecohelp_span> spans;
        const std::string_view whole = line;
        if (line.starts_with("table ")) {
            // A table line yields no block: it replaces the widths for the rows that follow and
            // returns before has_table is cleared further down.
            table_widths.clear();
            has_table = true;
            std::string_view rest = line.substr(6);
            while (!rest.empty()) {
                const size_t space = rest.find(' ');
                // strtol needs a terminated string, which a piece of a string_view is not. Two
                // spaces in a row give an empty number, read as 0 and reported.
                const std::string number(rest.substr(0, space));
                const long width = std::strtol(number.c_str(), nullptr, 10);
                if (width < 1 || width > 255) error("bad column width", whole);
                table_widths.push_back(static_cast<uint8_t>(width));
                rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
            }
            return;
        }
        if (line.starts_with("# ") || line.starts_with("## ")) {
            block.kind = line[1] == '#' ? COLECOHELP_SUBHEADING : COLECOHELP_HEADING;
            line.remove_prefix(block.kind == COLECOHELP_HEADING ? 2 : 3);
            if (line.ends_with('}')) {
                // Searching from the end leaves earlier braces in the title alone. "Cartridges
                // {#carts @load}" has open = 10 and size 25, so the attributes are the 12
                // characters from position 12: "#carts @load".
                const size_t open = line.rfind(" {");
                if (open == std::string_view::npos) {
                    error("heading attributes without \" {\"", whole);
                } else {
                    std::string_view attributes = line.substr(open + 2, line.size() - open - 3);
                    line = line.substr(0, open);
                    while (!attributes.empty()) {
                        const size_t space = attributes.find(' ');
                        const std::string_view token = attributes.substr(0, space);
                        if (token.size() > 1 && token[0] == '#') {
                            block.anchor = keep(token.substr(1));
                        } else if (token.size() > 1 && token[0] == '@') {
                            block.context = keep(token.substr(1));
                        } else {
                            error("heading attribute is neither #anchor nor @context", whole);
                        }
                        attributes =
                            space == std::string_view::npos ? std::string_view{} : attributes.substr(space + 1);
                    }
                }
            }
            // Heading text is not parsed for spans; braces left in it are shown as written.
            spans.push_back({COLECOHELP_PLAIN, keep(line), nullptr, nullptr});
        } else if (line.starts_with("** ")) {
            block.kind = COLECOHELP_BULLET2;
            parse_spans(line.substr(3), &spans, whole);
        } else if (line.starts_with("* ")) {
            block.kind = COLECOHELP_BULLET;
            parse_spans(line.substr(2), &spans, whole);
        } else if (line.starts_with("> ")) {
            block.kind = COLECOHELP_INDENTED;
            parse_spans(line.substr(2), &spans, whole);
        } else if (line.starts_with("~ ")) {
            block.kind = COLECOHELP_PREFORMATTED;
            spans.push_back({COLECOHELP_PLAIN, keep(line.substr(2)), nullptr, nullptr});
        } else if (line.starts_with("|= ") || line.starts_with("| ")) {
            const bool is_header = line[1] == '=';
            block.kind = is_header ? COLECOHELP_TABLE_HEADER : COLECOHELP_TABLE_ROW;
            if (!has_table) error("table row without a table line", whole);
            parse_cells(line.substr(is_header ? 3 : 2), &spans, whole);
            int cells = 1;
            for (const colecohelp_span& span : spans)
                cells += span.kind == COLECOHELP_CELL ? 1 : 0;
            // The last column has no stated width, so "table 9 12" gives two widths and expects
            // three cells, which is two CELL spans plus one.
            if (static_cast<size_t>(cells) != table_widths.size() + 1) {
                error("cell count differs from the table", whole);
            }
            // Each row gets its own copy, since the builder's list is cleared by the next table
            // line and goes away with the builder.
            std::vector<uint8_t>& widths = storage().width_lists.emplace_back(table_widths);
            block.column_widths = widths.data();
            block.column_width_count = static_cast<int>(widths.size());
        } else {
            size_t digits = 0;
            while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits])))
                ++digits;
            // Digits alone do not make a numbered item: "3. text" is one, while "3.5 volts" stays
            // a paragraph.
            if (digits > 0 && line.substr(digits).starts_with(". ")) {
                block.kind = COLECOHELP_NUMBERED;
                const std::string number(line.substr(0, digits));
                block.number = static_cast<uint32_t>(std::strtoul(number.c_str(), nullptr, 10));
                parse_spans(line.substr(digits + 2), &spans, whole);
            } else {
                parse_spans(line, &spans, whole);
            }
        }
        // A table's widths hold for the rows right below its table line only.
        if (block.kind != COLECOHELP_TABLE_HEADER && block.kind != COLECOHELP_TABLE_ROW) has_table = false;
        // The spans must reach their final place before data() is taken. The kept vector is not
        // resized afterwards, so the block's pointer holds.
        std::vector<colecohelp_span>& kept = storage().span_lists.emplace_back(std::move(spans));
        block.spans = kept.data();
        block.span_count = static_cast<int>(kept.size());
        blocks.push_back(block);
    }
};

struct program_content {
    std::array<colecohelp_topic, COLECOHELP_TOPIC_COUNT> topics{};
    std::string errors;
};

program_content& content() {
    static program_content instance;
    static std::once_flag once;
    // Threads arriving during the first build wait here until it is finished. After that the
    // content is only read, so no lock is needed.
    std::call_once(once, [] {
        int index = 0;
        // Appends one source list at the shared index; the bound keeps writes inside the array.
        auto add = [](int (*part)(const colecohelp_topic_source**), int* next) {
            const colecohelp_topic_source* sources = nullptr;
            const int count = part(&sources);
            for (int i = 0; i < count && *next < COLECOHELP_TOPIC_COUNT; ++i)
                instance.topics[static_cast<size_t>((*next)++)] = colecohelp_markup_build(sources[i], &instance.errors);
        };
        // The order of these calls sets the topic numbers. With the counts given in the header,
        // the index goes to 4, 7, 9 and then 13.
        add(colecohelp_content_start, &index);
        add(colecohelp_content_machine, &index);
        add(colecohelp_content_korvane, &index);
        add(colecohelp_content_tools, &index);
        if (index != COLECOHELP_TOPIC_COUNT) instance.errors += "the content files give fewer than 13 topics\n";
    });
    return instance;
}

}  // namespace

// Copies id, title and context, so the source may go away after the call. Id and title must not be
// null; context may be, and null markup gives a topic without blocks. The mutex is not recursive,
// so nothing called from here may lock it again.
colecohelp_topic colecohelp_markup_build(const colecohelp_topic_source& source, std::string* errors) {
    std::lock_guard<std::mutex> guard(storage().lock);
    topic_builder builder{source, errors, {}, {}, false};
    // A block is held back until the next one starts, because a continuation line may still add to
    // it.
    std::string pending;
    auto flush = [&] {
        if (!pending.empty()) builder.add_block(pending);
        pending.clear();
    };
    std::string_view text = source.markup ? source.markup : "";
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.starts_with("  ")) {
            size_t start = line.find_first_not_of(' ');
            // A line of two or more spaces and nothing else is skipped without ending the block,
            // whereas an empty line ends it.
            if (start == std::string_view::npos) continue;
            // This happens at the start of a topic or after an empty line. The text is still kept,
            // and its leading space makes it a paragraph whatever marker it begins with.
            if (pending.empty()) builder.error("continuation without a block", line);
            pending += ' ';
            pending += line.substr(start);
            continue;
        }
        flush();
        if (!line.empty()) pending = line;
    }
    // The last block has no following line to push it out.
    flush();
    std::vector<colecohelp_block>& kept = storage().block_lists.emplace_back(std::move(builder.blocks));
    return {keep(source.id), keep(source.title), source.context ? keep(source.context) : nullptr, kept.data(),
            static_cast<int>(kept.size())};
}

const colecohelp_topic* colecohelp_content_topics() {
    return content().topics.data();
}

// The first call to either getter runs the build. The pointer stays valid because the error text
// does not change after that.
const char* colecohelp_content_errors() {
    return content().errors.c_str();
}
