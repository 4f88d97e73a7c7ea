// The players' controls on the real main window over the real session (offscreen platform): F2 and F3 save and load
// the chosen slot, whose menu then shows the slot's picture and time; Pause pauses (no frames run, the title says so);
// F11 and Alt+Enter switch full screen; the Window Size items give whole multiples of the picture; F8 writes a
// 256 × 212 PNG; the title names the cartridge; a state of another cartridge is refused with a box naming both.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/main_window.h"
#include "frontend/session_backend.h"
#include "guest/guest_images.h"
#include "session/session.h"
#include "session/settings.h"
#include "session/states.h"
#include "tests/frontend/scratch_session.h"

namespace {

namespace fs = std::filesystem;

// Polls up to 400 times with 5 ms between tries, so it gives up after about two seconds.
// QTest::qWait keeps the event loop turning, which a plain sleep would not. A count already
// reached returns true at once.
bool wait_for_frames(colecosession* session, uint64_t frames) {
    for (int attempt = 0; attempt < 400; ++attempt) {
        if (colecosession_frame_count(session) >= frames) return true;
        QTest::qWait(5);
    }
    return false;
}

class PlayerWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test processes running at the same time out of each
        // other's folders.
        root_ = fs::temp_directory_path() / ("kz_frontend_player_" + std::to_string(::getpid()));
        session_ = scratch_session_new(root_, "demo", &cartridge_);
        ASSERT_NE(session_, nullptr);
        colecosession_set_int(session_, "tv_aspect", 0);
        fs::create_directories(root_ / "home");
        setenv("HOME", (root_ / "home").c_str(), 1);  // screenshots go to ~/Pictures
        ops_ = frontend_ops_for_session(session_);
        window_ = std::make_unique<MainWindow>(&ops_);
        // The hooks are lambdas without captures, so the fixture travels through the user pointer.
        // Each message lands in boxes_ as "title|text", where a test can compare it.
        window_->set_ui_hooks({this,
                               [](void* user, frontend_message_kind, const char* title, const char* text) {
                                   static_cast<PlayerWindow*>(user)->boxes_.push_back(std::string(title) + "|" + text);
                               },
                               [](void*, const char*) { return 0; }, [](void*, int) { return -1; }, [](void*) {}});
        window_->attach_session(session_);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        ASSERT_EQ(ops_.start(ops_.session, nullptr), 0) << colecosession_last_error(session_);
        // Thirty frames have run before a test body begins, so the tests act on a machine already
        // in motion.
        ASSERT_TRUE(wait_for_frames(session_, 30));
    }
    // The window goes first because it was given the address of ops_ and the session. The session
    // is stopped before it is freed, and the folder is removed last, once nothing runs from it.
    void TearDown() override {
        window_.reset();
        colecosession_stop(session_);
        colecosession_free(session_);
        unsetenv("COLECO_ROM_DIR");
        fs::remove_all(root_);
    }
    // Sends the press and the release to the picture widget, then turns the event loop for 20 ms
    // so that queued work can finish before the caller checks the result.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyPress(window_->picture(), static_cast<Qt::Key>(key), modifiers);
        QTest::keyRelease(window_->picture(), static_cast<Qt::Key>(key), modifiers);
        QTest::qWait(20);
    }

    fs::path root_;
    std::string cartridge_;
    colecosession* session_ = nullptr;
    frontend_session_ops ops_{};
    std::vector<std::string> boxes_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(PlayerWindow, SlotKeysSaveAndLoadAndTheSlotMenuShowsPictureAndTime) {
    EXPECT_TRUE(window_->windowTitle().endsWith("demo.rom")) << window_->windowTitle().toStdString();
    press(Qt::Key_F2);
    EXPECT_TRUE(window_->windowTitle().endsWith("State saved to slot 1")) << window_->windowTitle().toStdString();
    char path[1024];
    ASSERT_EQ(colecosession_state_slot_path(session_, 1, path, sizeof path), 0);
    ASSERT_TRUE(fs::exists(path));

    QMenu* slot_menu = window_->player()->slot_menu();
    // The signal is emitted by hand so that its handlers run without a menu popping up; the
    // entries are read only after it.
    emit slot_menu->aboutToShow();
    ASSERT_EQ(slot_menu->actions().size(), 9);
    EXPECT_FALSE(slot_menu->actions()[0]->icon().isNull());
    EXPECT_TRUE(slot_menu->actions()[0]->isChecked());
    EXPECT_FALSE(slot_menu->actions()[0]->text().contains("empty"));
    EXPECT_TRUE(slot_menu->actions()[1]->text().endsWith("(empty)"));
    slot_menu->actions()[1]->trigger();  // slot 2 chosen: F3 finds it empty
    press(Qt::Key_F3);
    EXPECT_TRUE(window_->windowTitle().endsWith("Slot 2 is empty")) << window_->windowTitle().toStdString();
    // Slot numbers count from 1 while the menu's actions count from 0: actions()[1] above is slot
    // 2, and choose_slot(1) goes back to the slot saved first.
    window_->player()->choose_slot(1);
    press(Qt::Key_F3);
    EXPECT_TRUE(window_->windowTitle().endsWith("State loaded from slot 1")) << window_->windowTitle().toStdString();
    // Saving, loading and finding an empty slot are all reported in the title, with no message
    // box.
    EXPECT_TRUE(boxes_.empty());
}

// Saves a state under demo.rom, restarts the session with cpu.rom and tries to load it. The
// refusal is checked on the session itself, through its return value and error text.
TEST_F(PlayerWindow, AStateOfAnotherCartridgeIsRefusedNamingBoth) {
    const std::string other = (root_ / "other.kzstate").string();
    ASSERT_EQ(colecosession_state_save(session_, other.c_str()), 0);
    const std::string cpu = (root_ / "cpu.rom").string();
    ASSERT_TRUE(scratch_write_image(cpu, "cpu"));
    colecosession_set_str(session_, "cart_path", cpu.c_str());
    // The new cart_path is set before the stop and start, so the second run begins with cpu.rom.
    ops_.stop(ops_.session);
    ASSERT_EQ(ops_.start(ops_.session, nullptr), 0);
    ASSERT_NE(colecosession_state_load(session_, other.c_str()), 0);
    const std::string reason = colecosession_last_error(session_);
    EXPECT_NE(reason.find("\"demo.rom\""), std::string::npos) << reason;
    EXPECT_NE(reason.find("\"cpu.rom\""), std::string::npos) << reason;
}

TEST_F(PlayerWindow, PauseStopsTheFramesAndSaysSoInTheTitle) {
    press(Qt::Key_Pause);
    EXPECT_TRUE(window_->player()->pause_action()->isChecked());
    // Gives a frame already under way time to end before the count is taken.
    QTest::qWait(60);
    const uint64_t paused_at = colecosession_frame_count(session_);
    // At 60 frames a second, 150 ms would add about nine frames, so an equal count shows the
    // machine stands still.
    QTest::qWait(150);
    EXPECT_EQ(colecosession_frame_count(session_), paused_at);
    QTest::qWait(static_cast<int>(FRONTEND_NOTICE_DURATION_MS) + 100);  // the notice ends; the title stays
    EXPECT_TRUE(window_->windowTitle().endsWith("demo.rom (paused)")) << window_->windowTitle().toStdString();
    press(Qt::Key_Pause);
    EXPECT_FALSE(window_->player()->pause_action()->isChecked());
    ASSERT_TRUE(wait_for_frames(session_, paused_at + 10));
}

TEST_F(PlayerWindow, HeldRewindRunsNoFramesAndPlayResumesOnRelease) {
    QTest::qWait(500);  // a few snapshots to go back to
    // Press and release are sent apart here, because press() would let go of the key at once and
    // nothing would be held.
    QTest::keyPress(window_->picture(), Qt::Key_Backspace);
    QTest::qWait(60);
    const uint64_t held_at = colecosession_frame_count(session_);
    QTest::qWait(200);
    EXPECT_EQ(colecosession_frame_count(session_), held_at);
    QTest::keyRelease(window_->picture(), Qt::Key_Backspace);
    ASSERT_TRUE(wait_for_frames(session_, held_at + 10));
}

TEST_F(PlayerWindow, FullScreenKeysAndWholeMultipleSizes) {
    press(Qt::Key_F11);
    EXPECT_TRUE(window_->isFullScreen());
    EXPECT_TRUE(window_->player()->fullscreen_action()->isChecked());
    EXPECT_FALSE(window_->menuBar()->isVisible());
    // Alt+Enter leaves the full screen that F11 entered, so both keys switch the same state.
    press(Qt::Key_Return, Qt::AltModifier);
    EXPECT_FALSE(window_->isFullScreen());
    EXPECT_TRUE(window_->menuBar()->isVisible());
    // Scale 2 of the 256 × 212 picture gives 512 × 424.
    window_->player()->set_window_scale(2);
    QTest::qWait(50);
    EXPECT_EQ(window_->picture()->size(), QSize(512, 424));
    EXPECT_GE(window_->picture()->minimumWidth(), 256);
}

TEST_F(PlayerWindow, ScreenshotIsThePictureAtTheConsolesResolution) {
    QTest::qWait(100);
    press(Qt::Key_F8);
    const std::string title = window_->windowTitle().toStdString();
    // "Screenshot: " is 12 characters long, so the file's path starts at at + 12 and runs to the
    // end of the title.
    const size_t at = title.find("Screenshot: ");
    ASSERT_NE(at, std::string::npos) << title;
    // A file that is missing or can't be decoded gives a null image of size 0 × 0, so the size
    // check covers that too.
    const QImage shot(QString::fromStdString(title.substr(at + 12)));
    EXPECT_EQ(shot.size(), QSize(256, 212));
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when QApplication is constructed, so this must be set before
    // it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
