// The ROM store's fixed data: see roms_embedded.h.
#include "session/roms_embedded.h"

// Holds constant ROM tables and tests a BIOS checksum by linear search; the item's expected value
// must also stand in the recognised list to pass.
const roms_item roms_items[1] = {
    {"ColecoVision BIOS (OS7.rom)", "Console", ROMS_BIOS_FILE_NAME, ROMS_BIOS_BYTES, 0x3AA93EF3},
};

const uint32_t roms_known_bios_crc32[2] = {0x3AA93EF3, 0x39BB16FC};

const uint8_t* const roms_embedded_bios = nullptr;

bool roms_is_known_bios_crc(uint32_t crc32) {
    for (uint32_t known : roms_known_bios_crc32) {
        if (crc32 == known) return true;
    }
    return false;
}
