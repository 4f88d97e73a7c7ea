// AdamNet device scanner (see adamnet.h). This revision keeps the scanner's state and its lifecycle so the machine
// can call it from the right places; the PCB/DCB scan and the bus-over-IP link are left for the ADAM mode issue.
#include "core/adamnet.h"

void adamnet_init(adamnet_state* state, adamcore* machine) {
    state->machine = machine;
    state->pcb_address = ADAMNET_PCB_RESET_ADDRESS;
    state->enabled = 0;
    // TODO(the ADAM mode issue): create the bus-over-IP link when the configuration's boip_port is positive.
    state->link = nullptr;
}

void adamnet_reset(adamnet_state* state) {
    state->enabled = 1;
    state->pcb_address = ADAMNET_PCB_RESET_ADDRESS;
    // TODO(the ADAM mode issue): send a bus reset over the link when one exists.
}

void adamnet_scan(adamnet_state* state) {
    // TODO(the ADAM mode issue): poll the link, serve the PCB and the DCBs in internal RAM (keyboard from the key
    // queue, other devices through the link). A game-mode guest never writes the PCB, so nothing is lost meanwhile.
    (void)state;
}

void adamnet_shutdown(adamnet_state* state) {
    // TODO(the ADAM mode issue): destroy the link.
    state->link = nullptr;
}
