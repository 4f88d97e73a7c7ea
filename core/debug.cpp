// Inspection and debug hooks of the machine: the stepped frame runner that can stop between two instructions and
// resume later, the execution-breakpoint bitmap, the execution and bus hooks, register access, side-effect-free
// peeks and pokes, chip snapshots, the beam position and the per-line capture of the video registers.
//
// Timing model: the stepped runner keeps the frame's position (current line and its deadline) in the machine and
// does exactly the line-end work, vertical blank and frame tail of the plain frame loop at the same T-states, so a
// frame split over any number of calls ends in the same state and picture as one run whole. The plain loop in
// machine.cpp never looks at breakpoints or the execution hook, so normal play pays nothing for them; the bus hook
// works by swapping the CPU's callbacks for wrappers, so it costs nothing while not installed.
//
// Breakpoints are checked only before steps that execute an instruction: a halt cycle or the acceptance of an
// interrupt runs nothing at PC, and stopping there would stop every 4 T-states after a HALT.
//
// Nothing here allocates; nothing here locks (the debugger serialises its calls with the frames it runs).
//
// Checked against: the machine tests (a frame stopped at any line and finished equals an uninterrupted one).
#include <cstring>

#include "core/machine_internal.h"

namespace {

constexpr int VBLANK_LINE = TMS_ACTIVE_LINES;

// Mirrors z80_step's choice: an NMI, an enabled interrupt outside the EI shadow, or a halt cycle runs no instruction.
inline bool next_step_is_instruction(const z80_cpu& cpu) {
    return !cpu.nmi_pending && !((cpu.irq_line & cpu.iff1) && !cpu.ei_shadow) && !cpu.halted;
}

inline bool breakpoint_at(const adamcore* m, uint16_t address) {
    return (m->breakpoints[address >> 6] >> (address & 63)) & 1;
}

// Bus wrappers installed while a bus hook is: reads are reported after the access, writes before.

uint8_t hooked_read(void* user, uint16_t address) {
    adamcore* m = static_cast<adamcore*>(user);
    const uint8_t value = m->saved_read(user, address);
    m->bus_hook(m->bus_hook_user, ADAMCORE_BUS_MEM_READ, address, value);
    return value;
}

void hooked_write(void* user, uint16_t address, uint8_t value) {
    adamcore* m = static_cast<adamcore*>(user);
    m->bus_hook(m->bus_hook_user, ADAMCORE_BUS_MEM_WRITE, address, value);
    m->saved_write(user, address, value);
}

uint8_t hooked_in(void* user, uint16_t port) {
    adamcore* m = static_cast<adamcore*>(user);
    const uint8_t value = m->saved_in(user, port);
    m->bus_hook(m->bus_hook_user, ADAMCORE_BUS_PORT_READ, port, value);
    return value;
}

void hooked_out(void* user, uint16_t port, uint8_t value) {
    adamcore* m = static_cast<adamcore*>(user);
    m->bus_hook(m->bus_hook_user, ADAMCORE_BUS_PORT_WRITE, port, value);
    m->saved_out(user, port, value);
}

}  // namespace

int debug_run_stepped(adamcore* m, int steps, int use_breakpoints, int* changed) {
    if (changed) *changed = 0;
    if (!m->mid_frame) {
        machine_begin_frame(m);
        // Lines not drawn yet keep showing the last frame, as on a single buffer.
        std::memcpy(m->frame_buffers[m->drawing_buffer], m->frame_buffers[m->shown_buffer],
                    sizeof m->frame_buffers[0]);
        m->mid_frame = 1;
        m->current_line = 0;
        m->line_end_tstates = m->frame_start_tstates + ADAMCORE_TSTATES_PER_LINE;
    }
    const bool check_breakpoints = use_breakpoints && m->breakpoint_count > 0;
    int executed = 0;
    for (;;) {
        while (m->cpu.tstates < m->line_end_tstates) {
            const uint16_t pc = m->cpu.pc;
            if (check_breakpoints && breakpoint_at(m, pc) && next_step_is_instruction(m->cpu))
                return ADAMCORE_STOP_BREAKPOINT;
            if (m->exec_hook && m->exec_hook(m->exec_hook_user, m, pc)) return ADAMCORE_STOP_HOOK;
            z80_step(&m->cpu);
            if (steps > 0 && ++executed == steps) return ADAMCORE_STOP_STEPS_DONE;
        }
        machine_line_end(m, m->current_line);
        ++m->current_line;
        if (m->current_line == ADAMCORE_LINES_PER_FRAME) {
            m->mid_frame = 0;
            m->current_line = 0;
            const int frame_changed = machine_finish_frame(m);
            if (changed) *changed = frame_changed;
            return ADAMCORE_STOP_FRAME_DONE;
        }
        m->line_end_tstates =
            m->frame_start_tstates + static_cast<uint64_t>(ADAMCORE_TSTATES_PER_LINE) * (m->current_line + 1);
        if (m->current_line == VBLANK_LINE) machine_vblank(m);
    }
}

int adamcore_debug_run(adamcore* machine, int steps, int use_breakpoints, int* changed) {
    return debug_run_stepped(machine, steps, use_breakpoints, changed);
}

void adamcore_set_exec_hook(adamcore* machine, adamcore_exec_hook hook, void* user) {
    machine->exec_hook = hook;
    machine->exec_hook_user = hook ? user : nullptr;
}

void adamcore_set_bus_hook(adamcore* machine, adamcore_bus_hook hook, void* user) {
    machine->bus_hook_user = user;
    z80_cpu* cpu = &machine->cpu;
    if (hook) {
        if (!machine->bus_hook) {
            machine->saved_read = cpu->read;
            machine->saved_write = cpu->write;
            machine->saved_in = cpu->in;
            machine->saved_out = cpu->out;
            cpu->read = hooked_read;
            cpu->write = hooked_write;
            cpu->in = hooked_in;
            cpu->out = hooked_out;
        }
        machine->bus_hook = hook;
    } else if (machine->bus_hook) {
        cpu->read = machine->saved_read;
        cpu->write = machine->saved_write;
        cpu->in = machine->saved_in;
        cpu->out = machine->saved_out;
        machine->bus_hook = nullptr;
    }
    machine_update_read_pages(machine);  // direct reads would bypass the hook
}

void adamcore_bp_set(adamcore* machine, uint16_t address) {
    if (breakpoint_at(machine, address)) return;
    machine->breakpoints[address >> 6] |= uint64_t{1} << (address & 63);
    ++machine->breakpoint_count;
}

void adamcore_bp_clear(adamcore* machine, uint16_t address) {
    if (!breakpoint_at(machine, address)) return;
    machine->breakpoints[address >> 6] &= ~(uint64_t{1} << (address & 63));
    --machine->breakpoint_count;
}

void adamcore_bp_clear_all(adamcore* machine) {
    std::memset(machine->breakpoints, 0, sizeof machine->breakpoints);
    machine->breakpoint_count = 0;
}

int adamcore_bp_count(const adamcore* machine) {
    return machine->breakpoint_count;
}

int adamcore_debug_at_instruction(const adamcore* machine) {
    return next_step_is_instruction(machine->cpu) ? 1 : 0;
}

void adamcore_get_regs(const adamcore* machine, adamcore_regs* regs) {
    const z80_cpu& c = machine->cpu;
    *regs = adamcore_regs{c.a,      c.f,     c.b,     c.c,     c.d,     c.e,     c.h,      c.l,      c.alt_a, c.alt_f,
                          c.alt_b,  c.alt_c, c.alt_d, c.alt_e, c.alt_h, c.alt_l, c.ix,     c.iy,     c.sp,    c.pc,
                          c.memptr, c.i,     c.r,     c.iff1,  c.iff2,  c.im,    c.halted, c.tstates};
}

void adamcore_set_regs(adamcore* machine, const adamcore_regs* regs) {
    z80_cpu& c = machine->cpu;
    c.a = regs->a;
    c.f = regs->f;
    c.b = regs->b;
    c.c = regs->c;
    c.d = regs->d;
    c.e = regs->e;
    c.h = regs->h;
    c.l = regs->l;
    c.alt_a = regs->alt_a;
    c.alt_f = regs->alt_f;
    c.alt_b = regs->alt_b;
    c.alt_c = regs->alt_c;
    c.alt_d = regs->alt_d;
    c.alt_e = regs->alt_e;
    c.alt_h = regs->alt_h;
    c.alt_l = regs->alt_l;
    c.ix = regs->ix;
    c.iy = regs->iy;
    c.sp = regs->sp;
    c.pc = regs->pc;
    c.memptr = regs->memptr;
    c.i = regs->i;
    c.r = regs->r;
    c.iff1 = regs->iff1;
    c.iff2 = regs->iff2;
    c.im = regs->im;
    c.halted = regs->halted;
}

uint8_t adamcore_peek(adamcore* machine, uint16_t address) {
    return machine_peek(machine, address);
}

void adamcore_peek_block(adamcore* machine, uint16_t address, uint8_t* buffer, int length) {
    for (int i = 0; i < length; ++i)
        buffer[i] = machine_peek(machine, static_cast<uint16_t>(address + i));
}

void adamcore_poke(adamcore* machine, uint16_t address, uint8_t value) {
    const machine_region& r = machine->regions[address >> MACHINE_REGION_SHIFT];
    if (r.write_base) r.write_base[address & r.write_mask] = value;  // a null base is the cartridge: never poked
}

void adamcore_get_machine_state(const adamcore* machine, uint8_t* memory_control, uint8_t* net_register,
                                int* game_mode_at_reset) {
    if (memory_control) *memory_control = machine->memory_control;
    if (net_register) *net_register = machine->net_register;
    if (game_mode_at_reset) *game_mode_at_reset = machine->game_mode_at_reset;
}

void adamcore_slot_state(const adamcore* machine, adamcore_slot_info* out) {
    out->game_mode = machine->game_mode;
    out->swap_fire = machine->config.swap_fire != 0 ? 1 : 0;
    out->device_reads = machine->cart_ops != nullptr && machine->cart_ops->read != nullptr;
    out->device_writes = machine->cart_ops != nullptr && machine->cart_ops->write != nullptr;
    out->cart_size = machine->cart_ops != nullptr ? 0 : machine->cart_size;
}

const uint8_t* adamcore_vdp_vram(const adamcore* machine) {
    return machine->vdp.vram;
}

void adamcore_vdp_state(const adamcore* machine, uint8_t registers[8], uint8_t* status, uint16_t* address) {
    if (registers) std::memcpy(registers, machine->vdp.regs, sizeof machine->vdp.regs);
    if (status) *status = machine->vdp.status;
    if (address) *address = machine->vdp.address;
}

void adamcore_vdp_latch_state(const adamcore* machine, uint32_t* out) {
    const tms9928a& v = machine->vdp;
    *out = static_cast<uint32_t>(v.latch_byte) | static_cast<uint32_t>(v.latch_flag) << 8 |
           static_cast<uint32_t>(v.read_ahead) << 16 | static_cast<uint32_t>(v.int_line) << 24;
}

const uint16_t* adamcore_palette565(const adamcore* machine) {
    return machine->palette;
}

void adamcore_cpu_aux(const adamcore* machine, adamcore_cpu_aux_info* out) {
    const z80_cpu& c = machine->cpu;
    out->flags = static_cast<uint32_t>(c.q) | static_cast<uint32_t>(c.ei_shadow) << 8 |
                 static_cast<uint32_t>(c.irq_line) << 16 | static_cast<uint32_t>(c.nmi_pending) << 24;
    out->vblank_nmi_count = machine->vblank_nmi_count;
}

void adamcore_psg_sn_state(const adamcore* machine, uint8_t out[13]) {
    const sn76489& sn = machine->sn_inspect;
    std::memset(out, 0, 13);
    out[0] = sn.latched_register;
    for (int i = 0; i < 3; ++i) {
        out[2 + 2 * i] = static_cast<uint8_t>(sn.tone_period[i] & 0xFF);
        out[3 + 2 * i] = static_cast<uint8_t>(sn.tone_period[i] >> 8);
        out[9 + i] = sn.attenuation[i];
    }
    out[8] = sn.noise_control;
    out[12] = sn.attenuation[3];
}

void adamcore_sgm_state(const adamcore* machine, uint8_t out[20]) {
    std::memset(out, 0, 20);
    out[0] = (machine->game_mode && machine->config.sgm) ? 1 : 0;
    out[1] = machine->sgm_upper_ram;
    out[2] = machine->sgm_lower_ram;
    out[3] = machine->ay_latch;
    std::memcpy(out + 4, machine->ay_mirror, sizeof machine->ay_mirror);
}

void adamcore_controller_state(const adamcore* machine, uint16_t words[2], uint8_t* strobe) {
    if (words) {
        words[0] = machine->controllers[0];
        words[1] = machine->controllers[1];
    }
    if (strobe) *strobe = machine->strobe;
}

void adamcore_debug_beam(const adamcore* machine, int* line, uint64_t* frames) {
    if (line) *line = machine->mid_frame ? machine->current_line : 0;
    if (frames) *frames = machine->frame_counter;
}

int adamcore_debug_beam_tstate(const adamcore* machine) {
    if (!machine->mid_frame) return 0;
    return static_cast<int>(machine->cpu.tstates - machine->frame_start_tstates -
                            static_cast<uint64_t>(ADAMCORE_TSTATES_PER_LINE) * machine->current_line);
}

void adamcore_vdp_line_capture_enable(adamcore* machine, int on) {
    machine->line_capture = on ? 1 : 0;
    if (!on) std::memset(machine->line_stamp, 0, sizeof machine->line_stamp);
}

int adamcore_vdp_line_regs(const adamcore* machine, int line, uint8_t registers[8], uint8_t* status, uint64_t* frame) {
    if (line < 0 || line >= ADAMCORE_LINES_PER_FRAME || machine->line_stamp[line] == 0) return 0;
    if (registers) std::memcpy(registers, machine->line_regs[line], 8);
    if (status) *status = machine->line_status[line];
    if (frame) *frame = machine->line_stamp[line] - 1;
    return 1;
}
