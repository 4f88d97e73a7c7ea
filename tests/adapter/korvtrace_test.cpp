// The packet trace: SLIP decoding per direction, description lines, repeat and request/reply pair collapsing, the
// 512-entry ring, the 4,096-byte decoder limit, counts and clear. Frames are built with the KorvBus builder, so
// they are what the cartridge device hands the sink; expected texts and hashes come from the trace's line formats,
// the command table and the published FNV-1a test vectors.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "adapter/korvbus.h"
#include "adapter/korvtrace.h"

namespace {

using bytes = std::vector<uint8_t>;

// Passes no parameters, only a device, a command and an optional payload, so the decoded packet is
// a 6-byte header plus the payload: three payload bytes give 9.
bytes frame(uint8_t device, uint8_t command, const bytes& payload = {}) {
    uint8_t out[KORVBUS_MAX_FRAME_BYTES];
    const size_t length =
        korvbus_build_request(device, command, nullptr, 0, payload.data(), payload.size(), out, sizeof out);
    return bytes(out, out + length);
}

struct KorvTrace : ::testing::Test {
    std::unique_ptr<korvtrace> trace = std::make_unique<korvtrace>();
    // Sized like the ring, so read() can return a full ring. Tests look only at indexes below the
    // count read() returned, and a later read() overwrites this same array.
    std::vector<korvtrace_entry> entries = std::vector<korvtrace_entry>(KORVTRACE_RING_ENTRIES);

    void SetUp() override { korvtrace_init(trace.get()); }
    void feed(int direction, const bytes& data) { korvtrace_feed(trace.get(), direction, data.data(), data.size()); }
    int read() { return korvtrace_read(trace.get(), entries.data(), KORVTRACE_RING_ENTRIES); }
};

TEST_F(KorvTrace, DescribesNamedUnnamedAndShortPackets) {
    struct describe_case {
        const char* name;
        int direction;
        bytes data;
        const char* text;
        int device;
    };
    const describe_case cases[] = {
        {"named request", KORVTRACE_SENT, frame(0x70, 0xE8),
         "ColecoVision \u2192 Korvane 70 E8 GET ADAPTERCONFIG (6 bytes)", 0x70},
        {"unnamed reply", KORVTRACE_RECEIVED, frame(0x70, 0x77, {1, 2, 3}),
         "Korvane \u2192 ColecoVision 70 77 (9 bytes)", 0x70},
        {"short packet",
         KORVTRACE_RECEIVED,
         {0xC0, 0x70, 0x06, 0x05, 0x00, 0x7B, 0xC0},
         "Korvane \u2192 ColecoVision 5 bytes",
         -1},
    };
    for (const describe_case& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        // Starts every case from an empty trace; otherwise the ASSERT below would count the
        // entries of earlier cases too.
        korvtrace_init(trace.get());
        feed(test_case.direction, test_case.data);
        ASSERT_EQ(read(), 1);
        EXPECT_STREQ(entries[0].text, test_case.text);
        EXPECT_EQ(entries[0].device, test_case.device);
        EXPECT_EQ(entries[0].from_adapter, test_case.direction == KORVTRACE_RECEIVED ? 1 : 0);
        // Six bytes is the smallest packet with a header. The five-byte case has 0x05 0x00 where a
        // length would stand, yet device, command and declared length must still be -1.
        if (test_case.device < 0) {
            EXPECT_EQ(entries[0].command, -1);
            EXPECT_EQ(entries[0].declared_length, -1);
            EXPECT_EQ(entries[0].length, 5);
        }
    }
}

TEST_F(KorvTrace, DecodesEscapesAcrossPiecesAndIgnoresEmptyFrames) {
    // 0xC0 and 0xDB are SLIP's END and ESC, so each travels as a two-byte escape. Feeding single
    // bytes splits both pairs between calls, which works only if the decoder keeps its escape
    // state.
    const bytes sent = frame(0x70, 0x57, {0xC0, 0xDB, 0x41});
    feed(KORVTRACE_SENT, {0xC0});  // an empty frame (END END) records nothing
    for (uint8_t byte : sent)
        feed(KORVTRACE_SENT, {byte});
    ASSERT_EQ(read(), 1);
    EXPECT_EQ(entries[0].length, 9);
    EXPECT_EQ(entries[0].declared_length, 9);
    // Payload starts at index 6, after the header, and must hold the original values, not the
    // escape pairs.
    EXPECT_EQ(entries[0].bytes[6], 0xC0);
    EXPECT_EQ(entries[0].bytes[7], 0xDB);
    EXPECT_EQ(entries[0].bytes[8], 0x41);
}

TEST_F(KorvTrace, ARequestAbandonsAPartialReply) {
    const bytes reply = frame(0x70, 0x06);
    // These three bytes leave the receive decoder inside a packet. If the request did not discard
    // them, the END that opens the full reply would close them as a packet of their own and read()
    // would give 3.
    feed(KORVTRACE_RECEIVED, bytes(reply.begin(), reply.begin() + 3));
    feed(KORVTRACE_SENT, frame(0x70, 0xE8));
    feed(KORVTRACE_RECEIVED, reply);
    ASSERT_EQ(read(), 2);
    EXPECT_EQ(entries[1].command, 0x06);
    EXPECT_EQ(entries[1].length, 6);
}

TEST_F(KorvTrace, TenIdenticalPollsAreOneEntry) {
    const bytes poll = frame(0x70, 0xFA);
    for (int i = 0; i < 10; ++i)
        feed(KORVTRACE_SENT, poll);
    ASSERT_EQ(read(), 1);
    // The first packet counts as a repeat too, so ten polls give 10, not 9.
    EXPECT_EQ(entries[0].repeats, 10u);
    EXPECT_STREQ(entries[0].text, "ColecoVision \u2192 Korvane 70 FA GET WIFISTATUS (6 bytes) \u00D710");
    // Counts and byte totals follow packets, not ring entries: ten packets of 6 decoded bytes make
    // 60, although one entry is stored.
    EXPECT_EQ(trace->packet_counts[KORVTRACE_TO_ADAPTER], 10u);
    EXPECT_EQ(trace->byte_totals[KORVTRACE_TO_ADAPTER], 60u);
}

// Requests and replies alternate here, so no packet equals the one just before it; collapsing has
// to match the pair, two entries back.
TEST_F(KorvTrace, RepeatedRequestReplyPairsCollapseIntoTwoEntries) {
    const bytes request = frame(0x70, 0xFA);
    const bytes reply = frame(0x70, 0x06, {3});
    for (int i = 0; i < 3; ++i) {
        feed(KORVTRACE_SENT, request);
        feed(KORVTRACE_RECEIVED, reply);
    }
    ASSERT_EQ(read(), 2);
    EXPECT_EQ(entries[0].command, 0xFA);
    EXPECT_EQ(entries[1].command, 0x06);
    EXPECT_EQ(entries[0].repeats, 3u);
    EXPECT_EQ(entries[1].repeats, 3u);
    EXPECT_LT(entries[0].sequence, entries[1].sequence);
    EXPECT_STREQ(entries[1].text, "Korvane \u2192 ColecoVision 70 06 ACK (7 bytes) \u00D73");

    // A different reply breaks the pattern: it is a new entry, and the pair keeps its counts.
    feed(KORVTRACE_SENT, request);
    feed(KORVTRACE_RECEIVED, frame(0x70, 0x15));
    // Four entries are the collapsed pair at 0 and 1, then the last request at 2 and its new reply
    // at 3. The request stands apart because its reply did not match.
    ASSERT_EQ(read(), 4);
    EXPECT_EQ(entries[1].repeats, 3u);
    EXPECT_EQ(entries[3].command, 0x15);
    EXPECT_EQ(entries[3].repeats, 1u);
}

TEST_F(KorvTrace, TheRingKeepsTheNewest512) {
    // The low byte of i becomes the device and the high byte the command, so the 513 packets all
    // differ and none collapse. Packet 256, for example, is device 0x00, command 0x01.
    for (int i = 0; i < KORVTRACE_RING_ENTRIES + 1; ++i)
        feed(KORVTRACE_SENT, frame(static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)));
    ASSERT_EQ(read(), KORVTRACE_RING_ENTRIES);
    EXPECT_EQ(entries[0].device, 1);  // packet 0 was dropped
    EXPECT_EQ(entries[0].command, 0);
    EXPECT_EQ(entries[KORVTRACE_RING_ENTRIES - 1].device, 0);  // packet 512: device 0x00, command 0x02
    EXPECT_EQ(entries[KORVTRACE_RING_ENTRIES - 1].command, 2);

    // With room for fewer entries than the ring holds, the read returns the newest ones, still
    // oldest first, so the last packet lands at index 1.
    korvtrace_entry newest[2];
    ASSERT_EQ(korvtrace_read(trace.get(), newest, 2), 2);
    EXPECT_EQ(newest[1].sequence, entries[KORVTRACE_RING_ENTRIES - 1].sequence);
}

TEST_F(KorvTrace, AnOverlongFrameKeepsItsFirst4096Bytes) {
    bytes data{0xC0, 0x70, 0x57};
    // Fills only the bytes after the first three, giving 5,002 bytes between the ENDs. 0x41 needs
    // no escape, so wire and decoded sizes agree.
    data.resize(3 + 5000, 0x41);
    data.push_back(0xC0);
    feed(KORVTRACE_RECEIVED, data);
    ASSERT_EQ(read(), 1);
    EXPECT_EQ(entries[0].length, KORVTRACE_DECODER_BYTES);
    // The total grows by the bytes kept, not by the 5,002 that arrived.
    EXPECT_EQ(trace->byte_totals[KORVTRACE_FROM_ADAPTER], static_cast<uint64_t>(KORVTRACE_DECODER_BYTES));
}

TEST_F(KorvTrace, ClearEmptiesTheRingAndCountsButKeepsTheSequence) {
    feed(KORVTRACE_SENT, frame(0x70, 0xE8));
    feed(KORVTRACE_RECEIVED, frame(0x70, 0x06));
    ASSERT_EQ(read(), 2);
    // Saved now because the next read() calls reuse the entries array.
    const uint64_t last_sequence = entries[1].sequence;
    korvtrace_clear(trace.get());
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(trace->packet_counts[0] + trace->packet_counts[1], 0u);
    EXPECT_EQ(trace->byte_totals[0] + trace->byte_totals[1], 0u);
    // Sends the same request as before the clear. A count of 1 below shows that the cleared entry
    // is no longer a candidate for collapsing.
    feed(KORVTRACE_SENT, frame(0x70, 0xE8));
    ASSERT_EQ(read(), 1);
    EXPECT_GT(entries[0].sequence, last_sequence);
    EXPECT_EQ(entries[0].repeats, 1u);
}

TEST(KorvTraceTables, CommandNamesAndHash) {
    EXPECT_EQ(korv_command_names.size(), 88u);
    // Strictly ascending order also rules out a code listed twice.
    for (size_t i = 1; i < korv_command_names.size(); ++i)
        EXPECT_LT(korv_command_names[i - 1].code, korv_command_names[i].code) << i;
    EXPECT_STREQ(korvtrace_command_name(0x00), "DEVICE READY");
    EXPECT_STREQ(korvtrace_command_name(0x43), "CLOSE");
    EXPECT_STREQ(korvtrace_command_name(0xA9), "GET DEVICE10 FULLPATH");
    EXPECT_STREQ(korvtrace_command_name(0xFF), "RESET");
    EXPECT_STREQ(korvtrace_command_name(0x07), "");
    // The code is 0x1F6; it must not be cut down to its low byte and looked up as 0xF6.
    EXPECT_STREQ(korvtrace_command_name(0xF6 + 0x100), "");

    // FNV-1a 32-bit test vectors.
    EXPECT_EQ(korvtrace_hash(nullptr, 0), 0x811C9DC5u);
    // Each byte is XORed in before the multiplication: (0x811C9DC5 ^ 0x61) * 0x01000193, kept to
    // 32 bits, is 0xE40C292C. Length 1 leaves out the string's terminating zero.
    EXPECT_EQ(korvtrace_hash(reinterpret_cast<const uint8_t*>("a"), 1), 0xE40C292Cu);
    EXPECT_EQ(korvtrace_hash(reinterpret_cast<const uint8_t*>("foobar"), 6), 0xBF9CF968u);
}

}  // namespace
