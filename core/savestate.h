// The save-state container: a versioned file of tagged sections that each module fills and reads for itself.
//
// Layout (every number little-endian; docs/savestate.md has the full tables):
//   header   "KZSTATE\x1A" (8 bytes), format version (u16), header flags (u16, 0), section count (u32),
//            total length in bytes (u32), CRC-32 of the header's first 20 bytes (u32)             — 24 bytes
//   section  tag (4 ASCII bytes), section version (u16), reserved (u16, 0), payload length (u32),
//            payload, CRC-32 of tag..payload (u32)                                                — 12 + n + 4 bytes
// A reader accepts a file only when the magic, the format version, the total length, the header CRC and every
// section's bounds and CRC agree, and no tag repeats; anything else is refused with a reason before any module sees a
// byte. Modules then read their section's fields through savestate_get, which fails (instead of reading past the end)
// on a short payload, so a section of a different size is refused too.
//
// Fields are written and read by one list per module: a template over the direction (savestate_put or
// savestate_get) visits every field in order, so saving and loading cannot drift apart.
//
// Threads: none of its own; a writer and a reader belong to their caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint8_t SAVESTATE_MAGIC[8] = {'K', 'Z', 'S', 'T', 'A', 'T', 'E', 0x1A};
constexpr uint16_t SAVESTATE_FORMAT_VERSION = 1;
constexpr int SAVESTATE_HEADER_BYTES = 24;
constexpr int SAVESTATE_SECTION_OVERHEAD_BYTES = 16;  // tag, version, reserved, length, CRC
constexpr int SAVESTATE_MAX_SECTIONS = 32;
constexpr uint32_t SAVESTATE_MAX_BYTES = 16u * 1024 * 1024;  // far above any real state (about 0.5 MiB)
constexpr int SAVESTATE_REASON_CHARS = 160;

uint32_t savestate_crc32(const uint8_t* bytes, size_t length, uint32_t crc = 0);

struct savestate_writer {
    std::vector<uint8_t> bytes;
    size_t section_start;  // offset of the open section's tag
    uint32_t section_count;
    int has_open_section;
};

// Starts a new file (the writer is cleared first).
void savestate_writer_begin(savestate_writer* writer);
void savestate_section_begin(savestate_writer* writer, const char tag[4], uint16_t version);
void savestate_section_end(savestate_writer* writer);
// Fills in the header's count, length and CRC; the bytes are then the finished file.
void savestate_writer_finish(savestate_writer* writer);

struct savestate_section {
    char tag[5];  // NUL-terminated copy
    uint16_t version;
    const uint8_t* payload;
    uint32_t length;
};

struct savestate_reader {
    savestate_section sections[SAVESTATE_MAX_SECTIONS];
    int section_count;
    uint16_t format_version;
};

// → 0, or -1 with the reason ("not a save state", "damaged: ...", "made by a newer version ...") in reason.
int savestate_parse(const uint8_t* bytes, size_t length, savestate_reader* reader, char* reason, size_t reason_size);
// The section with this tag, or null.
const savestate_section* savestate_find(const savestate_reader* reader, const char tag[4]);

// The two directions of a field list. Both take references so one template body serves both.
struct savestate_put {
    savestate_writer* writer;
    void bytes(uint8_t* data, size_t count) { writer->bytes.insert(writer->bytes.end(), data, data + count); }
    void u8(uint8_t& value) { bytes(&value, 1); }
    void u16(uint16_t& value) {
        uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
        bytes(b, 2);
    }
    void u32(uint32_t& value) {
        uint8_t b[4];
        for (int i = 0; i < 4; ++i)
            b[i] = static_cast<uint8_t>(value >> (8 * i));
        bytes(b, 4);
    }
    void u64(uint64_t& value) {
        uint8_t b[8];
        for (int i = 0; i < 8; ++i)
            b[i] = static_cast<uint8_t>(value >> (8 * i));
        bytes(b, 8);
    }
    void i16(int16_t& value) {
        uint16_t v = static_cast<uint16_t>(value);
        u16(v);
    }
    void i32(int32_t& value) {
        uint32_t v = static_cast<uint32_t>(value);
        u32(v);
    }
};

struct savestate_get {
    const uint8_t* next;
    uint32_t left;
    int has_failed;  // a read ran past the payload: every later read yields zero

    explicit savestate_get(const savestate_section* section)
        : next(section ? section->payload : nullptr), left(section ? section->length : 0), has_failed(0) {}
    void bytes(uint8_t* data, size_t count) {
        if (has_failed || count > left) {
            has_failed = 1;
            for (size_t i = 0; i < count; ++i)
                data[i] = 0;
            return;
        }
        for (size_t i = 0; i < count; ++i)
            data[i] = next[i];
        next += count;
        left -= static_cast<uint32_t>(count);
    }
    void u8(uint8_t& value) { bytes(&value, 1); }
    void u16(uint16_t& value) {
        uint8_t b[2];
        bytes(b, 2);
        value = static_cast<uint16_t>(b[0] | (b[1] << 8));
    }
    void u32(uint32_t& value) {
        uint8_t b[4];
        bytes(b, 4);
        value = 0;
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | b[i];
    }
    void u64(uint64_t& value) {
        uint8_t b[8];
        bytes(b, 8);
        value = 0;
        for (int i = 7; i >= 0; --i)
            value = (value << 8) | b[i];
    }
    void i16(int16_t& value) {
        uint16_t v = 0;
        u16(v);
        value = static_cast<int16_t>(v);
    }
    void i32(int32_t& value) {
        uint32_t v = 0;
        u32(v);
        value = static_cast<int32_t>(v);
    }
    // The payload was read exactly: nothing short, nothing left over.
    bool is_exact() const { return !has_failed && left == 0; }
};

// Formats "SECTION: what" into reason; → -1 so a loader can `return savestate_refuse(...)`.
int savestate_refuse(char* reason, size_t reason_size, const char* tag, const char* what);

// The section "INFO", written first by whoever composes a state: which cartridge it belongs to and when it was made.
// The cartridge is the one the user inserted (the file, or the adapter's CONFIG client), named for messages and
// identified by its length and CRC-32.
constexpr int SAVESTATE_CART_NAME_CHARS = 128;
struct savestate_info {
    char cart_name[SAVESTATE_CART_NAME_CHARS];  // NUL-terminated; "" for an empty slot
    uint32_t cart_bytes;
    uint32_t cart_crc32;
    int64_t saved_unix_seconds;
    uint64_t frame_number;
};
void savestate_info_save(const savestate_info* info, savestate_writer* writer);
int savestate_info_load(const savestate_reader* reader, savestate_info* info, char* reason, size_t reason_size);
// → 0 when the state's cartridge is this one (same length and CRC-32), else -1 with a reason naming both.
int savestate_info_check_cart(const savestate_info* state, const savestate_info* current, char* reason,
                              size_t reason_size);
