// Sound mixer throughput: samples rendered per second at 44,100 Hz with the SN76489 alone and with the Super Game
// Module's AY-3-8910 as well, every channel sounding (tones, noise, envelope). Each iteration renders one frame's
// worth of samples (736) as the host does after a frame; a frame at 59.92 Hz needs 735.95.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "core/psg.h"

namespace {

constexpr uint32_t console_clock_hz = 3579545;
constexpr int samples_per_frame = 736;
constexpr uint64_t tstates_per_frame = 262 * 228;

struct ay_setting {
    uint8_t reg;
    uint8_t value;
};

// Dense: every channel sounding with short periods, white noise on all three AY channels at noise period 7 and a
// fast envelope; the output changes every few samples. A worst case rather than typical music.
void start_dense(psg_mixer* mixer) {
    for (uint8_t byte : {0x8E, 0x0F, 0x91, 0xA3, 0x0A, 0xB3, 0xC9, 0x05, 0xD5, 0xE4, 0xF6}) {
        psg_write_sn(mixer, 0, byte);
    }
    const ay_setting ay_writes[] = {{0, 0xFE}, {1, 0x00}, {2, 0x52}, {3, 0x01},  {4, 0x3A},  {5, 0x00},  {6, 0x07},
                                    {7, 0x00}, {8, 0x0F}, {9, 0x0B}, {10, 0x10}, {11, 0x40}, {12, 0x00}, {13, 0x0E}};
    for (const auto& w : ay_writes)
        psg_write_ay(mixer, 0, w.reg, w.value);
}

// Music: a C major chord on each chip (about 262, 330 and 392 Hz on the SN; 262, 330 and 523 Hz on the AY), SN
// noise at rate 2 behind it, AY channel C with noise and a slowly repeating envelope.
void start_music(psg_mixer* mixer) {
    for (uint8_t byte : {0x8C, 0x1A, 0x92, 0xA3, 0x15, 0xB4, 0xCD, 0x11, 0xD5, 0xE6, 0xF8}) {
        psg_write_sn(mixer, 0, byte);
    }
    const ay_setting ay_writes[] = {{0, 0xAB}, {1, 0x01}, {2, 0x53}, {3, 0x01},  {4, 0xD6},  {5, 0x00},  {6, 0x10},
                                    {7, 0x18}, {8, 0x0D}, {9, 0x0B}, {10, 0x10}, {11, 0x00}, {12, 0x08}, {13, 0x08}};
    for (const auto& w : ay_writes)
        psg_write_ay(mixer, 0, w.reg, w.value);
}

void render_frames(benchmark::State& state, int ay_enabled, void (*start)(psg_mixer*)) {
    auto mixer = std::make_unique<psg_mixer>();
    psg_reset(mixer.get(), console_clock_hz, PSG_DEFAULT_RATE_HZ, ay_enabled);
    start(mixer.get());
    int16_t samples[samples_per_frame];
    uint64_t tstate = 0;
    for (auto _ : state) {
        tstate += tstates_per_frame;
        psg_publish(mixer.get(), tstate);  // keeps the catch-up rule out of the measurement
        psg_render(mixer.get(), samples, samples_per_frame);
        benchmark::DoNotOptimize(samples);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * samples_per_frame);
}

void BM_RenderSnOnlyMusic(benchmark::State& state) {
    render_frames(state, 0, start_music);
}
void BM_RenderSnAndAyMusic(benchmark::State& state) {
    render_frames(state, 1, start_music);
}
void BM_RenderSnOnlyDense(benchmark::State& state) {
    render_frames(state, 0, start_dense);
}
void BM_RenderSnAndAyDense(benchmark::State& state) {
    render_frames(state, 1, start_dense);
}

BENCHMARK(BM_RenderSnOnlyMusic);
BENCHMARK(BM_RenderSnAndAyMusic);
BENCHMARK(BM_RenderSnOnlyDense);
BENCHMARK(BM_RenderSnAndAyDense);

}  // namespace
