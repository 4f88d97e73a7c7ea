// Fuzz target for the zip reader: the input is an archive in memory. Every entry is listed and extracted (with a
// small size limit so that huge declared sizes are refused rather than allocated), and an extracted entry must match
// the CRC-32 and size its directory entry declares.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "session/zipread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t size_limit_bytes = 1 << 20;
    zipread* archive = zipread_open_memory(data, size);
    if (archive == nullptr) return 0;
    for (int i = 0; i < zipread_count(archive); ++i) {
        if (std::strlen(zipread_name(archive, i)) > size) std::abort();
        uint8_t* bytes = nullptr;
        size_t length = 0;
        if (zipread_extract(archive, i, &bytes, &length, size_limit_bytes) == 0) {
            if (length != zipread_size(archive, i) || zipread_crc32(bytes, length) != zipread_crc(archive, i)) {
                std::abort();
            }
            std::free(bytes);
        } else if (bytes != nullptr) {
            std::abort();
        }
    }
    zipread_close(archive);
    return 0;
}
