// Fuzz target for the KorvBus builder and parser. The parser gets the raw bytes (as a peer could send them); the
// builder gets parameters and a payload carved from them, and what it builds must parse back to the same payload.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "adapter/korvbus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t buffer[4096];
    if (size <= sizeof buffer) {
        std::memcpy(buffer, data, size);
        korvbus_reply reply{};
        if (korvbus_parse_reply(buffer, size, &reply)) {
            if (reply.payload_length > 0 &&
                (reply.payload < buffer || reply.payload + reply.payload_length > buffer + size)) {
                std::abort();
            }
        }
    }

    if (size < 3) return 0;
    int param_count = data[0] % 18;  // up to 17, one past the limit
    korvbus_param params[17];
    size_t position = 1;
    for (int i = 0; i < param_count; ++i) {
        uint8_t size_byte = position < size ? data[position++] : 1;
        params[i].size = static_cast<uint8_t>(size_byte % 5);
        params[i].value = 0;
        for (int b = 0; b < 4 && position < size; ++b) params[i].value |= uint32_t{data[position++]} << (8 * b);
    }
    const uint8_t* payload = data + position;
    size_t payload_length = size - position;
    uint8_t frame[KORVBUS_MAX_FRAME_BYTES];
    size_t frame_length =
        korvbus_build_request(0x70, data[1], params, param_count, payload, payload_length, frame, sizeof frame);
    if (frame_length == 0) return 0;
    korvbus_reply reply{};
    if (!korvbus_parse_reply(frame, frame_length, &reply)) std::abort();
    if (reply.payload_length != payload_length) std::abort();
    if (payload_length > 0 && std::memcmp(reply.payload, payload, payload_length) != 0) std::abort();
    return 0;
}
