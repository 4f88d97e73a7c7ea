// Guest program images compiled into the emulator's tests and benchmarks.
//
// Every Z80 program under guest/ (the open boot ROM "openboot", the test cartridges, the demo and the mapper images)
// is built by SDCC at build time (guest/cmake/guest.cmake) and embedded here as a byte array, so a test can boot a
// cartridge without reading files. Names are the image names given to kz_guest_cartridge / kz_guest_boot_rom /
// kz_guest_register_image; guest/tests/README.md lists them with what each one shows.
//
// Cartridge images hold the bytes of CPU 0x8000 onward (normally 32,768 bytes); the boot ROM holds CPU
// 0x0000-0x1FFF (8,192 bytes). The table is read-only and lives for the whole program.
#pragma once

#include <cstdint>

struct kz_guest_image {
    const char* name;
    const uint8_t* data;
    uint32_t size;
};

// The image registered under `name`, or null when there is none.
const kz_guest_image* kz_guest_image_find(const char* name);

// All registered images in registration order; stores their number through `count` (when non-null).
const kz_guest_image* kz_guest_image_list(int* count);
