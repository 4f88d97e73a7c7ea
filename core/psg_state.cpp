// The sound sections (see chip_state.h): the SN76489, the AY-3-8910 and the mixer that owns both. The mixer's part
// is what makes the sound after a load the same sample for sample: the render and published positions, the phase
// accumulators, each chip's owed ticks, horizon and cached output, and the writes still queued for samples not yet
// rendered (adamcore_audio_backlog's worth).
#include <cstring>

#include "core/chip_state.h"

namespace {

// Turns the sound hardware's state into three separately versioned sections and back. One
// templated field list per section serves both directions: a putting visitor reads the fields, a
// getting visitor overwrites them, so the order of the visits is the layout in the file. Loading
// first finds all three sections, then reads and range-checks the SN76489, the AY and the mixer in
// that order, because rendering relies on those ranges.
constexpr uint16_t sn_section_version = 1;
constexpr uint16_t ay_section_version = 1;
constexpr uint16_t mixer_section_version = 1;
constexpr uint32_t queue_mask = PSG_QUEUE_ENTRIES - 1;
constexpr uint32_t queue_capacity = PSG_QUEUE_ENTRIES - 1;
constexpr uint8_t ay_envelope_last_step = 31;
constexpr int32_t most_ticks = 1 << 24;  // far beyond anything a mixer owes (a chip settles every 65,536 ticks)
// The AY stores its registers masked; the same masks as ay8910.cpp's, so a state cannot hold a value the chip
// could never have latched.
constexpr uint8_t ay_register_masks[16] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                                           0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};

// Visits the AY's fields in file order. Adding, removing or moving a visit changes the payload, so
// ay_section_version has to change with it.
template <class Visit>
void ay_fields(Visit& visit, ay8910& ay) {
    visit.bytes(ay.regs, sizeof ay.regs);
    for (int channel = 0; channel < 3; ++channel) {
        visit.u16(ay.tone_period[channel]);
        visit.u16(ay.tone_counter[channel]);
        visit.u8(ay.tone_output[channel]);
    }
    visit.u16(ay.noise_period);
    visit.u16(ay.noise_counter);
    visit.u32(ay.noise_shift);
    visit.u8(ay.noise_output);
    visit.u8(ay.noise_prescaler);
    visit.u16(ay.envelope_period);
    visit.u16(ay.envelope_counter);
    visit.u8(ay.envelope_step);
    visit.u8(ay.attack);
    visit.u8(ay.alternate_toggle);
    visit.u8(ay.hold);
    visit.u8(ay.held_level);
    visit.u8(ay.tones_heard);
    visit.u8(ay.noise_heard);
    visit.u8(ay.envelope_heard);
}

// The mixer's own fields; the queue is written as a count and the waiting entries, oldest first.
template <class Visit>
void mixer_fields(Visit& visit, psg_mixer& mixer, uint32_t& queued) {
    visit.i32(mixer.ay_enabled);
    visit.u32(mixer.clock_hz);
    visit.u32(mixer.sample_rate_hz);
    visit.u64(mixer.render_position);
    visit.u64(mixer.published_position);
    visit.u32(mixer.sn_phase), visit.u32(mixer.sn_step);
    visit.u32(mixer.ay_phase), visit.u32(mixer.ay_step);
    visit.i32(mixer.sn_pending_ticks), visit.i32(mixer.sn_horizon_ticks), visit.i32(mixer.sn_output);
    visit.i32(mixer.ay_pending_ticks), visit.i32(mixer.ay_horizon_ticks), visit.i32(mixer.ay_output);
    // The ring stores no count, so the caller supplies it when saving and receives it here when
    // loading, before any entry is read.
    visit.u32(queued);
}

template <class Visit>
void queued_write_fields(Visit& visit, psg_queued_write& entry) {
    visit.u64(entry.sample_time);
    visit.u8(entry.chip);
    visit.u8(entry.reg);
    visit.u8(entry.value);
}

// Returns the section, or null with the reason filled in. An older section version is refused like
// a newer one, not converted.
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

bool is_ay_sane(const ay8910& ay) {
    for (int i = 0; i < 16; ++i) {
        // Any bit outside the mask fails: register 1 keeps 0x0F, so a value of 0x1F leaves 0x10
        // and the state is refused.
        if (ay.regs[i] & ~ay_register_masks[i]) return false;
    }
    for (int channel = 0; channel < 3; ++channel) {
        if (ay.tone_period[channel] < 1 || ay.tone_period[channel] > 0x0FFF || ay.tone_output[channel] > 1)
            return false;
    }
    return ay.noise_period >= 1 && ay.noise_period <= 0x1F && ay.noise_shift <= 0x1FFFF && ay.noise_output <= 1 &&
           ay.noise_prescaler <= 1 && ay.envelope_period >= 1 && ay.envelope_step <= ay_envelope_last_step &&
           ay.attack <= 1 && ay.alternate_toggle <= 1 && ay.hold <= 1 && ay.held_level <= ay_envelope_last_step &&
           ay.tones_heard <= 7 && ay.noise_heard <= 7 && ay.envelope_heard <= 7;
}

// Checks what psg_render's arithmetic depends on. It uses one step for both chips, so the two have
// to be equal, and a step of 0 would never tick them. A phase below 65,536 keeps (room << 16) -
// phase at 1 or more even for a room of 1, so that unsigned subtraction cannot wrap.
bool is_mixer_sane(const psg_mixer& mixer) {
    const auto is_ticks = [](int32_t ticks) { return ticks >= 0 && ticks <= most_ticks; };
    return mixer.ay_enabled >= 0 && mixer.ay_enabled <= 1 && mixer.sn_step == mixer.ay_step && mixer.sn_step != 0 &&
           mixer.sn_phase < 65536 && mixer.ay_phase < 65536 && is_ticks(mixer.sn_pending_ticks) &&
           is_ticks(mixer.sn_horizon_ticks) && is_ticks(mixer.ay_pending_ticks) && is_ticks(mixer.ay_horizon_ticks);
}

}  // namespace

// Returns 1 when the fields fit their widths, such as 10-bit tone periods and a 15-bit shift
// register. A tone period of 0 passes, unlike in the AY's check.
int sn_state_is_sane(const sn76489* sn) {
    for (int channel = 0; channel < 3; ++channel) {
        if (sn->tone_period[channel] > 0x3FF || sn->tone_output[channel] > 1) return 0;
    }
    for (uint8_t attenuation : sn->attenuation) {
        if (attenuation > 15) return 0;
    }
    return sn->noise_control <= 7 && sn->shift_register <= 0x7FFF && sn->noise_output <= 1 && sn->latched_register <= 7
               ? 1
               : 0;
}

void psg_state_save(const psg_mixer* mixer, savestate_writer* writer) {
    psg_mixer& live = const_cast<psg_mixer&>(*mixer);  // savestate_put only reads through its references
    savestate_put put{writer};

    savestate_section_begin(writer, CHIP_STATE_TAG_SN, sn_section_version);
    sn_state_fields(put, live.sn);
    savestate_section_begin(writer, CHIP_STATE_TAG_AY, ay_section_version);
    ay_fields(put, live.ay);
    savestate_section_begin(writer, CHIP_STATE_TAG_MIXER, mixer_section_version);
    uint32_t queued = mixer->queue_write - mixer->queue_read;
    mixer_fields(put, live, queued);
    // Starting at the read index unrolls the ring: with queue_read at 8,190 and 4 waiting, entries
    // 8,190, 8,191, 0 and 1 are written in that order.
    for (uint32_t i = 0; i < queued; ++i)
        queued_write_fields(put, live.queue[(mixer->queue_read + i) & queue_mask]);
    savestate_section_end(writer);
}

// Returns 0, or -1 with a reason. The mixer needs its clock and rate set beforehand, as the
// state's are compared with them. Fields are read straight into it, so after a refusal it can hold
// a mixture of old and loaded values and the caller must not carry on with it.
int psg_state_load(psg_mixer* mixer, const savestate_reader* reader, char* reason, size_t reason_size) {
    const savestate_section* sn_section =
        find_section(reader, CHIP_STATE_TAG_SN, sn_section_version, reason, reason_size);
    const savestate_section* ay_section =
        sn_section ? find_section(reader, CHIP_STATE_TAG_AY, ay_section_version, reason, reason_size) : nullptr;
    const savestate_section* mixer_section =
        ay_section ? find_section(reader, CHIP_STATE_TAG_MIXER, mixer_section_version, reason, reason_size) : nullptr;
    if (!mixer_section) return -1;

    savestate_get sn_get(sn_section);
    sn_state_fields(sn_get, mixer->sn);
    if (!sn_get.is_exact()) return savestate_refuse(reason, reason_size, CHIP_STATE_TAG_SN, "wrong size");
    if (!sn_state_is_sane(&mixer->sn))
        return savestate_refuse(reason, reason_size, CHIP_STATE_TAG_SN, "a field out of range");

    savestate_get ay_get(ay_section);
    ay_fields(ay_get, mixer->ay);
    if (!ay_get.is_exact()) return savestate_refuse(reason, reason_size, CHIP_STATE_TAG_AY, "wrong size");
    if (!is_ay_sane(mixer->ay)) return savestate_refuse(reason, reason_size, CHIP_STATE_TAG_AY, "a field out of range");

    // Kept aside because mixer_fields overwrites both. Positions, stamps and steps are counted in
    // samples of this rate, so a state made at another one would not fit.
    const uint32_t own_clock_hz = mixer->clock_hz;
    const uint32_t own_rate_hz = mixer->sample_rate_hz;
    savestate_get mixer_get(mixer_section);
    uint32_t queued = 0;
    mixer_fields(mixer_get, *mixer, queued);
    // The entries are still unread, so only a failed read is tested here and the exact size after
    // the loop. The count has to be bounded first because it drives the index into the queue.
    if (mixer_get.has_failed || queued > queue_capacity)
        return savestate_refuse(reason, reason_size, CHIP_STATE_TAG_MIXER, "wrong size");
    if (mixer->clock_hz != own_clock_hz || mixer->sample_rate_hz != own_rate_hz)
        return savestate_refuse(reason, reason_size, CHIP_STATE_TAG_MIXER, "made for another sound rate");
    if (!is_mixer_sane(*mixer))
        return savestate_refuse(reason, reason_size, CHIP_STATE_TAG_MIXER, "a field out of range");
    uint64_t previous_time = 0;
    for (uint32_t i = 0; i < queued; ++i) {
        psg_queued_write& entry = mixer->queue[i];
        queued_write_fields(mixer_get, entry);
        // The queue is in time order: rendering stops at the first entry stamped after the sample it is on.
        if (entry.chip > 1 || entry.reg > 15 || entry.sample_time < previous_time)
            return savestate_refuse(reason, reason_size, CHIP_STATE_TAG_MIXER, "a queued write out of range");
        // Equal stamps pass, since several writes can map to one sample: 100, 100, 103 is
        // accepted, 100, 99 is not.
        previous_time = entry.sample_time;
    }
    if (!mixer_get.is_exact()) return savestate_refuse(reason, reason_size, CHIP_STATE_TAG_MIXER, "wrong size");
    // The entries were loaded from index 0 on, so the counters restart there; their difference is
    // what matters, not their old values.
    mixer->queue_read = 0;
    mixer->queue_write = queued;
    return 0;
}
