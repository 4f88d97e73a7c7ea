// The Z80's save-state section (see chip_state.h): every register, the hidden MEMPTR and Q, the interrupt latches
// and lines, the board's M1 wait states and the running T-state count, which the frame grid is measured against.
#include "core/chip_state.h"

namespace {

// Writes the CPU to a tagged, versioned section and reads it back through one shared field list,
// so both directions agree on order and width. Loading works on a local copy and reaches the
// caller's CPU only after the presence, version, size and range checks pass.
constexpr uint16_t section_version = 1;

// The visit order is the section's byte layout: moving, widening or adding a field here changes
// save and load together and calls for a new section_version.
template <class Visit>
void z80_fields(Visit& visit, z80_cpu& cpu) {
    visit.u8(cpu.a), visit.u8(cpu.f), visit.u8(cpu.b), visit.u8(cpu.c);
    visit.u8(cpu.d), visit.u8(cpu.e), visit.u8(cpu.h), visit.u8(cpu.l);
    visit.u8(cpu.alt_a), visit.u8(cpu.alt_f), visit.u8(cpu.alt_b), visit.u8(cpu.alt_c);
    visit.u8(cpu.alt_d), visit.u8(cpu.alt_e), visit.u8(cpu.alt_h), visit.u8(cpu.alt_l);
    visit.u16(cpu.ix), visit.u16(cpu.iy), visit.u16(cpu.sp), visit.u16(cpu.pc), visit.u16(cpu.memptr);
    visit.u8(cpu.i), visit.u8(cpu.r);
    visit.u8(cpu.iff1), visit.u8(cpu.iff2), visit.u8(cpu.im), visit.u8(cpu.q);
    visit.u8(cpu.halted), visit.u8(cpu.ei_shadow);
    visit.u8(cpu.irq_line), visit.u8(cpu.irq_data), visit.u8(cpu.nmi_pending), visit.u8(cpu.attention);
    visit.u8(cpu.m1_wait_tstates);
    visit.u64(cpu.tstates);
}

}  // namespace

void z80_state_save(const z80_cpu* cpu, savestate_writer* writer) {
    // z80_fields takes a mutable reference, so the const CPU is visited through a copy.
    z80_cpu copy = *cpu;
    savestate_section_begin(writer, CHIP_STATE_TAG_Z80, section_version);
    savestate_put put{writer};
    z80_fields(put, copy);
    savestate_section_end(writer);
}

int z80_state_load(z80_cpu* cpu, const savestate_reader* reader, char* reason, size_t reason_size) {
    const savestate_section* section = savestate_find(reader, CHIP_STATE_TAG_Z80);
    if (!section) return savestate_refuse(reason, reason_size, CHIP_STATE_TAG_Z80, "missing");
    if (section->version != section_version)
        return savestate_refuse(reason, reason_size, CHIP_STATE_TAG_Z80, "unknown section version");
    // Starting from the live CPU keeps the current value of any member z80_fields doesn't visit.
    z80_cpu loaded = *cpu;
    savestate_get get(section);
    z80_fields(get, loaded);
    if (!get.is_exact()) return savestate_refuse(reason, reason_size, CHIP_STATE_TAG_Z80, "wrong size");
    // Flags travel as whole bytes, so a stored 2 in iff1 is refused, while im accepts 0 to 2.
    const bool flags_ok = loaded.iff1 <= 1 && loaded.iff2 <= 1 && loaded.im <= 2 && loaded.halted <= 1 &&
                          loaded.ei_shadow <= 1 && loaded.irq_line <= 1 && loaded.nmi_pending <= 1 &&
                          loaded.attention <= 1 && loaded.m1_wait_tstates <= 1;
    if (!flags_ok) return savestate_refuse(reason, reason_size, CHIP_STATE_TAG_Z80, "a flag out of range");
    *cpu = loaded;
    return 0;
}
