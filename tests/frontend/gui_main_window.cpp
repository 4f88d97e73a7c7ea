// The real main window under the offscreen platform, driving a scripted session: menu texts, the two display toggles
// and their persistence, a key press reaching the controller, a three-file drop in order (imported off the UI thread,
// each file examined once, the busy cursor while one is slow), Eject, the picture.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include "fake_session.h"
#include "frontend/main_window.h"

namespace {

// Runs the event loop until `done` holds or the time-out passes. → whether it holds (QTest's QTRY_ macros report to
// QTest, not to GoogleTest).
template <typename Condition>
bool wait_until(Condition done, int timeout_ms) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < timeout_ms)
        QTest::qWait(5);
    return done();
}

struct quiet_ui {
    std::vector<std::string> boxes;
    frontend_ui_hooks hooks() {
        return {this,
                [](void* user, frontend_message_kind, const char* title, const char* text) {
                    static_cast<quiet_ui*>(user)->boxes.push_back(std::string(title) + "|" + text);
                },
                [](void*, const char*) { return 0; }, [](void*, int) { return -1; }, [](void*) {}};
    }
};

class MainWindowGui : public ::testing::Test {
protected:
    void SetUp() override {
        fake.bound_keys = {'a'};
        ops = fake.ops();
        window = std::make_unique<MainWindow>(&ops);
        window->set_ui_hooks(ui.hooks());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    fake_session fake;
    frontend_session_ops ops{};
    quiet_ui ui;
    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowGui, MenusCarryTheirTextsAndStates) {
    QStringList titles;
    for (QAction* menu : window->menuBar()->actions())
        titles << menu->text();
    EXPECT_EQ(titles, (QStringList{"&Machine", "&View", "&Korvane", "&Help"}));
    EXPECT_EQ(window->action_for(FRONTEND_CMD_CONTROLLERS)->text(), "&Controllers\tF9");
    EXPECT_TRUE(window->action_for(FRONTEND_CMD_CONTROLLERS)->isEnabled());
    EXPECT_TRUE(window->action_for(FRONTEND_CMD_SETTINGS)->isEnabled());
    EXPECT_TRUE(window->action_for(FRONTEND_CMD_DEBUGGER)->isEnabled());
    EXPECT_TRUE(window->action_for(FRONTEND_CMD_EJECT_CARTRIDGE)->isEnabled());
    EXPECT_TRUE(window->action_for(FRONTEND_CMD_TV_ASPECT)->isChecked()) << "TV aspect defaults on";
    EXPECT_FALSE(window->action_for(FRONTEND_CMD_SMOOTH_SCALING)->isChecked());
}

TEST_F(MainWindowGui, DisplayTogglesPersistIntoTheNextWindow) {
    window->action_for(FRONTEND_CMD_TV_ASPECT)->trigger();
    window->action_for(FRONTEND_CMD_SMOOTH_SCALING)->trigger();
    EXPECT_EQ(fake.ints["tv_aspect"], 0);
    EXPECT_EQ(fake.ints["smooth"], 1);
    MainWindow next(&ops);
    EXPECT_FALSE(next.action_for(FRONTEND_CMD_TV_ASPECT)->isChecked());
    EXPECT_TRUE(next.action_for(FRONTEND_CMD_SMOOTH_SCALING)->isChecked());
    EXPECT_FALSE(next.is_tv_aspect());
}

TEST_F(MainWindowGui, KeyPressReachesTheSession) {
    QTest::keyPress(window->picture(), Qt::Key_A);
    QTest::keyRelease(window->picture(), Qt::Key_A);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"key:0x61:down", "key:0x61:up"}));
}

TEST_F(MainWindowGui, DropOfThreeFilesLoadsThemInOrderThenEjectGoesToConfig) {
    QMimeData data;
    data.setUrls(
        {QUrl::fromLocalFile("/d/one.col"), QUrl::fromLocalFile("/d/two.dsk"), QUrl::fromLocalFile("/d/three.col")});
    // The platform sends an enter before the drop; the application routes the drop to the widget that accepted it.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    ASSERT_TRUE(wait_until([&] { return !window->is_importing(); }, 5000));
    std::vector<std::string> imports;
    for (const std::string& call : fake.calls) {
        if (call.rfind("import_media:", 0) == 0) imports.push_back(call);
    }
    EXPECT_EQ(imports, (std::vector<std::string>{"import_media:/d/one.col", "import_media:/d/two.dsk",
                                                 "import_media:/d/three.col"}));
    EXPECT_EQ(fake.strs["cart_path"], "/carts//d/three.col");
    EXPECT_EQ(fake.kind_calls, (std::map<std::string, int>{{"/d/one.col", 1}, {"/d/two.dsk", 1}, {"/d/three.col", 1}}));

    fake.calls.clear();
    window->action_for(FRONTEND_CMD_EJECT_CARTRIDGE)->trigger();
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"set_str:cart_path=", "flush", "reset_to_config"}));
}

TEST_F(MainWindowGui, ASlowImportLeavesTheWindowResponsiveWithABusyCursor) {
    fake.hold_imports = true;
    window->load_media("/d/big.dsk");
    window->load_media("/d/next.col");  // waits its turn
    EXPECT_TRUE(window->is_importing());

    // The UI thread keeps handling events: a timer fires on time while the import is stuck.
    bool fired = false;
    QTimer::singleShot(50, [&] { fired = true; });
    EXPECT_TRUE(wait_until([&] { return fired; }, 1000));
    ASSERT_TRUE(wait_until([] { return QGuiApplication::overrideCursor() != nullptr; }, 2000));
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);

    fake.hold_imports = false;
    ASSERT_TRUE(wait_until([&] { return !window->is_importing(); }, 5000));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    std::vector<std::string> imports;
    for (const std::string& call : fake.calls) {
        if (call.rfind("import_media:", 0) == 0) imports.push_back(call);
    }
    EXPECT_EQ(imports, (std::vector<std::string>{"import_media:/d/big.dsk", "import_media:/d/next.col"}));
    EXPECT_EQ(ui.boxes.front(), "Imported|Copied to Korvane's SD folder. Mount it from the CONFIG client.");
    EXPECT_EQ(fake.strs["cart_path"], "/carts//d/next.col");
}

TEST_F(MainWindowGui, NoticeEndsOnTheSystemTimerAndPictureShowsNewFrames) {
    static uint32_t now_ms = 0xFFFFF000u;
    window->set_tick_source([] { return now_ms; });
    window->run_command(FRONTEND_CMD_RESET_CONSOLE);
    EXPECT_EQ(window->windowTitle(), "Korvane Zu ColecoVision - Console reset");
    now_ms += 3999;
    window->on_system_timer();
    EXPECT_EQ(window->windowTitle(), "Korvane Zu ColecoVision - Console reset");
    now_ms += 1;  // past the tick's wrap
    window->on_system_timer();
    EXPECT_EQ(window->windowTitle(), "Korvane Zu ColecoVision");

    // The runtime had to move off the usual ports: the title says so once, not again at every restart.
    fake.port_notice = "Korvane on ports 40123 and 40124: 11502 and 11503 are in use by another program";
    window->on_system_timer();
    EXPECT_EQ(window->windowTitle(), QString::fromStdString("Korvane Zu ColecoVision - " + fake.port_notice));
    now_ms += 4000;
    window->on_system_timer();
    EXPECT_EQ(window->windowTitle(), "Korvane Zu ColecoVision");
    window->on_system_timer();
    EXPECT_EQ(window->windowTitle(), "Korvane Zu ColecoVision");

    EXPECT_FALSE(window->picture()->present()) << "no frame published yet";
    std::fill(fake.frame.begin(), fake.frame.end(), uint16_t{0xF800});
    fake.frame_serial = 1;
    EXPECT_TRUE(window->picture()->present());
    EXPECT_EQ(window->picture()->image().pixel(100, 100) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_FALSE(window->picture()->present()) << "same serial: nothing new";
}

TEST_F(MainWindowGui, PlatformTimerTicksAreNeverReportedAsVerticalBlanks) {
    // Offscreen, paint opportunities come from Qt's 5 ms timer, not from a display: the window soon stops asking for
    // them and has reported no vertical blank, so the host keeps its own 59.92 Hz.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !window->is_probing_blanks(); }, 5000));
    EXPECT_EQ(window->blanks_reported(), 0);
    EXPECT_EQ(fake.vsync_reports.load(), 0);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
