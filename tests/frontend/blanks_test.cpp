// Presentation ticks judged as vertical blanks, on made-up tick times: a display's refreshes are reported, a
// platform timer's ticks never are.
#include "frontend/frontend_blanks.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Feeds made-up tick times to the judge of vertical blanks and checks which ticks it reports and
// when it gives up. A helper produces evenly spaced ticks and moves a clock owned by the test, so
// that calls in a row continue one timeline. No real display or timer is involved.
constexpr int64_t ms = 1000000;
constexpr int64_t t0 = 5000 * ms;

struct tick_count {
    int reported;
    int first_reported;  // index of the first reported tick, -1 when none
};

// Feeds `ticks` ticks `interval_ns` apart with up to `jitter_ns` of lateness each.
tick_count feed(frontend_blank_judge* judge, int64_t interval_ns, int ticks, int64_t jitter_ns, int64_t* clock_ns) {
    // The fixed seed gives the same lateness on each run.
    std::mt19937 random(11);
    std::uniform_int_distribution<int64_t> jitter(0, jitter_ns);
    tick_count count{0, -1};
    for (int i = 0; i < ticks; ++i) {
        *clock_ns += interval_ns;
        // Lateness is added only to the time handed over, not to the clock, so it does not build
        // up from tick to tick.
        if (frontend_blank_judge_tick(judge, *clock_ns + jitter(random))) {
            if (count.first_reported < 0) count.first_reported = i;
            count.reported++;
        }
    }
    return count;
}

TEST(FrontendBlanks, RefreshesOfTheScreensRateAreReportedAfterHalfASecondOfRhythm) {
    struct case_row {
        const char* name;
        double screen_hz;
        int64_t interval_ns;
        bool reported;
    };
    // A 60 Hz screen refreshes every 16.67 ms and a 75 Hz one every 13.33 ms, so the same interval
    // passes for one and fails for the other.
    const case_row cases[] = {
        {"60 Hz compositor frame callbacks", 60.0, 16666667, true},
        {"59.94 Hz", 59.94, 16683350, true},
        {"Qt's 5 ms fallback timer (Xvfb, offscreen)", 60.0, 5 * ms, false},
        {"a 60 Hz rhythm on a screen that says 75 Hz", 75.0, 16666667, false},
        {"every other refresh", 60.0, 33333333, false},
        {"screen rate unknown", 0.0, 16666667, false},
    };
    for (const case_row& row : cases) {
        frontend_blank_judge judge{};
        frontend_blank_judge_reset(&judge, row.screen_hz);
        int64_t clock = t0;
        const tick_count count = feed(&judge, row.interval_ns, 300, 500000, &clock);
        EXPECT_EQ(count.reported > 0, row.reported) << row.name;
        if (row.reported) {
            // The first tick has no interval before it, so a run of N intervals is complete at the
            // tick with index N, and the remaining 300 - N are reported.
            EXPECT_EQ(count.first_reported, FRONTEND_BLANKS_RUN_INTERVALS) << row.name;
            EXPECT_EQ(count.reported, 300 - FRONTEND_BLANKS_RUN_INTERVALS) << row.name;
        } else {
            EXPECT_TRUE(frontend_blank_judge_gave_up(&judge)) << row.name;
        }
    }
}

TEST(FrontendBlanks, ATickOutOfRhythmIsNotReportedAndTheRhythmResumesAtOnce) {
    frontend_blank_judge judge{};
    frontend_blank_judge_reset(&judge, 60.0);
    int64_t clock = t0;
    ASSERT_GT(feed(&judge, 16666667, 40, 0, &clock).reported, 0);
    clock += 8 * ms;  // an extra tick between two refreshes (an expose)
    EXPECT_EQ(frontend_blank_judge_tick(&judge, clock), 0);
    // The extra tick splits one refresh into 8 ms and 8.67 ms, both too short. The next full
    // interval is reported at once, without a new run.
    clock += 16666667 - 8 * ms;
    EXPECT_EQ(frontend_blank_judge_tick(&judge, clock), 0);  // back on the beat, but its interval was short
    clock += 16666667;
    EXPECT_EQ(frontend_blank_judge_tick(&judge, clock), 1);
    EXPECT_FALSE(frontend_blank_judge_gave_up(&judge));
}

TEST(FrontendBlanks, GivesUpOnlyAfter240TicksWithoutADisplay) {
    frontend_blank_judge judge{};
    frontend_blank_judge_reset(&judge, 60.0);
    int64_t clock = t0;
    feed(&judge, 5 * ms, FRONTEND_BLANKS_GIVE_UP_TICKS - 1, 0, &clock);
    EXPECT_FALSE(frontend_blank_judge_gave_up(&judge));
    // The clock carries on from the first call, so this is one more 5 ms tick, the one that
    // reaches the limit.
    feed(&judge, 5 * ms, 1, 0, &clock);
    EXPECT_TRUE(frontend_blank_judge_gave_up(&judge));
}

}  // namespace
