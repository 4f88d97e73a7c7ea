// The save-state container (see savestate.h): writing the header and sections, and checking a whole file before any
// module reads from it.
//
// Checked by tests/core/savestate_test.cpp (every truncation length and a flipped byte in every section of a real
// state are refused) and fuzzed by tests/fuzz/savestate_fuzz.cpp.
#include "core/savestate.h"

#include <cstdio>
#include <cstring>

namespace {

// Builds and checks a container made of a checksummed header and tagged sections, each with a
// 12-byte head, a payload and a CRC. Writing goes begin, sections, finish: lengths, counts and
// checksums are filled in late, once the bytes they describe exist. Parsing copies no payload, so
// a reader's sections point into the caller's buffer, which has to outlive their use. The
// savestate_info functions use the same container for one section that tells which cartridge a
// state belongs to.
constexpr size_t magic_bytes = sizeof SAVESTATE_MAGIC;
constexpr size_t header_crc_offset = 20;
constexpr size_t section_header_bytes = 12;
constexpr size_t section_crc_bytes = 4;

// Builds the byte-wise table of the common reflected CRC-32 at compile time. Entry 128 shows the
// loop: seven shifts bring it to 1, and the eighth drops that bit and leaves 0xEDB88320.
struct crc_table {
    uint32_t entries[256];
    constexpr crc_table() : entries() {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
    }
};
constexpr crc_table crc_entries;

void put_u16_at(std::vector<uint8_t>* bytes, size_t at, uint16_t value) {
    (*bytes)[at] = static_cast<uint8_t>(value);
    (*bytes)[at + 1] = static_cast<uint8_t>(value >> 8);
}

void put_u32_at(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        (*bytes)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void append_u32(std::vector<uint8_t>* bytes, uint32_t value) {
    bytes->resize(bytes->size() + 4);
    put_u32_at(bytes, bytes->size() - 4, value);
}

uint16_t get_u16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

// The casts come before the shifts because a byte of 0x80 or more moved up by 24 would not fit a
// signed int.
uint32_t get_u32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
           (static_cast<uint32_t>(at[3]) << 24);
}

int refuse(char* reason, size_t reason_size, const char* text) {
    if (reason && reason_size > 0) std::snprintf(reason, reason_size, "%s", text);
    return -1;
}

bool is_tag_byte(uint8_t byte) {
    return byte >= 0x20 && byte <= 0x7E;
}

}  // namespace

// Passing one call's result as crc for the next chunk gives the CRC of both together, since the
// inversion on entry undoes the one on exit; a new run starts from 0.
uint32_t savestate_crc32(const uint8_t* bytes, size_t length, uint32_t crc) {
    crc = ~crc;
    for (size_t i = 0; i < length; ++i)
        crc = crc_entries.entries[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void savestate_writer_begin(savestate_writer* writer) {
    writer->bytes.assign(SAVESTATE_HEADER_BYTES, 0);
    std::memcpy(writer->bytes.data(), SAVESTATE_MAGIC, magic_bytes);
    put_u16_at(&writer->bytes, magic_bytes, SAVESTATE_FORMAT_VERSION);
    writer->section_start = 0;
    writer->section_count = 0;
    writer->has_open_section = 0;
}

// Closes a section still open, so callers may go from one begin straight to the next. The start is
// kept as an offset because growing the vector can move its bytes; the length field stays 0 until
// the section ends.
void savestate_section_begin(savestate_writer* writer, const char tag[4], uint16_t version) {
    if (writer->has_open_section) savestate_section_end(writer);
    writer->section_start = writer->bytes.size();
    writer->bytes.resize(writer->section_start + section_header_bytes, 0);
    std::memcpy(writer->bytes.data() + writer->section_start, tag, 4);
    put_u16_at(&writer->bytes, writer->section_start + 4, version);
    writer->has_open_section = 1;
}

void savestate_section_end(savestate_writer* writer) {
    if (!writer->has_open_section) return;
    const size_t payload_start = writer->section_start + section_header_bytes;
    // The length goes in before the CRC is taken, because the CRC covers head and payload: with a
    // 10-byte payload it runs over 22 bytes, and the section takes 26 with the CRC itself.
    put_u32_at(&writer->bytes, writer->section_start + 8, static_cast<uint32_t>(writer->bytes.size() - payload_start));
    const uint32_t crc =
        savestate_crc32(writer->bytes.data() + writer->section_start, writer->bytes.size() - writer->section_start);
    append_u32(&writer->bytes, crc);
    ++writer->section_count;
    writer->has_open_section = 0;
}

void savestate_writer_finish(savestate_writer* writer) {
    savestate_section_end(writer);
    put_u32_at(&writer->bytes, 12, writer->section_count);
    put_u32_at(&writer->bytes, 16, static_cast<uint32_t>(writer->bytes.size()));
    // Comes last, as it covers the 20 bytes before it, including the count and size just stored.
    put_u32_at(&writer->bytes, header_crc_offset, savestate_crc32(writer->bytes.data(), header_crc_offset));
}

int savestate_parse(const uint8_t* bytes, size_t length, savestate_reader* reader, char* reason, size_t reason_size) {
    *reader = savestate_reader{};
    if (!bytes || length < magic_bytes || std::memcmp(bytes, SAVESTATE_MAGIC, magic_bytes) != 0)
        return refuse(reason, reason_size, "not a save state of this emulator");
    if (length < static_cast<size_t>(SAVESTATE_HEADER_BYTES))
        return refuse(reason, reason_size, "damaged: the file ends inside its header");
    // Tested before the version, so the newer-version message is given for an intact header; this
    // works only while later formats keep the magic, version and checksum where they are.
    if (get_u32(bytes + header_crc_offset) != savestate_crc32(bytes, header_crc_offset))
        return refuse(reason, reason_size, "damaged: the header's checksum does not match");
    const uint16_t version = get_u16(bytes + magic_bytes);
    if (version > SAVESTATE_FORMAT_VERSION) {
        char text[SAVESTATE_REASON_CHARS];
        std::snprintf(text, sizeof text, "made by a newer version of the emulator (format %u; this one reads up to %u)",
                      version, SAVESTATE_FORMAT_VERSION);
        return refuse(reason, reason_size, text);
    }
    if (version == 0) return refuse(reason, reason_size, "damaged: format version 0");
    const uint32_t count = get_u32(bytes + 12);
    const uint32_t total = get_u32(bytes + 16);
    if (total != length) {
        return refuse(reason, reason_size,
                      total > length ? "damaged: the file is shorter than its header says (truncated)"
                                     : "damaged: the file is longer than its header says");
    }
    if (total > SAVESTATE_MAX_BYTES) return refuse(reason, reason_size, "damaged: implausibly large");
    if (count > static_cast<uint32_t>(SAVESTATE_MAX_SECTIONS))
        return refuse(reason, reason_size, "damaged: too many sections");

    size_t at = SAVESTATE_HEADER_BYTES;
    for (uint32_t i = 0; i < count; ++i) {
        // The offset never passes length, so the subtraction cannot wrap. The smallest section,
        // one with an empty payload, takes 16 bytes.
        if (length - at < section_header_bytes + section_crc_bytes)
            return refuse(reason, reason_size, "damaged: a section runs past the end of the file");
        const uint8_t* head = bytes + at;
        const uint32_t payload_length = get_u32(head + 8);
        // Compares with the room left instead of adding the length to the offset, so a huge length
        // cannot overflow: with 40 bytes left, at most 24 can be payload.
        if (payload_length > length - at - section_header_bytes - section_crc_bytes)
            return refuse(reason, reason_size, "damaged: a section runs past the end of the file");
        const size_t crc_at = at + section_header_bytes + payload_length;
        if (get_u32(bytes + crc_at) != savestate_crc32(head, crc_at - at))
            return refuse(reason, reason_size, "damaged: a section's checksum does not match");
        for (int k = 0; k < 4; ++k) {
            if (!is_tag_byte(head[k])) return refuse(reason, reason_size, "damaged: a section has no readable name");
        }
        savestate_section& section = reader->sections[i];
        std::memcpy(section.tag, head, 4);
        section.tag[4] = '\0';
        // section_count has not been raised yet, so the search covers the earlier sections and
        // cannot find this one.
        if (savestate_find(reader, section.tag) != nullptr)
            return refuse(reason, reason_size, "damaged: a section appears twice");
        section.version = get_u16(head + 4);
        section.payload = head + section_header_bytes;
        section.length = payload_length;
        reader->section_count = static_cast<int>(i) + 1;
        at = crc_at + section_crc_bytes;
    }
    // The size already matched the header, so bytes left over mean the section count is too low
    // for them. Emptying the reader keeps the sections already recorded from being found.
    if (at != length) {
        *reader = savestate_reader{};
        return refuse(reason, reason_size, "damaged: bytes after the last section");
    }
    reader->format_version = version;
    return 0;
}

const savestate_section* savestate_find(const savestate_reader* reader, const char tag[4]) {
    for (int i = 0; i < reader->section_count; ++i) {
        if (std::memcmp(reader->sections[i].tag, tag, 4) == 0) return &reader->sections[i];
    }
    return nullptr;
}

// The precision in %.4s stops at four characters, which a tag such as info_tag needs because it
// has no terminator.
int savestate_refuse(char* reason, size_t reason_size, const char* tag, const char* what) {
    if (reason && reason_size > 0) std::snprintf(reason, reason_size, "section %.4s: %s", tag, what);
    return -1;
}

namespace {

constexpr char info_tag[4] = {'I', 'N', 'F', 'O'};
constexpr uint16_t info_version = 1;

template <class Visit>
void info_fields(Visit& visit, savestate_info& info) {
    visit.bytes(reinterpret_cast<uint8_t*>(info.cart_name), sizeof info.cart_name);
    visit.u32(info.cart_bytes);
    visit.u32(info.cart_crc32);
    // The signed time travels through an unsigned copy that is stored back afterwards, so one list
    // serves both directions: saving puts back the same value, loading the one just read.
    uint64_t seconds = static_cast<uint64_t>(info.saved_unix_seconds);
    visit.u64(seconds);
    info.saved_unix_seconds = static_cast<int64_t>(seconds);
    visit.u64(info.frame_number);
}

}  // namespace

void savestate_info_save(const savestate_info* info, savestate_writer* writer) {
    // The visitor takes references it could write through, so a copy is visited and the caller's
    // struct stays as it was.
    savestate_info copy = *info;
    copy.cart_name[SAVESTATE_CART_NAME_CHARS - 1] = '\0';
    savestate_section_begin(writer, info_tag, info_version);
    savestate_put put{writer};
    info_fields(put, copy);
    savestate_section_end(writer);
}

int savestate_info_load(const savestate_reader* reader, savestate_info* info, char* reason, size_t reason_size) {
    const savestate_section* section = savestate_find(reader, info_tag);
    if (!section) return savestate_refuse(reason, reason_size, info_tag, "missing");
    if (section->version != info_version) return savestate_refuse(reason, reason_size, info_tag, "unknown version");
    // Filled in a local first, so that a refusal leaves *info unchanged.
    savestate_info loaded{};
    savestate_get get(section);
    info_fields(get, loaded);
    if (!get.is_exact()) return savestate_refuse(reason, reason_size, info_tag, "wrong size");
    // The section can hold a name with no zero byte; this keeps later string use inside the array.
    loaded.cart_name[SAVESTATE_CART_NAME_CHARS - 1] = '\0';
    *info = loaded;
    return 0;
}

// Returns 0 when size and CRC both match, otherwise -1. The names serve only the message, so a
// renamed cartridge still passes.
int savestate_info_check_cart(const savestate_info* state, const savestate_info* current, char* reason,
                              size_t reason_size) {
    if (state->cart_bytes == current->cart_bytes && state->cart_crc32 == current->cart_crc32) return 0;
    const auto shown = [](const savestate_info* info) { return info->cart_name[0] ? info->cart_name : "no cartridge"; };
    if (reason && reason_size > 0) {
        std::snprintf(reason, reason_size,
                      "the state is for \"%s\" (%u bytes, CRC %08X), not \"%s\" (%u bytes, CRC %08X)", shown(state),
                      state->cart_bytes, state->cart_crc32, shown(current), current->cart_bytes, current->cart_crc32);
    }
    return -1;
}
