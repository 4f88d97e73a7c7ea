// Device 0x70 command handlers of the runtime. See rt_commands.h; payloads in docs/korvane-commands.md.
#include "rt_commands.h"

#include "rt_appkeys.h"
#include "rt_files.h"
#include "rt_url.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <random>

namespace {

// One code per command byte of device 0x70. rt_handle_request switches over all of them, so two
// constants with the same value would stop the build with a duplicate case label.
constexpr uint8_t cmd_read_host_slots = 0xF4;
constexpr uint8_t cmd_write_host_slots = 0xF3;
constexpr uint8_t cmd_mount_host = 0xF9;
constexpr uint8_t cmd_unmount_host = 0xE6;
constexpr uint8_t cmd_open_directory = 0xF7;
constexpr uint8_t cmd_read_dir_entry = 0xF6;
constexpr uint8_t cmd_get_directory_position = 0xE5;
constexpr uint8_t cmd_set_directory_position = 0xE4;
constexpr uint8_t cmd_close_directory = 0xF5;
constexpr uint8_t cmd_read_device_slots = 0xF2;
constexpr uint8_t cmd_write_device_slots = 0xF1;
constexpr uint8_t cmd_mount_image = 0xF8;
constexpr uint8_t cmd_unmount_image = 0xE9;
constexpr uint8_t cmd_get_adapterconfig = 0xE8;
constexpr uint8_t cmd_get_adapterconfig_extended = 0xC4;
constexpr uint8_t cmd_mount_all = 0xD7;
constexpr uint8_t cmd_set_boot_mode = 0xD6;
constexpr uint8_t cmd_get_time = 0xD2;
constexpr uint8_t cmd_random_number = 0xD3;
constexpr uint8_t cmd_get_ssid = 0xFE;
constexpr uint8_t cmd_set_ssid = 0xFB;
constexpr uint8_t cmd_get_wifi_status = 0xFA;
constexpr uint8_t cmd_scan_networks = 0xFD;
constexpr uint8_t cmd_get_scan_result = 0xFC;
constexpr uint8_t cmd_new_disk = 0xE7;
constexpr uint8_t cmd_copy_file = 0xD8;

constexpr uint8_t wifi_connected = 3;
constexpr uint8_t wifi_disconnected = 6;
// Both limits are 33554432 bytes and inclusive: a request for exactly 32 MiB passes, one byte more
// is refused.
constexpr uint32_t max_new_disk_bytes = 32u * 1024 * 1024;
constexpr uint32_t max_copy_bytes = 32u * 1024 * 1024;

// Data block channel messages (device 0xFF) the cartridge's mailbox answers with a bare 0x06 or 0x15.
constexpr uint8_t dbc_open = 0x4F;
// A stream is one open, then zero or more writes, then one close. Each message waits for its
// answer before the next one goes out; see stream_bytes.
constexpr uint8_t dbc_write = 0x57;
constexpr uint8_t dbc_close = 0x43;
constexpr uint8_t dbc_stream_image = 0;
constexpr uint8_t dbc_stream_config = 1;
constexpr size_t dbc_chunk_bytes = RT_MAX_REPLY_PAYLOAD_BYTES;

// The same values serve as the mode parameter of MOUNT IMAGE and as the low two bits of the mode
// byte in a device slot record.
constexpr uint8_t mode_read_only = 1;
constexpr uint8_t mode_read_write = 2;
constexpr int default_entry_bytes = 36;
constexpr const char* runtime_version = "1.0.0";

// Mapper names the cartridge's planner knows; a file name carrying "[name]" asks for that mapper.
constexpr const char* mapper_names[] = {"flat", "megacart", "xin1", "activision", "sgc", "appbank"};

// Every answer from device 0x70 handlers here goes through this. The result is that of
// rt_link_send, so a handler's return value tells whether the answer went out, not whether the
// command succeeded.
int reply(rt_session* session, uint8_t command, const void* payload = nullptr, size_t length = 0) {
    return rt_link_send(&session->link, RT_DEVICE_ADAPTER, command, static_cast<const uint8_t*>(payload), length);
}
// A refusal is a bare reply without payload or reason. It returns the send result just as an
// acknowledgement does, so callers can return it directly.
int refuse(rt_session* session) {
    return reply(session, RT_REPLY_REFUSE);
}

// A NUL-terminated text inside a fixed field → the text, or false when the field has no terminator.
bool field_text(const uint8_t* field, size_t size, std::string* text) {
    // The search is bounded by the field size, so a field filled to its last byte without a NUL is
    // rejected rather than read past. An accepted text is therefore at most size - 1 bytes long,
    // which lets callers copy it into an equally large field and keep a terminator.
    const void* end = std::memchr(field, 0, size);
    if (!end) return false;
    text->assign(reinterpret_cast<const char*>(field), static_cast<const uint8_t*>(end) - field);
    return true;
}

// --- Host slots ---

// The name of a mounted host slot that names a server, or "" (a folder, or not mounted). Caller holds the lock.
std::string server_host(const rt_state* state, int slot) {
    // The bounds check lets callers pass a raw slot number such as RT_NO_HOST or one from a
    // request. Unmounted slots give "", so callers then take the local folder path instead.
    if (slot < 0 || slot >= RT_HOST_SLOTS || !state->hosts[slot].mounted) return "";
    return rt_server_host_name_ok(state->hosts[slot].name) ? state->hosts[slot].name : "";
}

// Sends all name fields back to back at their full fixed width, zero padding included, so the
// client finds slot i at i * RT_HOST_NAME_BYTES. The mounted flags are not part of the reply.
int read_host_slots(rt_state* state, rt_session* session) {
    uint8_t out[RT_HOST_SLOTS * RT_HOST_NAME_BYTES] = {};
    {
        // The names are copied into a local buffer so that the send below happens without the
        // lock.
        std::lock_guard<std::mutex> hold(state->lock);
        for (int i = 0; i < RT_HOST_SLOTS; ++i)
            std::memcpy(out + i * RT_HOST_NAME_BYTES, state->hosts[i].name, RT_HOST_NAME_BYTES);
    }
    return reply(session, RT_REPLY_ACK, out, sizeof out);
}

// Works in two passes: every name is parsed and checked into a local array first, and only then is
// the state touched. One bad name therefore refuses the whole request and changes nothing.
int write_host_slots(rt_state* state, rt_session* session, const rt_request& request) {
    if (request.payload_length != RT_HOST_SLOTS * RT_HOST_NAME_BYTES) return refuse(session);
    std::string names[RT_HOST_SLOTS];
    for (int i = 1; i < RT_HOST_SLOTS; ++i) {  // slot 0 is always the SD folder; its field is ignored
        if (!field_text(request.payload + i * RT_HOST_NAME_BYTES, RT_HOST_NAME_BYTES, &names[i]))
            return refuse(session);
        bool server = rt_host_names_server(names[i]);
        // An empty name is accepted and clears the slot. Any other name must pass the check for
        // its kind: a server name or a relative folder path.
        if (!names[i].empty() && !(server ? rt_server_host_name_ok(names[i]) : rt_relative_path_ok(names[i]))) {
            return refuse(session);
        }
    }
    {
        std::lock_guard<std::mutex> hold(state->lock);
        for (int i = 1; i < RT_HOST_SLOTS; ++i) {
            // An unchanged name keeps its mounted flag, so a client can write the whole table back
            // without unmounting hosts it did not edit. A changed name drops the flag, because the
            // mount belonged to the old host.
            if (names[i] == state->hosts[i].name) continue;
            // The field is zeroed first because read_host_slots sends it at full width: without
            // this, the tail of a longer old name would follow the new one. It also supplies the
            // terminator, as the copy below brings none.
            std::memset(state->hosts[i].name, 0, RT_HOST_NAME_BYTES);
            std::memcpy(state->hosts[i].name, names[i].data(), names[i].size());
            state->hosts[i].mounted = false;
        }
        // Saved while the lock is still held, so what is written is the table just changed, not a
        // mix with another connection's edit.
        rt_config_save(state);
    }
    rt_log("runtime: host slots written\n");
    return reply(session, RT_REPLY_ACK);
}

// Serves both MOUNT HOST and UNMOUNT HOST; the mount flag picks the direction. Unmounting skips
// the folder check, so a slot whose folder has since vanished can still be unmounted.
int mount_host(rt_state* state, rt_session* session, const rt_request& request, bool mount) {
    if (request.param_count < 1 || request.params[0] >= RT_HOST_SLOTS) return refuse(session);
    int slot = static_cast<int>(request.params[0]);
    if (!mount && slot == 0) return refuse(session);  // the SD folder stays mounted
    {  // replies go out after the lock is released: a peer that does not read must not hold up the others
        std::lock_guard<std::mutex> hold(state->lock);
        // A server is asked when it is used, never here (and never under the lock); a folder must exist now.
        if (mount && !rt_server_host_name_ok(state->hosts[slot].name)) {
            std::string folder = rt_host_folder(state, slot);
            // The folder must exist, and for slots other than 0 it must also resolve to a place
            // inside the root. Setting slot to -1 carries the refusal out of the locked block,
            // where the reply is sent.
            if (folder.empty() || !rt_is_directory(folder) || (slot != 0 && !rt_stays_inside(state->root, folder)))
                slot = -1;
        }
        if (slot >= 0) {
            state->hosts[slot].mounted = mount;
            rt_config_save(state);
        }
    }
    if (slot < 0) return refuse(session);
    if (mount) rt_log("runtime: host %d mounted\n", slot);
    return reply(session, RT_REPLY_ACK);
}

// --- Directories ---

int open_directory(rt_state* state, rt_session* session, const rt_request& request) {
    if (request.param_count < 1 || request.params[0] >= RT_HOST_SLOTS) return refuse(session);
    // Payload: path, NUL, optional filter (NUL-terminated or running to the end).
    std::string text(reinterpret_cast<const char*>(request.payload), request.payload_length);
    // Without a NUL, split is npos: the whole payload is the path and the filter is empty. With
    // "games", NUL, "*.rom", the path is "games" and the filter "*.rom". The second cut at a NUL
    // drops whatever follows the filter's terminator.
    size_t split = text.find('\0');
    std::string path = text.substr(0, split);
    std::string filter = split == std::string::npos ? "" : text.substr(split + 1);
    filter = filter.substr(0, filter.find('\0'));
    // Listed directories carry a trailing "/", so a client may send one back as it got it:
    // "games/" becomes "games". A path of only slashes becomes empty, which stands for the host's
    // own folder.
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    std::string folder, server;
    {
        // Only the path and the server name are taken under the lock. The listing itself, which
        // can wait on the network or the disk, runs after it is released.
        std::lock_guard<std::mutex> hold(state->lock);
        folder = rt_host_path(state, static_cast<int>(request.params[0]), path);
        server = server_host(state, static_cast<int>(request.params[0]));
    }
    // For a server the filter is passed on and the entries are stored in the order they come back;
    // the sorting below applies to local folders only.
    if (!server.empty()) {
        std::vector<std::string> entries;
        if (filter.size() > RT_MAX_PATH_BYTES ||
            rt_server_host_list(server, path, filter, state->data_dir, session->link.stopping, &entries) != 1) {
            return refuse(session);
        }
        session->entries = std::move(entries);
        session->position = 0;
        session->directory_open = true;
        return reply(session, RT_REPLY_ACK);
    }
    if (folder.empty() || !rt_is_directory(folder) || filter.size() > RT_MAX_PATH_BYTES) return refuse(session);
    DIR* listing = opendir(folder.c_str());
    if (!listing) return refuse(session);
    std::vector<std::string> directories, files;
    while (dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool directory = rt_is_directory(folder + "/" + name);
        // The filter applies to files only, so directories stay visible and a client can still
        // walk into them. FNM_CASEFOLD makes "*.rom" match "GAME.ROM"; fnmatch returns 0 on a
        // match.
        if (!directory && !filter.empty() && fnmatch(filter.c_str(), name.c_str(), FNM_CASEFOLD) != 0) continue;
        (directory ? directories : files).push_back(directory ? name + "/" : name);
    }
    closedir(listing);
    std::sort(directories.begin(), directories.end(), rt_natural_less);
    std::sort(files.begin(), files.end(), rt_natural_less);
    // Directories come first, then files, each group in natural order. The position commands count
    // through this combined list.
    session->entries = std::move(directories);
    session->entries.insert(session->entries.end(), files.begin(), files.end());
    session->position = 0;
    session->directory_open = true;
    return reply(session, RT_REPLY_ACK);
}

// Returns up to count names from the current position, each followed by a NUL. Parameter 0 is the
// longest name wanted, parameter 1 the count; without them it is one name of at most 36 bytes. At
// the end of the list the answer is an acknowledgement with an empty payload, not a refusal.
int read_dir_entries(rt_session* session, const rt_request& request) {
    if (!session->directory_open) return refuse(session);
    int entry_bytes = request.param_count >= 1 ? static_cast<int>(request.params[0]) : default_entry_bytes;
    int count = request.param_count >= 2 ? static_cast<int>(request.params[1]) : 1;
    // The lower bound of 2 leaves room for at least one character before a directory's "/" when a
    // name is cut.
    if (entry_bytes < 2 || entry_bytes > RT_MAX_PATH_BYTES || count < 1) return refuse(session);
    std::vector<uint8_t> out;
    while (count-- > 0 && session->position < session->entries.size()) {
        std::string name = session->entries[session->position];
        // With a limit of 8, "documents/" (10 bytes) is first cut to "document", then its last
        // character is replaced, giving "documen/". The client can still tell it is a directory,
        // though the cut name no longer opens it. The limit excludes the NUL added below.
        if (static_cast<int>(name.size()) > entry_bytes) {  // cut long names, keeping a directory's marker
            bool directory = name.back() == '/';
            name.resize(static_cast<size_t>(entry_bytes));
            if (directory) name.back() = '/';
        }
        // Stops before the position moves on, so a name that does not fit is not lost: it is the
        // first one in the next reply.
        if (out.size() + name.size() + 1 > static_cast<size_t>(RT_MAX_REPLY_PAYLOAD_BYTES)) break;
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
        ++session->position;
    }
    return reply(session, RT_REPLY_ACK, out.data(), out.size());
}

// --- Device slots ---

int read_device_slots(rt_state* state, rt_session* session) {
    uint8_t out[RT_DEVICE_SLOTS * RT_DEVICE_RECORD_BYTES] = {};
    {
        std::lock_guard<std::mutex> hold(state->lock);
        // The table is built under the lock so that a concurrent write cannot give a reply with
        // half old and half new slots.
        rt_device_table(state, out);
    }
    return reply(session, RT_REPLY_ACK, out, sizeof out);
}

// Replaces the whole slot table or nothing: all records are checked into a local array before the
// lock is taken. Each record is a host byte, a mode byte and a fixed-width file name, the layout
// rt_device_table writes.
int write_device_slots(rt_state* state, rt_session* session, const rt_request& request) {
    if (request.payload_length != RT_DEVICE_SLOTS * RT_DEVICE_RECORD_BYTES) return refuse(session);
    rt_device_slot wanted[RT_DEVICE_SLOTS];
    for (int i = 0; i < RT_DEVICE_SLOTS; ++i) {
        const uint8_t* record = request.payload + i * RT_DEVICE_RECORD_BYTES;
        std::string file;
        if (!field_text(record + 2, RT_DEVICE_FILE_BYTES, &file)) return refuse(session);
        // RT_NO_HOST marks a slot without a host and is the one value outside the host slot range
        // that is accepted.
        if (record[0] != RT_NO_HOST && record[0] >= RT_HOST_SLOTS) return refuse(session);
        // The low two bits hold the access mode. 1 and 2 are the read-only and read-write modes
        // and 0 is let through for a slot without one, but both bits together are refused.
        if ((record[1] & 0x03) == 3 || !rt_relative_path_ok(file)) return refuse(session);
        wanted[i].host = record[0];
        wanted[i].mode = record[1];
        std::memcpy(wanted[i].file, file.data(), file.size());
    }
    {
        std::lock_guard<std::mutex> hold(state->lock);
        for (int i = 0; i < RT_DEVICE_SLOTS; ++i) {
            rt_device_slot& slot = state->devices[i];
            // A slot that still names the same host and file stays mounted. The comparison covers
            // the whole file field, including the bytes after the terminator, so the padding has
            // to match as well.
            bool same =
                slot.host == wanted[i].host && std::memcmp(slot.file, wanted[i].file, RT_DEVICE_FILE_BYTES) == 0;
            wanted[i].mounted = same && slot.mounted;
            slot = wanted[i];
        }
        rt_config_save(state);
    }
    return reply(session, RT_REPLY_ACK);
}

int unmount_image(rt_state* state, rt_session* session, const rt_request& request) {
    if (request.param_count < 1 || request.params[0] >= RT_DEVICE_SLOTS) return refuse(session);
    {
        // Ejecting forgets the image, as the DOS slot tool and the CONFIG client promise: the slot is empty
        // afterwards and stays empty after a restart.
        std::lock_guard<std::mutex> hold(state->lock);
        // Assigning a fresh slot clears host, mode, file and the mounted flag in one go, so
        // nothing of the old image is left for the save below.
        state->devices[request.params[0]] = rt_device_slot{};
        rt_config_save(state);
    }
    return reply(session, RT_REPLY_ACK);
}

// Waits for the cartridge's answer to one data block channel message. → true on 0x06.
bool await_dbc_ack(rt_session* session) {
    for (;;) {
        int got = rt_link_read_frame(&session->link, RT_STREAM_ACK_TIMEOUT_MS);
        // Anything but a complete frame, such as a timeout or a closed link, counts as no
        // acknowledgement and ends the stream.
        if (got != 1) return false;
        rt_request answer;
        if (rt_parse_request(session->link.frame.data(), session->link.frame.size(), &answer) != 0) {
            session->link.violated = true;  // as anywhere else: the connection ends after this request
            return false;
        }
        if (answer.device != RT_DEVICE_DBC) continue;  // not an answer to the stream: ignored while streaming
        return answer.command == RT_REPLY_ACK;
    }
}

bool send_dbc(rt_session* session, uint8_t command, const uint8_t* payload, size_t length) {
    // The short-circuit matters: if the send failed there is no answer to wait for, so the timeout
    // is not spent on a dead link.
    return rt_link_send(&session->link, RT_DEVICE_DBC, command, payload, length) == 0 && await_dbc_ack(session);
}

// Open, writes and close of one stream. → true when the cartridge acknowledged every message.
bool stream_bytes(rt_session* session, uint8_t stream, const uint8_t* bytes, size_t length) {
    // The open message announces the total size in four bytes, low byte first: 40000 is 0x9C40 and
    // goes out as 40 9C 00 00.
    uint32_t size = static_cast<uint32_t>(length);
    uint8_t open[5] = {stream, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                       static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
    if (!send_dbc(session, dbc_open, open, sizeof open)) return false;
    // The last chunk is whatever remains, so writes add up to exactly the announced size. With a
    // length of 0 the loop does not run and the open is followed directly by the close.
    for (size_t at = 0; at < length; at += dbc_chunk_bytes) {
        if (!send_dbc(session, dbc_write, bytes + at, std::min(dbc_chunk_bytes, length - at))) {
            const uint8_t aborted = 1;
            // The close byte tells the two endings apart: 1 for an aborted stream, 0 for a
            // complete one. The answer to the abort is read only to take it off the link, and the
            // stream counts as failed whatever it says.
            rt_link_send(&session->link, RT_DEVICE_DBC, dbc_close, &aborted, 1);
            await_dbc_ack(session);
            return false;
        }
    }
    const uint8_t complete = 0;
    return send_dbc(session, dbc_close, &complete, 1);
}

// The mapper a boot asks for: the request's payload, else a "[name]" tag in the file name; "" for auto.
bool chosen_mapper(const rt_request& request, const std::string& file, std::string* mapper) {
    mapper->clear();
    if (request.payload_length > 0) {
        // The name may end at a NUL or at the end of the payload. An explicit empty name or "auto"
        // returns here with mapper cleared, so it also overrides a tag in the file name.
        std::string named(reinterpret_cast<const char*>(request.payload), request.payload_length);
        named = named.substr(0, named.find('\0'));
        if (named.empty() || named == "auto") return true;
        for (const char* known : mapper_names) {
            if (named == known) {
                *mapper = named;
                return true;
            }
        }
        return false;
    }
    for (const char* known : mapper_names) {
        if (file.find(std::string("[") + known + "]") != std::string::npos) {
            *mapper = known;
        }
    }
    return true;
}

// Handles two kinds of file. A cartridge image is read into memory and streamed to the cartridge,
// and its slot is marked mounted only after every message was acknowledged. A disk image is not
// sent at all; it is only checked and marked.
int mount_image(rt_state* state, rt_session* session, const rt_request& request) {
    // Without a slot the request means the boot slot, 0 (a client that just asks for "the" cartridge).
    if (request.param_count >= 1 && request.params[0] >= RT_DEVICE_SLOTS) return refuse(session);
    int slot = request.param_count >= 1 ? static_cast<int>(request.params[0]) : 0;
    uint8_t mode = request.param_count >= 2 ? static_cast<uint8_t>(request.params[1]) : mode_read_only;
    if (mode != mode_read_only && mode != mode_read_write) return refuse(session);
    std::string path, file, server;
    {
        std::lock_guard<std::mutex> hold(state->lock);
        const rt_device_slot& device = state->devices[slot];
        if (device.host == RT_NO_HOST || device.file[0] == '\0') return refuse(session);
        // The file name, path and server are copied out because the fetch and the stream below can
        // take long and must not run under the lock.
        file = device.file;
        path = rt_host_path(state, device.host, file);
        server = server_host(state, device.host);
    }
    if (!server.empty()) {
        // A cartridge on a server comes down whole first and then boots as one from SD does; a disk image needs a
        // local file the DOS driver can reach.
        std::string fetched;
        path = state->data_dir + "/server-image-" + std::to_string(slot) + ".bin";
        // The order of the three tests matters: a name that is no cartridge is refused before any
        // download, and the local copy is written only after a complete fetch. The path now points
        // at that copy, so the checks below treat it like a local file.
        if (!rt_is_cartridge_name(file) ||
            rt_server_host_fetch(server, file, state->data_dir, session->link.stopping, &fetched) != 1 ||
            rt_write_file_atomic(path, fetched.data(), fetched.size()) != 0) {
            return refuse(session);
        }
    }
    struct stat info;
    // S_ISREG keeps directories and devices out, since both the size check and the read below rely
    // on a regular file.
    if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return refuse(session);
    bool cartridge = rt_is_cartridge_name(file);
    if (!cartridge) {  // a disk image: the slot is marked mounted for the DOS driver
        // Write access is tested at mount time, so a read-only image is refused in read-write mode
        // now rather than failing on the first write.
        if (mode == mode_read_write && access(path.c_str(), W_OK) != 0) return refuse(session);
        {
            std::lock_guard<std::mutex> hold(state->lock);
            state->devices[slot].mode = mode;
            state->devices[slot].mounted = true;
        }
        return reply(session, RT_REPLY_ACK);
    }
    std::string mapper;
    if (!chosen_mapper(request, file, &mapper)) return refuse(session);
    // Zero is refused along with oversized files, before the buffer is allocated. Disk images
    // returned earlier and so have no such limit, as they are never read into memory.
    if (info.st_size <= 0 || static_cast<uint64_t>(info.st_size) > RT_MAX_IMAGE_BYTES) return refuse(session);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> image(static_cast<size_t>(info.st_size));
    // The read asks for the size stat reported. If the file has shrunk since, the read comes up
    // short and the boot is refused before anything reaches the cartridge.
    if (!in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()))) {
        return refuse(session);
    }
    rt_log("runtime: booting %s (%zu bytes%s%s)\n", file.c_str(), image.size(), mapper.empty() ? "" : ", mapper ",
           mapper.c_str());
    bool streamed = true;
    // The mapper goes ahead as a small text on the config stream, for example "mapper=sgc" and a
    // newline. In auto mode no config stream is sent.
    if (!mapper.empty()) {
        std::string text = "mapper=" + mapper + "\n";
        streamed = stream_bytes(session, dbc_stream_config, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    // When the config stream failed, the short-circuit skips the image, so the cartridge does not
    // boot it without the mapper that was asked for.
    streamed = streamed && stream_bytes(session, dbc_stream_image, image.data(), image.size());
    if (!streamed) {
        rt_log("runtime: the cartridge did not take %s\n", file.c_str());
        return refuse(session);
    }
    {
        std::lock_guard<std::mutex> hold(state->lock);
        state->devices[slot].mode = mode;
        state->devices[slot].mounted = true;
    }
    return reply(session, RT_REPLY_ACK);
}

// Marks every disk image slot mounted in its recorded mode; cartridge images are booted one at a time by MOUNT IMAGE.
// All slots are checked first, so one bad slot leaves every slot as it was.
bool mount_all_slots(rt_state* state) {
    // The lock is held across both passes, file checks included, so the slots marked in the second
    // pass are the very ones checked in the first.
    std::lock_guard<std::mutex> hold(state->lock);
    bool wanted[RT_DEVICE_SLOTS] = {};
    for (int i = 0; i < RT_DEVICE_SLOTS; ++i) {
        const rt_device_slot& device = state->devices[i];
        // Empty slots are skipped, not failed; with nothing to mount the call succeeds.
        if (device.host == RT_NO_HOST || device.file[0] == '\0') continue;
        std::string file = device.file;
        if (rt_is_cartridge_name(file)) {
            continue;
        }
        std::string path = rt_host_path(state, device.host, file);
        struct stat info;
        if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
        if ((device.mode & 0x03) == mode_read_write && access(path.c_str(), W_OK) != 0) return false;
        wanted[i] = true;
    }
    for (int i = 0; i < RT_DEVICE_SLOTS; ++i) {
        if (wanted[i]) state->devices[i].mounted = true;
    }
    return true;
}

int mount_all(rt_state* state, rt_session* session) {
    if (!mount_all_slots(state)) return refuse(session);
    return reply(session, RT_REPLY_ACK);
}


// --- Adapter configuration, time, random ---

struct network_facts {
    char hostname[64] = {};
    uint8_t address[4] = {}, netmask[4] = {}, gateway[4] = {}, dns[4] = {}, mac[6] = {};
    char interface_name[IF_NAMESIZE] = {};
};

// Collects the host's network data from several sources, each on its own: a source that is missing
// or unreadable leaves its fields at zero and the others are still tried.
void read_network(network_facts* facts) {
    // The length passed leaves out the last byte, which stays zero, so a name that fills the
    // buffer is still terminated.
    gethostname(facts->hostname, sizeof facts->hostname - 1);
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
            // An entry may have no address at all, so that is tested before the family is read.
            // The first IPv4 interface that is not loopback wins, and the loop stops there.
            if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_LOOPBACK))
                continue;
            std::memcpy(facts->address, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, 4);
            if (entry->ifa_netmask) {
                std::memcpy(facts->netmask, &reinterpret_cast<sockaddr_in*>(entry->ifa_netmask)->sin_addr, 4);
            }
            std::snprintf(facts->interface_name, sizeof facts->interface_name, "%s", entry->ifa_name);
            break;
        }
        freeifaddrs(list);
    }
    if (facts->interface_name[0] != '\0') {  // default route of that interface, from the kernel's routing table
        std::ifstream routes("/proc/net/route");
        std::string line;
        while (std::getline(routes, line)) {
            char name[64];
            unsigned destination = 0, gateway = 0;
            // A destination of 0 marks the default route. The file's heading line does not parse
            // into three values and is passed over.
            if (std::sscanf(line.c_str(), "%63s %x %x", name, &destination, &gateway) == 3 && destination == 0 &&
                std::strcmp(name, facts->interface_name) == 0) {
                std::memcpy(facts->gateway, &gateway, 4);  // the file holds it in network byte order already
                break;
            }
        }
        std::ifstream mac("/sys/class/net/" + std::string(facts->interface_name) + "/address");
        unsigned b[6];
        // The address counts only when all six parts were read; otherwise mac stays at zero rather
        // than being half filled.
        if (std::getline(mac, line) &&
            std::sscanf(line.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) == 6) {
            for (int i = 0; i < 6; ++i)
                facts->mac[i] = static_cast<uint8_t>(b[i]);
        }
    }
    std::ifstream resolv("/etc/resolv.conf");
    std::string line;
    while (std::getline(resolv, line)) {
        char server[64];
        // inet_pton takes IPv4 text only here, so a line naming an IPv6 server returns 0 and the
        // search goes on to the next one.
        if (std::sscanf(line.c_str(), "nameserver %63s", server) == 1 && inet_pton(AF_INET, server, facts->dns) == 1) {
            break;
        }
    }
}

// Appends exactly field_bytes bytes, which keeps the offsets of later fields fixed. Text is cut to
// field_bytes - 1 so at least one NUL remains: "1.0.0" in a field of 15 gives 5 characters and 10
// zeros. A field_bytes of 0 would wrap around, so it must be at least 1.
void put_text(std::vector<uint8_t>* out, const char* text, size_t field_bytes) {
    size_t n = std::min(std::strlen(text), field_bytes - 1);
    out->insert(out->end(), text, text + n);
    out->insert(out->end(), field_bytes - n, 0);
}

void put_address_text(std::vector<uint8_t>* out, const uint8_t* address) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
    put_text(out, text, sizeof text);
}

// Builds a packed record with no padding, so clients find fields by offset and the order of the
// calls is the wire format. The basic part is 33 + 64 + 4 * 4 + 6 + 6 + 15 = 140 bytes; the
// extended form appends text fields after it and leaves those 140 bytes as they are.
int adapter_config(rt_session* session, bool extended) {
    network_facts facts;
    read_network(&facts);
    std::vector<uint8_t> out;
    put_text(&out, facts.interface_name, 33);  // network name: the host's interface, not an invented access point
    put_text(&out, facts.hostname, 64);
    for (const uint8_t* field : {facts.address, facts.gateway, facts.netmask, facts.dns}) {
        out.insert(out.end(), field, field + 4);
    }
    out.insert(out.end(), facts.mac, facts.mac + 6);
    out.insert(out.end(), 6, 0);  // no access point, no BSSID
    put_text(&out, runtime_version, 15);
    if (extended) {
        for (const uint8_t* field : {facts.address, facts.netmask, facts.gateway, facts.dns}) {
            put_address_text(&out, field);
        }
        // Six pairs of hex digits and five colons make 17 characters, plus the terminator.
        char mac[18];
        std::snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", facts.mac[0], facts.mac[1], facts.mac[2],
                      facts.mac[3], facts.mac[4], facts.mac[5]);
        put_text(&out, mac, sizeof mac);
    }
    return reply(session, RT_REPLY_ACK, out.data(), out.size());
}

// Sends local time, not UTC, as eight bytes. The year takes two, low byte first: 2025 is 0x07E9
// and goes out as E9 07. tm_mon counts from 0, hence the + 1; tm_wday is sent as it is, with 0 for
// Sunday.
int get_time(rt_session* session) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    int year = local.tm_year + 1900;
    uint8_t out[8] = {static_cast<uint8_t>(year),
                      static_cast<uint8_t>(year >> 8),
                      static_cast<uint8_t>(local.tm_mon + 1),
                      static_cast<uint8_t>(local.tm_mday),
                      static_cast<uint8_t>(local.tm_hour),
                      static_cast<uint8_t>(local.tm_min),
                      static_cast<uint8_t>(local.tm_sec),
                      static_cast<uint8_t>(local.tm_wday)};
    return reply(session, RT_REPLY_ACK, out, sizeof out);
}

int random_number(rt_session* session) {
    // One generator serves all sessions. Drawing from it changes its state, so each draw takes
    // this lock; the function's own lock is used because the state lock has nothing to do with it.
    static std::mutex generator_lock;
    static std::mt19937 generator{std::random_device{}()};
    uint16_t value;
    {
        std::lock_guard<std::mutex> hold(generator_lock);
        // The cast keeps the low 16 bits of the 32-bit draw, so the result covers 0 to 65535.
        value = static_cast<uint16_t>(generator());
    }
    uint8_t out[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    return reply(session, RT_REPLY_ACK, out, sizeof out);
}

// --- SSID, network status and scan: the host's own network, as a desktop sees it ---

int get_ssid(rt_state* state, rt_session* session) {
    // The name is put into a fixed field of RT_SSID_BYTES, padded with zeros, so the reply has the
    // same length even when no name was set.
    std::vector<uint8_t> out;
    {
        std::lock_guard<std::mutex> hold(state->lock);
        put_text(&out, state->ssid.c_str(), RT_SSID_BYTES);
    }
    return reply(session, RT_REPLY_ACK, out.data(), out.size());
}

int set_ssid(rt_state* state, rt_session* session, const rt_request& request) {
    // Payload: the name, NUL-terminated inside the first 33 bytes; a password may follow (a desktop has no use for it).
    std::string name;
    // Looking at no more than the name field means that a terminator found only in the bytes after
    // it does not count. A shorter payload is fine as long as it holds a NUL.
    size_t field = std::min<size_t>(request.payload_length, RT_SSID_BYTES);
    if (field == 0 || !field_text(request.payload, field, &name) || !rt_text_is_plain(name)) return refuse(session);
    {
        std::lock_guard<std::mutex> hold(state->lock);
        // The name is only stored and handed back by GET SSID. The status and scan commands do not
        // look at it; they report the host's interface.
        state->ssid = name;
        rt_config_save(state);
    }
    return reply(session, RT_REPLY_ACK);
}

int wifi_status(rt_session* session) {
    network_facts facts;
    read_network(&facts);
    uint8_t status = facts.interface_name[0] ? wifi_connected : wifi_disconnected;
    return reply(session, RT_REPLY_ACK, &status, 1);
}

int scan_networks(rt_session* session) {
    network_facts facts;
    read_network(&facts);
    uint8_t count = facts.interface_name[0] ? 1 : 0;  // the host's interface is the one network a desktop is on
    return reply(session, RT_REPLY_ACK, &count, 1);
}

int scan_result(rt_session* session, const rt_request& request) {
    network_facts facts;
    read_network(&facts);
    // The scan reports at most one network, so 0 is the only valid index, and none is valid when
    // no interface was found.
    if (request.param_count < 1 || request.params[0] != 0 || !facts.interface_name[0]) return refuse(session);
    std::vector<uint8_t> out;
    put_text(&out, facts.interface_name, RT_SSID_BYTES);
    out.push_back(0);  // signal strength: a wired or host-managed link reports none
    return reply(session, RT_REPLY_ACK, out.data(), out.size());
}

// --- NEW DISK and COPY FILE ---

// Parameters: host slot. Payload: size in bytes (32-bit), then the path (NUL-terminated or to the end).
int new_disk(rt_state* state, rt_session* session, const rt_request& request) {
    // Four size bytes and at least one byte of path make the minimum of 5, which also keeps the
    // length passed for the name below from going under zero.
    if (request.param_count < 1 || request.payload_length < 5) return refuse(session);
    // The size comes low byte first: 00 D0 02 00 is 0x0002D000, or 184320 bytes. The top byte is
    // widened to unsigned before the shift, since shifting it as an int could reach the sign bit.
    uint32_t size = request.payload[0] | request.payload[1] << 8 | request.payload[2] << 16 |
                    static_cast<uint32_t>(request.payload[3]) << 24;
    std::string name(reinterpret_cast<const char*>(request.payload) + 4, request.payload_length - 4);
    name = name.substr(0, name.find('\0'));
    if (size == 0 || size > max_new_disk_bytes || name.empty()) return refuse(session);
    std::string path;
    {
        std::lock_guard<std::mutex> hold(state->lock);
        path = rt_host_path(state, static_cast<int>(request.params[0]), name, false);
    }
    if (path.empty()) return refuse(session);
    // O_EXCL makes the existence check and the creation one step, so of two requests for the same
    // name only one can succeed.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);  // never overwrites a disk
    if (fd < 0) return refuse(session);
    // Growing the empty file with ftruncate makes it read as zeros without writing them, so even a
    // 32 MiB image is made quickly.
    bool made = ftruncate(fd, static_cast<off_t>(size)) == 0;
    close(fd);
    if (!made) {
        // Removes the file made a moment ago; otherwise a failed request would leave an empty disk
        // behind, and O_EXCL would refuse the retry.
        unlink(path.c_str());
        return refuse(session);
    }
    rt_log("runtime: new disk %s (%u bytes)\n", name.c_str(), size);
    return reply(session, RT_REPLY_ACK);
}

// Parameters: source host slot, destination host slot. Payload: source path, NUL, destination path (NUL or end).
int copy_file(rt_state* state, rt_session* session, const rt_request& request) {
    if (request.param_count < 2) return refuse(session);
    std::string text(reinterpret_cast<const char*>(request.payload), request.payload_length);
    size_t split = text.find('\0');
    // The NUL between the paths is required here, because without it there is no destination. The
    // one after the destination is optional.
    if (split == std::string::npos) return refuse(session);
    std::string from = text.substr(0, split);
    std::string to = text.substr(split + 1);
    to = to.substr(0, to.find('\0'));
    if (from.empty() || to.empty()) return refuse(session);
    std::string source, destination;
    {
        std::lock_guard<std::mutex> hold(state->lock);
        source = rt_host_path(state, static_cast<int>(request.params[0]), from, true);
        destination = rt_host_path(state, static_cast<int>(request.params[1]), to, false);
    }
    struct stat info;
    // Both paths must have resolved and must differ, and the source must be a regular file within
    // the limit. A destination that is a directory is refused: the request has to name the target
    // file itself.
    if (source.empty() || destination.empty() || source == destination || stat(source.c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) > max_copy_bytes ||
        rt_is_directory(destination)) {
        return refuse(session);
    }
    // In blocks: a 32 MiB copy must not cost 32 MiB of memory per connection that asks for one.
    if (rt_copy_file_atomic(source, destination, max_copy_bytes) != 0) return refuse(session);
    rt_log("runtime: copied %s to %s\n", from.c_str(), to.c_str());
    return reply(session, RT_REPLY_ACK);
}

}  // namespace

// Writes the same records that write_device_slots reads: host, mode, file name. The mounted flag
// is left out. It takes no lock itself, so the caller must hold state->lock, and out must have
// room for RT_DEVICE_SLOTS * RT_DEVICE_RECORD_BYTES bytes.
void rt_device_table(const rt_state* state, uint8_t* out) {
    for (int i = 0; i < RT_DEVICE_SLOTS; ++i) {
        uint8_t* record = out + i * RT_DEVICE_RECORD_BYTES;
        record[0] = state->devices[i].host;
        record[1] = state->devices[i].mode;
        std::memcpy(record + 2, state->devices[i].file, RT_DEVICE_FILE_BYTES);
    }
}

// Puts the state back to its defaults and then loads the saved configuration. The load has to come
// last, as the defaults would otherwise wipe out what it read. The lock is held throughout, so no
// other connection sees the half-reset state.
void rt_state_reset(rt_state* state) {
    std::lock_guard<std::mutex> hold(state->lock);
    for (auto& host : state->hosts)
        host = rt_host_slot{};
    for (auto& device : state->devices)
        device = rt_device_slot{};
    // Three bytes, so the terminator is copied too. Slot 0 starts out mounted, in line with the
    // handlers that refuse to rename or unmount it.
    std::memcpy(state->hosts[0].name, "SD", 3);
    state->hosts[0].mounted = true;
    state->boot_mode = 0;
    state->ssid.clear();
    const char* in_config = std::getenv("KORVANE_START_IN_CONFIG");
    // Only the exact value "1" turns this on; an unset variable or any other text leaves it off.
    state->start_in_config = in_config != nullptr && std::strcmp(in_config, "1") == 0;
    state->boot_offered = false;
    rt_config_load(state);
}

// Routes one request by device first and by command second. Apart from the stray stream answers
// just below, a request that nothing here recognises is answered with a refusal, so the peer is
// not left waiting.
int rt_handle_request(rt_state* state, rt_session* session, const rt_request& request) {
    if (request.device == RT_DEVICE_DBC) return 0;  // a stray data block channel answer: nothing to reply
    // The network devices take up RT_NET_UNITS consecutive numbers from RT_DEVICE_NET_FIRST; the
    // upper end is exclusive.
    if (request.device >= RT_DEVICE_NET_FIRST && request.device < RT_DEVICE_NET_FIRST + RT_NET_UNITS) {
        return rt_handle_net_request(state, session, request);
    }
    if (request.device != RT_DEVICE_ADAPTER) return refuse(session);
    // App key commands share the adapter's device number, so they are picked out before the
    // switch, whose default would refuse them.
    if (rt_is_appkey_command(request.command)) return rt_handle_appkey_request(state, session, request);
    switch (request.command) {
        case cmd_read_host_slots: return read_host_slots(state, session);
        case cmd_write_host_slots: return write_host_slots(state, session, request);
        case cmd_mount_host: return mount_host(state, session, request, true);
        case cmd_unmount_host: return mount_host(state, session, request, false);
        case cmd_open_directory: return open_directory(state, session, request);
        case cmd_read_dir_entry: return read_dir_entries(session, request);
        case cmd_get_directory_position: {
            if (!session->directory_open) return refuse(session);
            // The position is an index into the session's entries, sent low byte first: 300 is
            // 0x012C and goes out as 2C 01.
            uint8_t out[2] = {static_cast<uint8_t>(session->position), static_cast<uint8_t>(session->position >> 8)};
            return reply(session, RT_REPLY_ACK, out, sizeof out);
        }
        case cmd_set_directory_position:
            // A position equal to the number of entries is allowed and means the end of the list;
            // the next read then returns an empty payload.
            if (!session->directory_open || request.param_count < 1 || request.params[0] > session->entries.size()) {
                return refuse(session);
            }
            session->position = request.params[0];
            return reply(session, RT_REPLY_ACK);
        case cmd_close_directory:
            // Closing is acknowledged even when no directory is open, so a client may close
            // without checking first.
            session->directory_open = false;
            session->entries.clear();
            session->position = 0;
            return reply(session, RT_REPLY_ACK);
        case cmd_read_device_slots: return read_device_slots(state, session);
        case cmd_write_device_slots: return write_device_slots(state, session, request);
        case cmd_mount_image: return mount_image(state, session, request);
        case cmd_unmount_image: return unmount_image(state, session, request);
        case cmd_get_adapterconfig: return adapter_config(session, false);
        case cmd_get_adapterconfig_extended: return adapter_config(session, true);
        case cmd_mount_all: return mount_all(state, session);
        case cmd_set_boot_mode:
            // The parameter is compared at its full width before the cast to one byte, so a large
            // value cannot be cut down into a valid mode.
            if (request.param_count < 1 || request.params[0] > RT_BOOT_MODE_LAST) return refuse(session);
            {
                std::lock_guard<std::mutex> hold(state->lock);
                state->boot_mode = static_cast<uint8_t>(request.params[0]);
                rt_config_save(state);
            }
            return reply(session, RT_REPLY_ACK);
        case cmd_get_time: return get_time(session);
        case cmd_random_number: return random_number(session);
        case cmd_get_ssid: return get_ssid(state, session);
        case cmd_set_ssid: return set_ssid(state, session, request);
        case cmd_get_wifi_status: return wifi_status(session);
        case cmd_scan_networks: return scan_networks(session);
        case cmd_get_scan_result: return scan_result(session, request);
        case cmd_new_disk: return new_disk(state, session, request);
        case cmd_copy_file: return copy_file(state, session, request);
        default: return refuse(session);
    }
}
