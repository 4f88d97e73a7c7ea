// The network units (devices 0x71-0x78) as the DOS tools use them: open a URL that names a file in a host folder
// (read, write, seek, status, close), list a folder (open mode 6), keep a prefix that relative URLs start from
// (GET/SET PREFIX), keep a login and password, and delete / make / remove a directory by URL. Each connection has
// its own eight units; they close with the connection.
//
// URLs: an optional device prefix "N:" or "N1:".."N8:", then "SD:" (host slot 0) or "HOSTn:" (host slot n, 0-7, any
// case), then the path with any leading '/' removed, e.g. "N:SD://games/pac.rom". A URL without a host part is
// relative to the unit's prefix (a leading '/' then means the prefix's host folder). "." components are dropped; the
// resolved path obeys the runtime's path rule (rt_files.h) on a mounted host, so ".." is refused — except in SET
// PREFIX, where ".." goes up one folder and stops at the host folder.
//
// Listings are DOS-style text lines, the form the netdrive redirector's korvfs layer parses:
//   "NAME     EXT       1234 03-15-24  2:30p\n"   name, extension, size or <DIR>, mm-dd-yy, 12-hour h:mm + a/p
// A name is split at its last '.' when both parts are non-empty and the extension has at most 9 characters (korvfs
// joins a shorter second token back with "."); otherwise the whole name is one token and the line has four tokens
// (korvfs reads that as a name without extension). Names starting with '.' and names with spaces or line ends cannot
// be told apart in this form and are left out. Folders come first, then files, each sorted by name. Years outside
// 1980-2074 (what a two-digit year and a DOS date can carry) are clamped.
//
// Login and password: kept per unit for the servers it opens (rt_url.h); a local folder has no accounts, so nothing
// is checked there.
//
// URLs that name a server (HTTP://, HTTPS://, FTP://, SFTP://), relative URLs under a server prefix, and a unit that
// holds a server file are served by rt_url.cpp.
//
// STATUS reports, for an open file, the bytes to its end; for a listing, the text left. Right after a path operation
// (DELETE, MAKE/REMOVE DIRECTORY, SET PREFIX) or a failed OPEN, and whenever nothing is open, it reports instead the
// result of that request (1 = done, 144 refused, 165 bad URL, 170 not found) with no bytes waiting: that is how the
// DOS tools learn the outcome of a path operation. Payloads are documented in docs/korvane-commands.md.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "rt_commands.h"
#include "rt_files.h"
#include "rt_net_commands.h"
#include "rt_url.h"

namespace {

using namespace rt_net;

constexpr uint8_t mode_read = 4;
constexpr uint8_t mode_directory = 6;
constexpr uint8_t mode_write = 8;
constexpr uint8_t mode_read_write = 12;

constexpr uint8_t error_none = 1;
constexpr uint8_t error_end_of_data = 136;
constexpr uint8_t error_refused = 144;
constexpr uint8_t error_bad_url = 165;
constexpr uint8_t error_not_found = 170;

constexpr size_t max_url_bytes = 256;
constexpr size_t prefix_reply_bytes = 256;
constexpr size_t max_extension_chars = 9;  // korvfs joins a second token of fewer than 10 characters
constexpr int first_listed_year = 1980;    // DOS dates start here
constexpr int last_listed_year = 2074;     // two-digit years below 75 read as 20yy

int reply(rt_session* session, uint8_t device, uint8_t command, const void* payload = nullptr, size_t length = 0) {
    return rt_link_send(&session->link, device, command, static_cast<const uint8_t*>(payload), length);
}

bool starts_with_nocase(const std::string& text, const char* prefix) {
    size_t n = std::strlen(prefix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

// The NUL-terminated text of a request's payload, at most `limit` bytes.
std::string payload_text(const rt_request& request, size_t limit = max_url_bytes) {
    if (request.payload_length == 0) return "";
    std::string text(reinterpret_cast<const char*>(request.payload), std::min(request.payload_length, limit));
    return text.substr(0, text.find('\0'));
}

// Where a URL leads: a host slot and a path below its folder ("" = the folder itself).
struct url_target {
    int host = -1;
    std::string path;
};

// Resolves the request's URL against the unit's prefix. `climb` lets ".." go up (stopping at the host folder);
// otherwise a ".." refuses the URL. → false with *error set when the URL is unusable.
bool resolve_url(const rt_net_unit& unit, const rt_request& request, bool climb, url_target* target, uint8_t* error) {
    *error = error_bad_url;
    std::string url = payload_text(request);
    if (starts_with_nocase(url, "N:")) {
        url.erase(0, 2);
    } else if (url.size() >= 3 && starts_with_nocase(url, "N") && url[1] >= '1' && url[1] <= '8' && url[2] == ':') {
        url.erase(0, 3);
    }
    std::vector<std::string> parts;
    if (starts_with_nocase(url, "SD:")) {
        target->host = 0;
        url.erase(0, 3);
    } else if (starts_with_nocase(url, "HOST") && url.size() >= 6 && url[4] >= '0' && url[4] <= '7' && url[5] == ':') {
        target->host = url[4] - '0';
        url.erase(0, 6);
    } else if (unit.prefix_host >= 0) {
        target->host = unit.prefix_host;
        if (url.empty() || url[0] != '/') url = unit.prefix_path + "/" + url;
    } else {
        return false;
    }
    size_t at = 0;
    while (at <= url.size()) {
        size_t end = std::min(url.find('/', at), url.size());
        std::string part = url.substr(at, end - at);
        if (part == "..") {
            if (!climb) return false;
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    target->path.clear();
    for (const std::string& part : parts)
        target->path += (target->path.empty() ? "" : "/") + part;
    return rt_relative_path_ok(target->path);
}

// The checked full path of a target (see rt_host_path), or "".
std::string target_path(rt_state* state, const url_target& target, bool must_exist) {
    std::lock_guard<std::mutex> hold(state->lock);
    if (target.path.empty()) return must_exist ? rt_host_path(state, target.host, "", true) : "";
    return rt_host_path(state, target.host, target.path, must_exist);
}

}  // namespace

bool rt_listable_name(const std::string& name) {
    return !name.empty() && name[0] != '.' && name.find_first_of(" \r\n") == std::string::npos;
}

std::string rt_listing_line(const std::string& name, bool folder, uint64_t size_bytes, int64_t modified) {
    std::string base = name, extension;
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0 && dot + 1 < name.size() && name.size() - dot - 1 <= max_extension_chars) {
        base = name.substr(0, dot);
        extension = name.substr(dot + 1);
    }
    struct tm when {};
    time_t stamp = static_cast<time_t>(modified);
    localtime_r(&stamp, &when);
    int year = std::clamp(when.tm_year + 1900, first_listed_year, last_listed_year);
    int hours12 = when.tm_hour % 12 == 0 ? 12 : when.tm_hour % 12;
    char size[16];
    if (folder) {
        std::snprintf(size, sizeof size, "<DIR>");
    } else {
        std::snprintf(size, sizeof size, "%lu",
                      static_cast<unsigned long>(std::min<uint64_t>(size_bytes, 0xFFFFFFFFu)));
    }
    char tail[64];
    std::snprintf(tail, sizeof tail, " %10s %02d-%02d-%02d %2d:%02d%c\n", size, when.tm_mon + 1, when.tm_mday,
                  year % 100, hours12, when.tm_min, when.tm_hour < 12 ? 'a' : 'p');
    constexpr size_t name_column_chars = 8;
    constexpr size_t extension_column_chars = 3;
    if (base.size() < name_column_chars) base.resize(name_column_chars, ' ');
    if (extension.size() < extension_column_chars) extension.resize(extension_column_chars, ' ');
    return base + " " + extension + tail;
}

namespace {

// The listing text of a folder inside host folder `base`; links that lead out of it are left out, as opening
// them would be refused. → false when the folder cannot be read.
bool make_listing(const std::string& base, const std::string& folder, std::string* text) {
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) return false;
    std::vector<std::pair<std::string, struct stat>> folders, files;
    while (dirent* entry = readdir(directory)) {
        std::string name = entry->d_name;
        struct stat info;
        std::string path = folder + "/" + name;
        if (!rt_listable_name(name) || lstat(path.c_str(), &info) != 0) continue;
        if (S_ISLNK(info.st_mode) && (!rt_stays_inside(base, path) || stat(path.c_str(), &info) != 0)) continue;
        if (S_ISDIR(info.st_mode)) {
            folders.emplace_back(name, info);
        } else if (S_ISREG(info.st_mode)) {
            files.emplace_back(name, info);
        }
    }
    closedir(directory);
    auto by_name = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::sort(folders.begin(), folders.end(), by_name);
    std::sort(files.begin(), files.end(), by_name);
    text->clear();
    for (const auto& [name, info] : folders)
        *text += rt_listing_line(name, true, 0, info.st_mtime);
    for (const auto& [name, info] : files)
        *text += rt_listing_line(name, false, static_cast<uint64_t>(info.st_size), info.st_mtime);
    return true;
}

// A server file is sent (`commit`) when the client moves on to another OPEN or CLOSEs; a connection that ends
// without either drops it, as its last bytes may never have arrived. → the result of sending it (1 = done).
uint8_t close_unit(rt_net_unit* unit, const std::atomic<bool>* stopping = nullptr, bool commit = false) {
    uint8_t result = unit->remote ? rt_url_close(unit, stopping, commit) : error_none;
    if (unit->fd >= 0) close(unit->fd);
    unit->fd = -1;
    unit->mode = 0;
    unit->listing.clear();
    unit->listing_position = 0;
    return result;
}

bool unit_open(const rt_net_unit& unit) {
    return unit.fd >= 0 || unit.mode == mode_directory;
}

}  // namespace

rt_session::~rt_session() {
    for (rt_net_unit& unit : units)
        close_unit(&unit);
}

int rt_handle_net_request(rt_state* state, rt_session* session, const rt_request& request) {
    const uint8_t device = request.device;
    rt_net_unit& unit = session->units[device - RT_DEVICE_NET_FIRST];
    // Path operations and OPEN record their result for the STATUS a DOS tool sends next; the netdrive redirector asks
    // it on the share's unit even while that unit holds a listing, so the result must win over the open listing.
    auto fail = [&](uint8_t error) {
        unit.last_error = error;
        unit.report_last = true;
        return reply(session, device, RT_REPLY_REFUSE);
    };
    auto refuse = [&] { return reply(session, device, RT_REPLY_REFUSE); };
    auto done = [&] {
        unit.last_error = error_none;
        unit.report_last = request.command != net_open && request.command != net_close;
        return reply(session, device, RT_REPLY_ACK);
    };
    if (rt_url_wants(unit, request)) {
        // A server OPEN replaces what the unit held, as a local one does.
        if (request.command == net_open && !unit.remote) close_unit(&unit);
        return rt_url_handle(session, request);
    }
    url_target target;
    uint8_t error = error_none;
    const std::atomic<bool>* stopping = session->link.stopping;
    switch (request.command) {
        case net_open: {
            uint8_t mode = request.param_count >= 1 ? static_cast<uint8_t>(request.params[0]) : mode_read;
            if (mode != mode_read && mode != mode_write && mode != mode_read_write && mode != mode_directory) {
                return fail(error_refused);
            }
            if (!resolve_url(unit, request, false, &target, &error)) return fail(error);
            if (mode == mode_directory) {
                std::string folder = target_path(state, target, true);
                std::string base;
                {
                    std::lock_guard<std::mutex> hold(state->lock);
                    base = rt_host_folder(state, target.host);
                }
                std::string listing;
                if (folder.empty() || !rt_is_directory(folder)) return fail(error_not_found);
                if (!make_listing(base, folder, &listing)) return fail(error_refused);
                close_unit(&unit, stopping, true);
                unit.mode = mode_directory;
                unit.listing = std::move(listing);
                return done();
            }
            std::string path = target_path(state, target, mode == mode_read);
            if (path.empty()) return fail(mode == mode_read ? error_not_found : error_bad_url);
            if (rt_is_directory(path)) return fail(error_refused);
            int flags = mode == mode_read    ? O_RDONLY
                        : mode == mode_write ? O_WRONLY | O_CREAT | O_TRUNC
                                             : O_RDWR | O_CREAT;
            int fd = open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0644);
            if (fd < 0) return fail(error_refused);
            close_unit(&unit, stopping, true);
            unit.fd = fd;
            unit.mode = mode;
            return done();
        }
        case net_close: return close_unit(&unit, stopping, true) == error_none ? done() : fail(error_refused);
        case net_read: {
            if (!unit_open(unit) || unit.mode == mode_write) return refuse();
            size_t wanted = request.param_count >= 1 ? request.params[0] : RT_MAX_REPLY_PAYLOAD_BYTES;
            if (wanted > static_cast<size_t>(RT_MAX_REPLY_PAYLOAD_BYTES)) return refuse();
            if (unit.mode == mode_directory) {
                size_t count = std::min(wanted, unit.listing.size() - unit.listing_position);
                const char* from = unit.listing.data() + unit.listing_position;
                unit.listing_position += count;
                return reply(session, device, RT_REPLY_ACK, from, count);
            }
            uint8_t buffer[RT_MAX_REPLY_PAYLOAD_BYTES];
            ssize_t got = read(unit.fd, buffer, wanted);
            if (got < 0) return refuse();
            return reply(session, device, RT_REPLY_ACK, buffer, static_cast<size_t>(got));
        }
        case net_write: {
            if (unit.fd < 0 || unit.mode == mode_read) return refuse();
            if (request.param_count >= 1 && request.params[0] != request.payload_length) return refuse();
            size_t written = 0;
            while (written < request.payload_length) {
                ssize_t n = write(unit.fd, request.payload + written, request.payload_length - written);
                if (n <= 0) return fail(error_refused);
                written += static_cast<size_t>(n);
            }
            return reply(session, device, RT_REPLY_ACK);
        }
        case net_status: {
            off_t left = 0;
            uint8_t connected = 1;
            uint8_t result = error_none;
            if (unit.report_last || !unit_open(unit)) {
                connected = unit_open(unit) ? 1 : 0;
                result = unit.last_error;
            } else if (unit.mode == mode_directory) {
                left = static_cast<off_t>(unit.listing.size() - unit.listing_position);
                result = left == 0 ? error_end_of_data : error_none;
            } else if (unit.fd >= 0) {
                struct stat info;
                off_t at = lseek(unit.fd, 0, SEEK_CUR);
                if (fstat(unit.fd, &info) != 0 || at < 0) return refuse();
                left = unit.mode == mode_write ? 0 : std::max<off_t>(info.st_size - at, 0);
                result = left == 0 && unit.mode != mode_write ? error_end_of_data : error_none;
            }
            unit.report_last = false;
            uint16_t waiting = static_cast<uint16_t>(std::min<off_t>(left, 0xFFFF));
            uint8_t out[4] = {static_cast<uint8_t>(waiting), static_cast<uint8_t>(waiting >> 8), connected, result};
            return reply(session, device, RT_REPLY_ACK, out, sizeof out);
        }
        case net_seek:
            if (!unit_open(unit) || request.param_count < 1) return refuse();
            if (unit.mode == mode_directory) {
                unit.listing_position = std::min<size_t>(request.params[0], unit.listing.size());
            } else if (lseek(unit.fd, static_cast<off_t>(request.params[0]), SEEK_SET) < 0) {
                return refuse();
            }
            return reply(session, device, RT_REPLY_ACK);
        case net_delete: {
            if (!resolve_url(unit, request, false, &target, &error)) return fail(error);
            std::string path = target_path(state, target, false);
            struct stat info;
            if (path.empty() || lstat(path.c_str(), &info) != 0) return fail(error_not_found);
            if (!S_ISREG(info.st_mode)) return fail(error_refused);
            return unlink(path.c_str()) == 0 ? done() : fail(error_refused);
        }
        case net_make_directory: {
            if (!resolve_url(unit, request, false, &target, &error)) return fail(error);
            std::string path = target_path(state, target, false);
            if (path.empty()) return fail(error_bad_url);
            return mkdir(path.c_str(), 0755) == 0 ? done() : fail(error_refused);
        }
        case net_remove_directory: {
            if (!resolve_url(unit, request, false, &target, &error)) return fail(error);
            std::string path = target_path(state, target, false);
            struct stat info;
            if (path.empty() || lstat(path.c_str(), &info) != 0) return fail(error_not_found);
            if (!S_ISDIR(info.st_mode)) return fail(error_refused);
            return rmdir(path.c_str()) == 0 ? done() : fail(error_refused);
        }
        case net_get_prefix: {
            char out[prefix_reply_bytes] = {};
            if (unit.prefix_host >= 0) {
                std::string text =
                    (unit.prefix_host == 0 ? std::string("SD:") : "HOST" + std::to_string(unit.prefix_host) + ":") +
                    "/" + unit.prefix_path + (unit.prefix_path.empty() ? "" : "/");
                std::memcpy(out, text.data(), std::min(text.size(), sizeof out - 1));
            }
            return reply(session, device, RT_REPLY_ACK, out, sizeof out);
        }
        case net_set_prefix: {
            std::string text = payload_text(request);
            if (text.empty() || text == "N:" || text == "n:") {
                unit.prefix_host = -1;
                unit.prefix_path.clear();
                unit.prefix_url.clear();
                return done();
            }
            if (!resolve_url(unit, request, true, &target, &error)) return fail(error);
            std::string folder = target_path(state, target, true);
            if (folder.empty() || !rt_is_directory(folder)) return fail(error_not_found);
            unit.prefix_host = target.host;
            unit.prefix_path = target.path;
            unit.prefix_url.clear();
            return done();
        }
        case net_set_login: unit.login = payload_text(request); return done();
        case net_set_password: unit.password = payload_text(request); return done();
        default: return refuse();
    }
}
