// Whole frames per second: the `busy` cartridge (Graphics II, four sprites on a line, the name table and all sprite
// attributes rewritten and the SN76489 written every frame, the CPU busy until the NMI) and the `demo` cartridge,
// each on the open boot ROM with the Super Game Module fitted. Every iteration is one frame plus that frame's sound
// (735 or 736 samples at 44,100 Hz, the count the emulator host asks for), which is the work the host does per frame.
//
// Target: over 9,000 frames per second on the development machine (docs/headless.md has the measured numbers and the
// callgrind count of host instructions per frame).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/adamcore.h"
#include "guest/guest_images.h"

namespace {

constexpr uint64_t AUDIO_RATE_HZ = 44100;
constexpr int AUDIO_FRAME_BUFFER_SAMPLES = 1024;
// Past the boot ROM and the cartridge's set-up, so the frames measured are the steady state.
constexpr int WARM_UP_FRAMES = 120;

uint64_t samples_after_frames(uint64_t frames) {
    return frames * ADAMCORE_TSTATES_PER_FRAME * AUDIO_RATE_HZ / ADAMCORE_CLOCK_HZ;
}

void frame_with_audio(benchmark::State& state, const char* cartridge_name) {
    const kz_guest_image* boot_rom = kz_guest_image_find("openboot");
    const kz_guest_image* cartridge = kz_guest_image_find(cartridge_name);
    if (!boot_rom || !cartridge) {
        state.SkipWithError("guest image not registered");
        return;
    }
    adamcore_config config{};
    config.bios_data = boot_rom->data;
    config.machine_kind = 1;
    config.sgm = 1;
    config.sample_rate = static_cast<int32_t>(AUDIO_RATE_HZ);
    adamcore* machine = adamcore_create(&config);
    if (!machine || adamcore_cart_insert(machine, cartridge->data, cartridge->size) < 0) {
        state.SkipWithError("machine refused the images");
        adamcore_destroy(machine);
        return;
    }
    int16_t samples[AUDIO_FRAME_BUFFER_SAMPLES];
    uint64_t frames = 0;
    const auto run_one_frame = [&] {
        adamcore_run_frame(machine);
        ++frames;
        const int count = static_cast<int>(samples_after_frames(frames) - samples_after_frames(frames - 1));
        adamcore_render_audio(machine, samples, count);
    };
    for (int frame = 0; frame < WARM_UP_FRAMES; ++frame)
        run_one_frame();
    for (auto _ : state) {
        run_one_frame();
        benchmark::DoNotOptimize(samples[0]);
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    adamcore_destroy(machine);
}

}  // namespace

BENCHMARK_CAPTURE(frame_with_audio, busy, "busy")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(frame_with_audio, demo, "demo")->Unit(benchmark::kMicrosecond);
