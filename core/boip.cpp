// Bus-over-IP link (see boip.h): the request state machine, its retries, time-outs and keep-alives, the character
// read chains and the tracing. Checked against a scripted loopback peer (tests/support/adamnet_peer.h) with an
// injected clock in tests/core/boip_test.cpp, and end to end with an ADAM-mode guest program in
// tests/core/adamnet_test.cpp.
#include "core/boip.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/machine_internal.h"

using namespace core_net;

namespace {

// Message types (high nibble of the first byte; the low nibble is the device).
constexpr uint8_t MSG_RESET = 0x00;
constexpr uint8_t MSG_STATUS = 0x10;
constexpr uint8_t MSG_CLR = 0x30;
constexpr uint8_t MSG_RECEIVE = 0x40;
constexpr uint8_t MSG_SEND = 0x60;
constexpr uint8_t MSG_STATUS_RESPONSE = 0x80;
constexpr uint8_t MSG_ACK = 0x90;
constexpr uint8_t MSG_DATA_RESPONSE = 0xB0;
constexpr uint8_t MSG_NACK = 0xC0;
// A whole byte, not a type to be combined with a device: boip_poll sends it as it stands.
constexpr uint8_t MSG_KEEPALIVE = 0xD3;
constexpr int STATUS_RESPONSE_BYTES = 6;
constexpr int DATA_HEAD_BYTES = 3;     // type, length high, length low
// The largest frame, 1,024 data bytes, takes 1,028 bytes and so fits in the 1,100-byte receive
// buffer.
constexpr int DATA_FRAME_EXTRA = 4;    // head and checksum around the data
constexpr int BLOCK_NUMBER_BYTES = 5;  // four block-number bytes and 0

// DCB layout and completion codes.
constexpr uint16_t DCB_BUFFER = 1;
// In a request this is the wanted length; a successful read overwrites it with the number of bytes
// stored.
constexpr uint16_t DCB_LENGTH = 3;
constexpr uint16_t DCB_BLOCK = 5;
constexpr uint16_t DCB_MAX_LENGTH = 17;
constexpr uint16_t DCB_TYPE = 19;
constexpr uint16_t DCB_STATUS = 20;
// complete() writes these codes over offset 0 of the DCB.
constexpr uint8_t DCB_DONE = 0x80;
constexpr uint8_t DCB_FAILED = 0x9B;
constexpr uint8_t DCB_NO_DATA = 0x8C;
constexpr int CMD_STATUS = 1;
constexpr int CMD_RESET = 2;
constexpr int CMD_WRITE = 3;
constexpr int CMD_READ = 4;

// Devices.
constexpr int FIRST_BLOCK_DEVICE = 4, LAST_BLOCK_DEVICE = 8;
constexpr int FIRST_NO_WAIT_DEVICE = 9, LAST_NO_WAIT_DEVICE = 14;
constexpr uint8_t BUS_RESET_DEVICES[] = {0x02, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};

// Timing, milliseconds.
constexpr uint64_t KEEPALIVE_AFTER_MS = 299;         // a keep-alive once more than this has passed
constexpr uint64_t MIN_GAP_AFTER_COMPLETION_MS = 4;  // between one completion and the next request
constexpr uint64_t BLOCK_EXCHANGE_WAIT_MS = 250;     // dispatcher's wait after a block-number send
constexpr uint64_t OTHER_EXCHANGE_WAIT_MS = 12;      // dispatcher's wait after any other send
constexpr int INPUT_WAIT_SLICE_MS = 2;               // waiting for input between advances
constexpr uint64_t REQUEST_GIVE_UP_MS = 5000;        // any request older than this fails
constexpr uint64_t RECENT_STATUS_RESPONSE_MS = 999;  // the peer answered a status request this recently
constexpr uint64_t FAST_STATUS_EXPIRY_MS = 26;       // ... so expect the next answer this fast
constexpr uint64_t STATUS_AFTER_KEEPALIVE_MS = 28;   // ... unless the request came this long after a keep-alive
constexpr uint64_t STATUS_RESEND_MS = 121;           // otherwise resend STATUS after this
constexpr uint32_t STATUS_RESENDS = 5;
constexpr uint64_t RECEIVE_RESEND_MS = 2;
constexpr uint64_t BLOCK_CLR_RESEND_MS = 60;
constexpr uint64_t CHAR_CLR_RESEND_MS = 3;
constexpr uint64_t CHAR_POLL_CYCLE_MS = 249;
constexpr uint64_t BLOCK_NUMBER_RESEND_MS = 250;
constexpr uint32_t CHECKSUM_RESENDS = 3;
constexpr uint64_t EMPTY_POLL_GAP_MS = 10;   // a character read that found no data waits this long before the next
constexpr uint64_t CHAIN_NO_DATA_MS = 3000;  // a chain of empty polls this old completes with "no data"
constexpr int DISCARD_LIMIT_BYTES = 65536;   // an idle poll discards at most this much from a flooding peer

struct trace_switches {
    bool boip;
    bool block;
};

// The static is set up on the first call, so changing the environment after that has no effect.
const trace_switches& traces() {
    static const trace_switches switches{std::getenv("ADAMCORE_BOIP_TRACE") != nullptr,
                                         std::getenv("ADAMCORE_BLK_TRACE") != nullptr};
    return switches;
}

// Every timer and time stamp of the link goes through here, so an injected clock controls them
// all, though not the real sleeps and socket waits in boip_dispatch.
uint64_t now_ms(const boip_link* link) {
    return link->clock ? link->clock(link->clock_user) : net_now_ms();
}

bool is_block_device(int device) {
    return device >= FIRST_BLOCK_DEVICE && device <= LAST_BLOCK_DEVICE;
}

bool is_no_wait_device(int device) {
    return device >= FIRST_NO_WAIT_DEVICE && device <= LAST_NO_WAIT_DEVICE;
}

uint8_t* ram(boip_link* link) {
    return link->machine->ram;
}

// The cast wraps the address at 64K, so offset 1 of a DCB at 0xFFFF is read from 0x0000 and never
// from beyond it.
uint8_t dcb_byte(boip_link* link, uint16_t offset) {
    return ram(link)[static_cast<uint16_t>(link->dcb_address + offset)];
}

void set_dcb_byte(boip_link* link, uint16_t offset, uint8_t value) {
    ram(link)[static_cast<uint16_t>(link->dcb_address + offset)] = value;
}

// Low byte first, unlike the length in a message, which has its high byte first.
uint16_t dcb_word(boip_link* link, uint16_t offset) {
    return static_cast<uint16_t>(dcb_byte(link, offset) | (dcb_byte(link, offset + 1) << 8));
}

void set_dcb_word(boip_link* link, uint16_t offset, uint16_t value) {
    set_dcb_byte(link, offset, static_cast<uint8_t>(value));
    set_dcb_byte(link, offset + 1, static_cast<uint8_t>(value >> 8));
}

// Builds the number from the highest byte down, as the DCB keeps the low byte first: bytes 01 02
// 00 00 give 0x0201, block 513.
uint32_t dcb_block(boip_link* link) {
    uint32_t block = 0;
    for (int i = 3; i >= 0; --i)
        block = (block << 8) | dcb_byte(link, static_cast<uint16_t>(DCB_BLOCK + i));
    return block;
}

void print_traffic(uint64_t ms, const char* direction, const uint8_t* bytes, int length) {
    constexpr int shown_bytes = 16;
    std::fprintf(stderr, "[%8llu] %s %d:", static_cast<unsigned long long>(ms), direction, length);
    for (int i = 0; i < length && i < shown_bytes; ++i)
        std::fprintf(stderr, " %02X", bytes[i]);
    std::fputs(length > shown_bytes ? " ...\n" : "\n", stderr);
}

// Ends a request: stores the code, goes idle and empties the receive buffer, so bytes after the
// answer are dropped. The time stamp starts the 4 ms gap that boip_dispatch keeps before the next
// request.
void complete(boip_link* link, uint8_t code) {
    // The machine is null until the first dispatch has set it.
    if (link->machine) set_dcb_byte(link, 0, code);
    link->state = BOIP_IDLE;
    link->rx_fill = 0;
    link->last_completion_ms = now_ms(link);
}

void drop_connection(boip_link* link, const char* reason) {
    std::fprintf(stderr, "adamcore boip: dropping connection (%s, state=%d)\n", reason, link->state);
    net_close(link->connection);
    link->connection = NET_NO_SOCKET;
    link->rx_fill = 0;
    // A request in progress gets the failed code here, so callers must not complete it again after
    // a failed send or read.
    if (link->state != BOIP_IDLE) complete(link, DCB_FAILED);
    link->state = BOIP_IDLE;
}

// → 0 sent, -1 the connection was dropped (a request in progress has failed).
int send_bytes(boip_link* link, const uint8_t* bytes, int length, const char* failure_reason) {
    if (link->connection == NET_NO_SOCKET) return -1;
    const int written = net_write(link->connection, bytes, length);
    // The resend timers in advance_quiet count from this stamp, so each resend starts its own
    // interval.
    link->last_send_ms = now_ms(link);
    if (traces().boip) print_traffic(link->last_send_ms, "TX", bytes, length);
    if (link->trace) link->trace(link->trace_user, 1, bytes, length);
    // A short write counts as a failure too: the rest is not kept for later, and the peer would be
    // left in the middle of a message.
    if (written != length) {
        drop_connection(link, failure_reason);
        return -1;
    }
    return 0;
}

// The type has a zero low nibble, which takes the device: STATUS for device 4 is 0x10 | 0x04 =
// 0x14.
int send_byte(boip_link* link, uint8_t type) {
    const uint8_t byte = static_cast<uint8_t>(type | link->device);
    return send_bytes(link, &byte, 1, "tx-write");
}

// Block 5 on device 4 goes out as 64 00 05, then 05 00 00 00 00, then checksum 05. The fifth data
// byte is 0 and so does not change the XOR, which is why the loop covers four bytes.
int send_block_number(boip_link* link) {
    uint8_t message[3 + BLOCK_NUMBER_BYTES + 1] = {static_cast<uint8_t>(MSG_SEND | link->device), 0,
                                                   BLOCK_NUMBER_BYTES};
    uint8_t checksum = 0;
    for (int i = 0; i < 4; ++i) {
        message[3 + i] = dcb_byte(link, static_cast<uint16_t>(DCB_BLOCK + i));
        checksum ^= message[3 + i];
    }
    message[3 + 4] = 0;
    message[3 + BLOCK_NUMBER_BYTES] = checksum;
    return send_bytes(link, message, sizeof message, "tx-write");
}

// SEND with the DCB's buffer; a length of 0 or above 1,024 sends 1,024 bytes.
int send_buffer(boip_link* link) {
    int length = dcb_word(link, DCB_LENGTH);
    if (length == 0 || length > BOIP_MAX_DATA_BYTES) length = BOIP_MAX_DATA_BYTES;
    uint8_t message[DATA_HEAD_BYTES + BOIP_MAX_DATA_BYTES + 1];
    message[0] = static_cast<uint8_t>(MSG_SEND | link->device);
    message[1] = static_cast<uint8_t>(length >> 8);
    message[2] = static_cast<uint8_t>(length);
    const uint16_t buffer = dcb_word(link, DCB_BUFFER);
    uint8_t checksum = 0;
    for (int i = 0; i < length; ++i) {
        // The source address wraps at 64K, as the DCB accessors do.
        const uint8_t byte = ram(link)[static_cast<uint16_t>(buffer + i)];
        message[DATA_HEAD_BYTES + i] = byte;
        checksum ^= byte;
    }
    message[DATA_HEAD_BYTES + length] = checksum;
    return send_bytes(link, message, DATA_HEAD_BYTES + length + 1, "tx-write");
}

// Reads what is waiting into the receive buffer. → 0, or -1 when the connection was dropped.
int feed_rx(boip_link* link) {
    // Reads until nothing is waiting or the buffer is full. What does not fit stays in the socket
    // for a later call.
    while (link->connection != NET_NO_SOCKET && link->rx_fill < BOIP_RX_BUFFER_BYTES) {
        uint8_t* into = link->rx + link->rx_fill;
        const int n = net_read(link->connection, into, BOIP_RX_BUFFER_BYTES - link->rx_fill);
        if (n == 0) return 0;
        if (n < 0) {
            drop_connection(link, "read-eof-or-error");
            return -1;
        }
        if (traces().boip) print_traffic(now_ms(link), "RX", into, n);
        if (link->trace) link->trace(link->trace_user, 0, into, n);
        link->rx_fill += n;
    }
    // Reached with a full buffer, or when there was no connection to begin with.
    return link->connection == NET_NO_SOCKET ? -1 : 0;
}

// Reads and throws away what is waiting, up to DISCARD_LIMIT_BYTES so a flooding peer cannot hold the thread.
void discard_waiting(boip_link* link) {
    int discarded = 0;
    // The limit is tested between fills, so the last fill may go past it by less than one buffer:
    // 59 full buffers make 64,900 bytes, and a sixtieth brings it to 66,000.
    while (link->connection != NET_NO_SOCKET && discarded < DISCARD_LIMIT_BYTES) {
        // Without this feed_rx would append to the previous fill and soon have no room to read
        // into.
        link->rx_fill = 0;
        if (feed_rx(link) != 0 || link->rx_fill == 0) break;
        discarded += link->rx_fill;
    }
    link->rx_fill = 0;
}

// Removes bytes from the front and moves the rest down, so the next message always starts at
// rx[0], where the parser looks for it.
void consume(boip_link* link, int bytes) {
    if (bytes >= link->rx_fill) {
        link->rx_fill = 0;
        return;
    }
    std::memmove(link->rx, link->rx + bytes, static_cast<size_t>(link->rx_fill - bytes));
    link->rx_fill -= bytes;
}

// Needs the three head bytes in the buffer. The result can be as high as 65,535, so callers check
// it against BOIP_MAX_DATA_BYTES before they use it.
int data_length(const boip_link* link) {
    return (link->rx[1] << 8) | link->rx[2];
}

// Drops one stray message. → 1 dropped, 0 it is not all in yet.
int drop_stray(boip_link* link) {
    // Status and data responses are the two types dropped as whole messages. Any other byte goes
    // by itself, and parsing resumes at the byte after it.
    const uint8_t type = link->rx[0] & 0xF0;
    if (type == MSG_STATUS_RESPONSE) {
        if (link->rx_fill < STATUS_RESPONSE_BYTES) return 0;
        consume(link, STATUS_RESPONSE_BYTES);
    } else if (type == MSG_DATA_RESPONSE) {
        if (link->rx_fill < DATA_HEAD_BYTES) return 0;
        const int length = data_length(link);
        // A frame this long could never be complete in the buffer, so waiting for it would block
        // the parser. Dropping one byte lets it look for a message start further on.
        if (length > BOIP_MAX_DATA_BYTES) {
            consume(link, 1);
            return 1;
        }
        if (link->rx_fill < length + DATA_FRAME_EXTRA) return 0;
        consume(link, length + DATA_FRAME_EXTRA);
    } else {
        consume(link, 1);
    }
    return 1;
}

// Ends one character poll that brought no data. Until the chain is more than 3,000 ms old the DCB
// gets no completion code, and a later dispatch of the same DCB carries the chain on; an empty
// poll at 3,001 ms completes it with length 0 and DCB_NO_DATA.
void no_data_yet(boip_link* link) {
    const uint64_t now = now_ms(link);
    if (link->chain_active && link->chain_dcb == link->dcb_address && now - link->chain_start_ms > CHAIN_NO_DATA_MS) {
        link->chain_active = 0;
        set_dcb_word(link, DCB_LENGTH, 0);
        complete(link, DCB_NO_DATA);
        return;
    }
    if (traces().boip)
        std::fprintf(stderr, "[%8llu] CRD-EMPTY dcb=%04X chain=%04X age=%llu\n", static_cast<unsigned long long>(now),
                     link->dcb_address, link->chain_dcb,
                     static_cast<unsigned long long>(link->chain_active ? now - link->chain_start_ms : 0));
    // boip_dispatch uses this pair to hold back the next poll of the same DCB for 10 ms.
    link->empty_poll_dcb = link->dcb_address;
    link->empty_poll_ms = now;
    link->empty_poll_valid = 1;
    link->state = BOIP_IDLE;
    link->rx_fill = 0;
    // The DCB is not complete, but the 4 ms gap before the next request applies here as well.
    link->last_completion_ms = now;
}

// A data response at the start of the buffer in state 4 or 8. → 1 handled, 0 not all in yet.
int take_data_response(boip_link* link) {
    if (link->rx_fill < DATA_HEAD_BYTES) return 0;
    const int length = data_length(link);
    // Fails at once, since a frame longer than the buffer would never be all in.
    if (length > BOIP_MAX_DATA_BYTES) {
        complete(link, DCB_FAILED);
        return 1;
    }
    // A response with 10 data bytes needs 14 in the buffer: three of head, the data and the
    // checksum.
    if (link->rx_fill < length + DATA_FRAME_EXTRA) return 0;
    const bool block_read = link->state == BOIP_READ_CLR_SENT;
    // An empty frame tells a character read that there is nothing to fetch. For a block read it
    // goes on through the checksum test like any other frame.
    if (!block_read && length == 0) {
        no_data_yet(link);
        return 1;
    }
    const uint8_t* data = link->rx + DATA_HEAD_BYTES;
    const uint8_t checksum = data[length];
    uint8_t computed = 0;
    for (int i = 0; i < length; ++i)
        computed ^= data[i];
    if (computed != checksum) {
        // A damaged block is asked for again with CLR, up to three times. The buffer is emptied
        // first, so the repeated frame starts at rx[0]. A character read fails on its first
        // mismatch.
        if (block_read && link->clr_retries < CHECKSUM_RESENDS) {
            ++link->clr_retries;
            link->rx_fill = 0;
            send_byte(link, MSG_CLR);
            return 1;
        }
        std::fprintf(stderr, "adamcore boip: checksum mismatch dev %u (failing the DCB so the guest can retry)\n",
                     link->device);
        complete(link, DCB_FAILED);
        return 1;
    }
    // Stores the smaller of the frame and the DCB's length, where 0 means no limit: with 80
    // wanted, a 1,024-byte frame stores 80 bytes and sets the length to 80. The checksum above
    // still covers the whole frame.
    int count = length;
    const int wanted = dcb_word(link, DCB_LENGTH);
    if (wanted != 0 && wanted < count) count = wanted;
    const uint16_t buffer = dcb_word(link, DCB_BUFFER);
    for (int i = 0; i < count; ++i)
        ram(link)[static_cast<uint16_t>(buffer + i)] = data[i];
    set_dcb_word(link, DCB_LENGTH, static_cast<uint16_t>(count));
    if (block_read && traces().block)
        std::fprintf(stderr, "BLK dev=%u blk=%lu len=%u ck=%02X\n", link->device,
                     static_cast<unsigned long>(link->last_block[link->device]), static_cast<unsigned>(length),
                     checksum);
    // Data ends the chain, so the next character read starts a new 3-second count.
    link->chain_active = 0;
    complete(link, DCB_DONE);
    return 1;
}

// Handles the message at the start of the receive buffer. → 1 progress, 0 waiting for more bytes.
int take_message(boip_link* link) {
    const uint8_t first = link->rx[0];
    // A message from another device cannot answer this request, whatever its type.
    if ((first & 0x0F) != link->device) return drop_stray(link);
    const uint8_t type = first & 0xF0;
    const int state = link->state;
    // For a character read a NACK means no data yet and keeps the chain going; for any other
    // request it is a failure.
    if (type == MSG_NACK) {
        consume(link, 1);
        if (state == BOIP_CHAR_RECEIVE_SENT || state == BOIP_CHAR_CLR_SENT)
            no_data_yet(link);
        else
            complete(link, DCB_FAILED);
        return 1;
    }
    switch (state) {
        case BOIP_STATUS_SENT:
            // Leaving the switch by break leads to drop_stray, which discards a message that does
            // not fit the state.
            if (type != MSG_STATUS_RESPONSE) break;
            if (link->rx_fill < STATUS_RESPONSE_BYTES) return 0;
            set_dcb_byte(link, DCB_MAX_LENGTH, link->rx[1]);
            set_dcb_byte(link, DCB_MAX_LENGTH + 1, link->rx[2]);
            set_dcb_byte(link, DCB_TYPE, link->rx[3]);
            // Copies the low nibble into both halves: 0x83 is stored as 0x33.
            set_dcb_byte(link, DCB_STATUS, static_cast<uint8_t>((link->rx[4] & 0x0F) * 0x11));
            // Switches fail_or_resend_status to its short time-out for the next 999 ms.
            link->last_status_response_ms = now_ms(link);
            complete(link, DCB_DONE);
            return 1;
        case BOIP_READ_CLR_SENT:
        case BOIP_CHAR_CLR_SENT:
            // RECEIVE is repeated every 2 ms, so a second ACK can arrive after the first has moved
            // the request on to CLR. It is dropped here as a stray byte.
            if (type != MSG_DATA_RESPONSE) break;
            return take_data_response(link);
        default:
            if (type != MSG_ACK) break;
            consume(link, 1);
            switch (state) {
                case BOIP_READ_BLOCK_SENT:
                    // The state is set before the send, here and in the cases below. A failed send
                    // drops the connection and goes idle, and setting the state afterwards would
                    // undo that.
                    link->state = BOIP_READ_RECEIVE_SENT;
                    send_byte(link, MSG_RECEIVE);
                    break;
                case BOIP_READ_RECEIVE_SENT:
                    link->state = BOIP_READ_CLR_SENT;
                    link->clr_retries = 0;
                    send_byte(link, MSG_CLR);
                    break;
                case BOIP_WRITE_BLOCK_SENT:
                    link->state = BOIP_WRITE_DATA_SENT;
                    send_buffer(link);
                    break;
                case BOIP_CHAR_RECEIVE_SENT:
                    link->state = BOIP_CHAR_CLR_SENT;
                    link->clr_retries = 0;
                    // Starts the 249 ms that a character poll waits for its data. The CLR repeats
                    // do not extend it.
                    link->poll_cycle_start_ms = now_ms(link);
                    send_byte(link, MSG_CLR);
                    break;
                default: complete(link, DCB_DONE); break;  // states 6 and 9: the data was taken
            }
            return 1;
    }
    return drop_stray(link);
}

// Two time-outs for an unanswered STATUS: a short one while the peer has answered another within
// the last 999 ms, and otherwise a slow one with repeats.
void fail_or_resend_status(boip_link* link, uint64_t now) {
    const bool peer_answers_fast =
        link->last_status_response_ms != 0 && now - link->last_status_response_ms < RECENT_STATUS_RESPONSE_MS;
    if (peer_answers_fast) {
        if (now - link->request_start_ms <= FAST_STATUS_EXPIRY_MS) return;
        // Sent at 1000 after a keep-alive at 990, the request is 10 ms behind it and gets one more
        // try: resent at 1027, failed at 1054. Sent more than 28 ms after the keep-alive, it fails
        // at the first expiry.
        if (link->request_start_ms - link->last_keepalive_ms > STATUS_AFTER_KEEPALIVE_MS || link->status_retries > 0) {
            complete(link, DCB_FAILED);
            return;
        }
        ++link->status_retries;
        link->request_start_ms = now;
        send_byte(link, MSG_STATUS);
        return;
    }
    if (now - link->last_send_ms <= STATUS_RESEND_MS) return;
    // With a poll every millisecond the repeats go out at 122, 244, 366, 488 and 610 ms, and the
    // request fails at 732 ms.
    if (link->status_retries >= STATUS_RESENDS) {
        complete(link, DCB_FAILED);
        return;
    }
    ++link->status_retries;
    send_byte(link, MSG_STATUS);
}

// Timers of a request with nothing received.
void advance_quiet(boip_link* link) {
    const uint64_t now = now_ms(link);
    if (link->state == BOIP_STATUS_SENT) {
        fail_or_resend_status(link, now);
        // The request has just ended, so the age check below must not complete it a second time.
        if (link->state == BOIP_IDLE) return;
    }
    // Character polls normally end far earlier; this limit catches a peer that never acknowledges.
    if (now - link->request_start_ms > REQUEST_GIVE_UP_MS) {
        complete(link, DCB_FAILED);
        return;
    }
    const uint64_t since_send = now - link->last_send_ms;
    switch (link->state) {
        case BOIP_READ_RECEIVE_SENT:
        case BOIP_CHAR_RECEIVE_SENT:
            if (since_send >= RECEIVE_RESEND_MS) send_byte(link, MSG_RECEIVE);
            break;
        case BOIP_READ_CLR_SENT:
            if (since_send >= BLOCK_CLR_RESEND_MS) send_byte(link, MSG_CLR);
            break;
        case BOIP_CHAR_CLR_SENT:
            // A peer that acknowledged RECEIVE but sends no data ends the poll as empty, not as
            // failed.
            if (now - link->poll_cycle_start_ms > CHAR_POLL_CYCLE_MS)
                no_data_yet(link);
            else if (since_send >= CHAR_CLR_RESEND_MS)
                send_byte(link, MSG_CLR);
            break;
        case BOIP_READ_BLOCK_SENT:
            if (since_send >= BLOCK_NUMBER_RESEND_MS) send_block_number(link);
            break;
        // The write states have no resend: they wait for their ACK until the five-second limit.
        default: break;
    }
}

// One step of the request in progress, run by boip_poll and by the wait loop in boip_dispatch.
// With an empty buffer it runs the timers, otherwise it parses.
void advance(boip_link* link) {
    if (link->connection == NET_NO_SOCKET) return;
    if (feed_rx(link) != 0) return;
    if (link->rx_fill == 0) {
        advance_quiet(link);
        return;
    }
    // A partly received message keeps advance_quiet from running, so the age limit is tested here
    // too.
    if (now_ms(link) - link->request_start_ms > REQUEST_GIVE_UP_MS) {
        complete(link, DCB_FAILED);
        return;
    }
    // Each message can end the request or lose the connection, so all three conditions are tested
    // again before the next one. take_message reads rx[0] and needs at least one byte.
    while (link->state != BOIP_IDLE && link->rx_fill > 0 && link->connection != NET_NO_SOCKET) {
        if (!take_message(link)) break;
    }
}

void accept_peer(boip_link* link) {
    const net_socket peer = net_accept(link->listen_socket);
    if (peer == NET_NO_SOCKET) return;
    // The newest peer wins: the old connection is closed and its request fails.
    if (link->connection != NET_NO_SOCKET) drop_connection(link, "new-accept");
    link->connection = peer;
    link->state = BOIP_IDLE;
    link->rx_fill = 0;
    if (!link->ever_connected) {
        link->ever_connected = 1;
        link->first_connect_pending = 1;
    }
}

}  // namespace

boip_link* boip_create(const char* host, int port) {
    const net_socket listener = net_listen(host, port);
    if (listener == NET_NO_SOCKET) {
        std::fprintf(stderr, "adamcore boip: cannot listen on %s:%d\n", host && *host ? host : "127.0.0.1", port);
        return nullptr;
    }
    // Zeroed memory is a valid idle link, with no clock, trace or chain set. The connection alone
    // needs a value of its own, set below.
    boip_link* link = static_cast<boip_link*>(std::calloc(1, sizeof(boip_link)));
    if (!link) {
        net_close(listener);
        return nullptr;
    }
    link->listen_socket = listener;
    link->connection = NET_NO_SOCKET;
    return link;
}

void boip_destroy(boip_link* link) {
    if (!link) return;
    net_close(link->connection);
    net_close(link->listen_socket);
    std::free(link);
}

int boip_connected(const boip_link* link) {
    return link && link->connection != NET_NO_SOCKET ? 1 : 0;
}

int boip_port(const boip_link* link) {
    return link ? net_local_port(link->listen_socket) : -1;
}

void boip_set_trace(boip_link* link, boip_trace_fn trace, void* user) {
    link->trace = trace;
    link->trace_user = user;
}

// Stamps already stored are not converted, and ages are unsigned differences, so set the clock
// before the link is in use.
void boip_set_clock(boip_link* link, boip_clock_fn clock, void* user) {
    link->clock = clock;
    link->clock_user = user;
}

// Reading clears the flag, and ever_connected keeps a later reconnect from setting it again.
int boip_take_first_connect(boip_link* link) {
    if (!link->first_connect_pending) return 0;
    link->first_connect_pending = 0;
    return 1;
}

void boip_bus_reset(boip_link* link) {
    if (link->connection == NET_NO_SOCKET) return;
    // Going idle first means that a failed send below drops the connection without writing a code
    // into the DCB.
    link->state = BOIP_IDLE;
    link->rx_fill = 0;
    // Forgets the blocks, so the next read on each block device fails once again before it
    // transfers.
    std::memset(link->block_remembered, 0, sizeof link->block_remembered);
    for (const uint8_t device : BUS_RESET_DEVICES) {
        const uint8_t message = static_cast<uint8_t>(MSG_RESET | device);
        if (send_bytes(link, &message, 1, "bus-reset-write") != 0) return;
    }
}

void boip_poll(boip_link* link) {
    accept_peer(link);
    if (link->connection == NET_NO_SOCKET) return;
    // While a request is in progress no keep-alive is sent and nothing is discarded, since the
    // waiting bytes may be its answer.
    if (link->state != BOIP_IDLE) {
        advance(link);
        return;
    }
    const uint64_t now = now_ms(link);
    if (now - link->last_keepalive_ms > KEEPALIVE_AFTER_MS) {
        const uint8_t keepalive = MSG_KEEPALIVE;
        link->last_keepalive_ms = now;
        // Counts as a completion, so that a request keeps the 4 ms gap after a keep-alive as well.
        link->last_completion_ms = now;
        if (send_bytes(link, &keepalive, 1, "keepalive-write") != 0) return;
    }
    // Nobody waits for these bytes. Reading them also shows when the peer has closed the
    // connection.
    discard_waiting(link);
}

void boip_receive(boip_link* link, const uint8_t* bytes, int length) {
    while (length > 0 && link->state != BOIP_IDLE) {
        const int room = BOIP_RX_BUFFER_BYTES - link->rx_fill;
        const int taken = length < room ? length : room;
        std::memcpy(link->rx + link->rx_fill, bytes, static_cast<size_t>(taken));
        link->rx_fill += taken;
        bytes += taken;
        length -= taken;
        // Parsing after each fill makes room for the rest of the input. An unfinished message
        // stays in the buffer for the next call.
        while (link->state != BOIP_IDLE && link->rx_fill > 0) {
            if (!take_message(link)) break;
        }
        if (link->rx_fill == BOIP_RX_BUFFER_BYTES) break;  // no message is this long: the parser is stuck, stop
    }
    if (link->state == BOIP_IDLE) link->rx_fill = 0;
}

void boip_dispatch(boip_link* link, adamcore* machine, uint16_t dcb_address, int command, int device) {
    if (link->state != BOIP_IDLE) return;
    uint64_t now = now_ms(link);
    const uint64_t since_completion = now - link->last_completion_ms;
    // One millisecond after a completion, a block read sleeps for the other 3 and goes on. STATUS,
    // RESET and the no-wait devices return instead, with the DCB untouched for a later dispatch.
    if (since_completion < MIN_GAP_AFTER_COMPLETION_MS) {
        if ((command == CMD_WRITE || command == CMD_READ) && !is_no_wait_device(device)) {
            net_sleep_ms(static_cast<int>(MIN_GAP_AFTER_COMPLETION_MS - since_completion));
            now = now_ms(link);
        } else {
            return;
        }
    }
    link->machine = machine;
    link->dcb_address = dcb_address;
    // The mask keeps the device within the 16-entry block tables and within the low nibble of a
    // message.
    link->device = static_cast<uint8_t>(device & 0x0F);
    link->request_start_ms = now;
    // Clears out late answers to an earlier request, which could otherwise be taken for the answer
    // to this one.
    discard_waiting(link);
    if (link->connection == NET_NO_SOCKET) return;

    bool block_number_sent = false;
    switch (command) {
        case CMD_STATUS:
            link->state = BOIP_STATUS_SENT;
            link->status_retries = 0;
            send_byte(link, MSG_STATUS);
            break;
        case CMD_RESET:
            // RESET has no answer to wait for, so it is done as soon as it is sent.
            if (send_byte(link, MSG_RESET) == 0) complete(link, DCB_DONE);
            return;
        case CMD_WRITE:
            if (is_block_device(device)) {
                // After a write, the next read of even the same block starts again with the
                // failing first read.
                link->block_remembered[link->device] = 0;
                link->state = BOIP_WRITE_BLOCK_SENT;
                send_block_number(link);
                block_number_sent = true;
            } else {
                link->state = BOIP_CHAR_WRITE_SENT;
                send_buffer(link);
            }
            break;
        case CMD_READ:
            if (is_block_device(device)) {
                const uint32_t block = dcb_block(link);
                // With block 6 remembered, a read of 7 fails and stores 7, and the repeat matches
                // and goes out. The separate flag is needed because 0 is a valid block number.
                if (!link->block_remembered[link->device] || link->last_block[link->device] != block) {
                    // The first read of a new block always fails; the guest's retry of the same read transfers it.
                    link->block_remembered[link->device] = 1;
                    link->last_block[link->device] = block;
                    complete(link, DCB_FAILED);
                    return;
                }
                link->state = BOIP_READ_BLOCK_SENT;
                send_block_number(link);
                block_number_sent = true;
            } else {
                // Leaves the DCB without a code, so it can be dispatched again once the 10 ms are
                // over. A different DCB is not held back.
                if (link->empty_poll_valid && link->empty_poll_dcb == dcb_address &&
                    now - link->empty_poll_ms < EMPTY_POLL_GAP_MS)
                    return;
                // Repeated polls of one DCB keep the first start time, which lets the chain's age
                // grow across dispatches. A different DCB takes the chain over.
                if (!link->chain_active || link->chain_dcb != dcb_address) {
                    link->chain_active = 1;
                    link->chain_dcb = dcb_address;
                    link->chain_start_ms = now;
                    if (traces().boip)
                        std::fprintf(stderr, "[%8llu] CRD-CLAIM dcb=%04X\n", static_cast<unsigned long long>(now),
                                     dcb_address);
                }
                link->state = BOIP_CHAR_RECEIVE_SENT;
                send_byte(link, MSG_RECEIVE);
            }
            break;
        default: return;
    }

    // The send failed and has already completed the request.
    if (link->state == BOIP_IDLE) return;
    if (!block_number_sent && is_no_wait_device(device)) return;
    const uint64_t limit = block_number_sent ? BLOCK_EXCHANGE_WAIT_MS : OTHER_EXCHANGE_WAIT_MS;
    const uint64_t wait_start = now_ms(link);
    // Advances before each wait, in slices short enough for the 2 ms and 3 ms resends to run.
    // Reaching the limit does not fail the request: its state stays, and boip_poll carries it on.
    for (;;) {
        advance(link);
        if (link->state == BOIP_IDLE || link->connection == NET_NO_SOCKET) return;
        if (now_ms(link) - wait_start >= limit) return;
        net_wait_readable(link->connection, INPUT_WAIT_SLICE_MS);
    }
}
