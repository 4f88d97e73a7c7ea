// Media import: puts a file the user opened or dropped where it belongs. A BIOS (recognised by its CRC, roms.h) goes
// through the BIOS import; a cartridge image (.rom, .col, .bin) is copied into the cartridge directory; a disk image
// (.dsk, .ddp, .img, .atr, .po, .do, .d64, .cas) into the runtime's SD directory, where the CONFIG client can mount it.
// Extensions are compared without regard to case; the extension is the text after the last "." of the base name.
//
// Copies go through "<name>.part" and a rename, so a failed copy leaves no partial file under the real name (an
// existing file of that name stays as it was).
#pragma once

#include <cstddef>

#include "session/session_internal.h"

// What a file is, decided once: the BIOS recogniser first (it may open archives, within their inflate budget), then
// the extension. TOO_LARGE: an archive with no known extension whose inflate budget ran out before it was examined.
enum colecosession_media_kind : int {
    COLECOSESSION_MEDIA_OTHER = 0,
    COLECOSESSION_MEDIA_BIOS = 1,
    COLECOSESSION_MEDIA_CARTRIDGE = 2,
    COLECOSESSION_MEDIA_DISK = 3,
    COLECOSESSION_MEDIA_TOO_LARGE = 4,
};
int colecosession_media_kind(const char* path);
// The import for a file whose kind is already known (colecosession_media_kind), so that a drop examines each file
// once. Results as colecosession_import_media.
int colecosession_import_media_kind(colecosession* session, const char* path, int kind, char* destination,
                                    size_t capacity);
// → 0 with the destination path in the caller's buffer (cut to fit), or -1 with the last error set.
int colecosession_import_media(colecosession* session, const char* path, char* destination, size_t capacity);
// 1 when the path has a cartridge extension and is not a BIOS.
int colecosession_media_is_cartridge(const char* path);
