// Runs the FUSE emulator's per-instruction Z80 test set against the core.
//
// Usage: z80_fuse <tests.in> <tests.expected>. For each case: RAM is filled with the repeating bytes DE AD BE EF,
// the case's memory and registers are loaded, and whole instructions run until the T-state count reaches the case's
// count (the last instruction may overshoot). Every port read returns the port's high byte. Compared: all registers
// including MEMPTR, I, R, IFF1/2, IM, the halted flag, the final T-state count, all of memory, and the order of the
// MR/MW/PR/PW bus events (address and data; their times are not compared because the core performs every access of
// an instruction at once). MC/PC lines are memory-contention markers of another machine and are ignored.
//
// One representational difference: FUSE leaves PC on the HALT opcode while halted and fetches it again each halt
// cycle; this core leaves PC after the HALT (the address an interrupt later pushes) and idles without bus access.
// For a case that ends halted the expected PC is therefore one more than FUSE's, and the one MR of the HALT fetch is
// all the bus traffic.
//
// Known differences, where this core follows the documented NMOS behaviour and the FUSE set (an older model) does
// not; each is listed with what is left out of the comparison and why, and everything else in the case is compared:
// - JR cc / DJNZ not taken (10, 20_2, 28_1, 30_2, 38_1): FUSE logs no read of the displacement byte; the CPU reads it
//   in its third machine cycle either way, and this core performs every immediate read. Bus order not compared.
// - EX (SP),HL/IX/IY (e3, dde3, fde3): FUSE writes the high byte first; this core writes the low byte at SP, then the
//   high byte at SP+1, the order the machine's bus model documents. Bus order not compared.
// - Repeating INIR/INDR/OTIR/OTDR and CPDR (edb2_1, edb3_1, edba_1, edbb_1, edb9_2): when a block instruction
//   repeats, the CPU loads MEMPTR with PC+1 and shows PC's high byte in X/Y, and the I/O forms also adjust H and P/V
//   (measured on NMOS parts after the FUSE set was made). F and MEMPTR not compared.
//
// Prints each failing case's name and what differs; exit status 0 when all cases pass.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/z80.h"

namespace {

constexpr uint8_t fill_pattern[4] = {0xDE, 0xAD, 0xBE, 0xEF};

struct bus_event {
    char type[3];  // "MR", "MW", "PR", "PW"
    uint16_t address;
    uint8_t data;
};

struct register_state {
    uint16_t af, bc, de, hl, af_alt, bc_alt, de_alt, hl_alt, ix, iy, sp, pc, memptr;
    unsigned i, r, iff1, iff2, im, halted;
    uint64_t tstates;
};

struct memory_block {
    uint16_t address;
    std::vector<uint8_t> bytes;
};

struct fuse_case {
    std::string name;
    register_state registers{};
    std::vector<memory_block> memory;
    std::vector<bus_event> events;
};

constexpr unsigned ignore_bus_order = 1;
constexpr unsigned ignore_flags_and_memptr = 2;

struct known_difference {
    const char* name;
    unsigned ignored;
};

constexpr known_difference known_differences[] = {
    {"10", ignore_bus_order},
    {"20_2", ignore_bus_order},
    {"28_1", ignore_bus_order},
    {"30_2", ignore_bus_order},
    {"38_1", ignore_bus_order},
    {"e3", ignore_bus_order},
    {"dde3", ignore_bus_order},
    {"fde3", ignore_bus_order},
    {"edb2_1", ignore_flags_and_memptr},
    {"edb3_1", ignore_flags_and_memptr},
    {"edba_1", ignore_flags_and_memptr},
    {"edbb_1", ignore_flags_and_memptr},
    {"edb9_2", ignore_flags_and_memptr},
};

unsigned ignored_for(const std::string& name) {
    for (const known_difference& difference : known_differences)
        if (name == difference.name) return difference.ignored;
    return 0;
}

struct fuse_bus {
    std::vector<uint8_t> memory = std::vector<uint8_t>(0x10000);
    std::vector<bus_event> events;
};

uint8_t bus_read(void* user, uint16_t address) {
    auto* bus = static_cast<fuse_bus*>(user);
    const uint8_t value = bus->memory[address];
    bus->events.push_back({"MR", address, value});
    return value;
}
void bus_write(void* user, uint16_t address, uint8_t value) {
    auto* bus = static_cast<fuse_bus*>(user);
    bus->memory[address] = value;
    bus->events.push_back({"MW", address, value});
}
uint8_t bus_in(void* user, uint16_t port) {
    auto* bus = static_cast<fuse_bus*>(user);
    const auto value = static_cast<uint8_t>(port >> 8);
    bus->events.push_back({"PR", port, value});
    return value;
}
void bus_out(void* user, uint16_t port, uint8_t value) {
    static_cast<fuse_bus*>(user)->events.push_back({"PW", port, value});
}

bool parse_registers(const std::string& line1, const std::string& line2, register_state& state) {
    std::istringstream words(line1);
    uint16_t* fields[13] = {&state.af,     &state.bc, &state.de, &state.hl, &state.af_alt, &state.bc_alt, &state.de_alt,
                            &state.hl_alt, &state.ix, &state.iy, &state.sp, &state.pc,     &state.memptr};
    for (uint16_t* field : fields) {
        unsigned value;
        if (!(words >> std::hex >> value)) return false;
        *field = static_cast<uint16_t>(value);
    }
    std::istringstream rest(line2);
    unsigned long long tstates;
    if (!(rest >> std::hex >> state.i >> state.r >> std::dec >> state.iff1 >> state.iff2 >> state.im >> state.halted >>
          tstates))
        return false;
    state.tstates = tstates;
    return true;
}

// Reads "addr b1 b2 ... -1" lines until a line that is "-1" alone (input) or blank / end of file (expected).
void parse_memory_lines(std::istream& input, std::vector<memory_block>& blocks) {
    std::string line;
    while (std::getline(input, line)) {
        if (line.empty() || line == "-1") return;
        std::istringstream words(line);
        std::string word;
        memory_block block{};
        if (!(words >> word)) return;
        block.address = static_cast<uint16_t>(std::stoul(word, nullptr, 16));
        while (words >> word && word != "-1")
            block.bytes.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
        blocks.push_back(block);
    }
}

std::vector<fuse_case> read_inputs(const char* path) {
    std::ifstream input(path);
    std::vector<fuse_case> cases;
    std::string name;
    while (std::getline(input, name)) {
        if (name.empty()) continue;
        fuse_case test;
        test.name = name;
        std::string line1, line2;
        std::getline(input, line1);
        std::getline(input, line2);
        if (!parse_registers(line1, line2, test.registers)) {
            std::fprintf(stderr, "z80_fuse: bad registers in input case %s\n", name.c_str());
            return {};
        }
        parse_memory_lines(input, test.memory);
        cases.push_back(std::move(test));
    }
    return cases;
}

std::vector<fuse_case> read_expected(const char* path) {
    std::ifstream input(path);
    std::vector<fuse_case> cases;
    std::string name;
    while (std::getline(input, name)) {
        if (name.empty()) continue;
        fuse_case test;
        test.name = name;
        std::string line;
        while (std::getline(input, line) && !line.empty() && line[0] == ' ') {
            std::istringstream words(line);
            unsigned long long time;
            std::string type;
            unsigned address = 0, data = 0;
            words >> time >> type >> std::hex >> address;
            if (type == "MC" || type == "PC") continue;
            words >> data;
            bus_event event{};
            event.type[0] = type[0];
            event.type[1] = type[1];
            event.address = static_cast<uint16_t>(address);
            event.data = static_cast<uint8_t>(data);
            test.events.push_back(event);
        }
        std::string line2;
        std::getline(input, line2);
        if (!parse_registers(line, line2, test.registers)) {
            std::fprintf(stderr, "z80_fuse: bad registers in expected case %s\n", name.c_str());
            return {};
        }
        parse_memory_lines(input, test.memory);
        cases.push_back(std::move(test));
    }
    return cases;
}

void load_cpu(z80_cpu& cpu, const register_state& state) {
    cpu.a = static_cast<uint8_t>(state.af >> 8);
    cpu.f = static_cast<uint8_t>(state.af);
    cpu.b = static_cast<uint8_t>(state.bc >> 8);
    cpu.c = static_cast<uint8_t>(state.bc);
    cpu.d = static_cast<uint8_t>(state.de >> 8);
    cpu.e = static_cast<uint8_t>(state.de);
    cpu.h = static_cast<uint8_t>(state.hl >> 8);
    cpu.l = static_cast<uint8_t>(state.hl);
    cpu.alt_a = static_cast<uint8_t>(state.af_alt >> 8);
    cpu.alt_f = static_cast<uint8_t>(state.af_alt);
    cpu.alt_b = static_cast<uint8_t>(state.bc_alt >> 8);
    cpu.alt_c = static_cast<uint8_t>(state.bc_alt);
    cpu.alt_d = static_cast<uint8_t>(state.de_alt >> 8);
    cpu.alt_e = static_cast<uint8_t>(state.de_alt);
    cpu.alt_h = static_cast<uint8_t>(state.hl_alt >> 8);
    cpu.alt_l = static_cast<uint8_t>(state.hl_alt);
    cpu.ix = state.ix;
    cpu.iy = state.iy;
    cpu.sp = state.sp;
    cpu.pc = state.pc;
    cpu.memptr = state.memptr;
    cpu.i = static_cast<uint8_t>(state.i);
    cpu.r = static_cast<uint8_t>(state.r);
    cpu.iff1 = static_cast<uint8_t>(state.iff1);
    cpu.iff2 = static_cast<uint8_t>(state.iff2);
    cpu.im = static_cast<uint8_t>(state.im);
    cpu.halted = static_cast<uint8_t>(state.halted);
}

register_state save_cpu(const z80_cpu& cpu) {
    register_state state{};
    auto word = [](uint8_t high, uint8_t low) { return static_cast<uint16_t>((high << 8) | low); };
    state.af = word(cpu.a, cpu.f);
    state.bc = word(cpu.b, cpu.c);
    state.de = word(cpu.d, cpu.e);
    state.hl = word(cpu.h, cpu.l);
    state.af_alt = word(cpu.alt_a, cpu.alt_f);
    state.bc_alt = word(cpu.alt_b, cpu.alt_c);
    state.de_alt = word(cpu.alt_d, cpu.alt_e);
    state.hl_alt = word(cpu.alt_h, cpu.alt_l);
    state.ix = cpu.ix;
    state.iy = cpu.iy;
    state.sp = cpu.sp;
    state.pc = cpu.pc;
    state.memptr = cpu.memptr;
    state.i = cpu.i;
    state.r = cpu.r;
    state.iff1 = cpu.iff1;
    state.iff2 = cpu.iff2;
    state.im = cpu.im;
    state.halted = cpu.halted;
    state.tstates = cpu.tstates;
    return state;
}

// Appends "name expected=... got=..." for each differing register to `report`.
void compare_registers(const register_state& expected, const register_state& actual, std::string& report) {
    char text[96];
    auto check = [&](const char* name, unsigned long long want, unsigned long long got) {
        if (want == got) return;
        std::snprintf(text, sizeof text, " %s expected %04llx got %04llx;", name, want, got);
        report += text;
    };
    check("AF", expected.af, actual.af);
    check("BC", expected.bc, actual.bc);
    check("DE", expected.de, actual.de);
    check("HL", expected.hl, actual.hl);
    check("AF'", expected.af_alt, actual.af_alt);
    check("BC'", expected.bc_alt, actual.bc_alt);
    check("DE'", expected.de_alt, actual.de_alt);
    check("HL'", expected.hl_alt, actual.hl_alt);
    check("IX", expected.ix, actual.ix);
    check("IY", expected.iy, actual.iy);
    check("SP", expected.sp, actual.sp);
    check("PC", expected.pc, actual.pc);
    check("MEMPTR", expected.memptr, actual.memptr);
    check("I", expected.i, actual.i);
    check("R", expected.r, actual.r);
    check("IFF1", expected.iff1, actual.iff1);
    check("IFF2", expected.iff2, actual.iff2);
    check("IM", expected.im, actual.im);
    check("halted", expected.halted, actual.halted);
    check("T-states", expected.tstates, actual.tstates);
}

void compare_events(const std::vector<bus_event>& expected, const std::vector<bus_event>& actual, std::string& report) {
    char text[128];
    const size_t count = expected.size() > actual.size() ? expected.size() : actual.size();
    for (size_t index = 0; index < count; ++index) {
        const bus_event* want = index < expected.size() ? &expected[index] : nullptr;
        const bus_event* got = index < actual.size() ? &actual[index] : nullptr;
        if (want && got && want->type[0] == got->type[0] && want->type[1] == got->type[1] &&
            want->address == got->address && want->data == got->data)
            continue;
        std::snprintf(
            text, sizeof text, " bus event %zu expected %s got %s;", index,
            want ? (std::string(want->type, 2) + " " + std::to_string(want->address) + "=" + std::to_string(want->data))
                       .c_str()
                 : "none",
            got ? (std::string(got->type, 2) + " " + std::to_string(got->address) + "=" + std::to_string(got->data))
                      .c_str()
                : "none");
        report += text;
        return;  // the first divergence says enough
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: z80_fuse <tests.in> <tests.expected>\n");
        return 2;
    }
    const std::vector<fuse_case> inputs = read_inputs(argv[1]);
    const std::vector<fuse_case> expectations = read_expected(argv[2]);
    if (inputs.empty() || inputs.size() != expectations.size()) {
        std::fprintf(stderr, "z80_fuse: %zu input cases but %zu expected cases\n", inputs.size(), expectations.size());
        return 2;
    }

    int failures = 0;
    fuse_bus bus;
    for (size_t index = 0; index < inputs.size(); ++index) {
        const fuse_case& input = inputs[index];
        const fuse_case& expected = expectations[index];
        if (input.name != expected.name) {
            std::fprintf(stderr, "z80_fuse: case %s is out of step with expected %s\n", input.name.c_str(),
                         expected.name.c_str());
            return 2;
        }
        for (size_t address = 0; address < bus.memory.size(); ++address)
            bus.memory[address] = fill_pattern[address % 4];
        for (const memory_block& block : input.memory)
            for (size_t offset = 0; offset < block.bytes.size(); ++offset)
                bus.memory[static_cast<uint16_t>(block.address + offset)] = block.bytes[offset];
        std::vector<uint8_t> expected_memory = bus.memory;
        for (const memory_block& block : expected.memory)
            for (size_t offset = 0; offset < block.bytes.size(); ++offset)
                expected_memory[static_cast<uint16_t>(block.address + offset)] = block.bytes[offset];
        bus.events.clear();

        z80_cpu cpu{};
        cpu.user = &bus;
        cpu.read = bus_read;
        cpu.write = bus_write;
        cpu.in = bus_in;
        cpu.out = bus_out;
        z80_reset(&cpu);
        load_cpu(cpu, input.registers);
        cpu.tstates = 0;
        while (cpu.tstates < input.registers.tstates)
            z80_step(&cpu);

        register_state want = expected.registers;
        if (want.halted) want.pc = static_cast<uint16_t>(want.pc + 1);  // see the file comment
        register_state got = save_cpu(cpu);
        const unsigned ignored = ignored_for(input.name);
        if (ignored & ignore_flags_and_memptr) {
            got.af = static_cast<uint16_t>((got.af & 0xFF00) | (want.af & 0x00FF));
            got.memptr = want.memptr;
        }
        std::string report;
        compare_registers(want, got, report);
        for (size_t address = 0; address < bus.memory.size(); ++address) {
            if (bus.memory[address] == expected_memory[address]) continue;
            char text[64];
            std::snprintf(text, sizeof text, " memory %04zx expected %02x got %02x;", address, expected_memory[address],
                          bus.memory[address]);
            report += text;
            break;
        }
        if (!(ignored & ignore_bus_order)) compare_events(expected.events, bus.events, report);
        if (!report.empty()) {
            ++failures;
            std::printf("FAIL %s:%s\n", input.name.c_str(), report.c_str());
        }
    }
    std::printf("%zu cases, %d failed\n", inputs.size(), failures);
    return failures == 0 ? 0 : 1;
}
