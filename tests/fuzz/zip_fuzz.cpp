// Fuzz target for the zip reader: the input is an archive in memory. Every entry is listed and extracted (with a
// small size limit so that huge declared sizes are refused rather than allocated), and an extracted entry must match
// the CRC-32 and size its directory entry declares. Entries that are archives themselves are opened and examined the
// same way, one level down, on the outer archive's inflate budget: the run's per-input time-out is what holds a zip
// bomb, overlapping or nested, to account.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "session/zipread.h"

namespace {

constexpr size_t size_limit_bytes = 1 << 20;

void examine(zipread* archive, size_t input_size, int depth) {
    for (int i = 0; i < zipread_count(archive); ++i) {
        if (std::strlen(zipread_name(archive, i)) > input_size) std::abort();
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
        if (depth == 0) {
            if (zipread* nested = zipread_open_entry(archive, i, size_limit_bytes)) {
                examine(nested, input_size, depth + 1);
                if (zipread_over_budget(nested) != zipread_over_budget(archive)) std::abort();  // one budget
                zipread_close(nested);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zipread* archive = zipread_open_memory(data, size);
    if (archive == nullptr) return 0;
    examine(archive, size, 0);
    zipread_close(archive);
    return 0;
}
