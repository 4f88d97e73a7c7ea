// The disassembler: texts of the documented and undocumented forms, and lengths that agree with the CPU on every
// opcode of every prefix page (the CPU is run over each byte sequence and the bytes it fetched are counted).
#include "debugger/z80dasm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/z80.h"

namespace {

struct text_case {
    std::vector<uint8_t> bytes;
    uint16_t address;
    const char* text;
    int length;
    uint8_t flags;
    uint16_t target;
};

TEST(Z80Dasm, TextsLengthsFlagsAndTargets) {
    const text_case cases[] = {
        {{0x00}, 0, "NOP", 1, 0, 0},
        {{0xDD, 0x00}, 0, "NOP", 2, 0, 0},
        {{0xED, 0x00}, 0, "NOP*", 2, 0, 0},
        {{0x18, 0xFE}, 0x8000, "JR $8000", 2, Z80DASM_JUMP | Z80DASM_RELATIVE, 0x8000},
        {{0x10, 0xFE}, 0x8000, "DJNZ $8000", 2, Z80DASM_JUMP | Z80DASM_CONDITIONAL | Z80DASM_RELATIVE, 0x8000},
        {{0x20, 0x05}, 0x8000, "JR NZ,$8007", 2, Z80DASM_JUMP | Z80DASM_CONDITIONAL | Z80DASM_RELATIVE, 0x8007},
        {{0xDD, 0x36, 0x05, 0x42}, 0, "LD (IX+5),$42", 4, 0, 0},
        {{0xFD, 0x7E, 0xFD}, 0, "LD A,(IY-3)", 3, 0, 0},
        {{0xDD, 0x66, 0x00}, 0, "LD H,(IX+0)", 3, 0, 0},
        {{0xDD, 0x75, 0x02}, 0, "LD (IX+2),L", 3, 0, 0},
        {{0xDD, 0x26, 0x12}, 0, "LD IXH,$12", 3, 0, 0},
        {{0xFD, 0x7D}, 0, "LD A,IYL", 2, 0, 0},
        {{0xDD, 0x84}, 0, "ADD A,IXH", 2, 0, 0},
        {{0xDD, 0x3E, 0x05}, 0, "LD A,$05", 3, 0, 0},
        {{0xDD, 0xCB, 0x03, 0x06}, 0, "RLC (IX+3)", 4, 0, 0},
        {{0xDD, 0xCB, 0x03, 0x00}, 0, "RLC (IX+3),B", 4, 0, 0},
        {{0xDD, 0xCB, 0x03, 0x46}, 0, "BIT 0,(IX+3)", 4, 0, 0},
        {{0xDD, 0xCB, 0x03, 0x40}, 0, "BIT 0,(IX+3)", 4, 0, 0},
        {{0xDD, 0xCB, 0x03, 0xC7}, 0, "SET 0,(IX+3),A", 4, 0, 0},
        {{0xFD, 0xCB, 0x80, 0xBE}, 0, "RES 7,(IY-128)", 4, 0, 0},
        {{0xCB, 0x30}, 0, "SLL B", 2, 0, 0},
        {{0xED, 0x70}, 0, "IN (C)", 2, 0, 0},
        {{0xED, 0x71}, 0, "OUT (C),0", 2, 0, 0},
        {{0xED, 0x4D}, 0, "RETI", 2, Z80DASM_RETURN, 0},
        {{0xED, 0x55}, 0, "RETN", 2, Z80DASM_RETURN, 0},
        {{0xED, 0x4E}, 0, "IM 0/1", 2, 0, 0},
        {{0xED, 0xB0}, 0, "LDIR", 2, Z80DASM_BLOCK_REPEAT, 0},
        {{0xED, 0xA0}, 0, "LDI", 2, 0, 0},
        {{0xED, 0x43, 0x34, 0x12}, 0, "LD ($1234),BC", 4, 0, 0},
        {{0x22, 0x34, 0x12}, 0, "LD ($1234),HL", 3, 0, 0},
        {{0xCD, 0x00, 0xC0}, 0, "CALL $C000", 3, Z80DASM_CALL, 0xC000},
        {{0xC7}, 0x8000, "RST $00", 1, Z80DASM_CALL, 0},
        {{0xFF}, 0x8000, "RST $38", 1, Z80DASM_CALL, 0x38},
        {{0xE9}, 0, "JP (HL)", 1, Z80DASM_JUMP, 0},
        {{0xDD, 0xE9}, 0, "JP (IX)", 2, Z80DASM_JUMP, 0},
        {{0xC8}, 0, "RET Z", 1, Z80DASM_RETURN | Z80DASM_CONDITIONAL, 0},
        {{0x76}, 0, "HALT", 1, Z80DASM_HALT, 0},
        {{0xF9}, 0, "LD SP,HL", 1, 0, 0},
        {{0xFD, 0xE3}, 0, "EX (SP),IY", 2, 0, 0},
        {{0xDD, 0xEB}, 0, "EX DE,HL", 2, 0, 0},
        {{0x08}, 0, "EX AF,AF'", 1, 0, 0},
        {{0xFE, 0x20}, 0, "CP $20", 2, 0, 0},
        {{0xDD, 0xBE, 0x02}, 0, "CP (IX+2)", 3, 0, 0},
        // Prefix runs are one instruction, as the CPU runs them; the ignored prefixes follow the text.
        {{0xDD, 0xDD, 0x21, 0x34, 0x12}, 0, "LD IX,$1234 (+DD)", 5, 0, 0},
        {{0xDD, 0xFD, 0x21, 0x34, 0x12}, 0, "LD IY,$1234 (+DD)", 5, 0, 0},
        {{0xFD, 0xDD, 0xFD, 0xDD, 0x23}, 0, "INC IX (+3 prefixes)", 5, 0, 0},
        {{0xDD, 0xED, 0xB0}, 0, "LDIR (+DD)", 3, Z80DASM_BLOCK_REPEAT, 0},
        {{0xDD, 0xDD, 0xCD, 0x00, 0x90}, 0, "CALL $9000 (+DD)", 5, Z80DASM_CALL, 0x9000},
        {{0xDD, 0x18, 0x00}, 0x8000, "JR $8003", 3, Z80DASM_JUMP | Z80DASM_RELATIVE, 0x8003},
    };
    for (const text_case& c : cases) {
        z80dasm_insn insn;
        const int length = z80_disassemble_n(&insn, c.address, c.bytes.data(), static_cast<int>(c.bytes.size()));
        SCOPED_TRACE(c.text);
        EXPECT_STREQ(insn.text, c.text);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(insn.length, c.length);
        EXPECT_EQ(insn.flags, c.flags);
        EXPECT_EQ(insn.target, c.target);
        for (int i = 0; i < c.length && i < Z80DASM_MAX_BYTES; ++i) EXPECT_EQ(insn.bytes[i], c.bytes[i]);
    }
}

TEST(Z80Dasm, FourByteFormReadsZerosPastTheEnd) {
    const uint8_t bytes[4] = {0xDD, 0xDD, 0xDD, 0xDD};
    z80dasm_insn insn;
    // The run continues past the four bytes given; the zero after it is a NOP.
    EXPECT_EQ(z80_disassemble(&insn, 0, bytes), 5);
    EXPECT_EQ(z80dasm_window_needed(bytes, 4), 8);
}

// A flat 64 KiB machine that records the addresses read, so the bytes an instruction fetched can be counted.
struct flat_bus {
    uint8_t memory[65536];
    uint16_t start;
    int highest_fetch;
};

uint8_t bus_read(void* user, uint16_t address) {
    flat_bus* bus = static_cast<flat_bus*>(user);
    const int offset = static_cast<uint16_t>(address - bus->start);
    if (offset < 64 && offset > bus->highest_fetch) bus->highest_fetch = offset;
    return bus->memory[address];
}
void bus_write(void* user, uint16_t address, uint8_t value) { static_cast<flat_bus*>(user)->memory[address] = value; }
uint8_t bus_in(void*, uint16_t) { return 0xFF; }
void bus_out(void*, uint16_t, uint8_t) {}

// The bytes `z80_step` consumes for the sequence: operands and displacements are 0x40, so every data address the
// instruction touches (nn, (IX+d), HL, SP, jump targets) lies far from the instruction itself.
int cpu_length(const std::vector<uint8_t>& sequence) {
    static flat_bus bus;
    std::memset(bus.memory, 0x40, sizeof bus.memory);
    bus.start = 0x8000;
    bus.highest_fetch = -1;
    for (size_t i = 0; i < sequence.size(); ++i) bus.memory[0x8000 + i] = sequence[i];
    z80_cpu cpu{};
    cpu.user = &bus;
    cpu.read = bus_read;
    cpu.write = bus_write;
    cpu.in = bus_in;
    cpu.out = bus_out;
    z80_reset(&cpu);
    cpu.pc = 0x8000;
    cpu.sp = 0x4000;
    cpu.ix = cpu.iy = 0x4000;
    cpu.h = 0x40;
    cpu.l = cpu.b = cpu.c = cpu.d = cpu.e = 0x00;
    cpu.b = 0x40;
    cpu.d = 0x40;
    z80_step(&cpu);
    return bus.highest_fetch + 1;
}

TEST(Z80Dasm, LengthsAgreeWithTheCpuOnEveryOpcodeOfEveryPrefixPage) {
    const std::vector<std::vector<uint8_t>> pages = {
        {},           {0xCB},       {0xED},       {0xDD},       {0xFD},       {0xDD, 0xCB, 0x40},
        {0xFD, 0xCB, 0x40}, {0xDD, 0xDD}, {0xFD, 0xDD}, {0xDD, 0xFD}, {0xDD, 0xED}, {0xFD, 0xFD, 0xFD, 0xED},
        {0xDD, 0xFD, 0xCB, 0x40},
    };
    for (const auto& page : pages) {
        for (int op = 0; op < 256; ++op) {
            std::vector<uint8_t> sequence = page;
            sequence.push_back(static_cast<uint8_t>(op));
            sequence.insert(sequence.end(), {0x40, 0x40, 0x40});
            z80dasm_insn insn;
            const int shown = z80_disassemble_n(&insn, 0x8000, sequence.data(), static_cast<int>(sequence.size()));
            const int consumed = cpu_length(sequence);
            // A prefix at the end of the page is itself part of the run: the CPU then reads the next bytes.
            ASSERT_EQ(shown, consumed) << "page size " << page.size() << " op " << op << " text " << insn.text;
        }
    }
}

}  // namespace
