// Symbol tables: names for addresses, for the disassembly, expressions, completion and listings.
//
// A set holds up to eight named tables of (address, name) entries, each sorted by address: the built-in OS7 BIOS
// labels ("os7"), the user's symbol file ("user") and the labels defined one by one ("labels"). The table code has
// no lock; the debugger guards its set with its own lock (debugger/debugger.h).
//
// Symbol text, one entry per line (a carriage return before the line feed is harmless; lines over 159 characters are
// skipped; `#` and `;` start comment lines):
//   C000 main            hexadecimal address, white space, name (the plain form; 0x prefix allowed)
//   DEF _main 0x8703     NoICE files, as SDCC writes them (*.noi)
//   main EQU $C000       assembler equates (also `main = 0C000h`; a bare number after EQU or = is decimal)
//   00008703  _main  cpu_main   SDCC/ASxxxx linker maps (*.map): lengths (l__*) and the .__.ABS. marker are skipped
// Addresses above 0xFFFF are refused; names are stored cut to 47 characters.
//
// Checked against: tests/debugger/symbols_test.cpp (including a real SDCC map and NoICE file of a guest program) and
// the fuzz target tests/fuzz/symbols_fuzz.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int SYMTAB_MAX_TABLES = 8;
constexpr int SYMTAB_NAME_CHARS = 16;
constexpr int SYMTAB_ENTRY_NAME_CHARS = 48;
constexpr long SYMTAB_MAX_FILE_BYTES = 4194304;

struct symtab_entry {
    uint16_t address;
    char name[SYMTAB_ENTRY_NAME_CHARS];
};

struct symtab {
    char name[SYMTAB_NAME_CHARS];
    symtab_entry* entries;  // owned (malloc)
    int count;
    int capacity;
    uint16_t lowest;
    uint16_t highest;
};

struct symtab_set {
    symtab tables[SYMTAB_MAX_TABLES];
    int count;
};

// The built-in OS7 label text (476 entries).
extern const char* const SYMBOLS_OS7_TEXT;

// Parses symbol text of `length` bytes into a fresh table (no name); → entry count. Entries that cannot be stored for
// lack of memory are dropped. Free the result's entries with symtab_clear.
int symtab_parse(const char* text, size_t length, symtab* out);
void symtab_clear(symtab* table);
// Replaces the contents of the table called `name` (creating it in the next free slot) with `parsed`, which is
// emptied; → the entry count, or -1 when all eight slots hold other names (then `parsed` is left as it was).
int symtabs_take(symtab_set* set, const char* name, symtab* parsed);

int symtabs_load_text(symtab_set* set, const char* text, const char* name);
// Reads the whole file (at most 4 MiB) into `out` (malloc, caller frees); 0, or -1 when it cannot be read or is larger.
int symtabs_read_file(const char* path, char** out, size_t* length);
int symtabs_load_file(symtab_set* set, const char* path, const char* name);
// The nearest symbol at or below `address` and the offset from it; null when none. A table whose address range holds
// the address beats one whose range does not; then the higher address wins; then the earlier table.
const char* symtabs_at(const symtab_set* set, uint16_t address, int* offset);
// Exact, case-sensitive search over the tables in order, entries in address order; 1 found, 0 not.
int symtabs_find(const symtab_set* set, const char* name, uint16_t* address);
void symtabs_free(symtab_set* set);
int symtabs_total(const symtab_set* set);
// The entry with the global index (tables in order, entries in address order); null when out of range.
const symtab_entry* symtabs_get(const symtab_set* set, int index);
// Global indices of the symbols whose name contains `text` (any case; all when empty), sorted by address then by
// name without regard to case; → how many were written (at most max).
int symtabs_filter(const symtab_set* set, const char* text, int* out, int max);
