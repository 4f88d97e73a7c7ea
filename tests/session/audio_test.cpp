// The host's audio ring and resampler (drift both ways, full ring, flush, silence) and the SDL audio output with the
// dummy driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "session/audio_ring.h"
#include "session/audio_sdl.h"
#include "session/host.h"
#include "support/test_machine.h"

namespace {

std::unique_ptr<audio_ring> make_ring() {
    auto ring = std::make_unique<audio_ring>();
    audio_ring_clear(ring.get());
    return ring;
}

TEST(HostAudio, EachFrameAsksForExactlyTheEmulatedTimeItRan) {
    // 44,100 Hz × 59,736 T-states per frame / 3,579,545 Hz: 735 or 736 samples a frame, and over many frames exactly
    // the samples of the T-states run, however the frames' last instructions overran them.
    EXPECT_DOUBLE_EQ(COLECO_HOST_SAMPLES_PER_FRAME_44K, 735.9476134536652);
    test_machine::machine_ptr core = test_machine::make_machine({0x18, 0xFE});  // JR $: 12-T-state overruns
    ASSERT_TRUE(core);
    auto ring = make_ring();
    std::vector<int16_t> drain(AUDIO_RING_MAX_BATCH_SAMPLES);
    long produced_input = 0;
    constexpr int frames = 3000;
    for (int frame = 0; frame < frames; ++frame) {
        adamcore_run_frame(core.get());
        const int owed = adamcore_audio_backlog(core.get());
        EXPECT_TRUE(owed == 735 || owed == 736) << "frame " << frame << ": " << owed;
        coleco_host_produce_audio(ring.get(), core.get());
        produced_input += owed;
        EXPECT_EQ(adamcore_audio_backlog(core.get()), 0);
        audio_ring_consume(ring.get(), drain.data(), owed, 0);
    }
    adamcore_regs regs{};
    adamcore_get_regs(core.get(), &regs);
    EXPECT_EQ(produced_input, static_cast<long>(regs.tstates * 44100 / ADAMCORE_CLOCK_HZ));
    EXPECT_EQ(produced_input, static_cast<long>(std::floor(frames * 735.9476134536652)));
}

TEST(HostAudio, AHeldMachineProducesNoSound) {
    // A debugger holding the machine runs no frame: nothing is owed, so the mixer never renders past the emulated
    // time (which would make it jump back by 50 ms when the machine resumes).
    test_machine::machine_ptr core = test_machine::make_machine({0x18, 0xFE});
    ASSERT_TRUE(core);
    auto ring = make_ring();
    adamcore_run_frame(core.get());
    coleco_host_produce_audio(ring.get(), core.get());
    const int fill = audio_ring_fill(ring.get());
    EXPECT_GT(fill, 700);
    for (int held = 0; held < 20; ++held)
        coleco_host_produce_audio(ring.get(), core.get());
    EXPECT_EQ(audio_ring_fill(ring.get()), fill);
}

TEST(AudioSqueeze, EveryFactorSamplesBecomeTheirMeanCarriedAcrossCalls) {
    audio_squeeze squeeze{};
    int16_t output[8] = {};
    const int16_t first[] = {4, 8, 12, 16, -400, -400};
    ASSERT_EQ(audio_squeeze_run(&squeeze, first, 6, 4, output, 8), 1);
    EXPECT_EQ(output[0], 10);
    const int16_t second[] = {-400, -403, 32767, 32767, 32767, 32767};  // the rest of a group, then the loudest
    ASSERT_EQ(audio_squeeze_run(&squeeze, second, 6, 4, output, 8), 2);
    EXPECT_EQ(output[0], -400);  // -1603 / 4, toward zero
    EXPECT_EQ(output[1], 32767);
    EXPECT_EQ(squeeze.count, 0);
    const int16_t many[12] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
    EXPECT_EQ(audio_squeeze_run(&squeeze, many, 12, 4, output, 2), 2) << "cut at the capacity";
    EXPECT_EQ(output[1], 2);
    EXPECT_EQ(audio_squeeze_run(&squeeze, many, 3, 0, output, 8), 3) << "a factor below 1 passes samples through";
}

// Fast-forward's sound from a real machine playing a 440 Hz tone: the four frames of a paced frame give one frame's
// worth of samples, the tone is still there (two octaves up), and it continues from the last sample of normal speed
// without a jump larger than the tone's own edges.
TEST(HostAudio, FastForwardSoundIsTheFramesTimeCompressed) {
    // OUT ($FF): tone 0 period $0FE, attenuation 0; then JR $.
    test_machine::machine_ptr core = test_machine::make_machine(
        {0x3E, 0x8E, 0xD3, 0xFF, 0x3E, 0x0F, 0xD3, 0xFF, 0x3E, 0x90, 0xD3, 0xFF, 0x18, 0xFE});
    ASSERT_TRUE(core);
    std::vector<int16_t> normal(AUDIO_RING_MAX_BATCH_SAMPLES);
    int normal_count = 0;
    for (int frame = 0; frame < 3; ++frame) {
        adamcore_run_frame(core.get());
        normal_count = adamcore_render_audio(core.get(), normal.data(), adamcore_audio_backlog(core.get()));
    }
    audio_squeeze squeeze{};
    std::vector<int16_t> fast(AUDIO_RING_MAX_BATCH_SAMPLES);
    int fast_count = 0;
    for (int frame = 0; frame < 4; ++frame) {
        adamcore_run_frame(core.get());
        fast_count += coleco_host_squeeze_audio(&squeeze, core.get(), 4, fast.data() + fast_count,
                                                AUDIO_RING_MAX_BATCH_SAMPLES - fast_count);
        EXPECT_EQ(adamcore_audio_backlog(core.get()), 0) << "the mixer stays in step with the machine";
    }
    EXPECT_GE(fast_count, 735);
    EXPECT_LE(fast_count, 736);
    const auto [low, high] = std::minmax_element(fast.begin(), fast.begin() + fast_count);
    const auto [normal_low, normal_high] = std::minmax_element(normal.begin(), normal.begin() + normal_count);
    EXPECT_GT(*high - *low, (*normal_high - *normal_low) / 2) << "the tone is heard, not silence";
    int edges = 0;
    for (int i = 1; i < fast_count; ++i)
        edges += std::abs(fast[i] - fast[i - 1]) > (*normal_high - *normal_low) / 2;
    // 440 Hz × 4 for 736 samples at 44,100 Hz: about 29 periods, 59 edges.
    EXPECT_GT(edges, 40);
    EXPECT_LT(edges, 80);
    EXPECT_LE(std::abs(fast[0] - normal[normal_count - 1]), *normal_high - *normal_low);
}

TEST(AudioRing, RateStepFollowsTheFillWithinHalfAPercent) {
    struct case_row {
        int fill;
        double step;
    };
    const case_row cases[] = {
        {2205, 1.0},                         // on target
        {2205 + 441, 1.001},                 // 20 % over → +0.1 %
        {2205 - 441, 0.999}, {4410, 1.005},  // twice the target: the limit
        {16000, 1.005},                      // clamped
        {0, 0.995},                          // empty: the lower limit
    };
    for (const case_row& row : cases)
        EXPECT_NEAR(audio_ring_rate_step(row.fill), row.step, 1e-12) << row.fill;
}

TEST(AudioRing, AtStepOneOutputIsTheInputDelayedBySample) {
    auto ring = make_ring();
    ring->write_index.store(2205);  // the target fill: step exactly 1
    ring->last_input = 7;
    const int16_t input[4] = {10, -20, 30, -40};
    audio_ring_produce(ring.get(), input, 4);
    ASSERT_EQ(audio_ring_fill(ring.get()), 2205 + 4);
    const int16_t expected[4] = {7, 10, -20, 30};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ring->samples[2205 + i], expected[i]) << i;
    EXPECT_EQ(ring->last_input, -40);
    EXPECT_DOUBLE_EQ(ring->resample_position, 0.0);
}

// Runs a producer at the console's rate and a consumer whose clock is off by `drift` for `frames` frames; returns the
// fill at the end and the lowest fill seen after the warm-up.
struct drift_result {
    int final_fill;
    int lowest_fill;
};

drift_result run_with_drift(double drift, int frames) {
    auto ring = make_ring();
    std::vector<int16_t> input(AUDIO_RING_MAX_BATCH_SAMPLES, 1000);
    std::vector<int16_t> output(AUDIO_RING_MAX_BATCH_SAMPLES);
    double producer_owed = 0.0;
    double consumer_owed = 0.0;
    int lowest = AUDIO_RING_SAMPLES;
    // Start with the target fill buffered, as after the first frames of a run.
    ring->write_index.store(AUDIO_RING_TARGET_FILL_SAMPLES);
    for (int frame = 0; frame < frames; ++frame) {
        producer_owed += COLECO_HOST_SAMPLES_PER_FRAME_44K;
        int count = static_cast<int>(producer_owed);
        producer_owed -= count;
        audio_ring_produce(ring.get(), input.data(), count);
        consumer_owed += COLECO_HOST_SAMPLES_PER_FRAME_44K * (1.0 + drift);
        int pull = static_cast<int>(consumer_owed);
        consumer_owed -= pull;
        audio_ring_consume(ring.get(), output.data(), pull, 0);
        if (frame > frames / 2) lowest = std::min(lowest, audio_ring_fill(ring.get()));
    }
    return drift_result{audio_ring_fill(ring.get()), lowest};
}

TEST(AudioRing, DriftInEitherDirectionSettlesWhereTheStepMatchesTheClocks) {
    // The sound card runs 0.3 % fast or slow against the emulated clock. The ring settles where the output per frame
    // (input / step) equals the pull: step = 1 / (1 + drift), and step = 1 + (fill - 2205) / 2205 × 0.005.
    struct case_row {
        double drift;
    };
    for (case_row row : {case_row{0.003}, case_row{-0.003}}) {
        drift_result result = run_with_drift(row.drift, 20000);
        double step = 1.0 / (1.0 + row.drift);  // input consumed per output sample when output matches the pull
        double expected = 2205.0 * (1.0 + (step - 1.0) / 0.005);
        EXPECT_NEAR(result.final_fill, expected, 40.0) << row.drift;
        EXPECT_GT(result.lowest_fill, 0) << "ring ran dry at drift " << row.drift;
    }
}

TEST(AudioRing, FullRingDropsTheRestOfTheBatch) {
    auto ring = make_ring();
    std::vector<int16_t> input(AUDIO_RING_MAX_BATCH_SAMPLES, 500);
    // No consumer: keep producing until the ring is full.
    for (int frame = 0; frame < 40; ++frame)
        audio_ring_produce(ring.get(), input.data(), 1000);
    EXPECT_EQ(audio_ring_fill(ring.get()), AUDIO_RING_SAMPLES - 1);
    EXPECT_LT(ring->resample_position, 1.005);  // the position ran on through the dropped samples
    EXPECT_GE(ring->resample_position, 0.0);
    // The consumer takes what is there; the producer fills again only as far as the freed room.
    std::vector<int16_t> output(100);
    audio_ring_consume(ring.get(), output.data(), 100, 0);
    EXPECT_EQ(output[99], 500);
    audio_ring_produce(ring.get(), input.data(), 1000);
    EXPECT_EQ(audio_ring_fill(ring.get()), AUDIO_RING_SAMPLES - 1);
}

TEST(AudioRing, EmptyRingPlaysSilenceAfterWhatWasThere) {
    auto ring = make_ring();
    ring->write_index.store(3);
    ring->samples[0] = 1;
    ring->samples[1] = 2;
    ring->samples[2] = 3;
    int16_t output[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(audio_ring_consume(ring.get(), output, 6, 0), 6);
    const int16_t expected[6] = {1, 2, 3, 0, 0, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(output[i], expected[i]) << i;
    EXPECT_EQ(audio_ring_fill(ring.get()), 0);
}

TEST(AudioRing, FlushOutputsZerosOnceThenResumes) {
    auto ring = make_ring();
    std::vector<int16_t> input(800, 1234);
    ring->write_index.store(2205);
    audio_ring_produce(ring.get(), input.data(), 800);
    ring->flush.store(1);  // a console reset
    std::vector<int16_t> output(64, 9);
    audio_ring_consume(ring.get(), output.data(), 64, 0);
    for (int16_t sample : output)
        ASSERT_EQ(sample, 0);
    EXPECT_EQ(audio_ring_fill(ring.get()), 0);
    audio_ring_produce(ring.get(), input.data(), 800);
    audio_ring_consume(ring.get(), output.data(), 64, 0);
    EXPECT_EQ(output[10], 1234);
}

TEST(AudioRing, SilentConsumerFlushesWhatWasBuffered) {
    auto ring = make_ring();
    std::vector<int16_t> input(800, 1234);
    audio_ring_produce(ring.get(), input.data(), 800);
    std::vector<int16_t> output(64, 9);
    audio_ring_consume(ring.get(), output.data(), 64, 1);  // muted, or no core
    for (int16_t sample : output)
        ASSERT_EQ(sample, 0);
    audio_ring_consume(ring.get(), output.data(), 64, 0);  // unmuted: the stale sound is discarded, not played
    for (int16_t sample : output)
        ASSERT_EQ(sample, 0);
    EXPECT_EQ(audio_ring_fill(ring.get()), 0);
}

// The SDL device with the dummy driver: it opens and its thread pulls samples through the session from the running
// host's ring; a driver that does not exist fails with SDL's text.
TEST(AudioSdl, DummyDeviceOpensAndDrainsTheHostRing) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    test_machine::bytes bios = test_machine::test_bios();
    test_machine::bytes cart = test_machine::test_cart({0x18, 0xFE});  // JR $: a busy cartridge
    coleco_host_start_record record{};
    record.bios = bios.data();
    record.cart_image = cart.data();
    record.cart_size = static_cast<int>(cart.size());
    record.endpoint = "";  // no adapter: the core's own cartridge area serves the image
    ASSERT_EQ(coleco_host_start(&record), 0) << coleco_host_last_error();

    auto session = std::make_unique<colecosession>();
    ASSERT_EQ(audio_start(session.get()), 0) << session->last_error;
    EXPECT_NE(session->audio, nullptr);
    EXPECT_EQ(audio_start(session.get()), 0);  // already running
    uint64_t consumed_before = coleco_host_audio_samples_consumed();
    bool pulled = false;
    for (int attempt = 0; attempt < 1000 && !pulled; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        pulled = coleco_host_audio_samples_consumed() >= consumed_before + 4096;
    }
    EXPECT_TRUE(pulled);
    // The device keeps the ring from filling up (the dummy driver's pace is not real time, so no tighter bound).
    EXPECT_LT(coleco_host_audio_fill(), AUDIO_RING_SAMPLES - 1);
    audio_stop(session.get());
    EXPECT_EQ(session->audio, nullptr);
    audio_stop(session.get());  // not running: nothing
    coleco_host_stop();
}

TEST(AudioSdl, MissingDriverFailsWithSdlText) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    auto session = std::make_unique<colecosession>();
    EXPECT_EQ(audio_start(session.get()), -1);
    EXPECT_EQ(std::string(session->last_error).rfind("SDL audio init failed: ", 0), 0u) << session->last_error;
    EXPECT_EQ(session->audio, nullptr);
}

}  // namespace
