// BIOS import and the ROM store: keeps the console BIOS ("OS7.rom", 8,192 bytes) in the ROM directory, loads it at
// every session start, and imports it from a file, a folder tree or a zip archive (zips nested in zips too).
//
// Recognition: a candidate is taken when its CRC-32 is one of the known BIOS dumps (roms_embedded.h); a plain
// 8,192-byte file the user picked directly is also taken by its size, with a warning naming its CRC. Files found inside
// folders or archives must have a known CRC. Folders are searched 8 levels deep; zip archives inside the picked archive
// are followed two levels (entries up to 8 MiB). The first recognised candidate of an import wins.
//
// Writing: the 8,192 bytes go to "OS7.rom.part", which then replaces "OS7.rom" by rename(2). A failed import never
// damages an existing OS7.rom.
//
// Results: roms_import_ex 1 imported / 0 nothing imported / -1 error, with a sentence for the user in the caller's
// buffer every time (cut to fit, always terminated) and the reason of -1 in the session's last error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "session/roms_embedded.h"
#include "session/session_internal.h"

// A new 8,192-byte buffer (release with std::free), or null with the last error set.
uint8_t* roms_load_bios(colecosession* session);
int roms_any_available(colecosession* session);
int colecosession_bios_available(colecosession* session);
// Writes the embedded BIOS to the ROM directory when the build carries one and OS7.rom is missing.
void roms_provision_embedded(colecosession* session);

int roms_import_ex(colecosession* session, const char* path, char* message, size_t message_capacity,
                   int* unknown_crc_taken);
int colecosession_rom_import(colecosession* session, const char* path, char* message, size_t message_capacity);
// 0 imported with a known CRC; 1 imported by size (the last error holds the message with its warning); -1 nothing
// imported or an error (the last error holds the message).
int colecosession_import_bios(colecosession* session, const char* path);
// 1 when path is a regular file that is, or as a zip contains, a file with a known BIOS CRC. Never writes.
int colecosession_media_is_rom(const char* path);
// The BIOS recogniser as colecosession_media_is_rom, also telling whether an archive was too large to examine whole
// (its inflate budget ran out, zipread.h). → 1 a BIOS, 0 not.
int roms_probe(const char* path, int* is_too_large);

int colecosession_rom_item_count();
const roms_item* colecosession_rom_item(int index);
int colecosession_rom_item_available(colecosession* session, int index);
