// Network units on servers (see rt_url.h): URL forms and prefixes, the unit's in-memory file or listing, and the
// requests OPEN, READ, WRITE, STATUS, SEEK, CLOSE, DELETE, MAKE/REMOVE DIRECTORY and GET/SET PREFIX on HTTP(S), FTP
// and SFTP servers.
//
// URL form: an optional "N:"/"Nn:" device prefix, then SCHEME://[user[:password]@]host[:port]/path, the scheme in any
// case. "." components are dropped and ".." is refused (SET PREFIX climbs with it instead, never above the server's
// root); spaces, quotes and control characters are refused, as they cannot travel in an FTP or SFTP command.
// FTP paths are relative to the login folder, SFTP paths are absolute ("/~/" is the home folder), as libcurl reads them.
#include "rt_url.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rt_net_commands.h"
#include "rt_url_transfer.h"

struct rt_remote {
    rt_scheme scheme = rt_scheme::http;
    std::string folder_url;  // scheme://authority/folder/ of the file
    std::string name;        // the file's name in that folder ("" for a listing)
    uint8_t mode = 0;        // 4 read, 8 write, 12 read-write, 6 listing
    std::string data;        // the file's bytes or the listing's text
    size_t position = 0;
    bool dirty = false;  // bytes the server does not have yet
};

namespace {

using namespace rt_net;

constexpr uint8_t mode_read = 4;
constexpr uint8_t mode_directory = 6;
constexpr uint8_t mode_write = 8;
constexpr uint8_t mode_read_write = 12;

constexpr uint8_t result_done = 1;
constexpr uint8_t result_end_of_data = 136;
constexpr uint8_t result_refused = 144;
constexpr uint8_t result_bad_url = 165;
constexpr uint8_t result_not_found = 170;

constexpr size_t max_url_bytes = 256;
constexpr size_t prefix_reply_bytes = 256;

struct scheme_name {
    const char* upper;
    const char* lower;
    rt_scheme scheme;
};
constexpr scheme_name schemes[] = {{"HTTPS://", "https", rt_scheme::http},
                                   {"HTTP://", "http", rt_scheme::http},
                                   {"FTP://", "ftp", rt_scheme::ftp},
                                   {"SFTP://", "sftp", rt_scheme::sftp}};

bool starts_with_nocase(const std::string& text, const char* prefix) {
    size_t n = std::strlen(prefix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

std::string without_device(std::string url) {
    if (starts_with_nocase(url, "N:")) {
        url.erase(0, 2);
    } else if (url.size() >= 3 && starts_with_nocase(url, "N") && url[1] >= '1' && url[1] <= '8' && url[2] == ':') {
        url.erase(0, 3);
    }
    return url;
}

const scheme_name* scheme_of(const std::string& url) {
    for (const scheme_name& s : schemes) {
        if (starts_with_nocase(url, s.upper)) return &s;
    }
    return nullptr;
}

bool local_absolute(const std::string& url) {
    return starts_with_nocase(url, "SD:") ||
           (starts_with_nocase(url, "HOST") && url.size() >= 6 && url[4] >= '0' && url[4] <= '7' && url[5] == ':');
}

std::string payload_text(const rt_request& request) {
    if (request.payload_length == 0) return "";
    std::string text(reinterpret_cast<const char*>(request.payload), std::min(request.payload_length, max_url_bytes));
    return text.substr(0, text.find('\0'));
}

// A server URL taken apart: the scheme, "scheme://authority/" and the path's components.
struct server_url {
    const scheme_name* scheme = nullptr;
    std::string root;  // lower-case scheme, "://", authority, "/"
    std::vector<std::string> parts;

    std::string path() const {
        std::string text;
        for (const std::string& part : parts)
            text += (text.empty() ? "" : "/") + part;
        return text;
    }
    std::string folder_url() const { return root + path() + (parts.empty() ? "" : "/"); }
    std::string file_url() const { return root + path(); }
};

// Adds a path's components. → false when a ".." would be needed and `climb` is off.
bool add_components(server_url* url, const std::string& path, bool climb) {
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = std::min(path.find('/', at), path.size());
        std::string part = path.substr(at, end - at);
        if (part == "..") {
            if (!climb) return false;
            if (!url->parts.empty()) url->parts.pop_back();
        } else if (!part.empty() && part != ".") {
            url->parts.push_back(part);
        }
        at = end + 1;
    }
    return true;
}

bool safe_text(const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u < 0x21 || u == 0x7F || c == '"' || c == '\\';
    });
}

// Parses an absolute server URL, or a relative one against the unit's server prefix. → false when unusable.
bool parse_url(const rt_net_unit& unit, const std::string& text, bool climb, server_url* url) {
    std::string rest = without_device(text);
    if (!safe_text(rest)) return false;
    const scheme_name* scheme = scheme_of(rest);
    if (scheme != nullptr) {
        rest.erase(0, std::strlen(scheme->upper));
        size_t slash = std::min(rest.find('/'), rest.size());
        std::string authority = rest.substr(0, slash);
        if (authority.empty() || authority.back() == '@') return false;
        url->scheme = scheme;
        url->root = std::string(scheme->lower) + "://" + authority + "/";
        url->parts.clear();
        return add_components(url, rest.substr(slash), climb);
    }
    if (unit.prefix_url.empty() || !parse_url(unit, unit.prefix_url, true, url)) return false;
    if (!rest.empty() && rest[0] == '/') url->parts.clear();
    return add_components(url, rest, climb);
}

rt_transfer_context context_of(const rt_net_unit& unit, const std::atomic<bool>* stopping,
                               long deadline_ms = RT_TRANSFER_FILE_MS) {
    return rt_transfer_context{&unit.login, &unit.password, stopping, "", deadline_ms};
}

// The path a server's file command takes: FTP's relative to the login folder, SFTP's absolute.
std::string command_path(const server_url& url) {
    std::string path = url.path();
    if (url.scheme->scheme == rt_scheme::sftp) path.insert(0, 1, '/');
    return path;
}

int send_reply(rt_session* session, uint8_t device, uint8_t command, const void* payload = nullptr,
               size_t length = 0) {
    return rt_link_send(&session->link, device, command, static_cast<const uint8_t*>(payload), length);
}

uint8_t open_remote(rt_net_unit* unit, const std::atomic<bool>* stopping, uint8_t mode, const server_url& url) {
    rt_transfer_context context = context_of(*unit, stopping);
    auto remote = std::make_unique<rt_remote>();
    remote->scheme = url.scheme->scheme;
    remote->mode = mode;
    uint8_t result = result_done;
    if (mode == mode_directory) {
        if (remote->scheme == rt_scheme::http) return RT_NET_NOT_SUPPORTED;  // HTTP has no listing of its own
        remote->folder_url = url.folder_url();
        result = rt_transfer_listing(context, remote->folder_url, &remote->data);
    } else {
        if (url.parts.empty()) return result_bad_url;  // a file needs a name
        server_url folder = url;
        folder.parts.pop_back();
        remote->folder_url = folder.folder_url();
        remote->name = url.parts.back();
        if (mode == mode_read || mode == mode_read_write) {
            result = rt_transfer_get(context, url.file_url(), &remote->data);
            if (mode == mode_read_write && result == result_not_found) {
                result = result_done;  // created at CLOSE, as a local read-write OPEN creates it
                remote->dirty = true;
            }
        } else {
            // Nothing is sent before CLOSE, so learn now whether the server will take it (login, folder).
            if (remote->scheme != rt_scheme::http) result = rt_transfer_check_folder(context, remote->folder_url);
            remote->dirty = true;
        }
    }
    if (result != result_done) return result;
    unit->remote = remote.release();
    return result_done;
}

uint8_t path_operation(rt_net_unit* unit, const std::atomic<bool>* stopping, uint8_t command, const server_url& url) {
    if (url.parts.empty()) return result_bad_url;
    rt_transfer_context context = context_of(*unit, stopping, RT_TRANSFER_QUICK_MS);
    bool ftp = url.scheme->scheme == rt_scheme::ftp;
    switch (url.scheme->scheme) {
        case rt_scheme::http:
            return command == net_delete ? rt_transfer_http_delete(context, url.file_url()) : RT_NET_NOT_SUPPORTED;
        case rt_scheme::ftp:
        case rt_scheme::sftp: {
            const char* verb = command == net_delete           ? (ftp ? "DELE" : "rm")
                               : command == net_make_directory ? (ftp ? "MKD" : "mkdir")
                                                               : (ftp ? "RMD" : "rmdir");
            return rt_transfer_command(context, url.root, verb, command_path(url));
        }
    }
    return result_refused;
}

}  // namespace

bool rt_url_names_server(const std::string& url) {
    return scheme_of(without_device(url)) != nullptr;
}

bool rt_url_wants(const rt_net_unit& unit, const rt_request& request) {
    switch (request.command) {
        case net_read:
        case net_write:
        case net_status:
        case net_seek:
        case net_close: return unit.remote != nullptr;
        case net_get_prefix: return !unit.prefix_url.empty();
        case net_set_prefix:
        case net_open:
        case net_delete:
        case net_make_directory:
        case net_remove_directory: {
            std::string url = without_device(payload_text(request));
            if (request.command == net_set_prefix && url.empty()) return false;  // clearing is the same for both
            return scheme_of(url) != nullptr || (!unit.prefix_url.empty() && !local_absolute(url));
        }
        default: return false;
    }
}

uint8_t rt_url_close(rt_net_unit* unit, const std::atomic<bool>* stopping, bool commit) {
    rt_remote* remote = unit->remote;
    unit->remote = nullptr;
    if (remote == nullptr) return result_done;
    uint8_t result = result_done;
    if (commit && remote->dirty && remote->mode != mode_read && remote->mode != mode_directory) {
        result = rt_transfer_put(context_of(*unit, stopping), remote->scheme, remote->folder_url, remote->name,
                                 remote->data);
    }
    delete remote;
    return result;
}

int rt_url_handle(rt_session* session, const rt_request& request) {
    const uint8_t device = request.device;
    rt_net_unit& unit = session->units[device - RT_DEVICE_NET_FIRST];
    const std::atomic<bool>* stopping = session->link.stopping;
    auto finish = [&](uint8_t result) {
        unit.last_error = result;
        unit.report_last = request.command != net_open && request.command != net_close;
        if (result != result_done) unit.report_last = true;
        return send_reply(session, device, result == result_done ? RT_REPLY_ACK : RT_REPLY_REFUSE);
    };
    auto refuse = [&] { return send_reply(session, device, RT_REPLY_REFUSE); };
    rt_remote* remote = unit.remote;
    server_url url;
    switch (request.command) {
        case net_open: {
            uint8_t mode = request.param_count >= 1 ? static_cast<uint8_t>(request.params[0]) : mode_read;
            if (mode != mode_read && mode != mode_write && mode != mode_read_write && mode != mode_directory) {
                return finish(result_refused);
            }
            if (!parse_url(unit, payload_text(request), false, &url)) return finish(result_bad_url);
            // What the unit held is finished first, as a local OPEN does; its outcome is not this OPEN's.
            rt_url_close(&unit, stopping, true);
            return finish(open_remote(&unit, stopping, mode, url));
        }
        case net_close: return finish(rt_url_close(&unit, stopping, true));
        case net_read: {
            if (remote->mode == mode_write) return refuse();
            size_t wanted = request.param_count >= 1 ? request.params[0] : RT_MAX_REPLY_PAYLOAD_BYTES;
            if (wanted > static_cast<size_t>(RT_MAX_REPLY_PAYLOAD_BYTES)) return refuse();
            size_t at = std::min(remote->position, remote->data.size());  // a SEEK may have gone past the end
            size_t count = std::min(wanted, remote->data.size() - at);
            const char* from = remote->data.data() + at;
            remote->position += count;
            return send_reply(session, device, RT_REPLY_ACK, from, count);
        }
        case net_write: {
            if (remote->mode == mode_read || remote->mode == mode_directory) return refuse();
            if (request.param_count >= 1 && request.params[0] != request.payload_length) return refuse();
            if (remote->position + request.payload_length > RT_REMOTE_MAX_BYTES) return finish(result_refused);
            if (remote->data.size() < remote->position + request.payload_length) {
                remote->data.resize(remote->position + request.payload_length);
            }
            std::memcpy(remote->data.data() + remote->position, request.payload, request.payload_length);
            remote->position += request.payload_length;
            remote->dirty = true;
            return send_reply(session, device, RT_REPLY_ACK);
        }
        case net_status: {
            size_t left = 0;
            uint8_t result = result_done;
            if (unit.report_last) {
                result = unit.last_error;
            } else if (remote->mode != mode_write) {
                left = remote->data.size() - std::min(remote->position, remote->data.size());
                result = left == 0 ? result_end_of_data : result_done;
            }
            unit.report_last = false;
            auto waiting = static_cast<uint16_t>(std::min<size_t>(left, 0xFFFF));
            uint8_t out[4] = {static_cast<uint8_t>(waiting), static_cast<uint8_t>(waiting >> 8), 1, result};
            return send_reply(session, device, RT_REPLY_ACK, out, sizeof out);
        }
        case net_seek:
            if (request.param_count < 1) return refuse();
            if (request.params[0] > remote->data.size() && remote->mode != mode_write &&
                remote->mode != mode_read_write) {
                remote->position = remote->data.size();
            } else if (request.params[0] > RT_REMOTE_MAX_BYTES) {
                return refuse();
            } else {
                remote->position = request.params[0];
            }
            return send_reply(session, device, RT_REPLY_ACK);
        case net_delete:
        case net_make_directory:
        case net_remove_directory:
            if (!parse_url(unit, payload_text(request), false, &url)) return finish(result_bad_url);
            return finish(path_operation(&unit, stopping, request.command, url));
        case net_get_prefix: {
            char out[prefix_reply_bytes] = {};
            std::memcpy(out, unit.prefix_url.data(), std::min(unit.prefix_url.size(), sizeof out - 1));
            return send_reply(session, device, RT_REPLY_ACK, out, sizeof out);
        }
        case net_set_prefix: {
            // Taken as given: the server is asked when the prefix is first used, not now.
            if (!parse_url(unit, payload_text(request), true, &url)) return finish(result_bad_url);
            std::string prefix = std::string(url.scheme->upper) + url.folder_url().substr(std::strlen(url.scheme->lower) + 3);
            if (prefix.size() >= prefix_reply_bytes) return finish(result_bad_url);
            unit.prefix_url = prefix;
            unit.prefix_host = -1;
            unit.prefix_path.clear();
            return finish(result_done);
        }
        default: return refuse();
    }
}
