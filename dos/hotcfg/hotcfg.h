// hotcfg: the Korvane configuration hot-key program, a DOS terminate-and-stay-resident helper. Ctrl+Alt+M pops up a
// menu over the text screen at the next DOS idle call; "M" switches the adapter to its configuration boot mode, "R"
// does that and types "?:\CONFIG.EXE" + Enter into the BIOS keyboard buffer, "?" being the drive KORVANE.SYS maps to
// adapter slot 0. Installation checks and uninstalling go through INT 2Fh with the multiplex identifier 0xCF.
#pragma once

#include "dos/dos_pc.h"

constexpr uint8_t HOTCFG_MULTIPLEX_ID = 0xCF;

// "/I" installs, "/U" uninstalls. → exit code: 0 done or usage without arguments, 1 an error or a bad argument.
int hotcfg_main(dos_pc& pc, int argc, char** argv);
