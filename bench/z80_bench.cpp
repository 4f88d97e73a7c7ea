// Z80 core throughput on a mixed instruction stream in 64 KiB of flat RAM.
//
// The program below is a game-like loop: table walks with (HL)/(DE)/(IX+d) operands, ALU and compare, conditional
// relative jumps, CALL/RET, PUSH/POP, a short LDIR, CB-page bit tests and shifts, and port I/O. The bus callbacks
// are the cheapest possible (array reads and writes, ports ignored), so the numbers show the core's own cost.
//
// Counters: items_per_second = Z80 instructions per second; "T-states/s" = emulated clock speed (the console needs
// 3,579,545). Host instructions per Z80 instruction: run `valgrind --tool=callgrind` on this program with
// --benchmark_filter=Mixed and divide z80_step's inclusive count, minus the callbacks', by its call count.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "core/z80.h"

namespace {

constexpr uint64_t frame_tstates = 59736;  // 262 lines of 228 T-states

struct flat_ram {
    std::array<uint8_t, 0x10000> bytes{};
};

uint8_t ram_read(void* user, uint16_t address) {
    return static_cast<flat_ram*>(user)->bytes[address];
}
void ram_write(void* user, uint16_t address, uint8_t value) {
    static_cast<flat_ram*>(user)->bytes[address] = value;
}
uint8_t port_read(void*, uint16_t port) {
    return static_cast<uint8_t>(port);
}
void port_write(void*, uint16_t, uint8_t) {}

// A tiny assembler: bytes plus forward references patched once the labels are known.
struct program_builder {
    std::vector<uint8_t> code;
    uint16_t origin = 0;
    uint16_t here() const { return static_cast<uint16_t>(origin + code.size()); }
    void bytes(std::initializer_list<uint8_t> values) { code.insert(code.end(), values); }
    void word(uint16_t value) { bytes({static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)}); }
    void relative_to(uint16_t target) { code.push_back(static_cast<uint8_t>(target - (here() + 1))); }
};

std::vector<uint8_t> build_mixed_program() {
    program_builder p;
    p.bytes({0x31}), p.word(0xF000);        // LD SP,F000h
    p.bytes({0xDD, 0x21}), p.word(0x8000);  // LD IX,8000h
    const uint16_t outer = p.here();
    p.bytes({0x21}), p.word(0x4000);  // LD HL,4000h
    p.bytes({0x11}), p.word(0x6000);  // LD DE,6000h
    p.bytes({0x06, 0x20});            // LD B,32
    const uint16_t inner = p.here();
    p.bytes({0x7E, 0x81, 0x12, 0x23, 0x13});  // LD A,(HL); ADD A,C; LD (DE),A; INC HL; INC DE
    p.bytes({0xDD, 0x4E, 0x03});              // LD C,(IX+3)
    p.bytes({0xA8, 0xE6, 0x3F, 0xFE, 0x20});  // XOR B; AND 3Fh; CP 20h
    p.bytes({0x30, 0x03});                    // JR NC,+3
    p.bytes({0xDD, 0x34, 0x01});              // INC (IX+1)
    p.bytes({0xC5, 0xCD});                    // PUSH BC; CALL sub
    const size_t call_operand = p.code.size();
    p.word(0);
    p.bytes({0xC1, 0x10});  // POP BC; DJNZ inner
    p.relative_to(inner);
    p.bytes({0x21}), p.word(0x4000);    // LD HL,4000h
    p.bytes({0x11}), p.word(0x7000);    // LD DE,7000h
    p.bytes({0x01}), p.word(0x0008);    // LD BC,8
    p.bytes({0xED, 0xB0});              // LDIR
    p.bytes({0xCB, 0x5F, 0x28, 0x02});  // BIT 3,A; JR Z,+2
    p.bytes({0xD3, 0xBE});              // OUT (BEh),A
    p.bytes({0xDB, 0xBF, 0xB7});        // IN A,(BFh); OR A
    p.bytes({0xC3}), p.word(outer);     // JP outer
    const uint16_t sub = p.here();
    p.bytes({0x7B, 0x07, 0xCB, 0x3F, 0x5F});  // LD A,E; RLCA; SRL A; LD E,A
    p.bytes({0xC9});                          // RET
    p.code[call_operand] = static_cast<uint8_t>(sub);
    p.code[call_operand + 1] = static_cast<uint8_t>(sub >> 8);
    return p.code;
}

void prepare(z80_cpu& cpu, flat_ram& ram) {
    const std::vector<uint8_t> program = build_mixed_program();
    for (size_t i = 0; i < program.size(); ++i)
        ram.bytes[i] = program[i];
    for (size_t i = 0x4000; i < 0x4100; ++i)
        ram.bytes[i] = static_cast<uint8_t>(i * 7);
    cpu = z80_cpu{};
    cpu.user = &ram;
    cpu.read = ram_read;
    cpu.write = ram_write;
    cpu.in = port_read;
    cpu.out = port_write;
    z80_reset(&cpu);
}

// Instructions per second on the mixed stream.
void BM_Z80Mixed(benchmark::State& state) {
    flat_ram ram;
    z80_cpu cpu;
    prepare(cpu, ram);
    constexpr int steps_per_iteration = 10000;
    const uint64_t start_tstates = cpu.tstates;
    for (auto _ : state) {
        for (int i = 0; i < steps_per_iteration; ++i)
            z80_step(&cpu);
        benchmark::DoNotOptimize(cpu.a);
    }
    state.SetItemsProcessed(state.iterations() * steps_per_iteration);
    state.counters["T-states/s"] =
        benchmark::Counter(static_cast<double>(cpu.tstates - start_tstates), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Z80Mixed);

// One console frame of CPU time (59,736 T-states) on the same stream, as the machine's frame loop drives it.
void BM_Z80Frame(benchmark::State& state) {
    flat_ram ram;
    z80_cpu cpu;
    prepare(cpu, ram);
    uint64_t instructions = 0;
    for (auto _ : state) {
        const uint64_t frame_end = cpu.tstates + frame_tstates;
        while (cpu.tstates < frame_end) {
            z80_step(&cpu);
            ++instructions;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(instructions));
}
BENCHMARK(BM_Z80Frame);

// The same frame through z80_run, the loop form a frame runner uses between line events.
void BM_Z80RunFrame(benchmark::State& state) {
    flat_ram ram;
    z80_cpu cpu;
    prepare(cpu, ram);
    for (auto _ : state)
        z80_run(&cpu, cpu.tstates + frame_tstates);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Z80RunFrame);

// The same frame with memory read through the CPU's page table, as the machine reads its RAM and ROM.
void BM_Z80RunFrameDirectReads(benchmark::State& state) {
    flat_ram ram;
    z80_cpu cpu;
    prepare(cpu, ram);
    for (uintptr_t& origin : cpu.read_pages)
        origin = reinterpret_cast<uintptr_t>(ram.bytes.data());
    for (auto _ : state)
        z80_run(&cpu, cpu.tstates + frame_tstates);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Z80RunFrameDirectReads);

}  // namespace
