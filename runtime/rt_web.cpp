// The runtime's web configuration page. See rt_web.h for the routes and the safety rules.
#include "rt_web.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "rt_files.h"
#include "rt_web_api.h"
#include "rt_web_gate.h"

namespace {

// Serves the configuration page over cpp-httplib on a private Unix socket, while the gate takes
// connections on the public port and relays them. Start builds the accepted Host and Origin values
// and the token, registers the routes, runs the listener on its own thread and opens the gate
// last; stop undoes this in reverse. A pre-routing check looks at the Host header and, for methods
// other than GET and HEAD, at the sending site and the token before a route handler runs. Handlers
// turn request fields into SD paths or slot numbers, refuse bad ones with a short text, and change
// the shared rt_state under its lock, saving the configuration before they let go.
constexpr int token_bytes = 16;
constexpr int keep_alive_seconds = 1;  // bounds how long a stop waits for an idle browser connection
constexpr int status_forbidden = 403;
constexpr int status_misdirected = 421;
constexpr int status_bad_request = 400;
constexpr int status_not_found = 404;
constexpr int status_conflict = 409;
constexpr int status_too_large = 413;
constexpr int status_server_error = 500;
constexpr const char* version_text = "1.0.0";

using httplib::Request;
using httplib::Response;

}  // namespace

// Made by rt_web_start and freed by rt_web_stop. The route handlers and the listener thread keep a
// plain pointer to it, so it must outlive both. The token, hosts and origins are filled in before
// the thread starts and only read afterwards, which is why no lock guards them.
struct rt_web {
    rt_state* state = nullptr;
    httplib::Server server;  // on a private Unix socket; the gate (rt_web_gate.h) owns the public port
    rt_web_gate* gate = nullptr;
    // The folder made for this run and the socket inside it; both must be removed when the server
    // ends.
    std::string private_dir, socket_path;
    std::thread thread;
    std::string token;
    int port = 0;
    std::string hosts[2];    // the Host header values accepted: 127.0.0.1:<port>, localhost:<port>
    std::string origins[2];  // the same with http://
};

namespace {

// The token is 16 bytes from the kernel's random source written as 32 lowercase hex digits, so it
// can stand in an HTML attribute or a header without escaping.
std::string make_token() {
    uint8_t raw[token_bytes] = {};
    size_t got = 0;
    while (got < sizeof raw) {
        ssize_t n = getrandom(raw + got, sizeof raw - got, 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    std::string hex;
    for (uint8_t b : raw) {
        // Two hex digits and the terminator; %02x keeps the leading zero, so byte 0x0a gives "0a"
        // and the length stays fixed.
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", b);
        hex += pair;
    }
    return hex;
}

// Compares without an early exit, so the time taken does not tell how much of a guess was right.
bool same_secret(const std::string& given, const std::string& expected) {
    if (given.size() != expected.size()) return false;
    // Gathers the differing bits of all positions; it stays 0 only when no pair of bytes differs.
    unsigned char difference = 0;
    for (size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}

// Host names compare without regard to case, so header values are lowered before they meet the
// stored lower-case ones. The cast to unsigned char is needed because tolower is undefined for
// negative values.
std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The port is part of the comparison: on port 11503 "LocalHost:11503" passes, while "localhost"
// alone does not. A missing header reads as an empty string and is refused.
bool host_allowed(const rt_web* web, const Request& request) {
    std::string host = lower(request.get_header_value("Host"));
    return host == web->hosts[0] || host == web->hosts[1];
}

// Tests each of the two headers only if the request has it, since not every client sends them. A
// request with neither passes here and is left to the token check.
bool same_site(const rt_web* web, const Request& request) {
    if (request.has_header("Origin")) {
        std::string origin = lower(request.get_header_value("Origin"));
        if (origin != web->origins[0] && origin != web->origins[1]) return false;
    }
    if (request.has_header("Sec-Fetch-Site")) {
        // Browsers send "none" for a request the user started directly, such as a typed address;
        // "same-site" and "cross-site" are refused.
        std::string site = lower(request.get_header_value("Sec-Fetch-Site"));
        if (site != "same-origin" && site != "none") return false;
    }
    return true;
}

void refuse(Response& response, int status, const char* why) {
    response.status = status;
    response.set_content(why, "text/plain; charset=utf-8");
}

// Leaves the status unset, which httplib sends as 200.
void done(Response& response) {
    response.set_content("{\"ok\":true}", "application/json");
}

std::string json_text(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {  // control bytes, and bytes of names that need not be UTF-8
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Lists one folder level as a JSON array, folders first and then names in natural order. A folder
// that cannot be opened gives "[]".
std::string sd_files_json(const std::string& sd_dir) {
    struct entry {
        std::string name;
        long long size;
        bool directory;
    };
    std::vector<entry> entries;
    if (DIR* listing = opendir(sd_dir.c_str())) {
        while (dirent* found = readdir(listing)) {
            std::string name = found->d_name;
            if (name.empty() || name[0] == '.') continue;  // ".", "..", hidden files and unfinished uploads
            struct stat info;
            // stat follows links, so a link shows its target's size and kind; a dangling link, or
            // a file removed since readdir, is left out.
            if (stat((sd_dir + "/" + name).c_str(), &info) != 0) continue;
            entries.push_back({name, static_cast<long long>(info.st_size), S_ISDIR(info.st_mode)});
        }
        closedir(listing);
    }
    std::sort(entries.begin(), entries.end(), [](const entry& a, const entry& b) {
        return a.directory != b.directory ? a.directory : rt_natural_less(a.name, b.name);
    });
    std::string out = "[";
    for (const entry& e : entries) {
        // The text starts as "[", so a length above 1 means an entry is already there and a comma
        // is due.
        if (out.size() > 1) out += ",";
        out += "{\"name\":" + json_text(e.name) + ",\"size\":" + std::to_string(e.directory ? 0 : e.size) +
               ",\"dir\":" + (e.directory ? "true" : "false") + "}";
    }
    return out + "]";
}

void serve_status(rt_web* web, Response& response) {
    rt_state* state = web->state;
    // Zeroed and passed one byte short, so the name stays terminated even if gethostname cuts it
    // off.
    char hostname[65] = {};
    gethostname(hostname, sizeof hostname - 1);
    std::string out = "{\"version\":" + json_text(version_text) + ",\"hostname\":" + json_text(hostname);
    {
        // Held only while the slots and settings are copied into text, so they come from one
        // moment; the folder scan and the log follow after the release and do not hold up other
        // users of the state.
        std::lock_guard<std::mutex> hold(state->lock);
        out += ",\"boot_mode\":" + std::to_string(state->boot_mode) + ",\"ssid\":" + json_text(state->ssid);
        out += ",\"hosts\":[";
        for (int i = 0; i < RT_HOST_SLOTS; ++i) {
            out += std::string(i ? "," : "") + "{\"slot\":" + std::to_string(i) +
                   ",\"name\":" + json_text(state->hosts[i].name) +
                   ",\"mounted\":" + (state->hosts[i].mounted ? "true" : "false") + "}";
        }
        out += "],\"devices\":[";
        for (int i = 0; i < RT_DEVICE_SLOTS; ++i) {
            const rt_device_slot& device = state->devices[i];
            out += std::string(i ? "," : "") + "{\"slot\":" + std::to_string(i) +
                   ",\"host\":" + std::to_string(device.host) + ",\"mode\":" + std::to_string(device.mode) +
                   ",\"file\":" + json_text(device.file) + ",\"mounted\":" + (device.mounted ? "true" : "false") + "}";
        }
        out += "]";
    }
    out += ",\"files\":" + sd_files_json(state->sd_dir);
    out += rt_web_api_status_json(state);
    out += ",\"log\":" + json_text(rt_log_text()) + "}";
    response.set_content(out, "application/json");
}

// The SD file a request names in its "name" field, or "" (with the refusal sent) when the name is not allowed.
// "dir" (optional) names the SD sub-folder the page is showing.
std::string requested_sd_name(const Request& request) {
    // Joins the two fields into a path relative to SD once both pass their checks: dir "games/"
    // with name "a.dsk" gives "games/a.dsk", and an empty dir gives just "a.dsk". Trailing slashes
    // go first, so the join puts in exactly one.
    std::string dir = request.get_param_value("dir");
    while (!dir.empty() && dir.back() == '/')
        dir.pop_back();
    std::string name = request.get_param_value("name");
    if (!rt_plain_name_ok(name) || !rt_relative_path_ok(dir)) return "";
    return dir.empty() ? name : dir + "/" + name;
}

// Turns the request into a full path. An empty result means the refusal is already in the
// response, so callers just return. It takes the state lock itself, and std::mutex is not
// recursive, so a caller must not hold that lock.
std::string requested_sd_file(rt_web* web, const Request& request, Response& response, bool must_exist) {
    std::string name = requested_sd_name(request);
    if (name.empty()) {
        refuse(response, status_forbidden, "file names are plain names inside the SD folder");
        return "";
    }
    std::string path;
    {
        std::lock_guard<std::mutex> hold(web->state->lock);
        path = rt_host_path(web->state, 0, name, must_exist);
    }
    // The same text goes out with 404 when the file had to exist and with 403 when only the path
    // was being checked.
    if (path.empty()) refuse(response, must_exist ? status_not_found : status_forbidden, "no such file in SD");
    return path;
}

// The body goes straight into a temporary file beside the target, never into memory whole: several uploads at once
// must not hold their sizes in memory (nor keep it after they end).
void serve_upload(rt_web* web, const Request& request, Response& response, const httplib::ContentReader& reader) {
    // An announced size over the limit is refused before a byte of the body is read.
    std::string announced = request.get_header_value("Content-Length");
    // A missing or unreadable length passes this point; the count kept while the body arrives
    // still enforces the limit.
    if (!announced.empty() && std::strtoull(announced.c_str(), nullptr, 10) > RT_WEB_UPLOAD_BYTES) {
        return refuse(response, status_too_large, "file too large");
    }
    std::string path = requested_sd_file(web, request, response, false);
    if (path.empty()) return;
    if (rt_is_directory(path)) return refuse(response, status_conflict, "a folder has that name");
    rt_file_writer writer;
    if (rt_file_writer_open(&writer, path) != 0) {
        return refuse(response, status_server_error, "the file could not be written");
    }
    size_t received = 0;
    // Returning false from the callback ends the read, so both an oversized body and a failed
    // write make complete false.
    bool complete = reader([&](const char* data, size_t length) {
        received += length;
        if (received > RT_WEB_UPLOAD_BYTES) return false;
        return rt_file_writer_write(&writer, data, length) == 0;
    });
    // Tested before complete, because an oversized body also leaves that false and would otherwise
    // be answered with 500 instead of 413.
    if (received > RT_WEB_UPLOAD_BYTES) {
        rt_file_writer_abort(&writer);
        return refuse(response, status_too_large, "file too large");
    }
    if (!complete) {
        rt_file_writer_abort(&writer);
        return refuse(response, status_server_error, "the file could not be written");
    }
    // The upload counts as done only after the commit; until then the bytes are in the writer's
    // temporary file, and the aborts above give that up.
    if (rt_file_writer_commit(&writer) != 0) {
        return refuse(response, status_server_error, "the file could not be written");
    }
    rt_log("web: uploaded %s (%zu bytes)\n", requested_sd_name(request).c_str(), received);
    done(response);
}

void serve_delete(rt_web* web, const Request& request, Response& response) {
    std::string path = requested_sd_file(web, request, response, false);
    if (path.empty()) return;
    struct stat info;
    // lstat looks at the entry itself, so a symbolic link is seen as a link and refused by the
    // next test instead of being judged by its target.
    if (lstat(path.c_str(), &info) != 0) return refuse(response, status_not_found, "no such file in SD");
    if (!S_ISREG(info.st_mode)) return refuse(response, status_forbidden, "only files can be deleted");
    if (unlink(path.c_str()) != 0) return refuse(response, status_server_error, "the file could not be deleted");
    rt_log("web: deleted %s\n", requested_sd_name(request).c_str());
    done(response);
}

// "slot" as a device slot number, or -1.
int requested_slot(const Request& request) {
    std::string text = request.get_param_value("slot");
    // Exactly one character is accepted, so "", "01" and "-1" all give -1, and the range test
    // keeps the result usable as an index into devices.
    if (text.size() != 1 || text[0] < '0' || text[0] >= '0' + RT_DEVICE_SLOTS) return -1;
    return text[0] - '0';
}

// Checks everything before touching the slot, so a refused request leaves the old entry in place.
// A missing mode counts as 1.
void serve_mount(rt_web* web, const Request& request, Response& response) {
    int slot = requested_slot(request);
    std::string mode_text = request.has_param("mode") ? request.get_param_value("mode") : "1";
    if (slot < 0 || (mode_text != "1" && mode_text != "2")) return refuse(response, status_bad_request, "bad slot");
    std::string name = requested_sd_name(request);
    // An equal length is refused too, which leaves a byte for the terminator after the name.
    if (name.size() >= static_cast<size_t>(RT_DEVICE_FILE_BYTES)) {
        return refuse(response, status_bad_request, "the name is too long for a device slot");
    }
    std::string path = requested_sd_file(web, request, response, true);
    if (path.empty()) return;
    if (!rt_is_regular_file(path)) return refuse(response, status_forbidden, "only files can be mounted");
    uint8_t mode = static_cast<uint8_t>(mode_text[0] - '0');
    // Mode 2 is accepted only if this process may write the file, so the lack of access shows here
    // and not at a later write.
    if (mode == 2 && access(path.c_str(), W_OK) != 0) return refuse(response, status_forbidden, "read-only file");
    // Taken only now, because requested_sd_file above locks the same mutex and would deadlock. It
    // is held through the save, so no other holder of the lock can change the slot between the
    // update and the save.
    std::lock_guard<std::mutex> hold(web->state->lock);
    rt_device_slot& device = web->state->devices[slot];
    // Clears the slot first, so no tail of a longer earlier name is left behind the new one, which
    // is copied without a terminator.
    device = rt_device_slot{};
    device.host = 0;
    device.mode = mode;
    std::memcpy(device.file, name.data(), name.size());
    device.mounted = !rt_is_cartridge_name(name);  // a cartridge is booted by the console, over its own connection
    rt_config_save(web->state);
    // Slots count from 0 in requests and from 1 in the log.
    rt_log("web: %s put into device slot %d\n", name.c_str(), slot + 1);
    done(response);
}

// Resets the slot whether or not it was in use, so ejecting an empty slot also succeeds.
void serve_eject(rt_web* web, const Request& request, Response& response) {
    int slot = requested_slot(request);
    if (slot < 0) return refuse(response, status_bad_request, "bad slot");
    std::lock_guard<std::mutex> hold(web->state->lock);
    web->state->devices[slot] = rt_device_slot{};
    rt_config_save(web->state);
    done(response);
}

void serve_boot_mode(rt_web* web, const Request& request, Response& response) {
    std::string mode = request.get_param_value("mode");
    // Comparing whole strings leaves exactly one digit, so mode[0] below exists and gives 0 or 1.
    if (mode != "0" && mode != "1") return refuse(response, status_bad_request, "bad boot mode");
    std::lock_guard<std::mutex> hold(web->state->lock);
    web->state->boot_mode = static_cast<uint8_t>(mode[0] - '0');
    rt_config_save(web->state);
    done(response);
}

void add_routes(rt_web* web) {
    httplib::Server& server = web->server;
    server.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                                {"X-Frame-Options", "DENY"},
                                {"Referrer-Policy", "no-referrer"},
                                {"Cache-Control", "no-store"},
                                {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"}});
    server.set_payload_max_length(RT_WEB_UPLOAD_BYTES);
    server.set_keep_alive_timeout(keep_alive_seconds);
    server.set_keep_alive_max_count(1);  // one request per connection: each passes the gate's checks
    // Runs ahead of routing for all routes on this server, those of rt_web_add_api_routes
    // included. Handled ends the request with the refusal just set; Unhandled lets routing go on.
    server.set_pre_routing_handler([web](const Request& request, Response& response) {
        if (!host_allowed(web, request)) {
            refuse(response, status_misdirected, "this page answers only to 127.0.0.1 and localhost");
            return httplib::Server::HandlerResponse::Handled;
        }
        // GET and HEAD pass on the Host check alone, since the page must load before its script
        // can know the token. A route that changes something must therefore not be a GET.
        if (request.method != "GET" && request.method != "HEAD") {
            if (!same_site(web, request) || !same_secret(request.get_header_value("X-Korvane-Token"), web->token)) {
                rt_log("web: refused a %s of %s without this page's token\n", request.method.c_str(),
                       request.path.c_str());
                refuse(response, status_forbidden, "refused: not sent by this page");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get("/", [web](const Request&, Response& response) {
        response.set_content(rt_web_page_html(web->token), "text/html; charset=utf-8");
    });
    server.Get("/app.js", [](const Request&, Response& response) {
        response.set_content(rt_web_page_script, "text/javascript; charset=utf-8");
    });
    server.Get("/app.css", [](const Request&, Response& response) {
        response.set_content(rt_web_page_style, "text/css; charset=utf-8");
    });
    server.Get("/api/status", [web](const Request&, Response& response) { serve_status(web, response); });
    // The handler form with a ContentReader makes httplib pass the body on as it arrives instead
    // of collecting it in request.body first.
    server.Post("/api/upload", [web](const Request& rq, Response& rs, const httplib::ContentReader& reader) {
        serve_upload(web, rq, rs, reader);
    });
    server.Post("/api/delete", [web](const Request& rq, Response& rs) { serve_delete(web, rq, rs); });
    server.Post("/api/mount", [web](const Request& rq, Response& rs) { serve_mount(web, rq, rs); });
    server.Post("/api/eject", [web](const Request& rq, Response& rs) { serve_eject(web, rq, rs); });
    server.Post("/api/bootmode", [web](const Request& rq, Response& rs) { serve_boot_mode(web, rq, rs); });
    rt_web_add_api_routes(&server, web->state);
}

}  // namespace

int rt_web_parse_bind(const std::string& bind, std::string* host, int* port) {
    size_t colon = bind.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == bind.size()) return -1;
    std::string digits = bind.substr(colon + 1);
    // Five digits at most keep the value at 99999 or less, so stoi can neither overflow nor throw;
    // the range test below then drops 0 and anything above 65535.
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    int value = std::stoi(digits);
    if (value <= 0 || value > 65535) return -1;
    *host = bind.substr(0, colon);
    *port = value;
    return 0;
}

// Each failure path undoes the steps taken so far and returns null. The caller owns the result and
// gives it back through rt_web_stop.
rt_web* rt_web_start(rt_state* state, const std::string& host, int port, std::string* error) {
    auto* web = new rt_web;
    web->state = state;
    web->port = port;
    web->token = make_token();
    // The accepted names are these two whatever host is bound; only the port is taken from the
    // arguments.
    const char* loopback_names[2] = {"127.0.0.1", "localhost"};
    for (int i = 0; i < 2; ++i) {
        web->hosts[i].append(loopback_names[i]).append(":").append(std::to_string(port));
        web->origins[i].append("http://").append(web->hosts[i]);
    }
    add_routes(web);
    // The server listens on a Unix socket in a folder only this user can enter; the gate relays complete requests.
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern = std::string(temporary && *temporary ? temporary : "/tmp") + "/korvane-web-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards, and
    // creates the folder with access for its owner only.
    if (!mkdtemp(pattern.data())) {
        *error = "cannot make a private folder for the web page in " + pattern.substr(0, pattern.rfind('/'));
        delete web;
        return nullptr;
    }
    web->private_dir = pattern;
    web->socket_path = pattern + "/page.sock";
    // Must come before the bind: with AF_UNIX httplib takes the host argument as a socket path.
    web->server.set_address_family(AF_UNIX);
    if (!web->server.bind_to_port(web->socket_path, 80)) {  // the port means nothing to a Unix socket, but 0 fails
        *error = "cannot start the web page's server on " + web->socket_path;
        rmdir(web->private_dir.c_str());
        delete web;
        return nullptr;
    }
    web->thread = std::thread([web] { web->server.listen_after_bind(); });
    // A stop is only seen by a server that is already running: wait for the thread to get there.
    while (!web->server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Opened last, so the public port takes no connections before the server behind it is running.
    web->gate = rt_web_gate_start(host, port, web->socket_path, error);
    if (!web->gate) {
        web->server.stop();
        // Joined before the delete: the thread uses the object, and destroying a joinable
        // std::thread ends the process.
        web->thread.join();
        unlink(web->socket_path.c_str());
        rmdir(web->private_dir.c_str());
        delete web;
        return nullptr;
    }
    rt_log("web: page on http://%s:%d/\n", host.c_str(), port);
    return web;
}

void rt_web_stop(rt_web* web) {
    if (!web) return;
    rt_web_gate_stop(web->gate);  // no new requests reach the server, and no relay waits on it
    // Makes listen_after_bind return, without which the join below would wait forever.
    web->server.stop();
    web->thread.join();
    // The socket goes first, because rmdir removes only an empty folder.
    unlink(web->socket_path.c_str());
    rmdir(web->private_dir.c_str());
    delete web;
}
