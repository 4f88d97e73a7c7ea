// Symbol tables (see symbols.h): parsing the symbol text forms, the sorted tables and their lookups.
//
// The plain form is "hex-address white-space name". Files from the toolchains programs are written with come in
// other forms that the plain reader would misread: a NoICE line "DEF _main 0x020A" would read "DEF" as the address
// 0x0DEF, and "ADD EQU 5" would give an entry named "EQU" at 0xADD. So the keyword forms are recognised first, and
// the plain form requires the whole first word to be the number.
#include "debugger/symbols.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// Turns symbol text into tables sorted by address and looks names and addresses up in them.
// symtab_parse feeds one line at a time to parse_line, which picks the line's form and hands
// address and name to append; finish_table then sorts, which the binary search behind symtabs_at
// depends on. symtabs_take moves a finished table into a named slot of the set and becomes the
// only owner of its entries. symtabs_get and symtabs_filter share one global index that runs
// through the tables in slot order, so an index holds only until a table is replaced.
constexpr size_t max_line_chars = 159;
constexpr size_t max_name_chars = 63;
constexpr int first_capacity = 256;

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// White space and every other control byte (a zero byte in a damaged file included) separate words, so no name
// holds an invisible character or ends early as a C string.
bool is_space(char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7F; }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Digits in `base` filling the whole word; → value (capped above 0xFFFF) or -1.
long parse_digits(std::string_view word, int base) {
    if (word.empty()) return -1;
    long value = 0;
    for (char c : word) {
        const int digit = hex_digit(c);
        if (digit < 0 || digit >= base) return -1;
        // Capping after each digit keeps a word of any length from overflowing: FFFF followed by
        // another F gives 0xFFFFF, is cut to 0x10000 and stays there, and append then refuses it.
        value = std::min(value * base + digit, 0x10000L);
    }
    return value;
}

// The plain form's address: optional '+', optional 0x, hexadecimal digits, nothing else.
long parse_plain_address(std::string_view word) {
    // The sign goes first so that the prefix test below sees the 0x of "+0xC000".
    if (!word.empty() && word[0] == '+') word.remove_prefix(1);
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) word.remove_prefix(2);
    return parse_digits(word, 16);
}

// An equate's or NoICE value: $hex, 0xhex, hex followed by h, or (with a decimal default) plain digits.
long parse_value(std::string_view word, bool plain_is_hex) {
    if (word.empty()) return -1;
    if (word[0] == '$') return parse_digits(word.substr(1), 16);
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) return parse_digits(word.substr(2), 16);
    // "0C000h" loses its last letter and gives 0xC000. The empty word was turned away above
    // because back() needs at least one character.
    if (word.back() == 'h' || word.back() == 'H') return parse_digits(word.substr(0, word.size() - 1), 16);
    // The same digits mean different values by caller: "10" is 16 in a DEF line and 10 after EQU.
    return parse_digits(word, plain_is_hex ? 16 : 10);
}

// Linker bookkeeping that is not an address: segment lengths and the absolute-area marker.
bool is_linker_bookkeeping(std::string_view name) {
    return name.starts_with("l__") || name.starts_with(".__.");
}

bool append(symtab* table, long address, std::string_view name) {
    // The one gate for bad entries: it catches the parsers' -1 and their cap of 0x10000. A name
    // starting with a semicolon is really a comment behind an address, as in "C000 ; start".
    if (address < 0 || address > 0xFFFF || name.empty() || name[0] == ';') return false;
    if (table->count == table->capacity) {
        const int capacity = table->capacity == 0 ? first_capacity : table->capacity * 2;
        // The result goes into its own variable because a failed realloc leaves the old block
        // alive. The table then keeps the entries it had, and only the new one is dropped.
        void* grown = std::realloc(table->entries, sizeof(symtab_entry) * static_cast<size_t>(capacity));
        if (grown == nullptr) return false;
        table->entries = static_cast<symtab_entry*>(grown);
        table->capacity = capacity;
    }
    symtab_entry& entry = table->entries[table->count++];
    entry.address = static_cast<uint16_t>(address);
    // Cuts to 47 characters, which leaves room for the closing zero in the 48-byte field.
    name = name.substr(0, std::min(name.size(), size_t(SYMTAB_ENTRY_NAME_CHARS - 1)));
    std::memcpy(entry.name, name.data(), name.size());
    entry.name[name.size()] = '\0';
    return true;
}

// Takes at most three words and ignores the rest of the line, so a map line with a module name at
// its end still yields address and name. The keyword forms return even when their value is
// refused, so such a line is not read a second time as the plain form.
void parse_line(std::string_view line, bool is_linker_map, symtab* table) {
    std::string_view words[3];
    int count = 0;
    size_t i = 0;
    while (count < 3) {
        while (i < line.size() && is_space(line[i])) ++i;
        if (i >= line.size()) break;
        const size_t start = i;
        while (i < line.size() && !is_space(line[i])) ++i;
        words[count++] = line.substr(start, i - start);
    }
    // The count is tested first: with fewer than two words there is no entry, and on a blank line
    // words[0] has no first character to look at.
    if (count < 2 || words[0][0] == '#' || words[0][0] == ';') return;
    if (count == 3 && equals_ignoring_case(words[0], "DEF")) {
        if (!is_linker_bookkeeping(words[1])) append(table, parse_value(words[2], true), words[1].substr(0, max_name_chars));
        return;
    }
    if (count == 3 && (equals_ignoring_case(words[1], "EQU") || equals_ignoring_case(words[1], ".EQU") ||
                       words[1] == "=" || words[1] == "==")) {
        std::string_view name = words[0];
        // Assembler labels may carry a colon: "main: EQU 10" is stored as main at 0x000A.
        if (name.ends_with(':')) name.remove_suffix(1);
        append(table, parse_value(words[2], false), name.substr(0, max_name_chars));
        return;
    }
    const long address = parse_plain_address(words[0]);
    if (address < 0) return;
    // Applied only to recognised linker maps, so a plain symbol file may hold a name that starts
    // with l__ and keep it.
    if (is_linker_map && is_linker_bookkeeping(words[1])) return;
    append(table, address, words[1].substr(0, max_name_chars));
}

bool looks_like_linker_map(const char* text, size_t length) {
    const std::string_view head(text, std::min(length, size_t(256)));
    return head.starts_with("ASxxxx Linker") || head.find("\nHexadecimal  [") != std::string_view::npos;
}

void finish_table(symtab* table) {
    // Stable, so symbols that share an address stay in file order. last_at_or_below picks the last
    // of them, which makes the later line in the file the name shown for that address.
    std::stable_sort(table->entries, table->entries + table->count,
                     [](const symtab_entry& a, const symtab_entry& b) { return a.address < b.address; });
    // An empty table gets 0 for both ends, which looks like a range holding address 0; symtabs_at
    // therefore skips empty tables before it reads the range.
    table->lowest = table->count ? table->entries[0].address : 0;
    table->highest = table->count ? table->entries[table->count - 1].address : 0;
}

// Index of the last entry at or below address, or -1.
int last_at_or_below(const symtab& table, uint16_t address) {
    // A match does not end the search but moves it right, to reach the last duplicate. For address
    // 20 in 10, 20, 20, 30 the middle goes 1, 2, 3 and found ends at index 2.
    int lo = 0, hi = table.count - 1, found = -1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (table.entries[mid].address <= address) {
            found = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return found;
}

bool contains_ignoring_case(const char* haystack, std::string_view needle) {
    const size_t length = std::strlen(haystack);
    if (needle.size() > length) return false;
    // An empty needle matches at once, even in an empty name.
    for (size_t start = 0; start + needle.size() <= length; ++start)
        if (equals_ignoring_case(std::string_view(haystack + start, needle.size()), needle)) return true;
    return false;
}

int compare_ignoring_case(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const int ca = std::tolower(static_cast<unsigned char>(*a));
        const int cb = std::tolower(static_cast<unsigned char>(*b));
        // Equal characters go on until both strings end together; when one is a prefix of the
        // other, its closing zero makes it the smaller.
        if (ca != cb || ca == 0) return ca - cb;
    }
}

}  // namespace

int symtab_parse(const char* text, size_t length, symtab* out) {
    // Overwrites the table without freeing anything, so out must not own entries when it comes in.
    // It may be uninitialised.
    std::memset(out, 0, sizeof *out);
    if (text == nullptr) return 0;
    const bool is_linker_map = looks_like_linker_map(text, length);
    size_t position = 0;
    while (position < length) {
        const char* end = static_cast<const char*>(std::memchr(text + position, '\n', length - position));
        const size_t line_end = end ? static_cast<size_t>(end - text) : length;
        const std::string_view line(text + position, line_end - position);
        // Text without a final line feed still has its last line parsed. The length counts a
        // carriage return too.
        if (line.size() <= max_line_chars) parse_line(line, is_linker_map, out);
        else if (end == nullptr) break;
        // After a last line without a line feed this is length + 1, which ends the loop.
        position = line_end + 1;
    }
    finish_table(out);
    return out->count;
}

void symtab_clear(symtab* table) {
    // The table must have been initialised. Clearing twice does no harm because the pointer is set
    // to null, and the table's name stays.
    std::free(table->entries);
    table->entries = nullptr;
    table->count = table->capacity = 0;
    table->lowest = table->highest = 0;
}

int symtabs_take(symtab_set* set, const char* name, symtab* parsed) {
    int slot = -1;
    // Compares only the 15 characters a slot can store, so a longer name finds its own cut copy
    // again. Two names that agree in their first 15 characters share one table.
    for (int i = 0; i < set->count; ++i)
        if (std::strncmp(set->tables[i].name, name, SYMTAB_NAME_CHARS - 1) == 0) slot = i;
    if (slot < 0) {
        if (set->count == SYMTAB_MAX_TABLES) return -1;
        slot = set->count++;
    }
    symtab& table = set->tables[slot];
    // The old entries must be freed before the assignment below overwrites their pointer.
    symtab_clear(&table);
    table = *parsed;
    std::snprintf(table.name, sizeof table.name, "%s", name);
    // The entries now belong to the set; emptying the source keeps a later symtab_clear on it from
    // freeing them.
    std::memset(parsed, 0, sizeof *parsed);
    return table.count;
}

int symtabs_load_text(symtab_set* set, const char* text, const char* name) {
    symtab parsed;
    // A null text parses to an empty table, so loading it empties the table of that name.
    symtab_parse(text, text ? std::strlen(text) : 0, &parsed);
    const int count = symtabs_take(set, name, &parsed);
    // Frees the entries only when the set was full and left them here; after a successful take
    // there is nothing left to free.
    symtab_clear(&parsed);
    return count;
}

int symtabs_read_file(const char* path, char** out, size_t* length) {
    *out = nullptr;
    *length = 0;
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (file == nullptr) return -1;
    std::vector<char> data;
    char chunk[65536];
    size_t got;
    bool too_big = false;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        // Tested before the chunk is added, so data never grows past the limit; a file of exactly
        // that size is accepted.
        if (data.size() + got > static_cast<size_t>(SYMTAB_MAX_FILE_BYTES)) {
            too_big = true;
            break;
        }
        data.insert(data.end(), chunk, chunk + got);
    }
    // fread returns 0 both at the end and on an error, and the file must still be open to tell
    // them apart.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || too_big) return -1;
    // The extra byte holds a closing zero that the returned length does not count. It also makes
    // the request non-zero for an empty file, which is a valid result.
    char* buffer = static_cast<char*>(std::malloc(data.size() + 1));
    if (buffer == nullptr) return -1;
    if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
    buffer[data.size()] = '\0';
    *out = buffer;
    *length = data.size();
    return 0;
}

int symtabs_load_file(symtab_set* set, const char* path, const char* name) {
    char* text;
    size_t length;
    // A file that cannot be read leaves the set as it was, including an older table of the same
    // name.
    if (symtabs_read_file(path, &text, &length) < 0) return -1;
    symtab parsed;
    symtab_parse(text, length, &parsed);
    std::free(text);
    const int count = symtabs_take(set, name, &parsed);
    symtab_clear(&parsed);
    return count;
}

const char* symtabs_at(const symtab_set* set, uint16_t address, int* offset) {
    const symtab_entry* best = nullptr;
    bool best_in_range = false;
    for (int t = 0; t < set->count; ++t) {
        const symtab& table = set->tables[t];
        if (table.count == 0) continue;
        const int found = last_at_or_below(table, address);
        if (found < 0) continue;
        const symtab_entry* candidate = &table.entries[found];
        const bool in_range = address >= table.lowest && address <= table.highest;
        // For 0xC010, a table spanning C000 to D000 with its nearest entry at C000 beats a table
        // whose only entry is at C00F, because C010 lies past the second one's end. The strict
        // comparison of addresses leaves a tie with the earlier table.
        if (best == nullptr || (in_range && !best_in_range) ||
            (in_range == best_in_range && candidate->address > best->address)) {
            best = candidate;
            best_in_range = in_range;
        }
    }
    if (best == nullptr) return nullptr;
    // Written only when a symbol is found; the caller's value stays untouched on null.
    if (offset) *offset = address - best->address;
    return best->name;
}

int symtabs_find(const symtab_set* set, const char* name, uint16_t* address) {
    if (name == nullptr) return 0;
    for (int t = 0; t < set->count; ++t) {
        const symtab& table = set->tables[t];
        for (int i = 0; i < table.count; ++i) {
            // Stored names are cut to 47 characters, so a longer search name finds nothing.
            if (std::strcmp(table.entries[i].name, name) == 0) {
                if (address) *address = table.entries[i].address;
                return 1;
            }
        }
    }
    return 0;
}

void symtabs_free(symtab_set* set) {
    for (int t = 0; t < set->count; ++t) symtab_clear(&set->tables[t]);
    // Also wipes the table names and the count, so the set can be filled again from its first
    // slot.
    std::memset(set, 0, sizeof *set);
}

int symtabs_total(const symtab_set* set) {
    int total = 0;
    for (int t = 0; t < set->count; ++t) total += set->tables[t].count;
    return total;
}

const symtab_entry* symtabs_get(const symtab_set* set, int index) {
    if (index < 0) return nullptr;
    for (int t = 0; t < set->count; ++t) {
        if (index < set->tables[t].count) return &set->tables[t].entries[index];
        // Turns the global index into one within the next table: with tables of 476 and 10
        // entries, index 480 becomes 4 in the second.
        index -= set->tables[t].count;
    }
    return nullptr;
}

int symtabs_filter(const symtab_set* set, const char* text, int* out, int max) {
    std::vector<std::pair<const symtab_entry*, int>> matches;
    const std::string_view needle = text ? text : "";
    int index = 0;
    for (int t = 0; t < set->count; ++t) {
        // The global index advances in the loop header, so entries skipped by the filter are still
        // counted and the numbers match symtabs_get.
        for (int i = 0; i < set->tables[t].count; ++i, ++index) {
            const symtab_entry& entry = set->tables[t].entries[i];
            if (!needle.empty() && (entry.name[0] == '\0' || !contains_ignoring_case(entry.name, needle))) continue;
            matches.emplace_back(&entry, index);
        }
    }
    std::stable_sort(matches.begin(), matches.end(), [](const auto& a, const auto& b) {
        if (a.first->address != b.first->address) return a.first->address < b.first->address;
        return compare_ignoring_case(a.first->name, b.first->name) < 0;
    });
    // A negative max counts as 0, and the limit applies after sorting, so the lowest addresses are
    // the ones kept.
    const int n = std::min(static_cast<int>(matches.size()), std::max(max, 0));
    for (int i = 0; i < n; ++i) out[i] = matches[i].second;
    return n;
}
