// AdamNet device scanner: PCB commands, the DCB walk and the keyboard device by requests poked into RAM; the other
// devices end to end, with the ADAM-mode request runner (guest/tests/adamnet) making requests the way the ADAM's
// operating system does and a scripted loopback device server on the bus-over-IP link answering them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <vector>

#include "core/adamcore.h"
#include "core/adamnet.h"
#include "core/boip.h"
#include "core/net.h"
#include "guest/guest_images.h"
#include "support/adamnet_peer.h"
#include "support/test_machine.h"

namespace {

// Four bytes: the command, which is overwritten with the answer, an address with its low byte
// first, and the number of DCBs. The first DCB follows directly, hence 0xFEC4.
constexpr uint16_t PCB = 0xFEC0;
constexpr uint16_t FIRST_DCB = 0xFEC4;
constexpr uint16_t BUFFER = 0x9000;
// Finished states have bit 7 set while the commands 1 to 4 have it clear, so one DCB byte holds
// first the request and then its outcome. A byte that still reads as the command means the request
// is pending.
constexpr uint8_t DONE = 0x80, FAILED = 0x9B, NO_DATA = 0x8C;
constexpr uint8_t Z80_HALT = 0x76;

// Runner RAM interface (see guest/tests/adamnet/adamnet_runner.s).
constexpr uint16_t RUNNER_COUNT = 0xC000, RUNNER_GO = 0xC001, RUNNER_DONE = 0xC002;
// Requests lie 16 bytes apart and results 8. The count is one byte, and 255 requests fill 0xC010
// to 0xCFFF exactly, so they end where the results begin.
constexpr uint16_t RUNNER_REQUESTS = 0xC010, RUNNER_RESULTS = 0xD000;
constexpr uint8_t RUNNER_GO_VALUE = 0x5A, RUNNER_DONE_VALUE = 0xA5;

// A null `rom32` gives a ROM full of HALT, leaving the scanner as the only thing that acts on RAM.
// Otherwise it must point to ADAMCORE_ADAM_ROM32_BYTES bytes, since no size is passed along. Port
// 0 means no link.
test_machine::machine_ptr make_adam(const uint8_t* rom32, int boip_port = 0) {
    const test_machine::bytes bios = test_machine::test_bios();
    const test_machine::bytes rom8(ADAMCORE_ADAM_ROM8_BYTES, Z80_HALT);
    const test_machine::bytes halts(ADAMCORE_ADAM_ROM32_BYTES, Z80_HALT);
    adamcore_config config{};
    config.bios_data = bios.data();
    config.adam_rom8_data = rom8.data();
    config.adam_rom32_data = rom32 ? rom32 : halts.data();
    config.machine_kind = 0;
    config.boip_port = boip_port;
    config.boip_host = "127.0.0.1";
    return test_machine::machine_ptr(adamcore_create(&config));
}

// Writes upwards from `address`; the 16-bit address wraps from 0xFFFF to 0.
void poke(adamcore* m, uint16_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes)
        adamcore_poke(m, address++, b);
}

uint16_t peek_word(adamcore* m, uint16_t address) {
    return static_cast<uint16_t>(adamcore_peek(m, address) | (adamcore_peek(m, address + 1) << 8));
}

// Fills a 21-byte DCB: command at +0, buffer at +1, length at +3, both low byte first, zeros at +5
// to +8 and the device at +16. A length of 1024 is stored as 0x00, 0x04. Bytes +9 to +15 keep
// whatever RAM held.
void put_dcb(adamcore* m, uint16_t dcb, uint8_t command, uint8_t device, uint16_t buffer, uint16_t length) {
    poke(m, dcb,
         {command, static_cast<uint8_t>(buffer), static_cast<uint8_t>(buffer >> 8), static_cast<uint8_t>(length),
          static_cast<uint8_t>(length >> 8), 0, 0, 0, 0});
    // Zeroing the four status bytes at +17 to +20 ensures that nonzero values found there later
    // came from the scan.
    poke(m, static_cast<uint16_t>(dcb + 16), {device, 0, 0, 0, 0});
}

// --- The scanner on its own: a machine whose CPU halts at once, requests poked into RAM --------------------------

TEST(adamnet_scanner, PcbCommandsCompleteAndMoveThePcb) {
    auto m = make_adam(nullptr);
    ASSERT_TRUE(m);
    // Command 3 takes the new PCB address from the next two bytes, 0x00 and 0xFD, giving 0xFD00.
    // The DCB count here is 0, so the request completed below can only have been found through the
    // new PCB.
    poke(m.get(), PCB, {3, 0x00, 0xFD, 0});
    poke(m.get(), 0xFD00, {0, 0, 0, 1});  // the PCB's new home: one DCB, a keyboard status request
    put_dcb(m.get(), 0xFD04, 1, 1, 0, 0);
    adamcore_run_frame(m.get());
    // The answer goes to the old PCB, as the command with bit 7 set: 3 becomes 0x83.
    EXPECT_EQ(adamcore_peek(m.get(), PCB), 0x83);
    EXPECT_EQ(adamcore_peek(m.get(), 0xFD04), DONE) << "later scans read the PCB at 0xFD00";
    const uint8_t keyboard_status[] = {1, 0, 0, 1};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(adamcore_peek(m.get(), static_cast<uint16_t>(0xFD04 + 17 + i)), keyboard_status[i]) << i;

    // Both commands are written at the new address only, so their answers, 0x81 and 0x82, confirm
    // that the move lasts beyond the frame that made it.
    for (uint8_t command : {1, 2}) {
        poke(m.get(), 0xFD00, {command});
        adamcore_run_frame(m.get());
        EXPECT_EQ(adamcore_peek(m.get(), 0xFD00), 0x80 | command);
    }
}

TEST(adamnet_scanner, DcbCountAbove32IsServedAs32) {
    auto m = make_adam(nullptr);
    // The PCB moves first because 40 DCBs of 21 bytes need 840 bytes, while only 316 remain from
    // 0xFEC4 to the top of memory, enough for 15.
    poke(m.get(), PCB, {3, 0x00, 0x80, 0});
    poke(m.get(), 0x8000, {0, 0, 0, 40});
    for (int i = 0; i < 40; ++i)
        put_dcb(m.get(), static_cast<uint16_t>(0x8004 + 21 * i), 1, 1, 0, 0);
    adamcore_run_frame(m.get());
    // DCBs 32 to 39 must still hold the command 1 they were given; the first of them is at 0x8004
    // + 672 = 0x82A4.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(adamcore_peek(m.get(), static_cast<uint16_t>(0x8004 + 21 * i)), i < 32 ? DONE : 1) << "DCB " << i;
}

TEST(adamnet_scanner, KeyboardReadDeliversQueuedKeysOrWaits) {
    auto m = make_adam(nullptr);
    // PCB command 0 asks for nothing itself; the count of 1 is what makes the scanner visit the
    // DCB.
    poke(m.get(), PCB, {0, 0, 0, 1});
    put_dcb(m.get(), FIRST_DCB, 4, 1, BUFFER, 4);
    adamcore_run_frame(m.get());
    adamcore_run_frame(m.get());
    EXPECT_EQ(adamcore_peek(m.get(), FIRST_DCB), 4) << "an empty queue leaves the read pending";

    adamcore_inject_key(m.get(), 'A');
    adamcore_inject_key(m.get(), 'B');
    // The pending DCB is not written again. The scanner takes it up once more in this frame and
    // finds the two keys.
    adamcore_run_frame(m.get());
    EXPECT_EQ(adamcore_peek(m.get(), FIRST_DCB), DONE);
    // The length field is overwritten with the number of keys delivered, 2 of the 4 asked for.
    // That is why the DCB is filled in afresh before the next request.
    EXPECT_EQ(peek_word(m.get(), FIRST_DCB + 3), 2);
    EXPECT_EQ(adamcore_peek(m.get(), BUFFER), 'A');
    EXPECT_EQ(adamcore_peek(m.get(), BUFFER + 1), 'B');

    // Length 0 reads one key.
    adamcore_inject_key(m.get(), 'C');
    // This key stays queued after the one-key read, so that the reset below has something to
    // discard.
    adamcore_inject_key(m.get(), 'D');
    put_dcb(m.get(), FIRST_DCB, 4, 1, BUFFER, 0);
    adamcore_run_frame(m.get());
    EXPECT_EQ(peek_word(m.get(), FIRST_DCB + 3), 1);
    EXPECT_EQ(adamcore_peek(m.get(), BUFFER), 'C');

    // A keyboard reset empties the queue ('D' is lost); a write is accepted and dropped.
    put_dcb(m.get(), FIRST_DCB, 2, 1, BUFFER, 0);
    adamcore_run_frame(m.get());
    EXPECT_EQ(adamcore_peek(m.get(), FIRST_DCB), DONE);
    put_dcb(m.get(), FIRST_DCB, 3, 1, BUFFER, 1);
    adamcore_run_frame(m.get());
    EXPECT_EQ(adamcore_peek(m.get(), FIRST_DCB), DONE);
    put_dcb(m.get(), FIRST_DCB, 4, 1, BUFFER, 4);
    adamcore_run_frame(m.get());
    // Still pending, which shows two things: the reset removed 'D', and the byte written to the
    // keyboard did not come back as a key.
    EXPECT_EQ(adamcore_peek(m.get(), FIRST_DCB), 4);
}

TEST(adamnet_scanner, OtherDevicesFailAtOnceWithoutAPeer) {
    for (int port : {0, adamnet_free_port()}) {  // no link at all; a link nobody connected to
        auto m = make_adam(nullptr, port);
        EXPECT_EQ(adamcore_boip_connected(m.get()), 0);
        poke(m.get(), PCB, {0, 0, 0, 1});
        put_dcb(m.get(), FIRST_DCB, 4, 4, BUFFER, 1024);
        // One frame must be enough: with no peer connected, the request fails without waiting for
        // a timeout.
        adamcore_run_frame(m.get());
        EXPECT_EQ(adamcore_peek(m.get(), FIRST_DCB), FAILED) << "port " << port;
    }
}

// --- End to end: the runner guest, the link and a scripted device server -------------------------------------------

struct runner_request {
    uint8_t command, device;
    uint16_t length;
    uint32_t block;
    // The most tries the guest may make. The field of the same name in runner_result is the number
    // it used, for example 2 of the 3 allowed.
    uint8_t attempts;
};

struct runner_result {
    uint8_t status;
    uint16_t length;
    uint8_t attempts;
    uint8_t device_status[4];  // DCB +17..+20
};

// Real time plus the offset `user` points to, so a test can pass seconds of link time without
// sleeping. The offset is atomic, which keeps a read from another thread well defined while run()
// adds to it.
uint64_t skewed_clock(void* user) {
    return core_net::net_now_ms() + static_cast<std::atomic<uint64_t>*>(user)->load();
}

class adamnet_guest : public ::testing::Test {
protected:
    void SetUp() override {
        const kz_guest_image* runner = kz_guest_image_find("adamnet_runner");
        ASSERT_NE(runner, nullptr);
        // make_adam takes a bare pointer, so the size has to be checked here, before the image is
        // used as the 32 KiB ROM.
        ASSERT_EQ(runner->size, static_cast<uint32_t>(ADAMCORE_ADAM_ROM32_BYTES));
        port = adamnet_free_port();
        machine = make_adam(runner->data, port);
        ASSERT_TRUE(machine);
        ASSERT_NE(adamnet_link(machine.get()), nullptr);
        boip_set_clock(adamnet_link(machine.get()), skewed_clock, &skew);
    }

    // Connects the device server; its first connection resets the machine into ADAM mode, which resets the bus.
    void connect(adamnet_peer& peer) {
        ASSERT_TRUE(peer.connect(port));
        // The link's state is polled between frames, up to ten of them, because connecting on the
        // peer's side does not mean the machine has taken the connection yet.
        for (int frame = 0; frame < 10 && !adamcore_boip_connected(machine.get()); ++frame)
            adamcore_run_frame(machine.get());
        ASSERT_EQ(adamcore_boip_connected(machine.get()), 1);
        adamcore_run_frame(machine.get());  // the requested reset happens at the start of this frame
        EXPECT_TRUE(peer.wait_count(0x0F, 1, 500)) << "the reset sent the bus reset";
    }

    // Writes the requests, starts the runner and runs frames (moving the link's clock by `ms_per_frame` each) until
    // it has finished. → the results.
    std::vector<runner_result> run(const std::vector<runner_request>& requests, uint64_t ms_per_frame = 0,
                                   const std::function<void(int)>& each_frame = {}) {
        constexpr int max_frames = 600;
        adamcore* m = machine.get();
        // The count is stored in one byte, so a run can hold at most 255 requests.
        poke(m, RUNNER_COUNT, {static_cast<uint8_t>(requests.size())});
        for (size_t i = 0; i < requests.size(); ++i) {
            const runner_request& r = requests[i];
            // Fills the first 11 bytes of the 16-byte slot, multi-byte values low byte first.
            // Every request uses the same BUFFER, so after several reads only the last data
            // written there can be checked.
            poke(
                m, static_cast<uint16_t>(RUNNER_REQUESTS + 16 * i),
                {r.command, r.device, BUFFER & 0xFF, BUFFER >> 8, static_cast<uint8_t>(r.length),
                 static_cast<uint8_t>(r.length >> 8), static_cast<uint8_t>(r.block), static_cast<uint8_t>(r.block >> 8),
                 static_cast<uint8_t>(r.block >> 16), static_cast<uint8_t>(r.block >> 24), r.attempts});
        }
        // Written last, so the guest cannot start on a table that is only partly filled.
        poke(m, RUNNER_GO, {RUNNER_GO_VALUE});
        // The frame limit turns a guest that never finishes into a failed test instead of an
        // endless loop.
        for (int frame = 0; frame < max_frames && adamcore_peek(m, RUNNER_DONE) != RUNNER_DONE_VALUE; ++frame) {
            // The hook runs before its frame, so what it changes is already in place when that
            // frame is emulated.
            if (each_frame) each_frame(frame);
            adamcore_run_frame(m);
            skew += ms_per_frame;
        }
        // EXPECT rather than ASSERT, because the fatal form returns without a value and cannot be
        // used in a function that returns results.
        EXPECT_EQ(adamcore_peek(m, RUNNER_DONE), RUNNER_DONE_VALUE) << "the runner finished";
        std::vector<runner_result> results;
        for (size_t i = 0; i < requests.size(); ++i) {
            // A result is 8 bytes: status, length in two bytes, attempts, then the four device
            // status bytes.
            const uint16_t at = static_cast<uint16_t>(RUNNER_RESULTS + 8 * i);
            runner_result r{adamcore_peek(m, at), peek_word(m, at + 1), adamcore_peek(m, at + 3), {}};
            for (int k = 0; k < 4; ++k)
                r.device_status[k] = adamcore_peek(m, static_cast<uint16_t>(at + 4 + k));
            results.push_back(r);
        }
        return results;
    }

    uint8_t buffer_byte(int offset) { return adamcore_peek(machine.get(), static_cast<uint16_t>(BUFFER + offset)); }

    int port = 0;
    // Declared before `machine` so that it is destroyed after it: the link holds a pointer to this
    // offset as long as the machine exists.
    std::atomic<uint64_t> skew{0};
    test_machine::machine_ptr machine;
};

// The factor 13 is odd, so 256 neighbouring bytes all differ and data shifted by a few places is
// noticed. Byte 0 is 5; byte 1023 is 13304 modulo 256, which is 248.
adamnet_bytes pattern(size_t size) {
    adamnet_bytes data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<uint8_t>(i * 13 + 5);
    return data;
}

TEST_F(adamnet_guest, BlockReadFailsFirstAndTheRetryTransfers) {
    adamnet_peer peer;
    // In an AdamNet command byte the high half is the operation and the low half the device, so
    // 0x64, 0x44 and 0x34 all address device 4.
    peer.on(0x64, {adamnet_ack(4)});
    peer.on(0x44, {adamnet_ack(4)});
    peer.on(0x34, {adamnet_data(4, pattern(1024))});
    connect(peer);
    const auto results = run({{4, 4, 1024, 7, 3}});
    EXPECT_EQ(results[0].status, DONE);
    EXPECT_EQ(results[0].attempts, 2) << "a new block's first read fails; the guest's retry transfers it";
    EXPECT_EQ(results[0].length, 1024);
    EXPECT_EQ(buffer_byte(0), pattern(1024)[0]);
    EXPECT_EQ(buffer_byte(1023), pattern(1024)[1023]);
    // Two attempts but a single 0x64: the retry of the same block does not send it again.
    EXPECT_EQ(peer.count(0x64), 1);
}

TEST_F(adamnet_guest, ChecksumMismatchesFailTheReadAndTheGuestRetrySucceeds) {
    adamnet_peer peer;
    const adamnet_peer_action bad = adamnet_data(4, pattern(256), true);
    peer.on(0x64, {adamnet_ack(4)});
    peer.on(0x44, {adamnet_ack(4)});
    // Replies are used in order, one for each 0x34 received: the four bad ones exhaust the second
    // attempt and the fifth serves the third. That makes the count of 5 below.
    peer.on(0x34, {bad, bad, bad, bad, adamnet_data(4, pattern(256))});
    connect(peer);
    const auto results = run({{4, 4, 256, 12, 4}});
    EXPECT_EQ(results[0].status, DONE);
    EXPECT_EQ(results[0].attempts, 3) << "new block, then four bad checksums (CLR and three resends), then good";
    EXPECT_EQ(peer.count(0x34), 5);
    EXPECT_EQ(buffer_byte(255), pattern(256)[255]);
}

TEST_F(adamnet_guest, StatusResponseIsMappedIntoTheDcb) {
    adamnet_peer peer;
    peer.on(0x14, {adamnet_status(4, 0x02, 0x00, 0x01, 0x05)});
    peer.on(0x15, {adamnet_nack(5)});
    connect(peer);
    struct traffic {
        std::vector<adamnet_bytes> sent, received;
    } seen;
    // The callback is a plain function pointer, so the lambda captures nothing and reaches `seen`
    // through `user`. It copies the bytes into its own vectors, and a nonzero direction means sent
    // by the machine.
    adamcore_set_boip_trace(
        machine.get(),
        [](void* user, int direction, const uint8_t* bytes, int length) {
            auto* t = static_cast<traffic*>(user);
            (direction ? t->sent : t->received).emplace_back(bytes, bytes + length);
        },
        &seen);
    const auto results = run({{1, 4, 0, 0, 1}, {1, 5, 0, 0, 1}, {2, 6, 0, 0, 1}});
    // Removed before the test ends, because `seen` is a local variable while the machine belongs
    // to the fixture and outlives it.
    adamcore_set_boip_trace(machine.get(), nullptr, nullptr);
    EXPECT_NE(std::find(seen.sent.begin(), seen.sent.end(), adamnet_bytes{0x14}), seen.sent.end());
    EXPECT_NE(std::find(seen.received.begin(), seen.received.end(), adamnet_status(4, 2, 0, 1, 5).reply),
              seen.received.end())
        << "the traffic callback sees the status response as it was read";
    EXPECT_EQ(results[0].status, DONE);
    // The first three bytes arrive unchanged. The last is sent as 0x05 and stored as 0x55, with
    // the 5 in both halves.
    const uint8_t expected[4] = {0x02, 0x00, 0x01, 0x55};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(results[0].device_status[k], expected[k]) << "DCB +" << 17 + k;
    EXPECT_EQ(results[1].status, FAILED) << "a NACKed status request fails";
    EXPECT_EQ(results[2].status, DONE) << "a device reset completes as soon as RESET is sent";
    EXPECT_TRUE(peer.wait_count(0x06, 2, 500)) << "once from the bus reset, once from the request";
}

TEST_F(adamnet_guest, CharacterReadNackedForThreeSecondsCompletesWithNoData) {
    adamnet_peer peer;
    peer.on(0x42, {adamnet_nack(2)});
    connect(peer);
    // Each frame moves the link's clock on by 100 ms, so three seconds pass in about 30 frames.
    // One attempt is allowed, so the status is that of the first try and not of a guest retry.
    const auto results = run({{4, 2, 32, 0, 1}}, 100);
    EXPECT_EQ(results[0].status, NO_DATA);
    EXPECT_EQ(results[0].length, 0);
    // More than five 0x42 bytes show that the device was asked again and again during the wait,
    // not once.
    EXPECT_GT(peer.count(0x42), 5);
}

TEST_F(adamnet_guest, SecondPeerReplacesTheFirstMidRequest) {
    adamnet_peer first;
    first.on(0x64, {adamnet_ack(4)});
    first.on(0x44, {adamnet_silent()});  // stops answering once the read is under way
    connect(first);
    adamnet_peer second;
    second.on(0x64, {adamnet_ack(4)});
    second.on(0x44, {adamnet_ack(4)});
    second.on(0x34, {adamnet_data(4, pattern(64))});
    // By frame 20 the first attempt has failed as a new block and the second is stuck on the
    // unanswered 0x44. The clock gets no extra time here, so the new connection, not a
    // skipped-ahead timeout, is what ends it.
    const auto results = run({{4, 4, 64, 21, 5}}, 0, [&](int frame) {
        if (frame == 20) {
            EXPECT_TRUE(second.connect(port));
        }
    });
    EXPECT_EQ(results[0].status, DONE);
    EXPECT_EQ(results[0].attempts, 3) << "new block; failed by the replacement's arrival; transferred by it";
    EXPECT_EQ(buffer_byte(63), pattern(64)[63]);
    EXPECT_EQ(second.count(0x34), 1);
    EXPECT_EQ(second.count(0x0F), 0) << "the first connection alone resets the machine";
}

}  // namespace
