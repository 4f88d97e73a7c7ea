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

void start_all_channels(psg_mixer* mixer) {
    // SN: three tones at different pitches and white noise, all audible.
    for (uint8_t byte : {0x8E, 0x0F, 0x91, 0xA3, 0x0A, 0xB3, 0xC9, 0x05, 0xD5, 0xE4, 0xF6}) {
        psg_write_sn(mixer, 0, byte);
    }
    // AY: three tones with noise mixed in, A and B fixed levels, C on a repeating envelope.
    const uint8_t ay_writes[][2] = {{0, 0xFE}, {1, 0x00}, {2, 0x52}, {3, 0x01},  {4, 0x3A},  {5, 0x00},  {6, 0x07},
                                    {7, 0x00}, {8, 0x0F}, {9, 0x0B}, {10, 0x10}, {11, 0x40}, {12, 0x00}, {13, 0x0E}};
    for (const auto& w : ay_writes)
        psg_write_ay(mixer, 0, w[0], w[1]);
}

void render_frames(benchmark::State& state, int ay_enabled) {
    auto mixer = std::make_unique<psg_mixer>();
    psg_reset(mixer.get(), console_clock_hz, PSG_DEFAULT_RATE_HZ, ay_enabled);
    start_all_channels(mixer.get());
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

void BM_RenderSnOnly(benchmark::State& state) {
    render_frames(state, 0);
}
void BM_RenderSnAndAy(benchmark::State& state) {
    render_frames(state, 1);
}

BENCHMARK(BM_RenderSnOnly);
BENCHMARK(BM_RenderSnAndAy);

}  // namespace
