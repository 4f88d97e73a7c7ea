// The real main window over a real session with the debugger installed, for the debugger window's GUI tests
// (offscreen platform): the open boot ROM as OS7.rom in a temporary ROM folder (COLECO_ROM_DIR), the demo cartridge
// (a main loop that waits for each frame's interrupt, calls its update routines and writes its variables to RAM) as
// "cart_path", and the adapter runtime, audio and gamepads off so nothing needs network ports or devices.
//
// The debugger object lives for the whole process, as in the program: each test ends by deleting the window and
// clearing the breakpoints and watches it left.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "debugger/debugger.h"
#include "debugger/memtools.h"
#include "frontend/debugger_window.h"
#include "frontend/main_window.h"
#include "frontend/session_backend.h"
#include "guest/guest_images.h"
#include "session/session.h"
#include "session/settings.h"
#include "tests/frontend/scratch_session.h"

class DebuggerWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() / ("kz_dbgwin_" + std::to_string(::getpid()));
        session_ = scratch_session_new(root_, "demo");
        ASSERT_NE(session_, nullptr);
        ops_ = frontend_ops_for_session(session_);
        window_ = std::make_unique<MainWindow>(&ops_);
        window_->attach_session(session_);
        window_->set_ui_hooks({this,
                               [](void* user, frontend_message_kind, const char* title, const char* text) {
                                   static_cast<DebuggerWindowTest*>(user)->boxes_.push_back(std::string(title) + "|" +
                                                                                           text);
                               },
                               [](void*, const char*) { return 0; }, [](void*, int) { return -1; }, [](void*) {}});
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        ASSERT_EQ(ops_.start(ops_.session, nullptr), 0) << colecosession_last_error(session_);
        debugger_ = colecosession_debugger(session_);
        ASSERT_NE(debugger_, nullptr);
        ASSERT_TRUE(wait_for_frames(30));
    }
    void TearDown() override {
        coleco_debugger_destroy();
        if (debugger_) {
            colecodebug_breakpoint_clear(debugger_);
            colecodebug_trace_enable(debugger_, 0);
            colecodebug_history_enable(debugger_, 0);
            colecodebug_resume(debugger_);
        }
        colecowatch_clear();
        window_.reset();
        colecosession_stop(session_);
        colecosession_free(session_);
        unsetenv("COLECO_ROM_DIR");
        std::filesystem::remove_all(root_);
    }

    // Waits, with the event loop turning, until the host has run at least `frames` frames since its start.
    bool wait_for_frames(uint64_t frames) {
        for (int attempt = 0; attempt < 1000; ++attempt) {
            if (colecosession_frame_count(session_) >= frames) return true;
            QTest::qWait(5);
        }
        return false;
    }
    // Waits for a stop newer than `serial` (up to 10 s), the event loop turning.
    bool wait_for_stop(uint64_t serial) {
        for (int attempt = 0; attempt < 2000; ++attempt) {
            if (colecodebug_is_paused(debugger_) && colecodebug_stop_serial(debugger_) != serial) return true;
            QTest::qWait(5);
        }
        return false;
    }
    DebuggerWindow* open_debugger() {
        window_->run_command(FRONTEND_CMD_DEBUGGER);
        DebuggerWindow* debugger = coleco_debugger_window();
        EXPECT_NE(debugger, nullptr);
        if (debugger) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(debugger));
        }
        return debugger;
    }
    // Stops the machine with the toolbar's Run / Stop and waits until it is parked.
    void stop(DebuggerWindow* debugger) {
        const uint64_t serial = colecodebug_stop_serial(debugger_);
        if (!colecodebug_is_paused(debugger_)) debugger->run_or_stop();
        ASSERT_TRUE(wait_for_stop(serial) || colecodebug_is_paused(debugger_));
        debugger->resync();
    }
    uint16_t pc() {
        adamcore_regs regs{};
        colecodebug_get_regs(debugger_, &regs);
        return regs.pc;
    }

    std::filesystem::path root_;
    colecosession* session_ = nullptr;
    colecodebug* debugger_ = nullptr;
    frontend_session_ops ops_{};
    std::vector<std::string> boxes_;
    std::unique_ptr<MainWindow> window_;

private:
};

// The test program's main: the offscreen platform, no sound device, the debugger installed as the program does.
#define KZ_DEBUGGER_WINDOW_TEST_MAIN                      \
    int main(int argc, char** argv) {                     \
        qputenv("QT_QPA_PLATFORM", "offscreen");          \
        setenv("SDL_AUDIODRIVER", "dummy", 1);            \
        colecodebug_install();                            \
        QApplication application(argc, argv);             \
        ::testing::InitGoogleTest(&argc, argv);           \
        return RUN_ALL_TESTS();                           \
    }
