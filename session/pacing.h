// Frame pacing of the emulator host thread, as pure functions of a monotonic time in nanoseconds.
//
// The host runs one console frame, then asks these functions when to begin the next one. Frames begin on a chain of
// deadlines, each one period after the last (never after the moment the thread happened to wake, so wake-up
// latency never adds up). The period is the console's own, 3,579,545 Hz / 59,736 T-states = 59.92 Hz (16,688,155 ns),
// unless the display's vertical blanks can lead.
//
// Locked to the display: the front end reports vertical blanks. Through the last 64 of them (at least 33 in a row,
// each interval within a quarter of the period) the host fits a straight line, which gives the display's period and
// the time of the newest blank with the reports' own jitter averaged out. While that period
// lies within the window below and the newest report is under 250 ms old, each deadline is the previous one plus the
// display's period, nudged toward the nearest blank by an eighth of the phase error, at most 100 µs a frame: frames
// then run at exactly the display's rate and begin just after its blanks, and a late wake-up or a late report moves
// nothing. Otherwise, or when the reports stop, the chain carries on at 59.92 Hz from where it stands.
//
// The window: running at the display's rate makes the console produce sound that much faster or slower than the
// sound card plays it. The audio ring's rate control (session/audio_ring.h) stretches by at most ±0.5 % and settles
// at a fill of 2,205 × (1 + (rate ratio − 1) / 0.005) samples. Displays from 0.15 % slower to 0.4 % faster than the
// console (59.83-60.16 Hz: 60 Hz, 59.94 Hz and the console's own 59.92 Hz among them) keep that fill between 1,540
// and 3,970 samples, clear of running dry between the sound card's pulls; any other display is not followed.
//
// The vsync record is shared between the presentation thread (reports) and the emulator thread (decisions): the
// caller holds its vsync lock around every call that takes it. The pacing record belongs to the emulator thread.
// Nothing here reads a clock or sleeps: the host passes the time in and carries out the decision, so tests drive it
// with made-up times.
#pragma once

#include <cstdint>

constexpr int64_t PACING_FRAME_PERIOD_NS = 16688155;        // 59,736 / 3,579,545 s
constexpr int64_t PACING_VSYNC_STALE_NS = 250000000;        // a report at least this old no longer leads
constexpr int64_t PACING_DISPLAY_PERIOD_MIN_NS = 16621668;  // the console's period / 1.004: 60.16 Hz
constexpr int64_t PACING_DISPLAY_PERIOD_MAX_NS = 16713225;  // the console's period / 0.9985: 59.83 Hz
constexpr int PACING_VSYNC_HISTORY = 64;                    // blanks the display's period and phase are measured over
constexpr int PACING_VSYNC_MIN_BLANKS = 33;                 // blanks in a row before the display leads (about 0.55 s)
constexpr int64_t PACING_PHASE_NUDGE_MAX_NS = 100000;       // the most a deadline moves toward a blank in one frame
constexpr int PACING_PHASE_GAIN_DIVISOR = 8;                // a frame moves an eighth of the phase error
constexpr int64_t PACING_CATCH_UP_LIMIT_NS = 66752621;      // four frames of backlog are dropped, not run in a burst

struct pacing_vsync {
    int has_vblank;                            // a real vertical blank was reported since the host was loaded
    int64_t last_ns;                           // time of the last one
    int64_t period_ns;                         // the display's period measured over the blanks in history; 0 = unknown
    int64_t fitted_blank_ns;                   // the newest blank's time on the line fitted through the history
    uint64_t count;                            // bumped by every report (and by a stop, to wake the emulator thread)
    int64_t history_ns[PACING_VSYNC_HISTORY];  // the latest blanks in a row, a ring
    int history_count;                         // how many of them are valid (0 … PACING_VSYNC_HISTORY)
    int history_next;                          // where the next one goes
};

// What the emulator thread needs of a display that leads: its period and the time of a blank.
struct pacing_display {
    int64_t period_ns;
    int64_t blank_ns;  // the newest blank, on the line fitted through the history (report jitter smoothed out)
};

struct pacing_state {
    int64_t deadline_ns;  // when the frame that just ran was due to begin
    int is_locked;        // the last deadline followed the display
};

struct pacing_decision {
    int is_sleep;  // 1: sleep until wake_ns, then begin the next frame; 0: begin at once
    int64_t wake_ns;
};

// A report from the presentation thread. is_vblank 0 only counts (it wakes a waiting thread).
void pacing_vsync_report(pacing_vsync* vsync, int64_t now_ns, int is_vblank);
// 1 when the display leads the next frame; then *display is filled in.
int pacing_vsync_display(const pacing_vsync* vsync, int64_t now_ns, pacing_display* display);
// 1 when the display leads (pacing_vsync_display without the details).
int pacing_vsync_is_locked(const pacing_vsync* vsync, int64_t now_ns);

void pacing_start(pacing_state* state, int64_t now_ns);
// After a frame: the next deadline and what to do about it. display: the leading display, or null to free-run.
pacing_decision pacing_next(pacing_state* state, const pacing_display* display, int64_t now_ns);
