// The real main window over the real session (offscreen platform): the open boot ROM as OS7.rom in a temporary ROM
// folder (COLECO_ROM_DIR), the CPU test cartridge as "cart_path", the adapter runtime, audio and gamepads switched off
// in the settings so the test needs no network ports or devices.
//
// What it shows: a key press in the window reaches the controller word the session hands to the emulator thread, and
// bad dropped files (a folder, a pipe, a path that vanished, a 0-byte cartridge, a sparse cartridge over 4 MiB, an
// unknown extension) each give their "Import failed" box and leave the machine running its cartridge: no restart
// (the frame count keeps growing, it is reset by every stop) and "cart_path" unchanged.
//
// Unreadable file: the tests run as root, so a mode-000 file would read fine. A FIFO stands in for it (opening it for
// reading with no writer would block the UI thread for good) and a dangling symbolic link for a file that vanished
// between the drop and the import.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "frontend/main_window.h"
#include "frontend/session_backend.h"
#include "guest/guest_images.h"
#include "input/input.h"
#include "session/session.h"
#include "session/settings.h"
#include "tests/frontend/scratch_session.h"

namespace {

namespace fs = std::filesystem;

// Controller words from the console's wiring (active low): idle 0x7F7F; keypad key k in bits 3-0 with bits 6-4 high;
// Up clears bit 8.
constexpr uint16_t IDLE_WORD = 0x7F7F;
constexpr uint16_t KEYPAD_5_WORD = 0x7F75;
constexpr uint16_t UP_WORD = 0x7E7F;
constexpr uint64_t CARTRIDGE_SIZE_LIMIT_BYTES = 4u * 1024 * 1024;

// Waits, with the event loop turning, until the host has run at least `frames` frames since its last start.
bool wait_for_frames(colecosession* session, uint64_t frames) {
    for (int attempt = 0; attempt < 400; ++attempt) {
        if (colecosession_frame_count(session) >= frames) return true;
        QTest::qWait(5);
    }
    return false;
}

struct recorded_boxes {
    std::vector<std::string> texts;
    frontend_ui_hooks hooks() {
        return {this,
                [](void* user, frontend_message_kind, const char* title, const char* text) {
                    static_cast<recorded_boxes*>(user)->texts.push_back(std::string(title) + "|" + text);
                },
                [](void*, const char*) { return 0; }, [](void*, int) { return -1; }, [](void*) {}};
    }
};

class RealSessionWindow : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("kz_frontend_real_" + std::to_string(::getpid()));
        session_ = scratch_session_new(root_, "cpu", &cartridge_);
        ASSERT_NE(session_, nullptr);
        ops_ = frontend_ops_for_session(session_);
        window_ = std::make_unique<MainWindow>(&ops_);
        window_->set_ui_hooks(boxes_.hooks());
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        ASSERT_EQ(ops_.start(ops_.session, nullptr), 0) << colecosession_last_error(session_);
        ASSERT_TRUE(wait_for_frames(session_, 5));
    }
    void TearDown() override {
        window_.reset();
        colecosession_stop(session_);
        colecosession_free(session_);
        unsetenv("COLECO_ROM_DIR");
        fs::remove_all(root_);
    }
    void drop(const std::string& path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window_.get(), &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window_.get(), &event);
        for (int waited = 0; window_->is_importing() && waited < 10000; waited += 5)  // the window's import worker
            QTest::qWait(5);
        ASSERT_FALSE(window_->is_importing());
    }

    fs::path root_;
    std::string cartridge_;
    colecosession* session_ = nullptr;
    frontend_session_ops ops_{};
    recorded_boxes boxes_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(RealSessionWindow, KeyPressesReachTheControllerWord) {
    ASSERT_EQ(colecosession_controller_word(session_, 0), IDLE_WORD);
    QTest::keyPress(window_->picture(), Qt::Key_5);
    EXPECT_EQ(colecosession_controller_word(session_, 0), KEYPAD_5_WORD);
    QTest::keyRelease(window_->picture(), Qt::Key_5);
    EXPECT_EQ(colecosession_controller_word(session_, 0), IDLE_WORD);

    QTest::keyPress(window_->picture(), Qt::Key_Up);
    EXPECT_EQ(colecosession_controller_word(session_, 0), UP_WORD);
    // Losing the window (here: opening a menu) lets go of every key the keyboard holds.
    Q_EMIT window_->menuBar()->actions().front()->menu()->aboutToShow();
    EXPECT_EQ(colecosession_controller_word(session_, 0), IDLE_WORD);
    QTest::keyRelease(window_->picture(), Qt::Key_Up);
    EXPECT_EQ(colecosession_controller_word(session_, 0), IDLE_WORD);
}

TEST_F(RealSessionWindow, BadDropsWarnAndLeaveTheMachineRunningItsCartridge) {
    fs::create_directories(root_ / "folder");
    fs::create_directories(root_ / "folder.col");
    ASSERT_EQ(mkfifo((root_ / "pipe.col").c_str(), 0644), 0);
    fs::create_symlink(root_ / "gone-target.col", root_ / "gone.col");
    std::ofstream(root_ / "empty.rom").close();
    {
        std::ofstream huge(root_ / "huge.col", std::ios::binary);
        huge.seekp(static_cast<std::streamoff>(CARTRIDGE_SIZE_LIMIT_BYTES));
        huge.put('\0');  // 4 MiB + 1 byte, all but the last a hole
    }
    std::ofstream(root_ / "notes.txt") << "not a cartridge\n";
    const std::string carts = colecosession_carts_path(session_);

    const struct {
        const char* name;
        std::string box;
    } cases[] = {
        {"folder",
         "Import failed|Don't know what folder is. Cartridges are .rom, .col or .bin; disk images go to Korvane's SD "
         "folder."},
        {"folder.col", "Import failed|Could not copy folder.col to " + carts},
        {"pipe.col",
         "Import failed|pipe.col is not a regular file (a pipe, socket or device), so there is nothing to "
         "import."},
        {"gone.col", "Import failed|Could not copy gone.col to " + carts},
        {"empty.rom", "Import failed|empty.rom is empty (0 bytes): it is not a cartridge."},
        {"huge.col",
         "Import failed|huge.col is larger than 4 MiB, more than any cartridge this console takes; it was "
         "not imported."},
        {"notes.txt",
         "Import failed|Don't know what notes.txt is. Cartridges are .rom, .col or .bin; disk images go to Korvane's "
         "SD folder."},
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.name);
        boxes_.texts.clear();
        const uint64_t frames_before = colecosession_frame_count(session_);
        drop((root_ / bad.name).string());
        EXPECT_EQ(boxes_.texts, std::vector<std::string>{bad.box});
        EXPECT_TRUE(colecosession_is_running(session_));
        EXPECT_STREQ(colecosession_get_str(session_, "cart_path", ""), cartridge_.c_str());
        EXPECT_TRUE(wait_for_frames(session_, frames_before + 3)) << "the machine was restarted or stopped";
    }
    // Nothing was left in the cartridge folder.
    EXPECT_TRUE(fs::is_empty(carts));
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
