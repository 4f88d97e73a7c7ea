// The runtime's side of the KorvBus wire: reading SLIP frames from a connection, parsing a request packet with its
// parameter fields (the adapter's parser returns only the payload, a server needs the parameters too), and sending
// reply and data block channel packets.
//
// Requests: device, command, length, checksum, descriptors, parameter fields, payload (adapter/korvbus.h). Replies
// carry a single 0x00 descriptor and their data in the payload, built with korvbus_build_request, so a reply packet
// is at most 384 bytes (378 payload bytes).
//
// Frames are collected between END bytes. The port is reachable by anything on the machine, a web page in the user's
// browser included (a no-cors POST puts its body on the wire after the HTTP header), so a peer must speak KorvBus from
// its very first byte: a connection whose first byte is not END, that escapes a byte SLIP does not escape, or that
// sends a frame longer than RT_MAX_FRAME_BYTES is a protocol violation and the caller closes it without acting on
// anything after it.
//
// Sockets wait in poll slices so that a stop request is seen within RT_POLL_SLICE_MS. A send waits at most
// RT_SEND_TIMEOUT_MS for the peer to read: a peer that sends requests and never reads the replies is dropped instead
// of holding its thread forever.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "adapter/korvbus.h"

constexpr int RT_MAX_FRAME_BYTES = 4096;
constexpr int RT_MAX_REPLY_PAYLOAD_BYTES = KORVBUS_MAX_PACKET_BYTES - 6;
constexpr int RT_POLL_SLICE_MS = 50;
constexpr int RT_SEND_TIMEOUT_MS = 5000;
constexpr int RT_LINK_VIOLATION = -2;

struct rt_request {
    uint8_t device = 0;
    uint8_t command = 0;
    int param_count = 0;
    uint32_t params[KORVBUS_MAX_PARAMS] = {};
    const uint8_t* payload = nullptr;  // points into the frame buffer it was parsed from
    size_t payload_length = 0;
};

struct rt_link {
    int fd = -1;
    const std::atomic<bool>* stopping = nullptr;
    std::vector<uint8_t> pending;  // bytes read past the last frame
    std::vector<uint8_t> frame;    // the last frame read, unescaped
    bool frame_complete = false;   // `frame` holds a finished frame (cleared by the next read)
    bool started = false;          // the first byte (an END) has been seen
    bool violated = false;         // the peer broke the protocol: nothing more it sends is read
};

// Unescaped packet → 0 with the request filled (payload points into `packet`), or -1 when it is not a valid packet.
int rt_parse_request(const uint8_t* packet, size_t length, rt_request* request);
// Moves the next complete frame out of link->pending (bytes the caller appended) into link->frame.
// → 1 frame, 0 more bytes needed, RT_LINK_VIOLATION.
int rt_link_take_frame(rt_link* link);
// Reads the next non-empty frame into link->frame (unescaped). → 1 frame, 0 time-out, -1 closed or stopping,
// RT_LINK_VIOLATION when the peer broke the framing (see above).
int rt_link_read_frame(rt_link* link, int timeout_ms);
// Sends a packet with no parameters. → 0, or -1 when it cannot be built or sent whole within RT_SEND_TIMEOUT_MS.
int rt_link_send(rt_link* link, uint8_t device, uint8_t command, const uint8_t* payload, size_t length);
