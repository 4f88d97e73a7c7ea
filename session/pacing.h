// Frame pacing of the emulator host thread, as pure functions of a monotonic time in nanoseconds.
//
// The host runs one console frame, then asks these functions when to begin the next one. The console's own frame
// rate is 3,579,545 Hz / 59,736 T-states per frame = 59.92 Hz (16,688,155 ns). When the front end reports the display's
// vertical blanks, and they arrive regularly at a rate near the console's (15,353,103 to 18,023,206 ns apart,
// i.e. 55.5-65.1 Hz) and recently (within 250 ms), the host locks onto them; otherwise it free-runs on its own clock.
//
// The vsync record is shared between the presentation thread (reports) and the emulator thread (decisions): the
// caller holds its vsync lock around every call that takes it. The pacing record belongs to the emulator thread.
// Nothing here reads a clock or sleeps: the host passes the time in and carries out the decision, so tests drive it
// with made-up times.
#pragma once

#include <cstdint>

constexpr int64_t PACING_FRAME_PERIOD_NS = 16688155;      // 59,736 / 3,579,545 s
constexpr int64_t PACING_VSYNC_STALE_NS = 250000000;      // a report at least this old no longer locks
constexpr int64_t PACING_VSYNC_PERIOD_MIN_NS = 15353103;  // 65.1 Hz
constexpr int64_t PACING_VSYNC_PERIOD_MAX_NS = 18023206;  // 55.5 Hz
constexpr int64_t PACING_VSYNC_WAIT_NS = 33376310;        // two frames: longer without a blank means free-running
constexpr int64_t PACING_EARLY_VSYNC_NS = 8344077;        // half a frame
constexpr int64_t PACING_CATCH_UP_LIMIT_NS = 66752621;    // four frames of backlog are dropped, not run in a burst

struct pacing_vsync {
    int has_vblank;     // a real vertical blank was reported since the host was loaded
    int64_t last_ns;    // time of the last one
    int64_t period_ns;  // smoothed interval; 0 = unknown
    uint64_t count;     // bumped by every report (and by a stop, to wake the emulator thread)
};

struct pacing_state {
    int64_t deadline_ns;
    int resync;  // the last frame began on a vertical blank: free-running restarts from now
    uint64_t last_seen_vsync_count;
};

struct pacing_decision {
    int is_sleep;  // 1: sleep until wake_ns, then begin the next frame; 0: begin at once
    int64_t wake_ns;
};

// A report from the presentation thread. is_vblank 0 only counts (it wakes a waiting thread).
void pacing_vsync_report(pacing_vsync* vsync, int64_t now_ns, int is_vblank);
// 1 when the next frame is to wait for a vertical blank.
int pacing_vsync_is_locked(const pacing_vsync* vsync, int64_t now_ns);

void pacing_start(pacing_state* state, int64_t now_ns);
// A vertical blank arrived while the thread waited for it (the caller stores the new count itself).
pacing_decision pacing_after_vblank(pacing_state* state, int64_t frame_start_ns, int64_t now_ns);
// Free-running: no lock, or the wait for a blank timed out.
pacing_decision pacing_free_run(pacing_state* state, int64_t now_ns);
