// The runner's --debug-script mode: a debugger console script run against the machine, for debugging in a terminal
// and for transcript tests. The machine starts stopped at power-on; each script line is echoed as "> line" and
// followed by the console's answer (debugger/console.h). After a command that lets the machine run, the runner waits
// up to 2 s for the next stop and prints its text, so a script reads "break", "run", then looks at the stop. Blank
// lines and lines starting with '#' are skipped. The console's cart, map and korvane reports see the slot's device:
// the adapter cartridge (its status and packet trace too) or the banked-cartridge device.
#pragma once

#include <cstdio>
#include <string_view>

#include "adapter/korvane_cart.h"
#include "core/adamcore.h"
#include "tools/media/media_cart.h"

// What the runner plugged into the cartridge slot (at most one of them; both null for a plain image or none).
struct headless_debug_slot {
    coleco_cart* adapter = nullptr;
    media_cart* banked = nullptr;
};

// Runs the script on an emulator thread of its own; → 0.
int headless_debug_script(adamcore* machine, const headless_debug_slot& slot, std::string_view script, FILE* out);
