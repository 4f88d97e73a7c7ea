// The machine's own cartridge area: a plain image of up to 32 KiB placed in the window 0x8000-0xFFFF when no
// cartridge device is attached.
//
// Images shorter than 32 KiB are padded with 0xFF to the next power of two and that block is repeated through the
// area (an 8 KiB image appears four times; images of 16,385-32,767 bytes are padded, not mirrored), which is how a
// small ROM chip decodes on a real cartridge board.
#pragma once

#include <cstdint>

constexpr int CART_AREA_BYTES = 32768;

// Fills the area with 0xFF, then reads up to 32 KiB of the file. → bytes used (32,768 for larger files), or -1 when
// the file cannot be opened or is empty.
int cart_load(const char* path, uint8_t area[CART_AREA_BYTES]);
// → length, 0 for null or empty bytes, or -1 (area untouched) when the length exceeds 32 KiB.
int cart_fill(const uint8_t* bytes, long length, uint8_t area[CART_AREA_BYTES]);
