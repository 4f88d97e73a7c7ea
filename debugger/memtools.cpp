// Memory tools (see memtools.h): watches, address and range parsing, memory search, breakpoint descriptions.
#include "debugger/memtools.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <string>
#include <vector>

namespace {

// Holds the watch texts of the whole process and turns what the user types into addresses, ranges
// and search patterns. A watch is stored as plain text and parsed again at each use, so its
// address follows registers and symbols as they change. Range parsing hands each end to the
// single-address parser, which tries plain hex before the expression evaluator. Searches first
// build a pattern, mask and flags from text, then compare them with a private copy of the 64 KiB
// address space. Watch functions take the list's mutex for themselves, and it is released before
// any text is evaluated.
struct watch_list {
    std::mutex lock;
    char texts[COLECOWATCH_MAX][COLECOWATCH_TEXT_CHARS];
    int count = 0;
    unsigned generation = 0;
};

// The list is built on the first call, and the language makes that first construction thread-safe,
// so callers need no set-up step.
watch_list& watches() {
    static watch_list list;
    return list;
}

// The evaluator's own names that are also words of hex digits: they mean the register, not a number.
constexpr const char* reserved_hex_words[] = {"a", "f", "b", "c", "d", "e", "af", "bc", "de", "cf"};

bool is_reserved_hex_word(const std::string& word) {
    for (const char* name : reserved_hex_words)
        if (strcasecmp(word.c_str(), name) == 0) return true;
    return false;
}

// Works on a pointer and a length, so a caller can pass part of a longer string, as the range
// parser does with the text before "..".
std::string trimmed(const char* text, size_t length) {
    size_t start = 0, end = length;
    while (start < end && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return std::string(text + start, end - start);
}

// Brackets count as operators here, which is how (hl-2) stays one address: the part left of its
// dash is "(hl", so the range parser does not split it.
bool has_operator(const std::string& text) {
    return text.find_first_of("+-*/%&|^<>=!~()[]{}") != std::string::npos;
}

// The upper bound also keeps 0x10000 - length positive, which both searches use as their highest
// start.
int search_length_ok(const uint8_t* pattern, int length) {
    return pattern != nullptr && length > 0 && length <= COLECOSEARCH_MAX_BYTES;
}

// The whole address space as the CPU sees it, read in one hold of the debugger lock; false when not stopped.
bool copy_memory(colecodebug* dbg, std::vector<uint8_t>& memory) {
    // The vector needs its full size before data() is handed out as the target; a read shorter
    // than 65536 bytes counts as failure.
    memory.assign(65536, 0);
    return colecodebug_read_mem(dbg, 0, memory.data(), 65536) == 65536;
}

uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }

// Does no bounds check: the caller must keep start + length within 65536.
bool matches_at(const std::vector<uint8_t>& memory, unsigned start, const uint8_t* pattern, int length, uint8_t mask,
                int flags) {
    for (int i = 0; i < length; ++i) {
        uint8_t a = memory[start + static_cast<unsigned>(i)], b = pattern[i];
        // Bit 0 of flags asks for case folding, applied to both sides so neither the pattern nor
        // memory has to be in upper case beforehand.
        if (flags & 1) {
            a = upper(a);
            b = upper(b);
        }
        // Bits that are 0 in the mask are ignored. With mask F0 and no folding, pattern byte 3E
        // matches 31, since both leave 30.
        if ((a & mask) != (b & mask)) return false;
    }
    return true;
}

// The terminating NUL also gives -1, which lets the pattern parser look one character ahead at the
// end of its text.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

int colecowatch_add(const char* text) {
    if (text == nullptr) return -1;
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    // Long text is cut to 95 characters to leave room for the NUL. The cut can fall just after a
    // space inside the text, so trailing spaces are stripped once more below.
    std::string stored = trimmed(text, std::strlen(text)).substr(0, COLECOWATCH_TEXT_CHARS - 1);
    while (!stored.empty() && std::isspace(static_cast<unsigned char>(stored.back()))) stored.pop_back();
    if (stored.empty()) return -1;
    watch_list& list = watches();
    std::lock_guard<std::mutex> guard(list.lock);
    if (list.count == COLECOWATCH_MAX) return -1;
    std::snprintf(list.texts[list.count], COLECOWATCH_TEXT_CHARS, "%s", stored.c_str());
    // The generation changes with each add, successful remove and clear, so a caller can compare
    // it with a remembered value to notice that the list changed.
    ++list.generation;
    // Returns the old count, which is the index of the row just written.
    return list.count++;
}

void colecowatch_remove(int index) {
    watch_list& list = watches();
    std::lock_guard<std::mutex> guard(list.lock);
    if (index < 0 || index >= list.count) return;
    // Closes the gap, so each later watch moves down one index and indices held by callers go
    // stale. Removing the first of three moves two rows, 192 bytes; removing the last moves none.
    std::memmove(list.texts[index], list.texts[index + 1],
                 static_cast<size_t>(list.count - index - 1) * COLECOWATCH_TEXT_CHARS);
    --list.count;
    ++list.generation;
}

void colecowatch_clear() {
    watch_list& list = watches();
    std::lock_guard<std::mutex> guard(list.lock);
    // The old texts stay in the array but can't be reached, because lookups check the index
    // against count.
    list.count = 0;
    ++list.generation;
}

int colecowatch_count() {
    watch_list& list = watches();
    std::lock_guard<std::mutex> guard(list.lock);
    return list.count;
}

int colecowatch_text(int index, char* buf, size_t size) {
    watch_list& list = watches();
    std::lock_guard<std::mutex> guard(list.lock);
    if (index < 0 || index >= list.count) return 0;
    // A null buf or zero size turns the call into a plain test of the index.
    if (buf && size) std::snprintf(buf, size, "%s", list.texts[index]);
    return 1;
}

unsigned colecowatch_generation() {
    watch_list& list = watches();
    std::lock_guard<std::mutex> guard(list.lock);
    return list.generation;
}

int colecowatch_range(colecodebug* dbg, int index, uint16_t* lo, uint16_t* hi) {
    char text[COLECOWATCH_TEXT_CHARS];
    // Works on a copy, so the list's mutex is already free when the evaluator and the debugger
    // run.
    if (!colecowatch_text(index, text, sizeof text)) return 0;
    return colecosym_parse_range(dbg, text, lo, hi);
}

// Writes one line for a watch. Text that doesn't parse and memory that can't be read still give a
// line, ending in "?" or "-"; only a bad index or buffer gives 0.
int colecowatch_format(colecodebug* dbg, int index, char* buf, size_t size) {
    if (buf == nullptr || size == 0) return 0;
    buf[0] = '\0';
    char text[COLECOWATCH_TEXT_CHARS];
    if (!colecowatch_text(index, text, sizeof text)) return 0;
    uint16_t lo = 0, hi = 0;
    std::string line;
    char part[128];
    if (!colecosym_parse_range(dbg, text, &lo, &hi)) {
        std::snprintf(part, sizeof part, "%-14s ?", text);
        line = part;
    } else {
        std::snprintf(part, sizeof part, "%-14s $%04X", text, lo);
        line = part;
        uint8_t bytes[8];
        // The sum is done in int, so 0000-FFFF counts as 65536 rather than wrapping to 0, and is
        // then limited to the 8 bytes shown.
        const int wanted = hi - lo + 1 < 8 ? hi - lo + 1 : 8;
        if (colecodebug_read_mem(dbg, lo, bytes, wanted) != wanted) {
            line += "  -";
        } else if (lo == hi) {
            std::snprintf(part, sizeof part, "  $%02X (%u)", bytes[0], bytes[0]);
            line += part;
        } else {
            std::snprintf(part, sizeof part, "-$%04X ", hi);
            line += part;
            // Each byte adds three characters, and the test stops before one would be cut in half.
            // With size 32 and a line of 27, one byte fits (30) and the next is left out.
            for (int i = 0; i < wanted && line.size() + 4 < size; ++i) {
                std::snprintf(part, sizeof part, " %02X", bytes[i]);
                line += part;
            }
            if (hi - lo + 1 > 8 && line.size() + 4 < size) line += " ...";
        }
    }
    const int n = std::snprintf(buf, size, "%s", line.c_str());
    // snprintf returns the length it wanted to write, so a cut line reports size - 1, the
    // characters really stored.
    return n < static_cast<int>(size) ? n : static_cast<int>(size) - 1;
}

// Tries plain hex first, then the expression evaluator. *value is written only on success, and the
// evaluator's error text is dropped.
int colecomem_eval_addr(colecodebug* dbg, const char* text, size_t length, uint16_t* value) {
    if (text == nullptr) return 0;
    const std::string word = trimmed(text, length);
    if (word.empty() || word.size() >= 128) return 0;
    bool all_hex = word.size() <= 4;
    for (char c : word) all_hex = all_hex && hex_digit(c) >= 0;
    uint16_t symbol = 0;
    // A reserved name or a known symbol wins over its reading as a number and is left to the
    // evaluator. The symbol lookup comes last, so it runs only for words that could be hex.
    if (all_hex && !is_reserved_hex_word(word) && !colecodebug_symbol_find(dbg, word.c_str(), &symbol)) {
        unsigned v = 0;
        // Shifts in one digit at a time: c0ff goes through C, C0 and C0F to C0FF. Four digits at
        // most, so the 16-bit result loses nothing.
        for (char c : word) v = v << 4 | static_cast<unsigned>(hex_digit(c));
        *value = static_cast<uint16_t>(v);
        return 1;
    }
    // The 32-bit result is cut to its low 16 bits, so -1 becomes FFFF and 10005 hex becomes 0005.
    int32_t result = 0;
    char err[96];
    if (colecodebug_eval(dbg, word.c_str(), &result, err, sizeof err) != 0) return 0;
    *value = static_cast<uint16_t>(result);
    return 1;
}

// Orders the two ends by value, so 70ff-7000 gives 7000 to 70FF and a range can't wrap past FFFF.
// On failure lo and hi are left untouched.
int colecosym_parse_range(colecodebug* dbg, const char* text, uint16_t* lo, uint16_t* hi) {
    if (text == nullptr) return 0;
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    const std::string s(text);
    uint16_t a = 0, b = 0;
    bool found = false;
    // ".." is looked for first because its ends may hold operators, as in score..score+15. Once it
    // is found, a bad end fails the whole text.
    const size_t dots = s.find("..");
    if (dots != std::string::npos) {
        if (!colecomem_eval_addr(dbg, s.c_str(), dots, &a) ||
            !colecomem_eval_addr(dbg, s.c_str() + dots + 2, s.size() - dots - 2, &b))
            return 0;
        found = true;
    } else {
        // The search starts at the second character so that a leading minus stays a sign.
        const size_t dash = s.size() > 1 ? s.find('-', 1) : std::string::npos;
        if (dash != std::string::npos) {
            const std::string left = s.substr(0, dash), right = s.substr(dash + 1);
            // Both sides must be free of operators and evaluate on their own; otherwise the whole
            // text is tried as one expression. So hl-2 is the range between 2 and HL, and the
            // subtraction needs brackets.
            if (!has_operator(left) && !has_operator(right) &&
                colecomem_eval_addr(dbg, left.c_str(), left.size(), &a) &&
                colecomem_eval_addr(dbg, right.c_str(), right.size(), &b))
                found = true;
        }
        if (!found) {
            if (!colecomem_eval_addr(dbg, s.c_str(), s.size(), &a)) return 0;
            b = a;
            found = true;
        }
    }
    *lo = a < b ? a : b;
    *hi = a < b ? b : a;
    return 1;
}

int colecosearch_parse(int mode, const char* text, uint8_t* bytes, int* length, uint8_t* mask, int* flags) {
    *length = 0;
    *mask = 0xFF;
    *flags = 0;
    if (text == nullptr) return 0;
    if (mode == 1) {
        // Text is stored as typed and cut at 32 bytes; the flag set below makes the comparison
        // ignore case.
        for (; *text && *length < COLECOSEARCH_MAX_BYTES; ++text) bytes[(*length)++] = static_cast<uint8_t>(*text);
        *flags = 1;
        return *length > 0;
    }
    while (*text) {
        const char c = *text;
        if (c == ',' || c == '$' || std::isspace(static_cast<unsigned char>(c))) {
            ++text;
            continue;
        }
        // Must come before the digit step, which would take the 0 as a byte and then reject the x.
        if (c == '0' && (text[1] == 'x' || text[1] == 'X')) {
            text += 2;
            continue;
        }
        const int high = hex_digit(c);
        if (high < 0) {
            *length = 0;
            return 0;
        }
        // A digit without a hex partner forms a byte alone: "3e1" gives 3E 01.
        const int low = hex_digit(text[1]);
        const uint8_t value = static_cast<uint8_t>(low >= 0 ? high << 4 | low : high);
        text += low >= 0 ? 2 : 1;
        // Bytes past the limit are dropped but still parsed, so a bad character late in the text
        // still rejects the pattern.
        if (*length < COLECOSEARCH_MAX_BYTES) bytes[(*length)++] = value;
    }
    return *length > 0;
}

int colecodebug_search(colecodebug* dbg, const uint8_t* pattern, int length, uint8_t mask, int flags, uint16_t lo,
                       uint16_t hi, uint16_t* out, int max) {
    if (!search_length_ok(pattern, length) || out == nullptr || max <= 0) return -1;
    std::vector<uint8_t> memory;
    if (!copy_memory(dbg, memory)) return -1;
    const unsigned first = lo < hi ? lo : hi, last = lo < hi ? hi : lo;
    // Last start at which the pattern fits: FFFE for two bytes. Only the start has to lie in the
    // range, so a match may run past its end.
    const unsigned highest_start = 0x10000u - static_cast<unsigned>(length);
    int count = 0;
    // The counter is wider than 16 bits because a uint16_t could not pass a last address of FFFF.
    // It advances by one, so overlapping matches are found: 00 00 occurs twice in 00 00 00.
    for (unsigned start = first; start <= last && start <= highest_start && count < max; ++start)
        if (matches_at(memory, start, pattern, length, mask, flags)) out[count++] = static_cast<uint16_t>(start);
    return count;
}

int colecodebug_search_next(colecodebug* dbg, const uint8_t* pattern, int length, uint8_t mask, int flags,
                            uint16_t from, int backwards, uint16_t* found) {
    if (!search_length_ok(pattern, length) || found == nullptr) return -1;
    std::vector<uint8_t> memory;
    if (!copy_memory(dbg, memory)) return -1;
    const int top = 0x10000 - length;
    // Rejects starts above top as well, since from itself may lie there and the loops that run up
    // to it or down from it would read past the copy.
    const auto test = [&](int start) {
        if (start < 0 || start > top || !matches_at(memory, static_cast<unsigned>(start), pattern, length, mask, flags))
            return false;
        *found = static_cast<uint16_t>(start);
        return true;
    };
    if (!backwards) {
        for (int start = from + 1; start <= top; ++start)
            if (test(start)) return 1;
        // Wraps to address 0 and ends on from, so a lone match at from is found again.
        for (int start = 0; start <= from; ++start)
            if (test(start)) return 1;
    } else {
        for (int start = from - 1; start >= 0; --start)
            if (test(start)) return 1;
        // Wraps to the highest start and comes down to from. The counters are signed so that the
        // loop above can end below 0.
        for (int start = top; start >= from; --start)
            if (test(start)) return 1;
    }
    return 0;
}

int colecobp_describe(colecodebug* dbg, const colecodebug_bp* bp, char* buf, size_t size) {
    if (buf == nullptr || size == 0 || bp == nullptr) return 0;
    std::string type;
    // Needs each bit of the access mask, and comes first so that the full set gets one word
    // instead of a joined list.
    if ((bp->type & COLECODEBUG_BP_ACCESS) == COLECODEBUG_BP_ACCESS) {
        type = "Access";
    } else if (bp->type == COLECODEBUG_BP_EXEC) {
        type = "Exec";
    } else {
        const char* names[] = {"Read", "Write", "In", "Out"};
        const int bits[] = {COLECODEBUG_BP_READ, COLECODEBUG_BP_WRITE, COLECODEBUG_BP_IN, COLECODEBUG_BP_OUT};
        for (int i = 0; i < 4; ++i)
            if (bp->type & bits[i]) {
                if (!type.empty()) type += '/';
                type += names[i];
            }
    }
    char text[256];
    int n;
    // Port breakpoints print two hex digits and get no label, as symbols are looked up for memory
    // addresses only.
    if (bp->type & (COLECODEBUG_BP_IN | COLECODEBUG_BP_OUT)) {
        n = bp->hi != bp->lo ? std::snprintf(text, sizeof text, "%s  $%02X-$%02X", type.c_str(), bp->lo, bp->hi)
                             : std::snprintf(text, sizeof text, "%s  $%02X", type.c_str(), bp->lo);
    } else {
        n = bp->hi != bp->lo ? std::snprintf(text, sizeof text, "%s  $%04X-$%04X", type.c_str(), bp->lo, bp->hi)
                             : std::snprintf(text, sizeof text, "%s  $%04X", type.c_str(), bp->lo);
        char label[SYMTAB_ENTRY_NAME_CHARS];
        if (colecodebug_address_label(dbg, bp->lo, label, sizeof label) > 0)
            n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), " (%s)", label);
    }
    // n is the length so far, so the condition lands after the address and the label, if there was
    // one.
    if (bp->condition[0]) std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "  if %s", bp->condition);
    const int length = std::snprintf(buf, size, "%s", text);
    return length < static_cast<int>(size) ? length : static_cast<int>(size) - 1;
}
