// What the debugger costs the emulator thread: frames per second of the `busy` cartridge (open boot ROM, Super Game
// Module, one frame plus its audio per iteration, as frame_bench.cpp) run the way the host runs it, in four states:
//   plain            no debugger at all
//   idle             a debugger attached, nothing armed: the host sees it disengaged and runs plain frames
//   exec_breakpoint  one enabled execution breakpoint at an address the program never reaches (0x4000)
//   history          the instruction history recording every instruction
// The benchmarks are registered in pairs and repeated, so plain and idle run interleaved; docs/performance.md keeps
// the measured figures.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/adamcore.h"
#include "debugger/debugger.h"
#include "guest/guest_images.h"

namespace {

constexpr uint64_t audio_rate_hz = 44100;
constexpr int warm_up_frames = 120;

enum class debugger_state { none, idle, exec_breakpoint, history };

uint64_t samples_after(uint64_t frames) {
    return frames * ADAMCORE_TSTATES_PER_FRAME * audio_rate_hz / ADAMCORE_CLOCK_HZ;
}

void busy_frames(benchmark::State& state, debugger_state mode) {
    const kz_guest_image* boot = kz_guest_image_find("openboot");
    const kz_guest_image* busy = kz_guest_image_find("busy");
    if (!boot || !busy) {
        state.SkipWithError("guest image not registered");
        return;
    }
    adamcore_config config{};
    config.bios_data = boot->data;
    config.machine_kind = 1;
    config.sgm = 1;
    adamcore* core = adamcore_create(&config);
    if (!core || adamcore_cart_insert(core, busy->data, busy->size) < 0) {
        state.SkipWithError("machine refused the images");
        adamcore_destroy(core);
        return;
    }
    colecodebug* dbg = nullptr;
    if (mode != debugger_state::none) {
        dbg = colecodebug_create();
        colecodebug_attach(dbg, core);
        char err[64];
        if (mode == debugger_state::exec_breakpoint)
            colecodebug_breakpoint_add(dbg, COLECODEBUG_BP_EXEC, 0x4000, 0x4000, nullptr, err, sizeof err);  // expansion area: never run
        if (mode == debugger_state::history) colecodebug_history_enable(dbg, 1);
    }
    int16_t samples[1024];
    uint64_t frames = 0;
    const auto host_iteration = [&] {
        // The host's own choice, once per frame (session/host.cpp).
        if (dbg != nullptr && colecodebug_engaged(dbg)) colecodebug_run_frame(dbg, core);
        else adamcore_run_frame(core);
        ++frames;
        adamcore_render_audio(core, samples, static_cast<int>(samples_after(frames) - samples_after(frames - 1)));
    };
    for (int i = 0; i < warm_up_frames; ++i) host_iteration();
    for (auto _ : state) {
        host_iteration();
        benchmark::DoNotOptimize(samples[0]);
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    if (dbg) {
        colecodebug_detach(dbg);
        colecodebug_destroy(dbg);
    }
    adamcore_destroy(core);
}

}  // namespace

BENCHMARK_CAPTURE(busy_frames, plain, debugger_state::none)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK_CAPTURE(busy_frames, idle, debugger_state::idle)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK_CAPTURE(busy_frames, exec_breakpoint, debugger_state::exec_breakpoint)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5);
BENCHMARK_CAPTURE(busy_frames, history, debugger_state::history)->Unit(benchmark::kMicrosecond)->Repetitions(3);
