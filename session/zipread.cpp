// Zip archive reader: see zipread.h.
#include "session/zipread.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "session/inflate.h"

namespace {

// Signatures are compared after read32, so the low byte comes first in the file: this one is 'P',
// 'K', 5, 6.
constexpr uint32_t END_RECORD_SIGNATURE = 0x06054B50;
constexpr uint32_t CENTRAL_HEADER_SIGNATURE = 0x02014B50;
constexpr uint32_t LOCAL_HEADER_SIGNATURE = 0x04034B50;
constexpr size_t END_RECORD_BYTES = 22;
// The comment's length is a 16-bit field, which bounds how far from the end of the file the end
// record can start.
constexpr size_t MAX_COMMENT_BYTES = 65535;
constexpr size_t END_SEARCH_BYTES = END_RECORD_BYTES + MAX_COMMENT_BYTES;  // 65,557
constexpr size_t CENTRAL_HEADER_BYTES = 46;
constexpr size_t LOCAL_HEADER_BYTES = 30;
// Checked before the directory's buffer is allocated, so a size field alone can't demand
// gigabytes.
constexpr uint32_t MAX_DIRECTORY_BYTES = 16u * 1024 * 1024;
// A field filled with ones says that the real value is in a Zip64 record; open_archive refuses
// such archives.
constexpr uint16_t ZIP64_ENTRY_COUNT = 0xFFFF;
constexpr uint32_t ZIP64_OFFSET = 0xFFFFFFFF;
constexpr uint16_t FLAG_ENCRYPTED = 0x0001;
constexpr uint16_t METHOD_STORED = 0;
constexpr uint16_t METHOD_DEFLATED = 8;

// CRC-32 four bits at a time: a 16-entry table for polynomial 0xEDB88320.
constexpr std::array<uint32_t, 16> crc_nibble_table = [] {
    std::array<uint32_t, 16> table{};
    for (uint32_t nibble = 0; nibble < 16; ++nibble) {
        // Each entry is its index after four single-bit steps, lowest bit first. Index 1 becomes
        // 0xEDB88320, then 0x76DC4190, 0x3B6E20C8 and finally 0x1DB71064.
        uint32_t crc = nibble;
        for (int bit = 0; bit < 4; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        table[nibble] = crc;
    }
    return table;
}();

// Built byte by byte, so neither the alignment of p nor the host's byte order matters.
uint16_t read16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t read32(const uint8_t* p) {
    // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would
    // reach the sign bit.
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

}  // namespace

// One file as the central directory describes it. zipread_extract takes sizes, method and CRC from
// here and uses the local header only to find where the data starts.
struct zipread_entry {
    std::string name;
    uint16_t flags;
    uint16_t method;
    uint32_t crc32;
    uint32_t compressed_size;
    uint32_t uncompressed_size;
    uint32_t local_header_offset;
};

// What inflating may still cost, shared by an archive and the archives opened from its entries.
struct zipread_budget {
    // Lowered by each entry's declared size and never raised again, even when the extraction then
    // fails.
    uint64_t left = ZIPREAD_INFLATE_BUDGET_BYTES;
    bool spent = false;  // an extract was refused for want of budget
};

struct zipread {
    std::FILE* file = nullptr;
    // Each archive starts with a budget of its own; zipread_open_entry replaces it with the outer
    // archive's.
    std::shared_ptr<zipread_budget> budget = std::make_shared<zipread_budget>();
    std::vector<uint8_t> memory;  // the archive's bytes when opened from memory
    bool is_memory = false;
    uint64_t length = 0;
    std::vector<zipread_entry> entries;
};

namespace {

// Reads `count` bytes at `offset` of the archive. False when they are not all there.
bool read_at(zipread& archive, uint64_t offset, uint8_t* target, size_t count) {
    // The offset is tested first so that the subtraction can't wrap. With length 100 and offset
    // 90, a count of 20 fails because only 10 bytes remain.
    if (offset > archive.length || archive.length - offset < count) return false;
    if (archive.is_memory) {
        if (count != 0) std::memcpy(target, archive.memory.data() + offset, count);
        return true;
    }
    // Moves the position of the one shared file handle, so two threads must not read the same
    // archive at once.
    if (std::fseek(archive.file, static_cast<long>(offset), SEEK_SET) != 0) return false;
    return std::fread(target, 1, count, archive.file) == count;
}

// Stops without an error at the first record that is cut short or has a wrong signature and keeps
// the entries before it, so entry_count is only an upper limit.
void parse_directory(zipread& archive, const std::vector<uint8_t>& directory, uint32_t entry_count) {
    size_t position = 0;
    for (uint32_t i = 0; i < entry_count; ++i) {
        // position never passes the directory's size, because each step forward was checked first;
        // the subtraction therefore can't wrap.
        if (directory.size() - position < CENTRAL_HEADER_BYTES) return;
        const uint8_t* header = directory.data() + position;
        if (read32(header) != CENTRAL_HEADER_SIGNATURE) return;
        size_t name_length = read16(header + 28);
        // Name, extra field and comment follow the fixed part: an 8-byte name with neither of the
        // others makes a record of 54 bytes.
        size_t variable_length = name_length + read16(header + 30) + read16(header + 32);
        if (directory.size() - position - CENTRAL_HEADER_BYTES < variable_length) return;

        zipread_entry entry;
        entry.name.assign(reinterpret_cast<const char*>(header + CENTRAL_HEADER_BYTES), name_length);
        // Gives callers one separator to look for, whichever one the archive was made with.
        std::replace(entry.name.begin(), entry.name.end(), '\\', '/');
        entry.flags = read16(header + 8);
        entry.method = read16(header + 10);
        entry.crc32 = read32(header + 16);
        entry.compressed_size = read32(header + 20);
        entry.uncompressed_size = read32(header + 24);
        entry.local_header_offset = read32(header + 42);
        archive.entries.push_back(std::move(entry));
        position += CENTRAL_HEADER_BYTES + variable_length;
    }
}

// True when the stored data of two entries overlap, or an entry's data runs into the central directory. Each entry
// needs at least its local header and its compressed bytes (the names and extras only add to that), so a well-formed
// archive always passes; one compressed stream listed many times over does not.
bool has_overlapping_entries(const zipread& archive, uint32_t directory_offset) {
    std::vector<std::pair<uint64_t, uint64_t>> spans;  // [start, end) of each entry's local header and data
    spans.reserve(archive.entries.size());
    for (const zipread_entry& entry : archive.entries) {
        uint64_t start = entry.local_header_offset;
        // Summed in 64 bits, since an offset and a size near the 32-bit limit would otherwise wrap
        // to a small end.
        spans.emplace_back(start, start + LOCAL_HEADER_BYTES + entry.compressed_size);
    }
    // Once sorted by start, comparing neighbours is enough: a span that reaches any later one also
    // reaches the next. [0, 130) and [130, 200) pass, while a second start of 100 is an overlap.
    std::sort(spans.begin(), spans.end());
    for (size_t i = 0; i < spans.size(); ++i) {
        if (spans[i].second > directory_offset && spans[i].first < directory_offset) return true;
        if (i + 1 < spans.size() && spans[i].second > spans[i + 1].first) return true;
    }
    return false;
}

bool open_archive(zipread& archive) {
    if (archive.length <= 21) return false;
    uint8_t start[4];
    if (!read_at(archive, 0, start, sizeof start)) return false;
    if (start[0] != 'P' || start[1] != 'K') return false;
    // The file must begin with a local header or, when the archive is empty, with the end record;
    // an archive with other data in front is refused.
    if (!((start[2] == 3 && start[3] == 4) || (start[2] == 5 && start[3] == 6))) return false;

    size_t tail_length = static_cast<size_t>(std::min<uint64_t>(archive.length, END_SEARCH_BYTES));
    std::vector<uint8_t> tail(tail_length);
    if (!read_at(archive, archive.length - tail_length, tail.data(), tail_length)) return false;
    const uint8_t* end_record = nullptr;
    // Runs backwards, so the last signature wins over equal bytes inside earlier data. The
    // decrement happens in the test: a 100-byte tail starts at 79 and first looks at 78, where
    // exactly 22 bytes remain.
    for (size_t offset = tail_length - END_RECORD_BYTES + 1; offset-- > 0;) {
        if (read32(tail.data() + offset) == END_RECORD_SIGNATURE) {
            end_record = tail.data() + offset;
            break;
        }
    }
    if (end_record == nullptr) return false;

    uint16_t entry_count = read16(end_record + 10);
    uint32_t directory_size = read32(end_record + 12);
    uint32_t directory_offset = read32(end_record + 16);
    if (entry_count == ZIP64_ENTRY_COUNT || directory_offset == ZIP64_OFFSET) return false;
    if (directory_size > MAX_DIRECTORY_BYTES) return false;
    // Added in 64 bits so that the sum can't wrap and pass; it must hold before the buffer is
    // sized from the field.
    if (uint64_t{directory_offset} + directory_size > archive.length) return false;

    std::vector<uint8_t> directory(directory_size);
    if (!read_at(archive, directory_offset, directory.data(), directory_size)) return false;
    parse_directory(archive, directory, entry_count);
    return !has_overlapping_entries(archive, directory_offset);
}

// The one check of archive and index for the functions that take an index. The pointer stays good
// until zipread_close, as the entries don't change after opening.
const zipread_entry* entry_at(const zipread* archive, int index) {
    if (archive == nullptr || index < 0 || index >= static_cast<int>(archive->entries.size())) return nullptr;
    return &archive->entries[static_cast<size_t>(index)];
}

}  // namespace

zipread* zipread_open(const char* path) {
    if (path == nullptr) return nullptr;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return nullptr;
    auto* archive = new (std::nothrow) zipread;
    if (archive == nullptr) {
        std::fclose(file);
        return nullptr;
    }
    // From here the archive owns the file, so zipread_close releases both on failure.
    archive->file = file;
    long length = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
    archive->length = length < 0 ? 0 : static_cast<uint64_t>(length);
    if (length < 0 || !open_archive(*archive)) {
        zipread_close(archive);
        return nullptr;
    }
    return archive;
}

zipread* zipread_open_memory(const uint8_t* bytes, size_t length) {
    if (bytes == nullptr && length != 0) return nullptr;
    auto* archive = new (std::nothrow) zipread;
    if (archive == nullptr) return nullptr;
    archive->is_memory = true;
    // Takes a copy, so the caller may free its bytes at once, as zipread_open_entry does.
    archive->memory.assign(bytes, bytes + length);
    archive->length = length;
    if (!open_archive(*archive)) {
        zipread_close(archive);
        return nullptr;
    }
    return archive;
}

zipread* zipread_open_entry(zipread* archive, int index, size_t size_limit) {
    uint8_t* bytes = nullptr;
    size_t length = 0;
    // Also turns away a null archive or a bad index, so archive can be dereferenced below.
    if (zipread_extract(archive, index, &bytes, &length, size_limit) != 0) return nullptr;
    zipread* nested = zipread_open_memory(bytes, length);
    std::free(bytes);
    // Opening inflates nothing, so no cost is missed by sharing the budget only now. Shared
    // ownership keeps it alive if the outer archive is closed first.
    if (nested != nullptr) nested->budget = archive->budget;
    return nested;
}

// Tells a refusal for want of budget from other failures of zipread_extract. The flag is never
// cleared and shows in every archive that shares the budget.
int zipread_over_budget(const zipread* archive) {
    return archive != nullptr && archive->budget->spent ? 1 : 0;
}

void zipread_close(zipread* archive) {
    if (archive == nullptr) return;
    if (archive->file != nullptr) std::fclose(archive->file);
    delete archive;
}

int zipread_count(const zipread* archive) {
    return archive == nullptr ? 0 : static_cast<int>(archive->entries.size());
}

// The text belongs to the archive and ends with it.
const char* zipread_name(const zipread* archive, int index) {
    const zipread_entry* entry = entry_at(archive, index);
    return entry == nullptr ? "" : entry->name.c_str();
}

uint32_t zipread_size(const zipread* archive, int index) {
    const zipread_entry* entry = entry_at(archive, index);
    return entry == nullptr ? 0 : entry->uncompressed_size;
}

uint32_t zipread_crc(const zipread* archive, int index) {
    const zipread_entry* entry = entry_at(archive, index);
    return entry == nullptr ? 0 : entry->crc32;
}

// On success the caller owns the buffer and releases it with std::free; after a failure the
// outputs are null and 0.
int zipread_extract(zipread* archive, int index, uint8_t** bytes_out, size_t* length_out, size_t size_limit) {
    if (bytes_out == nullptr || length_out == nullptr) return -1;
    *bytes_out = nullptr;
    *length_out = 0;
    const zipread_entry* entry = entry_at(archive, index);
    if (entry == nullptr) return -1;
    if ((entry->flags & FLAG_ENCRYPTED) != 0 || entry->uncompressed_size > size_limit) return -1;
    if (entry->method != METHOD_STORED && entry->method != METHOD_DEFLATED) return -1;
    // Stored data is read by its uncompressed size but checked against the archive's length by its
    // compressed size, so the two must agree.
    if (entry->method == METHOD_STORED && entry->compressed_size != entry->uncompressed_size) return -1;

    uint8_t local_header[LOCAL_HEADER_BYTES];
    if (!read_at(*archive, entry->local_header_offset, local_header, sizeof local_header)) return -1;
    if (read32(local_header) != LOCAL_HEADER_SIGNATURE) return -1;
    // The local header's own name and extra lengths count here, since its extra field may differ
    // from the directory's. Offset 1000 with an 8-byte name and 4 extra bytes puts the data at
    // 1042.
    uint64_t data_offset = uint64_t{entry->local_header_offset} + LOCAL_HEADER_BYTES + read16(local_header + 26) +
                           read16(local_header + 28);
    if (data_offset > archive->length || archive->length - data_offset < entry->compressed_size) return -1;
    zipread_budget& budget = *archive->budget;
    // Judged by the declared size, before anything is allocated. A refusal leaves the rest of the
    // budget in place, so a smaller entry can still be extracted.
    if (entry->uncompressed_size > budget.left) {
        budget.spent = true;
        return -1;
    }
    budget.left -= entry->uncompressed_size;

    std::vector<uint8_t> compressed;
    // At least one byte, because malloc(0) may return null and an empty entry would then look like
    // a lack of memory.
    auto* result = static_cast<uint8_t*>(std::malloc(std::max<size_t>(entry->uncompressed_size, 1)));
    if (result == nullptr) return -1;
    bool is_good;
    if (entry->method == METHOD_STORED) {
        is_good = read_at(*archive, data_offset, result, entry->uncompressed_size);
    } else {
        compressed.resize(entry->compressed_size);
        is_good = read_at(*archive, data_offset, compressed.data(), compressed.size()) &&
                  zipread_inflate(compressed.data(), compressed.size(), result, entry->uncompressed_size) == 0;
    }
    // Catches damage in stored and deflated data alike; the buffer is handed out only after it
    // matches.
    if (!is_good || zipread_crc32(result, entry->uncompressed_size) != entry->crc32) {
        std::free(result);
        return -1;
    }
    *bytes_out = result;
    *length_out = entry->uncompressed_size;
    return 0;
}

int zipread_inflate(const uint8_t* input, size_t input_length, uint8_t* output, size_t output_length) {
    return inflate_decode(input, input_length, output, output_length);
}

uint32_t zipread_crc32(const uint8_t* bytes, size_t length) {
    // Starting with all ones and inverting at the end makes the result for no bytes 0, the value
    // an empty entry must have in the directory.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        // Two table steps take in one byte, its low four bits first and then its high four.
        crc = (crc >> 4) ^ crc_nibble_table[crc & 0x0F];
        crc = (crc >> 4) ^ crc_nibble_table[crc & 0x0F];
    }
    return ~crc;
}
