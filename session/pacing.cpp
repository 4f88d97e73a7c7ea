// Frame pacing decisions: see pacing.h for the model and the constants' origins.
#include "session/pacing.h"

#include <cmath>

namespace {

// Position k (0 = oldest) of the blanks in history.
int64_t history_at(const pacing_vsync* vsync, int k) {
    int index = vsync->history_next - vsync->history_count + k;
    if (index < 0) index += PACING_VSYNC_HISTORY;
    return vsync->history_ns[index];
}

void history_restart(pacing_vsync* vsync) {
    vsync->history_count = 0;
    vsync->period_ns = 0;
}

void history_add(pacing_vsync* vsync, int64_t now_ns) {
    vsync->history_ns[vsync->history_next] = now_ns;
    vsync->history_next = (vsync->history_next + 1) % PACING_VSYNC_HISTORY;
    if (vsync->history_count < PACING_VSYNC_HISTORY) vsync->history_count++;
    const int count = vsync->history_count;
    vsync->fitted_blank_ns = now_ns;
    if (count < 2) return;
    // A straight line through up to 64 blanks (least squares over blank number and time): the period comes out to
    // about a microsecond and the newest blank's time to some tens of microseconds through reports that wobble by
    // hundreds, which the narrow window and the phase lock need. Times are taken relative to the oldest blank.
    const int64_t origin_ns = history_at(vsync, 0);
    const double mean_index = (count - 1) / 2.0;
    double mean_time = 0;
    for (int k = 0; k < count; ++k)
        mean_time += static_cast<double>(history_at(vsync, k) - origin_ns);
    mean_time /= count;
    double covariance = 0;
    double variance = 0;
    for (int k = 0; k < count; ++k) {
        covariance += (k - mean_index) * (static_cast<double>(history_at(vsync, k) - origin_ns) - mean_time);
        variance += (k - mean_index) * (k - mean_index);
    }
    const double period = covariance / variance;
    vsync->period_ns = std::llround(period);
    vsync->fitted_blank_ns = origin_ns + std::llround(mean_time + period * (count - 1 - mean_index));
}

// A blank that does not fit the rhythm (a missed or doubled one, a paused window) restarts the measurement.
bool fits_rhythm(const pacing_vsync* vsync, int64_t delta_ns) {
    if (delta_ns < 1 || delta_ns >= PACING_VSYNC_STALE_NS) return false;
    if (vsync->period_ns == 0) return true;
    int64_t error_ns = delta_ns - vsync->period_ns;
    if (error_ns < 0) error_ns = -error_ns;
    return error_ns <= vsync->period_ns / 4;
}

// Carries out a deadline: sleep to it, begin at once to catch up, or drop a backlog of four frames or more.
pacing_decision keep_deadline(pacing_state* state, int64_t now_ns) {
    if (state->deadline_ns > now_ns) return pacing_decision{1, state->deadline_ns};
    if (now_ns - state->deadline_ns >= PACING_CATCH_UP_LIMIT_NS) state->deadline_ns = now_ns;
    return pacing_decision{0, now_ns};
}

int64_t clamp(int64_t value, int64_t limit) {
    return value > limit ? limit : value < -limit ? -limit : value;
}

}  // namespace

void pacing_vsync_report(pacing_vsync* vsync, int64_t now_ns, int is_vblank) {
    if (is_vblank) {
        if (!vsync->has_vblank || !fits_rhythm(vsync, now_ns - vsync->last_ns)) history_restart(vsync);
        history_add(vsync, now_ns);
        vsync->has_vblank = 1;
        vsync->last_ns = now_ns;
    }
    vsync->count++;
}

int pacing_vsync_display(const pacing_vsync* vsync, int64_t now_ns, pacing_display* display) {
    if (!pacing_vsync_is_locked(vsync, now_ns)) return 0;
    display->period_ns = vsync->period_ns;
    display->blank_ns = vsync->fitted_blank_ns;
    return 1;
}

int pacing_vsync_is_locked(const pacing_vsync* vsync, int64_t now_ns) {
    if (!vsync->has_vblank || vsync->history_count < PACING_VSYNC_MIN_BLANKS) return 0;
    if (now_ns - vsync->last_ns >= PACING_VSYNC_STALE_NS) return 0;
    return vsync->period_ns >= PACING_DISPLAY_PERIOD_MIN_NS && vsync->period_ns <= PACING_DISPLAY_PERIOD_MAX_NS;
}

void pacing_start(pacing_state* state, int64_t now_ns) {
    state->deadline_ns = now_ns;
    state->is_locked = 0;
}

pacing_decision pacing_next(pacing_state* state, const pacing_display* display, int64_t now_ns) {
    if (display == nullptr) {
        state->is_locked = 0;
        state->deadline_ns += PACING_FRAME_PERIOD_NS;
        return keep_deadline(state, now_ns);
    }
    state->is_locked = 1;
    const int64_t period_ns = display->period_ns;
    int64_t next_ns = state->deadline_ns + period_ns;
    // Phase error: how far the next deadline is from the nearest blank (blanks every period from blank_ns).
    int64_t past_blank_ns = (next_ns - display->blank_ns) % period_ns;
    if (past_blank_ns < 0) past_blank_ns += period_ns;
    const int64_t error_ns = past_blank_ns <= period_ns / 2 ? -past_blank_ns : period_ns - past_blank_ns;
    next_ns += clamp(error_ns / PACING_PHASE_GAIN_DIVISOR, PACING_PHASE_NUDGE_MAX_NS);
    state->deadline_ns = next_ns;
    return keep_deadline(state, now_ns);
}
