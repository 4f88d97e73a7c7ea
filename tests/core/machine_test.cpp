// Machine tests: creation, the memory map with and without the Super Game Module, ADAM-mode memory control codes,
// the port decode (SGM AY read-back, controllers, VDP interrupt line), the cartridge slot, frames and resets.
//
// Programs are hand-assembled Z80 bytes run from a cartridge at 0x8000 on the test BIOS (tests/support). Expected
// values come from the console's memory map and port list, the controller's keypad matrix, the AY-3-8910 data manual
// (R7 bit 6 makes port A an output) and the TMS9928A data manual (INT output, colour table).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/machine_internal.h"
#include "support/test_machine.h"

using namespace test_machine;

namespace {

// Port writes exactly as the CPU issues them, for ADAM-mode cases where no program could survive the map change.
void port_out(adamcore* m, uint8_t port, uint8_t value) {
    m->cpu.out(m->cpu.user, port, value);
}
uint8_t port_in(adamcore* m, uint8_t port) {
    return m->cpu.in(m->cpu.user, port);
}

std::string write_temp_file(const std::string& name, size_t size, uint8_t fill) {
    const auto path = std::filesystem::temp_directory_path() / ("kz_machine_test_" + name);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::vector<uint8_t> data(size, fill);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    return path.string();
}

TEST(MachineCreate, RefusesBadBiosAndAdamImages) {
    const std::string bios_ok = write_temp_file("bios8192", 8192, 0x76);
    const std::string bios_short = write_temp_file("bios8191", 8191, 0x76);
    const std::string bios_long = write_temp_file("bios8193", 8193, 0x76);
    const std::string rom8_short = write_temp_file("rom8short", 8000, 0);
    const std::string rom32_ok = write_temp_file("rom32", 32768, 0);
    const std::vector<uint8_t> rom8(8192, 0), rom32(32768, 0);
    struct Case {
        const char* what;
        const char* bios_path;
        int kind;
        const char* rom8_path;
        const uint8_t* rom8_data;
        const uint8_t* rom32_data;
        const char* cart_path;
        bool created;
    };
    const Case cases[] = {
        {"bios file of 8192 bytes", bios_ok.c_str(), 1, nullptr, nullptr, nullptr, nullptr, true},
        {"no bios", nullptr, 1, nullptr, nullptr, nullptr, nullptr, false},
        {"missing bios file", "/nonexistent/OS7.rom", 1, nullptr, nullptr, nullptr, nullptr, false},
        {"bios one byte short", bios_short.c_str(), 1, nullptr, nullptr, nullptr, nullptr, false},
        {"bios one byte long", bios_long.c_str(), 1, nullptr, nullptr, nullptr, nullptr, false},
        {"adam mode with both images", bios_ok.c_str(), 0, nullptr, rom8.data(), rom32.data(), nullptr, true},
        {"adam mode without the 32 KiB image", bios_ok.c_str(), 0, nullptr, rom8.data(), nullptr, nullptr, false},
        {"adam mode with a short 8 KiB file", bios_ok.c_str(), 0, rom8_short.c_str(), nullptr, rom32.data(), nullptr,
         false},
        {"game mode ignores a short 8 KiB file", bios_ok.c_str(), 1, rom8_short.c_str(), nullptr, nullptr, nullptr,
         true},
        {"cartridge file missing", bios_ok.c_str(), 1, nullptr, nullptr, nullptr, "/nonexistent/cart.rom", false},
        {"cartridge file present", bios_ok.c_str(), 1, nullptr, nullptr, nullptr, rom32_ok.c_str(), true},
    };
    for (const Case& c : cases) {
        adamcore_config config{};
        config.bios_path = c.bios_path;
        config.machine_kind = c.kind;
        config.adam_rom8_path = c.rom8_path;
        config.adam_rom8_data = c.rom8_data;
        config.adam_rom32_data = c.rom32_data;
        config.cart_path = c.cart_path;
        machine_ptr m(adamcore_create(&config));
        EXPECT_EQ(m != nullptr, c.created) << c.what;
    }
    adamcore_destroy(nullptr);  // ignored
}

TEST(MachineMemory, GameModeOpenBusAndMirroredConsoleRam) {
    const bytes program = {
        0x3A, 0x00, 0x20,  // LD A,(2000h)   open bus
        0x32, 0x10, 0x60,  // LD (6010h),A
        0x3E, 0x5A,        // LD A,5Ah
        0x32, 0x00, 0x60,  // LD (6000h),A
        0x32, 0x00, 0x01,  // LD (0100h),A   BIOS: ignored
        0x32, 0x00, 0x30,  // LD (3000h),A   open bus: ignored
        0x76,              // HALT
    };
    machine_ptr m = make_machine(program);
    ASSERT_TRUE(m);
    ASSERT_TRUE(run_until_halt(m.get()));
    EXPECT_EQ(adamcore_peek(m.get(), 0x6010), 0xFF);
    for (uint16_t a = 0x6000; a < 0x8000; a += 0x400)
        EXPECT_EQ(adamcore_peek(m.get(), a), 0x5A) << std::hex << a;
    EXPECT_EQ(adamcore_peek(m.get(), TEST_BIOS_MARK_ADDRESS), TEST_BIOS_MARK);
    EXPECT_EQ(adamcore_peek(m.get(), 0x3000), 0xFF);
    EXPECT_EQ(adamcore_peek(m.get(), 0x8000), 0x3A);  // the cartridge image
}

// One program exercises the three SGM switches; without the module the same writes change nothing.
TEST(MachineMemory, SuperGameModuleRamSwitches) {
    const bytes program = {
        0x3E, 0x00, 0xD3, 0x7F,              // OUT (7Fh),0      bit 1 clear: RAM over the BIOS
        0x3E, 0x77, 0x32, 0x00, 0x01,        // LD (0100h),77h
        0x3A, 0x00, 0x01, 0x32, 0x00, 0x70,  // LD A,(0100h); LD (7000h),A   → console RAM 0x6000
        0x3E, 0x02, 0xD3, 0x7F,              // OUT (7Fh),2      BIOS back
        0x3A, 0x00, 0x01, 0x32, 0x01, 0x70,  // LD A,(0100h); LD (7001h),A   → console RAM 0x6001
        0x3E, 0x01, 0xD3, 0x53,              // OUT (53h),1      0x2000-0x7FFF linear RAM
        0x3E, 0x55, 0x32, 0x00, 0x20,        // LD (2000h),55h
        0x3A, 0x00, 0x20, 0x32, 0x00, 0x50,  // LD A,(2000h); LD (5000h),A
        0x3E, 0x00, 0xD3, 0x7F,              // OUT (7Fh),0      RAM over the BIOS again
        0x3A, 0x00, 0x01, 0x32, 0x01, 0x50,  // LD A,(0100h); LD (5001h),A   the RAM kept its byte
        0x3E, 0x02, 0xD3, 0x7F,              // OUT (7Fh),2
        0x76,                                // HALT
    };
    struct Case {
        int sgm;
        uint8_t at_6000, at_6001, at_5000, at_5001, at_2000;
    };
    const Case cases[] = {
        {1, 0x77, TEST_BIOS_MARK, 0x55, 0x77, 0x55},
        {0, TEST_BIOS_MARK, TEST_BIOS_MARK, 0xFF, 0xFF, 0xFF},
    };
    for (const Case& c : cases) {
        machine_ptr m = make_machine(program, {.sgm = c.sgm});
        ASSERT_TRUE(run_until_halt(m.get()));
        // With SGM upper RAM on, 0x6000/0x6001 are the bytes that were the mirrored console RAM.
        EXPECT_EQ(adamcore_peek(m.get(), 0x6000), c.at_6000) << "sgm " << c.sgm;
        EXPECT_EQ(adamcore_peek(m.get(), 0x6001), c.at_6001) << "sgm " << c.sgm;
        EXPECT_EQ(adamcore_peek(m.get(), 0x5000), c.at_5000) << "sgm " << c.sgm;
        EXPECT_EQ(adamcore_peek(m.get(), 0x5001), c.at_5001) << "sgm " << c.sgm;
        EXPECT_EQ(adamcore_peek(m.get(), 0x2000), c.at_2000) << "sgm " << c.sgm;
        uint8_t sgm_state[20];
        adamcore_sgm_state(m.get(), sgm_state);
        EXPECT_EQ(sgm_state[0], c.sgm);
        EXPECT_EQ(sgm_state[1], c.sgm);  // upper RAM on
        EXPECT_EQ(sgm_state[2], 0);      // lower RAM off again
    }
}

TEST(MachineMemory, AdamModeMemoryControlCodes) {
    const bytes bios = test_bios();
    bytes rom8(8192, 0x88), rom32(32768, 0x32);
    rom32[0x6000] = 0x36;
    adamcore_config config{};
    config.bios_data = bios.data();
    config.adam_rom8_data = rom8.data();
    config.adam_rom32_data = rom32.data();
    config.machine_kind = 0;
    machine_ptr m(adamcore_create(&config));
    ASSERT_TRUE(m);
    adamcore* a = m.get();
    uint8_t control = 0xFF;
    int game = -1;
    adamcore_get_machine_state(a, &control, nullptr, &game);
    EXPECT_EQ(control, 0x00);
    EXPECT_EQ(game, 0);

    // Code 0/0: the 32 KiB image below, internal RAM above; ROM ignores pokes.
    adamcore_poke(a, 0x0000, 0x99);
    adamcore_poke(a, 0x8000, 0x80);
    EXPECT_EQ(adamcore_peek(a, 0x0000), 0x32);
    EXPECT_EQ(adamcore_peek(a, 0x6000), 0x36);
    EXPECT_EQ(adamcore_peek(a, 0x8000), 0x80);
    port_out(a, 0x3F, 0x02);  // net register bit 1: the 8 KiB image over 0x6000-0x7FFF
    EXPECT_EQ(adamcore_peek(a, 0x6000), 0x88);
    EXPECT_EQ(adamcore_peek(a, 0x5FFF), 0x32);
    EXPECT_EQ(port_in(a, 0x20), 0x02);  // any port of the group reads the net register

    // Code 1/1: internal RAM below, the empty expansion socket above.
    port_out(a, 0x7F, 0x05);
    adamcore_poke(a, 0x0000, 0x11);
    EXPECT_EQ(adamcore_peek(a, 0x0000), 0x11);
    EXPECT_EQ(adamcore_peek(a, 0x8000), 0xFF);
    // Code 2/2: expansion RAM in both halves, separate from internal RAM.
    port_out(a, 0x7F, 0x0A);
    adamcore_poke(a, 0x0000, 0x22);
    adamcore_poke(a, 0x8000, 0x2E);
    EXPECT_EQ(adamcore_peek(a, 0x0000), 0x22);
    port_out(a, 0x7F, 0x01);  // back to internal RAM below, internal RAM above
    EXPECT_EQ(adamcore_peek(a, 0x0000), 0x11);
    EXPECT_EQ(adamcore_peek(a, 0x8000), 0x80);
    // Code 3 in ADAM mode: the BIOS, then internal RAM at 0x2000-0x7FFF with no mirroring; no cartridge: 0xFF.
    port_out(a, 0x7F, 0x0F);
    adamcore_poke(a, 0x6000, 0x60);
    adamcore_poke(a, 0x6400, 0x64);
    EXPECT_EQ(adamcore_peek(a, TEST_BIOS_MARK_ADDRESS), TEST_BIOS_MARK);
    EXPECT_EQ(adamcore_peek(a, 0x6000), 0x60);
    EXPECT_EQ(adamcore_peek(a, 0x6400), 0x64);
    EXPECT_EQ(adamcore_peek(a, 0x8000), 0xFF);
    EXPECT_EQ(port_in(a, 0x60), 0x0F);  // ADAM mode reads the memory control register back
}

// The CPU reads RAM and ROM through its page table instead of the read callback: every byte it gives must be the one
// the callback gives, in every memory map, and a bus hook must see every read.
void expect_pages_match_callback(adamcore* m, const std::string& map) {
    int direct_pages = 0;
    for (int address = 0; address < 65536; ++address) {
        const uintptr_t origin = m->cpu.read_pages[address >> Z80_READ_PAGE_SHIFT];
        if (origin == 0) continue;
        direct_pages += (address & (Z80_READ_PAGE_BYTES - 1)) == 0;
        const uint8_t expected = m->cpu.read(m->cpu.user, static_cast<uint16_t>(address));
        ASSERT_EQ(*reinterpret_cast<const uint8_t*>(origin + address), expected) << map << " address " << address;
    }
    EXPECT_GT(direct_pages, 0) << map << ": RAM and ROM are read directly";
}

TEST(MachineMemory, ReadPagesGiveTheCallbacksBytesInEveryMap) {
    const bytes bios = test_bios();
    bytes rom8(8192), rom32(32768);
    for (size_t i = 0; i < rom8.size(); ++i)
        rom8[i] = static_cast<uint8_t>(i * 3 + 1);
    for (size_t i = 0; i < rom32.size(); ++i)
        rom32[i] = static_cast<uint8_t>(i * 5 + (i >> 10));
    adamcore_config config{};
    config.bios_data = bios.data();
    config.adam_rom8_data = rom8.data();
    config.adam_rom32_data = rom32.data();
    config.machine_kind = 0;
    machine_ptr adam(adamcore_create(&config));
    ASSERT_TRUE(adam);
    adamcore* a = adam.get();
    for (int address = 0; address < 65536; ++address) {
        a->ram[address] = static_cast<uint8_t>(address * 7 + (address >> 8));
        a->expansion_ram[address] = static_cast<uint8_t>(address * 11 + (address >> 9));
    }
    for (int net = 0; net <= 2; net += 2) {
        port_out(a, 0x3F, static_cast<uint8_t>(net));
        for (int control = 0; control < 16; ++control) {
            port_out(a, 0x7F, static_cast<uint8_t>(control));
            expect_pages_match_callback(a, "ADAM control " + std::to_string(control) + " net " + std::to_string(net));
        }
    }

    // Game mode: the mirrored 1 KiB console RAM, open bus, the cartridge, and the SGM's RAM switches.
    bytes program(16384);
    for (size_t i = 0; i < program.size(); ++i)
        program[i] = static_cast<uint8_t>(i * 13 + (i >> 11));
    machine_ptr game = make_machine(program, {.sgm = 1});
    ASSERT_TRUE(game);
    adamcore* g = game.get();
    for (int address = 0; address < 65536; ++address)
        g->ram[address] = static_cast<uint8_t>(address * 7 + (address >> 8));
    for (const uint8_t lower : {0x02, 0x00}) {
        for (const uint8_t upper : {0x00, 0x01}) {
            port_out(g, 0x7F, lower);
            port_out(g, 0x53, upper);
            expect_pages_match_callback(g, "game lower " + std::to_string(lower) + " upper " + std::to_string(upper));
        }
    }

    // A bus hook sees every read: no page is read directly while it is installed, and they come back after.
    adamcore_set_bus_hook(g, [](void*, int, uint16_t, uint8_t) {}, nullptr);
    EXPECT_TRUE(std::all_of(std::begin(g->cpu.read_pages), std::end(g->cpu.read_pages),
                            [](uintptr_t origin) { return origin == 0; }));
    port_out(g, 0x7F, 0x02);  // a map change while hooked keeps them off
    EXPECT_TRUE(std::all_of(std::begin(g->cpu.read_pages), std::end(g->cpu.read_pages),
                            [](uintptr_t origin) { return origin == 0; }));
    adamcore_set_bus_hook(g, nullptr, nullptr);
    expect_pages_match_callback(g, "game after the hook");
}

TEST(MachinePorts, SgmAyReadBackFollowsPortDirection) {
    struct Case {
        int sgm;
        uint8_t r7;
        uint8_t expected;
    };
    // R14 is port A: it reads back only while R7 bit 6 makes it an output.
    const Case cases[] = {{1, 0x00, 0xFF}, {1, 0x40, 0x9C}, {0, 0x40, 0xFF}};
    for (const Case& c : cases) {
        const bytes program = {
            0x3E, 0x07, 0xD3, 0x50,  // OUT (50h),7
            0x3E, c.r7, 0xD3, 0x51,  // OUT (51h),r7
            0x3E, 0x1E, 0xD3, 0x50,  // OUT (50h),1Eh   the latch keeps the low nibble: R14
            0x3E, 0x9C, 0xD3, 0x51,  // OUT (51h),9Ch
            0xDB, 0x52,              // IN A,(52h)
            0x32, 0x00, 0x60,        // LD (6000h),A
            0x76,
        };
        machine_ptr m = make_machine(program, {.sgm = c.sgm});
        ASSERT_TRUE(run_until_halt(m.get()));
        EXPECT_EQ(adamcore_peek(m.get(), 0x6000), c.expected) << "sgm " << c.sgm << " r7 " << int(c.r7);
        uint8_t sgm_state[20];
        adamcore_sgm_state(m.get(), sgm_state);
        EXPECT_EQ(sgm_state[3], c.sgm ? 14 : 0);
        EXPECT_EQ(sgm_state[4 + 14], c.sgm ? 0x9C : 0);
        EXPECT_EQ(sgm_state[4 + 7], c.sgm ? c.r7 : 0);
    }
}

TEST(MachinePorts, ControllerReads) {
    const bytes program = {
        0xD3, 0x80,                    // OUT (80h),A   keypad half
        0xDB, 0xFC, 0x32, 0x00, 0x60,  // IN A,(FCh)    controller 0 (A1 = 0)
        0xDB, 0xFE, 0x32, 0x01, 0x60,  // IN A,(FEh)    controller 1 (A1 = 1)
        0xD3, 0xC0,                    // OUT (C0h),A   joystick half
        0xDB, 0xFC, 0x32, 0x02, 0x60,  //
        0xDB, 0xE2, 0x32, 0x03, 0x60,  // IN A,(E2h)    controller 1 at the bottom of the group
        0x76,
    };
    struct Case {
        const char* what;
        uint16_t word0, word1;
        int swap_fire;
        uint8_t keypad0, keypad1, joystick0, joystick1;
    };
    const Case cases[] = {
        {"idle", 0x7F7F, 0x7F7F, 0, 0xFF, 0xFF, 0xFF, 0xFF},
        {"key index 12 is no key", 0x7F7C, 0x7F7F, 0, 0xFF, 0xFF, 0xFF, 0xFF},
        {"# with the right button", 0x7F3B, 0x7F7F, 0, 0xB6, 0xFF, 0xFF, 0xFF},
        {"digit 0", 0x7F70, 0x7F7F, 0, 0xFA, 0xFF, 0xFF, 0xFF},
        {"digit 8", 0x7F78, 0x7F7F, 0, 0xF1, 0xFF, 0xFF, 0xFF},
        {"up and left fire", 0x3E7F, 0x7F7F, 0, 0xFF, 0xFF, 0xBE, 0xFF},
        {"controller 1: digit 5 and right", 0x7F7F, 0x7D75, 0, 0xFF, 0xF3, 0xFF, 0xFD},
        {"all bits low: 4, 5, 7 still read 1", 0x0000, 0x7F7F, 0, 0xBA, 0xFF, 0xB0, 0xFF},
        {"left fire without swap", 0x3F7F, 0x7F7F, 0, 0xFF, 0xFF, 0xBF, 0xFF},
        {"left fire with swap shows in the keypad half", 0x3F7F, 0x7F7F, 1, 0xBF, 0xFF, 0xFF, 0xFF},
        {"right fire with swap shows in the joystick half", 0x7F3F, 0x7F7F, 1, 0xFF, 0xFF, 0xBF, 0xFF},
    };
    for (const Case& c : cases) {
        machine_ptr m = make_machine(program, {.swap_fire = c.swap_fire});
        adamcore_set_joystick(m.get(), 0, c.word0);
        adamcore_set_joystick(m.get(), 1, c.word1);
        adamcore_set_joystick(m.get(), 2, 0x0000);  // ignored
        ASSERT_TRUE(run_until_halt(m.get()));
        EXPECT_EQ(adamcore_peek(m.get(), 0x6000), c.keypad0) << c.what;
        EXPECT_EQ(adamcore_peek(m.get(), 0x6001), c.keypad1) << c.what;
        EXPECT_EQ(adamcore_peek(m.get(), 0x6002), c.joystick0) << c.what;
        EXPECT_EQ(adamcore_peek(m.get(), 0x6003), c.joystick1) << c.what;
        uint16_t words[2];
        uint8_t strobe = 9;
        adamcore_controller_state(m.get(), words, &strobe);
        EXPECT_EQ(words[0], c.word0);
        EXPECT_EQ(words[1], c.word1);
        EXPECT_EQ(strobe, 1);
    }
}

// Frame 1 leaves F set with interrupts disabled. Frame 2 enables them twice (one NMI, uncounted as a vertical
// blank), reads the status (F clear) and halts; its own vertical blank then gives a counted NMI.
TEST(MachinePorts, ControlWriteRaisesOneNmiOnTheRisingEdge) {
    const bytes program = {
        0x76,                                            // 8000: HALT
        0x3E, 0x20, 0xD3, 0xBF, 0x3E, 0x81, 0xD3, 0xBF,  // 8001: R1 = 20h (IE)
        0x3E, 0x20, 0xD3, 0xBF, 0x3E, 0x81, 0xD3, 0xBF,  // 8009: again
        0xDB, 0xBF,                                      // 8011: IN A,(BFh)
        0x76, 0x18, 0xFD,                                // 8013: HALT; JR 8013h
    };
    machine_ptr m = make_machine(program);
    adamcore_run_frame(m.get());
    adamcore_cpu_aux_info aux{};
    adamcore_cpu_aux(m.get(), &aux);
    EXPECT_EQ(aux.vblank_nmi_count, 0u);
    uint8_t status = 0;
    adamcore_vdp_state(m.get(), nullptr, &status, nullptr);
    EXPECT_EQ(status & 0x80, 0x80);
    EXPECT_EQ(adamcore_peek(m.get(), TEST_NMI_COUNTER), 0);

    adamcore_regs regs{};
    adamcore_get_regs(m.get(), &regs);
    regs.pc = 0x8001;
    regs.halted = 0;
    adamcore_set_regs(m.get(), &regs);
    // Stop just after the status read: only the first control write has raised an NMI.
    int stop = ADAMCORE_STOP_STEPS_DONE;
    for (int i = 0; i < 200 && regs.pc != 0x8013; ++i) {
        stop = adamcore_debug_run(m.get(), 1, 0, nullptr);
        adamcore_get_regs(m.get(), &regs);
    }
    ASSERT_EQ(stop, ADAMCORE_STOP_STEPS_DONE);
    EXPECT_EQ(adamcore_peek(m.get(), TEST_NMI_COUNTER), 1);
    adamcore_cpu_aux(m.get(), &aux);
    EXPECT_EQ(aux.vblank_nmi_count, 0u);

    adamcore_run_frame(m.get());
    EXPECT_EQ(adamcore_peek(m.get(), TEST_NMI_COUNTER), 2);
    adamcore_cpu_aux(m.get(), &aux);
    EXPECT_EQ(aux.vblank_nmi_count, 1u);
}

TEST(MachineFrame, ChangedOnlyWhenThePictureChanges) {
    const bytes set_backdrop_4 = {0x3E, 0x04, 0xD3, 0xBF, 0x3E, 0x87, 0xD3, 0xBF, 0x76};  // R7 = 4
    struct Case {
        const char* what;
        bytes program;
        int palette;
        int first_changed;
        uint16_t pixel;  // every pixel: the display is blank, so each line is the backdrop
    };
    const Case cases[] = {
        {"reset VDP: black backdrop", {0x76}, 0, 0, 0x0000},
        {"backdrop 4, default palette", set_backdrop_4, 0, 1, 0x52BD},
        {"backdrop 4, grey palette", set_backdrop_4, 1, 1, 0x632C},
    };
    for (const Case& c : cases) {
        machine_ptr m = make_machine(c.program, {.palette = c.palette});
        EXPECT_EQ(adamcore_run_frame(m.get()), c.first_changed) << c.what;
        EXPECT_EQ(adamcore_run_frame(m.get()), 0) << c.what;
        int width = 0, height = 0;
        const uint16_t* pixels = adamcore_framebuffer(m.get(), &width, &height);
        ASSERT_EQ(width, 256);
        ASSERT_EQ(height, 212);
        int wrong = 0;
        for (int i = 0; i < width * height; ++i)
            wrong += pixels[i] != c.pixel;
        EXPECT_EQ(wrong, 0) << c.what;
        EXPECT_EQ(adamcore_palette565(m.get())[4], c.pixel == 0 ? adamcore_palette565(m.get())[4] : c.pixel);
    }
}

// Lines are drawn in RGB565 with colours the renderer keeps for the backdrop it last saw: a backdrop changed on every
// line must still give every line the palette entry of its own backdrop.
TEST(MachineFrame, BackdropChangedEveryLineShowsEachLinesOwnColour) {
    // R7 = A, A + 1, ... in a loop (display blank): every palette entry shows up on some line.
    const bytes cycler = {0x3E, 0x00, 0xD3, 0xBF, 0xF5, 0x3E, 0x87, 0xD3, 0xBF, 0xF1, 0x3C, 0x18, 0xF5};
    for (int palette = 0; palette < 4; ++palette) {
        machine_ptr m = make_machine(cycler, {.palette = palette});
        const uint16_t* entries = adamcore_palette565(m.get());
        adamcore_run_frame(m.get());
        adamcore_run_frame(m.get());
        const uint16_t* pixels = adamcore_framebuffer(m.get(), nullptr, nullptr);
        int backdrops_seen = 0;
        for (int row = ADAMCORE_BORDER_ROWS; row < ADAMCORE_BORDER_ROWS + TMS_ACTIVE_LINES; ++row) {
            const uint16_t* line = pixels + row * ADAMCORE_FRAME_WIDTH;
            int backdrop = 0;
            for (int colour = 1; colour < 16; ++colour)
                backdrop = line[0] == entries[colour] ? colour : backdrop;
            ASSERT_NE(backdrop, 0) << "palette " << palette << " row " << row;
            backdrops_seen |= 1 << backdrop;
            for (int x = 0; x < ADAMCORE_FRAME_WIDTH; ++x)
                ASSERT_EQ(line[x], line[0]) << "palette " << palette << " row " << row << " x " << x;
        }
        EXPECT_GE(std::popcount(static_cast<unsigned>(backdrops_seen)), 4) << palette;  // grey palettes share entries
    }
}

TEST(MachineFrame, PendingResetWaitsForTheNextFrameAndSoundKeepsPlaying) {
    const bytes program = {
        0x3E, 0x8E, 0xD3, 0xFF,                          // SN: latch tone 0, low nibble E
        0x3E, 0x0F, 0xD3, 0xFF,                          // SN: tone 0 period 0FEh
        0x3E, 0x90, 0xD3, 0xFF,                          // SN: tone 0 attenuation 0
        0x3E, 0x04, 0xD3, 0xBF, 0x3E, 0x87, 0xD3, 0xBF,  // R7 = 4
        0x76,                                            // 8014: HALT
    };
    machine_ptr m = make_machine(program);
    adamcore* a = m.get();
    adamcore_run_frame(a);
    ASSERT_EQ(adamcore_debug_run(a, 5, 0, nullptr), ADAMCORE_STOP_STEPS_DONE);
    adamcore_request_reset(a, 1);
    adamcore_run_frame(a);  // finishes the frame already under way: no reset yet
    uint8_t regs8[8];
    adamcore_vdp_state(a, regs8, nullptr, nullptr);
    EXPECT_EQ(regs8[7], 0x04);

    ASSERT_EQ(adamcore_debug_run(a, 2, 0, nullptr), ADAMCORE_STOP_STEPS_DONE);  // the reset, LD SP, JP 8000h
    adamcore_vdp_state(a, regs8, nullptr, nullptr);
    EXPECT_EQ(regs8[7], 0x00);
    adamcore_regs regs{};
    adamcore_get_regs(a, &regs);
    EXPECT_EQ(regs.pc, 0x8000);
    regs.pc = 0x8014;  // skip the program so the SN is not written again
    adamcore_set_regs(a, &regs);
    for (int i = 0; i < 3; ++i)
        adamcore_run_frame(a);
    adamcore_get_regs(a, &regs);
    EXPECT_EQ(regs.pc, 0x8015);  // no second reset

    uint8_t sn[13];
    adamcore_psg_sn_state(a, sn);
    EXPECT_EQ(sn[2] | sn[3] << 8, 0x0FE);
    EXPECT_EQ(sn[9], 0);
    EXPECT_EQ(sn[0], 1);  // attenuation 0 latched last
    std::vector<int16_t> samples(3600);
    ASSERT_EQ(adamcore_render_audio(a, samples.data(), static_cast<int>(samples.size())), 3600);
    int16_t low = 0, high = 0;
    for (size_t i = 2600; i < samples.size(); ++i) {
        low = std::min(low, samples[i]);
        high = std::max(high, samples[i]);
    }
    EXPECT_LT(low, 0);
    EXPECT_GT(high, 0);
}

struct recording_device {
    bytes image = bytes(32768, Z80_HALT);
    struct access {
        bool write;
        uint16_t offset;
        int value_or_flag;
    };
    std::vector<access> log;
    int resets = 0;

    static uint8_t read(void* d, uint16_t offset, int side_effects) {
        auto* self = static_cast<recording_device*>(d);
        self->log.push_back({false, offset, side_effects});
        return self->image[offset];
    }
    static void write(void* d, uint16_t offset, uint8_t value) {
        static_cast<recording_device*>(d)->log.push_back({true, offset, value});
    }
    static void reset(void* d) { ++static_cast<recording_device*>(d)->resets; }
};

constexpr adamcore_cart_ops recording_ops = {recording_device::read, recording_device::write, recording_device::reset};

// The console's board holds /WAIT for one clock on every M1 cycle: with console timing a NOP takes 5 T-states, so a
// frame of the same length runs 4/5 as many of them.
TEST(MachineFrame, ConsoleTimingRunsFourFifthsAsManyNops) {
    bytes nops(32768 - 3, 0x00);
    nops.insert(nops.end(), {0xC3, 0x00, 0x80});  // JP 8000h, never reached within a frame
    uint64_t nops_per_frame[2] = {};
    for (int console_timing = 0; console_timing <= 1; ++console_timing) {
        SCOPED_TRACE(console_timing ? "console timing" : "CPU timing");
        machine_options options;
        options.console_timing = console_timing;
        machine_ptr m = make_machine(nops, options);
        ASSERT_TRUE(m);
        adamcore_run_frame(m.get());  // through the test BIOS into the cartridge
        uint64_t count = 0;
        adamcore_set_exec_hook(
            m.get(),
            [](void* user, adamcore*, uint16_t) {
                ++*static_cast<uint64_t*>(user);
                return 0;
            },
            &count);
        adamcore_debug_run(m.get(), 0, 0, nullptr);
        adamcore_set_exec_hook(m.get(), nullptr, nullptr);
        nops_per_frame[console_timing] = count;
    }
    const double frame_tstates = ADAMCORE_TSTATES_PER_FRAME;
    EXPECT_NEAR(static_cast<double>(nops_per_frame[0]), frame_tstates / 4, 2);
    EXPECT_NEAR(static_cast<double>(nops_per_frame[1]), frame_tstates / 5, 2);
}

TEST(MachineCartridge, DeviceSeesCpuAccessesButNotInspection) {
    recording_device device;
    place(device.image, 0x0000, {0x3A, 0x23, 0xC1, 0x32, 0x56, 0xC4, 0x76});  // LD A,(C123h); LD (C456h),A; HALT
    device.image[0x4123] = 0x42;
    machine_ptr m = make_machine({});
    adamcore* a = m.get();
    adamcore_set_cart_ops(a, &recording_ops, &device);
    EXPECT_EQ(device.resets, 1);
    ASSERT_TRUE(run_until_halt(a));
    bool saw_read = false, saw_write = false;
    for (const auto& e : device.log) {
        if (!e.write) {
            EXPECT_EQ(e.value_or_flag, 1);
        }
        saw_read |= !e.write && e.offset == 0x4123;
        saw_write |= e.write && e.offset == 0x4456 && e.value_or_flag == 0x42;
    }
    EXPECT_TRUE(saw_read);
    EXPECT_TRUE(saw_write);

    device.log.clear();
    EXPECT_EQ(adamcore_peek(a, 0xC123), 0x42);
    adamcore_poke(a, 0xC456, 0x01);
    ASSERT_EQ(device.log.size(), 1u);
    EXPECT_FALSE(device.log[0].write);
    EXPECT_EQ(device.log[0].value_or_flag, 0);

    adamcore_request_reset(a, 1);
    adamcore_run_frame(a);
    EXPECT_EQ(device.resets, 1);  // a machine reset does not reset the device

    adamcore_set_cart_ops(a, nullptr, nullptr);
    device.log.clear();
    EXPECT_EQ(adamcore_peek(a, 0xC123), 0xFF);  // no device, no image: open bus
    EXPECT_TRUE(device.log.empty());
    EXPECT_EQ(device.resets, 1);
}

TEST(MachineCartridge, UpperHalfCodeOneWritesReachTheDevice) {
    const bytes bios = test_bios();
    const bytes rom8(8192, 0), rom32(32768, 0);
    adamcore_config config{};
    config.bios_data = bios.data();
    config.adam_rom8_data = rom8.data();
    config.adam_rom32_data = rom32.data();
    machine_ptr m(adamcore_create(&config));  // machine_kind 0: ADAM mode
    ASSERT_TRUE(m);
    recording_device device;
    adamcore_set_cart_ops(m.get(), &recording_ops, &device);
    port_out(m.get(), 0x7F, 0x07);  // lower code 3, upper code 1
    m->cpu.write(m->cpu.user, 0x9000, 0x5A);
    EXPECT_EQ(m->cpu.read(m->cpu.user, 0x9000), 0xFF);  // the empty expansion ROM socket
    ASSERT_EQ(device.log.size(), 1u);
    EXPECT_TRUE(device.log[0].write);
    EXPECT_EQ(device.log[0].offset, 0x1000);
    port_out(m.get(), 0x7F, 0x0B);  // upper code 2: expansion RAM, the device sees nothing
    m->cpu.write(m->cpu.user, 0x9000, 0x5A);
    EXPECT_EQ(m->cpu.read(m->cpu.user, 0x9000), 0x5A);
    EXPECT_EQ(device.log.size(), 1u);
}

TEST(MachineCartridge, InsertReplacesTheImageOrRefusesOversize) {
    machine_ptr m = make_machine({});
    bytes image(8192);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 7 + 1);
    EXPECT_EQ(adamcore_cart_insert(m.get(), image.data(), 8192), 8192);
    EXPECT_EQ(adamcore_peek(m.get(), 0x8005), image[5]);
    EXPECT_EQ(adamcore_peek(m.get(), 0xE005), image[5]);  // a small ROM repeats through the window
    const bytes oversize(32769, 0x00);
    EXPECT_EQ(adamcore_cart_insert(m.get(), oversize.data(), 32769), -1);
    EXPECT_EQ(adamcore_peek(m.get(), 0x8005), image[5]);
    EXPECT_EQ(adamcore_cart_insert(m.get(), nullptr, 0), 0);
    EXPECT_EQ(adamcore_peek(m.get(), 0x8005), 0xFF);
}

TEST(MachineInput, KeyQueueHolds255Codes) {
    machine_ptr m = make_machine({});
    for (int i = 0; i < 300; ++i)
        adamcore_inject_key(m.get(), static_cast<uint8_t>(i));
    EXPECT_EQ(m->key_write - m->key_read, 255u);
    EXPECT_EQ(m->key_queue[254], 254);
}

}  // namespace

namespace {

// ---- Frame timing, pinned to the console's numbers: 262 lines of 228 T-states, vertical blank as line 192 starts ----

constexpr uint64_t FRAME_TSTATES = 59736;
constexpr uint64_t VBLANK_TSTATE = 192 * 228;  // 43,776 T-states into the frame
constexpr uint64_t LONGEST_OVERRUN = 23;       // the longest Z80 instruction

TEST(MachineTiming, VerticalBlankNmiComesAs192LinesOf228TStatesEnd) {
    // The NMI handler stores HL, which the cartridge counts up in an 18-T-state loop from T-state 56 of the first
    // frame (test BIOS: LD SP 10 + JP 10; cartridge: two register writes, 36). The loop's INC HL ends at T-states
    // 62 + 18k; the NMI is taken at the first instruction boundary at or after 43,776, so HL is 2,429 or 2,430.
    // 227-T-state lines (43,584) or a blank at line 191 (43,548) leave HL near 2,418 or 2,416.
    bytes bios = test_bios();
    place(bios, 0x0066, {0x22, 0x10, 0x60, 0x76});  // LD (6010h),HL; HALT
    adamcore_config config{};
    config.bios_data = bios.data();
    config.machine_kind = 1;
    machine_ptr m(adamcore_create(&config));
    ASSERT_TRUE(m);
    const bytes cart = test_cart({
        0x3E, 0x20, 0xD3, 0xBF, 0x3E, 0x81, 0xD3, 0xBF,  // R1 = 20h: interrupts on
        0x23, 0x18, 0xFD,                                // INC HL; JR $-1
    });
    adamcore_cart_insert(m.get(), cart.data(), static_cast<long>(cart.size()));
    adamcore_run_frame(m.get());
    const int counted = adamcore_peek(m.get(), 0x6010) | adamcore_peek(m.get(), 0x6011) << 8;
    EXPECT_GE(counted, 2429);
    EXPECT_LE(counted, 2430);
    adamcore_cpu_aux_info aux{};
    adamcore_cpu_aux(m.get(), &aux);
    EXPECT_EQ(aux.vblank_nmi_count, 1u);

    // The same through the debugger's stepped runner, at a breakpoint on the NMI vector, three frames later.
    // The test BIOS's own handler counts and returns.
    machine_ptr stepped = make_machine({
        0x3E, 0x20, 0xD3, 0xBF, 0x3E, 0x81, 0xD3, 0xBF,  // R1 = 20h
        0xDB, 0xBF, 0x18, 0xFC,                          // IN A,(BFh); JR $-2: F is cleared, every blank is an edge
    });
    for (int frame = 0; frame < 3; ++frame)
        adamcore_run_frame(stepped.get());
    EXPECT_EQ(adamcore_peek(stepped.get(), TEST_NMI_COUNTER), 3);
    adamcore_bp_set(stepped.get(), 0x0066);
    int changed = 0;
    ASSERT_EQ(adamcore_debug_run(stepped.get(), 0, 1, &changed), ADAMCORE_STOP_BREAKPOINT);
    adamcore_regs regs{};
    adamcore_get_regs(stepped.get(), &regs);
    const uint64_t into_frame = regs.tstates - 3 * FRAME_TSTATES;
    constexpr uint64_t nmi_acceptance = 11;
    EXPECT_GE(into_frame, VBLANK_TSTATE + nmi_acceptance);
    EXPECT_LE(into_frame, VBLANK_TSTATE + 12 + nmi_acceptance);  // after at most one JR
    int line = 0;
    adamcore_debug_beam(stepped.get(), &line, nullptr);
    EXPECT_EQ(line, 192);
}

TEST(MachineTiming, StatusFClearThroughLine191AndSetFromLine192) {
    machine_ptr m = make_machine({0x18, 0xFE});  // JR $: nothing reads the status
    adamcore_vdp_line_capture_enable(m.get(), 1);
    adamcore_run_frame(m.get());
    struct row {
        int line;
        uint8_t f;
    };
    for (const row& r : {row{0, 0}, row{190, 0}, row{191, 0}, row{192, 0x80}, row{193, 0x80}, row{261, 0x80}}) {
        uint8_t registers[8];
        uint8_t status = 0;
        uint64_t frame = 0;
        ASSERT_TRUE(adamcore_vdp_line_regs(m.get(), r.line, registers, &status, &frame)) << r.line;
        EXPECT_EQ(status & 0x80, r.f) << "line " << r.line;
    }
}

TEST(MachineTiming, FramesSitOnAFixedGridWhateverTheLastInstructionOverruns) {
    // EX (SP),HL takes 19 T-states, so almost every line end is crossed by an instruction. The overrun of a frame's
    // last instruction shortens the next frame: 1,000 frames are 59,736,000 T-states plus one instruction's overrun.
    machine_ptr m = make_machine({0xE3, 0x18, 0xFD});  // EX (SP),HL; JR $-1
    for (int frame = 0; frame < 1000; ++frame) {
        if (frame % 100 == 7) {
            int changed = 0;
            ASSERT_EQ(adamcore_debug_run(m.get(), 0, 0, &changed), ADAMCORE_STOP_FRAME_DONE);  // the stepped runner
        } else {
            adamcore_run_frame(m.get());
        }
    }
    adamcore_regs regs{};
    adamcore_get_regs(m.get(), &regs);
    EXPECT_GE(regs.tstates, 1000 * FRAME_TSTATES);
    EXPECT_LT(regs.tstates, 1000 * FRAME_TSTATES + LONGEST_OVERRUN);
    // And the sound published matches: exactly the samples of those T-states, nothing rendered yet.
    EXPECT_EQ(static_cast<uint64_t>(adamcore_audio_backlog(m.get())), regs.tstates * 44100 / ADAMCORE_CLOCK_HZ);
}

// ---- Controllers --------------------------------------------------------------------------------------------------

TEST(MachinePorts, KeypadHalfEncodesEveryKeyIndex) {
    // The keypad matrix: digits 0-9, * (10) and # (11); 12-15 are no key. Right fire released: bit 6 reads 1.
    constexpr uint8_t expected[16] = {0xFA, 0xFD, 0xF7, 0xFC, 0xF2, 0xF3, 0xFE, 0xF5,
                                      0xF1, 0xFB, 0xF9, 0xF6, 0xFF, 0xFF, 0xFF, 0xFF};
    machine_ptr m = make_machine({0x76});
    port_out(m.get(), 0x80, 0);
    for (int index = 0; index < 16; ++index) {
        adamcore_set_joystick(m.get(), 1, static_cast<uint16_t>(0x7F70 | index));
        EXPECT_EQ(port_in(m.get(), 0xFE), expected[index]) << "key index " << index;
    }
}

TEST(MachinePorts, ResetSelectsTheJoystickHalf) {
    machine_ptr m = make_machine({0xD3, 0x80, 0x76});  // OUT (80h),A: keypad half; HALT
    ASSERT_TRUE(run_until_halt(m.get()));
    uint16_t words[2];
    uint8_t strobe = 9;
    adamcore_controller_state(m.get(), words, &strobe);
    ASSERT_EQ(strobe, 0);
    adamcore_request_reset(m.get(), 1);
    ASSERT_EQ(adamcore_debug_run(m.get(), 1, 0, nullptr), ADAMCORE_STOP_STEPS_DONE);  // the reset, then LD SP
    adamcore_controller_state(m.get(), words, &strobe);
    EXPECT_EQ(strobe, 1);
    adamcore_set_joystick(m.get(), 0, 0x7E70);  // up, and key 0
    EXPECT_EQ(port_in(m.get(), 0xFC), 0xFE);     // the joystick half
}

}  // namespace
