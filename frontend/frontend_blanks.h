// Which presentation ticks are the display's vertical blanks.
//
// The window asks the platform for a paint opportunity after each one (QWindow::requestUpdate). Under a compositor
// that paces clients by the display (Wayland's frame callbacks, a compositing X11 manager's frame timing) those
// opportunities come once per refresh, just after the blank; elsewhere the platform answers from a timer of its own
// (every 5 ms in Qt's default) or not at all (offscreen). Only the first kind may pace the emulator host, so a tick
// counts as a blank only once the ticks have come in an unbroken rhythm at the screen's refresh rate for half a
// second: 30 intervals in a row each within a fifth of the refresh period, their mean within 1 % of it. A tick out of
// rhythm (a missed refresh, a hidden window) is not reported; once the source was found to be the display, the ticks
// in rhythm after it are reported again at once. When 240 ticks have come without such a run the source is no
// display, and the window stops asking (the host then paces itself at 59.92 Hz).
//
// Pure functions of the tick times, so tests feed them made-up ticks.
#pragma once

#include <cstdint>

constexpr int FRONTEND_BLANKS_RUN_INTERVALS = 30;
constexpr int FRONTEND_BLANKS_GIVE_UP_TICKS = 240;

struct frontend_blank_judge {
    int64_t refresh_period_ns;  // from the screen's refresh rate
    int64_t last_tick_ns;       // 0: none yet
    int64_t run_start_ns;       // first tick of the current rhythmic run
    int run_intervals;          // intervals in the current run
    int ticks;                  // ticks seen in all
    int is_display;             // the ticks were found to be the display's blanks
};

// refresh_hz: the screen's refresh rate (QScreen::refreshRate); 0 or less: unknown, no tick is ever a blank.
void frontend_blank_judge_reset(frontend_blank_judge* judge, double refresh_hz);
// One tick at monotonic time now_ns. → 1 when it is a vertical blank to report to the host.
int frontend_blank_judge_tick(frontend_blank_judge* judge, int64_t now_ns);
// 1 when the ticks have shown they are not the display's: stop asking for them.
int frontend_blank_judge_gave_up(const frontend_blank_judge* judge);
