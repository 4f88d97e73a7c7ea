// Save states and slots of the running session (see states.h).
//
// Checked by tests/session/states_test.cpp (a state round-trips through the running host, a damaged one changes
// nothing) and tests/frontend/gui_player.cpp (slots, another cartridge's state refused naming both).
#include "session/states.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "adapter/config_image.h"
#include "adapter/korvane_cart.h"
#include "core/adamcore_state.h"
#include "session/host.h"
#include "session/session.h"
#include "session/session_internal.h"
#include "session/settings.h"

namespace {

// Also the volume used when no setting is stored.
constexpr int volume_full_percent = 100;

// Appends the file to bytes. The size test follows fread, so reading stops once bytes holds more
// than SAVESTATE_MAX_BYTES, with an excess of at most one chunk. A longer file still returns true
// with its tail left off, so the code that parses the bytes has to judge them.
bool read_whole(const char* path, std::vector<uint8_t>* bytes, std::string* reason) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        *reason = std::string("cannot read ") + path + ": " + std::strerror(errno);
        return false;
    }
    uint8_t chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0 && bytes->size() <= SAVESTATE_MAX_BYTES)
        bytes->insert(bytes->end(), chunk, chunk + got);
    // fread returns 0 both at the end and on an error, and only ferror tells them apart; it has to
    // be asked before fclose ends the stream.
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    if (!ok) *reason = std::string("cannot read ") + path;
    return ok;
}

bool write_atomically(const char* path, const std::vector<uint8_t>& bytes, std::string* reason) {
    const std::string temporary = std::string(path) + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        *reason = std::string("cannot write ") + path + ": " + std::strerror(errno);
        return false;
    }
    // fsync comes before the rename so that the data is on the device before the real name points
    // to it; fflush comes first because fsync doesn't see what stdio still buffers.
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0 &&
              fsync(fileno(file)) == 0;
    // Kept here because fclose may overwrite errno.
    const int write_errno = errno;
    // fclose stands first in the expression so the file is closed even when writing has already
    // failed.
    ok = std::fclose(file) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), path) != 0) {
        // With ok still true it was the rename that failed, so errno is its own; it is read before
        // remove can change it.
        const int error = ok ? errno : write_errno;
        std::remove(temporary.c_str());
        *reason = std::string("cannot write ") + path + ": " + std::strerror(error);
        return false;
    }
    return true;
}

// Carries the arguments through the host's single user pointer. It points at locals of
// colecosession_state_save, which reads bytes as soon as the host call returns.
struct save_call {
    const savestate_info* info;
    std::vector<uint8_t>* bytes;
};

int save_between_frames(void* user, adamcore* core, coleco_cart* cart) {
    auto* call = static_cast<save_call*>(user);
    return session_state_compose(core, cart, call->info, call->bytes);
}

// The caller starts reason off empty, so text in it afterwards means that session_state_apply gave
// a reason.
struct load_call {
    const savestate_info* current;
    const std::vector<uint8_t>* bytes;
    char reason[SAVESTATE_REASON_CHARS + 160];
};

int load_between_frames(void* user, adamcore* core, coleco_cart* cart) {
    auto* call = static_cast<load_call*>(user);
    return session_state_apply(core, cart, call->current, call->bytes->data(), call->bytes->size(), nullptr,
                               call->reason, sizeof call->reason);
}

// Mute is kept apart from the volume, so unmuting brings the old level back: with volume 70 and
// mute 1 the host gets 0, and with mute 0 it gets 70 again.
void apply_volume(colecosession* session) {
    const int mute = colecosession_get_int(session, "mute", 0);
    const int volume = colecosession_get_int(session, "volume", volume_full_percent);
    coleco_host_set_volume(mute ? 0 : volume);
}

}  // namespace

int colecosession_state_save(colecosession* session, const char* path) {
    if (!coleco_host_is_running()) {
        session_set_error(session, "The console is not running.");
        return -1;
    }
    // A copy, so the time and frame number go into this state only and the session's identity
    // stays as the start set it.
    savestate_info info = session->cart_identity;
    info.saved_unix_seconds = static_cast<int64_t>(std::time(nullptr));
    info.frame_number = coleco_host_frame_count();
    std::vector<uint8_t> bytes;
    save_call call{&info, &bytes};
    if (coleco_host_call_between_frames(save_between_frames, &call) != 0) {
        session_set_error(session, "No state can be saved while the debugger holds the machine.");
        return -1;
    }
    std::string reason;
    // The file is written after the host call has returned, so the disk work is not part of the
    // callback that runs between frames.
    if (!write_atomically(path, bytes, &reason)) {
        session_set_error(session, "%s", reason.c_str());
        return -1;
    }
    return 0;
}

int colecosession_state_load(colecosession* session, const char* path) {
    if (!coleco_host_is_running()) {
        session_set_error(session, "The console is not running.");
        return -1;
    }
    std::vector<uint8_t> bytes;
    std::string reason;
    // The whole file is in memory before the host is asked, so a read error never reaches the
    // machine.
    if (!read_whole(path, &bytes, &reason)) {
        session_set_error(session, "%s", reason.c_str());
        return -1;
    }
    load_call call{&session->cart_identity, &bytes, {}};
    if (coleco_host_call_between_frames(load_between_frames, &call) != 0) {
        // An empty reason means the callback gave none, which is reported as the debugger holding
        // the machine.
        session_set_error(session, "%s", call.reason[0] ? call.reason : "the debugger holds the machine");
        return -1;
    }
    return 0;
}

int colecosession_state_slot_path(colecosession* session, int slot, char* buffer, int size) {
    if (slot < 1 || slot > SESSION_STATE_SLOTS || !buffer || size < 1) return -1;
    const std::string folder = std::string(colecosession_data_path(session)) + "/states";
    // The result is ignored because the folder usually exists already. If it can't be made, a
    // later save fails when it opens its file there.
    mkdir(folder.c_str(), 0755);
    // The slot belongs to the cartridge: its name and CRC, so two files of the same name keep their own slots.
    std::string name = session->cart_identity.cart_name[0] ? session->cart_identity.cart_name : "no-cartridge";
    for (char& c : name) {
        // Separators would lead into another folder. The cast keeps bytes from 0x80 up, as in
        // UTF-8 names, from counting as negative and being replaced as control characters.
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
    }
    // For example, "game.col" with CRC 0x1234ABCD in slot 3 ends in
    // "/states/game.col-1234ABCD.3.kzstate".
    const int written = std::snprintf(buffer, static_cast<size_t>(size), "%s/%s-%08X.%d.kzstate", folder.c_str(),
                                      name.c_str(), session->cart_identity.cart_crc32, slot);
    // snprintf returns the length the full text needs without its terminator, so a result equal to
    // size already means a cut path.
    return written > 0 && written < size ? 0 : -1;
}

int colecosession_state_peek(const char* path, savestate_info* info, uint16_t* picture) {
    std::vector<uint8_t> bytes;
    std::string reason;
    if (!read_whole(path, &bytes, &reason)) return -1;
    savestate_reader reader{};
    char why[SAVESTATE_REASON_CHARS];
    if (savestate_parse(bytes.data(), bytes.size(), &reader, why, sizeof why) != 0) return -1;
    if (savestate_info_load(&reader, info, why, sizeof why) != 0) return -1;
    // info is loaded by now, so a caller must go by the result and not by whether info was filled.
    if (picture && adamcore_state_picture(&reader, picture) != 0) return -1;
    return 0;
}

// Points into the session itself, so the next session_states_after_start changes the text behind
// it.
const char* colecosession_cart_name(const colecosession* session) {
    return session->cart_identity.cart_name;
}

// Pause, like fast-forward and rewinding, is kept by the host and not in the settings, so it
// doesn't outlast a start.
void colecosession_set_paused(colecosession* /*session*/, int paused) {
    coleco_host_set_paused(paused);
}

int colecosession_is_paused(colecosession* /*session*/) {
    return coleco_host_paused();
}

void colecosession_set_fast_forward(colecosession* /*session*/, int on) {
    coleco_host_set_fast_forward(on);
}

void colecosession_set_rewinding(colecosession* /*session*/, int on) {
    coleco_host_set_rewinding(on);
}

void colecosession_set_volume(colecosession* session, int percent) {
    // Clamped before it is stored: 130 becomes 100 and -5 becomes 0.
    percent = percent < 0 ? 0 : percent > volume_full_percent ? volume_full_percent : percent;
    colecosession_set_int(session, "volume", percent);
    // Reads the value back from the store, which is changed before the file is written, so the new
    // volume is heard even when that write fails.
    apply_volume(session);
}

void colecosession_set_mute(colecosession* session, int mute) {
    colecosession_set_int(session, "mute", mute ? 1 : 0);
    apply_volume(session);
}

void session_states_after_start(colecosession* session, const uint8_t* cart_image, int cart_size, const char* cart_path,
                                int has_adapter) {
    savestate_info& identity = session->cart_identity;
    // Cleared first, so a start with neither cartridge nor adapter leaves an empty name and
    // colecosession_state_slot_path falls back to "no-cartridge".
    identity = savestate_info{};
    if (cart_image && cart_size > 0) {
        // Keeps the base name, "/roms/a.col" giving "a.col"; a path without a slash is used whole
        // and a null one gives an empty name.
        const char* slash = std::strrchr(cart_path ? cart_path : "", '/');
        std::snprintf(identity.cart_name, sizeof identity.cart_name, "%s",
                      slash ? slash + 1 : (cart_path ? cart_path : ""));
        identity.cart_bytes = static_cast<uint32_t>(cart_size);
        identity.cart_crc32 = savestate_crc32(cart_image, static_cast<size_t>(cart_size));
    } else if (has_adapter) {
        // Reached only without a cartridge image: a cartridge file gives the identity even when
        // the adapter is present.
        uint32_t size = 0;
        const uint8_t* config_client = korvane_config_image(&size);
        std::snprintf(identity.cart_name, sizeof identity.cart_name, "%s", "CONFIG client");
        identity.cart_bytes = size;
        identity.cart_crc32 = savestate_crc32(config_client, size);
    }
    coleco_host_set_paused(0);
    coleco_host_set_fast_forward(0);
    coleco_host_set_rewinding(0);
    apply_volume(session);
}
