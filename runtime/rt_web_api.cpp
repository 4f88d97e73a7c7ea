// Folder browsing, lobby, app-key and network parts of the web page's interface. See rt_web_api.h.
#include "rt_web_api.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <httplib.h>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "rt_appkeys.h"
#include "rt_files.h"
#include "rt_web_hosts.h"

namespace {

// Answers the web page's requests for SD folders and lobby places, and builds the lobby,
// application-key and network part of the status reply. Each handler checks its parameters first,
// answers a bad one through refuse, and only then lists or changes something. State is shared with
// the rest of the program, so SD paths are resolved under state->lock, which is let go before a
// folder is read or a lobby place is written. JSON is put together by hand, so text from users,
// files or cartridges has to pass through json_text before it joins the output.
constexpr int status_bad_request = 400;
constexpr int status_forbidden = 403;
constexpr int status_not_found = 404;
constexpr size_t preview_bytes = 48;

using httplib::Request;
using httplib::Response;

std::string json_text(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {  // control bytes, and names that need not be UTF-8
            // Holds a backslash, the letter u, four hex digits and the terminating zero: seven
            // bytes.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void refuse(Response& response, int status, const char* why) {
    response.status = status;
    response.set_content(why, "text/plain; charset=utf-8");
}

// Lists one folder of SD as JSON. The path is checked as text first, then turned into a host path,
// and each entry found is checked again, because an acceptable folder can still hold links that
// lead elsewhere.
void serve_folder(rt_state* state, const Request& request, Response& response) {
    std::string dir = request.get_param_value("dir");
    // Trailing slashes go before the check, so "games/" and "games" name the same folder, and "/"
    // becomes the empty path, which is the top of SD.
    while (!dir.empty() && dir.back() == '/')
        dir.pop_back();
    if (!rt_relative_path_ok(dir)) return refuse(response, status_forbidden, "not a folder of SD");
    std::string folder;
    {
        // The lock covers only the path lookup; reading a large folder under it would hold up
        // everything else that needs the state.
        std::lock_guard<std::mutex> hold(state->lock);
        folder = rt_host_path(state, 0, dir);
    }
    if (folder.empty() || !rt_is_directory(folder)) return refuse(response, status_not_found, "no such folder in SD");
    struct entry {
        std::string name;
        long long size;
        bool directory;
    };
    std::vector<entry> entries;
    if (DIR* listing = opendir(folder.c_str())) {
        while (dirent* found = readdir(listing)) {
            std::string name = found->d_name;
            if (name.empty() || name[0] == '.') continue;  // ".", "..", hidden files and unfinished uploads
            std::string path = folder + "/" + name;
            struct stat info;
            // stat follows links, so a link is listed with the type and size of its target. A link
            // with no target fails here and is left out, as is an entry that rt_stays_inside
            // places outside SD.
            if (stat(path.c_str(), &info) != 0 || !rt_stays_inside(state->sd_dir, path)) continue;
            entries.push_back({name, static_cast<long long>(info.st_size), S_ISDIR(info.st_mode)});
        }
        closedir(listing);
    }
    // Folders sort before files whatever their names; only two entries of the same kind are
    // compared by name.
    std::sort(entries.begin(), entries.end(), [](const entry& a, const entry& b) {
        return a.directory != b.directory ? a.directory : rt_natural_less(a.name, b.name);
    });
    std::string out = "{\"dir\":" + json_text(dir) + ",\"entries\":[";
    for (size_t i = 0; i < entries.size(); ++i) {
        const entry& e = entries[i];
        // The separator is made a std::string first because two character pointers cannot be
        // joined with +. Folders report size 0, whatever stat gave for them.
        out += std::string(i ? "," : "") + "{\"name\":" + json_text(e.name) +
               ",\"size\":" + std::to_string(e.directory ? 0 : e.size) +
               ",\"dir\":" + (e.directory ? "true" : "false") + "}";
    }
    response.set_content(out + "]}", "application/json");
}

// Stores or empties one lobby place. An empty name means removal, so the content and cartridge
// checks are skipped for it; every refusal before rt_lobby_write returns with the place untouched.
void serve_lobby(rt_state* state, const Request& request, Response& response) {
    std::string index_text = request.get_param_value("index");
    // Exactly one digit is accepted, so the subtraction of '0' below gives a valid place: "7"
    // becomes 7 and is logged as place 8.
    if (index_text.size() != 1 || index_text[0] < '0' || index_text[0] >= '0' + RT_LOBBY_GAMES) {
        return refuse(response, status_bad_request, "the lobby has places 1-8");
    }
    rt_lobby_game game{request.get_param_value("name"), request.get_param_value("image"),
                       request.get_param_value("server")};
    if (!game.name.empty()) {
        std::string why = rt_lobby_check(game);
        if (!why.empty()) return refuse(response, status_bad_request, why.c_str());
        // The lock ends with this block, so rt_lobby_write below is called without it.
        std::lock_guard<std::mutex> hold(state->lock);
        std::string path = rt_host_path(state, 0, game.image);
        if (path.empty() || !rt_is_regular_file(path)) {
            return refuse(response, status_bad_request, "no such cartridge file in SD");
        }
    }
    std::string why;
    if (rt_lobby_write(state, index_text[0] - '0', game, &why) != 0) {
        return refuse(response, status_bad_request, why.c_str());
    }
    rt_log(game.name.empty() ? "web: lobby place %d emptied\n" : "web: lobby place %d is %s\n", index_text[0] - '0' + 1,
           game.name.c_str());
    response.set_content("{\"ok\":true}", "application/json");
}

// Reports the first IPv4 address that is not loopback, in the order the system lists its
// interfaces. With none, or when getifaddrs fails, both texts stay empty and connected is false.
std::string network_json() {
    std::string name, address;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
            // An interface can have no address at all, so the null test must come before the
            // family is read.
            if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_LOOPBACK))
                continue;
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
            name = entry->ifa_name;
            address = text;
            break;
        }
        freeifaddrs(list);
    }
    return "{\"interface\":" + json_text(name) + ",\"address\":" + json_text(address) +
           ",\"connected\":" + (name.empty() ? "false" : "true") + "}";
}

}  // namespace

// The handlers keep the bare state pointer and run on the server's worker threads, so the state
// must outlive the server.
void rt_web_add_api_routes(httplib::Server* server, rt_state* state) {
    server->Get("/api/folder", [state](const Request& rq, Response& rs) { serve_folder(state, rq, rs); });
    server->Post("/api/lobby", [state](const Request& rq, Response& rs) { serve_lobby(state, rq, rs); });
    rt_web_add_host_routes(server, state);
}

// Returns a piece of an object, not a whole one: it starts with a comma and leaves the outer brace
// open, so the caller must already have written a member and must close the object afterwards.
std::string rt_web_api_status_json(rt_state* state) {
    std::string out = ",\"lobby\":[";
    for (int i = 0; i < RT_LOBBY_GAMES; ++i) {
        rt_lobby_game game;
        out += i ? "," : "";
        // An empty or unreadable place still yields null, which keeps each game's position in the
        // array equal to its place number.
        if (rt_lobby_read(state, i, &game) != 0) {
            out += "null";
            continue;
        }
        out += "{\"name\":" + json_text(game.name) + ",\"image\":" + json_text(game.image) +
               ",\"server\":" + json_text(game.server) + "}";
    }
    out += "],\"appkeys\":[";
    bool first = true;
    for (const rt_appkey_entry& key : rt_appkey_list(state)) {
        std::string preview;
        // Shows at most the first 48 bytes, with a dot for each byte outside printable ASCII: the
        // bytes 41 00 42 give "A.B". Bytes of 0x80 and up become dots whether char is signed or
        // not. The size sent below is that of the whole content.
        for (char c : key.content.substr(0, preview_bytes))
            preview += c >= 0x20 && c < 0x7F ? c : '.';
        out += std::string(first ? "" : ",") + "{\"creator\":" + std::to_string(key.id.creator) +
               ",\"application\":" + std::to_string(key.id.application) + ",\"key\":" + std::to_string(key.id.key) +
               ",\"size\":" + std::to_string(key.content.size()) + ",\"preview\":" + json_text(preview) + "}";
        first = false;
    }
    return out + "],\"network\":" + network_json();
}
