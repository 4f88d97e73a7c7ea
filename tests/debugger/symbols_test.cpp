// Symbol tables: the text forms (plain, NoICE, equates, SDCC linker maps), the built-in OS7 table, nearest-symbol
// lookup, search, the filter, and the debugger's user labels and file loading.
#include "debugger/symbols.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "debugger/debugger.h"

namespace {

// Owns the symbol set of one test. It starts zeroed, with no tables, and the destructor frees
// whatever was loaded, also when a failed ASSERT leaves the test body early.
struct set_guard {
    symtab_set set{};
    ~set_guard() { symtabs_free(&set); }
};

// Returns the address and name pairs of the tables called name, in stored order, so a comparison
// checks the sorting as well as the parsing. A name that matches no table gives an empty vector.
std::vector<std::pair<int, std::string>> entries_of(const symtab_set& set, const char* name) {
    std::vector<std::pair<int, std::string>> out;
    for (int t = 0; t < set.count; ++t)
        if (std::string(set.tables[t].name) == name)
            for (int i = 0; i < set.tables[t].count; ++i)
                out.emplace_back(set.tables[t].entries[i].address, set.tables[t].entries[i].name);
    return out;
}

TEST(Symbols, LineForms) {
    set_guard g;
    const char* text =
        "# comment\n"
        "C000 main\n"
        "0xC010 second\n"
        "c020 third ; comment\n"
        "ffff top\n"
        "10000 big\n"
        "-1 neg\n"
        "+10 plus\n"
        "C000h suffixed\n"
        "C030 ;notaname\n"
        "DEF _noice 0x020A\n"
        "DEF l__CODE 0x11AD\n"
        "ADD EQU 5\n"
        "BEEF equ $C040\n"
        "label: EQU 0C050h\n"
        "other = $C060\n"
        "justone\n"
        "\n";
    // ADD and BEEF are also valid hex numbers, so the equate form has to win over the plain one:
    // "ADD EQU 5" must give ADD at 5, not a label EQU at 0ADD. "10000 big" is past FFFF and "-1
    // neg" is below zero, so both are dropped, while "+10 plus" is read as hex 10.
    ASSERT_EQ(symtabs_load_text(&g.set, text, "user"), 10);
    // Address order, not file order: ADD stands on the thirteenth line of the text but comes first
    // because its value is 5.
    const std::vector<std::pair<int, std::string>> expected = {
        {0x0005, "ADD"},  {0x0010, "plus"},   {0x020A, "_noice"}, {0xC000, "main"},  {0xC010, "second"},
        {0xC020, "third"}, {0xC040, "BEEF"},  {0xC050, "label"},  {0xC060, "other"}, {0xFFFF, "top"},
    };
    // "C000h suffixed" is not the plain form (the first word must be the number) and is skipped; so are the
    // NoICE segment length and the line without a name.
    EXPECT_EQ(entries_of(g.set, "user"), expected);
}

TEST(Symbols, WindowsLineEndsLongLinesAndLongNames) {
    set_guard g;
    const std::string long_line = "C000 " + std::string(200, 'x') + "\n";
    const std::string text = "8000 first\r\n8001 second\r\n" + long_line + "8002 " + std::string(60, 'n') + "\r\n";
    // Four lines give three labels: the one with 200 x's is dropped whole and reading picks up
    // again at the line after it. The carriage return must not end up in a name, and the 60 n's
    // are cut to 47.
    ASSERT_EQ(symtabs_load_text(&g.set, text.c_str(), "user"), 3);
    auto got = entries_of(g.set, "user");
    EXPECT_EQ(got[0].second, "first");
    EXPECT_EQ(got[1].second, "second");
    EXPECT_EQ(got[2].second, std::string(47, 'n'));
    // A long last line without a line feed ends the reading.
    set_guard h;
    const std::string tail = "8000 a\n9000 " + std::string(200, 'z');
    EXPECT_EQ(symtabs_load_text(&h.set, tail.c_str(), "user"), 1);
}

TEST(Symbols, BuiltInTableLookupsAndFilter) {
    set_guard g;
    ASSERT_EQ(symtabs_load_text(&g.set, SYMBOLS_OS7_TEXT, "os7"), 476);
    uint16_t address = 0;
    ASSERT_EQ(symtabs_find(&g.set, "RAND_GEN", &address), 1);
    EXPECT_EQ(address, 0x003B);  // the internal label wins over the jump-table entry at 1FFD
    // A lookup by name needs the exact case, unlike the filter further down.
    EXPECT_EQ(symtabs_find(&g.set, "rand_gen", &address), 0);
    ASSERT_EQ(symtabs_load_text(&g.set, "8000 start\n9000 finish\n", "user"), 2);
    int offset = -1;
    EXPECT_STREQ(symtabs_at(&g.set, 0x8010, &offset), "start");
    EXPECT_EQ(offset, 0x10);
    // The highest label at or below 2100 is the jump-table entry at 1FFD, and 2100 - 1FFD = 103.
    // The user labels start at 8000 and so play no part.
    EXPECT_STREQ(symtabs_at(&g.set, 0x2100, &offset), "RAND_GEN");
    EXPECT_EQ(offset, 0x103);
    // The whole OS7 table's names containing "vram", any case, by address then name.
    int indices[64];
    const int n = symtabs_filter(&g.set, "vram", indices, 64);
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.push_back(symtabs_get(&g.set, indices[i])->name);
    // A name such as GET_VRAM comes up several times because the filter lists entries, not
    // distinct names.
    const std::vector<std::string> expected = {
        "OS_IN_VRAM", "FILL_VRAM", "GET_VRAM_P", "GET_VRAMQ", "GET_VRAM",
        "PUT_VRAM_P", "PUT_VRAMQ", "PUT_VRAM", "VRAM_WRITEQ", "VRAM_WRITE", "VRAM_READ_P", "VRAM_READQ",
        "VRAM_READ", "GET_VRAM", "FILL_VRAM", "GET_VRAMP", "PUT_VRAMP", "WRITE_VRAMP", "READ_VRAMP", "GET_VRAM",
        "PUT_VRAM", "WRITE_VRAM", "READ_VRAM"};
    EXPECT_EQ(names, expected);
    // An empty filter matches everything, here 476 + 2 labels, but the count returned stops at the
    // room in the array.
    EXPECT_EQ(symtabs_filter(&g.set, "", indices, 64), 64);
}

TEST(Symbols, ZeroBytesSeparateWordsInsteadOfHidingNames) {
    // The length of 20 is given because the constructor would otherwise stop at the first zero
    // byte and the parser would see just "ffff ".
    const std::string text("ffff \0\0top\n8000 a\0b\n", 20);
    symtab table;
    ASSERT_EQ(symtab_parse(text.data(), text.size(), &table), 2);
    EXPECT_STREQ(table.entries[0].name, "a");
    EXPECT_STREQ(table.entries[1].name, "top");
    // This table was parsed on its own and belongs to no set_guard, so it is cleared by hand.
    symtab_clear(&table);
}

TEST(Symbols, ANinthTableIsRefused) {
    set_guard g;
    // Tables "0" to "7" fill all eight places of the set.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(symtabs_load_text(&g.set, "1 a\n", std::to_string(i).c_str()), 1);
    EXPECT_EQ(symtabs_load_text(&g.set, "1 a\n", "ninth"), -1);
    EXPECT_EQ(symtabs_load_text(&g.set, "1 a\n2 b\n", "3"), 2);  // an existing name is replaced
}

// Path of a file left by the build of the guest program "cpu", so that build has to run before the
// test that uses it.
std::string guest_object(const char* file) {
    return std::string(KZ_BINARY_DIR) + "/guest/obj/cpu/" + file;
}

TEST(Symbols, RealSdccMapAndNoiceFileOfAGuestProgram) {
    for (const char* file : {"cpu.map", "cpu.noi"}) {
        SCOPED_TRACE(file);
        set_guard g;
        ASSERT_GT(symtabs_load_file(&g.set, guest_object(file).c_str(), "user"), 20);
        uint16_t address = 0;
        ASSERT_EQ(symtabs_find(&g.set, "_main", &address), 1);
        EXPECT_GE(address, 0x8000);
        EXPECT_EQ(symtabs_find(&g.set, "kz_start", &address), 1);
        // The exact start address, where _main above just has to lie in cartridge space, which
        // begins at 8000.
        EXPECT_EQ(address, 0x8024);
        EXPECT_EQ(symtabs_find(&g.set, "s__CODE", &address), 1);
        EXPECT_EQ(symtabs_find(&g.set, "l__CODE", &address), 0);  // a length, not an address
        EXPECT_EQ(symtabs_find(&g.set, "rea", &address), 0);       // no header word read as "A" + name
    }
}

TEST(Symbols, DebuggerFileLoadingAndLabels) {
    colecodebug* dbg = colecodebug_create();
    ASSERT_NE(dbg, nullptr);
    // The process id keeps test runs going on at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("kz_symbols_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string one = (dir / "one.sym").string(), two = (dir / "two.sym").string();
    // The unnamed stream is destroyed at the end of the statement, which writes the file out
    // before it is loaded.
    std::ofstream(one) << "8000 first\n8100 alpha\n";
    std::ofstream(two) << "8200 beta\n";
    char msg[256];
    EXPECT_EQ(colecodebug_load_symbols(dbg, one.c_str(), msg, sizeof msg), 2);
    EXPECT_EQ(std::string(msg), "2 labels from " + one);
    EXPECT_EQ(colecodebug_set_label(dbg, 0x9000, "mine"), 0);
    EXPECT_EQ(colecodebug_load_symbols(dbg, two.c_str(), msg, sizeof msg), 1);
    EXPECT_EQ(std::string(msg), "1 label from " + two);
    EXPECT_EQ(colecodebug_label_address(dbg, "first"), -1);  // the second file replaced the first
    EXPECT_EQ(colecodebug_label_address(dbg, "beta"), 0x8200);
    // Labels set by hand outlive the loading of another file.
    EXPECT_EQ(colecodebug_label_address(dbg, "mine"), 0x9000);
    EXPECT_EQ(colecodebug_label_address(dbg, "RAND_GEN"), 0x003B);
    EXPECT_EQ(colecodebug_load_symbols(dbg, (dir / "missing").c_str(), msg, sizeof msg), -1);
    EXPECT_EQ(std::string(msg), "could not read " + (dir / "missing").string());
    // Labels: bad names refused; a name of 90 characters is cut and does not swallow the next label.
    EXPECT_EQ(colecodebug_set_label(dbg, 0x9001, "two words"), -1);
    EXPECT_EQ(colecodebug_set_label(dbg, 0x9001, "semi;colon"), -1);
    EXPECT_EQ(colecodebug_set_label(dbg, 0x9001, ""), -1);
    EXPECT_EQ(colecodebug_set_label(dbg, 0x9002, std::string(90, 'q').c_str()), 0);
    EXPECT_EQ(colecodebug_set_label(dbg, 0x9003, "after"), 0);
    EXPECT_EQ(colecodebug_label_address(dbg, "after"), 0x9003);
    EXPECT_EQ(colecodebug_label_address(dbg, std::string(47, 'q').c_str()), 0x9002);
    char name[64];
    EXPECT_EQ(colecodebug_address_label(dbg, 0x9003, name, sizeof name), 5);
    EXPECT_STREQ(name, "after");
    // The label must sit at the very address: "after" is one byte below, and no nearest-symbol
    // search is made.
    EXPECT_EQ(colecodebug_address_label(dbg, 0x9004, name, sizeof name), 0);
    const unsigned generation = colecodebug_symbols_generation(dbg);
    colecodebug_clear_symbols(dbg);
    EXPECT_NE(colecodebug_symbols_generation(dbg), generation);
    // Clearing drops the file's labels and those set by hand; the 476 built-in ones stay.
    EXPECT_EQ(colecodebug_symbols_count(dbg), 476);
    EXPECT_EQ(colecodebug_label_address(dbg, "after"), -1);
    // A file over 4 MiB is refused.
    const std::string big = (dir / "big.sym").string();
    {
        // The inner block closes the stream, so the whole file is on disk before the load.
        std::ofstream out(big);
        const std::string line(99, 'x');
        // 42000 lines of 100 bytes with the line feed make 4200000 bytes, just over the limit of
        // 4194304.
        for (int i = 0; i < 42000; ++i) out << line << '\n';
    }
    EXPECT_EQ(colecodebug_load_symbols(dbg, big.c_str(), msg, sizeof msg), -1);
    std::filesystem::remove_all(dir);
    colecodebug_destroy(dbg);
}

}  // namespace
