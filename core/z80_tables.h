// Z80 per-opcode T-state tables, shared by the CPU core and a disassembler.
//
// Each table is laid out as the opcode chart: one row per high nibble, sixteen columns per low nibble. Values are
// the Zilog Z80 CPU User Manual (UM0080) counts of the whole instruction including its prefix bytes. Conditional
// instructions hold the not-taken count; the taken count is the base plus the matching entry of
// `z80_cycles_taken_extra`. Repeating block instructions (LDIR and friends) hold the count of their last iteration;
// each repeating iteration costs `z80_cycles_block_repeat_extra` more.
//
// Undocumented opcodes follow the CPU's observed behaviour: the DD/FD forms on IXH/IXL/IYH/IYL cost their H/L
// counterpart plus 4; an index prefix on an instruction without H, L or (HL) just adds 4; undefined ED opcodes and
// the NEG/IM mirrors cost 8, the RETN mirrors 14; IN (C) and OUT (C),0 cost 12.
#pragma once

#include <array>
#include <cstdint>

// Unprefixed opcodes. 0xCB, 0xDD, 0xED and 0xFD hold the 4 T-states of the prefix fetch alone.
// clang-format off
inline constexpr std::array<uint8_t, 256> z80_cycles_main = {
    //   0   1   2   3   4   5   6   7   8   9   A   B   C   D   E   F
    4,  10, 7,  6,  4,  4,  7,  4,  4,  11, 7,  6,  4,  4,  7,  4,   // 0x00 NOP LD BC,nn .. RRCA
    8,  10, 7,  6,  4,  4,  7,  4,  12, 11, 7,  6,  4,  4,  7,  4,   // 0x10 DJNZ LD DE,nn .. RRA
    7,  10, 16, 6,  4,  4,  7,  4,  7,  11, 16, 6,  4,  4,  7,  4,   // 0x20 JR NZ LD HL,nn .. CPL
    7,  10, 13, 6,  11, 11, 10, 4,  7,  11, 13, 6,  4,  4,  7,  4,   // 0x30 JR NC LD SP,nn .. CCF
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,   // 0x40 LD B,r  LD C,r
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,   // 0x50 LD D,r  LD E,r
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,   // 0x60 LD H,r  LD L,r
    7,  7,  7,  7,  7,  7,  4,  7,  4,  4,  4,  4,  4,  4,  7,  4,   // 0x70 LD (HL),r HALT LD A,r
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,   // 0x80 ADD A,r ADC A,r
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,   // 0x90 SUB r   SBC A,r
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,   // 0xA0 AND r   XOR r
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,   // 0xB0 OR r    CP r
    5,  10, 10, 10, 10, 11, 7,  11, 5,  10, 10, 4,  10, 17, 7,  11,  // 0xC0 RET NZ .. RST 08h
    5,  10, 10, 11, 10, 11, 7,  11, 5,  4,  10, 11, 10, 4,  7,  11,  // 0xD0 RET NC .. RST 18h
    5,  10, 10, 19, 10, 11, 7,  11, 5,  4,  10, 4,  10, 4,  7,  11,  // 0xE0 RET PO .. RST 28h
    5,  10, 10, 4,  10, 11, 7,  11, 5,  6,  10, 4,  10, 4,  7,  11,  // 0xF0 RET P  .. RST 38h
};

// Extra T-states when a conditional branch is taken: DJNZ and JR cc +5, RET cc +6, CALL cc +7.
inline constexpr std::array<uint8_t, 256> z80_cycles_taken_extra = {
    //   0   1   2   3   4   5   6   7   8   9   A   B   C   D   E   F
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 0x00
    5,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 0x10 DJNZ
    5,  0,  0,  0,  0,  0,  0,  0,  5,  0,  0,  0,  0,  0,  0,  0,   // 0x20 JR NZ, JR Z
    5,  0,  0,  0,  0,  0,  0,  0,  5,  0,  0,  0,  0,  0,  0,  0,   // 0x30 JR NC, JR C
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 0x40
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 0x50
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 0x60
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 0x70
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 0x80
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 0x90
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 0xA0
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 0xB0
    6,  0,  0,  0,  7,  0,  0,  0,  6,  0,  0,  0,  7,  0,  0,  0,   // 0xC0 RET cc, CALL cc
    6,  0,  0,  0,  7,  0,  0,  0,  6,  0,  0,  0,  7,  0,  0,  0,   // 0xD0
    6,  0,  0,  0,  7,  0,  0,  0,  6,  0,  0,  0,  7,  0,  0,  0,   // 0xE0
    6,  0,  0,  0,  7,  0,  0,  0,  6,  0,  0,  0,  7,  0,  0,  0,   // 0xF0
};

// DD xx / FD xx, including the one prefix. (IX+d) forms cost 12 more than their (HL) form (LD (IX+d),n 9 more),
// everything else 4 more. DD CB and DD ED are their own pages; DD DD / DD FD hold the prefix alone.
inline constexpr std::array<uint8_t, 256> z80_cycles_index = {
    //   0   1   2   3   4   5   6   7   8   9   A   B   C   D   E   F
    8,  14, 11, 10, 8,  8,  11, 8,  8,  15, 11, 10, 8,  8,  11, 8,   // 0x00
    12, 14, 11, 10, 8,  8,  11, 8,  16, 15, 11, 10, 8,  8,  11, 8,   // 0x10
    11, 14, 20, 10, 8,  8,  11, 8,  11, 15, 20, 10, 8,  8,  11, 8,   // 0x20 LD IX,nn .. LD IXL,n
    11, 14, 17, 10, 23, 23, 19, 8,  11, 15, 17, 10, 8,  8,  11, 8,   // 0x30 INC (IX+d) LD (IX+d),n
    8,  8,  8,  8,  8,  8,  19, 8,  8,  8,  8,  8,  8,  8,  19, 8,   // 0x40
    8,  8,  8,  8,  8,  8,  19, 8,  8,  8,  8,  8,  8,  8,  19, 8,   // 0x50
    8,  8,  8,  8,  8,  8,  19, 8,  8,  8,  8,  8,  8,  8,  19, 8,   // 0x60 LD IXH,r LD IXL,r
    19, 19, 19, 19, 19, 19, 8,  19, 8,  8,  8,  8,  8,  8,  19, 8,   // 0x70 LD (IX+d),r
    8,  8,  8,  8,  8,  8,  19, 8,  8,  8,  8,  8,  8,  8,  19, 8,   // 0x80
    8,  8,  8,  8,  8,  8,  19, 8,  8,  8,  8,  8,  8,  8,  19, 8,   // 0x90
    8,  8,  8,  8,  8,  8,  19, 8,  8,  8,  8,  8,  8,  8,  19, 8,   // 0xA0
    8,  8,  8,  8,  8,  8,  19, 8,  8,  8,  8,  8,  8,  8,  19, 8,   // 0xB0
    9,  14, 14, 14, 14, 15, 11, 15, 9,  14, 14, 4,  14, 21, 11, 15,  // 0xC0
    9,  14, 14, 15, 14, 15, 11, 15, 9,  8,  14, 15, 14, 4,  11, 15,  // 0xD0
    9,  14, 14, 23, 14, 15, 11, 15, 9,  8,  14, 8,  14, 4,  11, 15,  // 0xE0 POP IX EX (SP),IX JP (IX)
    9,  14, 14, 8,  14, 15, 11, 15, 9,  10, 14, 8,  14, 4,  11, 15,  // 0xF0 LD SP,IX
};

// clang-format on

// CB xx: rotates/shifts, BIT, RES, SET on r (8) or (HL) (15; BIT 12).
inline constexpr std::array<uint8_t, 256> z80_cycles_cb = [] {
    std::array<uint8_t, 256> table{};
    for (int op = 0; op < 256; ++op) {
        const bool is_memory = (op & 7) == 6;
        const bool is_bit = (op >> 6) == 1;
        table[op] = !is_memory ? 8 : (is_bit ? 12 : 15);
    }
    return table;
}();

// DD CB d xx / FD CB d xx, including the index prefix: 23, BIT 20.
inline constexpr uint8_t z80_cycles_index_cb_bit = 20;
inline constexpr uint8_t z80_cycles_index_cb_other = 23;

// ED xx, including the ED prefix. Rows 0x00-0x3F and 0xC0-0xFF are undefined: 8.
// clang-format off
inline constexpr std::array<uint8_t, 256> z80_cycles_ed = {
    //   0   1   2   3   4   5   6   7   8   9   A   B   C   D   E   F
    8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,   // 0x00
    8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,   // 0x10
    8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,   // 0x20
    8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,   // 0x30
    12, 12, 15, 20, 8,  14, 8,  9,  12, 12, 15, 20, 8,  14, 8,  9,   // 0x40 IN B,(C) .. LD R,A
    12, 12, 15, 20, 8,  14, 8,  9,  12, 12, 15, 20, 8,  14, 8,  9,   // 0x50 IN D,(C) .. LD A,R
    12, 12, 15, 20, 8,  14, 8,  18, 12, 12, 15, 20, 8,  14, 8,  18,  // 0x60 IN H,(C) .. RLD
    12, 12, 15, 20, 8,  14, 8,  8,  12, 12, 15, 20, 8,  14, 8,  8,   // 0x70 IN (C) .. LD SP,(nn)
    8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,   // 0x80
    8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,   // 0x90
    16, 16, 16, 16, 8,  8,  8,  8,  16, 16, 16, 16, 8,  8,  8,  8,   // 0xA0 LDI CPI INI OUTI LDD ..
    16, 16, 16, 16, 8,  8,  8,  8,  16, 16, 16, 16, 8,  8,  8,  8,   // 0xB0 LDIR .. OTDR
    8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,   // 0xC0
    8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,   // 0xD0
    8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,   // 0xE0
    8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,   // 0xF0
};

// clang-format on

// A repeating LDIR/LDDR/CPIR/CPDR/INIR/INDR/OTIR/OTDR iteration costs 21 instead of 16.
inline constexpr uint8_t z80_cycles_block_repeat_extra = 5;

// Interrupt acceptance and halt idling.
inline constexpr uint8_t z80_cycles_nmi = 11;
inline constexpr uint8_t z80_cycles_irq_im0 = 13;
inline constexpr uint8_t z80_cycles_irq_im1 = 13;
inline constexpr uint8_t z80_cycles_irq_im2 = 19;
inline constexpr uint8_t z80_cycles_halt = 4;

static_assert(z80_cycles_main.size() == 256 && z80_cycles_taken_extra.size() == 256);
static_assert(z80_cycles_index.size() == 256 && z80_cycles_cb.size() == 256 && z80_cycles_ed.size() == 256);
// Spot checks against UM0080: LD (nn),HL 16, LD IX,(nn) 20, EX (SP),IX 23, LD (IX+d),n 19, ADC HL,SP 15.
static_assert(z80_cycles_main[0x22] == 16 && z80_cycles_index[0x2A] == 20 && z80_cycles_index[0xE3] == 23);
static_assert(z80_cycles_index[0x36] == 19 && z80_cycles_ed[0x7A] == 15 && z80_cycles_cb[0x46] == 12);
