// The machine's own cartridge area: fills the 32 KiB window 0x8000-0xFFFF from a plain image file or buffer when no
// cartridge device sits in the slot.
//
// Interface: cart_load (from a file) and cart_fill (from bytes), both into a caller's 32 KiB area.
//
// Mirror rule: a ROM chip smaller than the window decodes only its own address lines, so it answers again and again
// through the window. An image of L bytes (0 < L < 32 KiB) is padded with 0xFF to the smallest power of two P not
// below L (an unprogrammed EPROM reads 0xFF), and that P-byte block is repeated through the area. When P is 32 KiB the
// block appears once, so images of 16,385-32,767 bytes are padded, never mirrored.
//
// Timing: none; called once when a cartridge is loaded, never in the emulation loop.
//
// Not emulated: bank switching of larger images (that is the mapper planner's job, colmap), and boards whose decoding
// differs from a single ROM chip.
//
// Checked against: the fill pattern of single-chip boards (8 KiB and 16 KiB games seen at every 8/16 KiB boundary).
#include "core/cart.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint8_t UNPROGRAMMED_BYTE = 0xFF;

// Smallest power of two not below length (1 for length 1).
long block_size_for(long length) {
    long block = 1;
    while (block < length)
        block <<= 1;
    return block;
}

// Area already holds `length` bytes at its start and 0xFF after; pad the block and repeat it through the area.
void mirror_fill(uint8_t area[CART_AREA_BYTES], long length) {
    if (length <= 0 || length >= CART_AREA_BYTES) return;
    const long block = block_size_for(length);
    std::memset(area + length, UNPROGRAMMED_BYTE, static_cast<size_t>(block - length));
    for (long copy_at = block; copy_at < CART_AREA_BYTES; copy_at += block) {
        std::memcpy(area + copy_at, area, static_cast<size_t>(block));
    }
}

}  // namespace

int cart_load(const char* path, uint8_t area[CART_AREA_BYTES]) {
    if (area == nullptr) return -1;
    std::memset(area, UNPROGRAMMED_BYTE, CART_AREA_BYTES);
    if (path == nullptr) return -1;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return -1;
    size_t got = 0;
    while (got < static_cast<size_t>(CART_AREA_BYTES)) {
        const size_t n = std::fread(area + got, 1, static_cast<size_t>(CART_AREA_BYTES) - got, file);
        if (n == 0) break;
        got += n;
    }
    std::fclose(file);
    if (got == 0) return -1;
    mirror_fill(area, static_cast<long>(got));
    return static_cast<int>(got);
}

int cart_fill(const uint8_t* bytes, long length, uint8_t area[CART_AREA_BYTES]) {
    if (length > CART_AREA_BYTES) return -1;
    if (area == nullptr) return -1;
    if (bytes == nullptr || length <= 0) {
        std::memset(area, UNPROGRAMMED_BYTE, CART_AREA_BYTES);
        return 0;
    }
    // Copy before padding so that bytes may lie inside the area itself.
    std::memmove(area, bytes, static_cast<size_t>(length));
    std::memset(area + length, UNPROGRAMMED_BYTE, static_cast<size_t>(CART_AREA_BYTES - length));
    mirror_fill(area, length);
    return static_cast<int>(length);
}
