// POSIX implementation of the adapter transport's socket layer (see net.h): BSD sockets, getaddrinfo and poll.
//
// Sends use MSG_NOSIGNAL so that a peer that went away gives an error instead of SIGPIPE killing the emulator.
// Checked against the Linux man pages socket(7), tcp(7), poll(2), recv(2) and getaddrinfo(3).
#include "adapter/net.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// The last socket error, kept apart from errno because the transport prints after other calls (close) may have
// changed errno.
thread_local int last_socket_error = 0;

int record_error() {
    last_socket_error = errno;
    return -1;
}

}  // namespace

int net_startup() {
    return 0;
}

int net_connect_tcp(const char* host, int port, net_socket* out) {
    *out = NET_INVALID_SOCKET;
    char port_text[16];
    std::snprintf(port_text, sizeof port_text, "%d", port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    int resolved = getaddrinfo(host, port_text, &hints, &addresses);
    if (resolved != 0 || addresses == nullptr) {
        last_socket_error = resolved == EAI_SYSTEM ? errno : resolved;
        return NET_CANNOT_RESOLVE;
    }
    int result = NET_CANNOT_CONNECT;
    last_socket_error = 0;
    for (addrinfo* address = addresses; address != nullptr; address = address->ai_next) {
        int fd = socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        if (fd < 0) {
            record_error();
            continue;
        }
        int connected;
        do {
            connected = connect(fd, address->ai_addr, address->ai_addrlen);
        } while (connected != 0 && errno == EINTR);
        if (connected == 0) {
            *out = fd;
            result = NET_CONNECTED;
            break;
        }
        record_error();
        close(fd);
    }
    freeaddrinfo(addresses);
    return result;
}

int net_set_no_delay(net_socket socket) {
    int on = 1;
    if (setsockopt(static_cast<int>(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) return record_error();
    return 0;
}

int net_send(net_socket socket, const uint8_t* bytes, size_t length) {
    ssize_t sent;
    do {
        sent = send(static_cast<int>(socket), bytes, length, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) return record_error();
    return static_cast<int>(sent);
}

int net_wait_readable(net_socket socket, int timeout_ms) {
    pollfd entry{static_cast<int>(socket), POLLIN, 0};
    int ready = poll(&entry, 1, timeout_ms < 0 ? 0 : timeout_ms);
    if (ready < 0) return errno == EINTR ? 0 : record_error();
    return ready > 0 ? 1 : 0;
}

namespace {

int receive_waiting(net_socket socket, uint8_t* bytes, size_t capacity, int flags) {
    ssize_t got;
    do {
        got = recv(static_cast<int>(socket), bytes, capacity, flags | MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got > 0) return static_cast<int>(got);
    if (got == 0) return NET_PEER_CLOSED;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return NET_NOTHING_WAITING;
    record_error();
    return NET_RECEIVE_ERROR;
}

}  // namespace

int net_try_receive(net_socket socket, uint8_t* bytes, size_t capacity) {
    return receive_waiting(socket, bytes, capacity, 0);
}

int net_try_peek(net_socket socket, uint8_t* bytes, size_t capacity) {
    return receive_waiting(socket, bytes, capacity, MSG_PEEK);
}

void net_close(net_socket socket) {
    if (socket != NET_INVALID_SOCKET) close(static_cast<int>(socket));
}

int net_last_error() {
    return last_socket_error;
}

namespace {

// Binds a fresh socket to 127.0.0.1:port (0: the system chooses). → the socket and the bound port, or -1.
int bind_loopback(int port, int* bound_port) {
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return record_error();
    int on = 1;
    setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        record_error();
        close(probe);
        return -1;
    }
    *bound_port = ntohs(address.sin_port);
    return probe;
}

}  // namespace

int net_loopback_port_is_free(int port) {
    if (port < 1 || port > 65535) return 0;
    int bound = 0;
    const int probe = bind_loopback(port, &bound);
    if (probe < 0) return 0;
    close(probe);
    return 1;
}

int net_loopback_free_port(int avoid) {
    // The system may hand the same ephemeral port out again once a probe is closed: ask again a few times.
    for (int attempt = 0; attempt < 8; ++attempt) {
        int port = 0;
        const int probe = bind_loopback(0, &port);
        if (probe < 0) return -1;
        close(probe);
        if (port != avoid) return port;
    }
    return -1;
}
