// The runner's --debug-script mode: a debugger console script run against the machine, for debugging in a terminal
// and for transcript tests. The machine starts stopped at power-on; each script line is echoed as "> line" and
// followed by the console's answer (debugger/console.h). After a command that lets the machine run, the runner waits
// up to 2 s for the next stop and prints its text, so a script reads "break", "run", then looks at the stop. Blank
// lines and lines starting with '#' are skipped.
#pragma once

#include <cstdio>
#include <string_view>

#include "core/adamcore.h"

// Runs the script on an emulator thread of its own; → 0.
int headless_debug_script(adamcore* machine, std::string_view script, FILE* out);
