// The network units (devices 0x71-0x78) as the DOS tools use them: open a URL that names a file in a host folder,
// read, write, seek, status, close, and delete / make / remove a directory by URL. Each connection has its own eight
// units; they close with the connection.
//
// URLs: an optional device prefix "N:" or "N1:".."N8:", then "SD:" (host slot 0) or "HOSTn:" (host slot n, 0-7, any
// case), then the path with any leading '/' removed, e.g. "N:SD://games/pac.rom". The path obeys the runtime's path
// rule (rt_files.h) on a mounted host. Payloads are documented in docs/korvane-commands.md.
//
// Not served: directory listings (open mode 6), prefixes, login and password; they are refused with 0x15.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "rt_commands.h"
#include "rt_files.h"

namespace {

constexpr uint8_t net_open = 0x4F;
constexpr uint8_t net_close = 0x43;
constexpr uint8_t net_read = 0x52;
constexpr uint8_t net_write = 0x57;
constexpr uint8_t net_status = 0x53;
constexpr uint8_t net_seek = 0x25;
constexpr uint8_t net_delete = 0x21;
constexpr uint8_t net_make_directory = 0x2A;
constexpr uint8_t net_remove_directory = 0x2B;

constexpr uint8_t mode_read = 4;
constexpr uint8_t mode_write = 8;
constexpr uint8_t mode_read_write = 12;
constexpr uint8_t error_none = 1;
constexpr uint8_t error_end_of_data = 136;
constexpr size_t max_url_bytes = 256;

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

// The URL in a request's payload (NUL-terminated or to the end, at most 256 bytes) → the host slot and the path.
bool parse_url(const rt_request& request, int* host, std::string* path) {
    if (request.payload_length == 0) return false;
    std::string url(reinterpret_cast<const char*>(request.payload), std::min(request.payload_length, max_url_bytes));
    url = url.substr(0, url.find('\0'));
    if (starts_with_nocase(url, "N:")) {
        url.erase(0, 2);
    } else if (url.size() >= 3 && starts_with_nocase(url, "N") && url[1] >= '1' && url[1] <= '8' && url[2] == ':') {
        url.erase(0, 3);
    }
    if (starts_with_nocase(url, "SD:")) {
        *host = 0;
        url.erase(0, 3);
    } else if (starts_with_nocase(url, "HOST") && url.size() >= 6 && url[4] >= '0' && url[4] <= '7' && url[5] == ':') {
        *host = url[4] - '0';
        url.erase(0, 6);
    } else {
        return false;
    }
    url.erase(0, url.find_first_not_of('/') == std::string::npos ? url.size() : url.find_first_not_of('/'));
    *path = url;
    return true;
}

// The checked full path a URL names, or "" (caller must not hold the lock).
std::string url_path(rt_state* state, const rt_request& request, bool must_exist) {
    int host = 0;
    std::string path;
    if (!parse_url(request, &host, &path) || path.empty()) return "";
    std::lock_guard<std::mutex> hold(state->lock);
    return rt_host_path(state, host, path, must_exist);
}

void close_unit(rt_net_unit* unit) {
    if (unit->fd >= 0) close(unit->fd);
    *unit = rt_net_unit{};
}

}  // namespace

rt_session::~rt_session() {
    for (rt_net_unit& unit : units)
        close_unit(&unit);
}

int rt_handle_net_request(rt_state* state, rt_session* session, const rt_request& request) {
    const uint8_t device = request.device;
    rt_net_unit& unit = session->units[device - RT_DEVICE_NET_FIRST];
    auto refuse = [&] { return reply(session, device, RT_REPLY_REFUSE); };
    auto ack = [&] { return reply(session, device, RT_REPLY_ACK); };
    switch (request.command) {
        case net_open: {
            uint8_t mode = request.param_count >= 1 ? static_cast<uint8_t>(request.params[0]) : mode_read;
            if (mode != mode_read && mode != mode_write && mode != mode_read_write) return refuse();
            std::string path = url_path(state, request, mode == mode_read);
            if (path.empty() || rt_is_directory(path)) return refuse();
            int flags = mode == mode_read    ? O_RDONLY
                        : mode == mode_write ? O_WRONLY | O_CREAT | O_TRUNC
                                             : O_RDWR | O_CREAT;
            int fd = open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0644);
            if (fd < 0) return refuse();
            close_unit(&unit);
            unit.fd = fd;
            unit.mode = mode;
            return ack();
        }
        case net_close: close_unit(&unit); return ack();
        case net_read: {
            if (unit.fd < 0 || unit.mode == mode_write) return refuse();
            size_t wanted = request.param_count >= 1 ? request.params[0] : RT_MAX_REPLY_PAYLOAD_BYTES;
            if (wanted > static_cast<size_t>(RT_MAX_REPLY_PAYLOAD_BYTES)) return refuse();
            uint8_t buffer[RT_MAX_REPLY_PAYLOAD_BYTES];
            ssize_t got = read(unit.fd, buffer, wanted);
            if (got < 0) return refuse();
            return reply(session, device, RT_REPLY_ACK, buffer, static_cast<size_t>(got));
        }
        case net_write: {
            if (unit.fd < 0 || unit.mode == mode_read) return refuse();
            if (request.param_count >= 1 && request.params[0] != request.payload_length) return refuse();
            size_t done = 0;
            while (done < request.payload_length) {
                ssize_t n = write(unit.fd, request.payload + done, request.payload_length - done);
                if (n <= 0) return refuse();
                done += static_cast<size_t>(n);
            }
            return ack();
        }
        case net_status: {
            if (unit.fd < 0) return refuse();
            struct stat info;
            off_t at = lseek(unit.fd, 0, SEEK_CUR);
            if (fstat(unit.fd, &info) != 0 || at < 0) return refuse();
            off_t left = unit.mode == mode_write ? 0 : std::max<off_t>(info.st_size - at, 0);
            uint16_t waiting = static_cast<uint16_t>(std::min<off_t>(left, 0xFFFF));
            uint8_t out[4] = {static_cast<uint8_t>(waiting), static_cast<uint8_t>(waiting >> 8), 1,
                              left == 0 && unit.mode != mode_write ? error_end_of_data : error_none};
            return reply(session, device, RT_REPLY_ACK, out, sizeof out);
        }
        case net_seek:
            if (unit.fd < 0 || request.param_count < 1) return refuse();
            if (lseek(unit.fd, static_cast<off_t>(request.params[0]), SEEK_SET) < 0) return refuse();
            return ack();
        case net_delete: {
            std::string path = url_path(state, request, false);
            struct stat info;
            if (path.empty() || lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return refuse();
            return unlink(path.c_str()) == 0 ? ack() : refuse();
        }
        case net_make_directory: {
            std::string path = url_path(state, request, false);
            return !path.empty() && mkdir(path.c_str(), 0755) == 0 ? ack() : refuse();
        }
        case net_remove_directory: {
            std::string path = url_path(state, request, false);
            struct stat info;
            if (path.empty() || lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return refuse();
            return rmdir(path.c_str()) == 0 ? ack() : refuse();
        }
        default: return refuse();
    }
}
