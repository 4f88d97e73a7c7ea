// Fuzz target for the symbol-file reader: any bytes (embedded zeros included) as a symbol file. Every table that loads
// must be sorted, hold only addresses up to 0xFFFF and terminated names of at most 47 characters, and answer
// lookups; the nearest-symbol and filter operations must stay inside the table.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "debugger/symbols.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    symtab table;
    const int count = symtab_parse(reinterpret_cast<const char*>(data), size, &table);
    if (count != table.count) std::abort();
    for (int i = 0; i < table.count; ++i) {
        const symtab_entry& entry = table.entries[i];
        if (std::memchr(entry.name, '\0', sizeof entry.name) == nullptr || entry.name[0] == '\0') std::abort();
        if (i > 0 && table.entries[i - 1].address > entry.address) std::abort();
    }
    symtab_set set{};
    if (symtabs_take(&set, "user", &table) != count) std::abort();
    int offset = 0;
    for (unsigned address = 0; address < 0x10000; address += 0x1111) {
        const char* name = symtabs_at(&set, static_cast<uint16_t>(address), &offset);
        if (name != nullptr && (offset < 0 || offset > 0xFFFF)) std::abort();
    }
    int indices[16];
    const int found = symtabs_filter(&set, size > 0 ? "a" : "", indices, 16);
    for (int i = 0; i < found; ++i)
        if (symtabs_get(&set, indices[i]) == nullptr) std::abort();
    symtabs_free(&set);
    symtab_clear(&table);
    return 0;
}
