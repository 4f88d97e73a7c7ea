// The mailbox (see korvmail.h): hot reads of CPU 0xFD00-0xFFFF select a register, write it, or append to the transmit
// buffer; register 16 runs one KorvBus transaction and paints the result into image offsets 0x7800-0x7CFB; inbound
// data block channel (DBC) messages open, fill and close the device's receive streams and report progress there.
//
// Registers: 0 device, 1 command, 2 parameter count, 5 empty the transmit buffer, 6 repaint the receive window,
// 16 sequence number (runs a transaction when non-zero and new), 17 arm the swap with 0xB5 while an image is ready.
// Every other register below 0x80 is accepted and ignored.
//
// Timing: none of its own. A transaction blocks inside the CPU read that wrote register 16, so the console sees the
// painted result on its very next instruction; the time-outs (5 s, 60 s for 0xD8/0xF8, 90 s for slow file commands
// of devices 0x71-0x78) are the transport's to keep.
//
// Transmit buffer layout: parameter count entries of (size byte 1/2/4, value bytes little-endian), then the payload.
// A size byte of another value, or a buffer that ends before the announced number of parameters, refuses the
// transaction with status 3 without contacting the runtime: a request with made-up parameters would reach the
// runtime as something the console never asked for. A value whose bytes run past the end keeps the bytes present.
//
// Not here: receive slices (a reply never exceeds the 1,024-byte window, so the slice stays 0 and is only painted),
// and the port's reconnect and extension-register hooks, which no register of this mailbox calls.
//
// Checked by unit tests of the console-side sequence against a fake device, and through the transport against the
// loopback peer in tests/support.
#include "adapter/korvmail.h"

#include <cstring>

#include "adapter/korvtcp.h"

namespace {

constexpr uint8_t no_register = 255;
constexpr uint8_t first_device_register = 0x80;  // 0xFD80-0xFDFF belong to the cartridge device
constexpr int max_transaction_params = 8;
constexpr int no_stream = -1;
constexpr int image_stream = 0;
constexpr int config_stream = 1;

constexpr uint8_t register_device = 0;
constexpr uint8_t register_command = 1;
constexpr uint8_t register_param_count = 2;
constexpr uint8_t register_clear_transmit = 5;
constexpr uint8_t register_repaint_receive = 6;
constexpr uint8_t register_sequence = 16;
constexpr uint8_t register_arm_swap = 17;
constexpr uint8_t arm_swap_key = 0xB5;

constexpr uint16_t hot_select_page = 0x7D00;
constexpr uint16_t hot_write_page = 0x7E00;
constexpr uint16_t hot_append_page = 0x7F00;

constexpr uint8_t dbc_device = 0xFF;
constexpr uint8_t dbc_open = 0x4F;
constexpr uint8_t dbc_write = 0x57;
constexpr uint8_t dbc_close = 0x43;
constexpr uint8_t reply_acknowledge = 0x06;
constexpr uint8_t reply_refuse = 0x15;
constexpr uint8_t command_reset_download = 0xF8;

constexpr int default_timeout_ms = 5000;
constexpr int mount_timeout_ms = 60000;         // commands 0xD8 and 0xF8 ((command & 0xDF) == 0xD8)
constexpr int file_command_timeout_ms = 90000;  // devices 0x71-0x78, commands 0x43, 0x4F, 0x52, 0x53

constexpr uint8_t download_error_truncated = 2;
constexpr uint8_t link_up_flag = 0x01;
constexpr uint8_t identity[] = {'K', 'V', 0x01};

struct mailbox_state {
    uint8_t selected_register = no_register;
    uint8_t previous_register = no_register;
    uint8_t device = 0;
    uint8_t command = 0;
    uint8_t param_count = 0;
    uint8_t transmit[KORVMAIL_TRANSMIT_BYTES] = {};
    int transmit_length = 0;
    uint8_t last_sequence = 0;
    uint8_t receive[KORVMAIL_RECEIVE_BYTES] = {};
    int receive_length = 0;
    uint8_t receive_slice = 0;
    int stream = no_stream;
    uint32_t received = 0;
    uint32_t expected = 0;
    uint8_t boot_ready = 0;
    const korvmail_port* port = nullptr;
};

mailbox_state mailbox;

void poke(uint16_t offset, uint8_t value) {
    if (mailbox.port && mailbox.port->poke) mailbox.port->poke(offset, value);
}

void poke16(uint16_t offset, uint16_t value) {
    poke(offset, static_cast<uint8_t>(value));
    poke(offset + 1, static_cast<uint8_t>(value >> 8));
}

void poke24(uint16_t offset, uint32_t value) {
    for (int i = 0; i < 3; ++i)
        poke(offset + i, static_cast<uint8_t>(value >> (8 * i)));
}

uint8_t link_flag() {
    return mailbox.port && mailbox.port->link_up && mailbox.port->link_up() ? link_up_flag : 0;
}

void acknowledge(uint8_t answer) {
    if (mailbox.port && mailbox.port->send_bare) mailbox.port->send_bare(dbc_device, answer, nullptr, 0);
}

void paint_receive_window() {
    for (int i = 0; i < KORVMAIL_RECEIVE_BYTES; ++i) {
        poke(KORVMAIL_RECEIVE_WINDOW + i, i < mailbox.receive_length ? mailbox.receive[i] : 0);
    }
    mailbox.receive_slice = 0;
    poke(KORVMAIL_RECEIVE_SLICE, mailbox.receive_slice);
}

void fail_download(uint8_t error) {
    mailbox.boot_ready = 0;
    poke(KORVMAIL_DOWNLOAD_STATE, KORVMAIL_DOWNLOAD_FAILED);
    poke(KORVMAIL_DOWNLOAD_ERROR, error);
}

void reset_download_report() {
    mailbox.boot_ready = 0;
    poke(KORVMAIL_DOWNLOAD_STATE, KORVMAIL_DOWNLOAD_IDLE);
    poke(KORVMAIL_DOWNLOAD_PERCENT, 0);
    poke(KORVMAIL_DOWNLOAD_ERROR, 0);
    poke24(KORVMAIL_BYTES_RECEIVED, 0);
    poke24(KORVMAIL_EXPECTED_SIZE, 0);
}

int transaction_timeout_ms(uint8_t device, uint8_t command) {
    if ((command & 0xDF) == 0xD8) return mount_timeout_ms;
    bool is_file_device = device >= 0x71 && device <= 0x78;
    bool is_file_command = command == 0x43 || command == 0x4F || command == 0x52 || command == 0x53;
    return is_file_device && is_file_command ? file_command_timeout_ms : default_timeout_ms;
}

// Reads the announced parameters from the transmit buffer. → the offset of the payload, or -1 for a bad list.
int parse_params(int count, korvbus_param* params) {
    int position = 0;
    for (int i = 0; i < count; ++i) {
        if (position >= mailbox.transmit_length) return -1;
        uint8_t size = mailbox.transmit[position++];
        if (size != 1 && size != 2 && size != 4) return -1;
        uint32_t value = 0;
        for (int byte = 0; byte < size && position < mailbox.transmit_length; ++byte) {
            value |= static_cast<uint32_t>(mailbox.transmit[position++]) << (8 * byte);
        }
        params[i] = {value, size};
    }
    return position;
}

void run_transaction(uint8_t sequence) {
    if (sequence == 0 || sequence == mailbox.last_sequence) return;
    mailbox.last_sequence = sequence;

    int count = mailbox.param_count < max_transaction_params ? mailbox.param_count : max_transaction_params;
    korvbus_param params[max_transaction_params] = {};
    int payload_offset = parse_params(count, params);
    const uint8_t* payload = nullptr;
    size_t payload_length = 0;
    int status = KORVTCP_BAD_FRAME;
    uint8_t reply_byte = 0;
    mailbox.receive_length = 0;
    if (payload_offset >= 0) {
        payload_length = static_cast<size_t>(mailbox.transmit_length - payload_offset);
        payload = payload_length > 0 ? mailbox.transmit + payload_offset : nullptr;
        if (mailbox.command == command_reset_download) reset_download_report();
        korvbus_reply reply{};
        status = KORVTCP_NO_LINK;
        if (mailbox.port && mailbox.port->transact) {
            status = mailbox.port->transact(mailbox.device, mailbox.command, params, count, payload, payload_length,
                                            transaction_timeout_ms(mailbox.device, mailbox.command), &reply);
        }
        if (status == KORVTCP_OK) {
            int length = reply.payload_length < KORVMAIL_RECEIVE_BYTES ? reply.payload_length : KORVMAIL_RECEIVE_BYTES;
            if (length > 0 && reply.payload) std::memcpy(mailbox.receive, reply.payload, length);
            mailbox.receive_length = reply.payload ? length : 0;
            reply_byte = reply.command;
        }
    }

    // The sequence number goes last: the console polls 0xFC00 and must find everything else in place by then.
    poke(KORVMAIL_REPLY_BYTE, reply_byte);
    poke(KORVMAIL_LAST_STATUS, static_cast<uint8_t>(status));
    poke16(KORVMAIL_REPLY_LENGTH, static_cast<uint16_t>(mailbox.receive_length));
    poke(KORVMAIL_STATUS_FLAGS, link_flag());
    paint_receive_window();
    poke(KORVMAIL_LAST_SEQUENCE, sequence);

    if (mailbox.port && mailbox.port->transaction_trace) {
        korvmail_trace_record record{mailbox.device,
                                     mailbox.command,
                                     static_cast<uint8_t>(count),
                                     sequence,
                                     static_cast<uint16_t>(payload_length),
                                     status,
                                     reply_byte,
                                     static_cast<uint16_t>(mailbox.receive_length),
                                     mailbox.receive};
        mailbox.port->transaction_trace(&record);
    }
}

void write_register(uint8_t reg, uint8_t value) {
    switch (reg) {
        case register_device: mailbox.device = value; break;
        case register_command: mailbox.command = value; break;
        case register_param_count: mailbox.param_count = value; break;
        case register_clear_transmit: mailbox.transmit_length = 0; break;
        case register_repaint_receive: paint_receive_window(); break;
        case register_sequence: run_transaction(value); break;
        case register_arm_swap:
            if (value == arm_swap_key && mailbox.boot_ready && mailbox.port && mailbox.port->arm_swap) {
                mailbox.port->arm_swap();
            }
            break;
        default: break;
    }
}

void stream_trace(int is_open, int stream, uint32_t size, uint32_t received, int aborted) {
    if (mailbox.port && mailbox.port->stream_trace)
        mailbox.port->stream_trace(is_open, stream, size, received, aborted);
}

void handle_open(const uint8_t* payload, size_t length) {
    mailbox.stream = length >= 1 && payload[0] == 1 ? config_stream : image_stream;
    mailbox.expected = 0;
    if (length >= 5) {
        mailbox.expected = static_cast<uint32_t>(payload[1]) | static_cast<uint32_t>(payload[2]) << 8 |
                           static_cast<uint32_t>(payload[3]) << 16 | static_cast<uint32_t>(payload[4]) << 24;
    }
    mailbox.received = 0;
    stream_trace(1, mailbox.stream, mailbox.expected, 0, 0);
    int refused = mailbox.port->stream_open ? mailbox.port->stream_open(mailbox.stream, mailbox.expected) : 0;
    if (refused != 0) {
        if (mailbox.stream == image_stream) fail_download(static_cast<uint8_t>(refused));
        mailbox.stream = no_stream;
        acknowledge(reply_refuse);
        return;
    }
    if (mailbox.stream == image_stream) {
        poke(KORVMAIL_DOWNLOAD_STATE, KORVMAIL_DOWNLOAD_RECEIVING);
        poke(KORVMAIL_DOWNLOAD_PERCENT, 0);
        poke(KORVMAIL_DOWNLOAD_ERROR, 0);
        poke24(KORVMAIL_BYTES_RECEIVED, 0);
        poke24(KORVMAIL_EXPECTED_SIZE, mailbox.expected);
    }
    acknowledge(reply_acknowledge);
}

void handle_write(const uint8_t* payload, size_t length) {
    if (mailbox.stream != no_stream) {
        if (mailbox.port->stream_write && length > 0) mailbox.port->stream_write(mailbox.stream, payload, length);
        mailbox.received += static_cast<uint32_t>(length);
        if (mailbox.stream == image_stream && mailbox.expected != 0) {
            // 32-bit arithmetic, as the CONFIG client's progress bar expects: it wraps beyond 42 MB, far past any
            // cartridge.
            uint32_t percent = mailbox.received * 100u / mailbox.expected;
            poke(KORVMAIL_DOWNLOAD_PERCENT, static_cast<uint8_t>(percent));
            poke24(KORVMAIL_BYTES_RECEIVED, mailbox.received);
        }
    }
    acknowledge(reply_acknowledge);
}

void handle_close(const uint8_t* payload, size_t length) {
    int aborted = length >= 1 && payload[0] == 1 ? 1 : 0;
    int closing = mailbox.stream;
    mailbox.stream = no_stream;
    stream_trace(0, closing, mailbox.expected, mailbox.received, aborted);
    if (closing != no_stream) {
        int status = mailbox.port->stream_close ? mailbox.port->stream_close(closing, mailbox.received, aborted) : 0;
        if (aborted) {
            fail_download(download_error_truncated);
        } else if (closing == image_stream && status != 0) {
            fail_download(static_cast<uint8_t>(status));
        } else if (closing == image_stream) {
            mailbox.boot_ready = 1;
            poke(KORVMAIL_DOWNLOAD_PERCENT, 100);
            poke24(KORVMAIL_BYTES_RECEIVED, mailbox.received);
            poke(KORVMAIL_DOWNLOAD_STATE, KORVMAIL_DOWNLOAD_READY);
        }
    } else if (aborted) {
        fail_download(download_error_truncated);
    }
    mailbox.received = 0;
    acknowledge(reply_acknowledge);
}

}  // namespace

void korvmail_init(const korvmail_port* port) {
    mailbox = mailbox_state{};
    mailbox.port = port;
}

void korvmail_paint() {
    mailbox.last_sequence = 0;
    mailbox.selected_register = no_register;
    mailbox.previous_register = no_register;
    for (uint16_t offset = KORVMAIL_RECEIVE_WINDOW; offset < KORVMAIL_PAINT_END; ++offset)
        poke(offset, 0);
    for (int i = 0; i < 3; ++i)
        poke(KORVMAIL_IDENTITY + i, identity[i]);
    poke(KORVMAIL_STATUS_FLAGS, link_flag());
}

void korvmail_read_hotspot(uint16_t offset) {
    uint8_t low = static_cast<uint8_t>(offset);
    switch (offset & 0xFF00) {
        case hot_select_page:
            if (low < first_device_register) mailbox.selected_register = low;
            break;
        case hot_write_page:
            if (mailbox.selected_register == no_register) break;
            {
                uint8_t reg = mailbox.selected_register;
                mailbox.selected_register = no_register;  // deselect first: a transaction may re-enter the mailbox
                mailbox.previous_register = reg;
                write_register(reg, low);
            }
            break;
        case hot_append_page:
            if (mailbox.transmit_length < KORVMAIL_TRANSMIT_BYTES) mailbox.transmit[mailbox.transmit_length++] = low;
            break;
        default: break;
    }
}

int korvmail_inbound(const korvbus_reply* reply) {
    if (reply == nullptr || mailbox.port == nullptr || reply->device != dbc_device) return 0;
    const uint8_t* payload = reply->payload;
    size_t length = payload ? reply->payload_length : 0;
    switch (reply->command) {
        case dbc_open: handle_open(payload, length); return 1;
        case dbc_write: handle_write(payload, length); return 1;
        case dbc_close: handle_close(payload, length); return 1;
        default: return 0;
    }
}

void korvmail_capture(korvmail_saved* saved) {
    *saved = korvmail_saved{};
    saved->selected_register = mailbox.selected_register;
    saved->previous_register = mailbox.previous_register;
    saved->device = mailbox.device;
    saved->command = mailbox.command;
    saved->param_count = mailbox.param_count;
    saved->last_sequence = mailbox.last_sequence;
    saved->receive_slice = mailbox.receive_slice;
    saved->boot_ready = mailbox.boot_ready;
    saved->transmit_length = static_cast<uint16_t>(mailbox.transmit_length);
    saved->receive_length = static_cast<uint16_t>(mailbox.receive_length);
    std::memcpy(saved->transmit, mailbox.transmit, sizeof saved->transmit);
    std::memcpy(saved->receive, mailbox.receive, sizeof saved->receive);
}

int korvmail_restore(const korvmail_saved* saved) {
    if (saved->transmit_length > KORVMAIL_TRANSMIT_BYTES || saved->receive_length > KORVMAIL_RECEIVE_BYTES ||
        saved->boot_ready > 1)
        return -1;
    mailbox.selected_register = saved->selected_register;
    mailbox.previous_register = saved->previous_register;
    mailbox.device = saved->device;
    mailbox.command = saved->command;
    mailbox.param_count = saved->param_count;
    mailbox.last_sequence = saved->last_sequence;
    mailbox.receive_slice = saved->receive_slice;
    mailbox.boot_ready = saved->boot_ready;
    mailbox.transmit_length = saved->transmit_length;
    mailbox.receive_length = saved->receive_length;
    std::memcpy(mailbox.transmit, saved->transmit, sizeof mailbox.transmit);
    std::memcpy(mailbox.receive, saved->receive, sizeof mailbox.receive);
    mailbox.stream = no_stream;
    mailbox.received = 0;
    mailbox.expected = 0;
    return 0;
}
