// Running a DOS utility as a host program: a simulated PC with the simulated Korvane driver, connected to the adapter
// runtime over TCP, whose program output goes to the host's stdout and stderr.
//
// Environment: KZ_DOS_ADAPTER = runtime endpoint "host:port" (default 127.0.0.1:11502); KZ_DOS_DRIVES = drive map
// such as "D:0,E:1" (default "D:0"); KZ_DOS_FILES = host folder holding the DOS files (default the current folder);
// KZ_DOS_VERSION = "3.30" or "5.00" style DOS version (default 5.00).
// A runtime that cannot be reached leaves the driver without a link: every adapter request then fails, as it would
// with an adapter that does not answer. Resident programs end with the simulation (nothing is left running).
#pragma once

#include "dos/dos_pc.h"

// → the program's exit code.
int dos_host_run(dos_program_fn main, int argc, char** argv);
