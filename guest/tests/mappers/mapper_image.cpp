// Assembles the banked test cartridges from the probe program (mapper_probe.c, built once per kind) and bank
// markers: a host tool run by the build.
//
// Usage: mapper_image <kind> <program.rom> <output.rom>, kind one of megacart, xin1, activision, sgc.
//
// Every bank is filled with 0xFF and gets the 8-byte marker "BANK nn\0" (nn = bank number, two decimal digits) at
// its last 256 bytes (bank offset size - 0x100), where the probe program looks for it. The program goes into the
// bank the console starts in: the last 16 KiB bank of a megacart (fixed at 0x8000), bank 0 of activision and sgc,
// and every 32 KiB page of an xin1 (a page switch replaces all of 0x8000-0xFFFF, so each page must hold the same
// code). The tool refuses a program that is larger than a bank or that already uses the marker's bytes.
//
// The output depends only on the inputs (no dates, no paths), so two build directories give the same bytes.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr uint32_t MARKER_DISTANCE_FROM_BANK_END_BYTES = 0x100;
constexpr uint32_t MARKER_BYTES = 8;

struct mapper_layout {
    std::string_view kind;
    uint32_t bank_bytes;
    uint32_t bank_count;
    int program_bank;  // -1: every bank
};

constexpr std::array<mapper_layout, 4> layouts = {{
    {"megacart", 0x4000, 8, 7},
    {"xin1", 0x8000, 32, -1},
    {"activision", 0x4000, 4, 0},
    {"sgc", 0x2000, 8, 0},
}};

int read_file(const char* path, std::vector<uint8_t>* bytes) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return -1;
    uint8_t buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes->insert(bytes->end(), buffer, buffer + got);
    std::fclose(file);
    return 0;
}

int write_file(const char* path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return -1;
    const bool is_written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && is_written ? 0 : -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: mapper_image megacart|xin1|activision|sgc program.rom output.rom\n");
        return 2;
    }
    const mapper_layout* layout = nullptr;
    for (const mapper_layout& candidate : layouts)
        if (candidate.kind == argv[1]) layout = &candidate;
    if (layout == nullptr) {
        std::fprintf(stderr, "mapper_image: unknown kind '%s'\n", argv[1]);
        return 2;
    }
    std::vector<uint8_t> program;
    if (read_file(argv[2], &program) != 0) {
        std::fprintf(stderr, "mapper_image: cannot read %s\n", argv[2]);
        return 1;
    }
    const uint32_t marker_offset = layout->bank_bytes - MARKER_DISTANCE_FROM_BANK_END_BYTES;
    // Trailing 0xFF is padding; the code proper must end before the marker.
    size_t used = program.size();
    while (used > 0 && program[used - 1] == 0xFF)
        --used;
    if (used > marker_offset) {
        std::fprintf(stderr, "mapper_image: %s uses %zu bytes; a %s bank has room for %u before its marker\n", argv[2],
                     used, argv[1], marker_offset);
        return 1;
    }
    program.resize(used);

    std::vector<uint8_t> image(static_cast<size_t>(layout->bank_bytes) * layout->bank_count, 0xFF);
    for (uint32_t bank = 0; bank < layout->bank_count; ++bank) {
        uint8_t* bank_start = image.data() + static_cast<size_t>(bank) * layout->bank_bytes;
        if (layout->program_bank < 0 || static_cast<uint32_t>(layout->program_bank) == bank)
            std::memcpy(bank_start, program.data(), program.size());
        const char marker[MARKER_BYTES] = {
            'B', 'A', 'N', 'K', ' ', static_cast<char>('0' + bank / 10), static_cast<char>('0' + bank % 10), '\0'};
        std::memcpy(bank_start + marker_offset, marker, MARKER_BYTES);
    }
    if (write_file(argv[3], image) != 0) {
        std::fprintf(stderr, "mapper_image: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
