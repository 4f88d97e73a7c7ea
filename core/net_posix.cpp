// POSIX implementation of the core's socket layer (see net.h): BSD sockets, poll(2) for waits, CLOCK_MONOTONIC for
// the millisecond clock. Checked by the bus-over-IP tests over loopback (tests/core/boip_test.cpp).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/net.h"

namespace core_net {

namespace {

// Wraps the BSD socket calls so that callers see plain results instead of errno. A listening
// socket yields peers through accept, and a peer's descriptor then goes to the read, write and
// wait functions until it is closed. Sockets made here are non-blocking: a read with nothing
// waiting returns at once, while a write waits in short slices up to a limit. Calls interrupted by
// a signal are retried in the read, write, wait and sleep loops.
constexpr int LISTEN_BACKLOG = 1;
constexpr int WRITE_WAIT_SLICE_MS = 50;

// Reads the current flags first, so that adding O_NONBLOCK keeps the others.
int set_non_blocking(int fd) {
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) return -1;
    return fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0 ? -1 : 0;
}

#ifdef MSG_NOSIGNAL
// Suppresses SIGPIPE per send; where SO_NOSIGPIPE exists, it is set on the socket itself.
constexpr int SEND_FLAGS = MSG_NOSIGNAL;
#else
constexpr int SEND_FLAGS = 0;
#endif

}  // namespace

net_socket net_listen(const char* host, int port) {
    // Without this check the 16-bit cast below would turn 65536 into 0, which asks for an
    // ephemeral port.
    if (port < 0 || port > 65535) return NET_NO_SOCKET;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (!host || !*host || std::strcmp(host, "localhost") == 0) host = "127.0.0.1";
    if (inet_pton(AF_INET, host, &address.sin_addr) != 1) return NET_NO_SOCKET;

    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return NET_NO_SOCKET;
    const int on = 1;
    // Lets a restarted program bind the port again while old connections linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
#ifdef SO_NOSIGPIPE
    setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, LISTEN_BACKLOG) != 0 ||
        set_non_blocking(fd) != 0) {
        close(fd);
        return NET_NO_SOCKET;
    }
    return fd;
}

// No peer waiting and a failed accept give the same result, so a caller can simply poll again.
net_socket net_accept(net_socket listener) {
    if (listener < 0) return NET_NO_SOCKET;
    const int fd = accept(static_cast<int>(listener), nullptr, nullptr);
    if (fd < 0) return NET_NO_SOCKET;
    const int on = 1;
    // Set explicitly because an accepted socket does not inherit O_NONBLOCK from the listener on
    // every POSIX system.
    if (set_non_blocking(fd) != 0) {
        close(fd);
        return NET_NO_SOCKET;
    }
    // Turns off Nagle's algorithm, so small messages leave without waiting for earlier ones to be
    // acknowledged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
#ifdef SO_NOSIGPIPE
    setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    return fd;
}

// A size of 0 is refused because recv would then return 0, which the loop takes for end of stream.
int net_read(net_socket socket, uint8_t* buffer, int size) {
    if (socket < 0 || size <= 0) return -1;
    for (;;) {
        const ssize_t n = recv(static_cast<int>(socket), buffer, static_cast<size_t>(size), 0);
        if (n > 0) return static_cast<int>(n);
        if (n == 0) return -1;  // orderly end of stream
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

// After -1 part of the message may already have gone out, so the stream can no longer be trusted
// to stand at a message boundary. Length 0 returns 0 without sending.
int net_write(net_socket socket, const uint8_t* bytes, int length) {
    if (socket < 0 || length < 0) return -1;
    int sent = 0;
    int waited_ms = 0;
    while (sent < length) {
        const ssize_t n = send(static_cast<int>(socket), bytes + sent, static_cast<size_t>(length - sent), SEND_FLAGS);
        if (n > 0) {
            sent += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Each wait counts as a full 50 ms even if poll returns early, so the limit is 20
            // waits. Progress does not reset the count: it covers the whole message.
            if (waited_ms >= NET_WRITE_GIVE_UP_MS) return -1;
            pollfd p{static_cast<int>(socket), POLLOUT, 0};
            poll(&p, 1, WRITE_WAIT_SLICE_MS);
            waited_ms += WRITE_WAIT_SLICE_MS;
            continue;
        }
        return -1;
    }
    return length;
}

int net_wait_readable(net_socket socket, int ms) {
    if (socket < 0) return -1;
    pollfd p{static_cast<int>(socket), POLLIN, 0};
    for (;;) {
        const int r = poll(&p, 1, ms < 0 ? -1 : ms);
        if (r > 0) return 1;  // POLLIN, POLLHUP or POLLERR: the next read collects it
        if (r == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

void net_sleep_ms(int ms) {
    if (ms <= 0) return;
    // 1500 ms becomes 1 s and 500000000 ns; nanosleep rejects a nanosecond part of a full second
    // or more.
    timespec t{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    // An interrupted nanosleep stores the remaining time in t, so the retry sleeps only the rest.
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

void net_close(net_socket socket) {
    if (socket >= 0) close(static_cast<int>(socket));
}

// Useful for differences only, as the starting point is arbitrary. 12 s and 345678901 ns give
// 12345.
uint64_t net_now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000u + static_cast<uint64_t>(t.tv_nsec) / 1000000u;
}

// After listening on port 0, this reveals the port the system chose.
int net_local_port(net_socket socket) {
    if (socket < 0) return -1;
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (getsockname(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&address), &size) != 0) return -1;
    return ntohs(address.sin_port);
}

}  // namespace core_net
