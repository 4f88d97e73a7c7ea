// The runtime's lifetime and its KorvBus server: the four exported calls, the listener on 127.0.0.1:<port>, one
// thread per connection, and the console log ring that korvane_desktop_copy_recent_log copies.
//
// Threads: start spawns the listener thread; the listener accepts connections and spawns a thread for each, at most
// max_connections at once (a further one is closed at once: each costs a thread). Every thread waits in poll slices
// of RT_POLL_SLICE_MS and checks the stop flag. Stop first shuts every bus connection down, so that no thread stays
// blocked on a peer, then stops the web page and joins everything. Finished connections are reaped by the listener.
// Start after stop builds everything afresh.
//
// A peer that breaks the KorvBus framing or sends a frame that is not a valid packet is closed without a reply and
// without acting on anything it sent after that (rt_wire.h says why).
//
// The web configuration page (rt_web.h) starts and stops with the KorvBus listener; a start fails when either port is
// taken, naming that port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "korvane_runtime.h"
#include "rt_commands.h"
#include "rt_web.h"

namespace {

constexpr size_t log_ring_bytes = 16 * 1024;
constexpr int listen_backlog = 8;
constexpr int idle_read_timeout_ms = 1000;  // a connection's wait between stop-flag checks when nothing arrives
constexpr size_t max_connections = 32;     // the console, a few DOS tools and room to spare
constexpr int accept_backoff_ms = 200;     // after accept fails (out of descriptors): wait instead of spinning

struct connection {
    rt_session session;
    std::thread thread;
    std::atomic<bool> finished{false};
};

struct runtime {
    rt_state state;
    rt_web* web = nullptr;
    int listen_fd = -1;
    std::atomic<bool> stopping{false};
    std::thread listener;
    std::mutex connections_lock;
    std::list<std::unique_ptr<connection>> connections;
};

std::mutex lifetime_lock;  // start and stop
std::unique_ptr<runtime> running;
std::string last_error;

std::mutex log_lock;
char log_ring[log_ring_bytes];
size_t log_head = 0;  // next write position
size_t log_used = 0;

void serve_connection(runtime* rt, connection* conn) {
    rt_session& session = conn->session;
    while (!rt->stopping.load()) {
        int got = rt_link_read_frame(&session.link, idle_read_timeout_ms);
        if (got == RT_LINK_VIOLATION) {
            rt_log("runtime: closed a connection that does not speak KorvBus\n");
            break;
        }
        if (got < 0) break;
        if (got == 0) continue;
        rt_request request;
        if (rt_parse_request(session.link.frame.data(), session.link.frame.size(), &request) != 0) {
            rt_log("runtime: closed a connection after a malformed frame of %zu bytes\n", session.link.frame.size());
            break;
        }
        if (rt_handle_request(&rt->state, &session, request) != 0) break;
        if (session.link.violated) {  // inside the request: a malformed answer to an image stream
            rt_log("runtime: closed a connection that does not speak KorvBus\n");
            break;
        }
    }
    shutdown(session.link.fd, SHUT_RDWR);
    conn->finished.store(true);
}

void reap_connections(runtime* rt, bool all) {
    std::lock_guard<std::mutex> hold(rt->connections_lock);
    for (auto it = rt->connections.begin(); it != rt->connections.end();) {
        connection* conn = it->get();
        if (!all && !conn->finished.load()) {
            ++it;
            continue;
        }
        if (all) shutdown(conn->session.link.fd, SHUT_RDWR);
        conn->thread.join();
        close(conn->session.link.fd);
        it = rt->connections.erase(it);
    }
}

void listen_loop(runtime* rt) {
    while (!rt->stopping.load()) {
        pollfd waiting{rt->listen_fd, POLLIN, 0};
        int ready = poll(&waiting, 1, RT_POLL_SLICE_MS);
        reap_connections(rt, false);
        if (ready <= 0) continue;
        int fd = accept4(rt->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
                std::this_thread::sleep_for(std::chrono::milliseconds(accept_backoff_ms));
            }
            continue;
        }
        {
            std::lock_guard<std::mutex> hold(rt->connections_lock);
            if (rt->connections.size() >= max_connections) {
                close(fd);
                rt_log("runtime: refused a connection: %zu are open\n", max_connections);
                continue;
            }
        }
        int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto conn = std::make_unique<connection>();
        conn->session.link.fd = fd;
        conn->session.link.stopping = &rt->stopping;
        connection* raw = conn.get();
        std::lock_guard<std::mutex> hold(rt->connections_lock);
        rt->connections.push_back(std::move(conn));
        raw->thread = std::thread(serve_connection, rt, raw);
        rt_log("runtime: connection accepted\n");
    }
}

const char* text_or_empty(const char* text) {
    return text ? text : "";
}

// Creates a directory when it does not exist yet. → 0, or -1.
int ensure_directory(const std::string& path) {
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return 0;
    return -1;
}

int fail(const std::string& why) {
    last_error = why;
    rt_log("runtime: %s\n", why.c_str());
    return 0;
}

}  // namespace

void rt_log(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n <= 0) return;
    size_t length = std::min(static_cast<size_t>(n), sizeof line - 1);
    // Names in a line come from peers: a control character in one must not forge a line of its own or drive the
    // viewer's terminal. Only the line's own ending stays.
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        bool line_end = c == '\n' && i + 1 == length;
        if ((c < 0x20 || c == 0x7F) && !line_end) line[i] = '?';
    }
    std::lock_guard<std::mutex> hold(log_lock);
    for (size_t i = 0; i < length; ++i) {
        log_ring[log_head] = line[i];
        log_head = (log_head + 1) % log_ring_bytes;
    }
    log_used = std::min(log_used + length, log_ring_bytes);
}

std::string rt_log_text() {
    std::lock_guard<std::mutex> hold(log_lock);
    std::string text;
    size_t start = (log_head + log_ring_bytes - log_used) % log_ring_bytes;
    for (size_t i = 0; i < log_used; ++i)
        text += log_ring[(start + i) % log_ring_bytes];
    return text;
}

extern "C" {

int korvane_desktop_start_runtime(const char* root, const char* config_file, const char* sd_dir, const char* data_dir,
                                  int boip_port) {
    std::lock_guard<std::mutex> hold(lifetime_lock);
    last_error.clear();
    if (running) return fail("the runtime is already running");
    std::string root_dir = text_or_empty(root);
    if (root_dir.empty()) root_dir = text_or_empty(std::getenv("KORVANE_RUNTIME_ROOT"));
    if (root_dir.empty()) return fail("no runtime root given and KORVANE_RUNTIME_ROOT is not set");
    if (boip_port <= 0 || boip_port > 65535)
        return fail("bus-over-IP port " + std::to_string(boip_port) + " is invalid");

    auto rt = std::make_unique<runtime>();
    rt->state.root = root_dir;
    rt->state.config_file = *text_or_empty(config_file) ? config_file : root_dir + "/kvconfig.ini";
    rt->state.sd_dir = *text_or_empty(sd_dir) ? sd_dir : root_dir + "/SD";
    rt->state.data_dir = *text_or_empty(data_dir) ? data_dir : root_dir + "/data";
    for (const std::string* dir : {&rt->state.root, &rt->state.sd_dir, &rt->state.data_dir}) {
        if (ensure_directory(*dir) != 0) return fail("cannot create " + *dir + ": " + std::strerror(errno));
    }
    rt_state_reset(&rt->state);

    rt->listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (rt->listen_fd < 0) return fail(std::string("cannot create a socket: ") + std::strerror(errno));
    int on = 1;
    setsockopt(rt->listen_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(boip_port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(rt->listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(rt->listen_fd, listen_backlog) != 0) {
        std::string why = std::strerror(errno);
        close(rt->listen_fd);
        return fail("cannot listen on 127.0.0.1:" + std::to_string(boip_port) + " (port " + std::to_string(boip_port) +
                    "): " + why);
    }
    std::string web_bind = text_or_empty(std::getenv("KORVANE_WEBUI_BIND"));
    if (web_bind.empty()) web_bind = "127.0.0.1:" + std::to_string(RT_WEB_DEFAULT_PORT);
    std::string web_host, web_error;
    int web_port = 0;
    if (rt_web_parse_bind(web_bind, &web_host, &web_port) != 0) {
        close(rt->listen_fd);
        return fail("KORVANE_WEBUI_BIND \"" + web_bind + "\" is not host:port");
    }
    rt->web = rt_web_start(&rt->state, web_host, web_port, &web_error);
    if (!rt->web) {
        close(rt->listen_fd);
        return fail(web_error);
    }
    rt->listener = std::thread(listen_loop, rt.get());
    rt_log("runtime: listening on 127.0.0.1:%d, root %s\n", boip_port, root_dir.c_str());
    running = std::move(rt);
    return 1;
}

int korvane_desktop_stop_runtime() {
    std::lock_guard<std::mutex> hold(lifetime_lock);
    if (!running) return 0;
    running->stopping.store(true);
    {  // wake every connection first: a web worker may wait for the state lock a connection's thread holds
        std::lock_guard<std::mutex> connections(running->connections_lock);
        for (auto& conn : running->connections)
            shutdown(conn->session.link.fd, SHUT_RDWR);
    }
    rt_web_stop(running->web);
    running->listener.join();
    close(running->listen_fd);
    reap_connections(running.get(), true);
    running.reset();
    rt_log("runtime: stopped\n");
    return 0;
}

const char* korvane_desktop_last_error_message() {
    return last_error.c_str();
}

int korvane_desktop_copy_recent_log(char* buffer, int capacity) {
    if (!buffer || capacity <= 0) return 0;
    std::lock_guard<std::mutex> hold(log_lock);
    size_t count = std::min(log_used, static_cast<size_t>(capacity - 1));
    size_t start = (log_head + log_ring_bytes - count) % log_ring_bytes;
    for (size_t i = 0; i < count; ++i)
        buffer[i] = log_ring[(start + i) % log_ring_bytes];
    buffer[count] = '\0';
    return static_cast<int>(count);
}

}  // extern "C"
