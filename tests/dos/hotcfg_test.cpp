// hotcfg through the simulated PC: command line texts and codes, the hot key handled in INT 09h and the popup only
// at the next INT 28h, the menu drawn and the screen restored, M / R / ESC, typing across idle calls, and uninstall
// restoring the vectors (or refusing when another program hooked them later).
#include "dos/hotcfg/hotcfg.h"
#include "dos/korvane_client.h"
#include "tests/dos/dos_fixture.h"

namespace {

// Checks what hotcfg prints, which handlers it chains to and what it leaves on screen, in the
// keyboard ring and in the vector table. The command line test builds a new bench for each case,
// while the resident tests share a fixture that hooks its probes first and installs hotcfg on top
// of them. A test then sets the key to be read, raises INT 09h to request the popup and INT 28h to
// let it run. The results are read from the probe counters, the port writes, the driver's request
// trace and simulated memory. The texts are compared whole, so every space and line end counts.
const std::string usage =
    "HOTCFG -- Korvane autorun config helper\nUsage: HOTCFG /I | /U\n"
    "  /I   install TSR (hotkey Ctrl+Alt+M brings up the menu)\n  /U   uninstall TSR\n"
    "The TSR auto-detects which DOS drive letter KORVANE.SYS\n"
    "assigned to Korvane slot 0 (the autorun.img drive) and uses\n"
    "that for the M)ount Config Disk and R)un Config actions.\n"
    "The detected drive letter is shown at install time.\n";
const std::string installed_on_e = "HOTCFG installed.  Hotkey: Ctrl+Alt+M   Drive: E:\n";

// Counts calls that reach the handlers hotcfg chains to; a key-reading INT 16h that snapshots the screen.
struct probes {
    int keyboard = 0, idle = 0, multiplex = 0;
    // Stays empty until a key is read, so emptiness proves that no popup was waiting. A test that
    // looks for a second popup has to clear it first.
    std::vector<uint8_t> screen_during_key;
    // Returned in AX: scan code in the high byte, character in the low one, so 0x011B is ESC and a
    // plain 'm' has scan code 0.
    uint16_t key = 0;
};

void count_keyboard(dos_pc&, dos_regs&, void* context) {
    ++static_cast<probes*>(context)->keyboard;
}
void count_idle(dos_pc&, dos_regs&, void* context) {
    ++static_cast<probes*>(context)->idle;
}
void count_multiplex(dos_pc&, dos_regs& regs, void* context) {
    ++static_cast<probes*>(context)->multiplex;
    regs.cx = 0xBEEF;  // marks that the call arrived
}
void read_key(dos_pc& pc, dos_regs& regs, void* context) {
    auto* probe = static_cast<probes*>(context);
    // Copies all 80 x 25 cells of 2 bytes, 4000 in total. The copy must be taken here, because the
    // menu is gone again once the idle call returns.
    probe->screen_during_key.assign(dos_mem(pc, {DOS_SCREEN_SEGMENT, 0}), dos_mem(pc, {DOS_SCREEN_SEGMENT, 4000}));
    regs.ax = probe->key;
}

class hotcfg_resident : public ::testing::Test {
protected:
    void SetUp() override {
        // Accepts each request without reply data, so the driver trace is the only thing to
        // inspect.
        bench.adapter = [](const dos_link_request&, std::vector<uint8_t>&) { return 1; };
        // E: holds slot 0 although D: comes first in the text, so choosing the first Korvane drive
        // would give the wrong letter.
        dos_driver_map_drives_text(bench.driver, "D:3,E:0,F:0");
        // The probes must be in place before /I runs, since hotcfg passes calls on to the vectors
        // it finds at install time.
        dos_pc_set_vector(bench.pc, 0x09, dos_pc_add_handler(bench.pc, count_keyboard, &probe));
        dos_pc_set_vector(bench.pc, 0x28, dos_pc_add_handler(bench.pc, count_idle, &probe));
        dos_pc_set_vector(bench.pc, 0x2F, dos_pc_add_handler(bench.pc, count_multiplex, &probe));
        dos_pc_set_vector(bench.pc, 0x16, dos_pc_add_handler(bench.pc, read_key, &probe));
        // The letters repeat every 26 cells and a row has 80, so each row starts two letters
        // further on than the one above. A block restored to the wrong row or column would
        // therefore not match.
        for (uint16_t cell = 0; cell < 2000; ++cell) {  // a recognisable screen
            dos_poke16(bench.pc, {DOS_SCREEN_SEGMENT, static_cast<uint16_t>(cell * 2)},
                       static_cast<uint16_t>(0x0700 | ('a' + cell % 26)));
        }
        for (uint8_t vector : {0x09, 0x28, 0x2F})
            before[vector] = dos_pc_get_vector(bench.pc, vector);
        ASSERT_EQ(bench.run(hotcfg_main, {"hotcfg", "/I"}), 0);
        ASSERT_EQ(bench.pc.out, installed_on_e);
        screen = screen_bytes();
    }
    std::vector<uint8_t> screen_bytes() {
        return {dos_mem(bench.pc, {DOS_SCREEN_SEGMENT, 0}), dos_mem(bench.pc, {DOS_SCREEN_SEGMENT, 4000})};
    }
    // The defaults are Ctrl (0x04) plus Alt (0x08) and the scan code of M. The shift flags are
    // stored before the interrupt because the handler has to find them in the BIOS data area.
    void press_hot_key(uint8_t shift = 0x0C, uint8_t scan = 0x32) {
        dos_poke8(bench.pc, {DOS_BIOS_SEGMENT, DOS_BDA_SHIFT_FLAGS}, shift);
        bench.pc.port60_scan_code = scan;
        dos_regs regs;
        dos_int(bench.pc, 0x09, regs);
    }
    void idle() {
        dos_regs regs;
        regs.ax = 0x2800;
        dos_int(bench.pc, 0x28, regs);
    }
    // Takes every key from the BIOS ring.
    std::string drain_keys() {
        std::string keys;
        uint16_t head = dos_peek16(bench.pc, {DOS_BIOS_SEGMENT, DOS_BDA_KEYBOARD_HEAD});
        uint16_t tail = dos_peek16(bench.pc, {DOS_BIOS_SEGMENT, DOS_BDA_KEYBOARD_TAIL});
        // Equal head and tail mean an empty ring. Each key takes 2 bytes, and the step past the
        // last cell goes back to the start.
        while (head != tail) {
            uint16_t key = dos_peek16(bench.pc, {DOS_BIOS_SEGMENT, head});
            // Keys typed by hotcfg carry no scan code, so this helper also fails on keys pushed
            // with a real one.
            EXPECT_EQ(key >> 8, 0) << "scan code";
            keys += static_cast<char>(key & 0xFF);
            head =
                static_cast<uint16_t>(head + 2 >= DOS_BDA_KEYBOARD_RING_END ? DOS_BDA_KEYBOARD_RING_START : head + 2);
        }
        dos_poke16(bench.pc, {DOS_BIOS_SEGMENT, DOS_BDA_KEYBOARD_HEAD}, tail);
        return keys;
    }

    dos_bench bench;
    probes probe;
    // Indexed by vector number; only the three vectors that the fixture saves are filled in.
    dos_far before[256];
    std::vector<uint8_t> screen;
};

TEST(hotcfg, command_line_texts_and_exit_codes) {
    // "/Install" is rejected, so a switch must match as a whole and not just by its first letter.
    // Lower case and a leading dash are accepted. With "D:1" a Korvane drive exists, but it is not
    // slot 0, which gives the same answer as having no drive.
    struct {
        std::vector<std::string> argv;
        const char* drives;
        std::string out;
        int exit_code;
    } cases[] = {
        {{"hotcfg"}, "E:0", usage, 0},
        {{"hotcfg", "/X"}, "E:0", usage, 1},
        {{"hotcfg", "/Install"}, "E:0", usage, 1},
        {{"hotcfg", "/u"}, "E:0", "HOTCFG not installed.\n", 1},
        {{"hotcfg", "-i"}, "D:1", "No Korvane drive (slot 0) found. Is KORVANE.SYS loaded?\n", 1},
        {{"hotcfg", "-i"}, "", "No Korvane drive (slot 0) found. Is KORVANE.SYS loaded?\n", 1},
        {{"hotcfg", "-i"}, "E:0", installed_on_e, 0},
    };
    for (const auto& c : cases) {
        dos_bench bench;
        dos_driver_map_drives_text(bench.driver, c.drives);
        EXPECT_EQ(bench.run(hotcfg_main, c.argv), c.exit_code) << c.argv.back();
        EXPECT_EQ(bench.pc.out, c.out) << c.argv.back();
    }
    // Both installs must run on one bench, because the second has to find the first one resident.
    // The output holds only the text of the latest run.
    dos_bench bench;
    dos_driver_map_drives_text(bench.driver, "E:0");
    ASSERT_EQ(bench.run(hotcfg_main, {"hotcfg", "/I"}), 0);
    EXPECT_EQ(bench.run(hotcfg_main, {"hotcfg", "/i"}), 1);
    EXPECT_EQ(bench.pc.out, "HOTCFG already installed.\n");
}

TEST_F(hotcfg_resident, hot_key_pops_the_menu_only_at_the_next_idle_call) {
    press_hot_key(0x04);        // Ctrl alone: an ordinary key for the BIOS
    press_hot_key(0x0C, 0x31);  // Ctrl+Alt+N
    EXPECT_EQ(probe.keyboard, 2);
    EXPECT_TRUE(bench.pc.port_writes.empty());

    // A nonzero value shows that the other bits of port 61h survive the acknowledgement: 0x30 goes
    // out with bit 7 set as 0xB0, then again as 0x30. The end of interrupt, 0x20 to port 0x20,
    // comes last.
    bench.pc.port61_value = 0x30;
    press_hot_key();
    EXPECT_EQ(probe.keyboard, 2);  // swallowed
    EXPECT_EQ(bench.pc.port_writes,
              (std::vector<std::pair<uint16_t, uint8_t>>{{0x61, 0xB0}, {0x61, 0x30}, {0x20, 0x20}}));
    EXPECT_EQ(screen_bytes(), screen);  // nothing drawn inside the keyboard interrupt
    EXPECT_TRUE(probe.screen_during_key.empty());

    probe.key = 0x011B;  // ESC
    idle();
    EXPECT_EQ(probe.idle, 1);  // passed on
    ASSERT_FALSE(probe.screen_during_key.empty());
    EXPECT_EQ(screen_bytes(), screen);        // restored
    EXPECT_TRUE(bench.driver.trace.empty());  // ESC sends nothing

    // The menu as it stood while waiting for the key.
    const char* rows[] = {
        "\xDA\xC4\xC4\xC4\xC4\xC4\xC4 Korvane \xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF", "\xB3 M) Mount Config Disk \xB3",
        "\xB3 R) Run Config        \xB3", "\xB3 ESC) Cancel          \xB3",
        "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9"};
    // In row 3 the frame, a space and "ESC)" fill columns 0 to 5, so the text from column 6 to 22
    // is 0x17. The right border in column 23 is bright in each row and is tested separately.
    const int bright_until[] = {23, 3, 3, 5, 23};  // last column drawn 0x1F before the item text
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 24; ++column) {
            // The 24 x 5 box is centred on the 80 x 25 screen, at column 28 and row 10, so its
            // first cell lies at byte (10 * 80 + 28) * 2 = 1656.
            size_t at = static_cast<size_t>(((10 + row) * 80 + 28 + column) * 2);
            EXPECT_EQ(probe.screen_during_key[at], static_cast<uint8_t>(rows[row][column])) << row << "," << column;
            bool bright = column <= bright_until[row] || column == 23;
            EXPECT_EQ(probe.screen_during_key[at + 1], bright ? 0x1F : 0x17) << row << "," << column;
        }
    }
    EXPECT_EQ(probe.screen_during_key[static_cast<size_t>((10 * 80 + 27) * 2)], screen[(10 * 80 + 27) * 2]);

    probe.screen_during_key.clear();
    idle();  // no second popup
    EXPECT_TRUE(probe.screen_during_key.empty());
}

TEST_F(hotcfg_resident, mount_sets_the_config_boot_mode_and_run_types_the_command) {
    probe.key = 'm';
    press_hot_key();
    idle();
    ASSERT_EQ(bench.driver.trace.size(), 1u);
    const auto& request = bench.driver.trace[0];
    EXPECT_EQ(request.device, 0x70);
    EXPECT_EQ(request.command, 0xD6);
    ASSERT_EQ(request.params.size(), 1u);
    EXPECT_EQ(request.params[0].size, 1);
    EXPECT_EQ(request.params[0].value, 0u);
    EXPECT_EQ(drain_keys(), "");

    // A ring with 15 free cells takes the whole command in one pass.
    probe.key = 'R';
    press_hot_key();
    // The hot key itself left nothing in the ring. One of its 16 cells stays unused so that full
    // and empty can be told apart, and the command with its carriage return needs 14.
    EXPECT_EQ(dos_keyboard_free_cells(bench.pc), 15);
    idle();
    // The trace still holds the request from M, so the second 0xD6 shows that R sends the same
    // request before it types.
    EXPECT_EQ(bench.commands(), (std::vector<int>{0xD6, 0xD6}));
    EXPECT_EQ(drain_keys(), "E:\\CONFIG.EXE\r");
    idle();
    EXPECT_EQ(drain_keys(), "");

    // With 5 free cells the rest follows at later idle calls.
    for (int i = 0; i < 10; ++i)
        dos_keyboard_push(bench.pc, 'x', 0x2D);
    probe.key = 'r';
    press_hot_key();
    idle();
    // Ten x keys and the first five characters, "E:\CO", fill the ring; nine more are still to be
    // typed.
    EXPECT_EQ(dos_keyboard_free_cells(bench.pc), 0);
    std::string typed;
    // The full text is 10 + 14 = 24 keys. Five passes of four take 20, and the final drain takes
    // the other four. By then the x keys, whose scan code the drain would reject, have long been
    // read.
    for (int pass = 0; pass < 5 && typed.size() < 24; ++pass) {
        std::string keys;
        uint16_t head = dos_peek16(bench.pc, {DOS_BIOS_SEGMENT, DOS_BDA_KEYBOARD_HEAD});
        uint16_t tail = dos_peek16(bench.pc, {DOS_BIOS_SEGMENT, DOS_BDA_KEYBOARD_TAIL});
        while (head != tail) {  // the program reads 4 keys between idle calls
            if (keys.size() == 4) break;
            keys += static_cast<char>(dos_peek8(bench.pc, {DOS_BIOS_SEGMENT, head}));
            head =
                static_cast<uint16_t>(head + 2 >= DOS_BDA_KEYBOARD_RING_END ? DOS_BDA_KEYBOARD_RING_START : head + 2);
        }
        // The new head must be stored before the idle call, or hotcfg would still see a full ring.
        dos_poke16(bench.pc, {DOS_BIOS_SEGMENT, DOS_BDA_KEYBOARD_HEAD}, head);
        typed += keys;
        idle();
    }
    typed += drain_keys();
    EXPECT_EQ(typed, "xxxxxxxxxxE:\\CONFIG.EXE\r");
}

TEST_F(hotcfg_resident, multiplex_answers_and_uninstall_restores_the_vectors) {
    probe.multiplex = 0;  // the install's own check went down the chain
    dos_regs regs;
    regs.ax = 0xCF01;
    dos_int(bench.pc, 0x2F, regs);
    EXPECT_EQ(regs.ax & 0xFF, 0xFF);
    uint16_t psp = regs.bx;
    regs = {};
    regs.ax = 0xCF05;  // not ours: passed on
    dos_int(bench.pc, 0x2F, regs);
    EXPECT_EQ(regs.cx, 0xBEEF);
    regs = {};
    regs.ax = 0x1100;
    dos_int(bench.pc, 0x2F, regs);
    // Only the two foreign calls arrived; the installation check 0xCF01 was answered by hotcfg and
    // not passed on.
    EXPECT_EQ(probe.multiplex, 2);

    // Counted while hotcfg is resident, so that the drop after /U can be measured.
    size_t blocks_in_use = 0;
    for (const auto& block : bench.pc.blocks)
        blocks_in_use += block.in_use;
    EXPECT_EQ(bench.run(hotcfg_main, {"hotcfg", "/U"}), 0);
    EXPECT_EQ(bench.pc.out, "HOTCFG uninstalled.\n");
    for (uint8_t vector : {0x09, 0x28, 0x2F})
        EXPECT_EQ(dos_pc_get_vector(bench.pc, vector), before[vector]);
    size_t still_in_use = 0;
    for (const auto& block : bench.pc.blocks) {
        still_in_use += block.in_use;
        EXPECT_FALSE(block.in_use && block.segment == psp);
    }
    EXPECT_EQ(still_in_use, blocks_in_use - 2);  // the resident PSP and its environment
    EXPECT_EQ(bench.run(hotcfg_main, {"hotcfg", "/U"}), 1);
    EXPECT_EQ(bench.pc.out, "HOTCFG not installed.\n");
}

TEST_F(hotcfg_resident, uninstall_is_refused_after_another_program_hooked_a_vector) {
    // The later handler reads this variable through its context pointer, so it has to outlive
    // every INT 28h raised in the test.
    dos_far ours = dos_pc_get_vector(bench.pc, 0x28);
    dos_far later = dos_pc_add_handler(
        bench.pc,
        [](dos_pc& pc, dos_regs& regs, void* previous) { dos_call_far(pc, *static_cast<dos_far*>(previous), regs); },
        &ours);
    dos_pc_set_vector(bench.pc, 0x28, later);
    EXPECT_EQ(bench.run(hotcfg_main, {"hotcfg", "/U"}), 1);
    EXPECT_EQ(bench.pc.out, "Uninstall request was not acknowledged.\n");
    EXPECT_EQ(dos_pc_get_vector(bench.pc, 0x28), later);
    // One foreign hook keeps all of hotcfg in place: INT 09h is not given back either, although
    // nobody hooked it later.
    EXPECT_NE(dos_pc_get_vector(bench.pc, 0x09), before[0x09]);  // still installed
}

}  // namespace
