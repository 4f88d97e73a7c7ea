// Save-state sections of the core's chips: each chip's fields, written and read by one field list per chip (in
// z80_state.cpp, tms9928a_state.cpp and psg_state.cpp), and checked for values the chip's code could not survive
// (an index past a table, a zero divisor) before anything is taken over.
//
// A load fills the record it is given, which the machine's state code (machine_state.cpp) keeps in a scratch copy of
// the machine until every section has been read; on -1 the reason names the section and the record is half-filled.
// Sections, tags and field tables: docs/savestate.md.
#pragma once

#include <cstddef>

#include "core/psg.h"
#include "core/savestate.h"
#include "core/sn76489.h"
#include "core/tms9928a.h"
#include "core/z80.h"

constexpr char CHIP_STATE_TAG_Z80[4] = {'Z', '8', '0', ' '};
constexpr char CHIP_STATE_TAG_VDP[4] = {'V', 'D', 'P', ' '};
constexpr char CHIP_STATE_TAG_SN[4] = {'S', 'N', ' ', ' '};
constexpr char CHIP_STATE_TAG_AY[4] = {'A', 'Y', ' ', ' '};
constexpr char CHIP_STATE_TAG_MIXER[4] = {'M', 'I', 'X', ' '};

void z80_state_save(const z80_cpu* cpu, savestate_writer* writer);
// Registers, interrupt lines and latches, the M1 wait states and the T-state count; the callbacks stay.
int z80_state_load(z80_cpu* cpu, const savestate_reader* reader, char* reason, size_t reason_size);

void tms_state_save(const tms9928a* vdp, savestate_writer* writer);
int tms_state_load(tms9928a* vdp, const savestate_reader* reader, char* reason, size_t reason_size);

// The SN76489's fields, for the mixer's chip and for the machine's register model alike.
template <class Visit>
void sn_state_fields(Visit& visit, sn76489& sn);
// → 1 when every field is one the chip's code can run from.
int sn_state_is_sane(const sn76489* sn);

// Three sections: SN76489, AY-3-8910, and the mixer's positions, phases, lazy-step caches and queued writes.
void psg_state_save(const psg_mixer* mixer, savestate_writer* writer);
// The state's sample rate and clock must be the mixer's own (positions are counted in its samples).
int psg_state_load(psg_mixer* mixer, const savestate_reader* reader, char* reason, size_t reason_size);

template <class Visit>
void sn_state_fields(Visit& visit, sn76489& sn) {
    for (uint16_t& period : sn.tone_period)
        visit.u16(period);
    for (int16_t& counter : sn.tone_counter)
        visit.i16(counter);
    visit.bytes(sn.tone_output, sizeof sn.tone_output);
    visit.bytes(sn.attenuation, sizeof sn.attenuation);
    visit.u8(sn.noise_control);
    visit.u16(sn.shift_register);
    visit.i16(sn.noise_counter);
    visit.u8(sn.noise_output);
    visit.u8(sn.latched_register);
}
