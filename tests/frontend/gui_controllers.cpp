// The Controllers window over the real session and the real main window (offscreen): the mouse presses drawn keys,
// fire buttons and the stick into the controller words, reset buttons act on release inside only, keys and gamepad
// buttons are re-mapped by capture and persist in the settings file, the bound key's release never reaches the
// console, a players' key re-mapped in its cell acts, shows in its menu item and survives a restart, F9 toggles the
// window, Help and Ctrl+Shift+H open its help topic while F1 stays a console key, and every status text fits the
// status line.
#include <SDL.h>

#include <QApplication>
#include <QMouseEvent>
#include <chrono>
#include <thread>

#include <QMenu>
#include <QMenuBar>

#include "frontend/controllers_window.h"
#include "frontend/help_window.h"
#include "frontend/player_menu.h"
#include "input/bindings.h"
#include "input/controls.h"
#include "input/input.h"
#include "input/pad_assign.h"
#include "windows_fixture.h"

namespace {

// Controller words (active low): idle 0x7F7F; keypad key k in bits 3-0; Left Fire clears bit 14; Right and Down clear
// bits 9 and 10.
constexpr uint16_t IDLE = 0x7F7F;
constexpr uint16_t KEYPAD_5 = 0x7F75;
constexpr uint16_t LEFT_FIRE = 0x3F7F;
constexpr uint16_t DOWN_RIGHT = 0x797F;
constexpr uint16_t KEYPAD_5_AND_LEFT_FIRE = 0x3F75;

// Parts of the drawing model.
constexpr int C1_DISC = 2;
constexpr int C1_UP_RIGHT_WEDGE = 4;
constexpr int C1_RIGHT_FIRE = 12;
constexpr int C1_KEY_1 = 13;
constexpr int C1_KEY_2 = 14;
constexpr int C1_KEY_5 = 17;
constexpr int C2_LEFT_FIRE = 36;

class ControllersGui : public WindowsTest {
protected:
    void TearDown() override {
        coleco_help_destroy();
        WindowsTest::TearDown();
    }
    ControllersWindow* open() {
        window_->run_command(FRONTEND_CMD_CONTROLLERS);
        ControllersWindow* controllers = coleco_controllers_window();
        EXPECT_NE(controllers, nullptr);
        EXPECT_TRUE(coleco_controllers_window_visible());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(controllers));
        return controllers;
    }
    static QPoint centre(const ControllersWindow* w, int part) {
        const controllers_rect r = controllers_part_rect(w->layout(), part);
        return QPoint(static_cast<int>(r.x + r.width / 2), static_cast<int>(r.y + r.height / 2));
    }
    static QPoint action_centre(const ControllersWindow* w, int action) {
        const controllers_rect& r = w->layout().actions[action];
        return QPoint(static_cast<int>(r.x + r.width / 2), static_cast<int>(r.y + r.height / 2));
    }
    static QPoint button_centre(const ControllersWindow* w, int button) {
        const controllers_rect& r = w->layout().buttons[button];
        return QPoint(static_cast<int>(r.x + r.width / 2), static_cast<int>(r.y + r.height / 2));
    }
    static void mouse(QWidget* w, QEvent::Type type, QPoint at) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(w, &event);
    }
    static void click(QWidget* w, QPoint at) {
        mouse(w, QEvent::MouseButtonPress, at);
        mouse(w, QEvent::MouseButtonRelease, at);
    }
    uint16_t word(int controller) const { return colecosession_controller_word(session_, controller); }
    uint32_t key_of(int target) const {
        return static_cast<uint32_t>(colecosession_binding_get(session_, target) & 0xFFFFFFFFu);
    }
    void activate(ControllersWindow* controllers) {
        controllers->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(controllers));
    }
};

TEST_F(ControllersGui, MouseHoldsKeysFireButtonsAndTheStick) {
    ControllersWindow* w = open();
    ASSERT_EQ(word(0), IDLE);

    mouse(w, QEvent::MouseButtonPress, centre(w, C1_KEY_5));
    EXPECT_EQ(word(0), KEYPAD_5);
    mouse(w, QEvent::MouseButtonRelease, centre(w, C1_KEY_5));
    EXPECT_EQ(word(0), IDLE);

    mouse(w, QEvent::MouseButtonPress, centre(w, C2_LEFT_FIRE));
    EXPECT_EQ(word(1), LEFT_FIRE);
    EXPECT_EQ(word(0), IDLE);
    mouse(w, QEvent::MouseButtonRelease, centre(w, C2_LEFT_FIRE));
    EXPECT_EQ(word(1), IDLE);

    // Dragging from a held key onto its neighbour lets go of the first and does not press the second.
    mouse(w, QEvent::MouseButtonPress, centre(w, C1_KEY_1));
    EXPECT_EQ(word(0), 0x7F71);
    mouse(w, QEvent::MouseMove, centre(w, C1_KEY_2));
    EXPECT_EQ(word(0), IDLE);
    mouse(w, QEvent::MouseButtonRelease, centre(w, C1_KEY_2));
    EXPECT_EQ(word(0), IDLE);

    // The stick: nothing within a quarter of the radius, Down and Right together toward the lower right.
    const controllers_layout& layout = w->layout();
    const QPoint stick(static_cast<int>(layout.disc_centre_x[0]), static_cast<int>(layout.disc_centre_y[0]));
    const int radius = static_cast<int>(layout.disc_radius[0]);
    mouse(w, QEvent::MouseButtonPress, stick);
    EXPECT_EQ(word(0), IDLE);
    mouse(w, QEvent::MouseMove, stick + QPoint(radius / 8, radius / 8));
    EXPECT_EQ(word(0), IDLE);
    mouse(w, QEvent::MouseMove, stick + QPoint(radius * 2, radius * 2));  // the drag may leave the disc
    EXPECT_EQ(word(0), DOWN_RIGHT);
    mouse(w, QEvent::MouseButtonRelease, stick + QPoint(radius * 2, radius * 2));
    EXPECT_EQ(word(0), IDLE);

    // The mouse never lets go of what another source holds.
    colecosession_press(session_, 5, 1);
    mouse(w, QEvent::MouseButtonPress, centre(w, 11));  // Controller 1's Left Fire
    EXPECT_EQ(word(0), KEYPAD_5_AND_LEFT_FIRE);
    mouse(w, QEvent::MouseButtonRelease, centre(w, 11));
    EXPECT_EQ(word(0), KEYPAD_5);
    colecosession_press(session_, 5, 0);
}

TEST_F(ControllersGui, ResetButtonsActOnReleaseInsideOnly) {
    ControllersWindow* w = open();
    int action = -1;
    mouse(w, QEvent::MouseButtonPress, button_centre(w, CONTROLLERS_BUTTON_RESET_TO_CONFIG));
    mouse(w, QEvent::MouseMove, centre(w, C1_KEY_5));
    mouse(w, QEvent::MouseButtonRelease, centre(w, C1_KEY_5));
    EXPECT_EQ(colecosession_sysaction_take(session_, &action), 0) << "released outside: nothing runs";
    EXPECT_EQ(word(0), IDLE) << "nor does the key under the pointer get pressed";

    click(w, button_centre(w, CONTROLLERS_BUTTON_RESET_CONSOLE));
    ASSERT_EQ(colecosession_sysaction_take(session_, &action), 1);
    EXPECT_EQ(action, 0);

    // While mapping, a reset button picks its system target instead.
    click(w, button_centre(w, CONTROLLERS_BUTTON_MAP));
    click(w, button_centre(w, CONTROLLERS_BUTTON_RESET_TO_CONFIG));
    EXPECT_EQ(w->map_state(), COLECO_TARGET_RESET_TO_CONFIG);
    EXPECT_EQ(colecosession_sysaction_take(session_, &action), 0);
}

TEST_F(ControllersGui, RemappingAKeyByCaptureChangesTheBindingAndPersists) {
    ControllersWindow* w = open();
    activate(w);
    click(w, button_centre(w, CONTROLLERS_BUTTON_MAP));
    EXPECT_EQ(w->map_state(), CONTROLLERS_MAP_CHOOSING);
    EXPECT_EQ(w->status_text(), CONTROLLERS_TEXT_CHOOSING);
    // The disc and the diagonal wedges have no target of their own.
    click(w, centre(w, C1_DISC));
    click(w, centre(w, C1_UP_RIGHT_WEDGE));
    EXPECT_EQ(w->map_state(), CONTROLLERS_MAP_CHOOSING);

    click(w, centre(w, C1_KEY_5));
    ASSERT_EQ(w->map_state(), 5);
    EXPECT_EQ(w->status_text(), "Press a key or a gamepad button for Controller 1: Keypad 5. Esc cancels.");

    QTest::keyPress(w, Qt::Key_W);
    EXPECT_EQ(key_of(5), uint32_t{'w'});
    EXPECT_EQ(key_of(30), 0u) << "Controller 2: Up lost the key";
    EXPECT_EQ(w->status_text(), "Bound W (it was Controller 2: Up's)");
    EXPECT_EQ(w->map_state(), CONTROLLERS_MAP_CHOOSING);
    EXPECT_EQ(word(0), IDLE);
    EXPECT_EQ(word(1), IDLE);
    // The release arrives after the state changed (here even at the main window): it still does not reach the
    // console.
    QTest::keyRelease(window_->picture(), Qt::Key_W);
    EXPECT_EQ(word(0), IDLE);

    const std::string stored = settings_file()["bindings"];
    EXPECT_NE(stored.find("5.k:119"), std::string::npos) << stored;
    EXPECT_NE(stored.find("30.k:0"), std::string::npos) << stored;

    // Escape in state -1 leaves map mode; its release is swallowed too.
    QTest::keyPress(w, Qt::Key_Escape);
    QTest::keyRelease(w, Qt::Key_Escape);
    EXPECT_EQ(w->map_state(), CONTROLLERS_MAP_PLAY);
    EXPECT_EQ(w->status_text(), CONTROLLERS_TEXT_PLAY);

    // Played from this window, the new key drives keypad 5.
    QTest::keyPress(w, Qt::Key_W);
    EXPECT_EQ(word(0), KEYPAD_5);
    QTest::keyRelease(w, Qt::Key_W);
    EXPECT_EQ(word(0), IDLE);
}

// A players' key re-mapped by capture: its cell picks it (from play as well), the key that was another action's is
// taken from it and named, the new key then does the action in the main window and in this window, the menu item
// shows it, and all of it is back after the program restarts over the same settings.
TEST_F(ControllersGui, APlayersKeyRemappedByCaptureActsShowsInItsMenuAndSurvivesARestart) {
    start();
    ControllersWindow* w = open();
    activate(w);
    click(w, action_centre(w, COLECO_PLAYER_PAUSE));
    ASSERT_EQ(w->map_state(), COLECO_PLAYER_TARGET_FIRST + COLECO_PLAYER_PAUSE);
    EXPECT_EQ(w->status_text(), "Press a key or a gamepad button for Pause. Esc cancels.");
    QTest::keyPress(w, Qt::Key_F8);
    EXPECT_EQ(key_of(40), 0xFFC5u);
    EXPECT_EQ(key_of(44), 0u) << "Screenshot lost F8";
    EXPECT_EQ(w->status_text(), "Bound F8 (it was Screenshot's)");
    QTest::keyRelease(w, Qt::Key_F8);
    QTest::keyPress(w, Qt::Key_Escape);
    QTest::keyRelease(w, Qt::Key_Escape);
    ASSERT_EQ(w->map_state(), CONTROLLERS_MAP_PLAY);
    EXPECT_FALSE(window_->player()->is_paused()) << "nothing acted while mapping";
    // The cell shows the status line's hover text.
    mouse(w, QEvent::MouseMove, action_centre(w, COLECO_PLAYER_PAUSE));
    EXPECT_EQ(w->shown_status().toStdString(), "Pause   Key: F8   Gamepad: none");

    // The menus show the key bound now, once they open.
    QMenu* machine = nullptr;
    for (QAction* top : window_->menuBar()->actions()) {
        if (top->text() == "&Machine") machine = top->menu();
    }
    ASSERT_NE(machine, nullptr);
    emit machine->aboutToShow();
    PlayerControls* player = window_->player();
    EXPECT_EQ(player->action_item(COLECO_PLAYER_PAUSE)->text().toStdString(), "&Pause\tF8");
    EXPECT_EQ(player->action_item(COLECO_PLAYER_SCREENSHOT)->text().toStdString(), "Take Scree&nshot");
    EXPECT_EQ(player->action_item(COLECO_PLAYER_SAVE_STATE)->text().toStdString(), "&Save State\tF2");

    // F8 pauses, from this window as from the main window; the Pause key is nobody's now.
    QTest::keyClick(w, Qt::Key_F8);
    EXPECT_TRUE(player->is_paused());
    QTest::keyClick(window_->picture(), Qt::Key_Pause);
    EXPECT_TRUE(player->is_paused());
    QTest::keyClick(window_->picture(), Qt::Key_F8);
    EXPECT_FALSE(player->is_paused());
    // A held players' key pressed here and released in the main window ends there.
    QTest::keyPress(w, Qt::Key_QuoteLeft);
    EXPECT_TRUE(player->is_fast_forwarding());
    QTest::keyRelease(window_->picture(), Qt::Key_QuoteLeft);
    EXPECT_FALSE(player->is_fast_forwarding());
    const std::string stored = settings_file()["bindings"];
    EXPECT_EQ(stored, "40.k:65477 44.k:0");

    // The program restarts over the same settings: the key, its menu item and its action are back.
    window_.reset();
    colecosession_stop(session_);
    colecosession_free(session_);
    colecosession_bindings_reset(nullptr);  // the process-wide table forgets, as a new process starts with defaults
    const std::string config = (root_ / "config").string();
    const std::string data = (root_ / "data").string();
    const colecosession_overrides overrides{config.c_str(), data.c_str(), nullptr};
    session_ = colecosession_new(&overrides);
    ASSERT_NE(session_, nullptr);
    ASSERT_EQ(key_of(40), 0xFFC5u);
    ops_ = frontend_ops_for_session(session_);
    window_ = std::make_unique<MainWindow>(&ops_);
    window_->attach_session(session_);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    start();
    EXPECT_EQ(window_->player()->action_item(COLECO_PLAYER_PAUSE)->text().toStdString(), "&Pause\tF8");
    QTest::keyClick(window_->picture(), Qt::Key_F8);
    EXPECT_TRUE(window_->player()->is_paused());
}

TEST_F(ControllersGui, EscapeWithATargetPickedKeepsItsBindingAndClearRemovesIt) {
    ControllersWindow* w = open();
    activate(w);
    click(w, button_centre(w, CONTROLLERS_BUTTON_MAP));
    click(w, centre(w, C1_RIGHT_FIRE));
    ASSERT_EQ(w->map_state(), 17);
    QTest::keyPress(w, Qt::Key_Escape);
    EXPECT_EQ(w->map_state(), CONTROLLERS_MAP_CHOOSING);
    EXPECT_EQ(key_of(17), 0xFFE9u) << "Left Alt stays";

    click(w, centre(w, C1_RIGHT_FIRE));
    click(w, button_centre(w, CONTROLLERS_BUTTON_CLEAR));
    EXPECT_EQ(key_of(17), 0u);
    EXPECT_EQ(static_cast<int32_t>(colecosession_binding_get(session_, 17) >> 32), -1);
    EXPECT_EQ(w->map_state(), 17) << "Clear keeps the target picked";
    EXPECT_EQ(w->status_text(), CONTROLLERS_TEXT_CLEARED);

    click(w, button_centre(w, CONTROLLERS_BUTTON_DEFAULTS));
    EXPECT_EQ(key_of(17), 0xFFE9u);
    EXPECT_EQ(w->status_text(), CONTROLLERS_TEXT_DEFAULTS);
}

TEST_F(ControllersGui, AGamepadButtonIsCapturedForThePickedTarget) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    ASSERT_EQ(gamepad_start(session_), 0) << colecosession_last_error(session_);
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.button_mask = (1u << 15) - 1;
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.vendor_id = 0x1209;
    desc.product_id = 7;
    desc.name = "Window Pad";
    const int device = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(device, 0) << SDL_GetError();
    SDL_Joystick* joystick = SDL_JoystickOpen(device);
    ASSERT_NE(joystick, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return colecosession_gamepad_count(session_) == 1; }, 3000));

    ControllersWindow* w = open();
    // Its row offers the three choices; "Controller 2" fixes it there, "Automatic" frees it again.
    click(w, [&] {
        const controllers_rect r = controllers_segment_rect(w->layout(), 0, 2);
        return QPoint(static_cast<int>(r.x + r.width / 2), static_cast<int>(r.y + r.height / 2));
    }());
    EXPECT_EQ(colecosession_gamepad_assignment(session_, 0), 1);
    click(w, [&] {
        const controllers_rect r = controllers_segment_rect(w->layout(), 0, 0);
        return QPoint(static_cast<int>(r.x + r.width / 2), static_cast<int>(r.y + r.height / 2));
    }());
    EXPECT_EQ(colecosession_gamepad_assignment(session_, 0), -1);

    click(w, button_centre(w, CONTROLLERS_BUTTON_MAP));
    click(w, centre(w, C1_RIGHT_FIRE));
    ASSERT_EQ(w->map_state(), 17);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_X, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->map_state() == CONTROLLERS_MAP_CHOOSING; }, 3000));
    EXPECT_EQ(static_cast<int32_t>(colecosession_binding_get(session_, 17) >> 32), 2);
    EXPECT_EQ(w->status_text(), "Bound X (it was Controller 1: Keypad 1's)");
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_X, 0);

    // A players' action takes a button too, and the button then does it: Mute once per press, Fast-Forward while held.
    start();
    click(w, action_centre(w, COLECO_PLAYER_MUTE));
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_START, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->map_state() == CONTROLLERS_MAP_CHOOSING; }, 3000));
    EXPECT_EQ(w->status_text(), "Bound Start");
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_START, 0);
    click(w, action_centre(w, COLECO_PLAYER_FAST_FORWARD));
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_BACK, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->map_state() == CONTROLLERS_MAP_CHOOSING; }, 3000));
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_BACK, 0);
    click(w, button_centre(w, CONTROLLERS_BUTTON_MAP));
    ASSERT_EQ(w->map_state(), CONTROLLERS_MAP_PLAY);
    PlayerControls* player = window_->player();
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_START, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return player->is_muted(); }, 3000));
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_START, 0);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_BACK, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return player->is_fast_forwarding(); }, 3000));
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_BACK, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !player->is_fast_forwarding(); }, 3000));
    EXPECT_TRUE(player->is_muted()) << "the release of a one-press action does nothing";

    gamepad_stop(session_);
    SDL_JoystickClose(joystick);
    SDL_JoystickDetachVirtual(device);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

TEST_F(ControllersGui, F9TogglesAndShowBindingsPersists) {
    colecosession_set_int(session_, "controllers_key_names", 1);  // an older name of the flag
    QTest::keyPress(window_->picture(), Qt::Key_F9);
    ControllersWindow* w = coleco_controllers_window();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->is_showing_bindings());
    click(w, button_centre(w, CONTROLLERS_BUTTON_SHOW_BINDINGS));
    EXPECT_FALSE(w->is_showing_bindings());
    EXPECT_EQ(settings_file()["controllers_show_bindings"], "0");
    QTest::keyPress(w, Qt::Key_F9);
    EXPECT_FALSE(w->isVisible());
}

// Keys typed in the window play as in the main window, but a reset key only queues its action for the main window;
// switching to the main window keeps what the keyboard holds there.
TEST_F(ControllersGui, KeysPlayFromTheWindowAndResetKeysAreQueued) {
    ControllersWindow* w = open();
    activate(w);
    QTest::keyPress(w, Qt::Key_5);
    EXPECT_EQ(word(0), KEYPAD_5);
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    EXPECT_EQ(word(0), KEYPAD_5);
    QTest::keyRelease(window_->picture(), Qt::Key_5);
    EXPECT_EQ(word(0), IDLE);

    activate(w);
    int action = -1;
    QTest::keyPress(w, Qt::Key_F5);
    QTest::keyPress(w, Qt::Key_F5, Qt::NoModifier, -1);  // a second key-down without a release does nothing
    ASSERT_EQ(colecosession_sysaction_take(session_, &action), 1);
    EXPECT_EQ(action, 0);
    EXPECT_EQ(colecosession_sysaction_take(session_, &action), 0);
    QTest::keyRelease(w, Qt::Key_F5);
    QTest::keyPress(w, Qt::Key_F6);
    ASSERT_EQ(colecosession_sysaction_take(session_, &action), 1);
    EXPECT_EQ(action, 1);
}

// The window's help is "controllers" with F1 off: F1 reaches the console as in the main window (bound here to keypad 5
// to see it), while Ctrl+Shift+H and the Help button open the Controllers window topic.
TEST_F(ControllersGui, HelpOpensTheTopicAndF1StaysAConsoleKey) {
    ControllersWindow* w = open();
    activate(w);
    colecosession_binding_set_key(session_, 5, FRONTEND_KEYSYM_F1, nullptr, 0);
    QTest::keyPress(w, Qt::Key_F1);
    EXPECT_EQ(word(0), KEYPAD_5);
    EXPECT_EQ(coleco_help_window(), nullptr);
    QTest::keyRelease(w, Qt::Key_F1);
    EXPECT_EQ(word(0), IDLE);

    QTest::keyPress(w, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    HelpWindow* help = coleco_help_window();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->current_topic(), 3);
    EXPECT_EQ(help->current_block(), -1);
    EXPECT_EQ(word(0), IDLE) << "the help key never reaches the console";

    coleco_help_show(window_.get(), "main");
    ASSERT_EQ(help->current_topic(), 1);
    click(w, button_centre(w, CONTROLLERS_BUTTON_HELP));
    EXPECT_EQ(help->current_topic(), 3);
    EXPECT_EQ(help->current_block(), -1);
    EXPECT_EQ(w->map_state(), CONTROLLERS_MAP_PLAY);
}

// Alt with a letter opens the main window's menus from here: Qt lets a tool window's keys reach its parent window's
// shortcuts, so the window must stay a tool window.
TEST_F(ControllersGui, AltLetterOpensTheMainWindowsMenus) {
    ControllersWindow* w = open();
    activate(w);
    QTest::keyClick(w, Qt::Key_M, Qt::AltModifier);
    QTest::qWait(50);
    EXPECT_NE(window_->menuBar()->activeAction(), nullptr);
}

// Every text the status line shows fits it whole: the play, choosing and picking texts for every target, and the
// hover text of every part with a target with its longest key and button names.
TEST_F(ControllersGui, StatusLineShowsEveryTextWhole) {
    ControllersWindow* w = open();
    const controllers_rect& status = w->layout().status;
    const QRect box(0, 0, static_cast<int>(status.width), static_cast<int>(status.height));
    std::vector<std::string> texts = {CONTROLLERS_TEXT_PLAY, CONTROLLERS_TEXT_CHOOSING, CONTROLLERS_TEXT_CLEARED,
                                      CONTROLLERS_TEXT_DEFAULTS,
                                      controllers_bound_text("Keypad Multiply", "Controller 2: Right Fire")};
    // Long names on a target: a key with a long name and a hat direction.
    colecosession_binding_set_key(session_, 35, 0xFFAA, nullptr, 0);
    colecosession_binding_set_button(session_, 35, 199, nullptr, 0);
    for (int target = 0; target < COLECO_TARGET_COUNT; ++target) {
        texts.push_back(controllers_map_state_text(target));
        texts.push_back(controllers_hover_text(session_, target));
    }
    const QFontMetrics metrics(w->font());
    for (const std::string& text : texts) {
        const QRect needed = metrics.boundingRect(box, Qt::TextWordWrap | Qt::AlignLeft, QString::fromStdString(text));
        EXPECT_LE(needed.height(), box.height()) << text;
        EXPECT_LE(needed.width(), box.width()) << text;
    }
    // The hover text is what the line shows while the pointer is over a part.
    mouse(w, QEvent::MouseMove, centre(w, C2_LEFT_FIRE));
    EXPECT_EQ(w->shown_status().toStdString(), controllers_hover_text(session_, 34));
}

TEST(ControllersLogic, GamepadChoicesMapToTheGamepadLayersAssignments) {
    // "Automatic" must reach the gamepad layer as 2 or more: a negative choice is ignored there.
    EXPECT_EQ(controllers_choice_to_assign(0), 2);
    EXPECT_EQ(controllers_choice_to_assign(1), 0);
    EXPECT_EQ(controllers_choice_to_assign(2), 1);
    EXPECT_EQ(controllers_assignment_to_choice(-1), 0);
    EXPECT_EQ(controllers_assignment_to_choice(0), 1);
    EXPECT_EQ(controllers_assignment_to_choice(1), 2);
    EXPECT_EQ(controllers_binding_label(0), "\u2014");
    EXPECT_EQ(controllers_binding_label(0xFFAA), "KP *");
    EXPECT_EQ(controllers_binding_label(0xFFE3), "Left Ctrl");
}

TEST(ControllersLogic, LayoutFollowsTheDesign) {
    const controllers_layout layout = controllers_compute_layout(1.0, 36);
    EXPECT_EQ(layout.case_rect.width, 397);  // ceil(10.6 x 34) + 2 x 18
    EXPECT_EQ(layout.client_width, 421);
    EXPECT_EQ(layout.origin_x, 30);
    EXPECT_EQ(layout.origin_y, 50);
    EXPECT_EQ(layout.case_rect.y + layout.case_rect.height, 366);  // ceil(8.75 x 34 + 50) + 18
    EXPECT_NEAR(layout.disc_centre_x[1], 30 + 8.1 * 34, 1e-3);
    EXPECT_EQ(layout.disc_radius[0], 51);
    EXPECT_EQ(layout.buttons[CONTROLLERS_BUTTON_RESET_CONSOLE].y, 376);
    EXPECT_EQ(layout.buttons[CONTROLLERS_BUTTON_RESET_TO_CONFIG].x + layout.buttons[1].width, 409);
    EXPECT_EQ(layout.gamepad_rows[2].y, 420 + 22 + 104);
    EXPECT_EQ(layout.buttons[CONTROLLERS_BUTTON_HELP].x, 349);
    // Two rows of five players' actions 6 under the buttons, 30 high and 4 apart, across the case.
    EXPECT_EQ(layout.actions[0].y, 596 + 28 + 6);
    EXPECT_EQ(layout.actions[0].x, 12);
    EXPECT_NEAR(layout.actions[4].x + layout.actions[4].width, 409, 1e-9);
    EXPECT_EQ(layout.actions[5].y, 630 + 34);
    EXPECT_EQ(controllers_action_at(layout, 13, 631), 0);
    EXPECT_EQ(controllers_action_at(layout, 408, 693), COLECO_PLAYER_ACTION_COUNT - 1);
    EXPECT_EQ(controllers_action_at(layout, 13, 662), -1) << "between the rows";
    EXPECT_EQ(layout.status.y, 664 + 30 + 6);
    EXPECT_EQ(layout.client_height, 700 + 36 + 12);
    // A point at a key's centre in window pixels lands on that key in model units.
    const controllers_rect key = controllers_part_rect(layout, C1_KEY_5);
    float ux = 0, uy = 0;
    controllers_to_model(layout, key.x + key.width / 2, key.y + key.height / 2, &ux, &uy);
    EXPECT_EQ(colecosession_controls_hit(ux, uy), C1_KEY_5);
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
