// Sound mixer: the SN76489 and the optional AY-3-8910 behind a time-stamped write queue.
//
// The emulator thread queues port writes stamped with the sample position of their T-state (`psg_write_sn`,
// `psg_write_ay`) and publishes the emulated time at the end of every frame (`psg_publish`); `psg_render` later
// produces signed 16-bit mono samples, applying each write at its sample. Fixed-point 16.16 phase accumulators step
// the chips from the output rate. When rendering falls more than 8,820 samples behind (or runs ahead of) the
// published time it jumps to 2,205 samples behind it, so audio never drifts more than a fifth of a second.
//
// No allocation: the queue is a fixed ring of 8,192 entries (one kept free; a full queue drops the write).
#pragma once

#include <cstdint>

#include "ay8910.h"
#include "sn76489.h"

constexpr int PSG_QUEUE_ENTRIES = 8192;
constexpr int PSG_DEFAULT_RATE_HZ = 44100;

struct psg_queued_write {
    uint64_t sample_time;
    uint8_t chip;  // 0 SN76489, 1 AY-3-8910
    uint8_t reg;   // AY only
    uint8_t value;
};

struct psg_mixer {
    sn76489 sn;
    ay8910 ay;
    int32_t ay_enabled;
    uint32_t clock_hz;
    uint32_t sample_rate_hz;
    uint64_t render_position;     // samples
    uint64_t published_position;  // samples
    uint32_t sn_phase, sn_step;
    uint32_t ay_phase, ay_step;
    psg_queued_write queue[PSG_QUEUE_ENTRIES];
    uint32_t queue_write, queue_read;  // used modulo PSG_QUEUE_ENTRIES
    // Lazy stepping: ticks a chip has not been advanced by yet, the tick count at which its output can next change
    // (sn_ticks_until_change / ay_ticks_until_change), and its output, valid until then.
    int32_t sn_pending_ticks, sn_horizon_ticks, sn_output;
    int32_t ay_pending_ticks, ay_horizon_ticks, ay_output;
};

void psg_reset(psg_mixer* mixer, uint32_t clock_hz, int rate_hz, int ay_enabled);
void psg_write_sn(psg_mixer* mixer, uint64_t tstate, uint8_t value);
void psg_write_ay(psg_mixer* mixer, uint64_t tstate, uint8_t reg, uint8_t value);
void psg_publish(psg_mixer* mixer, uint64_t tstate);
void psg_render(psg_mixer* mixer, int16_t* out, int count);
