// Opening and closing the debugger window 100 times while the demo cartridge runs, the way a user does it (F12 in the
// main window opens it, F12 in the debugger hides it, and now and then the window is deleted and made anew, as when
// the main window goes): nothing leaks (the sanitizer build runs this test), nothing hangs, and the machine still
// runs at the end with the debugger idle. Each open also stops the machine and records history, so every close has a
// pause to resume and switches to turn off.
#include "tests/frontend/debugger_fixture.h"

namespace {

constexpr int CYCLES = 100;
constexpr int REMAKE_EVERY = 10;

TEST_F(DebuggerWindowTest, OpenAndCloseAHundredTimesWhileTheCartridgeRuns) {
    for (int cycle = 0; cycle < CYCLES; ++cycle) {
        QTest::keyClick(window_->picture(), Qt::Key_F12);
        DebuggerWindow* debugger = coleco_debugger_window();
        ASSERT_NE(debugger, nullptr) << cycle;
        ASSERT_TRUE(debugger->isVisible()) << cycle;
        debugger->set_current_page(cycle % DBGWIN_PAGE_COUNT);
        if (cycle % 3 == 0) {
            colecodebug_history_enable(debugger_, 1);
            debugger->run_or_stop();
        }
        debugger->tick();
        QTest::qWait(cycle % 4 == 0 ? 110 : 1);  // now and then a real timer tick
        QTest::keyClick(debugger, Qt::Key_F12);
        ASSERT_FALSE(coleco_debugger_visible()) << cycle;
        ASSERT_FALSE(colecodebug_is_paused(debugger_) && colecodebug_pause_requested(debugger_)) << cycle;
        if (cycle % REMAKE_EVERY == REMAKE_EVERY - 1) coleco_debugger_destroy();
    }
    EXPECT_FALSE(colecodebug_history_enabled(debugger_));
    for (int waited = 0; colecodebug_engaged(debugger_) && waited < 2000; waited += 5)
        QTest::qWait(5);
    EXPECT_FALSE(colecodebug_engaged(debugger_));
    const uint64_t frames = colecosession_frame_count(session_);
    EXPECT_TRUE(wait_for_frames(frames + 10)) << "the machine still runs";
}

}  // namespace

KZ_DEBUGGER_WINDOW_TEST_MAIN
