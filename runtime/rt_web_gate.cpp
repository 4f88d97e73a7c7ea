// The web page's front door: header deadline, bounds per client and in all, relays to the HTTP server. See
// rt_web_gate.h.
#include "rt_web_gate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "rt_commands.h"  // rt_log

namespace {

using clock_type = std::chrono::steady_clock;

// Takes connections on the public port, gathers each request header on a single thread, and hands
// complete ones to relay threads that copy bytes to and from a Unix socket. A connection moves
// from accept_one into the waiting list, through take_input, and on to start_relay or a short
// closing answer. The waiting list belongs to the gate thread alone and has no lock; relays have
// their own lock, and the stopping flag is read by every thread. Sockets do not block and polls
// last at most this slice, so deadlines, finished relays and a stop are noticed soon.
constexpr int gate_slice_ms = 50;
// Counts for one send_all call, so a peer that stops reading can hold a relay this long for each
// piece passed to it.
constexpr int send_timeout_ms = 10000;
constexpr int listen_backlog = 64;
// Each relay allocates one such buffer, so 32 relays use at most 2 MiB for them.
constexpr size_t relay_buffer_bytes = 64 * 1024;
constexpr const char* header_end = "\r\n\r\n";
// The zero length and the close header tell the client that the answer is complete and that no
// further request can follow on this connection.
constexpr const char* reply_timeout = "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
constexpr const char* reply_too_big =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
constexpr const char* reply_busy = "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";

// Holds a plain descriptor with no destructor. Whoever drops one of these must have closed fd or
// passed it on, and moving one leaves the same number behind in the source.
struct waiting_connection {
    int fd = -1;
    std::string peer;  // the client's address: the unit of the per-client bound
    clock_type::time_point accepted;
    std::string head;  // bytes received so far
};

// One running request. The list owns it through a pointer, and it must stay alive until its thread
// is joined, since the thread writes finished through a raw pointer.
struct relay {
    std::thread thread;
    std::atomic<bool> finished{false};
};

}  // namespace

// Everything the gate thread and the relays share. backend_path is set before any thread starts
// and only read afterwards, so it needs no lock.
struct rt_web_gate {
    int listen_fd = -1;
    int wake[2] = {-1, -1};  // a byte on wake[1] ends the gate's poll at once
    std::string backend_path;
    std::atomic<bool> stopping{false};
    std::thread thread;
    std::vector<waiting_connection> waiting;
    std::mutex relays_lock;
    std::list<std::unique_ptr<relay>> relays;
};

namespace {

void set_nonblocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Sends everything, waiting for the peer to read for at most send_timeout_ms in all. → false when it cannot.
bool send_all(int fd, const char* bytes, size_t length, const std::atomic<bool>& stopping) {
    // Set once and not renewed by progress, so a peer that drains a few bytes at a time cannot
    // stretch the wait. It is looked at only when the socket is full.
    auto deadline = clock_type::now() + std::chrono::milliseconds(send_timeout_ms);
    while (length > 0) {
        // Without MSG_NOSIGNAL, writing to a peer that has closed would raise SIGPIPE, which ends
        // the process by default.
        ssize_t n = send(fd, bytes, length, MSG_NOSIGNAL);
        if (n > 0) {
            bytes += n;
            length -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
        if (stopping.load() || clock_type::now() >= deadline) return false;
        pollfd writable{fd, POLLOUT, 0};
        // The result is not needed: ready or not, the loop tries to send again and then checks the
        // stop flag and the deadline.
        poll(&writable, 1, gate_slice_ms);
    }
    return true;
}

// A short answer to a connection that is closed at once; a peer that does not read it loses it.
void answer_and_close(int fd, const char* reply) {
    send(fd, reply, std::strlen(reply), MSG_NOSIGNAL | MSG_DONTWAIT);
    close(fd);
}

// Gives the address without the port, so all connections of one computer count against the same
// bound. Those whose address cannot be read share the empty string and so count as one client.
std::string peer_of(int fd) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return "";
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&address)->sin_addr, text, sizeof text);
    } else if (address.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr, text, sizeof text);
    }
    return text;
}

// Connects while the socket still blocks, so there is no half-made connection to handle, then
// switches it to non-blocking for the relay loop. Returns -1 with nothing left open when it fails.
int connect_backend(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    set_nonblocking(fd);
    return fd;
}

// Carries one request and its response between the client and the server until either side closes.
void relay_request(rt_web_gate* gate, relay* self, int client, std::string head) {
    // This thread owns the client descriptor from here on and closes it on every way out.
    int backend = connect_backend(gate->backend_path);
    // head may hold the start of a body that arrived together with the header, so it must reach
    // the server before anything read from the client below. If the server cannot be reached or
    // does not take it, the client gets a 503.
    if (backend >= 0 && send_all(backend, head.data(), head.size(), gate->stopping)) {
        std::vector<char> buffer(relay_buffer_bytes);
        auto started = clock_type::now();
        auto last_activity = started;
        bool client_open = true;
        while (!gate->stopping.load()) {
            auto now = clock_type::now();
            // Two limits apply: the total age, which traffic does not extend, and the silence
            // since the last byte passed on in either direction.
            if (now - started > std::chrono::milliseconds(RT_WEB_RELAY_LIFETIME_MS) ||
                now - last_activity > std::chrono::milliseconds(RT_WEB_RELAY_IDLE_MS)) {
                break;
            }
            pollfd ends[2] = {{client_open ? client : -1, POLLIN, 0}, {backend, POLLIN, 0}};  // -1: not watched
            // A timeout is no failure; going round again is what lets the stop flag and both
            // limits be checked while nothing arrives.
            if (poll(ends, 2, gate_slice_ms) <= 0) continue;
            if (ends[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t n = recv(client, buffer.data(), buffer.size(), 0);
                if (n > 0) {
                    // While send_all waits, the other direction is not read. A failed send ends
                    // the relay, because the bytes already taken from one side can no longer be
                    // delivered.
                    if (!send_all(backend, buffer.data(), static_cast<size_t>(n), gate->stopping)) break;
                    last_activity = clock_type::now();
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    client_open = false;  // the client has sent all it will; its answer may still be coming
                    // Passes the client's end of input on to the server while the reading side
                    // stays open for the answer. The client is no longer polled after this; its
                    // end of input would make every poll return at once and the loop spin.
                    shutdown(backend, SHUT_WR);
                }
            }
            if (ends[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t n = recv(backend, buffer.data(), buffer.size(), 0);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;  // the response is complete
                if (n > 0) {
                    if (!send_all(client, buffer.data(), static_cast<size_t>(n), gate->stopping)) break;
                    last_activity = clock_type::now();
                }
            }
        }
    } else {
        send(client, reply_busy, std::strlen(reply_busy), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    if (backend >= 0) close(backend);
    close(client);
    // Comes last, after both sockets are closed, so that joining a relay marked finished waits
    // only for this function to return.
    self->finished.store(true);
}

// Joins and removes relays. With all false it skips those still running and so hardly holds up the
// gate thread. With all true it waits for each, so stopping must be set beforehand or the wait
// could last a relay's whole lifetime. Joining under the lock cannot deadlock, because relay
// threads never take it.
void reap_relays(rt_web_gate* gate, bool all) {
    std::lock_guard<std::mutex> hold(gate->relays_lock);
    for (auto it = gate->relays.begin(); it != gate->relays.end();) {
        if (!all && !(*it)->finished.load()) {
            ++it;
            continue;
        }
        (*it)->thread.join();
        it = gate->relays.erase(it);
    }
}

// Counts finished relays too until reap_relays has removed them.
size_t relay_count(rt_web_gate* gate) {
    std::lock_guard<std::mutex> hold(gate->relays_lock);
    return gate->relays.size();
}

// Takes over the connection's descriptor: it goes to a new relay thread or is closed with a 503.
// Only the gate thread calls this, so no relay can be added between the count and the insertion,
// and the bound holds.
void start_relay(rt_web_gate* gate, waiting_connection connection) {
    if (relay_count(gate) >= RT_WEB_RELAYS_MAX) {
        answer_and_close(connection.fd, reply_busy);
        return;
    }
    auto made = std::make_unique<relay>();
    relay* raw = made.get();
    // Held until the thread is assigned, so nobody who takes the lock can find a listed relay
    // without a thread to join.
    std::lock_guard<std::mutex> hold(gate->relays_lock);
    gate->relays.push_back(std::move(made));
    raw->thread = std::thread(relay_request, gate, raw, connection.fd, std::move(connection.head));
}

// Makes room for one more waiting connection of `peer`: evicts that peer's oldest waiting connection past its bound,
// and the oldest of all past the overall bound.
void make_room(rt_web_gate* gate, const std::string& peer) {
    // Returns the end of the list when nothing matches; both uses below first make sure that a
    // match exists.
    auto oldest_of = [&](bool same_peer) {
        auto found = gate->waiting.end();
        for (auto it = gate->waiting.begin(); it != gate->waiting.end(); ++it) {
            if (same_peer && it->peer != peer) continue;
            if (found == gate->waiting.end() || it->accepted < found->accepted) found = it;
        }
        return found;
    };
    size_t of_peer = static_cast<size_t>(
        std::count_if(gate->waiting.begin(), gate->waiting.end(), [&](const auto& c) { return c.peer == peer; }));
    // With 32 already waiting, the oldest is dropped to leave 31, and the newcomer makes it 32
    // again.
    if (of_peer >= RT_WEB_WAITING_PER_CLIENT) {
        auto victim = oldest_of(true);
        answer_and_close(victim->fd, reply_timeout);
        gate->waiting.erase(victim);
    }
    // Counted after the eviction above, so one newcomer costs at most one connection when the
    // total is exactly at its bound: 256 falls to 255 and this step is skipped.
    if (gate->waiting.size() >= RT_WEB_WAITING_MAX) {
        auto victim = oldest_of(false);
        answer_and_close(victim->fd, reply_timeout);
        gate->waiting.erase(victim);
    }
}

// Reads what a waiting connection sent. → true when it is finished with (relayed or closed).
bool take_input(rt_web_gate* gate, waiting_connection& connection) {
    char chunk[4096];
    for (;;) {
        // Never zero here, since a full head returns below; recv with no room would return 0 and
        // look like a closed connection. With 16000 bytes held, at most 384 more are read, so head
        // cannot pass its limit.
        size_t room = RT_WEB_HEADER_MAX_BYTES - connection.head.size();
        ssize_t n = recv(connection.fd, chunk, std::min(room, sizeof chunk), 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        if (n < 0 && errno == EINTR) continue;
        // The client closed or failed before its header was complete, so there is no request to
        // answer.
        if (n <= 0) {
            close(connection.fd);
            return true;
        }
        connection.head.append(chunk, static_cast<size_t>(n));
        // Searches all that was received, not just the new chunk, so a blank line split between
        // two reads is still found. It comes before the size test, so a header that ends exactly
        // at the limit is relayed.
        if (connection.head.find(header_end) != std::string::npos) {
            start_relay(gate, std::move(connection));
            return true;
        }
        if (connection.head.size() >= RT_WEB_HEADER_MAX_BYTES) {
            answer_and_close(connection.fd, reply_too_big);
            return true;
        }
    }
}

// Takes at most one connection per pass of the loop. Failures other than a shortage, such as a
// client that has already gone, are dropped and the next poll tries again.
void accept_one(rt_web_gate* gate, clock_type::time_point* rest_until) {
    int fd = accept4(gate->listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        // The connection that could not be accepted stays queued and keeps the listener readable,
        // so without a rest every poll would return at once and the gate would spin.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            *rest_until = clock_type::now() + std::chrono::milliseconds(RT_WEB_ACCEPT_BACKOFF_MS);
            rt_log("web: out of descriptors; the page rests %d ms\n", RT_WEB_ACCEPT_BACKOFF_MS);
        }
        return;
    }
    waiting_connection connection;
    connection.fd = fd;
    connection.peer = peer_of(fd);
    connection.accepted = clock_type::now();
    // Must come before the insertion, so that the newcomer cannot be the one evicted.
    make_room(gate, connection.peer);
    gate->waiting.push_back(std::move(connection));
}

// Runs the gate until stop. Each pass reaps relays, drops late connections, polls, reads waiting
// connections and then accepts.
void gate_loop(rt_web_gate* gate) {
    clock_type::time_point rest_until{};
    std::vector<pollfd> watched;
    while (!gate->stopping.load()) {
        reap_relays(gate, false);
        auto now = clock_type::now();
        for (auto it = gate->waiting.begin(); it != gate->waiting.end();) {
            // Measured from the accept and not from the last byte, so sending the header slowly
            // gains no time.
            if (now - it->accepted > std::chrono::milliseconds(RT_WEB_HEADER_DEADLINE_MS)) {
                answer_and_close(it->fd, reply_timeout);
                it = gate->waiting.erase(it);
            } else {
                ++it;
            }
        }
        bool resting = now < rest_until;
        watched.clear();
        // The byte written by stop is never read back; the pipe only has to end the poll, and the
        // loop condition then sees the flag.
        watched.push_back({gate->wake[0], POLLIN, 0});
        // poll ignores a negative descriptor, so a resting listener keeps its place and the index
        // offset of two stays right.
        watched.push_back({resting ? -1 : gate->listen_fd, POLLIN, 0});
        for (const waiting_connection& connection : gate->waiting)
            watched.push_back({connection.fd, POLLIN, 0});
        if (poll(watched.data(), watched.size(), gate_slice_ms) <= 0) continue;
        // Waiting connections first (the vector may grow with accepts below): their pollfds follow the first two.
        std::vector<waiting_connection> still_waiting;
        for (size_t i = 0; i < gate->waiting.size(); ++i) {
            waiting_connection& connection = gate->waiting[i];
            // When take_input returns true the descriptor has been closed or handed to a relay, so
            // the entry is left out and must not be closed again.
            if ((watched[i + 2].revents & (POLLIN | POLLHUP | POLLERR)) && take_input(gate, connection)) continue;
            still_waiting.push_back(std::move(connection));
        }
        gate->waiting = std::move(still_waiting);
        if (watched[1].revents & POLLIN) accept_one(gate, &rest_until);
    }
    for (waiting_connection& connection : gate->waiting)
        close(connection.fd);
    gate->waiting.clear();
}

// Opens the first address of the host that can be bound and listened on, or returns -1 when there
// is none. A failed candidate is closed before the next is tried.
int listen_on(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
    int fd = -1;
    for (addrinfo* at = found; at && fd < 0; at = at->ai_next) {
        fd = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
        if (fd < 0) continue;
        int on = 1;
        // Lets the port be bound again soon after a restart, while old connections of it are still
        // winding down.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd, at->ai_addr, at->ai_addrlen) != 0 || listen(fd, listen_backlog) != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    // A client may vanish between poll and accept; a blocking listener would then stall the gate
    // thread and every waiting connection with it.
    if (fd >= 0) set_nonblocking(fd);
    return fd;
}

}  // namespace

rt_web_gate* rt_web_gate_start(const std::string& host, int port, const std::string& backend_path, std::string* error) {
    auto gate = std::make_unique<rt_web_gate>();
    gate->backend_path = backend_path;
    gate->listen_fd = listen_on(host, port);
    if (gate->listen_fd < 0) {
        *error = "cannot listen for the web page on " + host + ":" + std::to_string(port) + " (port " +
                 std::to_string(port) + " is taken or not allowed)";
        return nullptr;
    }
    if (pipe2(gate->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        close(gate->listen_fd);
        *error = std::string("cannot start the web page: ") + std::strerror(errno);
        return nullptr;
    }
    // Comes after the listener, the pipe and the path are set, because the thread uses them at
    // once. It is given the heap address, which release leaves unchanged for the caller.
    gate->thread = std::thread(gate_loop, gate.get());
    return gate.release();
}

// The order matters. The flag is set before the wake-up byte, so the woken loop sees it. The gate
// thread is joined before the relays, so none can be started while they are collected. The
// descriptors and the gate itself go last, when no thread can still use them.
void rt_web_gate_stop(rt_web_gate* gate) {
    if (!gate) return;
    gate->stopping.store(true);
    char wake = 1;
    ssize_t ignored = write(gate->wake[1], &wake, 1);
    (void)ignored;
    gate->thread.join();
    reap_relays(gate, true);
    close(gate->listen_fd);
    close(gate->wake[0]);
    close(gate->wake[1]);
    delete gate;
}
