// Sound mixer: the SN76489 and the Super Game Module's optional AY-3-8910 behind a time-stamped write queue, rendered
// to signed 16-bit mono samples on demand.
//
// Interface: the machine queues every sound port write (SN76489 on 0xE0-0xFF, AY register data on 0x51) with the
// T-state it happened at (`psg_write_sn`, `psg_write_ay`); the stamp is converted to an output sample position,
// T-state x rate / clock with truncation. At the end of every frame the machine publishes its emulated time
// (`psg_publish`), and after the frame the host asks for the frame's samples (`psg_render`, about 735.95 per frame at
// 44,100 Hz).
//
// Timing model: both chips tick at clock / 16 (the AY's tone and envelope rate; its noise divides by a further two
// inside ay8910.cpp). A 16.16 fixed-point phase accumulator adds (clock / 16) x 65,536 / rate per sample, clock / 16
// truncated first: 332,466 at 44,100 Hz, a little over five ticks per sample. The AY's step equals the SN's, so one
// accumulator serves both. Each sample first applies every queued write stamped at or before it, then advances the
// chips by the whole ticks the accumulator gained, then mixes. Queued writes therefore land on the exact sample their
// T-state maps to.
//
// Lazy stepping: a chip's output only changes when an audible counter reloads, so each chip reports how many ticks
// its output is sure to stay put (sn_ticks_until_change / ay_ticks_until_change) and the mixer only adds the ticks
// up, reusing the last mix, until that many have passed or a write arrives. It then advances the chip by all the
// owed ticks at once (sn_run / ay_run equal that many single ticks), so the samples are exactly those of ticking
// every tick; the tests compare both ways over random register traffic. Typical music costs about 70 host
// instructions per sample with both chips (bench/psg_bench.cpp).
//
// Catch-up: emulated time and audio time are decoupled, so the render position can fall behind (the emulator ran
// fast, or rendering was skipped) or run ahead (frames stopped while audio is still asked for). When the unsigned
// difference published - rendered exceeds 8,820 samples (a fifth of a second) and more than 2,205 samples have been
// published, rendering jumps to 2,205 samples behind the published position, applying every write up to there on
// the way; the chips are not rewound.
//
// Not emulated: any filtering or resampling beyond the point sampling of the chip outputs; both chips are summed and
// clamped to 16 bits.
//
// Checked against: the SN76489AN data sheet and the AY-3-8910/8912 data manual (tone frequency formulas), by counting
// output transitions over rendered seconds in the tests.
//
// No allocation: the queue is a fixed ring of 8,192 entries inside the mixer; it holds at most 8,191 waiting writes
// and drops any further write. Only the emulator thread touches the mixer, so the counters need no atomics.
#include "core/psg.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr uint32_t console_clock_hz = 3579545;  // used when a caller passes a clock of 0
constexpr uint32_t chip_ticks_per_clock = 16;   // SN76489 tick, AY-3-8910 tone/envelope tick: clock / 16
constexpr uint32_t phase_one_tick = 65536;      // 16.16 fixed point
constexpr int phase_fraction_bits = 16;
constexpr uint32_t phase_fraction_mask = phase_one_tick - 1;
constexpr uint64_t catch_up_threshold_samples = 8820;  // 0.2 s at 44,100 Hz
constexpr uint64_t catch_up_lag_samples = 2205;        // 0.05 s at 44,100 Hz
constexpr uint32_t queue_index_mask = PSG_QUEUE_ENTRIES - 1;
constexpr uint32_t queue_capacity = PSG_QUEUE_ENTRIES - 1;  // one entry kept free
constexpr uint8_t chip_sn = 0;
constexpr uint8_t chip_ay = 1;
constexpr int sample_max = 32767;
constexpr int sample_min = -32768;

static_assert((PSG_QUEUE_ENTRIES & (PSG_QUEUE_ENTRIES - 1)) == 0, "the ring is indexed with a mask");

int16_t clamp_sample(int sample) {
    sample = sample > sample_max ? sample_max : sample;
    sample = sample < sample_min ? sample_min : sample;
    return static_cast<int16_t>(sample);
}

// T-state x rate / clock, truncated, without overflowing 64 bits for any T-state.
uint64_t sample_position(const psg_mixer* mixer, uint64_t tstate) {
    const uint64_t clock = mixer->clock_hz;
    const uint64_t rate = mixer->sample_rate_hz;
    return (tstate / clock) * rate + (tstate % clock) * rate / clock;
}

void queue_write(psg_mixer* mixer, uint64_t tstate, uint8_t chip, uint8_t reg, uint8_t value) {
    if (mixer->queue_write - mixer->queue_read >= queue_capacity) return;
    psg_queued_write& entry = mixer->queue[mixer->queue_write & queue_index_mask];
    entry.sample_time = sample_position(mixer, tstate);
    entry.chip = chip;
    entry.reg = reg;
    entry.value = value;
    ++mixer->queue_write;
}

// Brings a chip up to date with the ticks it is owed and caches its output and the ticks until that can change.
void settle_sn(psg_mixer* mixer) {
    sn_run(&mixer->sn, mixer->sn_pending_ticks);
    mixer->sn_pending_ticks = 0;
    mixer->sn_output = sn_mix(&mixer->sn);
    mixer->sn_horizon_ticks = sn_ticks_until_change(&mixer->sn);
}

void settle_ay(psg_mixer* mixer) {
    ay_run(&mixer->ay, mixer->ay_pending_ticks);
    mixer->ay_pending_ticks = 0;
    mixer->ay_output = ay_mix(&mixer->ay);
    mixer->ay_horizon_ticks = ay_ticks_until_change(&mixer->ay);
}

// Applies, in queue order, every write stamped at or before `position`. A chip is first advanced by the ticks it
// is owed, since those ticks came before the write.
void apply_writes_until(psg_mixer* mixer, uint64_t position) {
    bool sn_written = false;
    bool ay_written = false;
    while (mixer->queue_read != mixer->queue_write) {
        const psg_queued_write& entry = mixer->queue[mixer->queue_read & queue_index_mask];
        if (entry.sample_time > position) break;
        if (entry.chip == chip_sn) {
            if (!sn_written) sn_run(&mixer->sn, mixer->sn_pending_ticks);
            mixer->sn_pending_ticks = 0;
            sn_written = true;
            sn_write_reg(&mixer->sn, entry.value);
        } else {
            if (!ay_written) ay_run(&mixer->ay, mixer->ay_pending_ticks);
            mixer->ay_pending_ticks = 0;
            ay_written = true;
            ay_write_reg(&mixer->ay, entry.reg, entry.value);
        }
        ++mixer->queue_read;
    }
    if (sn_written) settle_sn(mixer);
    if (ay_written) settle_ay(mixer);
}

// Sample time of the oldest queued write, or the largest position when the queue is empty.
uint64_t next_write_time(const psg_mixer* mixer) {
    if (mixer->queue_read == mixer->queue_write) return UINT64_MAX;
    return mixer->queue[mixer->queue_read & queue_index_mask].sample_time;
}

uint32_t phase_step(uint32_t clock_hz, uint32_t rate_hz) {
    return static_cast<uint32_t>((static_cast<uint64_t>(clock_hz / chip_ticks_per_clock) * phase_one_tick) / rate_hz);
}

}  // namespace

void psg_reset(psg_mixer* mixer, uint32_t clock_hz, int rate_hz, int ay_enabled) {
    std::memset(mixer, 0, sizeof(*mixer));
    mixer->clock_hz = clock_hz == 0 ? console_clock_hz : clock_hz;
    mixer->sample_rate_hz = rate_hz <= 0 ? PSG_DEFAULT_RATE_HZ : static_cast<uint32_t>(rate_hz);
    mixer->ay_enabled = ay_enabled;
    sn_reset(&mixer->sn);
    ay_reset(&mixer->ay);
    mixer->sn_step = phase_step(mixer->clock_hz, mixer->sample_rate_hz);
    mixer->ay_step = phase_step(mixer->clock_hz, mixer->sample_rate_hz);
}

void psg_write_sn(psg_mixer* mixer, uint64_t tstate, uint8_t value) {
    queue_write(mixer, tstate, chip_sn, 0, value);
}

void psg_write_ay(psg_mixer* mixer, uint64_t tstate, uint8_t reg, uint8_t value) {
    queue_write(mixer, tstate, chip_ay, reg, value);
}

void psg_publish(psg_mixer* mixer, uint64_t tstate) {
    mixer->published_position = sample_position(mixer, tstate);
}

void psg_render(psg_mixer* mixer, int16_t* out, int count) {
    const uint64_t published = mixer->published_position;
    if (published - mixer->render_position > catch_up_threshold_samples && published > catch_up_lag_samples) {
        const uint64_t target = published - catch_up_lag_samples;
        apply_writes_until(mixer, target);
        mixer->render_position = target;
    }

    // Both chips tick at clock / 16, so one accumulator (the SN's) gives the ticks of both; the AY's mirrors it.
    // The per-sample state lives in locals and goes back to the mixer around the rare calls that need it.
    const bool ay_enabled = mixer->ay_enabled != 0;
    const uint32_t step = mixer->sn_step;
    uint64_t position = mixer->render_position;
    uint32_t phase = mixer->sn_phase;
    int32_t sn_pending = mixer->sn_pending_ticks;
    int32_t ay_pending = mixer->ay_pending_ticks;
    uint64_t write_time = next_write_time(mixer);  // nothing is queued while rendering
    int i = 0;
    while (i < count) {
        if (write_time <= position) {
            mixer->sn_pending_ticks = sn_pending;
            mixer->ay_pending_ticks = ay_pending;
            apply_writes_until(mixer, position);
            sn_pending = mixer->sn_pending_ticks;
            ay_pending = mixer->ay_pending_ticks;
            write_time = next_write_time(mixer);
        }

        // Until a chip's owed ticks reach its horizon or a write is due, every sample is the same mix, so those
        // samples only count ticks. The sample that would reach a horizon goes through the full step below, and one
        // that meets a write goes back to the top first.
        const int32_t sn_room = mixer->sn_horizon_ticks - sn_pending;
        const int32_t ay_room = ay_enabled ? mixer->ay_horizon_ticks - ay_pending : sn_room;
        const int32_t room = sn_room < ay_room ? sn_room : ay_room;
        const int16_t same_sample = clamp_sample(mixer->sn_output + (ay_enabled ? mixer->ay_output : 0));
        // After n such samples the ticks counted are (phase + n * step) >> phase_fraction_bits and the phase is the
        // rest, so the run is the largest n with phase + n * step below room << phase_fraction_bits (none when the
        // horizon is already reached), cut at the buffer's end and at the next write: the counts and the samples a
        // loop of single samples would give, without the loop.
        uint64_t samples =
            std::min<uint64_t>(static_cast<uint64_t>(count - i), write_time > position ? write_time - position : 0);
        if (room <= 0) {
            samples = 0;
        } else if (step != 0) {
            const uint64_t below_horizon = (static_cast<uint64_t>(room) << phase_fraction_bits) - phase;
            samples = std::min<uint64_t>(samples, (below_horizon - 1) / step);
        }
        const uint64_t advanced = phase + samples * step;
        const auto gained = static_cast<int32_t>(advanced >> phase_fraction_bits);
        phase = static_cast<uint32_t>(advanced & phase_fraction_mask);
        std::fill_n(out + i, samples, same_sample);
        i += static_cast<int>(samples);
        position += samples;
        sn_pending += gained;
        if (ay_enabled) ay_pending += gained;
        if (i == count || write_time <= position) continue;

        phase += step;
        const int32_t ticks = static_cast<int32_t>(phase >> phase_fraction_bits);
        phase &= phase_fraction_mask;

        sn_pending += ticks;
        if (sn_pending >= mixer->sn_horizon_ticks) {
            mixer->sn_pending_ticks = sn_pending;
            settle_sn(mixer);
            sn_pending = 0;
        }
        int sample = mixer->sn_output;

        if (ay_enabled) {
            ay_pending += ticks;
            if (ay_pending >= mixer->ay_horizon_ticks) {
                mixer->ay_pending_ticks = ay_pending;
                settle_ay(mixer);
                ay_pending = 0;
            }
            sample += mixer->ay_output;
        }

        out[i++] = clamp_sample(sample);
        ++position;
    }
    mixer->render_position = position;
    mixer->sn_phase = phase;
    mixer->ay_phase = phase;
    mixer->sn_pending_ticks = sn_pending;
    mixer->ay_pending_ticks = ay_pending;
}
