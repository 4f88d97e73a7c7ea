// Z80 disassembler: one instruction's text, length, branch target and flags from the bytes at an address.
//
// A pure function with no state. It covers the documented instruction set and the undocumented forms programs use
// (IXH/IXL/IYH/IYL, SLL, the DD CB / FD CB register copies, the ED mirrors) and never fails: every byte sequence
// gives some text and a length. Lengths follow the CPU's instruction boundaries exactly (core/z80.cpp): a run of
// DD/FD prefixes is one instruction whose last prefix decides, and an index prefix before ED is ignored; the
// prefixes that have no effect are named after the text, e.g. "LD IY,$1234 (+DD)". So step over, run to, the
// history and the listings agree with what `z80_step` consumes.
//
// Syntax: upper-case mnemonics, "$%04X" / "$%02X" numbers, "(IX+5)" indexed operands, no space after commas.
//
// Checked against: tests/debugger/z80dasm_test.cpp, which runs the CPU over every opcode of every prefix page and
// compares the bytes it fetched with the length shown here.
#pragma once

#include <cstdint>

constexpr int Z80DASM_TEXT_CHARS = 32;
constexpr int Z80DASM_MAX_BYTES = 8;  // bytes kept in the record; a longer prefix run keeps its first eight

enum : uint8_t {
    Z80DASM_JUMP = 1,
    Z80DASM_CALL = 2,
    Z80DASM_RETURN = 4,
    Z80DASM_CONDITIONAL = 8,
    Z80DASM_RELATIVE = 16,
    Z80DASM_BLOCK_REPEAT = 32,
    Z80DASM_HALT = 64,
};

struct z80dasm_insn {
    uint16_t address;
    uint8_t length;                     // bytes consumed, 1 or more
    uint8_t bytes[Z80DASM_MAX_BYTES];   // the first bytes consumed, unused ones 0
    char text[Z80DASM_TEXT_CHARS];
    uint16_t target;                    // branch target for jumps, calls and RST with a fixed one, else 0
    uint8_t flags;                      // Z80DASM_* bits
};

// Disassembles from four bytes (bytes past the fourth read as 0); → length.
int z80_disassemble(z80dasm_insn* out, uint16_t address, const uint8_t bytes[4]);
// The same from `count` bytes (bytes past `count` read as 0). A run of prefixes longer than the window is cut off
// by those zero bytes, so callers that read memory pass at least z80dasm_window_needed bytes.
int z80_disassemble_n(z80dasm_insn* out, uint16_t address, const uint8_t* bytes, int count);
// Bytes a caller must supply to disassemble the instruction whose first `count` bytes are given: 4 plus the prefix
// run; → a number larger than count when more must be read.
int z80dasm_window_needed(const uint8_t* bytes, int count);
