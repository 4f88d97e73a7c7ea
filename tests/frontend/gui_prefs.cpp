// The Settings window over the real session and the real main window (offscreen): every control round-trips through
// the settings file, the address is checked on closing, a change restarts the session once the window closes, the
// gamepad list and its choice box drive the real gamepad layer (SDL2 virtual joysticks), the ROMs page reports the
// BIOS, F1, Ctrl+Shift+H and Help open the help for the tab in view, and no two controls of a page overlap or cut
// their text.
#include <SDL.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

#include "frontend/controllers_window.h"
#include "frontend/help_window.h"
#include "frontend/prefs_window.h"
#include "input/bindings.h"
#include "input/input.h"
#include "input/pad_assign.h"
#include "windows_fixture.h"

namespace {

class PrefsGui : public WindowsTest {
protected:
    void TearDown() override {
        coleco_help_destroy();
        WindowsTest::TearDown();
    }
    // The window with recording hooks (no restart), as the tests of its own behaviour want it.
    PrefsWindow* open() {
        const coleco_prefs_hooks hooks{
            this,
            [](void* user, QWidget*, int is_from_folder) {
                static_cast<PrefsGui*>(user)->imports_.push_back(is_from_folder);
            },
            [](void* user, int is_changed) { static_cast<PrefsGui*>(user)->closed_.push_back(is_changed); },
            [](void* user, QWidget*, const char* title, const char* text) {
                static_cast<PrefsGui*>(user)->boxes_.push_back(std::string(title) + "|" + text);
            }};
        coleco_prefs_show(window_.get(), session_, hooks);
        PrefsWindow* prefs = coleco_prefs_window();
        EXPECT_NE(prefs, nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(prefs));
        return prefs;
    }
    std::vector<int> imports_;
    std::vector<int> closed_;
};

TEST_F(PrefsGui, EveryControlRoundTripsThroughTheSettingsFile) {
    PrefsWindow* prefs = open();
    const struct {
        int id;
        const char* key;
        bool is_initially_checked;
    } boxes[] = {{101, "sgm", true},
                 {119, "console_timing", false},
                 {103, "enable_korvane", false},
                 {104, "korvane_external", false},
                 {106, "enable_audio", false},
                 {107, "enable_gamepad", false},
                 {108, "swap_buttons", false}};
    for (const auto& box : boxes) {
        SCOPED_TRACE(box.key);
        QCheckBox* control = prefs->checkbox(box.id);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->isChecked(), box.is_initially_checked);
        control->click();
        EXPECT_EQ(settings_file()[box.key], box.is_initially_checked ? "0" : "1");
    }
    EXPECT_TRUE(prefs->address_box()->isEnabled()) << "enabled with Use external Korvane";
    // The session's next start reads what the window wrote.
    colecosession_opts opts{};
    colecosession_default_opts(session_, &opts);
    EXPECT_EQ(opts.console_timing, 1);
    EXPECT_EQ(opts.sgm, 0);
    EXPECT_TRUE(prefs->checkbox(119)->toolTip().contains("wait state on every opcode fetch"));
    prefs->palette_box()->setCurrentIndex(3);
    EXPECT_EQ(settings_file()["palette"], "3");
    prefs->address_box()->setText("  127.0.0.1:1\t");
    EXPECT_TRUE(prefs->close());
    EXPECT_EQ(settings_file()["korvane_external_addr"], "127.0.0.1:1");
    EXPECT_EQ(closed_, std::vector<int>{1});
    QTest::qWait(0);  // the closed window is deleted by the event loop

    // A new window reads every control back from the settings.
    prefs = open();
    for (const auto& box : boxes)
        EXPECT_EQ(prefs->checkbox(box.id)->isChecked(), !box.is_initially_checked) << box.key;
    EXPECT_EQ(prefs->palette_box()->currentIndex(), 3);
    EXPECT_EQ(prefs->address_box()->text(), "127.0.0.1:1");
    // Opening it again only brings it forward.
    EXPECT_EQ(open(), prefs);
    // Unchecking the external adapter disables the address box again.
    prefs->checkbox(104)->click();
    EXPECT_FALSE(prefs->address_box()->isEnabled());
    // Escape closes it like Close.
    closed_.clear();
    QTest::keyClick(prefs, Qt::Key_Escape);
    EXPECT_EQ(closed_, std::vector<int>{1});
    QTest::qWait(0);
    EXPECT_EQ(coleco_prefs_window(), nullptr);
}

TEST_F(PrefsGui, TheAddressIsCheckedOnClosing) {
    const struct {
        const char* text;
        bool is_external;
        bool is_closing;
        const char* stored;
    } cases[] = {
        {"", true, true, ""},                          // empty: the default address applies
        {"127.0.0.1:0", true, false, ""},              // port 0
        {"127.0.0.1:65536", true, false, ""},          // port above 65535
        {"no port:", true, false, ""},                 // nothing after the colon
        {" 127.0.0.1:9000 ", true, true, "127.0.0.1:9000"},
        {"127.0.0.1:0", false, true, "127.0.0.1:9000"},  // not used: accepted, nothing stored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        boxes_.clear();
        PrefsWindow* prefs = open();
        if (prefs->checkbox(104)->isChecked() != c.is_external) prefs->checkbox(104)->click();
        prefs->tabs()->setCurrentIndex(PREFS_PAGE_ROMS);
        prefs->address_box()->setText(c.text);
        EXPECT_EQ(prefs->close(), c.is_closing);
        if (!c.is_closing) {
            EXPECT_EQ(boxes_, std::vector<std::string>{"External Korvane|That is not an address:port.\n\nExample: "
                                                       "127.0.0.1:11502"});
            EXPECT_TRUE(prefs->isVisible());
            EXPECT_EQ(prefs->tabs()->currentIndex(), PREFS_PAGE_MACHINE);
            prefs->address_box()->setText("");
            ASSERT_TRUE(prefs->close());
        } else {
            EXPECT_TRUE(boxes_.empty());
        }
        QTest::qWait(0);
        EXPECT_EQ(settings_file()["korvane_external_addr"], c.stored);
    }
}

// When the main window goes away, a valid address is kept without asking and no restart is asked for; an invalid one
// is dropped without a warning.
TEST_F(PrefsGui, ClosingTheMainWindowAbandonsTheWindow) {
    for (const char* address : {"127.0.0.1:7000", "127.0.0.1:0"}) {
        SCOPED_TRACE(address);
        PrefsWindow* prefs = open();
        if (!prefs->checkbox(104)->isChecked()) prefs->checkbox(104)->click();
        prefs->address_box()->setText(address);
        closed_.clear();
        coleco_prefs_abandon();
        EXPECT_EQ(coleco_prefs_window(), nullptr);
        EXPECT_TRUE(closed_.empty());
        EXPECT_TRUE(boxes_.empty());
        EXPECT_EQ(settings_file()["korvane_external_addr"], "127.0.0.1:7000");
    }
    // The main window's own close abandons it too.
    window_->run_command(FRONTEND_CMD_SETTINGS);
    ASSERT_NE(coleco_prefs_window(), nullptr);
    window_->close();
    EXPECT_EQ(coleco_prefs_window(), nullptr);
}

// Through the main window: checking and unchecking a box still counts as a change, so closing restarts the session.
TEST_F(PrefsGui, AChangeRestartsTheSessionWhenTheWindowCloses) {
    start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return colecosession_frame_count(session_) >= 30; }, 5000));
    window_->run_command(FRONTEND_CMD_SETTINGS);
    PrefsWindow* prefs = coleco_prefs_window();
    ASSERT_NE(prefs, nullptr);
    prefs->checkbox(101)->click();
    prefs->checkbox(101)->click();
    EXPECT_EQ(settings_file()["sgm"], "1");
    const uint64_t frames_before = colecosession_frame_count(session_);
    ASSERT_TRUE(prefs->close());
    EXPECT_TRUE(colecosession_is_running(session_));
    EXPECT_LT(colecosession_frame_count(session_), frames_before) << "a restart starts counting frames anew";
    EXPECT_TRUE(boxes_.empty()) << boxes_.front();

    // Without a change, closing leaves the machine running as it was.
    QTest::qWait(0);
    window_->run_command(FRONTEND_CMD_SETTINGS);
    ASSERT_TRUE(QTest::qWaitFor([&] { return colecosession_frame_count(session_) >= 30; }, 5000));
    const uint64_t frames_running = colecosession_frame_count(session_);
    ASSERT_TRUE(coleco_prefs_window()->close());
    EXPECT_GE(colecosession_frame_count(session_), frames_running);
}

TEST_F(PrefsGui, GamepadListAndChoiceDriveTheGamepadLayer) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    PrefsWindow* prefs = open();
    EXPECT_EQ(prefs->gamepad_list()->count(), 1);
    EXPECT_EQ(prefs->gamepad_list()->item(0)->text(), PREFS_TEXT_NO_GAMEPADS);

    ASSERT_EQ(gamepad_start(session_), 0) << colecosession_last_error(session_);
    std::vector<std::pair<int, SDL_Joystick*>> devices;
    for (const char* name : {"Pad A", "Pad B"}) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.button_mask = (1u << 15) - 1;
        desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        desc.vendor_id = 0x1209;
        desc.product_id = static_cast<Uint16>(10 + devices.size());
        desc.name = name;
        const int device = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(device, 0) << SDL_GetError();
        devices.emplace_back(device, SDL_JoystickOpen(device));
        const int expected = static_cast<int>(devices.size());
        ASSERT_TRUE(QTest::qWaitFor([&] { return colecosession_gamepad_count(session_) == expected; }, 3000));
    }
    // The window's timer sees the new generation within a second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return prefs->gamepad_list()->count() == 2; }, 3000));
    EXPECT_EQ(prefs->gamepad_list()->item(0)->text(), "Pad A  [controller 1, automatic]");
    EXPECT_EQ(prefs->gamepad_list()->item(1)->text(), "Pad B  [controller 2, automatic]");

    prefs->gamepad_list()->setCurrentRow(0);
    EXPECT_EQ(prefs->gamepad_choice()->currentIndex(), 0);
    Q_EMIT prefs->gamepad_choice()->activated(2);  // "Controller 2"
    EXPECT_EQ(colecosession_gamepad_assignment(session_, 0), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return colecosession_gamepad_effective_port(session_, 1) == 0; }, 3000));
    prefs->refresh_gamepads();
    EXPECT_EQ(prefs->gamepad_list()->item(0)->text(), "Pad A  [controller 2]");
    EXPECT_EQ(prefs->gamepad_list()->item(1)->text(), "Pad B  [controller 1, automatic]");
    EXPECT_EQ(prefs->gamepad_list()->currentRow(), 0) << "the selection survives the refresh";
    EXPECT_EQ(prefs->gamepad_choice()->currentIndex(), 2);
    Q_EMIT prefs->gamepad_choice()->activated(0);  // "Automatic"
    EXPECT_EQ(colecosession_gamepad_assignment(session_, 0), -1);
    EXPECT_FALSE(prefs->is_changed()) << "gamepad choices act at once and need no restart";

    gamepad_stop(session_);
    for (auto& [device, joystick] : devices) {
        SDL_JoystickClose(joystick);
        (void)device;
    }
    while (SDL_NumJoysticks() > 0)
        SDL_JoystickDetachVirtual(0);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

TEST_F(PrefsGui, InputAndRomsPagesActAtOnce) {
    PrefsWindow* prefs = open();
    colecosession_binding_set_key(session_, 12, 'q', nullptr, 0);
    prefs->button("Reset Controls")->click();
    EXPECT_EQ(colecosession_binding_get(session_, 12) & 0xFFFFFFFFu, 0xFF52u);
    EXPECT_EQ(prefs->controls_status()->text(), PREFS_TEXT_CONTROLS_RESET);
    prefs->button("Open Controllers")->click();
    EXPECT_TRUE(coleco_controllers_window_visible());

    EXPECT_EQ(prefs->bios_status()->text(), "Imported");
    EXPECT_EQ(prefs->rom_folder()->toolTip().toStdString(), colecosession_roms_path(session_));
    const QList<QLabel*> labels = prefs->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QLabel* label) {
        return label->text() == "OS7.rom - 8192 bytes - CRC-32 3AA93EF3";
    }));
    prefs->button("Import...")->click();
    prefs->button("Import a Folder...")->click();
    EXPECT_EQ(imports_, (std::vector<int>{0, 1}));
    std::filesystem::remove(root_ / "roms" / "OS7.rom");
    coleco_prefs_roms_changed();
    EXPECT_EQ(prefs->bios_status()->text(), "Not imported");
    EXPECT_FALSE(prefs->is_changed());
}

int help_block_of(const char* name) {
    int topic = 0, block = 0;
    EXPECT_EQ(colecohelp_find(name, &topic, &block), 0) << name;
    EXPECT_EQ(topic, 8) << name;
    return block;
}

void press(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &event);
}

// The help follows the tab: Help, F1 (on any control of the window) and Ctrl+Shift+H open the section of the page in
// view, also after the address check switched back to the Machine page.
TEST_F(PrefsGui, HelpOpensTheSectionOfTheTabInView) {
    PrefsWindow* prefs = open();
    ASSERT_TRUE(prefs->button("Help")->isEnabled());
    prefs->button("Help")->click();
    HelpWindow* help = coleco_help_window();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->current_topic(), 8);
    EXPECT_EQ(help->current_block(), help_block_of("prefs/Machine"));

    prefs->tabs()->setCurrentIndex(PREFS_PAGE_INPUT);
    press(prefs->checkbox(107), Qt::Key_F1);
    EXPECT_EQ(help->current_block(), help_block_of("prefs/Input")) << "F1 on a control of the Input page";

    prefs->tabs()->setCurrentIndex(PREFS_PAGE_ROMS);
    press(prefs->button("Import..."), Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(help->current_block(), help_block_of("prefs/ROMs"));
    EXPECT_TRUE(imports_.empty());
    prefs->button("Help")->click();
    EXPECT_EQ(help->current_block(), help_block_of("prefs/ROMs"));

    // A refused address brings the Machine page back, and its help with it.
    if (!prefs->checkbox(104)->isChecked()) prefs->checkbox(104)->click();
    prefs->address_box()->setText("127.0.0.1:0");
    EXPECT_FALSE(prefs->close());
    press(prefs->address_box(), Qt::Key_F1);
    EXPECT_EQ(help->current_block(), help_block_of("prefs/Machine"));
    prefs->address_box()->setText("");
    EXPECT_TRUE(prefs->close());
}

// On every page no two controls overlap, and every text fits its place whole.
TEST_F(PrefsGui, NoControlsOverlapAndEveryTextFits) {
    PrefsWindow* prefs = open();
    std::vector<QWidget*> parents = {prefs};
    for (int page = 0; page < prefs->tabs()->count(); ++page)
        parents.push_back(prefs->tabs()->widget(page));
    for (QWidget* parent : parents) {
        std::vector<QWidget*> controls;
        for (QObject* child : parent->children()) {
            auto* widget = qobject_cast<QWidget*>(child);
            if (widget && !widget->isWindow() && widget != prefs->tabs()) controls.push_back(widget);
        }
        for (size_t a = 0; a < controls.size(); ++a) {
            for (size_t b = a + 1; b < controls.size(); ++b) {
                EXPECT_FALSE(controls[a]->geometry().intersects(controls[b]->geometry()))
                    << controls[a]->metaObject()->className() << " "
                    << (qobject_cast<QLabel*>(controls[a]) ? qobject_cast<QLabel*>(controls[a])->text().toStdString()
                                                           : "")
                    << " overlaps " << controls[b]->metaObject()->className() << " "
                    << (qobject_cast<QLabel*>(controls[b]) ? qobject_cast<QLabel*>(controls[b])->text().toStdString()
                                                           : "");
            }
        }
        for (QWidget* control : controls) {
            auto* label = qobject_cast<QLabel*>(control);
            if (!label) continue;
            const int flags = label->wordWrap() ? Qt::TextWordWrap : 0;
            const QRect needed =
                label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 1000), flags, label->text());
            EXPECT_LE(needed.width(), label->width()) << label->text().toStdString();
            EXPECT_LE(needed.height(), label->height()) << label->text().toStdString();
        }
    }
    // The page area holds its lowest controls.
    for (int page = 0; page < prefs->tabs()->count(); ++page) {
        QWidget* widget = prefs->tabs()->widget(page);
        for (QWidget* control : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            EXPECT_LE(control->geometry().bottom(), widget->height()) << page;
    }
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    coleco_help_install_keys(&application);
    input_register();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
