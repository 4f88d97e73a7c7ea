// AdamNet device scanner: the part of ADAM mode that plays the AdamNet controller. Once per video line it looks at
// the parameter control block (PCB) and the device control blocks (DCBs) the guest keeps in internal RAM, serves the
// keyboard (device 1) from the machine's key queue and hands every other device to the bus-over-IP link.
//
// Interface: adamnet_init at machine creation, adamnet_reset on every machine reset and on the falling edge of net
// register bit 0 (port 0x3F), adamnet_scan at the end of every line, adamnet_shutdown at destruction.
//
// Timing model: one scan per video line (228 T-states); the guest only ever polls status bytes, so finer timing is
// never observable.
//
// Not emulated yet: the scan itself and the bus-over-IP link. In game mode the guest never writes the PCB area, so
// the scan has nothing to do there; the ADAM mode issue fills this module in.
#pragma once

#include <cstdint>

struct adamcore;
struct boip_link;

constexpr uint16_t ADAMNET_PCB_RESET_ADDRESS = 0xFEC0;

struct adamnet_state {
    adamcore* machine;
    uint16_t pcb_address;
    uint8_t enabled;
    boip_link* link;  // null when no bus-over-IP link exists
};

void adamnet_init(adamnet_state* state, adamcore* machine);
void adamnet_reset(adamnet_state* state);
void adamnet_scan(adamnet_state* state);
void adamnet_shutdown(adamnet_state* state);
