// Bus-over-IP link against a scripted loopback device server: message bytes, the request state machine, retries,
// time-outs and keep-alives (on an injected clock), peers replaced mid-request, and hostile peers. The link writes
// into an ADAM-mode machine's internal RAM, which the tests read through the inspection accessors.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/adamcore.h"
#include "core/boip.h"
#include "core/net.h"
#include "support/adamnet_peer.h"
#include "support/test_machine.h"

namespace {

// Command blocks and data sit at fixed addresses. Offset 0 holds the command and later the status,
// 1 the buffer address, 3 the length, 5 the block number, 16 the device and 17 to 20 the device
// status.
constexpr uint16_t DCB = 0xFEC4;
constexpr uint16_t BUFFER = 0x9000;
// These end states all have bit 7 set, while commands are 1 to 4. serve() relies on that to tell a
// finished DCB from a pending one.
constexpr uint8_t DONE = 0x80, FAILED = 0x9B, NO_DATA = 0x8C;
constexpr uint8_t KEEPALIVE = 0xD3;
constexpr int CONNECT_WAIT_MS = 2000;

// Real time plus an offset the test moves forward: waits still end, and time-outs of seconds pass at once.
uint64_t skewed_clock(void* user) {
    // The user pointer must be the atomic offset itself, here the fixture's skew, since the cast
    // cannot check it.
    return core_net::net_now_ms() + static_cast<std::atomic<uint64_t>*>(user)->load();
}

// A clock that moves 1 ms each time it is read, and never otherwise.
uint64_t ticking_clock(void* user) {
    // Time equals the number of reads, so a limit in milliseconds becomes a limit on how often the
    // link looks at its clock.
    return ++*static_cast<uint64_t*>(user);
}

class boip_link_test : public ::testing::Test {
protected:
    void SetUp() override {
        const test_machine::bytes bios = test_machine::test_bios();
        const test_machine::bytes rom8(ADAMCORE_ADAM_ROM8_BYTES, 0x76), rom32(ADAMCORE_ADAM_ROM32_BYTES, 0x76);
        adamcore_config config{};
        config.bios_data = bios.data();
        config.adam_rom8_data = rom8.data();
        config.adam_rom32_data = rom32.data();
        config.machine_kind = 0;
        machine.reset(adamcore_create(&config));
        ASSERT_TRUE(machine);
        // Port 0 lets the system pick a free port, which connect() reads back through boip_port,
        // so no fixed port has to be free.
        link = boip_create("127.0.0.1", 0);
        ASSERT_NE(link, nullptr);
        boip_set_clock(link, skewed_clock, &skew);
    }
    // The link is destroyed here, before the fixture's members, so the machine and the skew it was
    // given still exist.
    void TearDown() override { boip_destroy(link); }

    // Connects `who` and polls until the link has taken it.
    void connect(adamnet_peer& who) {
        // The peer's own connect is not enough: the link takes the peer during boip_poll, so the
        // loop below has to poll. It is timed by the real clock, which moving the skew cannot
        // shorten.
        ASSERT_TRUE(who.connect(boip_port(link)));
        const uint64_t give_up = core_net::net_now_ms() + CONNECT_WAIT_MS;
        while (core_net::net_now_ms() < give_up) {
            boip_poll(link);
            if (boip_connected(link)) break;
            core_net::net_sleep_ms(1);
        }
        ASSERT_TRUE(boip_connected(link));
    }

    void poke(uint16_t address, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes)
            adamcore_poke(machine.get(), address++, b);
    }
    uint8_t peek(uint16_t address) { return adamcore_peek(machine.get(), address); }
    uint16_t peek_word(uint16_t address) {
        return static_cast<uint16_t>(peek(address) | (peek(static_cast<uint16_t>(address + 1)) << 8));
    }

    void write_dcb(uint8_t command, uint8_t device, uint16_t length, uint32_t block = 0) {
        // Multi-byte fields are stored low byte first. A length of 1024 becomes 00 04 at offsets 3
        // and 4, and block 0x01020304 becomes 04 03 02 01 at offsets 5 to 8.
        poke(DCB, {command, BUFFER & 0xFF, BUFFER >> 8, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                   static_cast<uint8_t>(block), static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block >> 16),
                   static_cast<uint8_t>(block >> 24)});
        // Clears the four status bytes after the device number, so a nonzero value found there
        // later was written by the link.
        poke(DCB + 16, {device, 0, 0, 0, 0});
    }

    // Plays the scanner for one DCB: dispatch while it is pending, poll, until it completes or `max_rounds` pass;
    // `step_ms` moves the injected clock each round. → the DCB's status byte.
    uint8_t serve(uint8_t device, int max_rounds = 400, uint64_t step_ms = 0) {
        // Dispatch is called again each round while the command is pending, and the poll then
        // moves the request on. If the rounds run out the caller gets the command back, such as 4,
        // which tests use to check that a read is still waiting.
        for (int round = 0; round < max_rounds; ++round) {
            const uint8_t command = peek(DCB);
            if (command >= 0x80) return command;
            if (command >= 1 && command <= 4) boip_dispatch(link, machine.get(), DCB, command, device);
            boip_poll(link);
            skew += step_ms;
            core_net::net_sleep_ms(1);
        }
        return peek(DCB);
    }

    test_machine::machine_ptr machine;
    boip_link* link = nullptr;
    std::atomic<uint64_t> skew{0};
};

// Keep-alives depend on timing, so exact comparisons of the traffic must leave them out.
std::vector<adamnet_bytes> without_keepalives(const std::vector<adamnet_bytes>& messages) {
    std::vector<adamnet_bytes> kept;
    for (const adamnet_bytes& m : messages)
        if (m[0] != KEEPALIVE) kept.push_back(m);
    return kept;
}

// The step of 7 is odd, so any 256 bytes in a row all differ and a shifted or misplaced copy shows
// up.
adamnet_bytes pattern(size_t size, uint8_t seed) {
    adamnet_bytes data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<uint8_t>(seed + i * 7);
    return data;
}

TEST_F(boip_link_test, BlockReadFailsFirstThenTransfersOnRetry) {
    adamnet_peer peer;
    const adamnet_bytes block = pattern(1024, 3);
    // The low digit of a message byte is the device, so 0x64, 0x44 and 0x34 are three steps of one
    // read from device 4.
    peer.on(0x64, {adamnet_ack(4)});
    peer.on(0x44, {adamnet_ack(4)});
    peer.on(0x34, {adamnet_data(4, block)});
    connect(peer);

    write_dcb(4, 4, 1024, 7);
    boip_dispatch(link, machine.get(), DCB, 4, 4);
    EXPECT_EQ(peek(DCB), FAILED) << "the first read of a new block fails without any traffic";
    EXPECT_TRUE(without_keepalives(peer.received()).empty());

    // The failure status replaced the command byte, so only that byte is written back. Block,
    // length and device are unchanged, which lets the link see a retry of the same block.
    poke(DCB, {4});
    EXPECT_EQ(serve(4), DONE);
    ASSERT_TRUE(peer.wait_count(0x34, 1, 500));
    // The message length is sent high byte first (00 05) but the block number low byte first. A
    // fifth zero byte follows, then the XOR of the five payload bytes, here 07.
    const std::vector<adamnet_bytes> expected{{0x64, 0x00, 0x05, 0x07, 0x00, 0x00, 0x00, 0x00, 0x07}, {0x44}, {0x34}};
    EXPECT_EQ(without_keepalives(peer.received()), expected);
    EXPECT_EQ(peek_word(DCB + 3), 1024);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(peek(static_cast<uint16_t>(BUFFER + i)), block[static_cast<size_t>(i)]) << "byte " << i;
}

TEST_F(boip_link_test, ChecksumMismatchResendsClrThreeTimesThenFails) {
    adamnet_peer peer;
    peer.on(0x64, {adamnet_ack(4)});
    peer.on(0x44, {adamnet_ack(4)});
    peer.on(0x34, {adamnet_data(4, pattern(16, 1), true)});
    connect(peer);
    write_dcb(4, 4, 16, 1);
    boip_dispatch(link, machine.get(), DCB, 4, 4);  // new block: fails, remembered
    poke(DCB, {4});
    EXPECT_EQ(serve(4), FAILED);
    EXPECT_EQ(peer.count(0x34), 4) << "the first CLR and three resends";
}

TEST_F(boip_link_test, DataResponseIsCutToTheDcbLength) {
    adamnet_peer peer;
    peer.on(0x65, {adamnet_ack(5)});
    peer.on(0x45, {adamnet_ack(5)});
    peer.on(0x35, {adamnet_data(5, pattern(64, 9))});
    connect(peer);
    // Marks the first byte past the 8 requested. The peer's byte there would be 9 + 8 * 7 = 0x41,
    // so an overrun could not pass as 0xEE.
    poke(BUFFER + 8, {0xEE});
    write_dcb(4, 5, 8, 2);
    boip_dispatch(link, machine.get(), DCB, 4, 5);
    poke(DCB, {4});
    EXPECT_EQ(serve(5), DONE);
    EXPECT_EQ(peek_word(DCB + 3), 8);
    EXPECT_EQ(peek(BUFFER + 7), pattern(64, 9)[7]);
    EXPECT_EQ(peek(BUFFER + 8), 0xEE);
}

TEST_F(boip_link_test, BlockWriteSendsNumberThenData) {
    adamnet_peer peer;
    peer.on(0x66, {adamnet_ack(6)});  // both the block number and the data are SENDs
    connect(peer);
    const adamnet_bytes data = pattern(4, 0x10);
    poke(BUFFER, {data[0], data[1], data[2], data[3]});
    // Four different bytes in the block number make a wrong byte order visible. Unlike a read, a
    // write to a new block goes out at once, with no failed first try.
    write_dcb(3, 6, 4, 0x01020304);
    EXPECT_EQ(serve(6), DONE);
    ASSERT_TRUE(peer.wait_count(0x66, 2, 500));
    const std::vector<adamnet_bytes> expected{
        {0x66, 0x00, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00, 0x04 ^ 0x03 ^ 0x02 ^ 0x01},
        {0x66, 0x00, 0x04, data[0], data[1], data[2], data[3],
         static_cast<uint8_t>(data[0] ^ data[1] ^ data[2] ^ data[3])}};
    EXPECT_EQ(without_keepalives(peer.received()), expected);
}

TEST_F(boip_link_test, CharacterWriteOfLengthZeroSends1024Bytes) {
    adamnet_peer peer;
    peer.on(0x62, {adamnet_ack(2)});
    connect(peer);
    write_dcb(3, 2, 0);
    EXPECT_EQ(serve(2), DONE);
    ASSERT_TRUE(peer.wait_count(0x62, 1, 500));
    // Three header bytes, 1024 data bytes and one checksum byte make 1028. at() throws if nothing
    // was received, so the test fails instead of reading past the end.
    const adamnet_bytes sent = without_keepalives(peer.received()).at(0);
    EXPECT_EQ(sent.size(), 3u + 1024u + 1u);
    EXPECT_EQ(sent[1], 0x04);
    EXPECT_EQ(sent[2], 0x00);
}

TEST_F(boip_link_test, StatusResponseFillsTheDcb) {
    adamnet_peer peer;
    peer.on(0x14, {adamnet_status(4, 0x02, 0x00, 0x01, 0x05)});
    connect(peer);
    write_dcb(1, 4, 0);
    EXPECT_EQ(serve(4), DONE);
    EXPECT_EQ(peek(DCB + 17), 0x02);
    EXPECT_EQ(peek(DCB + 18), 0x00);
    EXPECT_EQ(peek(DCB + 19), 0x01);
    EXPECT_EQ(peek(DCB + 20), 0x55);
}

TEST_F(boip_link_test, UnansweredStatusIsResentFiveTimesThenFails) {
    adamnet_peer peer;  // no rules: silence
    connect(peer);
    write_dcb(1, 8, 0);
    // Each round moves the clock by 130 ms, so 400 rounds cover 52 s of link time in far less real
    // time.
    EXPECT_EQ(serve(8, 400, 130), FAILED);
    EXPECT_EQ(peer.count(0x18), 6) << "the first STATUS and five resends";
}

TEST_F(boip_link_test, CharacterReadNackedForThreeSecondsCompletesWithNoData) {
    adamnet_peer peer;
    // A NACK here means nothing to read yet, not an error, so the link keeps asking and the read
    // ends with NO_DATA rather than FAILED.
    peer.on(0x42, {adamnet_nack(2)});
    connect(peer);
    write_dcb(4, 2, 16);
    poke(BUFFER, {0xEE});
    // Under three seconds of NACKs the DCB stays pending.
    EXPECT_EQ(serve(2, 80, 25), 4);
    // Two seconds of clock so far: further polls carry it past 3 s.
    EXPECT_EQ(serve(2, 400, 25), NO_DATA);
    // The length is written back as 0 and the marked buffer byte survives, so the guest cannot
    // mistake old memory for input.
    EXPECT_EQ(peek_word(DCB + 3), 0);
    EXPECT_EQ(peek(BUFFER), 0xEE);
    EXPECT_GT(peer.count(0x42), 10);
}

TEST_F(boip_link_test, CharacterReadWithDataCompletes) {
    adamnet_peer peer;
    peer.on(0x42, {adamnet_ack(2)});
    // The answers are used in order. The first NACK must not end the read, and the final length is
    // the 2 bytes received, not the 16 asked for.
    peer.on(0x32, {adamnet_nack(2), adamnet_data(2, {'O', 'K'})});  // nothing yet, then two characters
    connect(peer);
    write_dcb(4, 2, 16);
    EXPECT_EQ(serve(2), DONE);
    EXPECT_EQ(peek_word(DCB + 3), 2);
    EXPECT_EQ(peek(BUFFER), 'O');
    EXPECT_EQ(peek(BUFFER + 1), 'K');
}

TEST_F(boip_link_test, KeepAliveAbout300MsApartWhenIdle) {
    adamnet_peer peer;
    connect(peer);
    ASSERT_TRUE(peer.wait_count(KEEPALIVE, 1, 500)) << "the first idle poll sends one";
    const int first = peer.count(KEEPALIVE);
    // 150 ms is well short of the interval, and the further 160 ms below brings the total to 310,
    // just past it.
    skew += 150;
    boip_poll(link);
    // Gives an early keep-alive time to reach the peer; without the wait the count could match
    // merely because the message was still under way.
    core_net::net_sleep_ms(20);
    EXPECT_EQ(peer.count(KEEPALIVE), first);
    skew += 160;
    boip_poll(link);
    EXPECT_TRUE(peer.wait_count(KEEPALIVE, first + 1, 500));
}

TEST_F(boip_link_test, BusResetResetsEveryDeviceButKeyboardAndDevice3) {
    adamnet_peer peer;
    connect(peer);
    boip_bus_reset(link);
    // The resets go out in rising order on one connection, so once 0x0F has arrived the earlier
    // ones have too.
    ASSERT_TRUE(peer.wait_count(0x0F, 1, 500));
    const std::vector<adamnet_bytes> expected{{0x02}, {0x04}, {0x05}, {0x06}, {0x07}, {0x08}, {0x09},
                                              {0x0A}, {0x0B}, {0x0C}, {0x0D}, {0x0E}, {0x0F}};
    EXPECT_EQ(without_keepalives(peer.received()), expected);
}

TEST_F(boip_link_test, SecondPeerReplacesFirstAndFailsTheRequestInProgress) {
    adamnet_peer first;
    first.on(0x64, {adamnet_ack(4)});
    first.on(0x44, {adamnet_silent()});  // stops answering mid-request
    connect(first);
    write_dcb(4, 4, 16, 3);
    boip_dispatch(link, machine.get(), DCB, 4, 4);
    poke(DCB, {4});
    boip_dispatch(link, machine.get(), DCB, 4, 4);
    EXPECT_EQ(peek(DCB), 4) << "still in progress after the dispatcher's wait";

    adamnet_peer second;
    second.on(0x64, {adamnet_ack(4)});
    second.on(0x44, {adamnet_ack(4)});
    second.on(0x34, {adamnet_data(4, {1, 2, 3})});
    // The fixture's connect() would not do here: boip_connected is already true for the first
    // peer, so it would stop after one poll without showing that the second was taken.
    ASSERT_TRUE(second.connect(boip_port(link)));
    // Only polls run in this loop, so the failure must come from the link noticing the new peer
    // and not from another dispatch.
    for (int i = 0; i < 500 && peek(DCB) == 4; ++i) {
        boip_poll(link);
        core_net::net_sleep_ms(1);
    }
    EXPECT_EQ(peek(DCB), FAILED);
    EXPECT_TRUE(boip_connected(link));
    // The call returns 1 once and then 0, although two peers have connected by now.
    EXPECT_EQ(boip_take_first_connect(link), 1);
    EXPECT_EQ(boip_take_first_connect(link), 0) << "only the first connection ever counts";

    poke(DCB, {4});  // the guest's retry goes to the new peer
    EXPECT_EQ(serve(4), DONE);
    EXPECT_EQ(peek(BUFFER + 2), 3);
}

TEST_F(boip_link_test, SilentPeerHoldsTheDispatcherAtMost250Ms) {
    adamnet_peer peer;  // never answers
    connect(peer);
    uint64_t ticks = 0;
    // The clock is swapped after connecting, so only the two dispatches below advance it.
    boip_set_clock(link, ticking_clock, &ticks);
    write_dcb(4, 4, 16, 9);
    boip_dispatch(link, machine.get(), DCB, 4, 4);  // new block: fails at once
    poke(DCB, {4});
    const uint64_t before = ticks;
    boip_dispatch(link, machine.get(), DCB, 4, 4);
    // The clock moves only when read, so this does not depend on the host's speed. The extra 16
    // allow for reads around the wait itself.
    EXPECT_LE(ticks - before, 250u + 16u) << "the wait ends by the link's clock";
    EXPECT_EQ(peek(DCB), 4) << "pending: later polls advance it";
}

// Hostile peers during a block read: the DCB fails, no byte outside the DCB changes, and the link goes on.
struct hostile_case {
    const char* name;
    // What the peer does when the 0x34 message arrives, after it has acknowledged the first two
    // steps properly.
    std::vector<adamnet_peer_action> on_clr;
    bool stays_connected;
};

class boip_hostile_peer_test : public boip_link_test, public ::testing::WithParamInterface<hostile_case> {};

adamnet_bytes flood_of_stray_responses() {
    adamnet_bytes flood;
    for (int i = 0; i < 200; ++i) {
        // These replies name device 5 while the request is for device 4, so none may be taken as
        // its answer. 200 of them carry 204,800 data bytes.
        const adamnet_peer_action stray = adamnet_data(5, pattern(1024, static_cast<uint8_t>(i)));
        flood.insert(flood.end(), stray.reply.begin(), stray.reply.end());
    }
    return flood;
}

TEST_P(boip_hostile_peer_test, RequestFailsCleanly) {
    adamnet_peer peer;
    peer.on(0x64, {adamnet_ack(4)});
    peer.on(0x44, {adamnet_ack(4)});
    peer.on(0x34, GetParam().on_clr);
    connect(peer);
    // The marker must be laid down before write_dcb, or it would overwrite the DCB. The counter is
    // 32 bits wide because a 16-bit one would wrap at 0xFFFF and never end the loop.
    for (uint32_t a = 0x8000; a <= 0xFFFF; ++a)
        adamcore_poke(machine.get(), static_cast<uint16_t>(a), 0xEE);
    write_dcb(4, 4, 16, 5);
    boip_dispatch(link, machine.get(), DCB, 4, 4);
    poke(DCB, {4});
    EXPECT_EQ(serve(4, 2000, 5), FAILED);
    for (uint32_t a = 0x8000; a <= 0xFFFF; ++a) {
        // The DCB's 21 bytes are skipped, since write_dcb and the link both change them.
        if (a >= DCB && a < DCB + 21u) continue;
        ASSERT_EQ(peek(static_cast<uint16_t>(a)), 0xEE) << std::hex << "address " << a;
    }
    EXPECT_EQ(boip_connected(link) == 1, GetParam().stays_connected);
    if (!GetParam().stays_connected) return;
    // A status request to another device shows that leftovers of the bad reply do not spoil the
    // next exchange.
    peer.on(0x18, {adamnet_status(8, 1, 0, 2, 0)});
    write_dcb(1, 8, 0);
    EXPECT_EQ(serve(8), DONE) << "the next request works";
}

// 0x0401 announces 1025 bytes, one over the limit. The cut-off message announces 16 bytes, sends 4
// and closes, the one case that loses the connection. Names must be letters, digits or
// underscores, as they become part of the test names.
INSTANTIATE_TEST_SUITE_P(
    boip_link, boip_hostile_peer_test,
    ::testing::Values(hostile_case{"Garbage", {{{0x17, 0x55, 0xAA, 0x03, 0xB4, 0xFF, 0xFF}}}, true},
                      hostile_case{"DisconnectMidMessage", {{{0xB4, 0x00, 0x10, 1, 2, 3, 4}, true}}, false},
                      hostile_case{"FloodOfStrayResponses", {{flood_of_stray_responses()}, adamnet_silent()}, true},
                      hostile_case{"LengthAbove1024", {{{0xB4, 0x04, 0x01}}}, true}),
    [](const ::testing::TestParamInfo<hostile_case>& info) { return std::string(info.param.name); });

}  // namespace
