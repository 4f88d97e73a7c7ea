// The machine's save state (see adamcore_state.h): the machine's own sections (registers and counters, RAM, the last
// frame) and the composition of the chips' sections (chip_state.h), loaded into a scratch copy of the machine so a
// refused state leaves the running one as it was.
//
// Checked by tests/core/savestate_test.cpp: a state loaded into a second machine gives the same frames and samples
// as the machine it came from, on every test cartridge kind; damaged states change nothing.
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/adamcore_state.h"
#include "core/chip_state.h"
#include "core/machine_internal.h"

// Saves a machine as tagged sections and loads them back in two steps. The save writes the
// machine, RAM and frame sections here, then hands over to the CPU, video and sound chips. Loading
// goes through prepare, which fills and checks a private copy, and then commit, which copies it
// over the running machine, or discard, which drops it. Saving and loading walk the same field
// lists, so those lists are the file format. The last two functions read just the picture or the
// frame number, with no machine at hand.
struct adamcore_pending_state {
    adamcore machine;
};

namespace {

// Four bytes with no terminating zero, so a tag must be handled as exactly four characters and not
// as a C string.
constexpr char tag_machine[4] = {'M', 'A', 'C', 'H'};
constexpr char tag_ram[4] = {'R', 'A', 'M', ' '};
constexpr char tag_frame[4] = {'F', 'R', 'A', 'M'};
// Each section carries its own version, so the layout of one can change without invalidating the
// others' numbers.
constexpr uint16_t machine_section_version = 1;
constexpr uint16_t ram_section_version = 1;
constexpr uint16_t frame_section_version = 1;

// Everything of the machine record that is neither a chip nor memory. The configuration's three run-shaping fields
// come first, so a reader can tell the machine kind without the rest.
template <class Visit>
void machine_fields(Visit& visit, adamcore& m) {
    // The order and width of these calls are the section's byte layout, for writing and reading
    // alike. Adding, removing or moving a field shifts everything after it, so it needs a new
    // machine_section_version.
    visit.i32(m.config.machine_kind);
    visit.i32(m.config.sgm);
    visit.i32(m.config.console_timing);
    visit.u8(m.game_mode);
    visit.u8(m.sgm_upper_ram);
    visit.u8(m.sgm_lower_ram);
    visit.u8(m.ay_latch);
    visit.bytes(m.ay_mirror, sizeof m.ay_mirror);
    visit.u8(m.memory_control);
    visit.u8(m.net_register);
    visit.i32(m.game_mode_at_reset);
    visit.u16(m.controllers[0]);
    visit.u16(m.controllers[1]);
    visit.i32(m.pending_reset);
    visit.bytes(m.key_queue, sizeof m.key_queue);
    visit.u32(m.key_write);
    visit.u32(m.key_read);
    visit.u8(m.strobe);
    visit.u64(m.frame_start_tstates);
    visit.u64(m.next_frame_tstates);
    visit.u32(m.vblank_nmi_count);
    visit.u64(m.frame_counter);
    visit.u16(m.adamnet.pcb_address);
    visit.u8(m.adamnet.enabled);
    sn_state_fields(visit, m.sn_inspect);
}

// Runs in either direction: a putting visitor reads the pixels, a getting one overwrites them. The
// array must hold MACHINE_FRAME_PIXELS entries.
template <class Visit>
void frame_fields(Visit& visit, uint16_t* pixels) {
    for (int i = 0; i < MACHINE_FRAME_PIXELS; ++i)
        visit.u16(pixels[i]);
}

// Finds a section whose version matches exactly; an older or newer one is refused, not converted.
// On null the refusal has already been reported, so callers just return.
const savestate_section* find_section(const savestate_reader* reader, const char tag[4], uint16_t version, char* reason,
                                      size_t reason_size) {
    const savestate_section* section = savestate_find(reader, tag);
    if (!section) {
        savestate_refuse(reason, reason_size, tag, "missing");
        return nullptr;
    }
    if (section->version != version) {
        savestate_refuse(reason, reason_size, tag, "unknown section version");
        return nullptr;
    }
    return section;
}

// Range checks on values already loaded. The key queue test relies on unsigned wrap-around: write
// 3 and read 0xFFFFFFFE give 5 waiting bytes and pass, while a read counter one ahead of write
// gives 0xFFFFFFFF and fails. At most 255 bytes may be waiting. machine_kind is left to the
// caller, which compares it with the running machine.
bool is_machine_sane(const adamcore& m) {
    return m.config.sgm >= 0 && m.config.sgm <= 1 && m.config.console_timing >= 0 && m.config.console_timing <= 1 &&
           m.game_mode <= 1 && m.sgm_upper_ram <= 1 && m.sgm_lower_ram <= 1 && m.ay_latch <= 15 &&
           m.memory_control <= 15 && m.game_mode_at_reset >= 0 && m.game_mode_at_reset <= 1 &&
           m.pending_reset >= MACHINE_NO_PENDING_RESET && m.pending_reset <= 1 &&
           m.key_write - m.key_read < static_cast<uint32_t>(MACHINE_KEY_QUEUE_BYTES) &&
           (m.strobe == MACHINE_STROBE_KEYPAD || m.strobe == MACHINE_STROBE_JOYSTICK) && m.adamnet.enabled <= 1 &&
           m.next_frame_tstates >= m.frame_start_tstates && sn_state_is_sane(&m.sn_inspect);
}

// Writes into m as it reads, so after a -1 the record is a mix of old and loaded values. Pass a
// scratch copy, not the running machine.
int load_machine_sections(adamcore* m, const savestate_reader* reader, char* reason, size_t reason_size) {
    const savestate_section* machine_section =
        find_section(reader, tag_machine, machine_section_version, reason, reason_size);
    if (!machine_section) return -1;
    // Taken before machine_fields overwrites the configuration, since the checks below need the
    // kind this machine was created with.
    const int own_kind = m->config.machine_kind;
    savestate_get get(machine_section);
    machine_fields(get, *m);
    if (!get.is_exact()) return savestate_refuse(reason, reason_size, tag_machine, "wrong size");
    // Kinds are compared only as game mode or not: 0 and 2 would both count as ADAM mode, while 1
    // against 0 is refused.
    if ((m->config.machine_kind == 1) != (own_kind == 1)) {
        return savestate_refuse(reason, reason_size, tag_machine,
                                m->config.machine_kind == 1 ? "made in game mode; this machine runs in ADAM mode"
                                                            : "made in ADAM mode; this machine runs in game mode");
    }
    // game_mode repeats what machine_kind says, so a section in which the two disagree is refused
    // too.
    if (!is_machine_sane(*m) || m->game_mode != (own_kind == 1 ? 1 : 0))
        return savestate_refuse(reason, reason_size, tag_machine, "a field out of range");

    const savestate_section* ram_section = find_section(reader, tag_ram, ram_section_version, reason, reason_size);
    if (!ram_section) return -1;
    savestate_get ram_get(ram_section);
    ram_get.bytes(m->ram, sizeof m->ram);
    ram_get.bytes(m->expansion_ram, sizeof m->expansion_ram);
    if (!ram_get.is_exact()) return savestate_refuse(reason, reason_size, tag_ram, "wrong size");

    const savestate_section* frame_section =
        find_section(reader, tag_frame, frame_section_version, reason, reason_size);
    if (!frame_section) return -1;
    savestate_get frame_get(frame_section);
    frame_fields(frame_get, m->frame_buffers[0]);
    if (!frame_get.is_exact()) return savestate_refuse(reason, reason_size, tag_frame, "wrong size");
    // The picture went into buffer 0 whichever buffer was shown at the save, so both indexes are
    // set to match. Buffer 1 keeps old pixels until the next frame is drawn into it.
    m->shown_buffer = 0;
    m->drawing_buffer = 1;
    return 0;
}

}  // namespace

int adamcore_state_save(const adamcore* machine, savestate_writer* writer) {
    // The position inside a frame (current_line, line_end_tstates) is not in the field list, so a
    // state can only be taken between frames. Nothing has been written to the writer at this
    // point.
    if (machine->mid_frame) return -1;
    adamcore& m = const_cast<adamcore&>(*machine);  // savestate_put only reads through its references
    savestate_put put{writer};
    savestate_section_begin(writer, tag_machine, machine_section_version);
    machine_fields(put, m);
    savestate_section_begin(writer, tag_ram, ram_section_version);
    put.bytes(m.ram, sizeof m.ram);
    put.bytes(m.expansion_ram, sizeof m.expansion_ram);
    savestate_section_begin(writer, tag_frame, frame_section_version);
    // Only the finished frame is saved; the other buffer holds stale pixels.
    frame_fields(put, m.frame_buffers[m.shown_buffer]);
    savestate_section_end(writer);
    z80_state_save(&machine->cpu, writer);
    tms_state_save(&machine->vdp, writer);
    psg_state_save(&machine->psg, writer);
    return 0;
}

// Returns a checked copy that the caller must pass to either commit or discard, or null with the
// cause in reason. The running machine is only read.
adamcore_pending_state* adamcore_state_prepare(const adamcore* machine, const savestate_reader* reader, char* reason,
                                               size_t reason_size) {
    if (machine->mid_frame) {
        if (reason && reason_size > 0)
            std::strncpy(reason, "the debugger holds the machine mid-frame", reason_size - 1);
        return nullptr;
    }
    auto* pending = static_cast<adamcore_pending_state*>(std::malloc(sizeof(adamcore_pending_state)));
    if (!pending) {
        if (reason && reason_size > 0) std::strncpy(reason, "out of memory", reason_size - 1);
        return nullptr;
    }
    // Starting from the whole record gives everything the state does not carry, such as the ROM
    // area, hooks and cartridge device, its present value.
    std::memcpy(&pending->machine, machine, sizeof(adamcore));
    adamcore* copy = &pending->machine;
    // The chain stops at the first refusal, so later loaders do not run and the reason stays that
    // of the first failure.
    const bool ok = load_machine_sections(copy, reader, reason, reason_size) == 0 &&
                    z80_state_load(&copy->cpu, reader, reason, reason_size) == 0 &&
                    tms_state_load(&copy->vdp, reader, reason, reason_size) == 0 &&
                    psg_state_load(&copy->psg, reader, reason, reason_size) == 0;
    if (!ok) {
        std::free(pending);
        return nullptr;
    }
    // These chip fields follow from the configuration, so sections that pass their own checks can
    // still contradict each other. With sgm 1, ay_enabled must be 1 in game mode but 0 in ADAM
    // mode; console_timing 1 requires one M1 wait T-state.
    if (copy->psg.ay_enabled != (copy->game_mode && copy->config.sgm ? 1 : 0) ||
        copy->cpu.m1_wait_tstates != (copy->config.console_timing ? 1 : 0)) {
        savestate_refuse(reason, reason_size, "MIX ", "disagrees with the machine section");
        std::free(pending);
        return nullptr;
    }
    return pending;
}

// Cannot fail, and frees pending. The whole record is replaced, so anything changed since prepare,
// hooks and breakpoints included, returns to its value at that time.
void adamcore_state_commit(adamcore* machine, adamcore_pending_state* pending) {
    if (!pending) return;
    // The copy was taken from this machine, so its callbacks, hooks, cartridge device and breakpoints are this
    // machine's own; only the memory map's pointers (into the copy's arrays) need recomputing.
    std::memcpy(machine, &pending->machine, sizeof(adamcore));
    std::free(pending);
    machine->mid_frame = 0;
    // The loaded memory control, net register and SGM switches may select other regions than
    // before, so the map must be rebuilt before the CPU runs again.
    machine_update_map(machine);
}

void adamcore_state_discard(adamcore_pending_state* pending) {
    std::free(pending);
}

// Use pixels only when 0 is returned: the size is checked after the copy, so they may have been
// overwritten on -1.
int adamcore_state_picture(const savestate_reader* reader, uint16_t* pixels) {
    const savestate_section* section = savestate_find(reader, tag_frame);
    if (!section || section->version != frame_section_version) return -1;
    savestate_get get(section);
    frame_fields(get, pixels);
    return get.is_exact() ? 0 : -1;
}

int adamcore_state_frame_number(const savestate_reader* reader, uint64_t* frame) {
    const savestate_section* section = savestate_find(reader, tag_machine);
    if (!section || section->version != machine_section_version) return -1;
    // frame_counter lies behind many other fields, so the whole list is read into a throwaway
    // record to reach it and to check the size. The values are not range-checked.
    adamcore* scratch = static_cast<adamcore*>(std::calloc(1, sizeof(adamcore)));
    if (!scratch) return -1;
    savestate_get get(section);
    machine_fields(get, *scratch);
    *frame = scratch->frame_counter;
    const bool ok = get.is_exact();
    std::free(scratch);
    return ok ? 0 : -1;
}
