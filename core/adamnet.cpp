// AdamNet device scanner (see adamnet.h). Checked with tests/core/adamnet_test.cpp: PCB commands and the keyboard
// by poking requests into RAM, and the other devices end to end with an ADAM-mode guest program
// (guest/tests/adamnet) talking to a scripted loopback peer.
#include "core/adamnet.h"

#include <cstdio>
#include <cstdlib>

#include "core/adamcore.h"
#include "core/boip.h"
#include "core/machine_internal.h"
#include "core/net.h"

namespace {

constexpr uint8_t PCB_CMD_SYNC = 1;
constexpr uint8_t PCB_CMD_RESET = 2;
constexpr uint8_t PCB_CMD_MOVE = 3;
// Or-ing this bit into the command byte gives the answer, so 2 becomes 0x82, which matches none of
// the three commands on later scans.
constexpr uint8_t PCB_DONE_BIT = 0x80;
constexpr uint16_t PCB_NEW_ADDRESS = 1;
constexpr uint16_t PCB_DCB_COUNT = 3;

constexpr uint16_t DCB_BUFFER = 1;
constexpr uint16_t DCB_LENGTH = 3;
constexpr uint16_t DCB_BLOCK = 5;
constexpr uint16_t DCB_DEVICE = 16;
constexpr uint16_t DCB_MAX_LENGTH = 17;
constexpr uint16_t DCB_TYPE = 19;
constexpr uint16_t DCB_STATUS = 20;
constexpr uint8_t DCB_DONE = 0x80;
constexpr uint8_t DCB_FAILED = 0x9B;
constexpr uint8_t CMD_STATUS = 1, CMD_RESET = 2, CMD_WRITE = 3, CMD_READ = 4;

constexpr int KEYBOARD_DEVICE = 1;
constexpr int ADAM_MODE_KIND = 0;
// The keyboard's status answer: maximum message length 1, type 0, status 1.
constexpr uint8_t KEYBOARD_MAX_LENGTH = 1, KEYBOARD_TYPE = 0, KEYBOARD_STATUS = 1;

bool an_trace_on() {
    static const bool on = std::getenv("ADAMCORE_AN_TRACE") != nullptr;
    return on;
}

// The sum is cut to 16 bits, so a block near the top of memory continues at address 0: 0xFFFE plus
// offset 3 reads 0x0001.
uint8_t peek(const uint8_t* ram, uint16_t address, uint16_t offset) {
    return ram[static_cast<uint16_t>(address + offset)];
}

uint16_t peek_word(const uint8_t* ram, uint16_t address, uint16_t offset) {
    return static_cast<uint16_t>(peek(ram, address, offset) | (peek(ram, address, offset + 1) << 8));
}

void poke(uint8_t* ram, uint16_t address, uint16_t offset, uint8_t value) {
    ram[static_cast<uint16_t>(address + offset)] = value;
}

void poke_word(uint8_t* ram, uint16_t address, uint16_t offset, uint16_t value) {
    poke(ram, address, offset, static_cast<uint8_t>(value));
    poke(ram, address, offset + 1, static_cast<uint8_t>(value >> 8));
}

// A request left pending is seen again on every scan, so a line is printed only when the DCB,
// command, device or low block byte differs from the last one printed.
void trace_request(adamnet_state* s, const uint8_t* ram, uint16_t dcb, uint8_t command, uint8_t device) {
    const uint8_t block_low = peek(ram, dcb, DCB_BLOCK);
    if (s->traced_any && s->traced_dcb == dcb && s->traced_command == command && s->traced_device == device &&
        s->traced_block_low == block_low)
        return;
    s->traced_any = 1;
    s->traced_dcb = dcb;
    s->traced_command = command;
    s->traced_device = device;
    s->traced_block_low = block_low;
    std::fprintf(stderr, "[%8llu] AN: dcb=%04X dev=%X cmd=%d len=%u blk=%u buf=%04X\n",
                 static_cast<unsigned long long>(core_net::net_now_ms()), dcb, device, command,
                 static_cast<unsigned>(peek_word(ram, dcb, DCB_LENGTH)),
                 static_cast<unsigned>(peek_word(ram, dcb, DCB_BLOCK)),
                 static_cast<unsigned>(peek_word(ram, dcb, DCB_BUFFER)));
}

// Answers one request out of the machine's key queue. A path that returns early leaves the command
// byte in place, so the next scan tries the same request again.
void serve_keyboard(adamcore* m, uint16_t dcb, uint8_t command) {
    uint8_t* ram = m->ram;
    switch (command) {
        case CMD_STATUS:
            poke(ram, dcb, DCB_MAX_LENGTH, KEYBOARD_MAX_LENGTH);
            poke(ram, dcb, DCB_MAX_LENGTH + 1, 0);
            poke(ram, dcb, DCB_TYPE, KEYBOARD_TYPE);
            poke(ram, dcb, DCB_STATUS, KEYBOARD_STATUS);
            break;
        // Moving the read position up to the write position empties the queue, dropping keys not
        // yet read.
        case CMD_RESET: m->key_read = m->key_write; break;
        case CMD_WRITE: break;  // nothing to write to on a keyboard: the data is dropped
        case CMD_READ: {
            if (m->key_read == m->key_write) return;  // stays pending until a key arrives
            uint16_t wanted = peek_word(ram, dcb, DCB_LENGTH);
            // A length of 0 still asks for one key.
            if (wanted == 0) wanted = 1;
            const uint16_t buffer = peek_word(ram, dcb, DCB_BUFFER);
            uint16_t count = 0;
            // Takes what is queued without waiting for the rest: with 5 bytes wanted and 2 queued,
            // 2 are copied and the length field becomes 2.
            while (m->key_read != m->key_write && count < wanted) {
                // The read position is reduced to a slot only here; elsewhere the two positions
                // are compared unreduced, equal meaning empty.
                ram[static_cast<uint16_t>(buffer + count)] = m->key_queue[m->key_read % MACHINE_KEY_QUEUE_BYTES];
                ++m->key_read;
                ++count;
            }
            poke_word(ram, dcb, DCB_LENGTH, count);
            break;
        }
        default: return;
    }
    // Written after the results are in place; it replaces the command, so later scans skip this
    // DCB until the guest writes a new one.
    poke(ram, dcb, 0, DCB_DONE);
}

}  // namespace

// Reads the machine's configuration, so that must be filled in first. The scanner stays off until
// adamnet_reset enables it.
void adamnet_init(adamnet_state* state, adamcore* machine) {
    state->machine = machine;
    state->pcb_address = ADAMNET_PCB_RESET_ADDRESS;
    state->enabled = 0;
    state->link = nullptr;
    // With this flag clear the other traced fields are not compared, so they need no starting
    // value.
    state->traced_any = 0;
    if (machine->config.boip_port > 0) state->link = boip_create(machine->config.boip_host, machine->config.boip_port);
}

void adamnet_reset(adamnet_state* state) {
    state->enabled = 1;
    state->pcb_address = ADAMNET_PCB_RESET_ADDRESS;
    if (state->link) boip_bus_reset(state->link);
}

// One pass: link upkeep first, then a PCB command if one is waiting, otherwise the DCBs. A scan
// that answers a PCB command looks at no DCB.
void adamnet_scan(adamnet_state* state) {
    if (!state->enabled) return;
    adamcore* m = state->machine;
    boip_link* link = state->link;
    if (!link && m->game_mode) return;  // a game never writes the PCB area: nothing can be waiting
    if (link) {
        boip_poll(link);
        // The link is asked before the machine kind is checked, so the call is made in either
        // mode.
        if (boip_take_first_connect(link) && m->config.machine_kind == ADAM_MODE_KIND)
            adamcore_request_reset(m, ADAM_MODE_KIND);
    }

    uint8_t* ram = m->ram;
    const uint16_t pcb = state->pcb_address;
    switch (ram[pcb]) {
        case PCB_CMD_SYNC:
        case PCB_CMD_RESET: ram[pcb] |= PCB_DONE_BIT; return;
        case PCB_CMD_MOVE:
            ram[pcb] |= PCB_DONE_BIT;
            // The done mark went to the old block; the new address takes effect from the next
            // scan.
            state->pcb_address = peek_word(ram, pcb, PCB_NEW_ADDRESS);
            return;
        default: break;
    }

    int count = peek(ram, pcb, PCB_DCB_COUNT);
    // The count is a guest byte, so 200 would be cut to 32.
    if (count > ADAMNET_MAX_DCBS) count = ADAMNET_MAX_DCBS;
    for (int i = 0; i < count; ++i) {
        // With the PCB at 0xFEC0, DCB 1 starts at 0xFEC0 + 4 + 21 = 0xFED9; the cast wraps past
        // 0xFFFF.
        const uint16_t dcb = static_cast<uint16_t>(pcb + ADAMNET_PCB_DCB_OFFSET + i * ADAMNET_DCB_BYTES);
        const uint8_t command = ram[dcb];
        // Idle (0) and answered (0x80, 0x9B) blocks fall outside 1 to 4 and are passed over.
        if (command < CMD_STATUS || command > CMD_READ) continue;
        const uint8_t device = peek(ram, dcb, DCB_DEVICE) & 0x0F;
        if (an_trace_on()) trace_request(state, ram, dcb, command, device);
        // The keyboard is tested first, so it is served locally even while a peer is connected.
        if (device == KEYBOARD_DEVICE)
            serve_keyboard(m, dcb, command);
        else if (link && boip_connected(link))
            boip_dispatch(link, m, dcb, command, device);
        else
            ram[dcb] = DCB_FAILED;
    }
}

void adamnet_shutdown(adamnet_state* state) {
    boip_destroy(state->link);
    // Clearing the pointer makes adamnet_link report no link from here on.
    state->link = nullptr;
}

boip_link* adamnet_link(adamcore* machine) {
    return machine ? machine->adamnet.link : nullptr;
}

// Without a machine or a link the request is dropped silently, so a trace set before the link
// exists is not remembered.
void adamcore_set_boip_trace(adamcore* machine, adamcore_boip_trace trace, void* user) {
    if (machine && machine->adamnet.link) boip_set_trace(machine->adamnet.link, trace, user);
}

int adamcore_boip_connected(adamcore* machine) {
    return machine && boip_connected(machine->adamnet.link) ? 1 : 0;
}
