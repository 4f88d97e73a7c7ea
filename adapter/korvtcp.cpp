// The TCP transport to the adapter runtime (see korvtcp.h): one blocking connection carrying SLIP-framed KorvBus
// packets, request/reply transactions with a time-out, unsolicited data block channel messages handed to the mailbox,
// and bare acknowledgements.
//
// Frame reader: the bytes waiting are first looked at without taking them (MSG_PEEK), and then exactly those up to
// the frame's second END byte are taken, so a frame ends exactly there and whatever follows stays in the socket for
// the next read; no reassembly buffer is needed. This gives the same frames as taking one byte per call, at two
// calls per arriving segment instead of two per byte (a 1 KiB reply took milliseconds byte by byte). Everything
// from the first byte read counts toward the 1,088-byte receive limit, including stray bytes before the first END.
//
// Time-outs are whole seconds: ceil(ms / 1,000), measured on the monotonic clock, restarted after each unsolicited
// message the mailbox took.
//
// Deliberate differences from the runtime's Windows client:
// - The request frame is sized for the worst case of SLIP escaping (2 + 2 × 384 bytes), so a legal packet full of
//   0xC0 or 0xDB bytes is sent instead of being refused as too big; status 4 stays for packets over the limits.
// - A peer that closes the connection (recv returns 0) or a receive error ends the link at once: the socket is
//   closed and the transaction returns status 1, instead of waiting out the time-out (60-90 s for some commands)
//   with a dead socket that still looks connected.
// - Messages name the errno value where the Windows client names the WSA error; there is no start-up failure on
//   POSIX.
//
// Checked against the KorvBus worked examples (korvbus_selftest) and the loopback peer in tests/support.
#include "adapter/korvtcp.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "adapter/korvmail.h"
#include "adapter/net.h"

namespace {

constexpr int milliseconds_per_second = 1000;

std::atomic<net_socket> link_socket{NET_INVALID_SOCKET};
bool sockets_started = false;
uint8_t request_frame[KORVBUS_MAX_FRAME_BYTES];
uint8_t receive_frame[KORVTCP_RECEIVE_FRAME_BYTES];

int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int timeout_seconds(int timeout_ms) {
    return timeout_ms <= 0 ? 0 : (timeout_ms + milliseconds_per_second - 1) / milliseconds_per_second;
}

void drop_link() {
    net_socket socket = link_socket.exchange(NET_INVALID_SOCKET);
    net_close(socket);
}

// Reads one frame into receive_frame. → KORVTCP_OK with *length set, or KORVTCP_TIMEOUT, KORVTCP_TOO_BIG, or
// KORVTCP_NO_LINK when the peer closed the connection (the link is dropped).
int read_frame(int timeout_s, size_t* length) {
    net_socket socket = link_socket.load();
    const int64_t deadline_ms = now_ms() + static_cast<int64_t>(timeout_s) * milliseconds_per_second;
    size_t stored = 0;
    int ends_seen = 0;
    for (;;) {
        int64_t remaining_ms = deadline_ms - now_ms();
        if (remaining_ms <= 0) return KORVTCP_TIMEOUT;
        int readable = net_wait_readable(socket, static_cast<int>(remaining_ms));
        if (readable < 0) {
            drop_link();
            return KORVTCP_NO_LINK;
        }
        if (readable == 0) continue;  // the deadline decides
        for (;;) {
            uint8_t* free_space = receive_frame + stored;
            int waiting = net_try_peek(socket, free_space, sizeof receive_frame - stored);
            if (waiting == NET_NOTHING_WAITING) break;
            if (waiting < 0) {
                drop_link();
                return KORVTCP_NO_LINK;
            }
            int take = waiting;
            bool complete = false;
            for (int i = 0; i < waiting; ++i) {
                if (free_space[i] == KORVBUS_SLIP_END && ++ends_seen == 2) {
                    take = i + 1;
                    complete = true;
                    break;
                }
            }
            if (net_try_receive(socket, free_space, static_cast<size_t>(take)) != take) {
                drop_link();
                return KORVTCP_NO_LINK;
            }
            stored += static_cast<size_t>(take);
            if (complete) {
                *length = stored;
                return KORVTCP_OK;
            }
            if (stored == sizeof receive_frame) return KORVTCP_TOO_BIG;
        }
    }
}

}  // namespace

void korvtcp_parse_endpoint(const char* text, char* host, size_t host_size, int* port) {
    char copy[KORVTCP_ENDPOINT_MAX_CHARS + 1];
    std::snprintf(copy, sizeof copy, "%s", text ? text : "");
    int parsed_port = KORVTCP_DEFAULT_PORT;
    char* colon = std::strrchr(copy, ':');
    if (colon != nullptr) {
        *colon = '\0';
        // atoi's reading: leading digits count, anything else gives 0; no range check, as the runtime's client.
        parsed_port = static_cast<int>(std::strtol(colon + 1, nullptr, 10));
    }
    if (host != nullptr && host_size > 0) std::snprintf(host, host_size, "%s", copy[0] ? copy : "127.0.0.1");
    if (port != nullptr) *port = parsed_port;
}

int korvtcp_init(const char* endpoint) {
    if (!sockets_started) {
        if (net_startup() != 0) {
            std::fprintf(stderr, "korvane: WSAStartup failed\n");
            return -1;
        }
        sockets_started = true;
    }
    drop_link();  // a second init replaces the connection instead of leaking it
    if (endpoint == nullptr) endpoint = std::getenv("KORVANE_TCP");
    if (endpoint == nullptr) endpoint = KORVTCP_DEFAULT_ENDPOINT;
    char host[KORVTCP_ENDPOINT_MAX_CHARS + 1];
    int port = 0;
    korvtcp_parse_endpoint(endpoint, host, sizeof host, &port);

    net_socket socket = NET_INVALID_SOCKET;
    int connected = net_connect_tcp(host, port, &socket);
    if (connected == NET_CANNOT_RESOLVE) {
        std::fprintf(stderr, "korvane: cannot resolve %s:%d\n", host, port);
        return -1;
    }
    if (connected != NET_CONNECTED) {
        std::fprintf(stderr, "korvane: cannot connect to %s:%d (errno %d)\n", host, port, net_last_error());
        return -1;
    }
    net_set_no_delay(socket);
    link_socket.store(socket);
    std::fprintf(stderr, "korvane: connected to %s:%d\n", host, port);
    return 0;
}

int korvtcp_active() {
    return link_socket.load(std::memory_order_relaxed) != NET_INVALID_SOCKET;
}

void korvtcp_close() {
    drop_link();
}

int korvtcp_transact(uint8_t device, uint8_t command, const korvbus_param* params, int param_count,
                     const uint8_t* payload, size_t payload_length, int timeout_ms, korvbus_reply* reply) {
    if (!korvtcp_active()) return KORVTCP_NO_LINK;
    size_t frame_length = korvbus_build_request(device, command, params, param_count, payload, payload_length,
                                                request_frame, sizeof request_frame);
    if (frame_length == 0) return KORVTCP_TOO_BIG;
    int sent = net_send(link_socket.load(), request_frame, frame_length);
    if (sent < 0 || static_cast<size_t>(sent) < frame_length) return KORVTCP_NO_LINK;

    const int timeout_s = timeout_seconds(timeout_ms);
    for (;;) {
        size_t length = 0;
        int status = read_frame(timeout_s, &length);
        if (status != KORVTCP_OK) return status;
        // Parsed straight into the caller's record: while the mailbox handles an unsolicited message, that record is
        // the message in flight, which the cartridge device's trace reports when the acknowledgement goes out.
        korvbus_reply local{};
        korvbus_reply* received = reply != nullptr ? reply : &local;
        if (!korvbus_parse_reply(receive_frame, length, received)) return KORVTCP_BAD_FRAME;
        if (korvmail_inbound(received)) continue;  // an unsolicited message, handled and acknowledged
        return KORVTCP_OK;
    }
}

int korvtcp_send_bare(uint8_t device, uint8_t command, const uint8_t* payload, size_t payload_length) {
    uint8_t frame[KORVTCP_BARE_FRAME_BYTES];
    size_t frame_length =
        korvbus_build_request(device, command, nullptr, 0, payload, payload_length, frame, sizeof frame);
    if (frame_length == 0) return 0;
    if (!korvtcp_active()) return static_cast<int>(frame_length);
    return net_send(link_socket.load(), frame, frame_length);
}
