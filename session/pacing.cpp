// Frame pacing decisions: see pacing.h for the model and the constants' origins.
#include "session/pacing.h"

namespace {

// Advance the deadline by one console frame and decide: sleep to it, catch up at once, or drop the backlog.
pacing_decision advance_deadline(pacing_state* state, int64_t now_ns) {
    state->deadline_ns += PACING_FRAME_PERIOD_NS;
    if (state->deadline_ns > now_ns) return pacing_decision{1, state->deadline_ns};
    if (now_ns - state->deadline_ns >= PACING_CATCH_UP_LIMIT_NS) state->deadline_ns = now_ns;
    return pacing_decision{0, now_ns};
}

}  // namespace

void pacing_vsync_report(pacing_vsync* vsync, int64_t now_ns, int is_vblank) {
    if (is_vblank) {
        if (vsync->has_vblank) {
            int64_t delta_ns = now_ns - vsync->last_ns;
            if (delta_ns < 1 || delta_ns >= PACING_VSYNC_STALE_NS) {
                vsync->period_ns = 0;
            } else if (vsync->period_ns == 0) {
                vsync->period_ns = delta_ns;
            } else {
                // One eighth of the error per blank: a smoothing that follows a real refresh rate within a second
                // and shrugs off one late compositor tick. C++ division truncates toward zero, as intended.
                vsync->period_ns += (delta_ns - vsync->period_ns) / 8;
            }
        }
        vsync->has_vblank = 1;
        vsync->last_ns = now_ns;
    }
    vsync->count++;
}

int pacing_vsync_is_locked(const pacing_vsync* vsync, int64_t now_ns) {
    if (!vsync->has_vblank) return 0;
    if (now_ns - vsync->last_ns >= PACING_VSYNC_STALE_NS) return 0;
    return vsync->period_ns >= PACING_VSYNC_PERIOD_MIN_NS && vsync->period_ns <= PACING_VSYNC_PERIOD_MAX_NS;
}

void pacing_start(pacing_state* state, int64_t now_ns) {
    state->deadline_ns = now_ns;
    state->resync = 0;
    state->last_seen_vsync_count = 0;
}

pacing_decision pacing_after_vblank(pacing_state* state, int64_t frame_start_ns, int64_t now_ns) {
    if (now_ns - frame_start_ns < PACING_EARLY_VSYNC_NS) {
        // The blank came soon after the frame began (a display faster than the console, or a frame that ran short):
        // never let a frame take less than one console period.
        state->deadline_ns = frame_start_ns;
        return advance_deadline(state, now_ns);
    }
    state->deadline_ns = now_ns;
    state->resync = 1;
    return pacing_decision{0, now_ns};
}

pacing_decision pacing_free_run(pacing_state* state, int64_t now_ns) {
    if (state->resync) state->deadline_ns = now_ns;
    state->resync = 0;
    return advance_deadline(state, now_ns);
}
