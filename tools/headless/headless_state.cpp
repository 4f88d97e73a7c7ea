// Save states of the headless runner (see headless_state.h). The file is read whole (at most SAVESTATE_MAX_BYTES),
// checked by the container, then every module prepares its part from it; only when all of them accept does any of
// them take its part over, so a refused state leaves the machine and its cartridge exactly as they were.
#include "tools/headless/headless_state.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/adamcore_state.h"

namespace {

// Saves and restores the machine together with whichever cartridge device is attached, as one
// file. Saving gathers the sections in memory and touches the disk only once they are complete.
// Loading runs in two phases, with prepare calls that may refuse followed by commit calls that are
// not checked. Both directions test the same banked and adapter pointers, so the attached device
// decides which sections are written and which are asked for.
int refuse(std::string* reason, const std::string& text) {
    *reason = text;
    return -1;
}

// Writes to PATH.tmp, flushes it to the disk and renames it over PATH.
int write_atomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string* reason) {
    // Placed beside the target so that both lie in the same folder, since a rename cannot move a
    // file to another file system.
    const std::string temporary = path + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) return refuse(reason, path + ": cannot write the state: " + std::strerror(errno));
    // The order matters: fwrite fills the stdio buffer, fflush hands it to the kernel and fsync
    // forces it to the disk. An fsync before the fflush would miss buffered bytes.
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0 &&
              fsync(fileno(file)) == 0;
    // Kept because fclose may overwrite errno.
    const int saved_errno = errno;
    // fclose stands on the left of && so that the file is closed even after a failed write.
    ok = std::fclose(file) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        // If ok still holds, it was the rename that failed and errno is its own. The value is
        // taken before std::remove, which could change it.
        const int error = ok ? errno : saved_errno;
        std::remove(temporary.c_str());
        return refuse(reason, path + ": cannot write the state: " + std::strerror(error));
    }
    return 0;
}

}  // namespace

void headless_state_identify(const std::string& name, const uint8_t* bytes, size_t length, savestate_info* info) {
    // "roms/game.col" becomes "game.col"; a name without a slash is used whole. snprintf cuts a
    // name that does not fit cart_name.
    const size_t slash = name.find_last_of('/');
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    std::snprintf(info->cart_name, sizeof info->cart_name, "%s", base.c_str());
    info->cart_bytes = static_cast<uint32_t>(length);
    // With no image the CRC is 0 and bytes is not read, so it may be null.
    info->cart_crc32 = length > 0 ? savestate_crc32(bytes, length) : 0;
}

int headless_state_save(const headless_state_parts* parts, const std::string& path, std::string* reason) {
    savestate_writer writer{};
    savestate_writer_begin(&writer);
    // A copy, because parts is const; the time stamp goes into the copy only.
    savestate_info info = parts->info;
    info.saved_unix_seconds = static_cast<int64_t>(std::time(nullptr));
    savestate_info_save(&info, &writer);
    // A refusal here comes before any file is opened, so an earlier state file survives.
    if (adamcore_state_save(parts->machine, &writer) != 0)
        return refuse(reason, "the machine is in the middle of a frame");
    if (parts->banked) media_cart_state_save(parts->banked, &writer);
    if (parts->adapter) coleco_cart_state_save(parts->adapter, &writer);
    savestate_writer_finish(&writer);
    return write_atomically(path, writer.bytes, reason);
}

int headless_state_load(const headless_state_parts* parts, const std::string& path, savestate_info* loaded,
                        std::string* reason) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return refuse(reason, path + ": cannot read the state: " + std::strerror(errno));
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got = 0;
    // Stops once the limit has been passed, which bounds memory to the limit plus one 65536-byte
    // chunk. An oversized file leaves more than SAVESTATE_MAX_BYTES in the vector instead of being
    // cut to fit.
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0 && bytes.size() <= SAVESTATE_MAX_BYTES)
        bytes.insert(bytes.end(), chunk, chunk + got);
    // Read before fclose, after which the stream may no longer be used.
    const bool has_error = std::ferror(file) != 0;
    std::fclose(file);
    if (has_error) return refuse(reason, path + ": cannot read the state");

    char why[SAVESTATE_REASON_CHARS] = {};
    savestate_reader reader{};
    if (savestate_parse(bytes.data(), bytes.size(), &reader, why, sizeof why) != 0)
        return refuse(reason, path + ": " + why);
    savestate_info info{};
    if (savestate_info_load(&reader, &info, why, sizeof why) != 0) return refuse(reason, path + ": " + why);
    if (savestate_info_check_cart(&info, &parts->info, why, sizeof why) != 0) return refuse(reason, path + ": " + why);

    // From here on core is held by this function: every later refusal has to discard it, and
    // success hands it to the commit. The bank registers are a plain local and need no such step.
    adamcore_pending_state* core = adamcore_state_prepare(parts->machine, &reader, why, sizeof why);
    if (!core) return refuse(reason, path + ": " + why);
    colmap_serve bank_registers{};
    if (parts->banked && media_cart_state_prepare(parts->banked, &reader, &bank_registers, why, sizeof why) != 0) {
        adamcore_state_discard(core);
        return refuse(reason, path + ": " + why);
    }
    coleco_cart_pending_state* adapter = nullptr;
    if (parts->adapter) {
        adapter = coleco_cart_state_prepare(&reader, why, sizeof why);
        if (!adapter) {
            adamcore_state_discard(core);
            return refuse(reason, path + ": " + why);
        }
    }

    // Nothing may refuse from this point, or the machine and its cartridge could end up from
    // different states. A new check belongs above this line.
    adamcore_state_commit(parts->machine, core);
    if (parts->banked) media_cart_state_commit(parts->banked, &bank_registers);
    if (adapter) coleco_cart_state_commit(parts->adapter, adapter);
    *loaded = info;
    return 0;
}
