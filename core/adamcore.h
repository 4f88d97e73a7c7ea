// The machine: one emulated ColecoVision (game mode) or ADAM (ADAM mode) made of the Z80, the TMS9928A, the SN76489,
// the optional Super Game Module (24 KiB RAM, RAM over the BIOS, AY-3-8910), two controllers, a cartridge slot and
// the AdamNet scanner.
//
// This is the core's whole public surface: creation, frames, audio, controllers, the cartridge slot, and the
// inspection and stepping operations the debugger, the state reports and the host's video capture use. The machine
// object is opaque; everything outside the core reads it through these accessors.
//
// Threads: the machine has no locks. One thread runs its frames; others may only set controller words (single
// 16-bit stores) or call in while that thread is parked under the caller's own lock.
#pragma once

#include <cstdint>

struct adamcore;

constexpr int ADAMCORE_BIOS_BYTES = 8192;
constexpr int ADAMCORE_ADAM_ROM8_BYTES = 8192;
constexpr int ADAMCORE_ADAM_ROM32_BYTES = 32768;
constexpr int ADAMCORE_FRAME_WIDTH = 256;
constexpr int ADAMCORE_FRAME_HEIGHT = 212;
constexpr int ADAMCORE_BORDER_ROWS = 10;
constexpr int ADAMCORE_LINES_PER_FRAME = 262;
constexpr int ADAMCORE_TSTATES_PER_LINE = 228;
constexpr int ADAMCORE_TSTATES_PER_FRAME = ADAMCORE_LINES_PER_FRAME * ADAMCORE_TSTATES_PER_LINE;  // 59,736
constexpr uint32_t ADAMCORE_CLOCK_HZ = 3579545;
constexpr uint16_t ADAMCORE_CONTROLLER_IDLE = 0x7F7F;

// Creation record, copied whole into the machine. Pointers may be null.
struct adamcore_config {
    const char* bios_path;        // OS7 BIOS file; used when bios_data is null
    const char* adam_rom8_path;   // 8 KiB image ADAM mode overlays at 0x6000-0x7FFF (net register bit 1)
    const char* adam_rom32_path;  // 32 KiB image of ADAM mode's lower half (memory control code 0)
    const char* cart_path;        // cartridge image loaded at creation; null or empty = none
    const uint8_t* bios_data;     // 8,192 bytes; wins over bios_path
    const uint8_t* adam_rom8_data;
    const uint8_t* adam_rom32_data;
    int32_t machine_kind;  // 1 game mode, 0 ADAM mode
    int32_t boip_port;     // bus-over-IP listening port; 0 or less = no link
    const char* boip_host; // address the bus-over-IP link listens on
    int32_t palette;       // 0-3
    int32_t swap_fire;     // non-zero: the two fire buttons are exchanged on reads
    int32_t sgm;           // non-zero: Super Game Module fitted (game mode only)
    int32_t sample_rate;   // audio rate in Hz; 0 or less = 44,100
    // Non-zero: console timing, one wait state on every M1 cycle as the console's board inserts it (a NOP takes 5
    // T-states instead of 4); zero: the CPU's own timing. The frame stays 59,736 T-states either way.
    int32_t console_timing;
};

// The cartridge-slot interface a device plugs in. Offsets are CPU address - 0x8000.
struct adamcore_cart_ops {
    // side_effects 1: a CPU read (the device may switch banks, count hot spots, swap images); 0: an inspection
    // read that must change nothing.
    uint8_t (*read)(void* device, uint16_t offset, int side_effects);
    void (*write)(void* device, uint16_t offset, uint8_t value);
    void (*reset)(void* device);
};

struct adamcore_regs {
    uint8_t a, f, b, c, d, e, h, l;
    uint8_t alt_a, alt_f, alt_b, alt_c, alt_d, alt_e, alt_h, alt_l;
    uint16_t ix, iy, sp, pc, memptr;
    uint8_t i, r, iff1, iff2, im, halted;
    uint64_t tstates;
};

// --- Lifecycle and frames -----------------------------------------------------------------------------------------

adamcore* adamcore_create(const adamcore_config* config);
void adamcore_destroy(adamcore* machine);
void adamcore_set_cart_ops(adamcore* machine, const adamcore_cart_ops* ops, void* device);
int adamcore_cart_insert(adamcore* machine, const uint8_t* bytes, long length);
// Runs one frame; 1 when the finished frame differs from the previous one.
int adamcore_run_frame(adamcore* machine);
// RGB565, 256 × 212, 512 bytes per row.
const uint16_t* adamcore_framebuffer(const adamcore* machine, int* width, int* height);
int adamcore_render_audio(adamcore* machine, int16_t* samples, int count);
// Samples of emulated time that the frames run so far have published and nobody has rendered yet: asking for exactly
// these keeps the sound in step with the T-states really run.
int adamcore_audio_backlog(const adamcore* machine);
void adamcore_set_joystick(adamcore* machine, int index, uint16_t word);
void adamcore_inject_key(adamcore* machine, uint8_t code);
void adamcore_request_reset(adamcore* machine, int game_mode);

// --- Stepping and breakpoints ---------------------------------------------------------------------------------------

enum adamcore_stop : int {
    ADAMCORE_STOP_FRAME_DONE = 0,
    ADAMCORE_STOP_BREAKPOINT = 1,
    ADAMCORE_STOP_STEPS_DONE = 2,
    ADAMCORE_STOP_HOOK = 3,
};

enum adamcore_bus_kind : int {
    ADAMCORE_BUS_MEM_READ = 0,
    ADAMCORE_BUS_MEM_WRITE = 1,
    ADAMCORE_BUS_PORT_READ = 2,
    ADAMCORE_BUS_PORT_WRITE = 3,
};

using adamcore_exec_hook = int (*)(void* user, adamcore* machine, uint16_t pc);
using adamcore_bus_hook = void (*)(void* user, int kind, uint16_t address, uint8_t value);

int adamcore_debug_run(adamcore* machine, int steps, int use_breakpoints, int* changed);
void adamcore_set_exec_hook(adamcore* machine, adamcore_exec_hook hook, void* user);
void adamcore_set_bus_hook(adamcore* machine, adamcore_bus_hook hook, void* user);
void adamcore_bp_set(adamcore* machine, uint16_t address);
void adamcore_bp_clear(adamcore* machine, uint16_t address);
void adamcore_bp_clear_all(adamcore* machine);
int adamcore_bp_count(const adamcore* machine);
// 1 when the CPU's next step executes an instruction at PC; 0 when it accepts an NMI or interrupt or idles a halt
// cycle. The stepped runner checks breakpoints only before instructions; an execution hook asks this to tell them
// apart, so a breakpoint after HALT or on an interrupted instruction does not fire for steps that run nothing there.
int adamcore_debug_at_instruction(const adamcore* machine);

// --- Registers and memory -------------------------------------------------------------------------------------------

void adamcore_get_regs(const adamcore* machine, adamcore_regs* regs);
void adamcore_set_regs(adamcore* machine, const adamcore_regs* regs);
uint8_t adamcore_peek(adamcore* machine, uint16_t address);
void adamcore_peek_block(adamcore* machine, uint16_t address, uint8_t* buffer, int length);
void adamcore_poke(adamcore* machine, uint16_t address, uint8_t value);

// --- Snapshots (out-pointers may be null unless marked required) ----------------------------------------------------

void adamcore_get_machine_state(const adamcore* machine, uint8_t* memory_control, uint8_t* net_register,
                                int* game_mode_at_reset);
const uint8_t* adamcore_vdp_vram(const adamcore* machine);
// What decides the memory map beyond the memory control byte, for the debugger's map and cartridge reports.
struct adamcore_slot_info {
    int32_t game_mode;      // the machine's mode (1 game, 0 ADAM), as the map is built from it
    int32_t swap_fire;      // the fire buttons are exchanged on controller reads
    int32_t device_reads;   // a cartridge device answers reads in the slot
    int32_t device_writes;  // a cartridge device takes writes in the slot
    int32_t cart_size;      // bytes of the plain cartridge image in the machine's own area (no device); 0 = none
};
void adamcore_slot_state(const adamcore* machine, adamcore_slot_info* out);
void adamcore_vdp_state(const adamcore* machine, uint8_t registers[8], uint8_t* status, uint16_t* address);
// Required out: byte 0 latch byte, 1 latch flag, 2 read-ahead, 3 INT line.
void adamcore_vdp_latch_state(const adamcore* machine, uint32_t* out);
const uint16_t* adamcore_palette565(const adamcore* machine);

struct adamcore_cpu_aux_info {
    uint32_t flags;  // byte 0 Q, byte 1 EI shadow, byte 2 IRQ line, byte 3 NMI pending
    uint64_t vblank_nmi_count;
};
void adamcore_cpu_aux(const adamcore* machine, adamcore_cpu_aux_info* out);
// Required out, 13 bytes: 0 latched register; 2-7 tone periods 0-2 (16-bit little-endian); 8 noise control;
// 9-11 attenuations of tones 0-2; 12 noise attenuation.
void adamcore_psg_sn_state(const adamcore* machine, uint8_t out[13]);
// Required out, 20 bytes: 0 SGM fitted, 1 upper RAM on, 2 lower RAM on, 3 AY latch, 4-19 AY register mirror.
void adamcore_sgm_state(const adamcore* machine, uint8_t out[20]);
void adamcore_controller_state(const adamcore* machine, uint16_t words[2], uint8_t* strobe);
void adamcore_debug_beam(const adamcore* machine, int* line, uint64_t* frames);
int adamcore_debug_beam_tstate(const adamcore* machine);

// --- Per-line capture of the video registers ------------------------------------------------------------------------

void adamcore_vdp_line_capture_enable(adamcore* machine, int on);
int adamcore_vdp_line_regs(const adamcore* machine, int line, uint8_t registers[8], uint8_t* status,
                           uint64_t* frame);

// --- ADAM mode --------------------------------------------------------------------------------------------------------

// Traffic of the bus-over-IP link: direction 0 received, 1 sent.
using adamcore_boip_trace = void (*)(void* user, int direction, const uint8_t* bytes, int length);
// Passes the callback to the bus-over-IP link when the machine has one (configured with a positive boip_port).
void adamcore_set_boip_trace(adamcore* machine, adamcore_boip_trace trace, void* user);
// 1 when a bus-over-IP link exists and a peer is connected.
int adamcore_boip_connected(adamcore* machine);
