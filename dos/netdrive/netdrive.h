// netdrive: maps a DOS drive letter to a network share URL served by the Korvane adapter and stays resident as a DOS
// network redirector (see redirector.h). Command line: netdrive map L: <url_of_share>. A share that refuses the
// anonymous open is retried once with a user name and a password read from the console.
#pragma once

#include "dos/dos_pc.h"

constexpr char NETDRIVE_VERSION[] = "1.0";
constexpr char NETDRIVE_SIGNATURE[] = "TANDREL ";
constexpr uint16_t NETDRIVE_SIGNATURE_OFFSET = 0x80;  // in the resident PSP
constexpr uint8_t NETDRIVE_FIRST_USER_VECTOR = 0x60;
constexpr uint8_t NETDRIVE_LAST_USER_VECTOR = 0x66;

// → exit code: 0 installed (the program stays resident), 1 a usage or installation error.
int netdrive_main(dos_pc& pc, int argc, char** argv);
