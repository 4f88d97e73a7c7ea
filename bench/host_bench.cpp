// The host's audio production per console frame: render the frame's samples from the core (the SN76489 playing a
// tune from the "sound_sn" test cartridge) and resample them into the ring, as the emulator thread does after every
// frame. A consumer drains the ring in step so the resampler works near its target fill, as with a real device.
//
// The benchmark programs link only the core and adapter libraries, so the three small host sources are compiled in
// here; they carry no global constructors and their internal names do not clash.
#include <benchmark/benchmark.h>

#include <memory>

#include "guest/guest_images.h"
#include "session/audio_ring.cpp"
#include "session/host.cpp"
#include "session/pacing.cpp"
#include "session/rewind.cpp"
#include "support/test_machine.h"

namespace {

struct audio_fixture {
    test_machine::bytes bios = test_machine::test_bios();
    adamcore* core = nullptr;
    std::unique_ptr<audio_ring> ring = std::make_unique<audio_ring>();
    int16_t drain[AUDIO_RING_MAX_BATCH_SAMPLES];

    audio_fixture() {
        adamcore_config config{};
        config.bios_data = bios.data();
        config.machine_kind = 1;
        config.sample_rate = 44100;
        core = adamcore_create(&config);
        const kz_guest_image* tune = kz_guest_image_find("sound_sn");
        if (core != nullptr && tune != nullptr) adamcore_cart_insert(core, tune->data, tune->size);
        audio_ring_clear(ring.get());
        for (int frame = 0; frame < 60; ++frame)
            adamcore_run_frame(core);  // past the tune's set-up
    }
    ~audio_fixture() { adamcore_destroy(core); }
};

void BM_HostAudioPerFrame(benchmark::State& state) {
    audio_fixture fixture;
    if (fixture.core == nullptr) {
        state.SkipWithError("no core");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        adamcore_run_frame(fixture.core);
        state.ResumeTiming();
        coleco_host_produce_audio(fixture.ring.get(), fixture.core);
        state.PauseTiming();
        audio_ring_consume(fixture.ring.get(), fixture.drain, 736, 0);
        state.ResumeTiming();
    }
    state.counters["fill"] = audio_ring_fill(fixture.ring.get());
}
BENCHMARK(BM_HostAudioPerFrame);

// The resampler alone on one frame's batch.
void BM_RingProduce736(benchmark::State& state) {
    auto ring = std::make_unique<audio_ring>();
    audio_ring_clear(ring.get());
    int16_t input[736];
    for (int i = 0; i < 736; ++i)
        input[i] = static_cast<int16_t>((i * 97) % 4000 - 2000);
    int16_t drain[AUDIO_RING_MAX_BATCH_SAMPLES];
    ring->write_index.store(AUDIO_RING_TARGET_FILL_SAMPLES);
    for (auto _ : state) {
        audio_ring_produce(ring.get(), input, 736);
        audio_ring_consume(ring.get(), drain, 736, 0);
    }
    state.SetItemsProcessed(state.iterations() * 736);
}
BENCHMARK(BM_RingProduce736);

}  // namespace
