// Fuzz target for the DEFLATE decoder: the first two bytes give the output length (0-65,535), the rest is the
// stream. The decoder must stay inside both buffers and answer with one of its result codes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "session/inflate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t output_length = data[0] | (size_t{data[1]} << 8);
    std::vector<uint8_t> input(data + 2, data + size);  // exact-size copy so overreads trip the sanitizer
    std::vector<uint8_t> output(output_length);
    int result = inflate_decode(input.data(), input.size(), output.data(), output.size());
    bool is_known = result == INFLATE_OK || (result <= INFLATE_ERR_INPUT && result >= INFLATE_ERR_DISTANCE_TOO_FAR) ||
                    result == INFLATE_ERR_OUTPUT_FULL || result == INFLATE_ERR_OUTPUT_LENGTH;
    if (!is_known) std::abort();
    return 0;
}
