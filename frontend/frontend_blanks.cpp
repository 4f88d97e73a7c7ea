// Presentation ticks judged as vertical blanks: see frontend_blanks.h.
#include "frontend/frontend_blanks.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr int64_t NS_PER_SECOND = 1000000000;
constexpr int RHYTHM_TOLERANCE_DIVISOR = 5;   // an interval within a fifth of the refresh period
constexpr int MEAN_TOLERANCE_PER_MILLE = 10;  // the run's mean interval within 1 % of it

bool in_rhythm(const frontend_blank_judge* judge, int64_t interval_ns) {
    const int64_t error_ns = std::abs(interval_ns - judge->refresh_period_ns);
    return error_ns <= judge->refresh_period_ns / RHYTHM_TOLERANCE_DIVISOR;
}

bool run_matches_refresh(const frontend_blank_judge* judge, int64_t now_ns) {
    if (judge->run_intervals < FRONTEND_BLANKS_RUN_INTERVALS) return false;
    const int64_t mean_ns = (now_ns - judge->run_start_ns) / judge->run_intervals;
    return std::abs(mean_ns - judge->refresh_period_ns) * 1000 <= judge->refresh_period_ns * MEAN_TOLERANCE_PER_MILLE;
}

}  // namespace

void frontend_blank_judge_reset(frontend_blank_judge* judge, double refresh_hz) {
    *judge = frontend_blank_judge{};
    if (refresh_hz > 0) judge->refresh_period_ns = std::llround(NS_PER_SECOND / refresh_hz);
}

int frontend_blank_judge_tick(frontend_blank_judge* judge, int64_t now_ns) {
    judge->ticks++;
    if (judge->refresh_period_ns <= 0) return 0;
    const int64_t previous_ns = judge->last_tick_ns;
    judge->last_tick_ns = now_ns;
    if (previous_ns == 0 || !in_rhythm(judge, now_ns - previous_ns)) {
        judge->run_start_ns = now_ns;
        judge->run_intervals = 0;
        return 0;  // a tick out of rhythm is not reported, even from a display
    }
    judge->run_intervals++;
    if (!judge->is_display && run_matches_refresh(judge, now_ns)) judge->is_display = 1;
    return judge->is_display;
}

int frontend_blank_judge_gave_up(const frontend_blank_judge* judge) {
    return !judge->is_display && judge->ticks >= FRONTEND_BLANKS_GIVE_UP_TICKS ? 1 : 0;
}
