// Media import: see media.h.
#include "session/media.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "session/roms.h"
#include "session/zipread.h"

namespace {

// Sorts a file the user supplies into a kind and routes it: a BIOS goes to the ROM import, while
// cartridges and disk images are copied under their own base name into the matching session
// directory. colecosession_import_media works out the kind and hands over to
// colecosession_import_media_kind, which a caller that already knows the kind can enter directly.
// The directories are read from the session, so paths_init has to fill them first. A failed import
// returns -1 and, given a session, leaves its text in last_error.
constexpr size_t COPY_BLOCK_BYTES = 16384;
constexpr size_t ROM_IMPORT_MESSAGE_CHARS = 512;
constexpr const char* cartridge_extensions[] = {"rom", "col", "bin"};
constexpr const char* disk_extensions[] = {"dsk", "ddp", "img", "atr", "po", "do", "d64", "cas"};

// The attribute lets the compiler check the values against the format: parameter 2 is the format,
// parameter 3 the first value. session is used unchecked, so callers test it for null first.
void set_error(colecosession* session, const char* format, ...) __attribute__((format(printf, 2, 3)));
void set_error(colecosession* session, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(session->last_error, sizeof session->last_error, format, arguments);
    va_end(arguments);
}

// Both separators count, so "C:\games\pit.rom" gives "pit.rom". A path that ends in a separator
// gives an empty name. The result points into path.
const char* base_name(const char* path) {
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') base = p + 1;
    }
    return base;
}

// The text after the last "." of the base name; null when there is no ".".
const char* extension_of(const char* path) {
    // Searching the base name keeps a folder's dot out of it: "v1.2/game" has no extension.
    // "game." has an empty one, which matches no list.
    const char* dot = std::strrchr(base_name(path), '.');
    return dot == nullptr ? nullptr : dot + 1;
}

template <size_t count>
bool has_extension(const char* path, const char* const (&extensions)[count]) {
    const char* extension = extension_of(path);
    if (extension == nullptr) return false;
    for (const char* known : extensions) {
        if (strcasecmp(extension, known) == 0) return true;
    }
    return false;
}

bool is_directory(const char* path) {
    struct stat info;
    return path[0] != '\0' && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// The source is read in full and closed before the rename, so a file already in the target
// directory can be imported onto itself.
bool copy_file(const char* source, const std::string& destination) {
    std::FILE* in = std::fopen(source, "rb");
    if (in == nullptr) return false;
    std::string part = destination + ".part";
    std::FILE* out = std::fopen(part.c_str(), "wb");
    if (out == nullptr) {
        std::fclose(in);
        return false;
    }
    char block[COPY_BLOCK_BYTES];
    bool is_good = true;
    size_t count;
    while (is_good && (count = std::fread(block, 1, sizeof block, in)) > 0) {
        is_good = std::fwrite(block, 1, count, out) == count;
    }
    // fread returns 0 at the end of the file and on a read error alike; ferror tells them apart
    // and must be asked before the stream is closed.
    is_good = is_good && !std::ferror(in);
    std::fclose(in);
    // fclose writes out the last buffered bytes, so a full disk may show up here first. It stands
    // left of the && so that out is closed even after an earlier failure.
    is_good = std::fclose(out) == 0 && is_good;
    if (!is_good || std::rename(part.c_str(), destination.c_str()) != 0) {
        std::remove(part.c_str());
        return false;
    }
    return true;
}

}  // namespace

int colecosession_media_is_cartridge(const char* path) {
    if (path == nullptr || !has_extension(path, cartridge_extensions)) return 0;
    return colecosession_media_is_rom(path) ? 0 : 1;
}

int colecosession_media_kind(const char* path) {
    if (path == nullptr || path[0] == '\0') return COLECOSESSION_MEDIA_OTHER;
    int is_too_large = 0;
    // Content goes before the name: a BIOS called "coleco.rom" is a BIOS here, although its
    // extension is a cartridge's.
    if (roms_probe(path, &is_too_large)) return COLECOSESSION_MEDIA_BIOS;
    if (has_extension(path, cartridge_extensions)) return COLECOSESSION_MEDIA_CARTRIDGE;
    if (has_extension(path, disk_extensions)) return COLECOSESSION_MEDIA_DISK;
    return is_too_large ? COLECOSESSION_MEDIA_TOO_LARGE : COLECOSESSION_MEDIA_OTHER;
}

int colecosession_import_media(colecosession* session, const char* path, char* destination, size_t capacity) {
    if (destination != nullptr && capacity > 0) destination[0] = '\0';
    if (session == nullptr) return -1;
    if (path == nullptr || path[0] == '\0') {
        set_error(session, "No file to import");
        return -1;
    }
    return colecosession_import_media_kind(session, path, colecosession_media_kind(path), destination, capacity);
}

int colecosession_import_media_kind(colecosession* session, const char* path, int kind, char* destination,
                                    size_t capacity) {
    // Cleared up front, so that a failure further down leaves an empty string and not the caller's
    // old bytes.
    if (destination != nullptr && capacity > 0) destination[0] = '\0';
    if (session == nullptr) return -1;
    if (path == nullptr || path[0] == '\0') {
        set_error(session, "No file to import");
        return -1;
    }
    if (kind == COLECOSESSION_MEDIA_BIOS) {
        char message[ROM_IMPORT_MESSAGE_CHARS];
        // The ROM import reports success as 1, whereas this function returns 0 for it.
        if (colecosession_rom_import(session, path, message, sizeof message) == 1) {
            if (destination != nullptr && capacity > 0) {
                std::snprintf(destination, capacity, "%s/%s", session->roms_dir, ROMS_BIOS_FILE_NAME);
            }
            return 0;
        }
        set_error(session, "%s", message);
        return -1;
    }

    const char* base = base_name(path);
    const char* directory;
    if (kind == COLECOSESSION_MEDIA_CARTRIDGE) {
        directory = session->carts_dir;
    } else if (kind == COLECOSESSION_MEDIA_DISK) {
        directory = session->sd_dir;
        // paths_init sets this path without creating the folder; copying a seed tree creates it.
        if (!is_directory(directory)) {
            set_error(session,
                      "%s is a disk image, which Korvane serves -- but the Korvane runtime is not available, so there "
                      "is nowhere to put it.",
                      base);
            return -1;
        }
    } else if (kind == COLECOSESSION_MEDIA_TOO_LARGE) {
        set_error(session, "%s is too large to unpack: over %u MiB once unpacked.", base,
                  static_cast<unsigned>(ZIPREAD_INFLATE_BUDGET_BYTES >> 20));
        return -1;
    } else {
        set_error(session,
                  "Don't know what %s is. Cartridges are .rom, .col or .bin; disk images go to Korvane's SD folder.",
                  base);
        return -1;
    }

    // The full path is kept here, so a small capacity shortens the path reported below but not the
    // one written to.
    std::string target = std::string(directory) + "/" + base;
    if (!copy_file(path, target)) {
        set_error(session, "Could not copy %s to %s", base, directory);
        return -1;
    }
    if (destination != nullptr && capacity > 0) std::snprintf(destination, capacity, "%s", target.c_str());
    return 0;
}
