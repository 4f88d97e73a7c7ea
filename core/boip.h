// Bus-over-IP link: carries the AdamNet traffic of the emulated ADAM to a peer program over TCP, so the peer can
// play the disk and tape drives, the printer and the network devices the guest addresses. The machine listens; the
// peer connects. Each DCB request the AdamNet scanner hands over becomes the byte messages of the AdamNet protocol:
//
//   to the peer    0x0n RESET   0x1n STATUS   0x3n CLR   0x4n RECEIVE   0xD3 keep-alive
//                  0x6n SEND, length (16 bits, high byte first), data, checksum (XOR of the data)
//   from the peer  0x8n status response (s1-s4 and one more byte, 6 in all)   0x9n ACK   0xCn NACK
//                  0xBn data response, length (high first, at most 1,024), data, checksum
//
// n is the device. Devices 4-8 are block devices: their reads and writes are preceded by a block-number message
// (a SEND of the four block-number bytes, low first, and 0). Devices 9-14 are "no-wait" devices: after a send the
// dispatcher returns at once and later polls advance the exchange.
//
// Interface: boip_create/boip_destroy; boip_poll once per scan line (accepts peers, advances a request in
// progress, sends a keep-alive every 300 ms when idle); boip_dispatch starts a request for a DCB; boip_bus_reset
// resets every device but the keyboard and device 3. The link writes results straight into the machine's internal
// RAM and completes the DCB with 0x80 (done), 0x9B (failed) or 0x8C (character read without data for 3 s).
//
// Timing model: a millisecond monotonic clock (net_now_ms, or the clock a test injects with boip_set_clock). The
// dispatcher waits on the emulator thread for at most 250 ms for a block exchange and 12 ms for anything else, so a
// dead peer stalls emulation by at most that much per request; everything else is advanced by later polls.
//
// Not emulated: AdamNet's serial timing and the controller's own bus arbitration; the guest only sees DCB status
// bytes, so request-level behaviour is all it can observe.
//
// Tracing (environment, read once): ADAMCORE_BOIP_TRACE prints every message sent and every read received and the
// character-read chain; ADAMCORE_BLK_TRACE prints each accepted block read.
#pragma once

#include <cstdint>

#include "core/net.h"

struct adamcore;

constexpr int BOIP_RX_BUFFER_BYTES = 1100;
constexpr int BOIP_MAX_DATA_BYTES = 1024;
constexpr int BOIP_DEVICE_COUNT = 16;

// direction 0 received, 1 sent.
using boip_trace_fn = void (*)(void* user, int direction, const uint8_t* bytes, int length);
// A test's clock in milliseconds; the link uses net_now_ms when none is set.
using boip_clock_fn = uint64_t (*)(void* user);

enum boip_state : int {
    BOIP_IDLE = 0,
    BOIP_STATUS_SENT = 1,
    BOIP_READ_BLOCK_SENT = 2,    // block number sent for a read, waiting for ACK
    BOIP_READ_RECEIVE_SENT = 3,  // RECEIVE sent for a block read, waiting for ACK
    BOIP_READ_CLR_SENT = 4,      // CLR sent for a block read, waiting for the data
    BOIP_WRITE_BLOCK_SENT = 5,   // block number sent for a write, waiting for ACK
    BOIP_WRITE_DATA_SENT = 6,    // block data sent, waiting for ACK
    BOIP_CHAR_RECEIVE_SENT = 7,  // RECEIVE sent for a character read
    BOIP_CHAR_CLR_SENT = 8,      // CLR sent for a character read
    BOIP_CHAR_WRITE_SENT = 9,    // SEND of a character device's data, waiting for ACK
};

struct boip_link {
    core_net::net_socket listen_socket;
    core_net::net_socket connection;  // NET_NO_SOCKET when no peer
    adamcore* machine;                // set by each dispatch
    int32_t state;                    // boip_state
    uint16_t dcb_address;
    uint8_t device;
    uint64_t request_start_ms;
    uint64_t last_send_ms;
    uint32_t clr_retries;
    uint32_t status_retries;
    uint8_t rx[BOIP_RX_BUFFER_BYTES];
    int32_t rx_fill;
    uint32_t last_block[BOIP_DEVICE_COUNT];
    uint8_t block_remembered[BOIP_DEVICE_COUNT];
    uint16_t empty_poll_dcb;  // last character read that found no data
    uint8_t empty_poll_valid;
    uint64_t empty_poll_ms;
    uint16_t chain_dcb;  // character read chain: the DCB and the time of its first empty poll
    uint8_t chain_active;
    uint64_t chain_start_ms;
    uint64_t poll_cycle_start_ms;
    uint64_t last_status_response_ms;  // 0 = never
    uint64_t last_keepalive_ms;
    uint64_t last_completion_ms;
    uint8_t ever_connected;
    uint8_t first_connect_pending;
    boip_trace_fn trace;
    void* trace_user;
    boip_clock_fn clock;
    void* clock_user;
};

// Listens on host:port (host as net_listen takes it; port 0 takes an ephemeral port). → link or null.
boip_link* boip_create(const char* host, int port);
void boip_destroy(boip_link* link);
int boip_connected(const boip_link* link);
// The listening port (useful after an ephemeral listen), or -1.
int boip_port(const boip_link* link);
void boip_set_trace(boip_link* link, boip_trace_fn trace, void* user);
// Replaces the millisecond clock (null restores net_now_ms). For tests of time-outs and keep-alives.
void boip_set_clock(boip_link* link, boip_clock_fn clock, void* user);
// 1 exactly once after the first connection ever, else 0.
int boip_take_first_connect(boip_link* link);
void boip_bus_reset(boip_link* link);
void boip_poll(boip_link* link);
// Handles `bytes` as if they had just arrived from the peer for the request in progress (the receive parser that
// boip_poll and boip_dispatch run on what they read); bytes that arrive while the link is idle are dropped, as a poll
// drops them. The fuzz target's way in, with no socket in between.
void boip_receive(boip_link* link, const uint8_t* bytes, int length);
// Starts a request for the DCB at `dcb_address` (command 1-4, device other than 1), or leaves it pending when busy.
void boip_dispatch(boip_link* link, adamcore* machine, uint16_t dcb_address, int command, int device);
