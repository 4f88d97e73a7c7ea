// Frame pacing driven with made-up monotonic times: no sleeping, no wall clock.
#include "session/pacing.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t ms = 1000000;
constexpr int64_t t0 = 1000 * ms;  // an arbitrary monotonic origin
constexpr int64_t display_60hz_ns = 16666667;

TEST(PacingVsync, FirstBlankNeverLocksSecondDoes) {
    pacing_vsync vsync{};
    pacing_vsync_report(&vsync, t0, 1);
    EXPECT_EQ(vsync.period_ns, 0);
    EXPECT_FALSE(pacing_vsync_is_locked(&vsync, t0 + ms));
    pacing_vsync_report(&vsync, t0 + display_60hz_ns, 1);
    EXPECT_EQ(vsync.period_ns, display_60hz_ns);
    EXPECT_TRUE(pacing_vsync_is_locked(&vsync, t0 + display_60hz_ns + ms));
    EXPECT_EQ(vsync.count, 2u);
}

TEST(PacingVsync, WakeOnlyReportChangesNeitherTimeNorPeriod) {
    pacing_vsync vsync{};
    pacing_vsync_report(&vsync, t0, 1);
    pacing_vsync_report(&vsync, t0 + display_60hz_ns, 1);
    pacing_vsync_report(&vsync, t0 + display_60hz_ns + 3 * ms, 0);
    EXPECT_EQ(vsync.last_ns, t0 + display_60hz_ns);
    EXPECT_EQ(vsync.period_ns, display_60hz_ns);
    EXPECT_EQ(vsync.count, 3u);
}

TEST(PacingVsync, SmoothingMovesAnEighthOfTheErrorTruncatingTowardZero) {
    pacing_vsync vsync{};
    pacing_vsync_report(&vsync, t0, 1);
    pacing_vsync_report(&vsync, t0 + 16000000, 1);  // period 16,000,000
    pacing_vsync_report(&vsync, t0 + 16000000 + 16000015, 1);
    EXPECT_EQ(vsync.period_ns, 16000001);  // + 15 / 8 = 1
    int64_t last = vsync.last_ns;
    pacing_vsync_report(&vsync, last + 15999986, 1);
    EXPECT_EQ(vsync.period_ns, 16000000);  // (15,999,986 - 16,000,001) / 8 = -1.875 → -1, not -2
}

TEST(PacingVsync, StaleOrOutOfRangeFreeRuns) {
    struct case_row {
        const char* name;
        int64_t interval_ns;   // between the two blanks
        int64_t ask_after_ns;  // after the second blank
        bool locked;
    };
    const case_row cases[] = {
        {"60 Hz display, fresh", display_60hz_ns, ms, true},
        {"lowest accepted period", PACING_VSYNC_PERIOD_MIN_NS, ms, true},
        {"highest accepted period", PACING_VSYNC_PERIOD_MAX_NS, ms, true},
        {"just faster than 65.1 Hz", PACING_VSYNC_PERIOD_MIN_NS - 1, ms, false},
        {"just slower than 55.5 Hz", PACING_VSYNC_PERIOD_MAX_NS + 1, ms, false},
        {"120 Hz display", 8333333, ms, false},
        {"last blank 249.999999 ms ago", display_60hz_ns, PACING_VSYNC_STALE_NS - 1, true},
        {"last blank 250 ms ago", display_60hz_ns, PACING_VSYNC_STALE_NS, false},
        {"gap of 250 ms resets the period", PACING_VSYNC_STALE_NS, ms, false},
    };
    for (const case_row& row : cases) {
        pacing_vsync vsync{};
        pacing_vsync_report(&vsync, t0, 1);
        pacing_vsync_report(&vsync, t0 + row.interval_ns, 1);
        EXPECT_EQ(pacing_vsync_is_locked(&vsync, t0 + row.interval_ns + row.ask_after_ns) != 0, row.locked) << row.name;
    }
}

TEST(PacingVsync, ZeroOrNegativeIntervalMakesThePeriodUnknown) {
    pacing_vsync vsync{};
    pacing_vsync_report(&vsync, t0, 1);
    pacing_vsync_report(&vsync, t0 + display_60hz_ns, 1);
    pacing_vsync_report(&vsync, t0 + display_60hz_ns, 1);  // same instant
    EXPECT_EQ(vsync.period_ns, 0);
}

TEST(PacingFreeRun, SleepsToOnePeriodAfterTheLastDeadline) {
    pacing_state state{};
    pacing_start(&state, t0);
    pacing_decision decision = pacing_free_run(&state, t0 + 5 * ms);
    EXPECT_EQ(decision.is_sleep, 1);
    EXPECT_EQ(decision.wake_ns, t0 + PACING_FRAME_PERIOD_NS);
    // The next deadline builds on the previous one, not on the wake-up time: no drift from late wake-ups.
    decision = pacing_free_run(&state, t0 + PACING_FRAME_PERIOD_NS + 2 * ms);
    EXPECT_EQ(decision.wake_ns, t0 + 2 * PACING_FRAME_PERIOD_NS);
}

TEST(PacingFreeRun, SmallBacklogCatchesUpWithoutSleeping) {
    pacing_state state{};
    pacing_start(&state, t0);
    // Three periods late: run the frames back to back until the deadline is in the future again (a deadline equal
    // to now is not in the future).
    int64_t now = t0 + 4 * PACING_FRAME_PERIOD_NS;
    pacing_decision decision = pacing_free_run(&state, now);
    EXPECT_EQ(decision.is_sleep, 0);
    EXPECT_EQ(state.deadline_ns, t0 + PACING_FRAME_PERIOD_NS);
    EXPECT_EQ(pacing_free_run(&state, now).is_sleep, 0);
    EXPECT_EQ(pacing_free_run(&state, now).is_sleep, 0);
    EXPECT_EQ(pacing_free_run(&state, now).is_sleep, 0);
    EXPECT_EQ(state.deadline_ns, now);
    EXPECT_EQ(pacing_free_run(&state, now).is_sleep, 1);
}

TEST(PacingFreeRun, BacklogOfFourPeriodsJumpsToNow) {
    pacing_state state{};
    pacing_start(&state, t0);
    int64_t now = t0 + PACING_FRAME_PERIOD_NS + PACING_CATCH_UP_LIMIT_NS;  // first deadline passed by four periods
    pacing_decision decision = pacing_free_run(&state, now);
    EXPECT_EQ(decision.is_sleep, 0);
    EXPECT_EQ(state.deadline_ns, now);
    // No burst: the following frame sleeps a full period.
    decision = pacing_free_run(&state, now + ms);
    EXPECT_EQ(decision.is_sleep, 1);
    EXPECT_EQ(decision.wake_ns, now + PACING_FRAME_PERIOD_NS);
}

TEST(PacingFreeRun, CatchUpLimitIsFourPeriods) {
    EXPECT_LE(std::abs(PACING_CATCH_UP_LIMIT_NS - 4 * PACING_FRAME_PERIOD_NS), 1);
    // 59,736 T-states at 3,579,545 Hz.
    EXPECT_LE(std::abs(PACING_FRAME_PERIOD_NS - 59736LL * 1000000000LL / 3579545LL), 1);
}

TEST(PacingVblank, EarlyBlankWaitsAFullPeriodFromTheFrameStart) {
    pacing_state state{};
    pacing_start(&state, t0);
    int64_t frame_start = t0 + 100 * ms;
    pacing_decision decision = pacing_after_vblank(&state, frame_start, frame_start + 3 * ms);
    EXPECT_EQ(decision.is_sleep, 1);
    EXPECT_EQ(decision.wake_ns, frame_start + PACING_FRAME_PERIOD_NS);
    EXPECT_EQ(state.resync, 0);
}

TEST(PacingVblank, TimelyBlankBeginsAtOnceAndResyncsTheFreeRunningClock) {
    pacing_state state{};
    pacing_start(&state, t0);
    int64_t frame_start = t0 + 100 * ms;
    int64_t blank = frame_start + PACING_EARLY_VSYNC_NS;  // exactly half a frame: no longer early
    pacing_decision decision = pacing_after_vblank(&state, frame_start, blank);
    EXPECT_EQ(decision.is_sleep, 0);
    EXPECT_EQ(state.resync, 1);
    // Blanks stop: free-running restarts from the time it takes over, not from an old deadline.
    int64_t later = blank + 40 * ms;
    decision = pacing_free_run(&state, later);
    EXPECT_EQ(decision.is_sleep, 1);
    EXPECT_EQ(decision.wake_ns, later + PACING_FRAME_PERIOD_NS);
    EXPECT_EQ(state.resync, 0);
}

}  // namespace
