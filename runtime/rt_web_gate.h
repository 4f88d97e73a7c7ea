// The web page's front door: the only socket on the page's public port. It takes every connection, waits for the
// whole request header under a deadline without giving the connection a thread, and only then relays it to the page's
// HTTP server, which listens on a private Unix socket in a folder only this user can enter.
//
// Why: the HTTP server gives each connection one of a few worker threads from the moment it is accepted, so 50 sockets
// that each send one header line a second would hold every worker and take the page down; and its accept loop spins
// when the process is out of descriptors. Here a connection costs a thread only once its header is in:
//   - the header (request line and fields) must arrive within RT_WEB_HEADER_DEADLINE_MS of the accept and fit in
//     RT_WEB_HEADER_MAX_BYTES; otherwise the connection is closed (408 / 431);
//   - at most RT_WEB_WAITING_PER_CLIENT connections of one peer address, and RT_WEB_WAITING_MAX in all, wait for their
//     header; a new one past either bound evicts the oldest waiting one of that peer (or of all), so a peer's slow
//     sockets can never shut out a request that arrives whole;
//   - at most RT_WEB_RELAYS_MAX requests are relayed at once, each on its own thread and for at most
//     RT_WEB_RELAY_LIFETIME_MS, closed after RT_WEB_RELAY_IDLE_MS without a byte either way; past the bound, 503;
//   - when accept fails for want of descriptors or memory, the listener rests RT_WEB_ACCEPT_BACKOFF_MS.
// The server closes each connection after one response (keep-alive off), so every request passes these checks.
//
// Threads: one gate thread (accept, header wait) and one thread per relayed request. Stop wakes the gate, which
// closes its listener and every waiting connection; relays see the stop within a poll slice; stop joins them all.
#pragma once

#include <string>

constexpr int RT_WEB_HEADER_DEADLINE_MS = 5000;
constexpr size_t RT_WEB_HEADER_MAX_BYTES = 16 * 1024;
constexpr size_t RT_WEB_WAITING_PER_CLIENT = 32;
constexpr size_t RT_WEB_WAITING_MAX = 256;
constexpr size_t RT_WEB_RELAYS_MAX = 32;
constexpr int RT_WEB_RELAY_LIFETIME_MS = 120000;
constexpr int RT_WEB_RELAY_IDLE_MS = 15000;
constexpr int RT_WEB_ACCEPT_BACKOFF_MS = 200;

struct rt_web_gate;

// Listens on host:port and relays complete requests to the Unix socket at backend_path. → the gate, or null with
// *error naming the address and port.
rt_web_gate* rt_web_gate_start(const std::string& host, int port, const std::string& backend_path, std::string* error);
// Stops accepting, closes every connection and joins every thread. Safe with null.
void rt_web_gate_stop(rt_web_gate* gate);
