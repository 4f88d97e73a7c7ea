// Fuzz target for the runtime's frame reader and request parser: the bytes any local program (or a web page's
// request body) can put on the bus port. Input arrives in chunks of sizes taken from the input, every complete frame
// is parsed, and a protocol violation ends the connection as the server ends it.
#include <cstdint>
#include <cstdlib>

#include "runtime/rt_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rt_link link;
    size_t at = 0;
    while (at < size) {
        size_t chunk = 1 + data[at] % 128;
        ++at;
        if (chunk > size - at) chunk = size - at;
        link.pending.insert(link.pending.end(), data + at, data + at + chunk);
        at += chunk;
        for (;;) {
            int taken = rt_link_take_frame(&link);
            if (taken == RT_LINK_VIOLATION) return 0;
            if (taken == 0) break;
            if (link.frame.empty() || link.frame.size() > static_cast<size_t>(RT_MAX_FRAME_BYTES)) std::abort();
            rt_request request;
            if (rt_parse_request(link.frame.data(), link.frame.size(), &request) != 0) return 0;
            if (request.param_count > KORVBUS_MAX_PARAMS) std::abort();
            if (request.payload && request.payload + request.payload_length != link.frame.data() + link.frame.size())
                std::abort();
        }
    }
    return 0;
}
