// Frame pacing driven with made-up monotonic times: no sleeping, no wall clock. The last tests run the host's whole
// timing loop for 10,000 frames against a simulated display, presentation thread, wake-up latency and sound card.
#include "session/pacing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "session/audio_ring.h"

namespace {

constexpr int64_t us = 1000;
constexpr int64_t ms = 1000000;
constexpr int64_t t0 = 1000 * ms;  // an arbitrary monotonic origin
constexpr int64_t display_60hz_ns = 16666667;

// Reports `blanks` vertical blanks `interval_ns` apart, the first at `first_ns`; → the time of the last.
int64_t report_blanks(pacing_vsync* vsync, int64_t first_ns, int64_t interval_ns, int blanks) {
    for (int i = 0; i < blanks; ++i)
        pacing_vsync_report(vsync, first_ns + i * interval_ns, 1);
    return first_ns + (blanks - 1) * interval_ns;
}

TEST(PacingVsync, LeadsOnlyAfterEnoughRegularBlanksToMeasureTheRate) {
    pacing_vsync vsync{};
    int64_t last = report_blanks(&vsync, t0, display_60hz_ns, PACING_VSYNC_MIN_BLANKS - 1);
    EXPECT_FALSE(pacing_vsync_is_locked(&vsync, last + ms));
    last = report_blanks(&vsync, last + display_60hz_ns, display_60hz_ns, 1);
    EXPECT_TRUE(pacing_vsync_is_locked(&vsync, last + ms));
    EXPECT_EQ(vsync.period_ns, display_60hz_ns);
    EXPECT_EQ(vsync.count, static_cast<uint64_t>(PACING_VSYNC_MIN_BLANKS));
}

TEST(PacingVsync, PeriodAndPhaseAreMeasuredThroughReportJitter) {
    // Reports come up to 500 µs late; through the history the period is within a few microseconds and the newest
    // blank's time within a hundred.
    std::mt19937 random(7);
    std::uniform_int_distribution<int64_t> latency(0, 500 * us);
    pacing_vsync vsync{};
    const int64_t period = 16683350;  // 59.94 Hz
    int64_t blank = t0;
    for (int i = 0; i < 200; ++i, blank += period)
        pacing_vsync_report(&vsync, blank + latency(random), 1);
    blank -= period;
    pacing_display display{};
    ASSERT_TRUE(pacing_vsync_display(&vsync, blank + ms, &display));
    EXPECT_NEAR(static_cast<double>(display.period_ns), period, 3 * us);
    EXPECT_NEAR(static_cast<double>(display.blank_ns), blank + 250 * us, 100 * us);
}

TEST(PacingVsync, WakeOnlyReportChangesNeitherTimeNorPeriod) {
    pacing_vsync vsync{};
    int64_t last = report_blanks(&vsync, t0, display_60hz_ns, 40);
    pacing_vsync_report(&vsync, last + 3 * ms, 0);
    EXPECT_EQ(vsync.last_ns, last);
    EXPECT_EQ(vsync.period_ns, display_60hz_ns);
    EXPECT_EQ(vsync.history_count, 40);
    EXPECT_EQ(vsync.count, 41u);
}

TEST(PacingVsync, OnlyDisplaysTheSoundCanFollowLead) {
    struct case_row {
        const char* name;
        int64_t interval_ns;   // between blanks
        int64_t ask_after_ns;  // after the last blank
        bool locked;
    };
    const case_row cases[] = {
        {"60 Hz display, fresh", display_60hz_ns, ms, true},
        {"59.94 Hz", 16683350, ms, true},
        {"the console's own 59.92 Hz", PACING_FRAME_PERIOD_NS, ms, true},
        {"fastest accepted period", PACING_DISPLAY_PERIOD_MIN_NS, ms, true},
        {"slowest accepted period", PACING_DISPLAY_PERIOD_MAX_NS, ms, true},
        {"just faster than 60.16 Hz", PACING_DISPLAY_PERIOD_MIN_NS - 1, ms, false},
        {"just slower than 59.83 Hz", PACING_DISPLAY_PERIOD_MAX_NS + 1, ms, false},
        {"56 Hz", 17857143, ms, false},
        {"50 Hz", 20000000, ms, false},
        {"75 Hz", 13333333, ms, false},
        {"120 Hz", 8333333, ms, false},
        {"last blank 249.999999 ms ago", display_60hz_ns, PACING_VSYNC_STALE_NS - 1, true},
        {"last blank 250 ms ago", display_60hz_ns, PACING_VSYNC_STALE_NS, false},
    };
    for (const case_row& row : cases) {
        pacing_vsync vsync{};
        int64_t last = report_blanks(&vsync, t0, row.interval_ns, 50);
        EXPECT_EQ(pacing_vsync_is_locked(&vsync, last + row.ask_after_ns) != 0, row.locked) << row.name;
    }
}

TEST(PacingVsync, ABlankOutOfRhythmRestartsTheMeasurement) {
    pacing_vsync vsync{};
    int64_t last = report_blanks(&vsync, t0, display_60hz_ns, 40);
    ASSERT_TRUE(pacing_vsync_is_locked(&vsync, last + ms));
    struct case_row {
        const char* name;
        int64_t gap_ns;
    };
    for (const case_row& row : {case_row{"a missed blank", 2 * display_60hz_ns}, case_row{"a doubled one", 2 * ms},
                                case_row{"same instant", 0}, case_row{"a window paused for 300 ms", 300 * ms}}) {
        pacing_vsync restarted = vsync;
        pacing_vsync_report(&restarted, last + row.gap_ns, 1);
        EXPECT_EQ(restarted.history_count, 1) << row.name;
        EXPECT_FALSE(pacing_vsync_is_locked(&restarted, last + row.gap_ns + ms)) << row.name;
    }
}

TEST(PacingFreeRun, SleepsToOnePeriodAfterTheLastDeadline) {
    pacing_state state{};
    pacing_start(&state, t0);
    pacing_decision decision = pacing_next(&state, nullptr, t0 + 5 * ms);
    EXPECT_EQ(decision.is_sleep, 1);
    EXPECT_EQ(decision.wake_ns, t0 + PACING_FRAME_PERIOD_NS);
    // The next deadline builds on the previous one, not on the wake-up time: no drift from late wake-ups.
    decision = pacing_next(&state, nullptr, t0 + PACING_FRAME_PERIOD_NS + 2 * ms);
    EXPECT_EQ(decision.wake_ns, t0 + 2 * PACING_FRAME_PERIOD_NS);
}

TEST(PacingFreeRun, SmallBacklogCatchesUpWithoutSleeping) {
    pacing_state state{};
    pacing_start(&state, t0);
    // Three periods late: run the frames back to back until the deadline is in the future again (a deadline equal
    // to now is not in the future).
    int64_t now = t0 + 4 * PACING_FRAME_PERIOD_NS;
    EXPECT_EQ(pacing_next(&state, nullptr, now).is_sleep, 0);
    EXPECT_EQ(state.deadline_ns, t0 + PACING_FRAME_PERIOD_NS);
    EXPECT_EQ(pacing_next(&state, nullptr, now).is_sleep, 0);
    EXPECT_EQ(pacing_next(&state, nullptr, now).is_sleep, 0);
    EXPECT_EQ(pacing_next(&state, nullptr, now).is_sleep, 0);
    EXPECT_EQ(state.deadline_ns, now);
    EXPECT_EQ(pacing_next(&state, nullptr, now).is_sleep, 1);
}

TEST(PacingFreeRun, BacklogOfFourPeriodsJumpsToNow) {
    pacing_state state{};
    pacing_start(&state, t0);
    int64_t now = t0 + PACING_FRAME_PERIOD_NS + PACING_CATCH_UP_LIMIT_NS;  // first deadline passed by four periods
    pacing_decision decision = pacing_next(&state, nullptr, now);
    EXPECT_EQ(decision.is_sleep, 0);
    EXPECT_EQ(state.deadline_ns, now);
    // No burst: the following frame sleeps a full period.
    decision = pacing_next(&state, nullptr, now + ms);
    EXPECT_EQ(decision.is_sleep, 1);
    EXPECT_EQ(decision.wake_ns, now + PACING_FRAME_PERIOD_NS);
}

TEST(PacingFreeRun, PeriodAndCatchUpLimitAreTheConsoles) {
    EXPECT_LE(std::abs(PACING_CATCH_UP_LIMIT_NS - 4 * PACING_FRAME_PERIOD_NS), 1);
    // 59,736 T-states at 3,579,545 Hz.
    EXPECT_LE(std::abs(PACING_FRAME_PERIOD_NS - 59736LL * 1000000000LL / 3579545LL), 1);
}

TEST(PacingLocked, DeadlinesStepByTheDisplayPeriodAndMoveTowardTheBlankAtMost100Microseconds) {
    const pacing_display display{display_60hz_ns, t0};
    struct case_row {
        const char* name;
        int64_t deadline_ns;  // the last one
        int64_t expected_next_ns;
    };
    const case_row cases[] = {
        {"on the blank", t0, t0 + display_60hz_ns},
        {"800 µs after a blank: an eighth back", t0 + 800 * us, t0 + display_60hz_ns + 700 * us},
        {"800 µs before a blank: an eighth on", t0 - 800 * us, t0 + display_60hz_ns - 700 * us},
        {"4 ms after: at most 100 µs", t0 + 4 * ms, t0 + display_60hz_ns + 4 * ms - 100 * us},
        {"7 ms before, blanks far in the past", t0 + 100 * display_60hz_ns - 7 * ms,
         t0 + 101 * display_60hz_ns - 7 * ms + 100 * us},
        {"9 ms after: the next blank is nearer", t0 + 9 * ms, t0 + display_60hz_ns + 9 * ms + 100 * us},
    };
    for (const case_row& row : cases) {
        pacing_state state{row.deadline_ns, 0};
        pacing_next(&state, &display, t0 - ms);
        EXPECT_EQ(state.deadline_ns, row.expected_next_ns) << row.name;
        EXPECT_EQ(state.is_locked, 1);
    }
}

// ---- The whole timing loop ------------------------------------------------------------------------------------

constexpr int64_t emulate_ns = 150 * us;  // a frame's emulation, far less than half a period
constexpr int device_pull_samples = 512;  // the SDL device's buffer
constexpr int sample_rate_hz = 44100;

struct loop_result {
    double frame_rate_hz;   // over frames 1,000-10,000
    long underrun_samples;  // samples the sound card asked for and did not get
    int min_fill;           // lowest ring fill seen by the sound card after the first 1,000 frames
    bool is_locked_at_end;
};

// Runs 10,000 frames as the host does: emulate, produce the frame's sound, decide, sleep. The display (none when
// display_hz is 0) blanks at its rate and the presentation thread reports each blank up to 500 µs late; the
// emulator thread wakes up to 500 µs late; the sound card pulls 512 samples at 44,100 Hz.
loop_result run_host_loop(double display_hz, unsigned seed) {
    constexpr int frames = 10000;
    constexpr int measured_from = 1000;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int64_t> latency(0, 500 * us);

    pacing_vsync vsync{};
    pacing_state pacing{};
    pacing_start(&pacing, t0);
    const double blank_period_ns = display_hz > 0 ? 1e9 / display_hz : 0;
    double next_blank_ns = t0 + 3.3 * ms;
    int64_t next_report_ns = static_cast<int64_t>(next_blank_ns) + latency(random);

    auto ring = std::make_unique<audio_ring>();
    audio_ring_clear(ring.get());
    ring->write_index.store(AUDIO_RING_TARGET_FILL_SAMPLES);  // the device opens once the host has buffered 50 ms
    std::vector<int16_t> input(AUDIO_RING_MAX_BATCH_SAMPLES, 1000);
    std::vector<int16_t> output(device_pull_samples);
    const double pull_interval_ns = 1e9 * device_pull_samples / sample_rate_hz;
    double next_pull_ns = t0 + 5 * ms;

    loop_result result{0, 0, AUDIO_RING_SAMPLES, false};
    int64_t frame_start_ns = t0;
    int64_t measure_start_ns = 0;
    for (int frame = 0; frame < frames; ++frame) {
        if (frame == measured_from) measure_start_ns = frame_start_ns;
        const int64_t now_ns = frame_start_ns + emulate_ns;
        while (next_pull_ns < now_ns) {
            const int fill = audio_ring_fill(ring.get());
            if (fill < device_pull_samples) result.underrun_samples += device_pull_samples - fill;
            if (frame >= measured_from && fill < result.min_fill) result.min_fill = fill;
            audio_ring_consume(ring.get(), output.data(), device_pull_samples, 0);
            next_pull_ns += pull_interval_ns;
        }
        // The core's count for this frame: the samples of the T-states of frames 0 … frame.
        auto total = [](int64_t k) { return k * 59736 * sample_rate_hz / 3579545; };
        audio_ring_produce(ring.get(), input.data(), static_cast<int>(total(frame + 1) - total(frame)));
        while (blank_period_ns > 0 && next_report_ns <= now_ns) {
            pacing_vsync_report(&vsync, next_report_ns, 1);
            next_blank_ns += blank_period_ns;
            next_report_ns = static_cast<int64_t>(next_blank_ns) + latency(random);
        }
        pacing_display display{};
        const int is_led = pacing_vsync_display(&vsync, now_ns, &display);
        if (frame == frames - 1) result.is_locked_at_end = is_led != 0;
        const pacing_decision decision = pacing_next(&pacing, is_led ? &display : nullptr, now_ns);
        frame_start_ns = decision.is_sleep ? decision.wake_ns + latency(random) : now_ns;
    }
    result.frame_rate_hz = (frames - measured_from) * 1e9 / static_cast<double>(frame_start_ns - measure_start_ns);
    return result;
}

TEST(PacingLoop, FollowsDisplaysTheSoundCanFollowWithoutUnderruns) {
    for (double display_hz : {60.00, 59.94, 59.92, 60.12, 59.86}) {
        SCOPED_TRACE(display_hz);
        for (unsigned seed : {1u, 2u}) {
            const loop_result result = run_host_loop(display_hz, seed);
            EXPECT_TRUE(result.is_locked_at_end);
            EXPECT_NEAR(result.frame_rate_hz, display_hz, display_hz * 0.0005);
            EXPECT_EQ(result.underrun_samples, 0);
            EXPECT_GT(result.min_fill, 0);
        }
    }
}

TEST(PacingLoop, OtherDisplaysOrNoneFreeRunAtTheConsolesRate) {
    const double console_hz = 3579545.0 / 59736.0;
    for (double display_hz : {0.0, 56.0, 59.5, 60.5, 50.0, 75.0, 120.0}) {
        SCOPED_TRACE(display_hz);
        const loop_result result = run_host_loop(display_hz, 3);
        EXPECT_FALSE(result.is_locked_at_end);
        EXPECT_NEAR(result.frame_rate_hz, console_hz, console_hz * 0.0005);
        EXPECT_EQ(result.underrun_samples, 0);
    }
}

}  // namespace
