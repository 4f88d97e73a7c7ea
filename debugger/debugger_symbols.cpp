// The debugger's symbol operations (see debugger.h, symbols.h): the table set inside the object, the user's symbol
// file and the labels defined one by one.
//
// A symbol file is read and parsed before the debugger lock is taken, so a 4 MiB file never stalls the emulator
// thread; only the swap of the parsed table happens under the lock. User labels are kept as symbol text; a name is
// cut to the entry's 47 characters before its line is written, so every line ends and no label swallows the next.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debugger/debugger_internal.h"

namespace {

// Callers hold dbg->lock across the table change and this call, so a reader that sees a new number
// and then takes the lock finds the new table, not the old one.
void bump(colecodebug* dbg) {
    dbg->symbols_generation.fetch_add(1);
    dbg->generation.fetch_add(1);
}

// Returns -1 when the file cannot be read, and the tables and both generations then stay as they
// were. Otherwise the result is whatever symtabs_take reports.
int load_into(colecodebug* dbg, const char* path, const char* table) {
    char* text;
    size_t length;
    if (symtabs_read_file(path, &text, &length) < 0) return -1;
    symtab parsed;
    symtab_parse(text, length, &parsed);
    std::free(text);
    int count;
    {
        // The lock covers just the hand-over and the generation bump. The parsed table is cleared
        // after the scope ends, so the emulator thread does not wait for that either.
        dbg_guard guard(dbg->lock);
        count = symtabs_take(&dbg->symbols, table, &parsed);
        bump(dbg);
    }
    symtab_clear(&parsed);
    return count;
}

}  // namespace

// Takes no lock itself: colecodebug_clear_symbols calls it with dbg->lock held, and locking the
// non-recursive mutex again would hang.
void dbg_symbols_init(colecodebug* dbg) {
    symtabs_load_text(&dbg->symbols, SYMBOLS_OS7_TEXT, "os7");
}

int colecodebug_load_symbols(colecodebug* dbg, const char* path, char* msg, size_t size) {
    if (dbg == nullptr) return -1;
    const int count = load_into(dbg, path, "user");
    if (msg && size) {
        // The failure text replaces a null path with an empty string, because printing null
        // through %s is undefined. A count of 1 gives "1 label from ...", while 0 and 2 give
        // "labels".
        if (count < 0) std::snprintf(msg, size, "could not read %s", path ? path : "");
        else std::snprintf(msg, size, "%d label%s from %s", count, count == 1 ? "" : "s", path);
    }
    return count;
}

int colecodebug_symbols_load(colecodebug* dbg, const char* path, const char* table) {
    if (dbg == nullptr || table == nullptr) return -1;
    return load_into(dbg, path, table);
}

int colecodebug_set_label(colecodebug* dbg, uint16_t address, const char* name) {
    // The name becomes part of a line of symbol text that is parsed again, so blanks, line breaks
    // and ; are refused before anything is stored.
    if (dbg == nullptr || name == nullptr || name[0] == '\0' || std::strpbrk(name, " \t;\n\r") != nullptr) return -1;
    // Room for four hex digits, a space, the cut name, the newline and the terminator. Address
    // 0x8000 with the name start gives "8000 start".
    char line[SYMTAB_ENTRY_NAME_CHARS + 8];
    std::snprintf(line, sizeof line, "%04X %.*s\n", address, SYMTAB_ENTRY_NAME_CHARS - 1, name);
    dbg_guard guard(dbg->lock);
    const size_t before = dbg->user_labels.size();
    try {
        dbg->user_labels += line;
    } catch (...) {
        // Shrinking back to the old length needs no memory, so this undo works even when the
        // append failed for lack of it.
        dbg->user_labels.resize(before);
        return -1;
    }
    symtab parsed;
    // The complete label text is parsed again, not just the new line, because symtabs_take
    // receives the "labels" table as a whole.
    symtab_parse(dbg->user_labels.data(), dbg->user_labels.size(), &parsed);
    const int count = symtabs_take(&dbg->symbols, "labels", &parsed);
    symtab_clear(&parsed);
    if (count < 0) {
        // Drops the refused line, or the next call would parse it again along with its own.
        dbg->user_labels.resize(before);
        return -1;
    }
    bump(dbg);
    return 0;
}

// Returning int keeps -1 apart from the valid addresses 0 to 65535. The local address is read only
// after a successful find, and a null debugger also ends up as -1.
int colecodebug_label_address(colecodebug* dbg, const char* name) {
    uint16_t address;
    return colecodebug_symbol_find(dbg, name, &address) ? address : -1;
}

int colecodebug_address_label(colecodebug* dbg, uint16_t address, char* buf, size_t size) {
    if (buf && size) buf[0] = '\0';
    if (dbg == nullptr || buf == nullptr || size == 0) return 0;
    dbg_guard guard(dbg->lock);
    int offset = 0;
    const char* name = symtabs_at(&dbg->symbols, address, &offset);
    // Accepts a label only exactly at the address. With a reported offset of 3 this returns 0,
    // where colecodebug_symbol_at returns the name and the 3.
    if (name == nullptr || offset != 0) return 0;
    const int n = std::snprintf(buf, size, "%s", name);
    // snprintf returns the length it wanted, so a cut name is reported by what fits: 12 characters
    // into a buffer of 8 give 7.
    return n < static_cast<int>(size) ? n : static_cast<int>(size) - 1;
}

int colecodebug_symbol_at(colecodebug* dbg, uint16_t address, char* buf, size_t size, int* offset) {
    if (buf && size) buf[0] = '\0';
    if (dbg == nullptr) return 0;
    dbg_guard guard(dbg->lock);
    int found_offset = 0;
    const char* name = symtabs_at(&dbg->symbols, address, &found_offset);
    if (name == nullptr) return 0;
    if (offset) *offset = found_offset;
    // Copied while the lock is held, since the name belongs to the table set and a load on another
    // thread could replace it.
    if (buf && size) std::snprintf(buf, size, "%s", name);
    return 1;
}

int colecodebug_symbol_find(colecodebug* dbg, const char* name, uint16_t* address) {
    if (dbg == nullptr) return 0;
    dbg_guard guard(dbg->lock);
    return symtabs_find(&dbg->symbols, name, address);
}

int colecodebug_symbols_count(colecodebug* dbg) {
    if (dbg == nullptr) return 0;
    dbg_guard guard(dbg->lock);
    return symtabs_total(&dbg->symbols);
}

int colecodebug_symbols_get(colecodebug* dbg, int index, uint16_t* address, char* name, size_t size) {
    if (dbg == nullptr) return 0;
    dbg_guard guard(dbg->lock);
    // Count and get lock separately, so the tables can change between the two calls; a null entry
    // is reported as 0, with the outputs untouched.
    const symtab_entry* entry = symtabs_get(&dbg->symbols, index);
    if (entry == nullptr) return 0;
    if (address) *address = entry->address;
    if (name && size) std::snprintf(name, size, "%s", entry->name);
    return 1;
}

int colecodebug_symbols_filter(colecodebug* dbg, const char* text, int* out, int max) {
    if (dbg == nullptr || out == nullptr) return 0;
    dbg_guard guard(dbg->lock);
    return symtabs_filter(&dbg->symbols, text, out, max);
}

unsigned colecodebug_symbols_generation(colecodebug* dbg) {
    return dbg ? dbg->symbols_generation.load() : 0;
}

void colecodebug_clear_symbols(colecodebug* dbg) {
    if (dbg == nullptr) return;
    dbg_guard guard(dbg->lock);
    symtabs_free(&dbg->symbols);
    // Without this, the next colecodebug_set_label would parse the old text again and bring the
    // cleared labels back. The "os7" table is loaded anew right after, so clearing does not leave
    // the debugger without it.
    dbg->user_labels.clear();
    dbg_symbols_init(dbg);
    bump(dbg);
}

const symtab_set* colecodebug_symtabs(colecodebug* dbg) {
    return dbg ? &dbg->symbols : nullptr;
}
