// The memory map and cartridge reports against machine states set up on purpose through the console: game mode with
// and without the Super Game Module (its RAM switched on, then over the BIOS), ADAM mode through every memory
// control code and the ROM overlay, and the adapter cartridge serving each kind it plans by itself (megacart with
// its bank switched by the CPU, xin1, appbank, a flat image claiming the mailbox). The runner's banked device
// (activision, sgc, megacart) is covered by the cart_map transcript (extra.cmake).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "adapter/korvane_cart.h"
#include "core/colmap.h"
#include "debugger/console.h"
#include "debugger/reports.h"
#include "debugger_fixture.h"

namespace {

using bytes = std::vector<uint8_t>;

std::string console(colecodebug* dbg, const char* line) {
    static char out[16384];
    colecodebug_command(dbg, line, out, sizeof out);
    return out;
}

// Runs the lines for their effect and returns the answer of the last one.
std::string console_lines(colecodebug* dbg, const std::vector<const char*>& lines) {
    std::string last;
    for (const char* line : lines)
        last = console(dbg, line);
    return last;
}

constexpr uint16_t loop_address = 0x8030;

// Stops the machine on its first instruction at the loop (JR $ at 0x8030).
void stop_at_loop(debugged_machine& m) {
    char err[64];
    colecodebug_breakpoint_add(m.dbg, COLECODEBUG_BP_EXEC, loop_address, loop_address, nullptr, err, sizeof err);
    ASSERT_EQ(m.until_stop([&] { m.start_thread(); }), "breakpoint: exec $8030");
    colecodebug_breakpoint_clear(m.dbg);
}

// Starts the emulator thread with a pause requested: the machine stops in its first frame.
std::string start_paused(debugged_machine& m) {
    return m.until_stop([&] {
        colecodebug_pause(m.dbg);
        m.start_thread();
    });
}

bytes looping_cartridge() {
    return make_cartridge(loop_address, {{loop_address, {0x18, 0xFE}}});
}

const char* const game_mode_map =
    "$0000-$1FFF  OS7 BIOS ROM (read only)\n"
    "$2000-$5FFF  open bus (unpopulated) (no read) (read only)\n"
    "$6000-$63FF  Console RAM (1K)\n"
    "$6400-$7FFF  Console RAM (mirror of $6000-$63FF)\n"
    "$8000-$FFFF  Cartridge (flat, 32768 bytes) (read only)\n";

TEST(MachineMap, GameModeWithoutAndWithTheSuperGameModule) {
    {
        debugged_machine m(looping_cartridge(), 0);
        stop_at_loop(m);
        EXPECT_EQ(console(m.dbg, "map"), game_mode_map);
        EXPECT_EQ(console(m.dbg, "cart"), "ColecoVision, cartridge ROM (32768 bytes)\n");
        // The port that switches the module's RAM on does nothing without the module.
        EXPECT_EQ(console_lines(m.dbg, {"poke 6100 $d3 $53 $d3 $7f", "set a 1", "set pc $6100", "step", "map"}),
                  game_mode_map);
    }
    debugged_machine m(looping_cartridge(), 1);
    stop_at_loop(m);
    EXPECT_EQ(console(m.dbg, "map"), game_mode_map);
    EXPECT_EQ(console(m.dbg, "cart"), "ColecoVision, cartridge ROM (32768 bytes), Super Game Module\n");
    // OUT ($53),1 switches the module's 24K on; OUT ($7F),$0D then puts its RAM over the BIOS. The code sits in the
    // first 1K of console RAM, which the module's RAM maps to the same bytes.
    EXPECT_EQ(console_lines(m.dbg, {"poke 6100 $d3 $53 $d3 $7f", "set a 1", "set pc $6100", "step", "map"}),
              "$0000-$1FFF  OS7 BIOS ROM (read only)\n"
              "$2000-$7FFF  SGM RAM\n"
              "$8000-$FFFF  Cartridge (flat, 32768 bytes) (read only)\n");
    EXPECT_EQ(console_lines(m.dbg, {"set a $0d", "step", "map"}),
              "$0000-$1FFF  SGM RAM (over the BIOS)\n"
              "$2000-$7FFF  SGM RAM\n"
              "$8000-$FFFF  Cartridge (flat, 32768 bytes) (read only)\n");
    colecodebug_region regions[2];
    EXPECT_EQ(colecodebug_memory_map(m.dbg, regions, 2), 2);  // the list stops at max
    EXPECT_EQ(regions[1].last, 0x7FFF);
}

struct cart_deleter {
    void operator()(coleco_cart* cart) const { coleco_cart_destroy(cart); }
};
using cart_ptr = std::unique_ptr<coleco_cart, cart_deleter>;

int adapter_source(void* user, colecodebug_cart_device* out) {
    out->is_adapter = 1;
    coleco_cart_get_info(static_cast<const coleco_cart*>(user), &out->info);
    return 1;
}

// An ADAM-mode machine: the 32K ROM loops at 0 (JR $), the 8K overlay is filled with NOPs; the adapter cartridge
// serves a 128K megacart in the slot.
adamcore* adam_machine(coleco_cart* cart) {
    static bytes rom8(ADAMCORE_ADAM_ROM8_BYTES, 0x00);
    static bytes rom32(ADAMCORE_ADAM_ROM32_BYTES, 0xFF);
    rom32[0] = 0x18;
    rom32[1] = 0xFE;
    adamcore_config config{};
    config.bios_data = kz_guest_image_find("openboot")->data;
    config.adam_rom8_data = rom8.data();
    config.adam_rom32_data = rom32.data();
    config.machine_kind = 0;
    config.sgm = 1;  // game mode only: ADAM mode has no module
    adamcore* core = adamcore_create(&config);
    if (core != nullptr) adamcore_set_cart_ops(core, coleco_cart_ops(), cart);
    return core;
}

TEST(MachineMap, AdamModeThroughEveryMemoryControlCode) {
    const kz_guest_image* megacart = kz_guest_image_find("megacart");
    ASSERT_NE(megacart, nullptr);
    cart_ptr cart(coleco_cart_create(megacart->data, megacart->size, "127.0.0.1:1"));
    ASSERT_TRUE(cart);
    debugged_machine m(adam_machine(cart.get()));
    colecodebug_set_cart_source(m.dbg, adapter_source, cart.get());
    ASSERT_EQ(start_paused(m).rfind("paused at $0000", 0), 0u);
    // Code 0: the 32K ROM, writes ignored; upper code 0: RAM.
    EXPECT_EQ(console(m.dbg, "map"),
              "$0000-$7FFF  ADAM ROM (32K) (read only)\n"
              "$8000-$FFFF  RAM\n");
    EXPECT_EQ(console_lines(m.dbg, {"poke 0100 $aa", "mem 0100 1"}), "0100: FF" + std::string(47, ' ') + ".\n");
    EXPECT_EQ(console(m.dbg, "cart"), "ADAM, Korvane cartridge (megacart 131072 bytes, bank 0, link down)\n");
    // OUT ($3F),2 overlays the 8K ROM; OUT ($7F),A sets the memory control. Code runs from upper RAM first.
    const std::string overlay =
        console_lines(m.dbg, {"poke 8000 $d3 $7f $d3 $3f", "set a 2", "set pc $8002", "step", "map"});
    EXPECT_EQ(overlay,
              "$0000-$5FFF  ADAM ROM (32K) (read only)\n"
              "$6000-$7FFF  ADAM ROM (8K overlay, net register bit 1) (read only)\n"
              "$8000-$FFFF  RAM\n");
    EXPECT_EQ(console_lines(m.dbg, {"print [$6000]"}), "$0000  0  %0000000000000000\n");
    struct step_case {
        const char* before;
        const char* a;
        const char* pc;
        const char* map;
    };
    const step_case cases[] = {
        {"", "1", "$8000", "$0000-$7FFF  RAM (memory control 01)\n$8000-$FFFF  RAM\n"},
        {"", "2", "$8000", "$0000-$7FFF  Expansion RAM (memory control 02)\n$8000-$FFFF  RAM\n"},
        // Code 3 in ADAM mode: the BIOS, then RAM all the way (no open bus, no mirrored console RAM).
        // (one RAM: the lower and upper halves are the same 64K, so the regions merge)
        {"", "3", "$8000", "$0000-$1FFF  OS7 BIOS ROM (read only)\n$2000-$FFFF  RAM\n"},
        // From here the code runs in lower RAM at $4000 while the upper half changes.
        {"poke 4000 $d3 $7f", "7", "$4000",
         "$0000-$1FFF  OS7 BIOS ROM (read only)\n$2000-$7FFF  RAM\n"
         "$8000-$FFFF  open bus (socket empty, writes go to the cartridge) (no read) (read only)\n"},
        {"", "$0b", "$4000", "$0000-$1FFF  OS7 BIOS ROM (read only)\n$2000-$7FFF  RAM\n$8000-$FFFF  Expansion RAM\n"},
        {"", "$0f", "$4000",
         "$0000-$1FFF  OS7 BIOS ROM (read only)\n$2000-$7FFF  RAM\n"
         "$8000-$BFFF  Cartridge (megacart, fixed bank) (read only)\n"
         "$C000-$FFFF  Cartridge (megacart, bank 0) (read only)\n"},
    };
    for (const step_case& c : cases) {
        console(m.dbg, c.before);
        console(m.dbg, (std::string("set a ") + c.a).c_str());
        console(m.dbg, (std::string("set pc ") + c.pc).c_str());
        console(m.dbg, "step");
        EXPECT_EQ(console(m.dbg, "map"), c.map) << "memory control " << c.a;
    }
}

// The adapter cartridge serving each kind it plans by itself, in game mode: the map's cartridge lines and the
// summary. The megacart's bank follows the CPU's read of a hot spot.
TEST(MachineMap, AdapterCartridgeOfEachKind) {
    bytes appbank(48 * 1024, 0xFF);
    appbank[0] = 0xAA;
    appbank[1] = 0x55;
    std::memcpy(&appbank[COLMAP_SIGNATURE_OFFSET], "KORV", 4);
    const kz_guest_image* megacart = kz_guest_image_find("megacart");
    const kz_guest_image* xin1 = kz_guest_image_find("xin1");
    const kz_guest_image* mailbox = kz_guest_image_find("mailbox");
    ASSERT_TRUE(megacart && xin1 && mailbox);
    struct kind_case {
        const uint8_t* image;
        uint32_t size;
        const char* cart_lines;
        const char* summary;
    };
    const kind_case cases[] = {
        {megacart->data, megacart->size,
         "$8000-$BFFF  Cartridge (megacart, fixed bank) (read only)\n"
         "$C000-$FFFF  Cartridge (megacart, bank 3) (read only)\n",
         "ColecoVision, Korvane cartridge (megacart 131072 bytes, bank 3, link down)\n"},
        {xin1->data, xin1->size, "$8000-$FFFF  Cartridge (xin1, 1048576 bytes) (read only)\n",
         "ColecoVision, Korvane cartridge (xin1 1048576 bytes, link down)\n"},
        {appbank.data(), static_cast<uint32_t>(appbank.size()),
         "$8000-$FFFF  Cartridge (appbank, 49152 bytes) (read only)\n",
         "ColecoVision, Korvane cartridge (appbank 49152 bytes, link down, mailbox live)\n"},
        {mailbox->data, mailbox->size, "$8000-$FFFF  Cartridge (flat, 32768 bytes) (read only)\n",
         "ColecoVision, Korvane cartridge (flat 32768 bytes, link down, mailbox live)\n"},
    };
    for (const kind_case& c : cases) {
        cart_ptr cart(coleco_cart_create(c.image, c.size, "127.0.0.1:1"));
        ASSERT_TRUE(cart);
        const kz_guest_image* boot = kz_guest_image_find("openboot");
        adamcore_config config{};
        config.bios_data = boot->data;
        config.machine_kind = 1;
        adamcore* core = adamcore_create(&config);
        ASSERT_NE(core, nullptr);
        adamcore_set_cart_ops(core, coleco_cart_ops(), cart.get());
        debugged_machine m(core);
        colecodebug_set_cart_source(m.dbg, adapter_source, cart.get());
        ASSERT_EQ(start_paused(m).rfind("paused at", 0), 0u);
        // LD A,($FFC3) from console RAM: a megacart hot spot (bank 3); the other kinds ignore it.
        console_lines(m.dbg, {"poke 6100 $3a $c3 $ff", "set pc $6100", "step"});
        const std::string map = console(m.dbg, "map");
        const size_t cart_at = map.find("$8000-");
        ASSERT_NE(cart_at, std::string::npos) << map;
        EXPECT_EQ(map.substr(cart_at), c.cart_lines);
        EXPECT_EQ(console(m.dbg, "cart"), c.summary);
        colecodebug_cart record;
        ASSERT_EQ(colecodebug_cart_info(m.dbg, &record), 1);
        EXPECT_EQ(record.adapter, 1);
        EXPECT_STREQ(record.endpoint, "127.0.0.1:1");
        m.stop_thread();
    }
}

TEST(MachineMap, RunningMachineAndNoMachine) {
    debugged_machine m(looping_cartridge(), 0);
    m.start_thread();
    m.wait_frames(1);
    EXPECT_EQ(console(m.dbg, "map"), "stop the machine first\n");
    EXPECT_EQ(console(m.dbg, "cart"), "the machine is running (stop it first)\n");
    colecodebug_cart record;
    EXPECT_EQ(colecodebug_cart_info(m.dbg, &record), 0);
    EXPECT_EQ(record.bank, -1);
    m.stop_thread();
    colecodebug* bare = colecodebug_create();
    EXPECT_EQ(console(bare, "map"), "the machine is not running\n");
    EXPECT_EQ(console(bare, "cart"), "no machine\n");
    colecodebug_destroy(bare);
}

TEST(MachineMap, MapAddMergesOnlyTouchingRegionsOfOneKind) {
    colecodebug_region regions[3];
    colecodebug_region_list list{regions, 0, 3};
    map_add(&list, 0x0000, 0x1FFF, 1, 1, "RAM");
    map_add(&list, 0x2000, 0x3FFF, 1, 1, "RAM");   // merged
    map_add(&list, 0x5000, 0x5FFF, 1, 1, "RAM");   // a gap: new region
    map_add(&list, 0x6000, 0x6FFF, 1, 0, "RAM");   // other flags: new region
    map_add(&list, 0x7000, 0x7FFF, 0, 0, "open");  // past max: dropped
    ASSERT_EQ(list.count, 3);
    EXPECT_EQ(regions[0].last, 0x3FFF);
    EXPECT_EQ(regions[1].first, 0x5000);
    EXPECT_EQ(regions[2].writable, 0);
}

}  // namespace
