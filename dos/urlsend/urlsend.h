// urlsend: copies one local DOS file to a network URL ("N:" form) through the Korvane adapter's first network unit
// (device 0x71), with layout-B adapter requests: OPEN for writing, WRITE blocks of up to 8,192 bytes with a progress
// line rewritten in place, then CLOSE; after a failed WRITE, CLOSE and DELETE, so no partial copy is left. A refused
// final CLOSE (a server that did not take the file) is a failed write too.
#pragma once

#include "dos/dos_pc.h"

// Exit codes.
constexpr int URLSEND_COPIED = 0;
constexpr int URLSEND_USAGE = 1;  // also: a URL longer than 255 characters
constexpr int URLSEND_NO_DESTINATION = 2;
constexpr int URLSEND_NO_SOURCE = 3;
constexpr int URLSEND_WRITE_FAILED = 255;

int urlsend_main(dos_pc& pc, int argc, char** argv);
