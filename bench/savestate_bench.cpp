// Save states: making one (composing every section), loading one (checking the file and every section, then taking
// it over), and what the rewind ring adds to a frame (a snapshot every 10th frame), on the demo with the SGM fitted.
// Figures: docs/performance.md.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/adamcore.h"
#include "guest/guest_images.h"
#include "session/rewind.cpp"

namespace {

struct machine_deleter {
    void operator()(adamcore* machine) const { adamcore_destroy(machine); }
};

std::unique_ptr<adamcore, machine_deleter> demo_after(int frames) {
    adamcore_config config{};
    config.bios_data = kz_guest_image_find("openboot")->data;
    config.machine_kind = 1;
    config.sgm = 1;
    config.sample_rate = 44100;
    std::unique_ptr<adamcore, machine_deleter> machine(adamcore_create(&config));
    const kz_guest_image* demo = kz_guest_image_find("demo");
    adamcore_cart_insert(machine.get(), demo->data, demo->size);
    int16_t samples[1024];
    for (int i = 0; i < frames; ++i) {
        adamcore_run_frame(machine.get());
        adamcore_render_audio(machine.get(), samples, adamcore_audio_backlog(machine.get()));
    }
    return machine;
}

void BM_StateSave(benchmark::State& state) {
    auto machine = demo_after(60);
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        session_state_compose(machine.get(), nullptr, nullptr, &bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_StateSave)->Unit(benchmark::kMicrosecond);

void BM_StateLoad(benchmark::State& state) {
    auto machine = demo_after(60);
    std::vector<uint8_t> bytes;
    session_state_compose(machine.get(), nullptr, nullptr, &bytes);
    char reason[SAVESTATE_REASON_CHARS];
    for (auto _ : state) {
        const int result = session_state_apply(machine.get(), nullptr, nullptr, bytes.data(), bytes.size(), nullptr,
                                               reason, sizeof reason);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_StateLoad)->Unit(benchmark::kMicrosecond);

// A frame with and without the rewind ring: the difference is the ring's share of a frame.
void BM_FramePlain(benchmark::State& state) {
    auto machine = demo_after(60);
    int16_t samples[1024];
    for (auto _ : state) {
        adamcore_run_frame(machine.get());
        adamcore_render_audio(machine.get(), samples, adamcore_audio_backlog(machine.get()));
    }
}
BENCHMARK(BM_FramePlain)->Unit(benchmark::kMicrosecond);

void BM_FrameWithRewind(benchmark::State& state) {
    auto machine = demo_after(60);
    session_rewind rewind;
    int16_t samples[1024];
    for (auto _ : state) {
        adamcore_run_frame(machine.get());
        adamcore_render_audio(machine.get(), samples, adamcore_audio_backlog(machine.get()));
        session_rewind_after_frame(&rewind, machine.get(), nullptr);
    }
    state.counters["ring_MiB"] = static_cast<double>(rewind.bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_FrameWithRewind)->Unit(benchmark::kMicrosecond);

}  // namespace
