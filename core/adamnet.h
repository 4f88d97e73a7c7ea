// AdamNet device scanner: the part of ADAM mode that plays the AdamNet controller. The guest's operating system
// talks to its peripherals by writing requests into a parameter control block (PCB) and device control blocks
// (DCBs) in internal RAM and polling their status bytes; once per video line this module looks at them, serves the
// keyboard (device 1) from the machine's key queue and hands every other device to the bus-over-IP link (boip.h)
// when a peer is connected, failing the request otherwise.
//
//   PCB: +0 command/status (1, 2, 3 commands; 0x80 + command when done), +1/+2 new PCB address (command 3),
//        +3 number of DCBs, +4 the DCBs, 21 bytes each.
//   DCB: +0 command/status (1 status, 2 reset, 3 write, 4 read; 0x80 done, 0x9B failed, 0x8C no data),
//        +1/+2 buffer, +3/+4 length, +5..+8 block number, +16 device (low nibble), +17/+18 maximum message length,
//        +19 device type, +20 device status. Multi-byte fields little-endian; addresses wrap at 0xFFFF.
//
// Interface: adamnet_init at machine creation (creates the link when the configuration's boip_port is positive),
// adamnet_reset on every machine reset and on the falling edge of net register bit 0 (port 0x3F), adamnet_scan at
// the end of every line, adamnet_shutdown at destruction.
//
// Timing model: one scan per video line (228 T-states); the guest only ever polls status bytes, so finer timing is
// never observable. A game-mode machine without a link returns at once: its guest never writes the PCB area.
//
// Tracing: with ADAMCORE_AN_TRACE set (read once) every new request is printed to the error stream.
#pragma once

#include <cstdint>

struct adamcore;
struct boip_link;

constexpr uint16_t ADAMNET_PCB_RESET_ADDRESS = 0xFEC0;
constexpr int ADAMNET_MAX_DCBS = 32;
constexpr int ADAMNET_DCB_BYTES = 21;
constexpr uint16_t ADAMNET_PCB_DCB_OFFSET = 4;

struct adamnet_state {
    adamcore* machine;
    uint16_t pcb_address;
    uint8_t enabled;
    boip_link* link;  // null when no bus-over-IP link exists
    // The last request printed by the trace: a new line appears only when one of these changes.
    uint16_t traced_dcb;
    uint8_t traced_command;
    uint8_t traced_device;
    uint8_t traced_block_low;
    uint8_t traced_any;
};

void adamnet_init(adamnet_state* state, adamcore* machine);
void adamnet_reset(adamnet_state* state);
void adamnet_scan(adamnet_state* state);
void adamnet_shutdown(adamnet_state* state);

// The machine's bus-over-IP link, or null: for tests that inject a clock and for inspection.
boip_link* adamnet_link(adamcore* machine);
