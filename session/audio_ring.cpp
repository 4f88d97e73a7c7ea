// The host's audio sample ring and resampler: see audio_ring.h.
#include "session/audio_ring.h"

#include <cmath>
#include <cstring>

namespace {

// Moves 16-bit samples from one producer to one consumer without a lock: audio_ring_produce
// advances write_index, audio_ring_consume advances read_index, and audio_ring_clear resets both,
// so it needs the two sides idle. Equal indices mean empty, which is why one slot stays unused.
// The producer resamples each batch with a step that depends on the fill, pulling the ring toward
// its target. audio_squeeze_run stands apart and averages groups of samples in its own state.
int ring_next(int index) {
    return (index + 1) % AUDIO_RING_SAMPLES;
}

// Fraction 0 gives previous, and 0.25 between 100 and 200 gives 125, so the output trails the
// input by one sample.
int16_t interpolate(int16_t previous, int16_t current, double fraction) {
    // Linear interpolation, rounded half away from zero (std::lround); both ends are 16-bit, so the result is too.
    double value = previous + (static_cast<double>(current) - previous) * fraction;
    return static_cast<int16_t>(std::lround(value));
}

}  // namespace

void audio_ring_clear(audio_ring* ring) {
    std::memset(ring->samples, 0, sizeof ring->samples);
    ring->read_index.store(0, std::memory_order_relaxed);
    ring->write_index.store(0, std::memory_order_relaxed);
    ring->flush.store(0, std::memory_order_relaxed);
    ring->resample_position = 0.0;
    ring->last_input = 0;
}

// A step above 1 makes fewer output samples. An empty ring gives 1 - AUDIO_RING_MAX_STEP_ADJUST,
// the target fill gives 1, and twice the target or more gives 1 + AUDIO_RING_MAX_STEP_ADJUST.
double audio_ring_rate_step(int fill) {
    double error = (fill - AUDIO_RING_TARGET_FILL_SAMPLES) / static_cast<double>(AUDIO_RING_TARGET_FILL_SAMPLES) *
                   AUDIO_RING_MAX_STEP_ADJUST;
    if (error > AUDIO_RING_MAX_STEP_ADJUST) return 1.0 + AUDIO_RING_MAX_STEP_ADJUST;
    if (error < -AUDIO_RING_MAX_STEP_ADJUST) return 1.0 - AUDIO_RING_MAX_STEP_ADJUST;
    return 1.0 + error;
}

int audio_ring_fill(const audio_ring* ring) {
    int write_index = ring->write_index.load(std::memory_order_acquire);
    int read_index = ring->read_index.load(std::memory_order_acquire);
    return (write_index - read_index + AUDIO_RING_SAMPLES) % AUDIO_RING_SAMPLES;
}

void audio_ring_produce(audio_ring* ring, const int16_t* input, int count) {
    if (count <= 0) return;
    int write_index = ring->write_index.load(std::memory_order_relaxed);
    int read_index = ring->read_index.load(std::memory_order_acquire);
    double step = audio_ring_rate_step((write_index - read_index + AUDIO_RING_SAMPLES) % AUDIO_RING_SAMPLES);

    double position = ring->resample_position;
    while (position < count) {
        if (ring_next(write_index) == read_index) {
            // Full: the consumer stalled. Drop the rest of this batch but keep the position's phase.
            while (position < count)
                position += step;
            break;
        }
        int index = static_cast<int>(position);
        int16_t previous = index == 0 ? ring->last_input : input[index - 1];
        ring->samples[write_index] = interpolate(previous, input[index], position - index);
        write_index = ring_next(write_index);
        position += step;
    }
    ring->last_input = input[count - 1];
    // Carries the overshoot into the next batch: with count 4 and a step of 1.25 from 0, the
    // position ends at 5.0 and 1.0 is kept.
    ring->resample_position = position - count;
    // The release store comes after the samples are written, so a consumer that sees the new index
    // sees them too.
    ring->write_index.store(write_index, std::memory_order_release);
}

int audio_ring_consume(audio_ring* ring, int16_t* output, int count, int is_silent) {
    if (count <= 0) return count < 0 ? 0 : count;
    if (is_silent) {
        std::memset(output, 0, sizeof(int16_t) * static_cast<size_t>(count));
        // The indices stay put; the flag makes the next audible call throw away what piled up
        // meanwhile.
        ring->flush.store(1, std::memory_order_relaxed);
        return count;
    }
    int read_index = ring->read_index.load(std::memory_order_relaxed);
    int write_index = ring->write_index.load(std::memory_order_acquire);
    int produced = 0;
    if (ring->flush.exchange(0, std::memory_order_acq_rel) != 0) {
        read_index = write_index;
    } else {
        while (produced < count && read_index != write_index) {
            output[produced++] = ring->samples[read_index];
            read_index = ring_next(read_index);
        }
    }
    if (produced < count) std::memset(output + produced, 0, sizeof(int16_t) * static_cast<size_t>(count - produced));
    ring->read_index.store(read_index, std::memory_order_release);
    return count;
}

// The sum and count outlive the call, so a group may span two: factor 3 with 10, 20, 30, 40 writes
// 20 and keeps 40 for later. Averages past capacity are dropped.
int audio_squeeze_run(audio_squeeze* squeeze, const int16_t* input, int count, int factor, int16_t* output,
                      int capacity) {
    if (factor < 1) factor = 1;
    int written = 0;
    for (int i = 0; i < count; ++i) {
        squeeze->sum += input[i];
        if (++squeeze->count < factor) continue;
        if (written < capacity) output[written++] = static_cast<int16_t>(squeeze->sum / factor);
        squeeze->sum = 0;
        squeeze->count = 0;
    }
    return written;
}
