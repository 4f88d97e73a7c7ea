// The machine object's layout, private to the core: machine.cpp (creation, memory map, ports, frames) and debug.cpp
// (stepping, hooks, inspection) share it; nothing outside core/ includes it.
//
// One block, allocated zero-filled at creation and never reallocated, so the memory map may hold pointers into it.
// The CPU record comes first; its callbacks receive the machine as their user pointer.
//
// Memory decode: the map is kept as one entry per 8 KiB region of the CPU address space, recomputed whenever the
// memory control register, the net register, the SGM switches, the cartridge image or the cartridge device change.
// A CPU read is then `read_base[address & read_mask]` unless the region belongs to the cartridge device (null base),
// and a write is the same with the write fields; ignored writes land in a sink byte, open bus reads an 0xFF byte.
// The CPU's read pages (machine_update_read_pages) are derived from the regions in turn, for the reads that need no
// call at all.
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/adamcore.h"
#include "core/adamnet.h"
#include "core/psg.h"
#include "core/sn76489.h"
#include "core/tms9928a.h"
#include "core/z80.h"

constexpr int MACHINE_RAM_BYTES = 65536;
constexpr int MACHINE_ROM_AREA_BYTES = 81920;
constexpr int MACHINE_ROM_BIOS_OFFSET = 0x00000;
constexpr int MACHINE_ROM_ADAM8_OFFSET = 0x02000;
constexpr int MACHINE_ROM_ADAM32_OFFSET = 0x04000;
constexpr int MACHINE_ROM_CART_OFFSET = 0x0C000;
constexpr int MACHINE_REGION_COUNT = 8;  // 8 KiB regions of the 64 KiB CPU address space
constexpr int MACHINE_REGION_SHIFT = 13;
constexpr int MACHINE_FRAME_PIXELS = ADAMCORE_FRAME_WIDTH * ADAMCORE_FRAME_HEIGHT;
constexpr int MACHINE_KEY_QUEUE_BYTES = 256;
constexpr int MACHINE_BREAKPOINT_WORDS = 65536 / 64;

// Strobe values: which half of the controllers the 0xE0-0xFF ports return.
constexpr uint8_t MACHINE_STROBE_KEYPAD = 0;
constexpr uint8_t MACHINE_STROBE_JOYSTICK = 1;

constexpr int MACHINE_NO_PENDING_RESET = -1;

struct machine_region {
    const uint8_t* read_base;  // null: the cartridge device answers
    uint8_t* write_base;       // null: the cartridge device takes the write
    uint16_t read_mask;
    uint16_t write_mask;
};

struct adamcore {
    z80_cpu cpu;
    tms9928a vdp;
    psg_mixer psg;
    adamnet_state adamnet;
    adamcore_config config;

    uint8_t ram[MACHINE_RAM_BYTES];            // internal RAM, indexed by CPU address
    uint8_t expansion_ram[MACHINE_RAM_BYTES];  // indexed by CPU address
    uint8_t rom[MACHINE_ROM_AREA_BYTES];       // BIOS, ADAM 8 KiB, ADAM 32 KiB, cartridge image
    int32_t cart_size;                         // 0 = no image

    const adamcore_cart_ops* cart_ops;
    void* cart_device;

    uint8_t game_mode;  // machine_kind == 1
    uint8_t sgm_upper_ram;
    uint8_t sgm_lower_ram;
    uint8_t ay_latch;
    uint8_t ay_mirror[16];
    uint8_t memory_control;
    uint8_t net_register;
    int32_t game_mode_at_reset;

    uint16_t palette[16];
    // Two frame buffers instead of a frame and a copy of the previous one: a frame is drawn into the buffer that
    // is not shown, compared with the shown one, and shown (an index flip) when it differs. This saves copying
    // 108 KiB every frame that changes. Every row is rewritten every frame, so the drawing buffer's stale content
    // is never seen, except mid-frame by the debugger: a stepped frame starts from a copy of the shown frame.
    uint16_t frame_buffers[2][MACHINE_FRAME_PIXELS];
    uint8_t drawing_buffer;  // index being drawn (the shown one's partner)
    uint8_t shown_buffer;    // index of the last finished frame

    uint16_t controllers[2];  // written whole from the input side, read whole by the port decode
    int32_t pending_reset;    // MACHINE_NO_PENDING_RESET, 0 ADAM mode, 1 game mode (written from the host thread)
    uint8_t key_queue[MACHINE_KEY_QUEUE_BYTES];
    uint32_t key_write, key_read;
    uint8_t strobe;

    uint64_t frame_start_tstates;
    uint64_t next_frame_tstates;  // where the fixed frame grid puts the next frame's start
    // While adamcore_run_frame runs the active lines in one go and draws them when due (machine_draw_due_lines):
    // the first active line not drawn yet and the T-state at which it is due; UINT64_MAX at any other time, so a
    // VDP port access tests one counter.
    int32_t next_line_to_draw;
    uint64_t next_line_due_tstates;
    uint32_t vblank_nmi_count;
    uint64_t frame_counter;

    // Debug state (debug.cpp).
    int32_t mid_frame;
    int32_t current_line;
    uint64_t line_end_tstates;
    uint64_t breakpoints[MACHINE_BREAKPOINT_WORDS];
    int32_t breakpoint_count;
    adamcore_exec_hook exec_hook;
    void* exec_hook_user;
    adamcore_bus_hook bus_hook;
    void* bus_hook_user;
    uint8_t (*saved_read)(void* user, uint16_t address);
    void (*saved_write)(void* user, uint16_t address, uint8_t value);
    uint8_t (*saved_in)(void* user, uint16_t port);
    void (*saved_out)(void* user, uint16_t port, uint8_t value);
    int32_t line_capture;
    uint8_t line_regs[ADAMCORE_LINES_PER_FRAME][8];
    uint8_t line_status[ADAMCORE_LINES_PER_FRAME];
    uint64_t line_stamp[ADAMCORE_LINES_PER_FRAME];

    sn76489 sn_inspect;  // register model fed with every SN76489 port write, for the debugger only

    // Decode state derived from the registers above (machine_update_map).
    machine_region regions[MACHINE_REGION_COUNT];
    uint8_t open_bus;    // always 0xFF: the byte unmapped reads return
    uint8_t write_sink;  // ignored writes land here

    // The renderer's derived colours and sprite lines; lines are drawn in RGB565 straight into the frame buffer.
    tms_render_cache render_cache;
};

static_assert(std::is_trivially_default_constructible_v<adamcore>, "the machine is allocated zero-filled");

// machine.cpp
void machine_update_map(adamcore* machine);
// Refills the CPU's read pages from the regions (all null while a bus hook is installed).
void machine_update_read_pages(adamcore* machine);
void machine_apply_pending_reset(adamcore* machine);
void machine_begin_frame(adamcore* machine);
void machine_vblank(adamcore* machine);
void machine_line_end(adamcore* machine, int line);
// While the active lines run in one go: draws every active line whose end the CPU has reached, as the line-by-line
// loop would have drawn it by now.
void machine_draw_due_lines(adamcore* machine);
int machine_finish_frame(adamcore* machine);
uint8_t machine_peek(adamcore* machine, uint16_t address);

// debug.cpp
int debug_run_stepped(adamcore* machine, int steps, int use_breakpoints, int* changed);
