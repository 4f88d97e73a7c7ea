// slotmount: the Korvane disk-slot mount tool. Lists which DOS drives KORVANE.SYS maps to adapter disk slots and what
// each slot holds, mounts a drive's image (read-only, or read-write with -w), ejects (-e), mounts all (-a) and
// names the drive of a slot (-t N). Everything goes through the drive query and layout-A requests to device 0x70.
#pragma once

#include "dos/dos_pc.h"

// The program's main on the simulated PC. → exit code: 0 success, 1 any error or usage.
int slotmount_main(dos_pc& pc, int argc, char** argv);
