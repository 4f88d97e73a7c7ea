// The ROM store's fixed data: the one item it keeps (the console BIOS), the BIOS CRC-32 values it recognises, and the
// BIOS image a build may carry inside itself.
//
// This project is built without an embedded BIOS (roms_embedded_bios is null): the console's BIOS is copyrighted and is
// never part of the repository or the program; see COMPLIANCE.md. The hook stays so that a build with a BIOS of its own
// (for instance the project's open boot ROM) can provide one without touching the import code.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t ROMS_BIOS_BYTES = 8192;
constexpr const char* ROMS_BIOS_FILE_NAME = "OS7.rom";

struct roms_item {
    const char* label;
    const char* group;
    const char* file_name;
    uint32_t size_bytes;
    uint32_t expected_crc32;
};

extern const roms_item roms_items[1];
// CRC-32 values of the known good BIOS dumps (either is taken as the BIOS).
extern const uint32_t roms_known_bios_crc32[2];

// Null: this build carries no BIOS.
extern const uint8_t* const roms_embedded_bios;

bool roms_is_known_bios_crc(uint32_t crc32);
