// Cost of the AdamNet scan in ADAM mode: whole frames of a machine whose CPU halts at once, so what is measured is
// the frame loop with 262 scans. "no_pcb" has an empty PCB (DCB count 0); "idle_dcbs" has 32 DCBs that are all
// complete, so each scan walks the whole table; "pending_keyboard" has 32 keyboard reads waiting for keys. Game mode
// is measured by frame_bench (its scan is an early return).
#include <benchmark/benchmark.h>

#include <vector>

#include "core/adamcore.h"
#include "support/test_machine.h"

namespace {

constexpr uint16_t PCB = 0xFEC0;
constexpr int DCB_BYTES = 21;
constexpr uint8_t Z80_HALT = 0x76;

void adam_frame(benchmark::State& state, int dcb_count, uint8_t dcb_command) {
    const test_machine::bytes bios = test_machine::test_bios();
    const test_machine::bytes rom8(ADAMCORE_ADAM_ROM8_BYTES, Z80_HALT), rom32(ADAMCORE_ADAM_ROM32_BYTES, Z80_HALT);
    adamcore_config config{};
    config.bios_data = bios.data();
    config.adam_rom8_data = rom8.data();
    config.adam_rom32_data = rom32.data();
    config.machine_kind = 0;
    test_machine::machine_ptr m(adamcore_create(&config));
    // The PCB moves to 0x8000 so 32 DCBs fit below 0xFFFF.
    adamcore_poke(m.get(), PCB, 3);
    adamcore_poke(m.get(), PCB + 1, 0x00);
    adamcore_poke(m.get(), PCB + 2, 0x80);
    adamcore_poke(m.get(), 0x8003, static_cast<uint8_t>(dcb_count));
    for (int i = 0; i < dcb_count; ++i) {
        const uint16_t dcb = static_cast<uint16_t>(0x8004 + DCB_BYTES * i);
        adamcore_poke(m.get(), dcb, dcb_command);
        adamcore_poke(m.get(), static_cast<uint16_t>(dcb + 16), 1);  // the keyboard
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(adamcore_run_frame(m.get()));
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(adam_frame, no_pcb, 0, 0x80)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(adam_frame, idle_dcbs, 32, 0x80)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(adam_frame, pending_keyboard, 32, 4)->Unit(benchmark::kMicrosecond);

}  // namespace
