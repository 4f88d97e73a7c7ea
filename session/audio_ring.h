// The host's audio sample ring and its resampler: mono signed 16-bit samples at the device rate (44,100 Hz) between
// the emulator thread (one batch per console frame) and the audio device's thread (pulls on demand).
//
// The emulated clock and the sound card's clock drift apart. The producer keeps the ring near 2,205 samples (50 ms):
// each frame it resamples the core's batch by a step between 0.995 and 1.005 chosen from how far the fill is from that
// target, with linear interpolation between neighbouring input samples (the last sample of the previous batch carries
// across batch borders). A full ring drops the rest of a batch; an empty ring plays silence.
//
// Fast-forward plays its sound time-compressed (audio_squeeze): every n input samples of n frames run in one paced frame
// become their mean, so the ring receives one frame's worth of sound per paced frame, as at normal speed. The sound
// follows the game two octaves up at 4×, continuous across the switch in either direction (no click), and no backlog
// builds: releasing the key finds the ring as full as normal play leaves it, not seconds behind.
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

// The time compression of fast-forward: the running sum of the input samples not yet averaged, and how many.
struct audio_squeeze {
    int32_t sum;
    int count;
};
// Every `factor` input samples (carried across calls) become one output sample, their mean (rounded toward zero).
// Writes at most capacity samples (a longer run is cut); → the number written.
int audio_squeeze_run(audio_squeeze* squeeze, const int16_t* input, int count, int factor, int16_t* output,
                      int capacity);
