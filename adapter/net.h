// The adapter transport's socket layer: the few TCP client calls the transport makes, so that the platform's socket
// API stays in one small file (net_posix.cpp here; a Winsock build swaps in a net_win32.cpp of the same shape).
//
// Interface: start the socket library once, connect to host:port (name resolution included), switch off send
// coalescing, send, wait for readability with a time-out, take the bytes already waiting without blocking, close,
// and the platform's last socket error (errno here, WSAGetLastError there) for the transport's messages.
//
// Blocking sockets throughout; only net_try_receive asks for "no wait" on its one call. Not thread-safe beyond what
// the platform's socket calls are: the transport calls it from the emulator thread only.
#pragma once

#include <cstddef>
#include <cstdint>

using net_socket = intptr_t;
constexpr net_socket NET_INVALID_SOCKET = -1;

enum net_connect_result : int {
    NET_CONNECTED = 0,
    NET_CANNOT_CONNECT = -1,  // resolved, but no address accepted the connection
    NET_CANNOT_RESOLVE = -2,
};

enum net_receive_result : int {
    NET_NOTHING_WAITING = 0,
    NET_PEER_CLOSED = -1,  // orderly close by the peer: no more data will ever come
    NET_RECEIVE_ERROR = -2,
};

// → 0 when the platform's socket library is ready (always on POSIX), -1 when it could not be started.
int net_startup();
// Resolves host and port for a stream socket of any family and connects (blocking) to the first address that
// accepts. → NET_CONNECTED with *out set, or NET_CANNOT_RESOLVE / NET_CANNOT_CONNECT (see net_last_error).
int net_connect_tcp(const char* host, int port, net_socket* out);
// Switches on TCP_NODELAY. → 0 or -1.
int net_set_no_delay(net_socket socket);
// One send call. → bytes accepted, or -1. Never raises a signal when the peer has gone.
int net_send(net_socket socket, const uint8_t* bytes, size_t length);
// → 1 readable (data, or a close/error to collect), 0 time-out, -1 error.
int net_wait_readable(net_socket socket, int timeout_ms);
// Takes up to `capacity` bytes already waiting, without blocking. → bytes taken (> 0), or a net_receive_result.
int net_try_receive(net_socket socket, uint8_t* bytes, size_t capacity);
// Copies up to `capacity` bytes already waiting without taking them, without blocking. → as net_try_receive.
int net_try_peek(net_socket socket, uint8_t* bytes, size_t capacity);
void net_close(net_socket socket);
// The platform's last socket error number, for messages.
int net_last_error();

// Loopback port probes for the session, which picks the built-in runtime's ports before starting it. Both bind a
// socket on 127.0.0.1 with address reuse (as a listener does, so a port whose last connections linger in TIME_WAIT
// counts as free) and close it again: the answer can be stale by the time the caller binds.
// → 1 when a listener could bind 127.0.0.1:port now, 0 when someone holds it (or it is not ours to take).
int net_loopback_port_is_free(int port);
// → a port the system hands out as free on 127.0.0.1 (never `avoid`), or -1.
int net_loopback_free_port(int avoid);
