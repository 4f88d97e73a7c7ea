// Widget-free logic of the debugger window (see debugger_logic.h).
#include "frontend/debugger_logic.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Indexed by dbgwin_page, so the rows must stay in the enum's order. That order also settles ties
// in dbgwin_match_page: "c" picks Console before Cart & I/O, and "s" picks Sound before Symbols.
const dbgwin_page_info DBGWIN_PAGES[DBGWIN_PAGE_COUNT] = {
    {"console", "Console", "debugger/console"},
    {"disassembly", "Disassembly", "debugger/disassembly"},
    {"memory", "Memory", "debugger/memory"},
    {"breakpoints", "Breakpoints", "debugger/breakpoints"},
    {"watches", "Watches", "debugger/watches"},
    {"cart", "Cart & I/O", "debugger/cart"},
    {"trace", "Trace", "debugger/trace"},
    {"history", "History", "debugger/history"},
    {"video", "Video", "debugger/video"},
    {"sound", "Sound", "debugger/sound"},
    {"symbols", "Symbols", "debugger/symbols"},
    {"korvane", "Korvane", "debugger/korvane"},
};

// Kept in step with dbgwin_read_env by hand: a name added there must be added here too, before the
// closing null.
const char* const DBGWIN_ENVIRONMENT_VARIABLES[] = {
    "COLECO_DEBUGGER_TAB",     "COLECO_DEBUGGER_POPOUT",      "COLECO_POPOUT",
    "COLECO_DEBUGGER_HISTORY", "COLECO_HISTORY",              "COLECO_DEBUGGER_WATCH",
    "COLECO_WATCH",            "COLECO_DEBUGGER_WATCH_BREAK", "COLECO_WATCH_BREAK",
    "COLECO_DEBUGGER_MEM_GOTO", "COLECO_MEM_GOTO",            nullptr,
};

namespace {

struct page_alias {
    const char* name;
    int page;
};
// Compared in full, unlike page keys and titles: "registers" picks Disassembly, but "reg" matches
// no page.
constexpr page_alias PAGE_ALIASES[] = {
    {"cpu", DBGWIN_PAGE_DISASSEMBLY}, {"registers", DBGWIN_PAGE_DISASSEMBLY}, {"vdp", DBGWIN_PAGE_VIDEO},
    {"vram", DBGWIN_PAGE_VIDEO},      {"io", DBGWIN_PAGE_CART},               {"i/o", DBGWIN_PAGE_CART},
    {"slots", DBGWIN_PAGE_CART},
};

// Narrows the half-open range [first, last) from both ends. Text that is all white space ends with
// first == last and gives an empty string.
std::string trimmed(const std::string& text) {
    size_t first = 0;
    size_t last = text.size();
    // isspace is undefined for negative values, hence the cast for characters above 0x7F.
    while (first < last && std::isspace(static_cast<unsigned char>(text[first])))
        ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1])))
        --last;
    return text.substr(first, last - first);
}

// An empty prefix matches everything, so dbgwin_match_page turns empty names away first. text
// needs no terminator at text_length, which lets is_word_prefix pass a word from inside a title.
bool is_prefix_nocase(const std::string& prefix, const char* text, size_t text_length) {
    if (prefix.size() > text_length) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(prefix[i])) != std::tolower(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

// Only spaces separate words, so "I/O" in "Cart & I/O" is one word and "i/" finds that page.
bool is_word_prefix(const std::string& prefix, const char* title) {
    const char* word = title;
    while (*word) {
        while (*word == ' ')
            ++word;
        const char* end = word;
        while (*end && *end != ' ')
            ++end;
        if (end > word && is_prefix_nocase(prefix, word, static_cast<size_t>(end - word))) return true;
        word = end;
    }
    return false;
}

// The long name's value when set, else the short one's (null when neither is set).
const char* long_or_short(dbgwin_getenv getenv_fn, const char* long_name, const char* short_name) {
    const char* value = getenv_fn(long_name);
    // An empty long variable counts as unset and lets the short one decide. "0" is not empty, so
    // COLECO_DEBUGGER_HISTORY=0 keeps history off even with COLECO_HISTORY=1.
    if (value && *value) return value;
    return short_name ? getenv_fn(short_name) : value;
}

}  // namespace

// Tries aliases, then page numbers, then prefixes, and the first hit wins. Null or blank text
// gives -1, so an unset variable can be passed straight in.
int dbgwin_match_page(const char* text) {
    if (!text) return -1;
    const std::string name = trimmed(text);
    if (name.empty()) return -1;
    for (const page_alias& alias : PAGE_ALIASES) {
        // Equal lengths turn the prefix test into a case-insensitive comparison of the whole name.
        if (name.size() == std::strlen(alias.name) && is_prefix_nocase(name, alias.name, name.size())) return alias.page;
    }
    bool is_number = true;
    for (char c : name)
        is_number &= std::isdigit(static_cast<unsigned char>(c)) != 0;
    // A name made only of digits is settled here and never reaches the prefix search.
    if (is_number) {
        // The length limit keeps huge numbers away from strtol. "07" is page 7, while "007" and
        // "12" give -1.
        const long page = name.size() <= 2 ? std::strtol(name.c_str(), nullptr, 10) : -1;
        return page >= 0 && page < DBGWIN_PAGE_COUNT ? static_cast<int>(page) : -1;
    }
    for (int page = 0; page < DBGWIN_PAGE_COUNT; ++page) {
        const dbgwin_page_info& info = DBGWIN_PAGES[page];
        if (is_prefix_nocase(name, info.key, std::strlen(info.key)) ||
            is_prefix_nocase(name, info.title, std::strlen(info.title)) || is_word_prefix(name, info.title)) {
            return page;
        }
    }
    return -1;
}

// Plain digits are hexadecimal: "10" gives 16 and "#10" gives 10. *value is written only on
// success, and value may be null when just the check is wanted.
int dbgwin_parse_number(const char* text, uint32_t* value) {
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    int base = 16;
    if (*p == '$') {
        ++p;
    } else if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
    } else if (*p == '#') {
        base = 10;
        ++p;
    }
    uint64_t number = 0;
    int digits = 0;
    for (;; ++p) {
        int digit = -1;
        if (*p >= '0' && *p <= '9') digit = *p - '0';
        else if (base == 16 && *p >= 'a' && *p <= 'f') digit = *p - 'a' + 10;
        else if (base == 16 && *p >= 'A' && *p <= 'F') digit = *p - 'A' + 10;
        if (digit < 0) break;
        number = number * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        // Testing after every digit keeps number within 32 bits before the next multiplication, so
        // the 64-bit product cannot overflow. Leading zeros do no harm.
        if (number > 0xFFFFFFFFu) return 0;
        ++digits;
    }
    // Rejects a prefix with nothing behind it, such as "$", "0x" or "#".
    if (digits == 0) return 0;
    // "h" is not a hexadecimal digit, so the loop above has stopped on it: "1Fh" gives 31.
    if (*p == 'h' || *p == 'H') ++p;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (*p) return 0;
    if (value) *value = static_cast<uint32_t>(number);
    return 1;
}

// Only the first character is looked at, so "01" is off and "no" is on.
bool dbgwin_env_is_on(const char* value) {
    return value && *value && *value != '0';
}

dbgwin_env dbgwin_read_env(dbgwin_getenv getenv_fn) {
    dbgwin_env env{0, -1, 0, {}, {}, {}};
    const int initial = dbgwin_match_page(getenv_fn("COLECO_DEBUGGER_TAB"));
    // An unknown name falls back to the Console page, whereas popout_page below keeps -1 to mean
    // no page.
    env.initial_page = initial < 0 ? 0 : initial;
    env.popout_page = dbgwin_match_page(long_or_short(getenv_fn, "COLECO_DEBUGGER_POPOUT", "COLECO_POPOUT"));
    env.is_history_on = dbgwin_env_is_on(long_or_short(getenv_fn, "COLECO_DEBUGGER_HISTORY", "COLECO_HISTORY"));
    if (const char* watches = long_or_short(getenv_fn, "COLECO_DEBUGGER_WATCH", "COLECO_WATCH")) {
        std::string item;
        for (const char* p = watches;; ++p) {
            // The terminator is handled like a comma, so the last item is stored before the loop
            // ends. "a, ,b" gives "a" and "b".
            if (*p == ',' || *p == '\0') {
                item = trimmed(item);
                if (!item.empty()) env.watches.push_back(item);
                item.clear();
                if (*p == '\0') break;
            } else {
                item += *p;
            }
        }
    }
    if (const char* range = long_or_short(getenv_fn, "COLECO_DEBUGGER_WATCH_BREAK", "COLECO_WATCH_BREAK"))
        env.watch_break = trimmed(range);
    if (const char* range = long_or_short(getenv_fn, "COLECO_DEBUGGER_MEM_GOTO", "COLECO_MEM_GOTO"))
        env.memory_goto = trimmed(range);
    return env;
}

dbgwin_tick_plan dbgwin_plan_tick(dbgwin_tick_state* seen, const dbgwin_tick_state& now, unsigned tick,
                                  uint32_t shown) {
    dbgwin_tick_plan plan{false, false, false, 0};
    // Both comparisons need the old *seen, so they come before it is overwritten. A stop that has
    // already resumed by this tick changes the serial and resyncs, but is not reported as a new
    // stop.
    plan.is_new_stop = now.stop_serial != seen->stop_serial && now.is_stopped;
    plan.is_resync = now.generation != seen->generation || now.stop_serial != seen->stop_serial ||
                     now.is_stopped != seen->is_stopped;
    *seen = now;
    const bool is_slow_tick = tick % DBGWIN_SLOW_TICKS == 0;
    // The slow full redo applies only while running. While stopped, the registers are redone only
    // on a resync.
    if (plan.is_resync || (!now.is_stopped && is_slow_tick)) {
        plan.is_status_and_registers = true;
        plan.pages = shown;
        return plan;
    }
    uint32_t due = 1u << DBGWIN_PAGE_VIDEO;
    if (now.is_stopped) {
        due |= (1u << DBGWIN_PAGE_MEMORY) | (1u << DBGWIN_PAGE_CART);
        if (is_slow_tick) due |= 1u << DBGWIN_PAGE_KORVANE;
    }
    // Pages that are due but not shown are dropped; the resync on a later change covers whichever
    // pages are shown then.
    plan.pages = due & shown;
    return plan;
}

std::string dbgwin_status_text(const std::string& toast, bool is_stopped, const char* stop_text) {
    if (!toast.empty()) return toast;
    if (is_stopped) return std::string("Stopped: ") + (stop_text ? stop_text : "");
    return "Running";
}

// The rest keeps its leading separator: "1800, 41" splits into "1800" and ", 41", and
// dbgwin_parse_bytes skips the comma. text must not be the same string as *first, which is written
// before the rest is cut.
void dbgwin_split_first_word(const std::string& text, std::string* first, std::string* rest) {
    size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])))
        ++start;
    size_t end = start;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) && text[end] != ',')
        ++end;
    *first = text.substr(start, end - start);
    *rest = end < text.size() ? text.substr(end) : std::string();
}

// Runs of separators count as one, so "41,, 42" gives two bytes. After -1, *out may still hold the
// bytes before the bad word, so go by the return value.
int dbgwin_parse_bytes(const char* text, std::vector<uint8_t>* out, std::string* error) {
    out->clear();
    std::string word;
    for (const char* p = text ? text : "";; ++p) {
        const bool is_separator = *p == ' ' || *p == '\t' || *p == ',' || *p == '\0';
        if (!is_separator) {
            word += *p;
            continue;
        }
        if (!word.empty()) {
            uint32_t value = 0;
            // Words are hexadecimal by default: "100" is 256 and fails, while "#255" passes.
            if (!dbgwin_parse_number(word.c_str(), &value) || value > 0xFF) {
                *error = "A value is a byte (00-FF)";
                return -1;
            }
            out->push_back(static_cast<uint8_t>(value));
            word.clear();
        }
        if (*p == '\0') break;
    }
    if (out->empty()) {
        *error = "A value is a byte (00-FF)";
        return -1;
    }
    return static_cast<int>(out->size());
}

// Must match the layout dbgwin_memory_text writes: six characters of address, three per byte, one
// extra from column 8. Column 7 starts at 27 and column 8 at 31.
int dbgwin_memory_column(int column) {
    return 6 + column * 3 + (column >= 8 ? 1 : 0);
}

std::string dbgwin_memory_text(uint16_t base, const uint8_t* bytes, int length, dbgwin_region_fn region_of,
                               void* user, std::vector<int>* line_starts) {
    // As wide as the "%04X  " address field, so the column numbers stand over their bytes.
    std::string text = "      ";
    char cell[16];
    for (int column = 0; column < 16; ++column) {
        std::snprintf(cell, sizeof cell, column == 8 ? " %02X " : "%02X ", column);
        text += cell;
    }
    text += " 0123456789ABCDEF\n";
    if (line_starts) line_starts->clear();
    std::string previous_region;
    for (int offset = 0; offset < length; offset += 16) {
        // Taken before the line is written, so adding dbgwin_memory_column gives a byte's place in
        // the whole text. The header takes 73 characters, so the first byte's digits start at 73 +
        // 6 = 79.
        if (line_starts) line_starts->push_back(static_cast<int>(text.size()));
        // The cast wraps addresses at 64 KiB: with base FFF0 the second line is 0000.
        const uint16_t address = static_cast<uint16_t>(base + offset);
        std::snprintf(cell, sizeof cell, "%04X  ", address);
        text += cell;
        const int count = length - offset < 16 ? length - offset : 16;
        for (int column = 0; column < 16; ++column) {
            if (column == 8) text += ' ';
            if (column < count) {
                std::snprintf(cell, sizeof cell, "%02X ", bytes[offset + column]);
                text += cell;
            } else {
                // Blank cells keep the character column aligned when the last line has fewer than
                // 16 bytes.
                text += "   ";
            }
        }
        text += ' ';
        for (int column = 0; column < count; ++column) {
            const uint8_t byte = bytes[offset + column];
            text += byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '.';
        }
        // Looked up for the line's first address only, so a region that begins mid-line is named
        // on the next line.
        const std::string region = region_of ? region_of(user, address) : std::string();
        if (!region.empty() && region != previous_region) text += "  ; " + region;
        // Remembered even when empty, so a region that resumes after an unnamed stretch is named
        // again.
        previous_region = region;
        text += '\n';
    }
    return text;
}

// The mask works because DBGWIN_MEMORY_BYTES is a power of two: 1ABC gives 1000.
uint16_t dbgwin_memory_base(uint16_t address) {
    return static_cast<uint16_t>(address & ~(DBGWIN_MEMORY_BYTES - 1));
}
