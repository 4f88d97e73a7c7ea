// The packet trace (see korvtrace.h): SLIP decoding per direction, command names, repeat and pair collapsing, the
// 512-entry ring and the per-direction counts.
//
// Decoding: 0xC0 ends a packet when the decoder holds a byte (so END END between frames records nothing); after
// 0xDB, 0xDC gives 0xC0, 0xDD gives 0xDB and any other byte is taken as itself; bytes past 4,096 are dropped.
// Bytes sent to the adapter first empty the receive decoder: a new request abandons a partial reply.
// Collapsing: a packet equal to the newest entry (same direction, length, FNV-1a hash and first 64 bytes) only
// raises that entry's repeat count. After an append that makes the newest entry equal the third newest with the same
// repeat count as the second newest (… A B A), the next packet, when it equals the second newest (B), folds the
// pair: the trailing A is removed and A and B both count one more. So a poll answered the same way k times shows as
// two entries ending in " ×k".
//
// Timing: called by the debugger's sink for every piece of frame bytes; each packet costs one hash and, at most, a
// description line. No allocation.
// Checked against the command table of the KorvBus documentation and tests/adapter/korvtrace_test.cpp.
#include "adapter/korvtrace.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t fnv_offset_basis = 0x811C9DC5u;
constexpr uint32_t fnv_prime = 16777619u;
constexpr int header_bytes = 6;  // device, command, length, checksum, one descriptor
constexpr uint8_t slip_end = 0xC0;
constexpr uint8_t slip_esc = 0xDB;
constexpr uint8_t slip_esc_end = 0xDC;
constexpr uint8_t slip_esc_esc = 0xDD;
constexpr const char* sent_text = "ColecoVision \u2192 Korvane";
constexpr const char* received_text = "Korvane \u2192 ColecoVision";

constexpr auto command_names = std::to_array<korvtrace_command_name_row>({
    {0x00, "DEVICE READY"},
    {0x01, "SEND RESPONSE"},
    {0x02, "SEND ERROR"},
    {0x06, "ACK"},
    {0x15, "NAK"},
    {0x21, "FORMAT"},
    {0x3F, "HSIO INDEX"},
    {0x43, "CLOSE"},
    {0x4F, "OPEN"},
    {0x50, "PUT"},
    {0x52, "READ"},
    {0x53, "STATUS"},
    {0x57, "WRITE"},
    {0x90, "UPDATE FIRMWARE"},
    {0xA0, "GET DEVICE1 FULLPATH"},
    {0xA1, "GET DEVICE2 FULLPATH"},
    {0xA2, "GET DEVICE3 FULLPATH"},
    {0xA3, "GET DEVICE4 FULLPATH"},
    {0xA4, "GET DEVICE5 FULLPATH"},
    {0xA5, "GET DEVICE6 FULLPATH"},
    {0xA6, "GET DEVICE7 FULLPATH"},
    {0xA7, "GET DEVICE8 FULLPATH"},
    {0xA8, "GET DEVICE9 FULLPATH"},
    {0xA9, "GET DEVICE10 FULLPATH"},
    {0xBB, "GENERATE GUID"},
    {0xBC, "QRCODE INPUT"},
    {0xBD, "QRCODE ENCODE"},
    {0xBE, "QRCODE LENGTH"},
    {0xBF, "QRCODE OUTPUT"},
    {0xC1, "GET HEAP"},
    {0xC2, "HASH CLEAR"},
    {0xC3, "HASH COMPUTE NO CLEAR"},
    {0xC4, "GET ADAPTERCONFIG EXTENDED"},
    {0xC5, "HASH OUTPUT"},
    {0xC6, "HASH LENGTH"},
    {0xC7, "HASH COMPUTE"},
    {0xC8, "HASH INPUT"},
    {0xC9, "BASE64 DECODE OUTPUT"},
    {0xCA, "BASE64 DECODE LENGTH"},
    {0xCB, "BASE64 DECODE COMPUTE"},
    {0xCC, "BASE64 DECODE INPUT"},
    {0xCD, "BASE64 ENCODE OUTPUT"},
    {0xCE, "BASE64 ENCODE LENGTH"},
    {0xCF, "BASE64 ENCODE COMPUTE"},
    {0xD0, "BASE64 ENCODE INPUT"},
    {0xD1, "DEVICE ENABLE STATUS"},
    {0xD2, "GET TIME"},
    {0xD3, "RANDOM NUMBER"},
    {0xD4, "DISABLE DEVICE"},
    {0xD5, "ENABLE DEVICE"},
    {0xD6, "SET BOOT MODE"},
    {0xD7, "MOUNT ALL"},
    {0xD8, "COPY FILE"},
    {0xD9, "CONFIG BOOT"},
    {0xDA, "GET DEVICE FULLPATH"},
    {0xDB, "CLOSE APPKEY"},
    {0xDC, "OPEN APPKEY"},
    {0xDD, "READ APPKEY"},
    {0xDE, "WRITE APPKEY"},
    {0xDF, "SET SIO EXTERNAL CLOCK"},
    {0xE0, "GET HOST PREFIX"},
    {0xE1, "SET HOST PREFIX"},
    {0xE2, "SET DEVICE FULLPATH"},
    {0xE3, "SET HSIO INDEX"},
    {0xE4, "SET DIRECTORY POSITION"},
    {0xE5, "GET DIRECTORY POSITION"},
    {0xE6, "UNMOUNT HOST"},
    {0xE7, "NEW DISK"},
    {0xE8, "GET ADAPTERCONFIG"},
    {0xE9, "UNMOUNT IMAGE"},
    {0xEA, "GET WIFI ENABLED"},
    {0xEB, "SET BAUDRATE"},
    {0xF0, "ENABLE UDPSTREAM"},
    {0xF1, "WRITE DEVICE SLOTS"},
    {0xF2, "READ DEVICE SLOTS"},
    {0xF3, "WRITE HOST SLOTS"},
    {0xF4, "READ HOST SLOTS"},
    {0xF5, "CLOSE DIRECTORY"},
    {0xF6, "READ DIR ENTRY"},
    {0xF7, "OPEN DIRECTORY"},
    {0xF8, "MOUNT IMAGE"},
    {0xF9, "MOUNT HOST"},
    {0xFA, "GET WIFISTATUS"},
    {0xFB, "SET SSID"},
    {0xFC, "GET SCAN RESULT"},
    {0xFD, "SCAN NETWORKS"},
    {0xFE, "GET SSID"},
    {0xFF, "RESET"},
});
static_assert(command_names.size() == KORVTRACE_COMMAND_NAMES);

int decoder_index(int direction) {
    return direction == KORVTRACE_SENT ? KORVTRACE_TO_ADAPTER : KORVTRACE_FROM_ADAPTER;
}

int ring_index(const korvtrace* trace, int age_from_newest) {
    return (trace->head + trace->count - 1 - age_from_newest + KORVTRACE_RING_ENTRIES) % KORVTRACE_RING_ENTRIES;
}

int shown_bytes(int length) {
    return length < KORVTRACE_ENTRY_BYTES ? length : KORVTRACE_ENTRY_BYTES;
}

bool same_packet(const korvtrace* trace, int index, const korvtrace_entry& packet, uint32_t hash) {
    const korvtrace_entry& entry = trace->ring[index];
    return entry.from_adapter == packet.from_adapter && entry.length == packet.length && trace->hashes[index] == hash &&
           std::memcmp(entry.bytes, packet.bytes, shown_bytes(packet.length)) == 0;
}

void describe(korvtrace_entry* entry) {
    const char* direction = entry->from_adapter ? received_text : sent_text;
    char repeats[24] = "";
    if (entry->repeats > 1) std::snprintf(repeats, sizeof repeats, " \u00D7%u", entry->repeats);
    if (entry->device < 0) {
        std::snprintf(entry->text, sizeof entry->text, "%s %d bytes%s", direction, entry->length, repeats);
        return;
    }
    const char* name = korvtrace_command_name(entry->command);
    const bool has_name = name[0] != '\0';
    std::snprintf(entry->text, sizeof entry->text, "%s %02X %02X%s%s (%d bytes)%s", direction, entry->device,
                  entry->command, has_name ? " " : "", name, entry->length, repeats);
}

void refresh(korvtrace* trace, int index, uint64_t sequence) {
    korvtrace_entry& entry = trace->ring[index];
    entry.repeats += 1;
    entry.sequence = sequence;
    describe(&entry);
}

void record(korvtrace* trace, int direction, const uint8_t* packet, int length) {
    korvtrace_entry entry{};
    entry.from_adapter = direction == KORVTRACE_SENT ? 0 : 1;
    entry.length = length;
    std::memcpy(entry.bytes, packet, shown_bytes(length));
    entry.device = entry.command = entry.declared_length = -1;
    if (length >= header_bytes) {
        entry.device = packet[0];
        entry.command = packet[1];
        entry.declared_length = packet[2] | packet[3] << 8;
    }
    entry.repeats = 1;
    const uint32_t hash = korvtrace_hash(packet, static_cast<size_t>(length));
    const int which = decoder_index(direction);
    trace->packet_counts[which] += 1;
    trace->byte_totals[which] += static_cast<uint64_t>(length);
    entry.sequence = ++trace->sequence;

    if (trace->pair_flag) {
        trace->pair_flag = 0;
        if (trace->count >= 2 && same_packet(trace, ring_index(trace, 1), entry, hash)) {
            trace->count -= 1;  // the trailing repeat of the pair's first packet
            refresh(trace, ring_index(trace, 1), entry.sequence);
            refresh(trace, ring_index(trace, 0), ++trace->sequence);
            return;
        }
    }
    if (trace->count >= 1 && same_packet(trace, ring_index(trace, 0), entry, hash)) {
        refresh(trace, ring_index(trace, 0), entry.sequence);
        return;
    }
    if (trace->count == KORVTRACE_RING_ENTRIES) {
        trace->head = (trace->head + 1) % KORVTRACE_RING_ENTRIES;
        trace->count -= 1;
    }
    trace->count += 1;
    const int newest = ring_index(trace, 0);
    trace->ring[newest] = entry;
    trace->hashes[newest] = hash;
    describe(&trace->ring[newest]);

    if (trace->count >= 3) {
        const int third = ring_index(trace, 2);
        if (same_packet(trace, third, entry, hash) &&
            trace->ring[third].repeats == trace->ring[ring_index(trace, 1)].repeats) {
            trace->pair_flag = 1;
        }
    }
}

void reset_decoder(korvtrace_decoder* decoder) {
    decoder->length = 0;
    decoder->escape = 0;
}

}  // namespace

const std::array<korvtrace_command_name_row, KORVTRACE_COMMAND_NAMES> korv_command_names = command_names;

uint32_t korvtrace_hash(const uint8_t* bytes, size_t count) {
    uint32_t hash = fnv_offset_basis;
    for (size_t i = 0; i < count; ++i) {
        hash ^= bytes[i];
        hash *= fnv_prime;
    }
    return hash;
}

const char* korvtrace_command_name(int code) {
    for (const korvtrace_command_name_row& row : command_names) {
        if (row.code == code) return row.name;
    }
    return "";
}

void korvtrace_init(korvtrace* trace) {
    if (trace != nullptr) std::memset(trace, 0, sizeof *trace);
}

void korvtrace_clear(korvtrace* trace) {
    if (trace == nullptr) return;
    trace->head = 0;
    trace->count = 0;
    trace->pair_flag = 0;
    for (int i = 0; i < 2; ++i) {
        trace->packet_counts[i] = 0;
        trace->byte_totals[i] = 0;
    }
}

void korvtrace_feed(korvtrace* trace, int direction, const uint8_t* bytes, size_t count) {
    if (trace == nullptr || bytes == nullptr) return;
    if (direction == KORVTRACE_SENT) reset_decoder(&trace->decoders[KORVTRACE_FROM_ADAPTER]);
    korvtrace_decoder* decoder = &trace->decoders[decoder_index(direction)];
    for (size_t i = 0; i < count; ++i) {
        uint8_t byte = bytes[i];
        if (decoder->escape) {
            decoder->escape = 0;
            if (byte == slip_esc_end)
                byte = slip_end;
            else if (byte == slip_esc_esc)
                byte = slip_esc;
        } else if (byte == slip_end) {
            if (decoder->length > 0) {
                record(trace, direction, decoder->bytes, static_cast<int>(decoder->length));
                reset_decoder(decoder);
            }
            continue;
        } else if (byte == slip_esc) {
            decoder->escape = 1;
            continue;
        }
        if (decoder->length < KORVTRACE_DECODER_BYTES) decoder->bytes[decoder->length++] = byte;
    }
}

int korvtrace_read(const korvtrace* trace, korvtrace_entry* entries, int maximum) {
    if (trace == nullptr || entries == nullptr || maximum <= 0) return 0;
    const int n = maximum < trace->count ? maximum : trace->count;
    for (int i = 0; i < n; ++i)
        entries[i] = trace->ring[ring_index(trace, n - 1 - i)];
    return n;
}
