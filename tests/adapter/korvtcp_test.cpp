// The TCP transport against the loopback KorvBus peer: endpoint parsing, framing on the wire, the byte reader's
// frame limits, time-outs, unsolicited data block channel messages during a wait, and a peer that goes away.
#include "adapter/korvtcp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "adapter/korvmail.h"
#include "support/korvbus_peer.h"

namespace {

using bytes = std::vector<uint8_t>;

// The mailbox needs a port to answer data block channel messages over the transport.
bytes streamed;
uint8_t mailbox_image[32768];
const korvmail_port transport_port = {
    [](uint16_t offset, uint8_t value) { mailbox_image[offset & 0x7FFF] = value; },
    korvtcp_active,
    korvtcp_transact,
    korvtcp_send_bare,
    [](int, uint32_t) { return 0; },
    [](int, const uint8_t* data, size_t length) { streamed.insert(streamed.end(), data, data + length); },
    [](int, uint32_t, int) { return 0; },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// A raw packet of `total` bytes: header, the single 0x00 descriptor, then filler (no byte that needs escaping).
bytes filler_packet(uint8_t device, uint8_t command, size_t total) {
    bytes packet(total, 0x5A);
    packet[0] = device;
    packet[1] = command;
    packet[5] = 0x00;
    return packet;
}

class KorvtcpTest : public ::testing::Test {
protected:
    void SetUp() override {
        streamed.clear();
        korvmail_init(&transport_port);
        ASSERT_EQ(korvtcp_init(peer.endpoint().c_str()), 0);
        ASSERT_TRUE(korvtcp_active());
    }
    void TearDown() override {
        korvtcp_close();
        korvmail_init(nullptr);
    }

    int transact(uint8_t device, uint8_t command, const bytes& payload = {}, int timeout_ms = 5000,
                 const std::vector<korvbus_param>& params = {}) {
        reply = korvbus_reply{};
        int status = korvtcp_transact(device, command, params.data(), static_cast<int>(params.size()),
                                      payload.empty() ? nullptr : payload.data(), payload.size(), timeout_ms, &reply);
        reply_payload.assign(reply.payload, reply.payload + (reply.payload ? reply.payload_length : 0));
        return status;
    }

    korvbus_peer peer;
    korvbus_reply reply{};
    bytes reply_payload;
};

TEST(KorvtcpEndpointTest, SplitsAtTheLastColonWithDefaults) {
    struct endpoint_case {
        const char* text;
        const char* host;
        int port;
    };
    const endpoint_case cases[] = {
        {"192.168.1.20:11502", "192.168.1.20", 11502},
        {":7000", "127.0.0.1", 7000},
        {"adapter.local", "adapter.local", 9995},
        {"", "127.0.0.1", 9995},
        {"host:", "host", 0},
        {"host:http", "host", 0},
        {"host:80x", "host", 80},
        {"fe80::1:2000", "fe80::1", 2000},
    };
    for (const endpoint_case& c : cases) {
        char host[64] = "unchanged";
        int port = -1;
        korvtcp_parse_endpoint(c.text, host, sizeof host, &port);
        EXPECT_STREQ(host, c.host) << '"' << c.text << '"';
        EXPECT_EQ(port, c.port) << '"' << c.text << '"';
    }
}

TEST(KorvtcpLinkDownTest, EveryOperationAnswersAtOnceWithoutALink) {
    korvtcp_close();
    EXPECT_FALSE(korvtcp_active());
    korvbus_reply reply{};
    EXPECT_EQ(korvtcp_transact(0x70, 0x01, nullptr, 0, nullptr, 0, 5000, &reply), KORVTCP_NO_LINK);
    EXPECT_EQ(korvtcp_send_bare(0xFF, 0x06, nullptr, 0), 8) << "the frame length when not connected";
    bytes too_long(60, 0x00);
    EXPECT_EQ(korvtcp_send_bare(0xFF, 0x06, too_long.data(), too_long.size()), 0) << "frame over 64 bytes";
}

TEST(KorvtcpLinkDownTest, ConnectFailuresReturnMinusOne) {
    korvbus_peer closed_peer;
    std::string endpoint = closed_peer.endpoint();
    // A port from a peer that is gone: nothing listens there any more.
    {
        korvbus_peer short_lived;
        endpoint = short_lived.endpoint();
    }
    EXPECT_EQ(korvtcp_init(endpoint.c_str()), -1);
    EXPECT_FALSE(korvtcp_active());
    EXPECT_EQ(korvtcp_init("no-such-host.invalid:9995"), -1);
}

TEST(KorvtcpLinkDownTest, EndpointComesFromKorvaneTcpWhenNoneIsGiven) {
    korvbus_peer peer;
    std::string colon_port = ":";
    colon_port += std::to_string(peer.port());
    setenv("KORVANE_TCP", colon_port.c_str(), 1);
    EXPECT_EQ(korvtcp_init(nullptr), 0);
    unsetenv("KORVANE_TCP");
    EXPECT_TRUE(korvtcp_active());
    EXPECT_TRUE(peer.wait_connections(1, 2000)) << "connected to 127.0.0.1 at the port after the colon";
    korvtcp_close();
    EXPECT_FALSE(korvtcp_active());
}

TEST_F(KorvtcpTest, RequestGoesOutFramedAndASplitReplyIsAssembled) {
    bytes payload(200);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i * 7);  // 0xC0 and 0xDB included
    peer.on(0x70, 0x21, korvbus_peer_script().send_split(korvbus_peer_frame(0x70, 0x06, payload), 7, 1));

    ASSERT_EQ(transact(0x70, 0x21, {0xC0, 0xDB, 0x01}, 5000, {{0x1234, 2}, {0xC0, 1}}), KORVTCP_OK);
    EXPECT_EQ(reply.device, 0x70);
    EXPECT_EQ(reply.command, 0x06);
    EXPECT_EQ(reply_payload, payload);

    auto got = peer.received();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(got[0].is_valid);
    EXPECT_EQ(got[0].device, 0x70);
    EXPECT_EQ(got[0].command, 0x21);
    ASSERT_EQ(got[0].params.size(), 2u);
    EXPECT_EQ(got[0].params[0].value, 0x1234u);
    EXPECT_EQ(got[0].params[1].value, 0xC0u);
    EXPECT_EQ(got[0].payload, (bytes{0xC0, 0xDB, 0x01}));
}

TEST_F(KorvtcpTest, BackToBackRepliesStayApart) {
    // Both replies arrive in one segment; the reader stops at the first frame's closing END.
    bytes both = korvbus_peer_frame(0x70, 0x06, {1});
    bytes second = korvbus_peer_frame(0x70, 0x15, {2});
    both.insert(both.end(), second.begin(), second.end());
    peer.on(0x70, 0x01, korvbus_peer_script().send(both), 1);
    ASSERT_EQ(transact(0x70, 0x01), KORVTCP_OK);
    EXPECT_EQ(reply.command, 0x06);
    ASSERT_EQ(transact(0x70, 0x02), KORVTCP_OK);
    EXPECT_EQ(reply.command, 0x15);
    EXPECT_EQ(reply_payload, bytes{2});
}

TEST_F(KorvtcpTest, UnsolicitedMessagesBeforeTheReplyAreHandledAndAcknowledged) {
    bytes image(600);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i);
    peer.on(0x70, 0xD8, korvbus_peer_script().stream(0, image, 256).reply(0x70, 0x06, {'o', 'k'}));

    ASSERT_EQ(transact(0x70, 0xD8), KORVTCP_OK);
    EXPECT_EQ(reply.command, 0x06);
    EXPECT_EQ(reply_payload, (bytes{'o', 'k'}));
    EXPECT_EQ(streamed, image);
    EXPECT_EQ(mailbox_image[KORVMAIL_DOWNLOAD_STATE], KORVMAIL_DOWNLOAD_READY);

    // The request, then one acknowledgement for each of open, three writes and close.
    auto got = peer.received();
    ASSERT_EQ(got.size(), 6u);
    for (size_t i = 1; i < got.size(); ++i) {
        EXPECT_TRUE(got[i].is_valid);
        EXPECT_EQ(got[i].device, 0xFF);
        EXPECT_EQ(got[i].command, 0x06);
        EXPECT_EQ(got[i].frame, (bytes{0xC0, 0xFF, 0x06, 0x06, 0x00, 0x0C, 0x00, 0xC0}));
    }
}

TEST_F(KorvtcpTest, IncomingFrameStatusByContent) {
    struct frame_case {
        const char* name;
        bytes answer;
        int status;
        size_t payload_bytes;
    };
    bytes bad_checksum = korvbus_peer_frame(0x70, 0x06, {1, 2});
    bad_checksum[5] ^= 0x01;
    bytes noise_first{0x11, 0x22};
    bytes plain = korvbus_peer_frame(0x70, 0x06, {3});
    noise_first.insert(noise_first.end(), plain.begin(), plain.end());
    const frame_case cases[] = {
        {"exactly 1,088 bytes", korvbus_peer_frame_packet(filler_packet(0x70, 0x06, 1086)), KORVTCP_OK, 1080},
        {"1,089 bytes", korvbus_peer_frame_packet(filler_packet(0x70, 0x06, 1087)), KORVTCP_TOO_BIG, 0},
        {"bad checksum", bad_checksum, KORVTCP_BAD_FRAME, 0},
        {"bytes before the first END", noise_first, KORVTCP_OK, 1},
    };
    ASSERT_EQ(cases[0].answer.size(), 1088u);
    for (const frame_case& c : cases) {
        korvbus_peer fresh;  // a frame left half-read must not leak into the next case
        fresh.on(KORVBUS_PEER_ANY, KORVBUS_PEER_ANY, korvbus_peer_script().send(c.answer));
        ASSERT_EQ(korvtcp_init(fresh.endpoint().c_str()), 0);
        EXPECT_EQ(transact(0x70, 0x01), c.status) << c.name;
        EXPECT_EQ(reply_payload.size(), c.payload_bytes) << c.name;
    }
}

TEST_F(KorvtcpTest, RequestsFullOfEscapedBytesFitAndOversizedOnesAreRefused) {
    peer.on(0x70, 0x57, korvbus_peer_script().reply(0x70, 0x06));
    // 5 header bytes + 1 descriptor + 378 payload bytes = 384, the largest packet; every payload byte doubles.
    bytes all_end(378, 0xC0);
    ASSERT_EQ(transact(0x70, 0x57, all_end), KORVTCP_OK);
    ASSERT_TRUE(peer.wait_received(1, 1000));
    auto got = peer.received();
    EXPECT_EQ(got[0].frame.size(), 2u + 6u + 2u * 378u);
    EXPECT_EQ(got[0].payload, all_end);

    bytes all_esc(378, 0xDB);
    EXPECT_EQ(transact(0x70, 0x57, all_esc), KORVTCP_OK);
    EXPECT_EQ(transact(0x70, 0x57, bytes(379, 0xC0)), KORVTCP_TOO_BIG);
    std::vector<korvbus_param> seventeen(17, korvbus_param{1, 1});
    EXPECT_EQ(transact(0x70, 0x57, {}, 5000, seventeen), KORVTCP_TOO_BIG);
    EXPECT_EQ(transact(0x70, 0x57, {}, 5000, {{1, 3}}), KORVTCP_TOO_BIG);
    EXPECT_TRUE(korvtcp_active());
}

TEST_F(KorvtcpTest, SilenceTimesOutInWholeSecondsAndKeepsTheLink) {
    using clock = std::chrono::steady_clock;
    auto started = clock::now();
    EXPECT_EQ(transact(0x70, 0x01, {}, 1), KORVTCP_TIMEOUT);
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - started).count();
    EXPECT_GE(waited, 1000) << "1 ms rounds up to one second";
    EXPECT_LT(waited, 2000) << "and to no more";
    EXPECT_TRUE(korvtcp_active());

    // The mailbox's usual 5,000 ms waits five whole seconds, not a second more: a transaction that outlived it
    // would hold the console still longer than the runtime's own waits.
    started = clock::now();
    EXPECT_EQ(transact(0x70, 0x01, {}, 5000), KORVTCP_TIMEOUT);
    waited = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - started).count();
    EXPECT_GE(waited, 5000);
    EXPECT_LT(waited, 6000);

    // A reply slower than the time-out is still waiting in the socket: the transport does not match replies to
    // requests, so the next transaction takes it.
    peer.on(0x70, 0x02, korvbus_peer_script().pause(1300).reply(0x70, 0x15));
    EXPECT_EQ(transact(0x70, 0x02, {}, 1000), KORVTCP_TIMEOUT);
    EXPECT_EQ(transact(0x70, 0x03, {}, 5000), KORVTCP_OK);
    EXPECT_EQ(reply.command, 0x15);
}

TEST_F(KorvtcpTest, APeerThatClosesEndsTheLinkAtOnce) {
    peer.on(0x70, 0x01, korvbus_peer_script().close());
    // With a 60 s time-out a dead link that still looked alive would hold this test for a minute.
    EXPECT_EQ(transact(0x70, 0x01, {}, 60000), KORVTCP_NO_LINK);
    EXPECT_FALSE(korvtcp_active());
    EXPECT_EQ(transact(0x70, 0x01), KORVTCP_NO_LINK);
}

TEST_F(KorvtcpTest, BareSendsReachThePeer) {
    bytes payload{0x01, 0xC0};
    EXPECT_EQ(korvtcp_send_bare(0xFF, 0x15, payload.data(), payload.size()), 11);
    ASSERT_TRUE(peer.wait_received(1, 2000));
    auto got = peer.received();
    EXPECT_EQ(got[0].device, 0xFF);
    EXPECT_EQ(got[0].command, 0x15);
    EXPECT_EQ(got[0].payload, payload);
}

}  // namespace
