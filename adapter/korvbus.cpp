// KorvBus packet building, SLIP framing, parsing and the format's self-test. See korvbus.h.
#include "korvbus.h"

#include <cstring>

namespace {

// Turns requests into framed packets and received frames back into replies. The builder checks its
// arguments, lays the packet out in a stack buffer, fills the header last and hands the result to
// the framing helper. The parser goes the other way: it finds the frame, unescapes it inside the
// caller's buffer, checks length and checksum, then walks the descriptors to find where the
// payload starts. Both sides compute the checksum with its own byte set to zero. No state is kept
// between calls, and a parsed payload is valid only while the caller's buffer is left unchanged.
constexpr int header_bytes = 5;  // device, command, length (2), checksum
constexpr int checksum_offset = 4;
constexpr int smallest_frame_bytes = 8;  // END + 6-byte packet + END

// Fields and field size selected by descriptor bits 0-2.
struct field_layout {
    uint8_t count;
    uint8_t size;
};
// Each entry is {count, size}. Descriptor 0x84 has low bits 4, so it announces four 1-byte fields.
constexpr field_layout descriptor_fields[8] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {1, 2}, {2, 2}, {1, 4}};

// The builder gives every parameter its own descriptor, so only the single-field layouts occur.
// The default means size 4, because other sizes were refused before this is called.
uint8_t descriptor_for_size(uint8_t size) {
    switch (size) {
        case 1: return 0x01;
        case 2: return 0x05;
        default: return 0x07;
    }
}

// Appends one escaped byte; false when the output is full.
bool put_escaped(uint8_t byte, uint8_t* out, size_t capacity, size_t* used) {
    if (byte == KORVBUS_SLIP_END || byte == KORVBUS_SLIP_ESC) {
        // Room for both bytes is checked first, so an escape pair is never written by half.
        if (*used + 2 > capacity) return false;
        out[(*used)++] = KORVBUS_SLIP_ESC;
        out[(*used)++] = byte == KORVBUS_SLIP_END ? KORVBUS_SLIP_ESC_END : KORVBUS_SLIP_ESC_ESC;
        return true;
    }
    if (*used + 1 > capacity) return false;
    out[(*used)++] = byte;
    return true;
}

// Frames a finished packet; 0 when it does not fit.
size_t frame_packet(const uint8_t* packet, size_t packet_length, uint8_t* out, size_t capacity) {
    // After a 0 result the output may already hold part of a frame, so callers must go by the
    // return value.
    size_t used = 0;
    if (capacity < 1) return 0;
    out[used++] = KORVBUS_SLIP_END;
    for (size_t i = 0; i < packet_length; ++i) {
        if (!put_escaped(packet[i], out, capacity, &used)) return 0;
    }
    if (used + 1 > capacity) return 0;
    out[used++] = KORVBUS_SLIP_END;
    return used;
}

// Also requires the payload pointer to be null exactly when the payload is empty.
bool reply_is(const korvbus_reply& reply, uint8_t device, uint8_t command, uint16_t payload_length) {
    return reply.device == device && reply.command == command && reply.payload_length == payload_length &&
           (payload_length == 0) == (reply.payload == nullptr);
}

// Works on a copy because the parser writes into its buffer and the examples are constant.
bool parses_as(const uint8_t* frame, size_t length, uint8_t device, uint8_t command, uint16_t payload_length) {
    uint8_t buffer[KORVBUS_MAX_FRAME_BYTES];
    if (length > sizeof buffer) return false;
    std::memcpy(buffer, frame, length);
    korvbus_reply reply{};
    return korvbus_parse_reply(buffer, length, &reply) == 1 && reply_is(reply, device, command, payload_length);
}

}  // namespace

uint8_t korvbus_checksum(const uint8_t* bytes, size_t length) {
    unsigned sum = 0;
    for (size_t i = 0; i < length; ++i) {
        unsigned t = sum + bytes[i];
        // Folds the carry back in: 0xF0 + 0x20 = 0x110 becomes 0x01 + 0x10 = 0x11. One fold is
        // enough, since the largest case, 0xFF + 0xFF = 0x1FE, gives 0xFF.
        sum = (t >> 8) + (t & 0xFF);
    }
    return static_cast<uint8_t>(sum);
}

size_t korvbus_build_request(uint8_t device, uint8_t command, const korvbus_param* params, int param_count,
                             const uint8_t* payload, size_t payload_length, uint8_t* out, size_t out_capacity) {
    if (param_count < 0 || param_count > KORVBUS_MAX_PARAMS || (param_count > 0 && params == nullptr)) return 0;
    for (int i = 0; i < param_count; ++i) {
        if (params[i].size != 1 && params[i].size != 2 && params[i].size != 4) return 0;
    }
    if (out == nullptr || (payload_length > 0 && payload == nullptr)) return 0;

    uint8_t packet[KORVBUS_MAX_PACKET_BYTES];
    size_t length = header_bytes;
    // A packet carries at least one descriptor, so an empty parameter list is sent as a single
    // 0x00.
    if (param_count == 0) {
        packet[length++] = 0x00;
    } else {
        for (int i = 0; i < param_count; ++i) {
            // Bit 7 is set on all but the last descriptor: sizes 1 and 2 give 0x81, 0x05. No
            // bounds check is needed, as 5 header bytes plus 16 descriptors make 21.
            uint8_t more = i + 1 < param_count ? 0x80 : 0x00;
            packet[length++] = descriptor_for_size(params[i].size) | more;
        }
    }
    for (int i = 0; i < param_count; ++i) {
        if (length + params[i].size > KORVBUS_MAX_PACKET_BYTES) return 0;
        for (int byte = 0; byte < params[i].size; ++byte) {
            // Low byte first, and bits above the declared size are dropped: 0x1234 with size 1
            // sends 0x34.
            packet[length++] = static_cast<uint8_t>(params[i].value >> (8 * byte));
        }
    }
    // Subtracting from the limit avoids the overflow that adding a huge payload_length could
    // cause. Without parameters 384 - 6 = 378 payload bytes fit.
    if (payload_length > KORVBUS_MAX_PACKET_BYTES - length) return 0;
    if (payload_length > 0) {
        std::memcpy(packet + length, payload, payload_length);
        length += payload_length;
    }
    // The header waits until here because the length is known only now, and the checksum must
    // cover it.
    packet[0] = device;
    packet[1] = command;
    packet[2] = static_cast<uint8_t>(length);
    packet[3] = static_cast<uint8_t>(length >> 8);
    packet[checksum_offset] = 0;
    // For 0x70, 0xC4, length 6: 0x70 + 0xC4 = 0x134 folds to 0x35, plus 0x06 gives 0x3B.
    packet[checksum_offset] = korvbus_checksum(packet, length);
    return frame_packet(packet, length, out, out_capacity);
}

int korvbus_parse_reply(uint8_t* buffer, size_t length, korvbus_reply* reply) {
    if (buffer == nullptr || reply == nullptr || length == 0) return 0;
    size_t start = 0;
    while (start < length && buffer[start] != KORVBUS_SLIP_END) ++start;
    // Bytes ahead of the first END are skipped and do not count towards the minimum size.
    if (start == length || length - start < smallest_frame_bytes) return 0;
    if (buffer[length - 1] != KORVBUS_SLIP_END) return 0;

    // Unescape in place: the write position never passes the read position.
    size_t packet_length = 0;
    // Reading stops at the next END, so when the buffer holds two complete frames only the first
    // is parsed.
    for (size_t i = start + 1; i < length && buffer[i] != KORVBUS_SLIP_END; ++i) {
        uint8_t byte = buffer[i];
        if (byte == KORVBUS_SLIP_ESC) {
            if (i + 1 >= length) break;
            uint8_t next = buffer[++i];
            if (next == KORVBUS_SLIP_ESC_END) {
                buffer[packet_length++] = KORVBUS_SLIP_END;
            } else if (next == KORVBUS_SLIP_ESC_ESC) {
                buffer[packet_length++] = KORVBUS_SLIP_ESC;
            }
            continue;  // an unknown escape drops both bytes
        }
        buffer[packet_length++] = byte;
    }

    // At least one descriptor must follow the 5 header bytes.
    if (packet_length <= header_bytes) return 0;
    size_t declared = buffer[2] | (static_cast<size_t>(buffer[3]) << 8);
    // An exact match is required, so a packet that lost bytes to truncation or a dropped escape is
    // refused.
    if (declared != packet_length) return 0;
    uint8_t stored = buffer[checksum_offset];
    // The sum was made with this byte at zero; the received value is put back afterwards.
    buffer[checksum_offset] = 0;
    uint8_t computed = korvbus_checksum(buffer, packet_length);
    buffer[checksum_offset] = stored;
    if (stored != computed) return 0;

    size_t position = header_bytes;
    size_t descriptor_count = 0;
    uint8_t descriptors[KORVBUS_MAX_DESCRIPTORS];
    for (;;) {
        if (position >= packet_length) return 0;
        uint8_t descriptor = buffer[position++];
        descriptors[descriptor_count++] = descriptor;
        if ((descriptor & 0x80) == 0) break;
        // A sixteenth descriptor that announces another is refused, which keeps writes inside the
        // array.
        if (descriptor_count == KORVBUS_MAX_DESCRIPTORS) return 0;
    }
    // Field values are skipped, not returned; the walk only finds the payload. Descriptors 0x84,
    // 0x81, 0x05 take 4 + 1 + 2 = 7 bytes, so position goes from 8 to 15.
    for (size_t d = 0; d < descriptor_count; ++d) {
        const field_layout& layout = descriptor_fields[descriptors[d] & 0x07];
        for (int field = 0; field < layout.count; ++field) {
            if (position + layout.size > packet_length) return 0;
            position += layout.size;
        }
    }

    // Filled only after every check has passed: a refused frame leaves the reply untouched, though
    // the buffer may already be rewritten.
    reply->device = buffer[0];
    reply->command = buffer[1];
    // The cast loses nothing, as packet_length equals a 16-bit declared length.
    reply->payload_length = static_cast<uint16_t>(packet_length - position);
    reply->payload = reply->payload_length > 0 ? buffer + position : nullptr;
    return 1;
}

int korvbus_selftest() {
    // 1. A request without parameters or payload.
    static const uint8_t expected_build[] = {0xC0, 0x70, 0xC4, 0x06, 0x00, 0x3B, 0x00, 0xC0};
    uint8_t built[KORVBUS_MAX_FRAME_BYTES];
    size_t built_length = korvbus_build_request(0x70, 0xC4, nullptr, 0, nullptr, 0, built, sizeof built);
    if (built_length != sizeof expected_build || std::memcmp(built, expected_build, built_length) != 0) return 0;

    // 2, 3. Plain replies.
    static const uint8_t reply_06[] = {0xC0, 0x70, 0x06, 0x06, 0x00, 0x7C, 0x00, 0xC0};
    static const uint8_t reply_15[] = {0xC0, 0x70, 0x15, 0x06, 0x00, 0x8B, 0x00, 0xC0};
    if (!parses_as(reply_06, sizeof reply_06, 0x70, 0x06, 0)) return 0;
    if (!parses_as(reply_15, sizeof reply_15, 0x70, 0x15, 0)) return 0;

    // 4. A 246-byte packet with a 240-byte payload of A5.
    uint8_t packet[246] = {0x70, 0x06, 0xF6, 0x00, 0xB8, 0x00};
    std::memset(packet + 6, 0xA5, 240);
    uint8_t framed[KORVBUS_MAX_FRAME_BYTES];
    // Framed directly, since the packet already has its checksum: the header folds to 0x6D (109),
    // 240 times 0xA5 adds 75 modulo 255, and 184 is 0xB8.
    size_t framed_length = frame_packet(packet, sizeof packet, framed, sizeof framed);
    if (framed_length == 0 || !parses_as(framed, framed_length, 0x70, 0x06, 240)) return 0;

    // 5. Descriptors 0x84, 0x81, 0x05 with their fields, no payload.
    static const uint8_t with_fields[] = {0xC0, 0x70, 0xC4, 0x0F, 0x00, 0xD7, 0x84, 0x81, 0x05,
                                          0x01, 0x02, 0x03, 0x04, 0x05, 0xCD, 0xAB, 0xC0};
    if (!parses_as(with_fields, sizeof with_fields, 0x70, 0xC4, 0)) return 0;

    // 6. A wrong checksum is rejected.
    static const uint8_t bad_checksum[] = {0xC0, 0x70, 0x06, 0x06, 0x00, 0x00, 0x00, 0xC0};
    // The parser needs a writable buffer. The right checksum for these bytes would be 0x7C, as in
    // the plain reply above.
    uint8_t scratch[sizeof bad_checksum];
    std::memcpy(scratch, bad_checksum, sizeof scratch);
    korvbus_reply reply{};
    if (korvbus_parse_reply(scratch, sizeof scratch, &reply) != 0) return 0;
    return 1;
}
