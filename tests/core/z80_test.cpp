// Z80 core: interrupts, HALT, R, the Q latch, prefix chains, block timing and bus access order. Instruction-level
// flags, MEMPTR and T-states are covered broadly by the FUSE set (z80_fuse) and ZEXDOC/ZEXALL (z80_zex); these cases
// are the ones those suites do not reach. Expected values come from the Zilog Z80 CPU User Manual (UM0080) and the
// documented NMOS behaviour of the interrupt logic.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/z80.h"

namespace {

constexpr uint8_t flags_xy = 0x28;

struct bus_event {
    char kind;  // 'R' memory read, 'W' memory write, 'I' port in, 'O' port out
    uint16_t address;
    uint8_t value;
    bool operator==(const bus_event&) const = default;
};

std::ostream& operator<<(std::ostream& out, const bus_event& event) {
    char text[32];
    std::snprintf(text, sizeof text, "%c %04X=%02X", event.kind, event.address, event.value);
    return out << text;
}

// 64 KiB of RAM, ports that read back their high byte, and a log of every bus access.
struct test_machine {
    std::vector<uint8_t> memory = std::vector<uint8_t>(0x10000, 0);
    std::vector<bus_event> events;
    z80_cpu cpu{};

    test_machine() {
        cpu.user = this;
        cpu.read = [](void* user, uint16_t address) {
            auto* machine = static_cast<test_machine*>(user);
            machine->events.push_back({'R', address, machine->memory[address]});
            return machine->memory[address];
        };
        cpu.write = [](void* user, uint16_t address, uint8_t value) {
            auto* machine = static_cast<test_machine*>(user);
            machine->events.push_back({'W', address, value});
            machine->memory[address] = value;
        };
        cpu.in = [](void* user, uint16_t port) {
            const auto value = static_cast<uint8_t>(port >> 8);
            static_cast<test_machine*>(user)->events.push_back({'I', port, value});
            return value;
        };
        cpu.out = [](void* user, uint16_t port, uint8_t value) {
            static_cast<test_machine*>(user)->events.push_back({'O', port, value});
        };
        z80_reset(&cpu);
        cpu.sp = 0x8000;
    }

    // Reads straight from `memory` through the CPU's page table, as the console's RAM and ROM are read (the log
    // then shows no reads): the CPU counts fetches without settling R at every read callback.
    void read_directly() {
        for (int page = 0; page < Z80_READ_PAGES; ++page)
            cpu.read_pages[page] = reinterpret_cast<uintptr_t>(memory.data());  // byte `address` at data() + address
    }

    void load(uint16_t address, const std::vector<uint8_t>& bytes) {
        for (uint8_t byte : bytes)
            memory[address++] = byte;
    }
    uint16_t stacked_word() const {
        return static_cast<uint16_t>(memory[cpu.sp] | (memory[static_cast<uint16_t>(cpu.sp + 1)] << 8));
    }
};

TEST(Z80Reset, SetsDocumentedRegistersAndKeepsTheRest) {
    test_machine machine;
    z80_cpu& cpu = machine.cpu;
    cpu.b = 0x12;
    cpu.ix = 0x3456;
    cpu.irq_data = 0xCF;
    cpu.tstates = 1234;
    cpu.pc = 0x4000;
    cpu.iff1 = cpu.iff2 = cpu.halted = cpu.ei_shadow = cpu.irq_line = cpu.nmi_pending = 1;
    cpu.im = 2;
    cpu.r = 0x55;
    z80_reset(&cpu);
    EXPECT_EQ(cpu.a, 0xFF);
    EXPECT_EQ(cpu.f, 0xFF);
    EXPECT_EQ(cpu.sp, 0xFFFF);
    EXPECT_EQ(cpu.pc, 0);
    EXPECT_EQ(cpu.r, 0);
    EXPECT_EQ(cpu.im, 0);
    EXPECT_EQ(cpu.iff1 | cpu.iff2 | cpu.halted | cpu.ei_shadow | cpu.irq_line | cpu.nmi_pending, 0);
    EXPECT_EQ(cpu.b, 0x12);
    EXPECT_EQ(cpu.ix, 0x3456);
    EXPECT_EQ(cpu.irq_data, 0xCF);
    EXPECT_EQ(cpu.tstates, 1234u);
}

// With the IRQ line held high in IM 1, the number of instructions that run before the interrupt is taken.
TEST(Z80Interrupts, EiDelaysAcceptanceByOneInstruction) {
    struct ei_case {
        const char* name;
        std::vector<uint8_t> program;
        int instructions_before_acceptance;
        uint16_t pushed_address;
    };
    const ei_case cases[] = {
        {"EI; NOP", {0xFB, 0x00, 0x00}, 2, 0x0002},
        {"EI; EI; NOP", {0xFB, 0xFB, 0x00, 0x00}, 3, 0x0003},
        {"DI; EI; NOP", {0xF3, 0xFB, 0x00, 0x00}, 3, 0x0003},
    };
    for (const ei_case& test : cases) {
        SCOPED_TRACE(test.name);
        test_machine machine;
        machine.load(0, test.program);
        machine.cpu.im = 1;
        z80_set_irq(&machine.cpu, 1, 0xFF);
        for (int i = 0; i < test.instructions_before_acceptance; ++i) {
            z80_step(&machine.cpu);
            ASSERT_NE(machine.cpu.pc, 0x0038) << "accepted after instruction " << i + 1;
        }
        EXPECT_EQ(z80_step(&machine.cpu), 13);
        EXPECT_EQ(machine.cpu.pc, 0x0038);
        EXPECT_EQ(machine.cpu.memptr, 0x0038);
        EXPECT_EQ(machine.stacked_word(), test.pushed_address);
        EXPECT_EQ(machine.cpu.iff1, 0);
        EXPECT_EQ(machine.cpu.iff2, 0);
    }
}

TEST(Z80Interrupts, LevelIrqWaitsWhileDisabledAndIsTakenOnceEnabled) {
    test_machine machine;
    machine.load(0, {0x00, 0x00, 0xFB, 0x00, 0x00});  // NOP; NOP; EI; NOP
    machine.cpu.im = 1;
    z80_set_irq(&machine.cpu, 1, 0xFF);
    for (int i = 0; i < 4; ++i)
        z80_step(&machine.cpu);
    EXPECT_EQ(machine.cpu.pc, 0x0004);
    z80_step(&machine.cpu);
    EXPECT_EQ(machine.cpu.pc, 0x0038);
    // Lowering the line before the next instruction boundary means nothing is taken.
    test_machine lowered;
    lowered.load(0, {0xFB, 0x00, 0x00});
    lowered.cpu.im = 1;
    z80_set_irq(&lowered.cpu, 1, 0xFF);
    z80_step(&lowered.cpu);
    z80_set_irq(&lowered.cpu, 0, 0xFF);
    z80_step(&lowered.cpu);
    z80_step(&lowered.cpu);
    EXPECT_EQ(lowered.cpu.pc, 0x0003);
}

TEST(Z80Interrupts, NmiIsNotDelayedByEiAndKeepsIff2) {
    test_machine machine;
    machine.load(0, {0xFB, 0x00});
    z80_step(&machine.cpu);  // EI
    z80_nmi(&machine.cpu);
    z80_nmi(&machine.cpu);  // a second edge before acceptance is the same NMI
    const uint8_t r_before = machine.cpu.r;
    EXPECT_EQ(z80_step(&machine.cpu), 11);
    EXPECT_EQ(machine.cpu.pc, 0x0066);
    EXPECT_EQ(machine.cpu.memptr, 0x0066);
    EXPECT_EQ(machine.stacked_word(), 0x0001);
    EXPECT_EQ(machine.cpu.iff1, 0);
    EXPECT_EQ(machine.cpu.iff2, 1);
    EXPECT_EQ(machine.cpu.r, r_before + 1);
    EXPECT_EQ(machine.cpu.nmi_pending, 0);
    machine.memory[0x0066] = 0x00;
    z80_step(&machine.cpu);
    EXPECT_EQ(machine.cpu.pc, 0x0067) << "only one NMI was latched";
}

TEST(Z80Interrupts, Im0ExecutesOnlyRstBytes) {
    struct im0_case {
        uint8_t data;
        uint16_t target;
    };
    const im0_case cases[] = {{0xCF, 0x0008}, {0xC7, 0x0000}, {0xFF, 0x0038}, {0x00, 0x0038}, {0xC3, 0x0038}};
    for (const im0_case& test : cases) {
        SCOPED_TRACE(testing::Message() << "data " << std::hex << int{test.data});
        test_machine machine;
        machine.cpu.pc = 0x1234;
        machine.cpu.iff1 = machine.cpu.iff2 = 1;
        z80_set_irq(&machine.cpu, 1, test.data);
        EXPECT_EQ(z80_step(&machine.cpu), 13);
        EXPECT_EQ(machine.cpu.pc, test.target);
        EXPECT_EQ(machine.stacked_word(), 0x1234);
    }
}

TEST(Z80Interrupts, Im2PushesThenReadsTheVectorLowByteFirst) {
    test_machine machine;
    machine.cpu.pc = 0x1234;
    machine.cpu.i = 0x40;
    machine.cpu.im = 2;
    machine.cpu.iff1 = machine.cpu.iff2 = 1;
    machine.load(0x40FE, {0x78, 0x56});
    z80_set_irq(&machine.cpu, 1, 0xFE);
    EXPECT_EQ(z80_step(&machine.cpu), 19);
    EXPECT_EQ(machine.cpu.pc, 0x5678);
    EXPECT_EQ(machine.cpu.memptr, 0x5678);
    const std::vector<bus_event> expected = {
        {'W', 0x7FFF, 0x12}, {'W', 0x7FFE, 0x34}, {'R', 0x40FE, 0x78}, {'R', 0x40FF, 0x56}};
    EXPECT_EQ(machine.events, expected);
}

TEST(Z80Halt, IdlesFourTStatesPerCycleUntilAnNmiPushesTheFollowingAddress) {
    test_machine machine;
    machine.load(0x0100, {0x76});
    machine.cpu.pc = 0x0100;
    machine.cpu.r = 0x7E;
    EXPECT_EQ(z80_step(&machine.cpu), 4);
    EXPECT_EQ(machine.cpu.halted, 1);
    EXPECT_EQ(machine.cpu.pc, 0x0101);
    machine.events.clear();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(z80_step(&machine.cpu), 4);
    EXPECT_TRUE(machine.events.empty()) << "halt cycles make no bus access";
    EXPECT_EQ(machine.cpu.r, 0x02) << "one count per fetch and per halt cycle, wrapping at 7 bits";
    EXPECT_EQ(machine.cpu.pc, 0x0101);
    z80_nmi(&machine.cpu);
    EXPECT_EQ(z80_step(&machine.cpu), 11);
    EXPECT_EQ(machine.cpu.halted, 0);
    EXPECT_EQ(machine.stacked_word(), 0x0101);
}

TEST(Z80Halt, MaskableInterruptEndsTheHalt) {
    test_machine machine;
    machine.load(0, {0xFB, 0x76});  // EI; HALT
    machine.cpu.im = 1;
    z80_step(&machine.cpu);
    z80_step(&machine.cpu);
    z80_step(&machine.cpu);
    EXPECT_EQ(machine.cpu.halted, 1);
    z80_set_irq(&machine.cpu, 1, 0xFF);
    EXPECT_EQ(z80_step(&machine.cpu), 13);
    EXPECT_EQ(machine.cpu.halted, 0);
    EXPECT_EQ(machine.stacked_word(), 0x0002);
}

TEST(Z80Refresh, CountsSevenBitsAndKeepsBitSeven) {
    struct r_case {
        const char* name;
        std::vector<uint8_t> program;
        uint8_t r_before, r_after;
        int a_after = -1;  // checked when not -1
    };
    const r_case cases[] = {
        {"NOP wraps 7F", {0x00}, 0x7F, 0x00},
        {"NOP keeps bit 7", {0x00}, 0xFF, 0x80},
        {"CB prefix counts twice", {0xCB, 0x00}, 0x10, 0x12},
        {"ED prefix counts twice", {0xED, 0x44}, 0x10, 0x12},
        {"DD DD 21 counts three", {0xDD, 0xDD, 0x21, 0x00, 0x00}, 0x10, 0x13},
        {"DD CB d op counts two", {0xDD, 0xCB, 0x00, 0x06}, 0x10, 0x12},
        {"LD A,R sees its own fetches", {0xED, 0x5F}, 0x7E, 0x00, 0x00},
        {"LD A,R keeps bit 7", {0xED, 0x5F}, 0xFD, 0xFF, 0xFF},
    };
    for (const bool direct : {false, true}) {
        for (const r_case& test : cases) {
            SCOPED_TRACE(std::string(test.name) + (direct ? ", direct reads" : ", read callback"));
            test_machine machine;
            if (direct) machine.read_directly();
            machine.load(0, test.program);
            machine.cpu.r = test.r_before;
            z80_step(&machine.cpu);
            EXPECT_EQ(machine.cpu.r, test.r_after);
            if (test.a_after >= 0) {
                EXPECT_EQ(machine.cpu.a, test.a_after);
            }
        }
    }
    test_machine load_r;
    load_r.load(0, {0xED, 0x4F});  // LD R,A sets all eight bits
    load_r.cpu.a = 0xC5;
    z80_step(&load_r.cpu);
    EXPECT_EQ(load_r.cpu.r, 0xC5);
}

// SCF/CCF take X/Y from ((Q XOR F) OR A): A alone after a flag-computing instruction, F OR A otherwise.
TEST(Z80Flags, ScfAndCcfUndocumentedBitsFollowTheQLatch) {
    struct q_case {
        const char* name;
        std::vector<uint8_t> program;  // one setup instruction, then SCF or CCF
        uint8_t a, f;
        uint8_t expected_xy;
    };
    const q_case cases[] = {
        {"OR A; SCF", {0xB7, 0x37}, 0x28, 0x00, 0x28},
        {"CP 28h; SCF (F has X/Y, A not)", {0xFE, 0x28, 0x37}, 0x00, 0x00, 0x00},
        {"LD B,B; SCF", {0x40, 0x37}, 0x00, 0x28, 0x28},
        {"LD B,B; SCF with A", {0x40, 0x37}, 0x08, 0x20, 0x28},
        {"CP 28h; CCF", {0xFE, 0x28, 0x3F}, 0x00, 0x00, 0x00},
        {"LD B,B; CCF", {0x40, 0x3F}, 0x00, 0x28, 0x28},
        {"CP 28h; DD SCF (a prefix clears Q)", {0xFE, 0x28, 0xDD, 0x37}, 0x00, 0x00, 0x28},
        {"POP AF; SCF", {0xF1, 0x37}, 0x00, 0x00, 0x28},
    };
    for (const q_case& test : cases) {
        SCOPED_TRACE(test.name);
        test_machine machine;
        machine.load(0, test.program);
        machine.load(0x8000, {0x28, 0x00});  // for POP AF: F = 28h, A = 0
        machine.cpu.a = test.a;
        machine.cpu.f = test.f;
        z80_step(&machine.cpu);
        z80_step(&machine.cpu);
        EXPECT_EQ(machine.cpu.f & flags_xy, test.expected_xy);
    }
}

TEST(Z80Flags, CcfPutsTheOldCarryInH) {
    test_machine machine;
    machine.load(0, {0x3F, 0x3F});
    machine.cpu.a = 0;
    machine.cpu.f = 0x01;
    z80_step(&machine.cpu);
    EXPECT_EQ(machine.cpu.f & 0x11, 0x10);
    z80_step(&machine.cpu);
    EXPECT_EQ(machine.cpu.f & 0x11, 0x01);
}

// Whole-instruction T-states for the prefix and block cases, with the registers they leave; each case runs with the
// CPU's own timing and again with the console board's wait state on every M1 cycle (opcode and prefix fetches only:
// the displacement and opcode bytes of DD CB d op are plain memory reads).
TEST(Z80Timing, PrefixChainsAndBlockRepeats) {
    struct timing_case {
        const char* name;
        std::vector<uint8_t> program;
        uint8_t b, c;
        int expected_tstates;
        int m1_cycles;
        uint16_t expected_pc;
    };
    const timing_case cases[] = {
        {"DD DD 21 nn nn", {0xDD, 0xDD, 0x21, 0x34, 0x12}, 0, 0, 18, 3, 0x0005},
        {"FD DD 21: the last prefix wins", {0xFD, 0xDD, 0x21, 0x34, 0x12}, 0, 0, 18, 3, 0x0005},
        {"DD ED 44", {0xDD, 0xED, 0x44}, 0, 0, 12, 3, 0x0003},
        {"DD 00", {0xDD, 0x00}, 0, 0, 8, 2, 0x0002},
        {"NOP", {0x00}, 0, 0, 4, 1, 0x0001},
        {"LDIR BC=1", {0xED, 0xB0}, 0, 1, 16, 2, 0x0002},
        {"LDIR BC=2", {0xED, 0xB0}, 0, 2, 21, 2, 0x0000},
        {"DD LDIR BC=2 returns to the ED byte", {0xDD, 0xED, 0xB0}, 0, 2, 25, 3, 0x0001},
        {"ED 00 undefined", {0xED, 0x00}, 0, 0, 8, 2, 0x0002},
        {"ED 54 NEG mirror", {0xED, 0x54}, 0, 0, 8, 2, 0x0002},
        {"ED 55 RETN mirror", {0xED, 0x55}, 0, 0, 14, 2, 0x0000},
        {"ED 70 IN (C)", {0xED, 0x70}, 0, 0, 12, 2, 0x0002},
        {"CB 00 RLC B", {0xCB, 0x00}, 0, 0, 8, 2, 0x0002},
        {"DD CB d 46 BIT", {0xDD, 0xCB, 0x01, 0x46}, 0, 0, 20, 2, 0x0004},
        {"DD CB d 06 RLC", {0xDD, 0xCB, 0x01, 0x06}, 0, 0, 23, 2, 0x0004},
        {"DJNZ taken", {0x10, 0xFE}, 2, 0, 13, 1, 0x0000},
        {"DJNZ not taken", {0x10, 0xFE}, 1, 0, 8, 1, 0x0002},
    };
    for (const uint8_t m1_wait_tstates : {0, 1}) {
        for (const timing_case& test : cases) {
            SCOPED_TRACE(std::string(test.name) + (m1_wait_tstates ? ", console timing" : ""));
            test_machine machine;
            machine.cpu.m1_wait_tstates = m1_wait_tstates;
            machine.load(0, test.program);
            machine.cpu.b = test.b;
            machine.cpu.c = test.c;
            machine.cpu.sp = 0x9000;  // RETN pops 0000
            const int expected = test.expected_tstates + test.m1_cycles * m1_wait_tstates;
            EXPECT_EQ(z80_step(&machine.cpu), expected);
            EXPECT_EQ(machine.cpu.tstates, static_cast<uint64_t>(expected));
            EXPECT_EQ(machine.cpu.pc, test.expected_pc);
        }
    }
}

// Interrupt acknowledge and every halt cycle are M1 cycles too, so the console board stretches each by one clock.
TEST(Z80Timing, ConsoleTimingStretchesAcknowledgeAndHaltCycles) {
    struct acceptance_case {
        const char* name;
        int im;
        bool is_nmi;
        int expected_tstates;
    };
    const acceptance_case cases[] = {
        {"NMI", 1, true, 11}, {"IM 1", 1, false, 13}, {"IM 2", 2, false, 19}, {"IM 0 RST", 0, false, 13}};
    for (const uint8_t m1_wait_tstates : {0, 1}) {
        for (const acceptance_case& test : cases) {
            SCOPED_TRACE(std::string(test.name) + (m1_wait_tstates ? ", console timing" : ""));
            test_machine machine;
            machine.cpu.m1_wait_tstates = m1_wait_tstates;
            machine.load(0, {0x76});  // HALT
            EXPECT_EQ(z80_step(&machine.cpu), 4 + m1_wait_tstates);
            EXPECT_EQ(z80_step(&machine.cpu), 4 + m1_wait_tstates) << "a halt cycle";
            machine.cpu.im = static_cast<uint8_t>(test.im);
            machine.cpu.iff1 = machine.cpu.iff2 = 1;
            if (test.is_nmi)
                z80_nmi(&machine.cpu);
            else
                z80_set_irq(&machine.cpu, 1, 0xFF);
            EXPECT_EQ(z80_step(&machine.cpu), test.expected_tstates + m1_wait_tstates);
        }
    }
}

TEST(Z80Prefixes, IndexPrefixesLoadAndNegateCorrectly) {
    test_machine machine;
    machine.load(0, {0xDD, 0xDD, 0x21, 0x34, 0x12, 0xDD, 0xED, 0x44});
    machine.cpu.a = 0x01;
    z80_step(&machine.cpu);
    EXPECT_EQ(machine.cpu.ix, 0x1234);
    z80_step(&machine.cpu);
    EXPECT_EQ(machine.cpu.a, 0xFF);
    EXPECT_EQ(machine.cpu.ix, 0x1234);
}

TEST(Z80Io, OutCZeroWritesZeroToPortBc) {
    test_machine machine;
    machine.load(0, {0xED, 0x71});
    machine.cpu.b = 0x12;
    machine.cpu.c = 0x34;
    machine.cpu.a = 0x55;
    EXPECT_EQ(z80_step(&machine.cpu), 12);
    ASSERT_EQ(machine.events.size(), 3u);
    EXPECT_EQ(machine.events[2], (bus_event{'O', 0x1234, 0x00}));
    EXPECT_EQ(machine.cpu.memptr, 0x1235);
}

// The order of every bus access, as devices with side effects on read (banked cartridges) see it.
TEST(Z80Bus, AccessOrder) {
    struct order_case {
        const char* name;
        std::vector<uint8_t> program;
        std::vector<bus_event> expected;
    };
    // SP = 8000h holding 11h 22h; HL = 3344h; BC = 5566h; IX = 1000h; A = 77h.
    const order_case cases[] = {
        {"PUSH BC writes high at SP-1 first", {0xC5}, {{'R', 0x0000, 0xC5}, {'W', 0x7FFF, 0x55}, {'W', 0x7FFE, 0x66}}},
        {"POP BC reads low at SP first", {0xC1}, {{'R', 0x0000, 0xC1}, {'R', 0x8000, 0x11}, {'R', 0x8001, 0x22}}},
        {"CALL pushes the return address high first",
         {0xCD, 0x00, 0x20},
         {{'R', 0x0000, 0xCD}, {'R', 0x0001, 0x00}, {'R', 0x0002, 0x20}, {'W', 0x7FFF, 0x00}, {'W', 0x7FFE, 0x03}}},
        {"RST 08h", {0xCF}, {{'R', 0x0000, 0xCF}, {'W', 0x7FFF, 0x00}, {'W', 0x7FFE, 0x01}}},
        {"EX (SP),HL reads both then writes low first",
         {0xE3},
         {{'R', 0x0000, 0xE3}, {'R', 0x8000, 0x11}, {'R', 0x8001, 0x22}, {'W', 0x8000, 0x44}, {'W', 0x8001, 0x33}}},
        {"LD (nn),HL writes low first",
         {0x22, 0x00, 0x90},
         {{'R', 0x0000, 0x22}, {'R', 0x0001, 0x00}, {'R', 0x0002, 0x90}, {'W', 0x9000, 0x44}, {'W', 0x9001, 0x33}}},
        {"DD CB d op: displacement before opcode, one read and one write",
         {0xDD, 0xCB, 0x05, 0xC6},
         {{'R', 0x0000, 0xDD},
          {'R', 0x0001, 0xCB},
          {'R', 0x0002, 0x05},
          {'R', 0x0003, 0xC6},
          {'R', 0x1005, 0x00},
          {'W', 0x1005, 0x01}}},
        {"LD (IX+d),n: displacement before the immediate",
         {0xDD, 0x36, 0x02, 0x99},
         {{'R', 0x0000, 0xDD}, {'R', 0x0001, 0x36}, {'R', 0x0002, 0x02}, {'R', 0x0003, 0x99}, {'W', 0x1002, 0x99}}},
        {"INC (HL) reads once and writes once",
         {0x34},
         {{'R', 0x0000, 0x34}, {'R', 0x3344, 0x00}, {'W', 0x3344, 0x01}}},
        {"LDI reads the source before writing the destination",
         {0xED, 0xA0},
         {{'R', 0x0000, 0xED}, {'R', 0x0001, 0xA0}, {'R', 0x3344, 0x00}, {'W', 0x0000, 0x00}}},
        {"INI reads the port before writing memory",
         {0xED, 0xA2},
         {{'R', 0x0000, 0xED}, {'R', 0x0001, 0xA2}, {'I', 0x5566, 0x55}, {'W', 0x3344, 0x55}}},
        {"OUTI decrements B before putting BC on the port",
         {0xED, 0xA3},
         {{'R', 0x0000, 0xED}, {'R', 0x0001, 0xA3}, {'R', 0x3344, 0x00}, {'O', 0x5466, 0x00}}},
        {"OUT (n),A puts A on the high address byte",
         {0xD3, 0xBE},
         {{'R', 0x0000, 0xD3}, {'R', 0x0001, 0xBE}, {'O', 0x77BE, 0x77}}},
        {"IN A,(n) puts A on the high address byte",
         {0xDB, 0xFC},
         {{'R', 0x0000, 0xDB}, {'R', 0x0001, 0xFC}, {'I', 0x77FC, 0x77}}},
    };
    for (const order_case& test : cases) {
        SCOPED_TRACE(test.name);
        test_machine machine;
        machine.load(0, test.program);
        machine.load(0x8000, {0x11, 0x22});
        machine.cpu.h = 0x33;
        machine.cpu.l = 0x44;
        machine.cpu.b = 0x55;
        machine.cpu.c = 0x66;
        machine.cpu.ix = 0x1000;
        machine.cpu.a = 0x77;
        machine.cpu.d = machine.cpu.e = 0x00;
        z80_step(&machine.cpu);
        EXPECT_EQ(machine.events, test.expected);
    }
}

TEST(Z80Run, MatchesAStepLoopIncludingInterrupts) {
    // LD B,5; loop: INC A; DJNZ loop; EI; HALT; JR -3 (back to HALT), with IM 1 and an RST 38h handler that
    // lowers nothing: the IRQ line stays up, so the program keeps taking interrupts between halts.
    const std::vector<uint8_t> program = {0x06, 0x05, 0x3C, 0x10, 0xFD, 0xFB, 0x76, 0x18, 0xFD};
    test_machine stepped, run;
    for (test_machine* machine : {&stepped, &run}) {
        machine->load(0, program);
        machine->load(0x38, {0xFB, 0xC9});  // EI; RET
        machine->cpu.im = 1;
        z80_set_irq(&machine->cpu, 1, 0xFF);
    }
    constexpr uint64_t until_tstates = 400;
    uint64_t stepped_tstates = 0;
    while (stepped.cpu.tstates < until_tstates)
        stepped_tstates += static_cast<uint64_t>(z80_step(&stepped.cpu));
    EXPECT_EQ(z80_run(&run.cpu, until_tstates), stepped_tstates);
    EXPECT_EQ(run.cpu.tstates, stepped.cpu.tstates);
    EXPECT_EQ(run.cpu.pc, stepped.cpu.pc);
    EXPECT_EQ(run.cpu.a, stepped.cpu.a);
    EXPECT_EQ(run.cpu.r, stepped.cpu.r);
    EXPECT_EQ(run.events, stepped.events);
    EXPECT_EQ(z80_run(&run.cpu, until_tstates), 0u) << "nothing to do once the deadline has passed";
}

// An NMI latched by a bus callback in the middle of z80_run (as the video chip's control port does) is taken right
// after the instruction that made the access, exactly as a z80_step loop takes it.
TEST(Z80Run, TakesAnNmiRaisedByACallbackAfterThatInstruction) {
    // loop: OUT (10h),A; INC A; JR loop. The NMI handler counts in B and returns with RETN.
    const std::vector<uint8_t> program = {0xD3, 0x10, 0x3C, 0x18, 0xFB};
    test_machine stepped, run;
    for (test_machine* machine : {&stepped, &run}) {
        machine->load(0, program);
        machine->load(0x66, {0x04, 0xED, 0x45});  // INC B; RETN
        machine->cpu.out = [](void* user, uint16_t port, uint8_t value) {
            auto* self = static_cast<test_machine*>(user);
            self->events.push_back({'O', port, value});
            if (value % 3 == 0) z80_nmi(&self->cpu);
        };
    }
    constexpr uint64_t until_tstates = 2000;
    while (stepped.cpu.tstates < until_tstates)
        z80_step(&stepped.cpu);
    z80_run(&run.cpu, until_tstates);
    EXPECT_GT(stepped.cpu.b, 5);
    EXPECT_EQ(run.cpu.b, stepped.cpu.b);
    EXPECT_EQ(run.cpu.tstates, stepped.cpu.tstates);
    EXPECT_EQ(run.cpu.pc, stepped.cpu.pc);
    EXPECT_EQ(run.events, stepped.events);
}

}  // namespace
