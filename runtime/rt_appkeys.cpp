// Application keys, the lobby list kept in them, and the console's boot decision. See rt_appkeys.h.
#include "rt_appkeys.h"

#include "rt_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <tuple>

namespace {

// The switch in rt_handle_appkey_request and the list in rt_is_appkey_command both use these five
// codes, so a new command has to be added to both.
constexpr uint8_t cmd_close_appkey = 0xDB;
constexpr uint8_t cmd_open_appkey = 0xDC;
constexpr uint8_t cmd_read_appkey = 0xDD;
constexpr uint8_t cmd_write_appkey = 0xDE;
constexpr uint8_t cmd_config_boot = 0xD9;
constexpr uint8_t appkey_mode_read = 0;
constexpr uint8_t appkey_mode_write = 1;
constexpr uint8_t boot_now = 0;
constexpr uint8_t show_config = 1;
// parse_key_name spells out ".key" and the total length of 14 itself, so a different suffix must
// be changed there too or rt_appkey_list would find nothing.
constexpr const char* appkey_folder = "appkeys";
constexpr const char* appkey_suffix = ".key";

// The send result is passed on as the handler's own result, so a refusal that was delivered still
// counts as success for the connection.
int reply(rt_session* session, uint8_t command, const void* payload = nullptr, size_t length = 0) {
    return rt_link_send(&session->link, RT_DEVICE_ADAPTER, command, static_cast<const uint8_t*>(payload), length);
}

std::string folder_of(const rt_state* state) {
    return state->data_dir + "/" + appkey_folder;
}

// Fixed-width hexadecimal gives each id exactly one file name: creator 0x4B5A, application 1, key
// 0 becomes "4B5A-01-00.key", 14 characters, which fits the buffer.
std::string path_of(const rt_state* state, rt_appkey_id id) {
    char name[24];
    std::snprintf(name, sizeof name, "%04X-%02X-%02X%s", id.creator, id.application, id.key, appkey_suffix);
    return folder_of(state) + "/" + name;
}

// "CCCC-AA-KK.key" → true with the numbers; anything else in the folder is not ours and is left alone.
bool parse_key_name(const std::string& name, rt_appkey_id* id) {
    unsigned creator = 0, application = 0, key = 0;
    int used = 0;
    // sscanf returns 3 once the numbers match, even if the text after them does not. %n is stored
    // only after ".key" has matched, so "4B5A-01-00.kex" leaves used at 0 and is rejected.
    if (name.size() != 14 || std::sscanf(name.c_str(), "%4X-%2X-%2X.key%n", &creator, &application, &key, &used) != 3 ||
        used != 14) {
        return false;
    }
    id->creator = static_cast<uint16_t>(creator);
    id->application = static_cast<uint8_t>(application);
    id->key = static_cast<uint8_t>(key);
    return true;
}

// The three numbers given as parameters, or the connection's open key. → false when neither names a key.
bool named_key(const rt_session* session, const rt_request& request, uint8_t needed_mode, rt_appkey_id* id) {
    if (request.param_count >= 3) {
        // Checked before the casts below, which would otherwise wrap: 0x14B5A would silently name
        // creator 0x4B5A.
        if (request.params[0] > 0xFFFF || request.params[1] > 0xFF || request.params[2] > 0xFF) return false;
        id->creator = static_cast<uint16_t>(request.params[0]);
        id->application = static_cast<uint8_t>(request.params[1]);
        id->key = static_cast<uint8_t>(request.params[2]);
        return true;
    }
    // One or two parameters are refused rather than completed from the open key. The mode matters
    // only on this path; a request that carries all three numbers needs no open key.
    if (request.param_count != 0 || !session->appkey_open || session->appkey_mode != needed_mode) return false;
    id->creator = session->appkey_creator;
    id->application = session->appkey_application;
    id->key = session->appkey_key;
    return true;
}

// Bytes from 0x80 up fail whether char is signed or not. NUL fails as well, which keeps it free to
// act as the field separator in lobby records.
bool printable(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// Whether the console should boot device slot 0 now; consumes the one offer a start makes. Caller holds the lock.
bool boot_now_wanted(rt_state* state) {
    if (state->boot_mode != 1 || state->start_in_config || state->boot_offered) return false;
    const rt_device_slot& device = state->devices[0];
    if (device.host == RT_NO_HOST || device.file[0] == '\0' || !rt_is_cartridge_name(device.file)) return false;
    if (rt_host_path(state, device.host, device.file).empty()) return false;  // gone, or its host is not mounted
    // Set only after every check has passed, so asking while the image is missing or its host is
    // unmounted does not use up the offer.
    state->boot_offered = true;
    return true;
}

}  // namespace

int rt_appkey_read(const rt_state* state, rt_appkey_id id, std::string* content) {
    std::ifstream in(path_of(state, id), std::ios::binary);
    if (!in) return -1;
    std::string bytes;
    // One byte more than the limit is requested so that an oversized file shows itself: a 300-byte
    // file yields 257 bytes and is refused below, while one of exactly 256 is accepted. A shorter
    // file merely ends the read early, and gcount gives its real size.
    bytes.resize(RT_APPKEY_MAX_BYTES + 1);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) return -1;
    bytes.resize(static_cast<size_t>(in.gcount()));
    if (bytes.size() > RT_APPKEY_MAX_BYTES) return -1;  // not one we wrote: never handed out cut short
    *content = std::move(bytes);
    return 0;
}

int rt_appkey_write(const rt_state* state, rt_appkey_id id, const std::string& content) {
    if (content.size() > RT_APPKEY_MAX_BYTES) return -1;
    std::string path = path_of(state, id);
    // Removing a key that is already absent counts as success, so repeating a removal is harmless.
    // This comes before the mkdir, so a removal never creates the folder.
    if (content.empty()) return unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : -1;
    std::string folder = folder_of(state);
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return -1;
    // EEXIST is also reported when a plain file has that name, so the folder is confirmed before
    // writing into it.
    if (!rt_is_directory(folder)) return -1;
    return rt_write_file_atomic(path, content.data(), content.size());
}

std::vector<rt_appkey_entry> rt_appkey_list(const rt_state* state) {
    std::vector<rt_appkey_entry> keys;
    DIR* listing = opendir(folder_of(state).c_str());
    // The folder is created by the first write, so failing to open it simply means an empty list.
    if (!listing) return keys;
    while (dirent* found = readdir(listing)) {
        rt_appkey_entry entry;
        if (parse_key_name(found->d_name, &entry.id) && rt_appkey_read(state, entry.id, &entry.content) == 0) {
            keys.push_back(std::move(entry));
        }
    }
    closedir(listing);
    // readdir promises no order; sorting keeps the list stable between calls.
    std::sort(keys.begin(), keys.end(), [](const rt_appkey_entry& a, const rt_appkey_entry& b) {
        return std::tie(a.id.creator, a.id.application, a.id.key) < std::tie(b.id.creator, b.id.application, b.id.key);
    });
    return keys;
}

std::string rt_lobby_check(const rt_lobby_game& game) {
    if (game.name.empty() || game.name.size() >= RT_LOBBY_NAME_BYTES || !printable(game.name)) {
        return "the name must be 1-23 printable characters";
    }
    if (game.image.empty() || game.image.size() >= static_cast<size_t>(RT_DEVICE_FILE_BYTES) ||
        !rt_relative_path_ok(game.image) || !rt_is_cartridge_name(game.image) || !printable(game.image)) {
        return "the image must be a cartridge file (.rom, .col, .cv, .bin) in SD, at most 35 characters";
    }
    // An empty server passes, because the search for a forbidden character finds none.
    if (game.server.size() >= RT_LOBBY_SERVER_BYTES ||
        game.server.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_:[]") !=
            std::string::npos) {
        return "the server must be host:port, at most 63 characters";
    }
    return "";
}

int rt_lobby_read(const rt_state* state, int index, rt_lobby_game* game) {
    if (index < 0 || index >= RT_LOBBY_GAMES) return -1;
    std::string content;
    if (rt_appkey_read(state, {RT_LOBBY_CREATOR, RT_LOBBY_APPLICATION, static_cast<uint8_t>(index)}, &content) != 0) {
        return -1;
    }
    std::string fields[3];
    size_t at = 0;
    for (std::string& field : fields) {
        // With "Pong", "pong.col" and an empty server, the NULs are at 4, 13 and 14, giving three
        // fields with the last one empty. A missing NUL rejects the whole record before *game is
        // touched.
        size_t end = content.find('\0', at);
        if (end == std::string::npos) return -1;
        field = content.substr(at, end - at);
        at = end + 1;
    }
    *game = {fields[0], fields[1], fields[2]};
    return 0;
}

int rt_lobby_write(const rt_state* state, int index, const rt_lobby_game& game, std::string* why) {
    if (index < 0 || index >= RT_LOBBY_GAMES) {
        *why = "the lobby has places 1-8";
        return -1;
    }
    rt_appkey_id id{RT_LOBBY_CREATOR, RT_LOBBY_APPLICATION, static_cast<uint8_t>(index)};
    // Handled before rt_lobby_check, which would reject an empty name. The other fields are
    // ignored when a place is emptied.
    if (game.name.empty()) {
        if (rt_appkey_write(state, id, "") == 0) return 0;
        *why = "the game could not be removed";
        return -1;
    }
    *why = rt_lobby_check(game);
    if (!why->empty()) return -1;
    // The separators are char values on purpose: a "\0" string literal would append nothing, and
    // rt_lobby_read could not split the record.
    std::string content = game.name + '\0' + game.image + '\0' + game.server + '\0';
    if (rt_appkey_write(state, id, content) == 0) return 0;
    *why = "the lobby could not be saved";
    return -1;
}

bool rt_is_appkey_command(uint8_t command) {
    return command == cmd_close_appkey || command == cmd_open_appkey || command == cmd_read_appkey ||
           command == cmd_write_appkey || command == cmd_config_boot;
}

int rt_handle_appkey_request(rt_state* state, rt_session* session, const rt_request& request) {
    rt_appkey_id id;
    switch (request.command) {
        case cmd_config_boot: {
            uint8_t answer = show_config;
            {
                // The lock makes testing and consuming the offer one step, so two connections
                // cannot both be told to boot. It is released before logging and sending, so a
                // slow link does not hold up other users of the state.
                std::lock_guard<std::mutex> hold(state->lock);
                if (boot_now_wanted(state)) answer = boot_now;
            }
            if (answer == boot_now) rt_log("runtime: boot mode 1: the console boots device slot 1\n");
            return reply(session, RT_REPLY_ACK, &answer, 1);
        }
        case cmd_open_appkey:
            if (request.param_count != 4 || request.params[0] > 0xFFFF || request.params[1] > 0xFF ||
                request.params[2] > 0xFF ||
                (request.params[3] != appkey_mode_read && request.params[3] != appkey_mode_write)) {
                return reply(session, RT_REPLY_REFUSE);
            }
            // Opening does not look for the file; a missing key is refused at the read. A second
            // open replaces the first, while a refused open leaves the earlier key in place.
            session->appkey_open = true;
            session->appkey_creator = static_cast<uint16_t>(request.params[0]);
            session->appkey_application = static_cast<uint8_t>(request.params[1]);
            session->appkey_key = static_cast<uint8_t>(request.params[2]);
            session->appkey_mode = static_cast<uint8_t>(request.params[3]);
            return reply(session, RT_REPLY_ACK);
        // Acknowledged even when nothing is open. The stored numbers remain, but named_key ignores
        // them while the flag is false.
        case cmd_close_appkey: session->appkey_open = false; return reply(session, RT_REPLY_ACK);
        case cmd_read_appkey: {
            std::string content;
            if (!named_key(session, request, appkey_mode_read, &id) || rt_appkey_read(state, id, &content) != 0) {
                return reply(session, RT_REPLY_REFUSE);
            }
            return reply(session, RT_REPLY_ACK, content.data(), content.size());
        }
        case cmd_write_appkey: {
            // Built with an explicit length, so zero bytes inside the payload are kept.
            std::string content(reinterpret_cast<const char*>(request.payload), request.payload_length);
            if (!named_key(session, request, appkey_mode_write, &id)) return reply(session, RT_REPLY_REFUSE);
            // Tested on the resolved id, so it covers a key named in the request as well as one
            // opened earlier. Application 2 of the same creator stays writable, which the CONFIG
            // client needs to hand a game its server.
            if (id.creator == RT_LOBBY_CREATOR && id.application == RT_LOBBY_APPLICATION) {
                return reply(session, RT_REPLY_REFUSE);  // the lobby list is the user's, edited on the web page
            }
            if (rt_appkey_write(state, id, content) != 0) return reply(session, RT_REPLY_REFUSE);
            return reply(session, RT_REPLY_ACK);
        }
        default: return reply(session, RT_REPLY_REFUSE);
    }
}
