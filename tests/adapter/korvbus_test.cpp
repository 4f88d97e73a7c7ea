// KorvBus packet building, framing and parsing.
#include "adapter/korvbus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Returns exactly the bytes written. The builder reports a refusal as length 0, so an empty vector
// means that the request could not be built. The capacity can be lowered to test the output limit.
std::vector<uint8_t> build(uint8_t device, uint8_t command, const std::vector<korvbus_param>& params,
                           const std::vector<uint8_t>& payload, size_t capacity = KORVBUS_MAX_FRAME_BYTES) {
    std::vector<uint8_t> out(capacity);
    size_t n = korvbus_build_request(device, command, params.data(), static_cast<int>(params.size()),
                                     payload.empty() ? nullptr : payload.data(), payload.size(), out.data(),
                                     out.size());
    out.resize(n);
    return out;
}

// Frames a raw packet (checksum filled in) the way a peer would.
std::vector<uint8_t> frame(std::vector<uint8_t> packet) {
    // The length covers the whole unescaped packet, header included, low byte first. It has to be
    // in place before the checksum, which covers it too.
    packet[2] = static_cast<uint8_t>(packet.size());
    packet[3] = static_cast<uint8_t>(packet.size() >> 8);
    // The checksum is computed with its own byte set to zero, so whatever the caller put there has
    // no effect.
    packet[4] = 0;
    packet[4] = korvbus_checksum(packet.data(), packet.size());
    std::vector<uint8_t> out{0xC0};
    // SLIP framing: END (0xC0) inside the packet becomes DB DC and the escape byte DB becomes DB
    // DD, which leaves END only at the two edges.
    for (uint8_t b : packet) {
        if (b == 0xC0) {
            out.insert(out.end(), {0xDB, 0xDC});
        } else if (b == 0xDB) {
            out.insert(out.end(), {0xDB, 0xDD});
        } else {
            out.push_back(b);
        }
    }
    out.push_back(0xC0);
    return out;
}

// Takes the bytes by value, so the caller's frame stays as it was. The payload is copied out while
// the parsed buffer still exists; use that copy, not the pointer in the reply, once this function
// has returned.
int parse(std::vector<uint8_t> bytes, korvbus_reply* reply = nullptr, std::vector<uint8_t>* payload = nullptr) {
    korvbus_reply local{};
    int ok = korvbus_parse_reply(bytes.data(), bytes.size(), &local);
    if (reply) *reply = local;
    if (payload && ok && local.payload) payload->assign(local.payload, local.payload + local.payload_length);
    return ok;
}

TEST(KorvbusTest, WorkedExamplesOfTheFormatHold) { EXPECT_EQ(korvbus_selftest(), 1); }

TEST(KorvbusTest, ChecksumFoldsTheCarryBackIn) {
    const uint8_t bytes[] = {0xFF, 0xFF, 0x02};  // 0xFF + 0xFF = 0x1FE → 0xFF; + 0x02 = 0x101 → 0x02
    EXPECT_EQ(korvbus_checksum(bytes, sizeof bytes), 0x02);
}

TEST(KorvbusTest, ParametersAndPayloadRoundTripWithEscapedBytes) {
    // The payload contains DB DC as plain data, which an unescape applied twice would turn into a
    // single C0.
    std::vector<uint8_t> payload = {0xC0, 0xDB, 0x00, 0xDB, 0xDC, 0xC0};
    // Each parameter is a value and its width in bytes. 0xDBC0 puts both special bytes into one
    // field, so parameters need escaping just like the payload.
    auto frame_bytes = build(0x70, 0x21, {{0xC0, 1}, {0xDBC0, 2}, {0x12345678, 4}}, payload);
    ASSERT_FALSE(frame_bytes.empty());
    // Escapes only: no raw END inside the frame.
    for (size_t i = 1; i + 1 < frame_bytes.size(); ++i) EXPECT_NE(frame_bytes[i], 0xC0) << i;
    korvbus_reply reply{};
    std::vector<uint8_t> parsed;
    ASSERT_EQ(parse(frame_bytes, &reply, &parsed), 1);
    EXPECT_EQ(reply.device, 0x70);
    EXPECT_EQ(reply.command, 0x21);
    EXPECT_EQ(parsed, payload);
}

TEST(KorvbusTest, BuilderRefusesWhatCannotBeBuilt) {
    std::vector<korvbus_param> seventeen(17, korvbus_param{1, 1});
    EXPECT_TRUE(build(0x70, 1, seventeen, {}).empty());
    // A width of 3 is refused, while 1, 2 and 4 are accepted in the round trip above.
    EXPECT_TRUE(build(0x70, 1, {{1, 3}}, {}).empty());
    // 384 bytes is the largest packet: header 5 + descriptor 1 + 378 payload.
    EXPECT_FALSE(build(0x70, 1, {}, std::vector<uint8_t>(378, 0x11)).empty());
    EXPECT_TRUE(build(0x70, 1, {}, std::vector<uint8_t>(379, 0x11)).empty());
    // Output one byte too small.
    size_t needed = build(0x70, 1, {{5, 2}}, {1, 2, 3}).size();
    EXPECT_EQ(build(0x70, 1, {{5, 2}}, {1, 2, 3}, needed - 1).size(), 0u);
    EXPECT_EQ(build(0x70, 1, {{5, 2}}, {1, 2, 3}, needed).size(), needed);
}

TEST(KorvbusTest, ParserRejectsMalformedFrames) {
    // An 8-byte packet. Its bytes 70 06 08 00 00 00 6F 6B add up to 0x158, which folds to the
    // checksum 0x59.
    auto good = frame({0x70, 0x06, 0, 0, 0, 0x00, 'o', 'k'});
    ASSERT_EQ(parse(good), 1);

    // The edited copies each break one thing in the good frame, where indexes are one higher than
    // in the packet because of the leading END. The descriptor cases go through frame(), so length
    // and checksum are right and only the descriptors can cause the refusal.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"trailing byte after a complete frame", [&] { auto b = good; b.push_back(0x00); return b; }()},
        {"no END at all", {0x70, 0x06, 0x06, 0x00, 0x7C, 0x00}},
        {"fewer than 8 bytes from the first END", {0xC0, 0x70, 0x06, 0x05, 0x00, 0xC0}},
        {"length field disagrees", [&] { auto b = good; b[3] = 0x09; return b; }()},
        {"bad checksum", [&] { auto b = good; b[5] ^= 1; return b; }()},
        {"2-byte field crosses the end", frame({0x70, 0x06, 0, 0, 0, 0x05, 0x01})},
        {"descriptors run past the packet", frame({0x70, 0x06, 0, 0, 0, 0x81, 0x81})},
        {"16 descriptors, last with bit 7 set",
         frame({0x70, 0x06, 0, 0, 0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                0x80, 0x80, 0x80, 0x80, 0x00})},
    };
    for (auto& c : cases) EXPECT_EQ(parse(c.bytes), 0) << c.name;
}

TEST(KorvbusTest, SixteenDescriptorsEndingCleanlyAreAccepted) {
    std::vector<uint8_t> packet{0x70, 0x06, 0, 0, 0};
    // Bit 7 announces another descriptor. Fifteen with the bit set and one without make 16, the
    // same count as the refused case above, but here the chain ends.
    for (int i = 0; i < 15; ++i) packet.push_back(0x80);
    packet.push_back(0x00);
    korvbus_reply reply{};
    EXPECT_EQ(parse(frame(packet), &reply), 1);
    // A packet that ends with its descriptors has no payload, reported as a null pointer and
    // length 0 rather than an empty range.
    EXPECT_EQ(reply.payload, nullptr);
    EXPECT_EQ(reply.payload_length, 0);
}

TEST(KorvbusTest, GarbageBeforeTheFirstEndIsSkipped) {
    auto good = frame({0x70, 0x15, 0, 0, 0, 0x00, 0x42});
    // The three bytes hold no END, so the frame still starts at its own first END.
    good.insert(good.begin(), {0x01, 0x02, 0x03});
    std::vector<uint8_t> payload;
    ASSERT_EQ(parse(good, nullptr, &payload), 1);
    EXPECT_EQ(payload, std::vector<uint8_t>{0x42});
}

}  // namespace
