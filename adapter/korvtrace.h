// The packet trace: the debugger's list of the KorvBus traffic between the adapter cartridge and the runtime.
//
// The cartridge device hands every frame it sends or receives, as raw SLIP bytes in pieces, to a trace sink; the
// debugger's sink feeds them here. Each direction has its own SLIP decoder (4,096 bytes; longer frames keep their
// first 4,096 bytes). Every decoded packet becomes a one-line entry in a 512-entry ring that keeps the newest; a
// packet repeated back to back, and a request/reply pair repeated back to back, collapse into repeat counts
// (" ×3") instead of filling the ring with polls. Packets and bytes are counted per direction.
//
// A plain record without locks or allocation: the debugger owns it (about 110 KB, keep it off the stack) and calls
// feed, read and clear under its own trace lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr int KORVTRACE_RING_ENTRIES = 512;
constexpr int KORVTRACE_DECODER_BYTES = 4096;
constexpr int KORVTRACE_ENTRY_BYTES = 64;
constexpr int KORVTRACE_TEXT_CHARS = 96;
constexpr int KORVTRACE_COMMAND_NAMES = 88;

// Feed directions (the cartridge device's sink uses the same numbers).
constexpr int KORVTRACE_RECEIVED = 0;  // from the adapter
constexpr int KORVTRACE_SENT = 1;      // to the adapter

// Index of the per-direction arrays (decoders, counts, totals).
constexpr int KORVTRACE_TO_ADAPTER = 0;
constexpr int KORVTRACE_FROM_ADAPTER = 1;

struct korvtrace_entry {
    uint64_t sequence;        // sequence number of the last update
    int32_t from_adapter;     // 1 received from the adapter, 0 sent to it
    int32_t device;           // packet byte 0; -1 for a packet shorter than 6 bytes
    int32_t command;          // packet byte 1; -1 when short
    int32_t declared_length;  // the header's length field; -1 when short
    int32_t length;           // unescaped bytes in the packet
    uint8_t bytes[KORVTRACE_ENTRY_BYTES];
    char text[KORVTRACE_TEXT_CHARS];  // UTF-8 description line
    uint32_t repeats;
};

struct korvtrace_decoder {
    uint8_t bytes[KORVTRACE_DECODER_BYTES];
    uint32_t length;
    int32_t escape;
};

struct korvtrace {
    korvtrace_entry ring[KORVTRACE_RING_ENTRIES];
    uint32_t hashes[KORVTRACE_RING_ENTRIES];
    int32_t head;   // oldest entry
    int32_t count;  // 0-512
    uint64_t sequence;
    int32_t pair_flag;
    korvtrace_decoder decoders[2];  // [KORVTRACE_TO_ADAPTER], [KORVTRACE_FROM_ADAPTER]
    uint32_t packet_counts[2];
    uint64_t byte_totals[2];
};

struct korvtrace_command_name_row {
    uint8_t code;
    const char* name;
};

extern const std::array<korvtrace_command_name_row, KORVTRACE_COMMAND_NAMES> korv_command_names;

// Everything zero, the sequence counter included.
void korvtrace_init(korvtrace* trace);
// direction KORVTRACE_SENT or KORVTRACE_RECEIVED; bytes are raw SLIP frame bytes, any piece of a frame.
void korvtrace_feed(korvtrace* trace, int direction, const uint8_t* bytes, size_t count);
// Copies the newest min(maximum, count) entries, oldest first. → that number.
int korvtrace_read(const korvtrace* trace, korvtrace_entry* entries, int maximum);
// Empties the ring and the counts; the sequence counter and the decoders are kept.
void korvtrace_clear(korvtrace* trace);
// → the command's name, or "" when it has none.
const char* korvtrace_command_name(int code);
// 32-bit FNV-1a over the bytes.
uint32_t korvtrace_hash(const uint8_t* bytes, size_t count);
