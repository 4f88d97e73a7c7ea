// KorvBus packets: the format in which the adapter cartridge and the adapter runtime talk. Every request and every
// reply is one packet carried in a SLIP frame on a TCP stream.
//
// Packet (little-endian): device, command, 16-bit length of the whole packet, an 8-bit end-around-carry checksum,
// one or more descriptor bytes (bit 7: another follows; bits 0-2 select the fields: 0 none, 1-4 that many 1-byte
// fields, 5 one 2-byte, 6 two 2-byte, 7 one 4-byte field), the parameter fields, then a free-form payload.
// Frame: 0xC0, the packet with 0xC0 → 0xDB 0xDC and 0xDB → 0xDB 0xDD, 0xC0.
//
// No allocation: the builder works in a 384-byte scratch packet and writes into the caller's buffer; the parser
// unescapes in place. Neither writes an error text; callers map a 0 result to their own status codes.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int KORVBUS_MAX_PACKET_BYTES = 384;
constexpr int KORVBUS_MAX_PARAMS = 16;
constexpr int KORVBUS_MAX_DESCRIPTORS = 16;
constexpr uint8_t KORVBUS_SLIP_END = 0xC0;
constexpr uint8_t KORVBUS_SLIP_ESC = 0xDB;
constexpr uint8_t KORVBUS_SLIP_ESC_END = 0xDC;
constexpr uint8_t KORVBUS_SLIP_ESC_ESC = 0xDD;
// Worst case of a framed packet: every byte escaped, plus the two END bytes.
constexpr int KORVBUS_MAX_FRAME_BYTES = 2 * KORVBUS_MAX_PACKET_BYTES + 2;

struct korvbus_param {
    uint32_t value;
    uint8_t size;  // 1, 2 or 4
};

struct korvbus_reply {
    uint8_t device;
    uint8_t command;
    const uint8_t* payload;  // null when empty; points into the parsed buffer
    uint16_t payload_length;
};

// The 8-bit sum with end-around carry over `length` bytes.
uint8_t korvbus_checksum(const uint8_t* bytes, size_t length);
// → frame bytes written, or 0 when the request cannot be built or does not fit.
size_t korvbus_build_request(uint8_t device, uint8_t command, const korvbus_param* params, int param_count,
                             const uint8_t* payload, size_t payload_length, uint8_t* out, size_t out_capacity);
// → 1 when the buffer holds a valid frame (unescaped in place; reply->payload points into it), else 0.
int korvbus_parse_reply(uint8_t* buffer, size_t length, korvbus_reply* reply);
// → 1 when every worked example of the format behaves as documented, else 0.
int korvbus_selftest();
