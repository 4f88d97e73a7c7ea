// Z80 CPU (NMOS behaviour), one whole instruction per step.
//
// Interface: the state record below plus four bus callbacks (read, write, in, out) that receive `user` first, and an
// optional table of read pages through which the CPU reads plain memory itself (the same bytes the read callback
// would give, without the call). The CPU knows nothing of the machine around it; the machine embeds this record
// first in its object, fills the read pages from its memory map and drives it.
//
// Timing model: per instruction. `z80_step` executes one instruction, or accepts one interrupt or NMI, or idles one
// halt cycle, and returns the T-states spent (also added to `tstates`), including `m1_wait_tstates` for each M1 cycle
// it made. Every bus access of an instruction happens
// at once, in the documented order: opcode and prefixes, displacement, immediates in instruction order, then data;
// pushes write the high byte first at SP-1; 16-bit stores write the low byte first.
//
// Modelled: every documented and undocumented opcode, flag bits 3 and 5, MEMPTR (WZ) and the Q latch that decide
// them, the EI delay, HALT, IM 0/1/2, NMI, the R register's 7-bit count.
// Not emulated: timing inside an instruction (no memory contention, no per-cycle pins); IM 0 executes only RST
// bytes (any other data byte acts as RST 38h), which is all a ColecoVision ever puts on the bus.
//
// Checked against: the Zilog Z80 CPU User Manual (UM0080) for documented flags and T-states; ZEXDOC and ZEXALL;
// the FUSE emulator's per-instruction test set (registers, MEMPTR, T-states, memory).
#pragma once

#include <cstdint>

// Memory reads may bypass the read callback through a table of 1 KiB pages (see `read_pages`).
constexpr int Z80_READ_PAGE_SHIFT = 10;
constexpr int Z80_READ_PAGE_BYTES = 1 << Z80_READ_PAGE_SHIFT;
constexpr int Z80_READ_PAGES = 65536 / Z80_READ_PAGE_BYTES;

struct z80_cpu {
    // Main and alternate register sets, one byte each, in the order A F B C D E H L.
    uint8_t a, f, b, c, d, e, h, l;
    uint8_t alt_a, alt_f, alt_b, alt_c, alt_d, alt_e, alt_h, alt_l;
    uint16_t ix, iy, sp, pc;
    uint16_t memptr;     // internal address latch (WZ)
    uint8_t i, r;
    uint8_t iff1, iff2;  // 0/1
    uint8_t im;          // 0, 1 or 2
    uint8_t q;           // F as computed by the last instruction that computed flags, else 0
    uint8_t halted;      // HALT executed, no interrupt accepted since
    uint8_t ei_shadow;   // previous instruction was EI
    uint8_t irq_line;    // level of /INT
    uint8_t irq_data;    // byte on the data bus during an interrupt acknowledge
    uint8_t nmi_pending; // an NMI edge is latched
    // Non-zero when the next step may not be a plain instruction (NMI latched, IRQ with IFF1, or halted): kept by
    // the CPU's own code and recomputed by z80_run on entry, so the run loop's common case is one byte test.
    uint8_t attention;
    // Extra T-states on every M1 cycle (opcode and prefix fetches, interrupt acknowledge, halt cycles): 0 for the
    // chip's own timing, 1 for the console's board, which holds /WAIT for one clock on each M1. Kept by z80_reset.
    uint8_t m1_wait_tstates;
    // M1 cycles made since R and `tstates` were last brought up to date. Counting them is all an opcode fetch does;
    // R's low 7 bits and the wait states are added in one go where they are next read (LD A,R, before every bus
    // callback, at the end of z80_step and z80_run), so both are exact whenever anything outside the CPU looks.
    // Always 0 between steps.
    uint32_t m1_unsettled;
    uint64_t tstates;    // running count; only z80_step advances it; never reset
    // The deadline z80_run's plain instructions run to. Whatever raises `attention` also sets this to 0, so the loop
    // of plain instructions stops after the instruction that raised it without testing `attention` itself.
    uint64_t plain_until;

    void* user;
    uint8_t (*read)(void* user, uint16_t address);
    void (*write)(void* user, uint16_t address, uint8_t value);
    uint8_t (*in)(void* user, uint16_t port);
    void (*out)(void* user, uint16_t port, uint8_t value);

    // Per 1 KiB page of the address space, where the CPU may read without the callback: the host address at which
    // CPU address 0 would lie if the whole space were laid out like this page, so the byte at `address` is at
    // read_pages[address >> 10] + address (one add, no masking). The bytes there must be exactly those the read
    // callback would return, with no side effect skipped. 0 where the callback must answer (devices, open bus,
    // banked cartridges, and every page while a debugger watches the bus). An all-zero table (a zero-filled
    // record) sends every read to the callback. Whoever replaces `read` keeps this table true for the new callback.
    uintptr_t read_pages[Z80_READ_PAGES];
};

// A = F = 0xFF, SP = 0xFFFF, PC = MEMPTR = 0, I, R, IFF1/2, IM, Q, halted, EI shadow, IRQ line and NMI pending = 0.
// Other registers, the IRQ data byte, the T-state counter, the M1 wait states and the callbacks keep their values.
void z80_reset(z80_cpu* cpu);
// Latches an NMI edge; two calls before acceptance give one NMI.
void z80_nmi(z80_cpu* cpu);
// Sets the level of the maskable interrupt line and the byte the device puts on the bus.
void z80_set_irq(z80_cpu* cpu, int level, uint8_t data);
// Executes one instruction, interrupt acceptance or halt cycle; returns its T-states.
int z80_step(z80_cpu* cpu);
// Performs z80_step's steps while the T-state counter is below `until_tstates` (the last one may overshoot) and
// returns the T-states spent: the same behaviour as a z80_step loop, without its per-call cost. For frame runners
// that need no hook between instructions.
uint64_t z80_run(z80_cpu* cpu, uint64_t until_tstates);
