// KorvBus framing for the runtime's connections. See rt_wire.h.
#include "rt_wire.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// Received bytes go through two steps: unescaping and collecting one packet in link->frame, then
// checking that packet and splitting it into parameters and payload. rt_link_read_frame appends
// what it receives to link->pending and lets rt_link_take_frame pull frames out of it. A parsed
// payload points into the packet buffer, so use it before the next read on the link. Sending
// shares only the socket and the stop flag with reading.
constexpr size_t header_bytes = 5;  // device, command, length (2), checksum
constexpr size_t checksum_offset = 4;

struct field_layout {
    uint8_t count;
    uint8_t size;
};
// Fields selected by descriptor bits 0-2 (the KorvBus descriptor table).
constexpr field_layout descriptor_fields[8] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {1, 2}, {2, 2}, {1, 4}};

int violation(rt_link* link) {
    link->violated = true;
    link->pending.clear();
    return RT_LINK_VIOLATION;
}

}  // namespace

int rt_parse_request(const uint8_t* packet, size_t length, rt_request* request) {
    if (length < header_bytes + 1) return -1;
    // Little-endian, and it counts the whole packet with its header: bytes 0x2C 0x01 mean 300.
    size_t declared = packet[2] | (packet[3] << 8);
    if (declared != length) return -1;
    if (length > static_cast<size_t>(RT_MAX_FRAME_BYTES)) return -1;
    // The packet is const and the payload will point into it, so the checksum byte is zeroed in a
    // copy.
    uint8_t copy[RT_MAX_FRAME_BYTES];
    std::memcpy(copy, packet, length);
    copy[checksum_offset] = 0;  // the checksum is computed with its own byte at 0
    if (korvbus_checksum(copy, length) != packet[checksum_offset]) return -1;

    *request = rt_request{};
    // From here on a -1 leaves the request partly filled, so its fields count only after a 0.
    request->device = packet[0];
    request->command = packet[1];
    size_t at = header_bytes;
    uint8_t descriptors[KORVBUS_MAX_DESCRIPTORS];
    int descriptor_count = 0;
    // Bit 7 of a descriptor says that another follows: 0x81 0x02 gives two descriptors, whose
    // fields are one and then two single bytes.
    for (;;) {
        if (at >= length || descriptor_count == KORVBUS_MAX_DESCRIPTORS) return -1;
        uint8_t descriptor = packet[at++];
        descriptors[descriptor_count++] = descriptor;
        if ((descriptor & 0x80) == 0) break;
    }
    for (int d = 0; d < descriptor_count; ++d) {
        field_layout layout = descriptor_fields[descriptors[d] & 0x07];
        for (int f = 0; f < layout.count; ++f) {
            if (at + layout.size > length) return -1;
            uint32_t value = 0;
            for (int b = 0; b < layout.size; ++b)
                value |= static_cast<uint32_t>(packet[at + b]) << (8 * b);
            at += layout.size;
            // Fields past the limit are dropped but still stepped over, so the payload start stays
            // right.
            if (request->param_count < KORVBUS_MAX_PARAMS) request->params[request->param_count++] = value;
        }
    }
    request->payload_length = length - at;
    request->payload = request->payload_length ? packet + at : nullptr;
    return 0;
}

int rt_link_take_frame(rt_link* link) {
    if (link->violated) return RT_LINK_VIOLATION;
    // Only a finished frame is cleared; a partial one from an earlier call has to stay and grow.
    if (link->frame_complete) {
        link->frame.clear();
        link->frame_complete = false;
    }
    bool escaped = false;
    for (size_t used = 0; used < link->pending.size(); ++used) {
        uint8_t byte = link->pending[used];
        if (!link->started) {
            if (byte != KORVBUS_SLIP_END) return violation(link);
            link->started = true;
            continue;
        }
        if (escaped) {
            escaped = false;
            if (byte == KORVBUS_SLIP_ESC_END) {
                link->frame.push_back(KORVBUS_SLIP_END);
            } else if (byte == KORVBUS_SLIP_ESC_ESC) {
                link->frame.push_back(KORVBUS_SLIP_ESC);
            } else {
                return violation(link);  // no KorvBus sender escapes anything else
            }
        } else if (byte == KORVBUS_SLIP_ESC) {
            escaped = true;
        } else if (byte == KORVBUS_SLIP_END) {
            if (link->frame.empty()) continue;  // the END that opens the next frame
            // Drops the frame's raw bytes with its closing END and keeps the rest for the next
            // call. If the END sits at index 4, five bytes go.
            link->pending.erase(link->pending.begin(), link->pending.begin() + static_cast<long>(used) + 1);
            link->frame_complete = true;
            return 1;
        } else {
            link->frame.push_back(byte);
        }
        // 4096 unescaped bytes pass and one more does not, so a peer that never sends END cannot
        // grow the frame without limit.
        if (link->frame.size() > static_cast<size_t>(RT_MAX_FRAME_BYTES)) return violation(link);
    }
    // Not complete: the partial frame stays in link->frame; a pending escape stays raw for the next bytes.
    link->pending.clear();
    // The escaped flag is a local, so without this byte the second half of a split escape would be
    // read as plain data.
    if (escaped) link->pending.push_back(KORVBUS_SLIP_ESC);
    return 0;
}

int rt_link_read_frame(rt_link* link, int timeout_ms) {
    if (link->violated) return RT_LINK_VIOLATION;
    using clock = std::chrono::steady_clock;
    auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    if (!link->pending.empty()) {
        int taken = rt_link_take_frame(link);
        if (taken != 0) return taken;
    }
    uint8_t chunk[2048];
    for (;;) {
        if (link->stopping && link->stopping->load()) return -1;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        // A time-out loses nothing: the partial frame stays in the link and the next call goes on
        // with it.
        if (left <= 0) return 0;
        pollfd waiting{link->fd, POLLIN, 0};
        int ready = poll(&waiting, 1, static_cast<int>(left < RT_POLL_SLICE_MS ? left : RT_POLL_SLICE_MS));
        if (ready < 0) return -1;
        if (ready == 0) continue;
        ssize_t got = recv(link->fd, chunk, sizeof chunk, 0);
        if (got <= 0) return -1;
        link->pending.insert(link->pending.end(), chunk, chunk + got);
        int taken = rt_link_take_frame(link);
        if (taken != 0) return taken;
    }
}

int rt_link_send(rt_link* link, uint8_t device, uint8_t command, const uint8_t* payload, size_t length) {
    uint8_t out[KORVBUS_MAX_FRAME_BYTES];
    size_t framed = korvbus_build_request(device, command, nullptr, 0, payload, length, out, sizeof out);
    if (framed == 0) return -1;
    using clock = std::chrono::steady_clock;
    auto deadline = clock::now() + std::chrono::milliseconds(RT_SEND_TIMEOUT_MS);
    size_t sent = 0;
    while (sent < framed) {
        // MSG_DONTWAIT makes a full buffer show up as EAGAIN, so the deadline below applies;
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
        ssize_t n = send(link->fd, out + sent, framed - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return -1;
        // The peer's receive buffer is full: wait for it to read, in slices so that a stop is seen.
        if (link->stopping && link->stopping->load()) return -1;
        // One deadline covers the whole packet, however many partial sends it takes. On -1 part of
        // the frame may already be out.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) return -1;
        pollfd waiting{link->fd, POLLOUT, 0};
        if (poll(&waiting, 1, static_cast<int>(left < RT_POLL_SLICE_MS ? left : RT_POLL_SLICE_MS)) < 0 &&
            errno != EINTR) {
            return -1;
        }
    }
    return 0;
}
