// The mailbox: how a console program, which can only read its cartridge, talks to the adapter runtime.
//
// Reads of CPU 0xFD00-0xFFFF carry a byte in the low half of the address: 0xFD00 + r selects register r (< 0x80),
// 0xFE00 + v writes v to the selected register, 0xFF00 + b appends b to the transmit buffer. Writing a new sequence
// number to register 16 runs one KorvBus transaction and paints the reply, its status and the sequence number into
// the mailbox area of the image (CPU 0xF800-0xFCFF), where the console reads them as ROM. The mailbox also receives
// the images the runtime streams over the data block channel and reports their progress.
//
// Process-wide state; runs on the emulator thread only. It reaches the cartridge device through a port table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "adapter/korvbus.h"

// Image offsets of the mailbox area (CPU address = offset + 0x8000).
constexpr uint16_t KORVMAIL_RECEIVE_WINDOW = 0x7800;  // 1,024 bytes
constexpr int KORVMAIL_RECEIVE_BYTES = 1024;
constexpr uint16_t KORVMAIL_LAST_SEQUENCE = 0x7C00;
constexpr uint16_t KORVMAIL_STATUS_FLAGS = 0x7C01;  // bit 0 link up
constexpr uint16_t KORVMAIL_LAST_STATUS = 0x7C02;
constexpr uint16_t KORVMAIL_REPLY_BYTE = 0x7C03;
constexpr uint16_t KORVMAIL_REPLY_LENGTH = 0x7C04;  // 16-bit
constexpr uint16_t KORVMAIL_DOWNLOAD_STATE = 0x7C06;
constexpr uint16_t KORVMAIL_DOWNLOAD_PERCENT = 0x7C07;
constexpr uint16_t KORVMAIL_DOWNLOAD_ERROR = 0x7C08;
constexpr uint16_t KORVMAIL_IDENTITY = 0x7C09;  // 'K', 'V', 0x01
constexpr uint16_t KORVMAIL_RECEIVE_SLICE = 0x7C0C;
constexpr uint16_t KORVMAIL_BYTES_RECEIVED = 0x7C16;  // 24-bit
constexpr uint16_t KORVMAIL_EXPECTED_SIZE = 0x7C19;   // 24-bit
constexpr uint16_t KORVMAIL_PAINT_END = 0x7CFC;       // painting zeroes 0x7800-0x7CFB
constexpr int KORVMAIL_TRANSMIT_BYTES = 320;

enum korvmail_download_state : uint8_t {
    KORVMAIL_DOWNLOAD_IDLE = 0,
    KORVMAIL_DOWNLOAD_RECEIVING = 1,
    KORVMAIL_DOWNLOAD_READY = 2,
    KORVMAIL_DOWNLOAD_FAILED = 128,
};

// What the mailbox reports after each transaction (printed by the device's debug table).
struct korvmail_trace_record {
    uint8_t device;
    uint8_t command;
    uint8_t param_count;
    uint8_t sequence;
    uint16_t payload_length;
    int status;
    uint8_t reply_byte;
    uint16_t receive_length;
    const uint8_t* receive;  // the receive buffer
};

// The cartridge device's operations, in slot order. Optional slots may be null.
struct korvmail_port {
    void (*poke)(uint16_t offset, uint8_t value);
    int (*link_up)();
    int (*transact)(uint8_t device, uint8_t command, const korvbus_param* params, int param_count,
                    const uint8_t* payload, size_t payload_length, int timeout_ms, korvbus_reply* reply);
    int (*send_bare)(uint8_t device, uint8_t command, const uint8_t* payload, size_t payload_length);
    int (*stream_open)(int stream, uint32_t size);
    void (*stream_write)(int stream, const uint8_t* bytes, size_t length);
    int (*stream_close)(int stream, uint32_t received, int aborted);
    void (*arm_swap)();
    void (*reconnect)(int timeout_ms);
    void (*reserved)();
    void (*transaction_trace)(const korvmail_trace_record* record);
    void (*stream_trace)(int is_open, int stream, uint32_t size, uint32_t received, int aborted);
    void (*extension_register)(uint8_t reg, uint8_t value);
};

void korvmail_init(const korvmail_port* port);
void korvmail_paint();
// One hot read with side effects; offset = CPU address - 0x8000 (0x7D00-0x7FFF).
void korvmail_read_hotspot(uint16_t offset);
// → 1 when the message was an unsolicited data block channel message and was handled (and acknowledged), else 0.
int korvmail_inbound(const korvbus_reply* reply);

// The mailbox's registers as a save state keeps them: the request being built (selected register, device, command,
// parameter count, transmit buffer), the last sequence number, the receive buffer and its slice, and whether a
// downloaded image may be booted. Streams in flight are not kept (they belong to the network link).
struct korvmail_saved {
    uint8_t selected_register;
    uint8_t previous_register;
    uint8_t device;
    uint8_t command;
    uint8_t param_count;
    uint8_t last_sequence;
    uint8_t receive_slice;
    uint8_t boot_ready;
    uint16_t transmit_length;  // at most KORVMAIL_TRANSMIT_BYTES
    uint16_t receive_length;   // at most KORVMAIL_RECEIVE_BYTES
    uint8_t transmit[KORVMAIL_TRANSMIT_BYTES];
    uint8_t receive[KORVMAIL_RECEIVE_BYTES];
};
void korvmail_capture(korvmail_saved* saved);
// → 0, or -1 (nothing changed) when a length is out of range. Any stream in flight is dropped.
int korvmail_restore(const korvmail_saved* saved);
