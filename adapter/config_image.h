// The built-in CONFIG client image: the 32 KiB cartridge the adapter cartridge device serves when no game image is
// given. It begins 0x55 0xAA and carries the claim signature "KORV" at image offset 0x7CFC, so it always runs with
// the mailbox live.
//
// It is the CONFIG client (guest/config): the program that browses the runtime's host and device slots, boots
// cartridge images over the data block channel and swaps them in, mounts disk images and shows the adapter's
// network (see docs/config-client.md).
#pragma once

#include <cstdint>

constexpr uint32_t KORVANE_CONFIG_IMAGE_BYTES = 32768;

// → the image bytes (read-only, alive for the whole program) and its size through `size` (when non-null), or null
// and 0 when the build carries no such image.
const uint8_t* korvane_config_image(uint32_t* size);
