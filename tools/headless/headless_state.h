// Save states of the headless runner: the file composed of the state information (which cartridge, which frame),
// the machine's sections and the cartridge device's section (the banked device's bank registers, or the adapter
// cartridge's images), written atomically and loaded all-or-nothing (docs/savestate.md).
#pragma once

#include <string>

#include "adapter/korvane_cart.h"
#include "core/adamcore.h"
#include "core/savestate.h"
#include "tools/media/media_cart.h"

struct headless_state_parts {
    adamcore* machine;
    media_cart* banked;    // the banked device when it is attached, else null
    coleco_cart* adapter;  // the adapter cartridge when it is attached, else null
    savestate_info info;   // the cartridge identity and, on save, the frame number
};

// The identity of a cartridge image for the state information: the file's base name, length and CRC-32.
void headless_state_identify(const std::string& name, const uint8_t* bytes, size_t length, savestate_info* info);
// → 0, or -1 with the reason (the state is not written, and an earlier file of that name stays as it was).
int headless_state_save(const headless_state_parts* parts, const std::string& path, std::string* reason);
// → 0 with the state's information in *loaded, or -1 with the reason and nothing changed.
int headless_state_load(const headless_state_parts* parts, const std::string& path, savestate_info* loaded,
                        std::string* reason);
