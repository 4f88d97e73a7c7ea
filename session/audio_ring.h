// The host's audio sample ring and its resampler: mono signed 16-bit samples at the device rate (44,100 Hz) between
// the emulator thread (one batch per console frame) and the audio device's thread (pulls on demand).
//
// The emulated clock and the sound card's clock drift apart. The producer keeps the ring near 2,205 samples (50 ms):
// each frame it resamples the core's batch by a step between 0.995 and 1.005 chosen from how far the fill is from that
// target, with linear interpolation between neighbouring input samples (the last sample of the previous batch carries
// across batch borders). A full ring drops the rest of a batch; an empty ring plays silence.
//
// Single producer, single consumer, no lock: the write index is published with release order by the producer, the
// read index by the consumer; the flush flag (discard everything buffered, e.g. after a console reset) is exchanged
// atomically. The fixed buffer is part of the record: nothing is allocated per frame.
#pragma once

#include <atomic>
#include <cstdint>

constexpr int AUDIO_RING_SAMPLES = 16384;
constexpr int AUDIO_RING_TARGET_FILL_SAMPLES = 2205;  // 50 ms at 44,100 Hz
constexpr double AUDIO_RING_MAX_STEP_ADJUST = 0.005;  // ±0.5 %: inaudible as pitch, enough for any real clock drift
constexpr int AUDIO_RING_MAX_BATCH_SAMPLES = 1024;    // per frame asked of the core

struct audio_ring {
    int16_t samples[AUDIO_RING_SAMPLES];
    std::atomic<int> read_index;
    std::atomic<int> write_index;
    std::atomic<int> flush;
    double resample_position;  // fractional input position carried into the next batch
    int16_t last_input;
};

// Producer side (emulator thread) or while nobody consumes: everything to zero.
void audio_ring_clear(audio_ring* ring);
// The resampling step for a ring holding fill samples.
double audio_ring_rate_step(int fill);
int audio_ring_fill(const audio_ring* ring);
// Resamples count input samples into the ring (producer).
void audio_ring_produce(audio_ring* ring, const int16_t* input, int count);
// Fills count samples (consumer). is_silent: output zeros and ask for a flush (no core, or muted). → count.
int audio_ring_consume(audio_ring* ring, int16_t* output, int count, int is_silent);
