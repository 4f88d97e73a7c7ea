// The TCP transport to the adapter runtime: one connection carrying SLIP-framed KorvBus packets.
//
// Synchronous by design: a transaction blocks the calling thread (the emulator thread) until the reply or the
// time-out, so the emulated console stands still while the adapter works. Unsolicited adapter messages (the data
// block channel) that arrive while a transaction waits are handed to the mailbox (korvmail_inbound), which acts on
// them and acknowledges them; the wait then goes on with a fresh time-out.
//
// Process-wide state: one socket. Every function runs on the emulator thread except korvtcp_active, which any
// thread may call (it reads the socket handle without a lock).
#pragma once

#include <cstddef>
#include <cstdint>

#include "adapter/korvbus.h"

enum korvtcp_status : int {
    KORVTCP_OK = 0,         // reply received and parsed
    KORVTCP_NO_LINK = 1,    // not connected, or the request was not sent whole
                            // (also when the peer closed the connection during the wait: the link is then down)
    KORVTCP_TIMEOUT = 2,    // no complete frame before the time-out
    KORVTCP_BAD_FRAME = 3,  // a frame arrived but is not a valid KorvBus packet
    KORVTCP_TOO_BIG = 4,    // the request exceeds the packet limits, or an incoming frame exceeded 1,088 bytes
};

constexpr int KORVTCP_RECEIVE_FRAME_BYTES = 1088;
constexpr int KORVTCP_BARE_FRAME_BYTES = 64;
constexpr int KORVTCP_DEFAULT_PORT = 9995;
constexpr const char* KORVTCP_DEFAULT_ENDPOINT = "127.0.0.1:9995";
constexpr int KORVTCP_ENDPOINT_MAX_CHARS = 255;

// Splits "host:port" at the last ':' (no ':' → port 9995; an empty host → "127.0.0.1"; a port that is not a number
// → 0). Pure; for the transport and its tests.
void korvtcp_parse_endpoint(const char* text, char* host, size_t host_size, int* port);
// Connects to the endpoint (null: KORVANE_TCP, else "127.0.0.1:9995"). 0 connected, -1 failed (message on stderr).
int korvtcp_init(const char* endpoint);
int korvtcp_active();
void korvtcp_close();
int korvtcp_transact(uint8_t device, uint8_t command, const korvbus_param* params, int param_count,
                     const uint8_t* payload, size_t payload_length, int timeout_ms, korvbus_reply* reply);
// → bytes sent, the frame length when not connected, or 0 when the frame does not fit in 64 bytes.
int korvtcp_send_bare(uint8_t device, uint8_t command, const uint8_t* payload, size_t payload_length);
