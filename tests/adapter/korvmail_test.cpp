// The mailbox against a fake cartridge device: hot reads, registers, transactions and their painting, and the data
// block channel. The fake port records every poke into a 32 KiB image and every call the mailbox makes.
#include "adapter/korvmail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "adapter/korvtcp.h"

namespace {

// Hot reads carry their data in the low address byte: a read in the first page selects a register,
// in the second gives it a value, in the third appends a byte to the transmit buffer. Setting
// register 16 to 7 reads 0x7D10 and then 0x7E07.
constexpr uint16_t select_page = 0x7D00;
constexpr uint16_t write_page = 0x7E00;
constexpr uint16_t append_page = 0x7F00;

// One call to the port's transact callback, with parameters and payload copied so that a test can
// inspect them after the mailbox has moved on.
struct transact_call {
    uint8_t device;
    uint8_t command;
    std::vector<korvbus_param> params;
    std::vector<uint8_t> payload;
    int timeout_ms;
};

// Both script and log: a test sets link, the statuses and the reply before it acts, then checks
// the image, pokes, transactions, answers, written bytes and arms.
struct fake_device {
    std::vector<uint8_t> image = std::vector<uint8_t>(32768, 0xFF);
    // Offsets in the order they were poked, as passed in and before masking. Values are kept only
    // in the image.
    std::vector<uint16_t> pokes;
    int link = 1;
    int transact_status = KORVTCP_OK;
    uint8_t reply_command = 0x06;
    std::vector<uint8_t> reply_payload;
    std::vector<transact_call> transactions;
    std::vector<uint8_t> answers;  // commands of the bare sends
    int open_status = 0;
    int close_status = 0;
    std::vector<uint8_t> written;
    int arms = 0;
};

// The port's callbacks capture nothing, so they reach the current test's device through this
// pointer. It must be set before any mailbox call that can use the port.
fake_device* fake = nullptr;

const korvmail_port fake_port = {
    [](uint16_t offset, uint8_t value) {
        // The mask keeps the index inside the 32,768-byte image, so offset 0xFC00 would land on
        // 0x7C00.
        fake->image[offset & 0x7FFF] = value;
        fake->pokes.push_back(offset);
    },
    [] { return fake->link; },
    [](uint8_t device, uint8_t command, const korvbus_param* params, int count, const uint8_t* payload, size_t length,
       int timeout_ms, korvbus_reply* reply) {
        transact_call call{device, command, {params, params + count}, {}, timeout_ms};
        // With length 0 the pointer is not used and the recorded payload stays empty.
        if (length) call.payload.assign(payload, payload + length);
        fake->transactions.push_back(call);
        reply->device = device;
        reply->command = fake->reply_command;
        // The reply borrows the vector's storage, so it holds only until a test changes
        // reply_payload. An empty reply is handed over as a null pointer.
        reply->payload = fake->reply_payload.empty() ? nullptr : fake->reply_payload.data();
        reply->payload_length = static_cast<uint16_t>(fake->reply_payload.size());
        // The reply is filled in even when this status is a failure, which lets a test check that
        // the mailbox discards it.
        return fake->transact_status;
    },
    [](uint8_t, uint8_t command, const uint8_t*, size_t) {
        fake->answers.push_back(command);
        // Framed length of a bare send without payload: two END bytes around six packet bytes.
        return 8;
    },
    [](int, uint32_t) { return fake->open_status; },
    [](int, const uint8_t* bytes, size_t length) { fake->written.insert(fake->written.end(), bytes, bytes + length); },
    [](int, uint32_t, int) { return fake->close_status; },
    [] { ++fake->arms; },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Drives the mailbox from both sides: hot, set_register and console_request act as the console,
// inbound acts as the runtime. The mailbox is reached through free functions and keeps its state
// outside the fixture, so each test has to attach it again in SetUp.
class KorvmailTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first because painting already pokes through the port.
        fake = &device;
        korvmail_init(&fake_port);
        korvmail_paint();
        // Drops the pokes of the initial paint, so that pokes[0] is the first one a test causes.
        device.pokes.clear();
    }
    void TearDown() override {
        // Detach the port before clearing the pointer; a callback running in between would
        // otherwise dereference null.
        korvmail_init(nullptr);
        fake = nullptr;
    }

    static void hot(uint16_t page, uint8_t low) { korvmail_read_hotspot(static_cast<uint16_t>(page + low)); }
    // A selection serves a single write, so each register write needs both reads, in this order.
    static void set_register(uint8_t reg, uint8_t value) {
        hot(select_page, reg);
        hot(write_page, value);
    }
    uint8_t at(uint16_t offset) const { return device.image[offset]; }
    // Low byte first: 0xE8 followed by 0x03 reads as 1000.
    unsigned at16(uint16_t offset) const { return at(offset) | at(offset + 1) << 8; }
    unsigned at24(uint16_t offset) const { return at(offset) | at(offset + 1) << 8 | at(offset + 2) << 16; }

    // The console-side sequence: empty the transmit buffer, parameters as size and value bytes, the payload,
    // registers 0, 1, 2, then the sequence number in register 16.
    static void console_request(uint8_t dev, uint8_t command, const std::vector<korvbus_param>& params,
                                const std::vector<uint8_t>& payload, uint8_t sequence) {
        // Starts from an empty buffer, so that bytes appended earlier cannot end up in front of
        // this request's parameters.
        hot(select_page, 5);
        hot(write_page, 0);
        for (const korvbus_param& param : params) {
            hot(append_page, param.size);
            // Value bytes go low byte first: 0xBEEF with size 2 is appended as 2, 0xEF, 0xBE.
            for (int byte = 0; byte < param.size; ++byte)
                hot(append_page, static_cast<uint8_t>(param.value >> 8 * byte));
        }
        for (uint8_t byte : payload)
            hot(append_page, byte);
        set_register(0, dev);
        set_register(1, command);
        set_register(2, static_cast<uint8_t>(params.size()));
        // Must come last: this write runs the transaction with whatever the buffer and the other
        // registers hold at that moment.
        set_register(16, sequence);
    }

    // Delivers a message from device 0xFF, the data block channel: 0x4F opens a stream, 0x57
    // writes to it and 0x43 closes it. The expected result is 1 when the mailbox takes the message
    // and 0 when it leaves it to the caller.
    static void inbound(uint8_t command, const std::vector<uint8_t>& payload, int expect_handled = 1) {
        korvbus_reply message{0xFF, command, payload.empty() ? nullptr : payload.data(),
                              static_cast<uint16_t>(payload.size())};
        EXPECT_EQ(korvmail_inbound(&message), expect_handled);
    }
    // Stream number, then a 32-bit size, low byte first: stream 0 with 1000 bytes gives 0, 0xE8,
    // 0x03, 0, 0.
    static std::vector<uint8_t> open_payload(uint8_t stream, uint32_t size) {
        return {stream, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size >> 16),
                static_cast<uint8_t>(size >> 24)};
    }

    fake_device device;
};

TEST_F(KorvmailTest, PaintingZeroesTheAreaAndWritesIdentityAndLink) {
    // A filler that is neither zero nor a painted value tells zeroed bytes from untouched ones.
    std::fill(device.image.begin(), device.image.end(), 0xEE);
    device.link = 0;
    korvmail_paint();
    EXPECT_EQ(std::count(device.image.begin() + KORVMAIL_RECEIVE_WINDOW, device.image.begin() + 0x7C01, 0), 0x401);
    EXPECT_EQ(at(KORVMAIL_STATUS_FLAGS), 0);
    EXPECT_EQ(at(KORVMAIL_IDENTITY), 'K');
    EXPECT_EQ(at(KORVMAIL_IDENTITY + 1), 'V');
    EXPECT_EQ(at(KORVMAIL_IDENTITY + 2), 0x01);
    EXPECT_EQ(at(0x7CFB), 0);
    EXPECT_EQ(at(KORVMAIL_PAINT_END), 0xEE) << "the claim signature is never painted";
    // The flag follows the link only when something paints; changing the fake's link alone leaves
    // the image as it was.
    device.link = 1;
    korvmail_paint();
    EXPECT_EQ(at(KORVMAIL_STATUS_FLAGS), 1);
}

TEST_F(KorvmailTest, ConsoleSequenceBuildsTheRequestAndPaintsTheReply) {
    device.reply_command = 0x06;
    // The embedded zero and the 0xC0 show that the reply is handled by length, as raw bytes, not
    // as a string.
    device.reply_payload = {'h', 'i', 0x00, 0xC0};
    console_request(0x70, 0x21, {{0x12, 1}, {0xBEEF, 2}, {0x01020304, 4}}, {0xAA, 0xBB}, 7);

    ASSERT_EQ(device.transactions.size(), 1u);
    const transact_call& call = device.transactions[0];
    EXPECT_EQ(call.device, 0x70);
    EXPECT_EQ(call.command, 0x21);
    ASSERT_EQ(call.params.size(), 3u);
    EXPECT_EQ(call.params[0].value, 0x12u);
    EXPECT_EQ(call.params[0].size, 1);
    EXPECT_EQ(call.params[1].value, 0xBEEFu);
    EXPECT_EQ(call.params[1].size, 2);
    EXPECT_EQ(call.params[2].value, 0x01020304u);
    EXPECT_EQ(call.params[2].size, 4);
    // The buffer held 1 12, 2 EF BE, 4 04 03 02 01, AA BB in hexadecimal. Three parameters take
    // the first ten bytes and the rest is the payload.
    EXPECT_EQ(call.payload, (std::vector<uint8_t>{0xAA, 0xBB}));
    EXPECT_EQ(call.timeout_ms, 5000);

    EXPECT_EQ(at(KORVMAIL_LAST_SEQUENCE), 7);
    EXPECT_EQ(at(KORVMAIL_LAST_STATUS), 0);
    EXPECT_EQ(at(KORVMAIL_REPLY_BYTE), 0x06);
    EXPECT_EQ(at16(KORVMAIL_REPLY_LENGTH), 4u);
    EXPECT_EQ(std::memcmp(&device.image[KORVMAIL_RECEIVE_WINDOW], "hi\0\xC0", 4), 0);
    EXPECT_EQ(at(KORVMAIL_RECEIVE_WINDOW + 4), 0);
    EXPECT_EQ(at(KORVMAIL_RECEIVE_SLICE), 0);
    EXPECT_EQ(at(KORVMAIL_STATUS_FLAGS), 1);
}

TEST_F(KorvmailTest, ResultIsPaintedInOrderWithTheSequenceNumberLast) {
    console_request(0x70, 0x01, {}, {}, 1);
    const std::vector<uint16_t>& pokes = device.pokes;
    // Guards the fixed indexes below, the highest of which is 5 + KORVMAIL_RECEIVE_BYTES.
    ASSERT_GE(pokes.size(), 7u + KORVMAIL_RECEIVE_BYTES);
    EXPECT_EQ(pokes[0], KORVMAIL_REPLY_BYTE);
    EXPECT_EQ(pokes[1], KORVMAIL_LAST_STATUS);
    EXPECT_EQ(pokes[2], KORVMAIL_REPLY_LENGTH);
    EXPECT_EQ(pokes[3], KORVMAIL_REPLY_LENGTH + 1);
    EXPECT_EQ(pokes[4], KORVMAIL_STATUS_FLAGS);
    EXPECT_EQ(pokes[5], KORVMAIL_RECEIVE_WINDOW);
    EXPECT_EQ(pokes[4 + KORVMAIL_RECEIVE_BYTES], KORVMAIL_RECEIVE_WINDOW + KORVMAIL_RECEIVE_BYTES - 1);
    EXPECT_EQ(pokes[5 + KORVMAIL_RECEIVE_BYTES], KORVMAIL_RECEIVE_SLICE);
    // A console that waits for its sequence number to appear finds the status, length and window
    // already in place.
    EXPECT_EQ(pokes.back(), KORVMAIL_LAST_SEQUENCE);
}

TEST_F(KorvmailTest, OnlyANewNonZeroSequenceNumberRunsATransaction) {
    console_request(0x70, 0x01, {}, {}, 0);
    EXPECT_TRUE(device.transactions.empty());
    console_request(0x70, 0x01, {}, {}, 5);
    console_request(0x70, 0x01, {}, {}, 5);
    EXPECT_EQ(device.transactions.size(), 1u);
    console_request(0x70, 0x01, {}, {}, 6);
    // Only the latest number is compared, so 5 runs again once 6 has come between: 5, 6, 5 make
    // three transactions.
    console_request(0x70, 0x01, {}, {}, 5);
    EXPECT_EQ(device.transactions.size(), 3u);
    korvmail_paint();  // a repaint forgets the last sequence number
    console_request(0x70, 0x01, {}, {}, 5);
    EXPECT_EQ(device.transactions.size(), 4u);
}

TEST_F(KorvmailTest, AWriteNeedsASelectionAndUsesItOnce) {
    hot(write_page, 16 + 1);  // nothing selected: ignored
    hot(select_page, 0);
    hot(write_page, 0x42);   // device = 0x42
    hot(write_page, 0x99);   // selection used up: ignored
    hot(select_page, 0x90);  // register 0x90 is the device's, not the mailbox's
    hot(write_page, 0x01);
    set_register(16, 1);
    // A count of one also shows that the write without a selection did not start a transaction.
    ASSERT_EQ(device.transactions.size(), 1u);
    EXPECT_EQ(device.transactions[0].device, 0x42);
    // Register 1 was never written, so the command is still its initial 0.
    EXPECT_EQ(device.transactions[0].command, 0);
}

TEST_F(KorvmailTest, TransmitBufferHolds320BytesAndRegister5EmptiesIt) {
    for (int i = 0; i < 330; ++i)
        hot(append_page, static_cast<uint8_t>(i));
    set_register(16, 1);
    ASSERT_EQ(device.transactions.back().payload.size(), 320u);
    // The first 320 bytes are kept and the last ten dropped: the final byte is 319 & 0xFF = 0x3F,
    // where a buffer that kept the newest bytes would end in 0x49.
    EXPECT_EQ(device.transactions.back().payload[319], 319 & 0xFF);
    set_register(5, 0);
    set_register(16, 2);
    EXPECT_TRUE(device.transactions.back().payload.empty());
}

TEST_F(KorvmailTest, ParameterListsThatCannotBeReadGiveStatus3WithoutContactingTheRuntime) {
    struct bad_list {
        const char* name;
        // The count written to register 2, which need not match what the buffer holds.
        uint8_t announced;
        std::vector<uint8_t> transmit;
    };
    // Sizes 1, 2 and 4 are the readable ones. In the fourth case two parameters are read, and the
    // list fails because no size byte is left for the third.
    const bad_list cases[] = {
        {"size byte 3", 1, {3, 1, 2, 3}},
        {"size byte 0", 1, {0}},
        {"second size byte 8", 2, {1, 0x55, 8, 0, 0}},
        {"fewer parameters than announced", 3, {1, 0x55, 2, 0x34, 0x12}},
        {"announced parameter, empty buffer", 1, {}},
    };
    uint8_t sequence = 1;
    device.reply_payload = {1, 2, 3};
    // Without this reply the window would be zero anyway, and the check that a refusal clears it
    // would prove nothing.
    console_request(0x70, 0x01, {}, {}, sequence++);  // leaves a reply in the window
    for (const bad_list& c : cases) {
        set_register(5, 0);
        for (uint8_t byte : c.transmit)
            hot(append_page, byte);
        set_register(2, c.announced);
        size_t before = device.transactions.size();
        set_register(16, sequence);
        EXPECT_EQ(device.transactions.size(), before) << c.name;
        EXPECT_EQ(at(KORVMAIL_LAST_STATUS), KORVTCP_BAD_FRAME) << c.name;
        EXPECT_EQ(at(KORVMAIL_REPLY_BYTE), 0) << c.name;
        EXPECT_EQ(at16(KORVMAIL_REPLY_LENGTH), 0u) << c.name;
        EXPECT_EQ(at(KORVMAIL_RECEIVE_WINDOW), 0) << c.name;
        // A refused request still paints its sequence number, so the console sees an answer. Each
        // case therefore needs a new number, or it would be ignored as a repeat.
        EXPECT_EQ(at(KORVMAIL_LAST_SEQUENCE), sequence) << c.name;
        ++sequence;
    }
}

TEST_F(KorvmailTest, ParametersBeyondEightStayInTheBufferAndShortValuesKeepTheirBytes) {
    set_register(5, 0);
    for (int i = 0; i < 9; ++i) {
        hot(append_page, 1);
        hot(append_page, static_cast<uint8_t>(0x10 + i));
    }
    set_register(2, 9);
    set_register(16, 1);
    ASSERT_EQ(device.transactions[0].params.size(), 8u);
    // Eight parameters are the most that are read. The ninth stays as payload with its size byte:
    // 1, then 0x10 + 8 = 0x18.
    EXPECT_EQ(device.transactions[0].payload, (std::vector<uint8_t>{1, 0x18}));

    set_register(5, 0);
    for (uint8_t byte : {4, 0x11, 0x22})
        hot(append_page, byte);  // a 4-byte value with two bytes present
    set_register(2, 1);
    set_register(16, 2);
    ASSERT_EQ(device.transactions[1].params.size(), 1u);
    // Missing high bytes count as zero: 0x11 | 0x22 << 8 = 0x2211, while the size stays 4. Unlike
    // a missing size byte, this does not refuse the list.
    EXPECT_EQ(device.transactions[1].params[0].value, 0x2211u);
    EXPECT_EQ(device.transactions[1].params[0].size, 4);
    EXPECT_TRUE(device.transactions[1].payload.empty());
}

TEST_F(KorvmailTest, TimeOutDependsOnDeviceAndCommand) {
    struct timeout_case {
        uint8_t device;
        uint8_t command;
        int timeout_ms;
    };
    // Both device and command decide: 0x53 waits 90 s on device 0x75 but 5 s on 0x70, and 0x43
    // waits 90 s on 0x71 but 5 s on 0x79.
    const timeout_case cases[] = {
        {0x70, 0xD8, 60000}, {0x70, 0xF8, 60000}, {0x71, 0x43, 90000}, {0x78, 0x4F, 90000},
        {0x74, 0x52, 90000}, {0x75, 0x53, 90000}, {0x79, 0x43, 5000},  {0x70, 0x53, 5000},
        {0x71, 0x57, 5000},  {0x70, 0x58, 5000},  {0x70, 0x01, 5000},
    };
    uint8_t sequence = 1;
    for (const timeout_case& c : cases) {
        console_request(c.device, c.command, {}, {}, sequence++);
        // The casts make the bytes print as numbers; a uint8_t would be streamed as a character.
        EXPECT_EQ(device.transactions.back().timeout_ms, c.timeout_ms)
            << std::hex << int(c.device) << " " << int(c.command);
    }
}

TEST_F(KorvmailTest, ReplyIsCutAt1024AndAFailureClearsIt) {
    // 1080 payload bytes are what the largest frame accepted by the transport carries, so a valid
    // reply can be longer than the window.
    device.reply_payload.assign(1080, 0x5A);
    console_request(0x70, 0x01, {}, {}, 1);
    EXPECT_EQ(at16(KORVMAIL_REPLY_LENGTH), 1024u);
    EXPECT_EQ(at(KORVMAIL_RECEIVE_WINDOW + 1023), 0x5A);
    EXPECT_EQ(at(KORVMAIL_IDENTITY), 'K') << "the window ends before the status bytes";

    // The fake still offers the 1080-byte reply with this status, so the zeros below show that the
    // mailbox ignores it on failure.
    device.transact_status = KORVTCP_TIMEOUT;
    console_request(0x70, 0x01, {}, {}, 2);
    EXPECT_EQ(at(KORVMAIL_LAST_STATUS), KORVTCP_TIMEOUT);
    EXPECT_EQ(at(KORVMAIL_REPLY_BYTE), 0);
    EXPECT_EQ(at16(KORVMAIL_REPLY_LENGTH), 0u);
    EXPECT_EQ(at(KORVMAIL_RECEIVE_WINDOW), 0);
    EXPECT_EQ(at(KORVMAIL_LAST_SEQUENCE), 2);
}

TEST_F(KorvmailTest, Register6RepaintsTheReceiveWindow) {
    device.reply_payload = {9, 8, 7};
    console_request(0x70, 0x01, {}, {}, 1);
    // Spoils the image behind the mailbox's back, past the three reply bytes too, so the repaint
    // must restore both the reply and the zeros after it.
    for (int i = 0; i < 8; ++i)
        device.image[KORVMAIL_RECEIVE_WINDOW + i] = 0xEE;
    device.image[KORVMAIL_RECEIVE_SLICE] = 0xEE;
    set_register(6, 0);
    EXPECT_EQ(at(KORVMAIL_RECEIVE_WINDOW), 9);
    EXPECT_EQ(at(KORVMAIL_RECEIVE_WINDOW + 2), 7);
    EXPECT_EQ(at(KORVMAIL_RECEIVE_WINDOW + 3), 0);
    EXPECT_EQ(at(KORVMAIL_RECEIVE_SLICE), 0);
}

TEST_F(KorvmailTest, ImageDownloadReportsProgressAndArmsTheSwapOnlyWhenReady) {
    set_register(17, 0xB5);
    EXPECT_EQ(device.arms, 0) << "nothing ready yet";

    inbound(0x4F, open_payload(0, 1000));
    EXPECT_EQ(at(KORVMAIL_DOWNLOAD_STATE), KORVMAIL_DOWNLOAD_RECEIVING);
    EXPECT_EQ(at24(KORVMAIL_EXPECTED_SIZE), 1000u);
    inbound(0x57, std::vector<uint8_t>(250, 0x11));
    // 250 of 1000 bytes, so 25 percent.
    EXPECT_EQ(at(KORVMAIL_DOWNLOAD_PERCENT), 25);
    EXPECT_EQ(at24(KORVMAIL_BYTES_RECEIVED), 250u);
    inbound(0x57, std::vector<uint8_t>(750, 0x22));
    inbound(0x43, {0});
    EXPECT_EQ(at(KORVMAIL_DOWNLOAD_STATE), KORVMAIL_DOWNLOAD_READY);
    EXPECT_EQ(at(KORVMAIL_DOWNLOAD_PERCENT), 100);
    EXPECT_EQ(at24(KORVMAIL_BYTES_RECEIVED), 1000u);
    EXPECT_EQ(device.written.size(), 1000u);
    // One acknowledgement each for the open, the two writes and the close.
    EXPECT_EQ(device.answers, (std::vector<uint8_t>{0x06, 0x06, 0x06, 0x06}));

    // The image is ready here, so only the value keeps the swap from being armed: it takes exactly
    // 0xB5.
    set_register(17, 0xB4);
    EXPECT_EQ(device.arms, 0);
    set_register(17, 0xB5);
    EXPECT_EQ(device.arms, 1);

    // Command 0xF8 returns the report to idle before it runs; the image is no longer ready.
    console_request(0x70, 0xF8, {}, {}, 1);
    EXPECT_EQ(at(KORVMAIL_DOWNLOAD_STATE), KORVMAIL_DOWNLOAD_IDLE);
    EXPECT_EQ(at(KORVMAIL_DOWNLOAD_PERCENT), 0);
    EXPECT_EQ(at24(KORVMAIL_BYTES_RECEIVED), 0u);
    EXPECT_EQ(at24(KORVMAIL_EXPECTED_SIZE), 0u);
    set_register(17, 0xB5);
    EXPECT_EQ(device.arms, 1);
}

TEST_F(KorvmailTest, FailedDownloadsReportState128AndTheirError) {
    struct failure {
        const char* name;
        int open_status;
        int close_status;
        bool abort;
        uint8_t expected_error;
        std::vector<uint8_t> expected_answers;
    };
    // An abort gives error 2; otherwise the error is the status the port returned from open or
    // close. A refused open is answered with 0x15, yet the write and close that follow it are
    // still acknowledged with 0x06.
    const failure cases[] = {
        {"aborted", 0, 0, true, 2, {0x06, 0x06, 0x06}},
        {"too big at open", 1, 0, false, 1, {0x15, 0x06, 0x06}},
        {"no mapper fits at close", 0, 3, false, 3, {0x06, 0x06, 0x06}},
    };
    for (const failure& c : cases) {
        // Assigning in place keeps the device's address, so the global pointer stays valid. SetUp
        // then resets the mailbox, and the statuses must be set after this assignment or they
        // would be lost.
        device = fake_device{};
        SetUp();
        device.open_status = c.open_status;
        device.close_status = c.close_status;
        inbound(0x4F, open_payload(0, 64));
        inbound(0x57, std::vector<uint8_t>(32, 0x33));
        // The first payload byte of a close is its abort flag.
        inbound(0x43, {static_cast<uint8_t>(c.abort ? 1 : 0)});
        EXPECT_EQ(at(KORVMAIL_DOWNLOAD_STATE), KORVMAIL_DOWNLOAD_FAILED) << c.name;
        EXPECT_EQ(at(KORVMAIL_DOWNLOAD_ERROR), c.expected_error) << c.name;
        EXPECT_EQ(device.answers, c.expected_answers) << c.name;
        set_register(17, 0xB5);
        EXPECT_EQ(device.arms, 0) << c.name;
    }
}

TEST_F(KorvmailTest, AnAbortedCloseWithNoStreamOpenStillFailsAReadyDownload) {
    inbound(0x4F, open_payload(0, 64));
    inbound(0x57, std::vector<uint8_t>(64, 0x44));
    inbound(0x43, {0});
    ASSERT_EQ(at(KORVMAIL_DOWNLOAD_STATE), KORVMAIL_DOWNLOAD_READY);
    // The runtime gave up after the stream was closed: the image must not be swapped in.
    inbound(0x43, {1});
    EXPECT_EQ(at(KORVMAIL_DOWNLOAD_STATE), KORVMAIL_DOWNLOAD_FAILED);
    EXPECT_EQ(at(KORVMAIL_DOWNLOAD_ERROR), 2);
    EXPECT_EQ(device.answers.back(), 0x06);
    set_register(17, 0xB5);
    EXPECT_EQ(device.arms, 0);
}

TEST_F(KorvmailTest, ConfigurationStreamLeavesTheDownloadReportAlone) {
    inbound(0x4F, open_payload(1, 12));
    inbound(0x57, {'m', 'a', 'p', 'p', 'e', 'r', '=', 's', 'g', 'c', '\n', 0});
    inbound(0x43, {0});
    EXPECT_EQ(at(KORVMAIL_DOWNLOAD_STATE), KORVMAIL_DOWNLOAD_IDLE);
    EXPECT_EQ(at(KORVMAIL_DOWNLOAD_PERCENT), 0);
    // Stream 1 still passes its bytes to the port; only the download report and the swap are
    // reserved for stream 0.
    EXPECT_EQ(device.written.size(), 12u);
    set_register(17, 0xB5);
    EXPECT_EQ(device.arms, 0);
}

TEST_F(KorvmailTest, OnlyDataBlockChannelMessagesAreTaken) {
    // The command is that of an open, but device 0x70 is not the data block channel, so the
    // message is left for the caller.
    korvbus_reply reply{0x70, 0x4F, nullptr, 0};
    EXPECT_EQ(korvmail_inbound(&reply), 0);
    // 0x06 and 0x15 are themselves answers; taking them as messages would mean acknowledging an
    // acknowledgement.
    inbound(0x06, {}, 0);
    inbound(0x15, {}, 0);
    EXPECT_TRUE(device.answers.empty());
    // A close with no stream open and no abort flag changes nothing but is still acknowledged.
    inbound(0x43, {});
    EXPECT_EQ(at(KORVMAIL_DOWNLOAD_STATE), KORVMAIL_DOWNLOAD_IDLE);
    EXPECT_EQ(device.answers, (std::vector<uint8_t>{0x06}));
}

}  // namespace
