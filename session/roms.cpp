// BIOS import and the ROM store: see roms.h.
#include "session/roms.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "session/paths.h"
#include "session/zipread.h"

namespace {

// The picked path is depth 0 and a directory is refused when its depth exceeds this, so
// directories at depth 8 are still read and the files in them are examined at depth 9.
constexpr int MAX_FOLDER_DEPTH = 8;
constexpr int MAX_NESTED_ZIP_DEPTH = 1;  // archives at depth 0 and 1 open the zips they hold
// Checked twice: against the size the archive lists for an entry, and again as the limit handed to
// zipread_open_entry.
constexpr size_t MAX_NESTED_ZIP_BYTES = 8u * 1024 * 1024;
// Holds "Cannot write " (13 characters), a ROM directory of up to 1,023, "/OS7.rom" (8) and the
// terminator: 1,045 in all.
constexpr size_t WRITE_ERROR_CHARS = 1072;
constexpr size_t IMPORT_BIOS_MESSAGE_CHARS = 512;

void set_error(colecosession* session, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Dereferences the session, so callers must have ruled out null first. The arguments must not
// point into last_error itself, which is being overwritten while they are read.
void set_error(colecosession* session, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(session->last_error, sizeof session->last_error, format, arguments);
    va_end(arguments);
}

// The state of one import or probe, passed by reference through the whole walk and read at the end
// to choose the result and its sentence. It starts all zero, from calloc in the import, so its
// members must stay plain data: one with a constructor would never be constructed.
struct import_context {
    colecosession* session;
    bool is_probe_only;
    // Means recognised, not stored: it is also set in a probe and when the write then fails.
    bool is_found;
    bool accepts_by_size;
    bool is_written;
    bool took_unknown_crc;
    uint32_t unknown_crc;
    bool has_write_failed;
    char write_error[WRITE_ERROR_CHARS];
    uint32_t last_size;
    uint32_t last_crc;
    bool has_last_crc;
    bool is_single_file;
    bool is_too_large;  // an archive's inflate budget ran out before it was examined whole
};

std::string bios_path(const colecosession* session) {
    return std::string(session->roms_dir) + "/" + ROMS_BIOS_FILE_NAME;
}

// Writes the BIOS through "OS7.rom.part"; the old file is replaced only by a complete new one.
bool write_bios(colecosession* session, const uint8_t* bytes, std::string* error_path) {
    std::string target = bios_path(session);
    *error_path = target;
    // The directory was made at session creation but may have been removed since, so it is created
    // again before the write.
    if (paths_mkdir_p(session->roms_dir) != 0) return false;
    std::string part = target + ".part";
    std::FILE* file = std::fopen(part.c_str(), "wb");
    if (file == nullptr) return false;
    bool is_good = std::fwrite(bytes, 1, ROMS_BIOS_BYTES, file) == ROMS_BIOS_BYTES;
    // fclose comes first in the expression so that the file is closed even after a short write;
    // its result counts because buffered bytes may fail to reach the disk only then.
    is_good = std::fclose(file) == 0 && is_good;
    if (!is_good || std::rename(part.c_str(), target.c_str()) != 0) {
        std::remove(part.c_str());
        return false;
    }
    return true;
}

// Judges one complete candidate and, in an import, stores it. Size and CRC are recorded before any
// test so that a refusal can quote them. After a successful write, later candidates still pass
// through here, but is_written keeps them from replacing the first.
void take_candidate(import_context& context, const uint8_t* bytes, size_t length) {
    context.last_size = static_cast<uint32_t>(length);
    context.last_crc = zipread_crc32(bytes, length);
    context.has_last_crc = true;
    if (length != ROMS_BIOS_BYTES) return;
    bool is_known = roms_is_known_bios_crc(context.last_crc);
    if (!is_known && !context.accepts_by_size) return;
    context.is_found = true;
    if (context.is_probe_only || context.is_written) return;
    std::string target;
    if (!write_bios(context.session, bytes, &target)) {
        context.has_write_failed = true;
        std::snprintf(context.write_error, sizeof context.write_error, "Cannot write %s", target.c_str());
        return;
    }
    context.is_written = true;
    // Noted after the write succeeded, so the warning is about the file now in the ROM directory.
    if (!is_known) {
        context.took_unknown_crc = true;
        context.unknown_crc = context.last_crc;
    }
}

// One match settles a probe. An import walks on to the end, with is_written holding back later
// matches.
bool stop_early(const import_context& context) {
    return context.is_probe_only && context.is_found;
}

bool has_zip_name(const char* name) {
    size_t length = std::strlen(name);
    if (length <= 4) return false;
    const char* extension = name + length - 4;
    return std::strcmp(extension, ".zip") == 0 || std::strcmp(extension, ".ZIP") == 0 ||
           std::strcmp(extension, ".Zip") == 0;
}

// Example: in a.zip (depth 0), b.zip is opened and examined at depth 1, and c.zip inside that at
// depth 2. A BIOS in c.zip is still found, but a d.zip there is not opened, since 2 exceeds
// MAX_NESTED_ZIP_DEPTH.
void examine_archive(import_context& context, zipread* archive, int zip_depth) {
    for (int i = 0; i < zipread_count(archive) && !stop_early(context); ++i) {
        uint32_t size = zipread_size(archive, i);
        uint8_t* bytes = nullptr;
        size_t length = 0;
        if (has_zip_name(zipread_name(archive, i)) && zip_depth <= MAX_NESTED_ZIP_DEPTH &&
            size <= MAX_NESTED_ZIP_BYTES) {
            zipread* nested = zipread_open_entry(archive, i, MAX_NESTED_ZIP_BYTES);  // shares the file's budget
            if (nested == nullptr) continue;
            examine_archive(context, nested, zip_depth + 1);
            zipread_close(nested);
        } else if (size == ROMS_BIOS_BYTES) {
            // The listed size has already matched, so extraction is limited to exactly one BIOS;
            // entries of other sizes are never unpacked as candidates.
            if (zipread_extract(archive, i, &bytes, &length, ROMS_BIOS_BYTES) != 0) continue;
            bool accepts_by_size = context.accepts_by_size;
            context.accepts_by_size = false;  // entries of archives must have a known CRC
            take_candidate(context, bytes, length);
            context.accepts_by_size = accepts_by_size;
            std::free(bytes);
        }
    }
}

// stat follows symbolic links, so linked files and folders are examined too; the depth limit is
// what ends a loop of links.
void examine_path(import_context& context, const std::string& path, int depth) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return;
    if (S_ISDIR(info.st_mode)) {
        if (depth > MAX_FOLDER_DEPTH || context.is_probe_only) return;
        DIR* directory = opendir(path.c_str());
        if (directory == nullptr) return;
        while (dirent* entry = readdir(directory)) {
            // Following "." would search the same folder again at each depth, and ".." would climb
            // out of the picked tree.
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
            examine_path(context, path + "/" + entry->d_name, depth + 1);
            if (stop_early(context)) break;
        }
        closedir(directory);
        return;
    }
    if (!S_ISREG(info.st_mode)) return;
    // The flag is not restored: a depth above 0 means a folder was picked, so no directly picked
    // file can follow.
    if (depth > 0) context.accepts_by_size = false;  // files found in folders must have a known CRC
    // The attempt to open decides, not the file's name. Whatever zipread_open refuses goes on to
    // the plain file check below.
    if (zipread* archive = zipread_open(path.c_str())) {
        examine_archive(context, archive, 0);
        // Running out of budget matters only when nothing was recognised; a BIOS found before that
        // point still counts.
        if (zipread_over_budget(archive) && !context.is_found) context.is_too_large = true;
        zipread_close(archive);
        return;
    }
    if (depth == 0) context.is_single_file = true;
    context.last_size = static_cast<uint32_t>(info.st_size);
    // A file of another size is never read, so it has no CRC to report. Clearing the flag keeps
    // the CRC of an earlier candidate from being shown with this file's size.
    context.has_last_crc = false;
    if (info.st_size != static_cast<off_t>(ROMS_BIOS_BYTES)) return;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return;
    uint8_t bytes[ROMS_BIOS_BYTES];
    // The extra fgetc must hit the end of the file: this rejects one that grew after stat measured
    // it, just as the full read rejects one that shrank.
    bool is_exact = std::fread(bytes, 1, sizeof bytes, file) == sizeof bytes && std::fgetc(file) == EOF;
    std::fclose(file);
    if (is_exact) take_candidate(context, bytes, sizeof bytes);
}

// Appends to the caller's message, cutting what does not fit; the buffer stays terminated.
void append(char* message, size_t capacity, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Finds the end with strlen, so the buffer must already hold terminated text. With a capacity of
// 512 and 500 characters used, vsnprintf gets 12 bytes: 11 more characters and the terminator.
void append(char* message, size_t capacity, const char* format, ...) {
    if (message == nullptr || capacity == 0) return;
    size_t used = std::strlen(message);
    if (used + 1 >= capacity) return;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message + used, capacity - used, format, arguments);
    va_end(arguments);
}

// Both separators count on every platform: "C:\dumps\os7.rom" gives "os7.rom". The result points
// into path and lives as long as it does; a path ending in a separator gives "".
const char* base_name(const char* path) {
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') base = p + 1;
    }
    return base;
}

}  // namespace

// The file in the ROM directory goes before the embedded image, so a BIOS the user imported wins.
// Its length is checked but not its CRC, which lets a BIOS taken by size load as well. A file of
// the wrong length is passed over for the embedded image.
uint8_t* roms_load_bios(colecosession* session) {
    auto* bios = static_cast<uint8_t*>(std::malloc(ROMS_BIOS_BYTES));
    if (bios == nullptr) {
        set_error(session, "Out of memory");
        return nullptr;
    }
    if (std::FILE* file = std::fopen(bios_path(session).c_str(), "rb")) {
        bool is_exact = std::fread(bios, 1, ROMS_BIOS_BYTES, file) == ROMS_BIOS_BYTES && std::fgetc(file) == EOF;
        std::fclose(file);
        if (is_exact) return bios;
    }
    if (roms_embedded_bios != nullptr) {
        std::memcpy(bios, roms_embedded_bios, ROMS_BIOS_BYTES);
        return bios;
    }
    std::free(bios);
    set_error(session,
              "No ColecoVision BIOS. Put an 8192-byte OS7.rom in %s, or use \"Import BIOS...\". This application "
              "does not redistribute one; see COMPLIANCE.md.",
              session->roms_dir);
    return nullptr;
}

// Looks at the file's type and size without opening it, so an OS7.rom that cannot be read still
// counts as available here while roms_load_bios fails on it.
int roms_any_available(colecosession* session) {
    if (roms_embedded_bios != nullptr) return 1;
    struct stat info;
    return stat(bios_path(session).c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                   info.st_size == static_cast<off_t>(ROMS_BIOS_BYTES)
               ? 1
               : 0;
}

int colecosession_bios_available(colecosession* session) {
    return session == nullptr ? 0 : roms_any_available(session);
}

void roms_provision_embedded(colecosession* session) {
    if (roms_embedded_bios == nullptr) return;
    struct stat info;
    // Anything already at that path stops the write, whatever its size, so a user's file is never
    // replaced here.
    if (stat(bios_path(session).c_str(), &info) == 0) return;
    std::string target;
    // The result can be ignored: without the file, roms_load_bios falls back to the same embedded
    // bytes.
    write_bios(session, roms_embedded_bios, &target);
}

int roms_import_ex(colecosession* session, const char* path, char* message, size_t message_capacity,
                   int* unknown_crc_taken) {
    // append adds to the text already present, so the buffer has to be emptied before its first
    // use.
    if (message != nullptr && message_capacity > 0) message[0] = '\0';
    if (unknown_crc_taken != nullptr) *unknown_crc_taken = 0;
    // With no session there is no last_error to fill, so the reason goes to the message alone.
    if (session == nullptr) {
        append(message, message_capacity, "No file to import");
        return -1;
    }
    if (path == nullptr || path[0] == '\0') {
        set_error(session, "No file to import");
        append(message, message_capacity, "No file to import");
        return -1;
    }
    struct stat info;
    if (stat(path, &info) != 0) {
        set_error(session, "Cannot read %s", path);
        append(message, message_capacity, "Cannot read %s", path);
        return -1;
    }
    auto* context = static_cast<import_context*>(std::calloc(1, sizeof(import_context)));
    if (context == nullptr) {
        set_error(session, "Out of memory");
        append(message, message_capacity, "Out of memory");
        return -1;
    }
    context->session = session;
    // True for a picked file, false for a folder. If the file turns out to be an archive,
    // examine_archive switches this off for its entries.
    context->accepts_by_size = S_ISREG(info.st_mode);
    examine_path(*context, path, 0);

    int result;
    // The order sets the priority: a failed write outranks everything, a stored BIOS outranks an
    // exhausted budget, and the "nothing found" sentences come last.
    if (context->has_write_failed) {
        set_error(session, "%s", context->write_error);
        append(message, message_capacity, "%s", context->write_error);
        result = -1;
    } else if (context->is_written) {
        append(message, message_capacity, "Imported %s.", ROMS_BIOS_FILE_NAME);
        if (context->took_unknown_crc) {
            append(message, message_capacity,
                   " That file's CRC-32 (%08X) is not one I know: it was taken as the BIOS because of its size. If the "
                   "machine misbehaves, suspect it first.",
                   context->unknown_crc);
        }
        append(message, message_capacity, " Takes effect at the next power cycle.");
        result = 1;
    } else if (context->is_too_large) {
        set_error(session, "%s is too large to unpack: over %u MiB once unpacked.", base_name(path),
                  static_cast<unsigned>(ZIPREAD_INFLATE_BUDGET_BYTES >> 20));
        append(message, message_capacity, "%s", session->last_error);
        result = -1;
    } else if (context->is_single_file) {
        append(message, message_capacity, "%s is not a ROM this app imports (%u bytes", base_name(path),
               context->last_size);
        if (context->has_last_crc) append(message, message_capacity, ", CRC-32 %08X", context->last_crc);
        append(message, message_capacity, "). The ColecoVision BIOS is 8,192 bytes: MAME's coleco.zip.");
        result = 0;
    } else {
        append(message, message_capacity, "No ColecoVision BIOS was found in %s.", path);
        result = 0;
    }
    if (unknown_crc_taken != nullptr) *unknown_crc_taken = context->took_unknown_crc ? 1 : 0;
    std::free(context);
    return result;
}

int colecosession_rom_import(colecosession* session, const char* path, char* message, size_t message_capacity) {
    return roms_import_ex(session, path, message, message_capacity, nullptr);
}

// Turns the three results of roms_import_ex into this function's own. A result of 0 there leaves
// last_error unset, so the message is copied into it here. A clean import returns before that and
// leaves last_error as it was.
int colecosession_import_bios(colecosession* session, const char* path) {
    char message[IMPORT_BIOS_MESSAGE_CHARS];
    int unknown_crc_taken = 0;
    int result = roms_import_ex(session, path, message, sizeof message, &unknown_crc_taken);
    // Must come before set_error, which would dereference the null session.
    if (session == nullptr) return -1;
    if (result == 1 && unknown_crc_taken == 0) return 0;
    set_error(session, "%s", message);
    return result == 1 ? 1 : -1;
}

int roms_probe(const char* path, int* is_too_large) {
    if (is_too_large != nullptr) *is_too_large = 0;
    if (path == nullptr || path[0] == '\0') return 0;
    struct stat info;
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    // The session stays null, which works because is_probe_only makes take_candidate return before
    // write_bios. accepts_by_size stays false, so an 8,192-byte file with an unknown CRC is not
    // reported as a BIOS.
    import_context context{};
    context.is_probe_only = true;
    examine_path(context, path, 0);
    if (is_too_large != nullptr) *is_too_large = context.is_too_large ? 1 : 0;
    return context.is_found ? 1 : 0;
}

int colecosession_media_is_rom(const char* path) {
    return roms_probe(path, nullptr);
}

int colecosession_rom_item_count() {
    return 1;
}

// The pointer refers to the shared roms_items table, so the caller must not free it. An index
// other than 0 gives null.
const roms_item* colecosession_rom_item(int index) {
    return index == 0 ? &roms_items[0] : nullptr;
}

int colecosession_rom_item_available(colecosession* session, int index) {
    return index == 0 && session != nullptr ? roms_any_available(session) : 0;
}
