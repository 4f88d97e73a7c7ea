// The core's socket layer: the listening socket of the bus-over-IP link and the one peer it accepts, so that the
// platform's socket API stays in one small file (net_posix.cpp here; a Winsock build swaps in a net_win32.cpp of the
// same shape, which also starts Winsock 2.2 once in net_listen).
//
// Interface: listen on an IPv4 host:port, accept without blocking, read what is waiting, write a whole message,
// wait for readability with a time-out, sleep, close, and a monotonic millisecond clock.
//
// Everything is non-blocking except net_write (which retries while the socket would block, for at most
// NET_WRITE_GIVE_UP_MS) and the explicit waits. Only the emulator thread calls it.
//
// The functions live in the namespace core_net: the adapter's transport has a client socket layer of its own with
// some of the same names (adapter/net.h), and the core must neither depend on it nor collide with it at link time.
#pragma once

#include <cstdint>

namespace core_net {

using net_socket = intptr_t;
constexpr net_socket NET_NO_SOCKET = -1;
// A peer that stops reading while our send buffer is full: give up the write (and the connection) after this long
// rather than stall the emulator thread for good.
constexpr int NET_WRITE_GIVE_UP_MS = 1000;

// host null, empty or "localhost" → 127.0.0.1; otherwise a dotted IPv4 address (names are not resolved). Address
// reuse on, backlog 1, non-blocking. Port 0 takes an ephemeral port (see net_local_port). → socket or NET_NO_SOCKET.
net_socket net_listen(const char* host, int port);
// Non-blocking accept; the new socket is non-blocking with TCP_NODELAY. → socket or NET_NO_SOCKET.
net_socket net_accept(net_socket listener);
// → n > 0 bytes read; 0 when nothing is waiting; -1 at end of stream or on error.
int net_read(net_socket socket, uint8_t* buffer, int size);
// Sends all `length` bytes. → length, or -1 on error (never raises SIGPIPE).
int net_write(net_socket socket, const uint8_t* bytes, int length);
// → 1 readable (data, end of stream or an error to collect), 0 time-out, -1 error. ms < 0 waits without limit.
int net_wait_readable(net_socket socket, int ms);
void net_sleep_ms(int ms);
// Closes a socket ≥ 0; NET_NO_SOCKET is ignored.
void net_close(net_socket socket);
uint64_t net_now_ms();
// The port a socket is bound to, or -1.
int net_local_port(net_socket socket);

}  // namespace core_net
