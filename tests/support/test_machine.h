// Helpers for tests that drive the whole machine: an 8,192-byte test BIOS built in memory from hand-assembled Z80
// bytes, machines created from bytes, and a plain cartridge image to put test programs at 0x8000.
//
// The test BIOS is not the console's: it is HALT everywhere except for a stack set-up and a jump to the cartridge at
// 0x0000 and an NMI handler at 0x0066 that counts NMIs in console RAM (TEST_NMI_COUNTER) and returns with RETN.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "core/adamcore.h"

namespace test_machine {

constexpr uint16_t TEST_NMI_COUNTER = 0x6300;  // console RAM byte the test BIOS's NMI handler increments
constexpr uint16_t TEST_BIOS_MARK_ADDRESS = 0x0100;
constexpr uint8_t TEST_BIOS_MARK = 0xB1;  // a recognisable BIOS byte at 0x0100
constexpr uint8_t Z80_HALT = 0x76;

using bytes = std::vector<uint8_t>;

inline void place(bytes& image, uint16_t address, std::initializer_list<uint8_t> code) {
    std::memcpy(image.data() + address, code.begin(), code.size());
}

inline void place(bytes& image, uint16_t address, const bytes& code) {
    std::memcpy(image.data() + address, code.data(), code.size());
}

// 0x0000: LD SP,6400h (top of console RAM); JP 8000h. 0x0066: PUSH AF; LD A,(6300h); INC A; LD (6300h),A; POP AF; RETN.
// Everything else HALT.
inline bytes test_bios() {
    bytes bios(ADAMCORE_BIOS_BYTES, Z80_HALT);
    place(bios, 0x0000, {0x31, 0x00, 0x64, 0xC3, 0x00, 0x80});
    place(bios, 0x0066, {0xF5, 0x3A, 0x00, 0x63, 0x3C, 0x32, 0x00, 0x63, 0xF1, 0xED, 0x45});
    bios[TEST_BIOS_MARK_ADDRESS] = TEST_BIOS_MARK;
    return bios;
}

// A 32 KiB cartridge image holding `program` at 0x8000, HALT elsewhere.
inline bytes test_cart(const bytes& program) {
    bytes cart(32768, Z80_HALT);
    place(cart, 0x0000, program);
    return cart;
}

struct machine_deleter {
    void operator()(adamcore* m) const { adamcore_destroy(m); }
};
using machine_ptr = std::unique_ptr<adamcore, machine_deleter>;

struct machine_options {
    int sgm = 0;
    int swap_fire = 0;
    int palette = 0;
    int console_timing = 0;
};

// A game-mode machine on the test BIOS with `program` as its cartridge (no cartridge when empty).
inline machine_ptr make_machine(const bytes& program, machine_options options = {}) {
    const bytes bios = test_bios();
    adamcore_config config{};
    config.bios_data = bios.data();
    config.machine_kind = 1;
    config.palette = options.palette;
    config.swap_fire = options.swap_fire;
    config.sgm = options.sgm;
    config.console_timing = options.console_timing;
    machine_ptr m(adamcore_create(&config));
    if (m && !program.empty()) {
        const bytes cart = test_cart(program);
        adamcore_cart_insert(m.get(), cart.data(), static_cast<long>(cart.size()));
    }
    return m;
}

// Runs whole frames until the CPU halts (at most `max_frames`); → 1 when it halted.
inline int run_until_halt(adamcore* m, int max_frames = 4) {
    for (int i = 0; i < max_frames; ++i) {
        adamcore_run_frame(m);
        adamcore_regs regs{};
        adamcore_get_regs(m, &regs);
        if (regs.halted) return 1;
    }
    return 0;
}

}  // namespace test_machine
