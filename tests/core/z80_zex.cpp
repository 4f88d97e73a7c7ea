// Runs a CP/M-80 instruction exerciser (ZEXDOC or ZEXALL) on the Z80 core.
//
// Harness: 64 KiB of flat RAM; the .com file is loaded at 0x0100 and started there; the word at 0x0006 is the top of
// the stack (the exercisers do `ld hl,(6); ld sp,hl`). Calls to the BDOS entry 0x0005 are trapped: C = 2 prints the
// character in E, C = 9 prints the string at DE up to '$'; then the trap returns as a RET would. The run ends when
// PC reaches 0x0000 (the warm boot). There is no I/O and no interrupt.
//
// Usage: z80_zex <file.com> [--console-timing] [--direct-reads] [--run]. Exit status 0 only when the output contains
// no "ERROR" and ends with "Tests complete". --console-timing adds the console board's wait state to every M1 cycle:
// only the T-state count may change, never a result. --direct-reads reads memory through the CPU's page table, as
// the console reads its RAM and ROM, instead of the read callback (the CPU then settles R and the wait states
// only at writes and at the end of each step). --run drives the CPU with z80_run in slices, as the console's frame
// loop does, instead of z80_step: a HALT placed at 0x0000 and at the BDOS entry stops the program there, and the
// harness takes the call (or the end) when a slice ends halted.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/z80.h"

namespace {

constexpr uint16_t com_load_address = 0x0100;
constexpr uint16_t bdos_entry_address = 0x0005;
constexpr uint16_t stack_top_pointer_address = 0x0006;
constexpr uint16_t stack_top = 0xFFFE;
constexpr uint8_t bdos_print_character = 2;
constexpr uint8_t bdos_print_string = 9;
constexpr uint8_t halt_opcode = 0x76;
constexpr uint64_t run_slice_tstates = 228;  // one video line

struct zex_machine {
    std::vector<uint8_t> memory = std::vector<uint8_t>(0x10000, 0);
    std::string output;
};

uint8_t ram_read(void* user, uint16_t address) {
    return static_cast<zex_machine*>(user)->memory[address];
}
void ram_write(void* user, uint16_t address, uint8_t value) {
    static_cast<zex_machine*>(user)->memory[address] = value;
}
uint8_t port_read(void*, uint16_t) {
    return 0xFF;
}
void port_write(void*, uint16_t, uint8_t) {}

void emit(zex_machine& machine, char character) {
    machine.output.push_back(character);
    std::fputc(character, stdout);
    if (character == '\n') std::fflush(stdout);
}

// Performs the BDOS call the program made and returns to its caller.
void bdos_call(z80_cpu& cpu, zex_machine& machine) {
    if (cpu.c == bdos_print_character) {
        emit(machine, static_cast<char>(cpu.e));
    } else if (cpu.c == bdos_print_string) {
        for (uint16_t address = static_cast<uint16_t>((cpu.d << 8) | cpu.e); machine.memory[address] != '$'; ++address)
            emit(machine, static_cast<char>(machine.memory[address]));
    }
    const uint16_t return_address =
        static_cast<uint16_t>(machine.memory[cpu.sp] | (machine.memory[static_cast<uint16_t>(cpu.sp + 1)] << 8));
    cpu.sp = static_cast<uint16_t>(cpu.sp + 2);
    cpu.pc = return_address;
}

}  // namespace

int main(int argc, char** argv) {
    bool has_console_timing = false;
    bool has_direct_reads = false;
    bool is_run = false;
    bool is_usage_right = argc >= 2;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--console-timing") {
            has_console_timing = true;
        } else if (option == "--direct-reads") {
            has_direct_reads = true;
        } else if (option == "--run") {
            is_run = true;
        } else {
            is_usage_right = false;
        }
    }
    if (!is_usage_right) {
        std::fprintf(stderr, "usage: z80_zex <file.com> [--console-timing] [--direct-reads] [--run]\n");
        return 2;
    }
    FILE* file = std::fopen(argv[1], "rb");
    if (!file) {
        std::fprintf(stderr, "z80_zex: cannot open %s\n", argv[1]);
        return 2;
    }
    zex_machine machine;
    const size_t length =
        std::fread(machine.memory.data() + com_load_address, 1, machine.memory.size() - com_load_address, file);
    std::fclose(file);
    if (length == 0) {
        std::fprintf(stderr, "z80_zex: %s is empty\n", argv[1]);
        return 2;
    }
    machine.memory[stack_top_pointer_address] = static_cast<uint8_t>(stack_top);
    machine.memory[stack_top_pointer_address + 1] = static_cast<uint8_t>(stack_top >> 8);

    z80_cpu cpu{};
    cpu.user = &machine;
    cpu.read = ram_read;
    cpu.write = ram_write;
    cpu.in = port_read;
    cpu.out = port_write;
    z80_reset(&cpu);
    cpu.m1_wait_tstates = has_console_timing ? 1 : 0;
    if (has_direct_reads) {
        for (uintptr_t& origin : cpu.read_pages)
            origin = reinterpret_cast<uintptr_t>(machine.memory.data());  // byte `address` at data() + address
    }
    cpu.pc = com_load_address;
    cpu.sp = stack_top;

    uint64_t instructions = 0;
    if (is_run) {
        machine.memory[0x0000] = halt_opcode;
        machine.memory[bdos_entry_address] = halt_opcode;
        for (;;) {
            z80_run(&cpu, cpu.tstates + run_slice_tstates);
            if (!cpu.halted) continue;
            const auto halted_at = static_cast<uint16_t>(cpu.pc - 1);
            cpu.halted = 0;
            if (halted_at == 0x0000) break;
            if (halted_at != bdos_entry_address) {
                std::fprintf(stderr, "z80_zex: HALT at %04X\n", halted_at);
                return 1;
            }
            bdos_call(cpu, machine);
        }
    }
    while (!is_run && cpu.pc != 0x0000) {
        if (cpu.pc == bdos_entry_address) {
            bdos_call(cpu, machine);
            continue;
        }
        z80_step(&cpu);
        ++instructions;
    }
    if (is_run)
        std::printf("\n[%llu T-states, halt cycles at the BDOS calls included]\n",
                    static_cast<unsigned long long>(cpu.tstates));
    else
        std::printf("\n[%llu instructions, %llu T-states]\n", static_cast<unsigned long long>(instructions),
                    static_cast<unsigned long long>(cpu.tstates));

    const std::string& text = machine.output;
    const bool has_error = text.find("ERROR") != std::string::npos;
    size_t end = text.find_last_not_of("\r\n ");
    const std::string complete = "Tests complete";
    const bool is_complete = end != std::string::npos && end + 1 >= complete.size() &&
                             text.compare(end + 1 - complete.size(), complete.size(), complete) == 0;
    return (!has_error && is_complete) ? 0 : 1;
}
