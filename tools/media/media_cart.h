// A cartridge device for banked images, for the headless runner, the tests and the benchmarks: it plugs into the
// machine's cartridge slot (adamcore_cart_ops) and serves an image of any size that colmap can plan, switching banks
// the way the planned mapper kind does (megacart hot spots at 0xFFC0-0xFFFF, xin1 page selects, activision and sgc
// bank registers, appbank pages).
//
// Interface: media_cart_load plans the image (automatically, or with a forced kind) and keeps its own copy;
// media_cart_ops gives the slot table; adamcore_set_cart_ops(machine, media_cart_ops(), cart) attaches it, which calls
// the device's reset and so sets the initial bank windows. The device must outlive its attachment: detach
// (adamcore_set_cart_ops with null) before destroying it.
//
// Timing: none; every access takes effect at once, as on a real board.
// Not emulated: the adapter's mailbox and image staging (the adapter cartridge device does those); this device is
// the bank switching alone. Checked against: the mapper test cartridges (megacart, xin1, activision, sgc).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/adamcore.h"
#include "core/colmap.h"
#include "core/savestate.h"

struct media_cart {
    std::vector<uint8_t> image;
    colmap_plan_info plan{};
    colmap_serve serve{};
};

// Plans the image with colmap (kind COLMAP_AUTO or a forced kind) and copies it. → 0, or -1 with colmap's reason
// ("empty image", "no mapper fits") in error.
int media_cart_load(media_cart* cart, const uint8_t* bytes, size_t size, int kind, char* error, size_t error_size);
// The slot table: read serves through colmap_serve_read, write through colmap_serve_write, reset re-plans the windows.
const adamcore_cart_ops* media_cart_ops();

// Save states: the section "BANK" holds the bank registers of the image being served (the image itself is the
// cartridge file, which the state's caller identifies). Prepare reads it into `serve` without touching the device:
// → 0, or -1 with the reason when the section is missing, damaged or made for an image of another kind or size.
void media_cart_state_save(const media_cart* cart, savestate_writer* writer);
int media_cart_state_prepare(const media_cart* cart, const savestate_reader* reader, colmap_serve* serve, char* reason,
                             size_t reason_size);
void media_cart_state_commit(media_cart* cart, const colmap_serve* serve);
