// The gamepad thread against SDL2's own code: virtual joysticks (SDL_JoystickAttachVirtualEx) stand in for physical
// pads, so arrival, removal, buttons, axes and hats travel through SDL's event queue as a real pad's would. Runs with
// the dummy video driver and no display.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "input/bindings.h"
#include "input/input.h"
#include "input/pad_assign.h"
#include "input_fixture.h"

namespace {

// The words are active low: a control's bit is 1 at rest and 0 while it is held. The three below
// are idle with one bit cleared: bit 8 for Up gives 0x7F7F - 0x0100 = 0x7E7F, bit 9 for Right
// gives 0x7D7F, and bit 14 for left fire gives 0x3F7F.
constexpr uint16_t idle = 0x7F7F;
constexpr uint16_t word_up_held = 0x7E7F;
constexpr uint16_t word_right_held = 0x7D7F;
constexpr uint16_t word_left_fire_held = 0x3F7F;

// Waits for a condition the gamepad thread brings about; the bound only keeps a broken thread from hanging the run.
bool eventually(const std::function<bool()>& condition) {
    // 400 tries 5 ms apart allow about two seconds. A condition that already holds passes with no
    // wait at all, so a check that nothing changes needs a fixed sleep instead.
    for (int attempt = 0; attempt < 400; ++attempt) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

// The raw axis value that SDL's game controller layer reports as this trigger value: it maps a trigger's full joystick
// range -32768..32767 onto 0..32767 with integer arithmetic (SDL_gamecontroller.c, axis-to-axis bindings).
int trigger_raw(int trigger_value) {
    // Returns the lowest raw value that maps to the wanted one. For 16384 that is 1, since (1 +
    // 32768) * 32767 / 65535 rounds down to 16384, while raw 0 still gives 16383. The largest
    // product, 65535 * 32767 = 2147385345, fits a 32-bit int.
    for (int raw = -32768; raw <= 32767; ++raw)
        if ((raw + 32768) * 32767 / 65535 == trigger_value) return raw;
    return -32768;
}

// One virtual device: attached on creation, detached on removal or destruction.
class VirtualPad {
public:
    // The layout flag chooses between a device SDL treats as a game controller and a plain
    // joystick with 2 axes, 8 buttons and a hat.
    VirtualPad(bool gamepad_layout, const char* name, uint16_t product) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = gamepad_layout ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
        desc.naxes = gamepad_layout ? SDL_CONTROLLER_AXIS_MAX : 2;
        desc.nbuttons = gamepad_layout ? SDL_CONTROLLER_BUTTON_MAX : 8;
        desc.nhats = gamepad_layout ? 0 : 1;
        desc.vendor_id = 0x1209;
        desc.product_id = product;
        desc.name = name;
        if (gamepad_layout) {
            desc.button_mask = (1u << 15) - 1;  // the 15 standard buttons
            desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        }
        int device_index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(device_index, 0) << SDL_GetError();
        // A device index can shift when another device leaves, so remove() searches by the
        // instance number, which stays fixed while the device is attached.
        instance_ = SDL_JoystickGetDeviceInstanceID(device_index);
        joystick_ = SDL_JoystickOpen(device_index);
        EXPECT_NE(joystick_, nullptr) << SDL_GetError();
    }
    ~VirtualPad() { remove(); }
    void button(int number, bool down) { SDL_JoystickSetVirtualButton(joystick_, number, down ? 1 : 0); }
    void axis(int number, int value) { SDL_JoystickSetVirtualAxis(joystick_, number, static_cast<Sint16>(value)); }
    void hat(int number, int value) { SDL_JoystickSetVirtualHat(joystick_, number, static_cast<Uint8>(value)); }
    // The null handle marks a pad already removed, so the destructor does nothing after an
    // explicit remove().
    void remove() {
        if (joystick_ == nullptr) return;
        SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
        for (int index = 0; index < SDL_NumJoysticks(); ++index)
            if (SDL_JoystickGetDeviceInstanceID(index) == instance_) SDL_JoystickDetachVirtual(index);
    }

private:
    SDL_JoystickID instance_ = -1;
    SDL_Joystick* joystick_ = nullptr;
};

// Adds SDL and the gamepad thread to the session fixture. A test calls start() first and then
// creates its pads inside the test body, so they are detached before TearDown gives up the
// joystick subsystem.
class GamepadTest : public InputSessionTest {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        InputSessionTest::SetUp();
        // The test keeps the joystick subsystem up across gamepad_stop, as a second SDL user in the program would.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    }
    // The thread must stop before the base class frees the session it works on. The joystick
    // subsystem goes last, balancing the reference taken in SetUp.
    void TearDown() override {
        gamepad_stop(session_);
        InputSessionTest::TearDown();
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    void start(const std::string& settings = "") {
        open_session(settings);
        ASSERT_EQ(gamepad_start(session_), 0) << colecosession_last_error(session_);
    }
    bool word_becomes(int controller, uint16_t word) {
        return eventually([&] { return colecosession_controller_word(session_, controller) == word; });
    }
    bool count_becomes(int count) {
        return eventually([&] { return colecosession_gamepad_count(session_) == count; });
    }
    std::string last_event() {
        char text[128];
        colecosession_gamepad_last_event(session_, text, sizeof text);
        return text;
    }
};

TEST_F(GamepadTest, AutomaticDevicesTakeControllersInTurnAndAThirdWaitsForAFreeOne) {
    start();
    VirtualPad first(true, "Pad One", 1);
    ASSERT_TRUE(count_becomes(1));
    EXPECT_EQ(last_event(), "Connected: Pad One (controller 1)");
    VirtualPad second(true, "Pad Two", 2);
    VirtualPad third(true, "Pad Three", 3);
    ASSERT_TRUE(count_becomes(3));
    EXPECT_EQ(colecosession_gamepad_effective_port(session_, 0), 0);
    EXPECT_EQ(colecosession_gamepad_effective_port(session_, 1), 1);
    EXPECT_EQ(colecosession_gamepad_effective_port(session_, 2), -1);
    EXPECT_EQ(last_event(), "Connected: Pad Three");

    third.button(SDL_CONTROLLER_BUTTON_A, true);  // drives nothing yet
    second.button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    ASSERT_TRUE(word_becomes(1, word_up_held));
    // Controller 2 shows Up alone and Controller 1 is idle, so Pad Three's A, pressed first,
    // reached neither.
    EXPECT_EQ(colecosession_controller_word(session_, 0), idle);

    // Taking out the first: the second moves to Controller 1, releasing what it held on Controller 2 first.
    int generation = colecosession_gamepad_generation(session_);
    // The slots close up: slot 0 is now Pad Two and slot 1 is Pad Three, so the ports checked
    // below belong to other devices than before.
    first.remove();
    ASSERT_TRUE(count_becomes(2));
    EXPECT_EQ(last_event(), "Disconnected: Pad One");
    EXPECT_GT(colecosession_gamepad_generation(session_), generation);
    // Pad Two's Up must leave Controller 2 as the pad moves. Pad Three takes that controller with
    // A still down, yet the word has to reach idle: the old press is not carried over.
    ASSERT_TRUE(word_becomes(1, idle));
    EXPECT_EQ(colecosession_gamepad_effective_port(session_, 0), 0);
    EXPECT_EQ(colecosession_gamepad_effective_port(session_, 1), 1);
    third.button(SDL_CONTROLLER_BUTTON_A, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));  // a pass must see the release before the new press
    third.button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_TRUE(word_becomes(1, word_left_fire_held));
}

// Slot 0 is given Controller 2, then Controller 1, then automatic, while slot 1 stays automatic.
// The port of slot 1 follows as 0, -1 and 1: a first device fixed to Controller 1 leaves the
// second with nothing, while an automatic first leaves it Controller 2.
TEST_F(GamepadTest, AssignedFirstDeviceDecidesWhatAnAutomaticSecondDrives) {
    start();
    VirtualPad first(true, "Pad One", 1);
    VirtualPad second(true, "Pad Two", 2);
    ASSERT_TRUE(count_becomes(2));
    colecosession_gamepad_assign(session_, 0, 1);
    EXPECT_EQ(colecosession_gamepad_effective_port(session_, 1), 0);
    colecosession_gamepad_assign(session_, 0, 0);
    EXPECT_EQ(colecosession_gamepad_effective_port(session_, 1), -1);
    EXPECT_EQ(colecosession_gamepad_assignment(session_, 0), 0);
    std::string stored = colecosession_get_str(session_, "pad_assign", "");
    // The setting keeps the device name and the zero-based port, so Pad One on Controller 1 is
    // stored as |Pad One=0.
    EXPECT_NE(stored.find("|Pad One=0"), std::string::npos) << stored;
    colecosession_gamepad_assign(session_, 0, 2);  // back to automatic: forgotten
    EXPECT_EQ(std::string(colecosession_get_str(session_, "pad_assign", "?")), "");
    EXPECT_EQ(colecosession_gamepad_effective_port(session_, 1), 1);
}

TEST_F(GamepadTest, StickHysteresisAndTriggersAtHalfTravel) {
    start();
    VirtualPad pad(true, "Pad One", 1);
    ASSERT_TRUE(count_becomes(1));
    auto x_at = [&](float unit) { pad.axis(SDL_CONTROLLER_AXIS_LEFTX, static_cast<int>(unit * 32767)); };
    x_at(0.45f);  // from rest 0.45 does not engage
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(colecosession_controller_word(session_, 0), idle);
    x_at(0.6f);
    ASSERT_TRUE(word_becomes(0, word_right_held));
    x_at(0.4f);  // inside the hysteresis band: stays
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(colecosession_controller_word(session_, 0), word_right_held);
    // Together these steps place the engage point between 0.45 and 0.6 and the release point
    // between 0.3 and 0.4.
    x_at(0.3f);
    ASSERT_TRUE(word_becomes(0, idle));

    char text[64];
    colecosession_binding_set_button(session_, 16, COLECO_PAD_BUTTON_RIGHT_TRIGGER, text, sizeof text);
    pad.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, trigger_raw(16383));  // just below half travel
    // The word is idle already, so waiting for idle would pass at once; the sleep lets several 16
    // ms polls go by first.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(colecosession_controller_word(session_, 0), idle);
    // One step of trigger value separates the two checks: raw -1 gives 16383 and must not press,
    // raw 1 gives 16384 and must.
    pad.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, trigger_raw(16384));
    EXPECT_TRUE(word_becomes(0, word_left_fire_held));
    pad.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, trigger_raw(0));
    EXPECT_TRUE(word_becomes(0, idle));
}

TEST_F(GamepadTest, RawJoystickButtonsHatsAndCapture) {
    start();
    VirtualPad stick(false, "Plain Stick", 9);
    ASSERT_TRUE(count_becomes(1));
    EXPECT_EQ(last_event(), "Connected: Plain Stick (controller 1)");
    char text[64];
    // Joystick button n is bound as COLECO_PAD_BUTTON_JOYSTICK_FIRST + n. Target 17 is right fire,
    // bit 6 of the word, so holding it turns 0x7F7F into 0x7F3F.
    colecosession_binding_set_button(session_, 17, COLECO_PAD_BUTTON_JOYSTICK_FIRST + 3, text, sizeof text);
    stick.button(3, true);
    ASSERT_TRUE(word_becomes(0, 0x7F3F));
    stick.button(3, false);
    ASSERT_TRUE(word_becomes(0, idle));
    // Hat 0 moves the stick too, and reports pad buttons 192 + direction.
    colecosession_binding_set_button(session_, 5, COLECO_PAD_BUTTON_HAT_FIRST + 2, text, sizeof text);
    stick.hat(0, SDL_HAT_RIGHT);
    // One hat press does two things: the direction clears bit 9, so the high byte goes from 0x7F
    // to 0x7D, and the binding to target 5 puts keypad code 5 in the low four bits, so the low
    // byte becomes 0x75.
    ASSERT_TRUE(word_becomes(0, 0x7D75));
    stick.hat(0, SDL_HAT_CENTERED);
    ASSERT_TRUE(word_becomes(0, idle));

    colecosession_gamepad_capture_begin(session_);
    int captured = -1;
    EXPECT_EQ(colecosession_gamepad_capture_poll(session_, &captured), 0);
    stick.button(5, true);
    ASSERT_TRUE(eventually([&] { return colecosession_gamepad_capture_poll(session_, &captured) == 1; }));
    EXPECT_EQ(captured, COLECO_PAD_BUTTON_JOYSTICK_FIRST + 5);
}

// A button bound to a players' action: Save State is queued once per press; a held Rewind lasts while the button is
// down, and ends when the gamepads stop while it is held (its release would never come).
TEST_F(GamepadTest, ButtonsOnPlayersActionsQueueOnceOrHoldUntilReleasedOrUnplugged) {
    start();
    VirtualPad pad(true, "Player Pad", 11);
    ASSERT_TRUE(count_becomes(1));
    colecosession_binding_set_button(session_, COLECO_PLAYER_TARGET_FIRST + COLECO_PLAYER_SAVE_STATE,
                                     SDL_CONTROLLER_BUTTON_START, nullptr, 0);
    colecosession_binding_set_button(session_, COLECO_PLAYER_TARGET_FIRST + COLECO_PLAYER_REWIND,
                                     SDL_CONTROLLER_BUTTON_BACK, nullptr, 0);
    int action = -1;
    pad.button(SDL_CONTROLLER_BUTTON_START, true);
    ASSERT_TRUE(eventually([&] { return colecosession_player_take(session_, &action) == 1; }));
    EXPECT_EQ(action, COLECO_PLAYER_SAVE_STATE);
    pad.button(SDL_CONTROLLER_BUTTON_START, false);
    pad.button(SDL_CONTROLLER_BUTTON_BACK, true);
    // Held actions come back as a bit set with one bit for each action number; << binds tighter
    // than ==.
    ASSERT_TRUE(eventually([&] { return colecosession_player_held(session_) == 1 << COLECO_PLAYER_REWIND; }));
    pad.button(SDL_CONTROLLER_BUTTON_BACK, false);
    ASSERT_TRUE(eventually([&] { return colecosession_player_held(session_) == 0; }));
    pad.button(SDL_CONTROLLER_BUTTON_BACK, true);
    ASSERT_TRUE(eventually([&] { return colecosession_player_held(session_) != 0; }));
    gamepad_stop(session_);
    // Read without waiting, because the hold must be gone by the time gamepad_stop returns.
    EXPECT_EQ(colecosession_player_held(session_), 0);
    EXPECT_EQ(colecosession_player_take(session_, &action), 0) << "one press, one save";
    EXPECT_EQ(colecosession_controller_word(session_, 0), idle) << "no console control moved";
}

// An assignment is remembered after its device leaves and across a restart of the thread. When two
// of the same model then arrive, the first takes the remembered Controller 2 and the second stays
// automatic, which reads back as -1.
TEST_F(GamepadTest, IdenticalDevicesRememberedOnControllerTwo) {
    start();
    {
        VirtualPad model(true, "Twin Pad", 7);
        ASSERT_TRUE(count_becomes(1));
        colecosession_gamepad_assign(session_, 0, 1);
    }
    // The thread must see the device leave before it is stopped, so that the restart begins with
    // none.
    ASSERT_TRUE(count_becomes(0));
    gamepad_stop(session_);
    ASSERT_EQ(gamepad_start(session_), 0);
    VirtualPad first(true, "Twin Pad", 7);
    ASSERT_TRUE(count_becomes(1));
    VirtualPad second(true, "Twin Pad", 7);
    ASSERT_TRUE(count_becomes(2));
    EXPECT_EQ(colecosession_gamepad_assignment(session_, 0), 1);
    EXPECT_EQ(colecosession_gamepad_assignment(session_, 1), -1);
    EXPECT_EQ(colecosession_gamepad_effective_port(session_, 0), 1);
}

TEST_F(GamepadTest, RestartKeepsAHeldButtonWithoutMessages) {
    start();
    VirtualPad pad(true, "Pad One", 1);
    ASSERT_TRUE(count_becomes(1));
    pad.button(SDL_CONTROLLER_BUTTON_A, true);
    ASSERT_TRUE(word_becomes(0, word_left_fire_held));
    std::string event = last_event();
    int generation = colecosession_gamepad_generation(session_);
    gamepad_stop(session_);
    EXPECT_EQ(colecosession_controller_word(session_, 0), idle);
    input_clear(session_);  // what a session start does before gamepads
    ASSERT_EQ(gamepad_start(session_), 0);
    // The test does not press the button again, so the word can come back only from the state the
    // pad is in when the thread starts anew.
    EXPECT_TRUE(word_becomes(0, word_left_fire_held));
    EXPECT_EQ(colecosession_gamepad_count(session_), 1);
    EXPECT_EQ(last_event(), event);
    EXPECT_EQ(colecosession_gamepad_generation(session_), generation);
}

TEST_F(GamepadTest, NinthDeviceIsNotOpenedAndQueriesOutsideTheSlotsAnswerNone) {
    start();
    VirtualPad* pads[9];
    for (int index = 0; index < 9; ++index)
        pads[index] = new VirtualPad(true, "Many", static_cast<uint16_t>(20 + index));
    ASSERT_TRUE(count_becomes(8));
    // count_becomes returns the moment eight are open, so this pause gives a ninth the time to
    // show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(colecosession_gamepad_count(session_), 8);
    char name[64];
    EXPECT_EQ(colecosession_gamepad_name(session_, 0, name, sizeof name), 4);
    EXPECT_STREQ(name, "Many");
    // Slot 8 is the first past the end. The buffer still holds Many, so the next check shows that
    // the call writes to it even when it returns 0.
    EXPECT_EQ(colecosession_gamepad_name(session_, 8, name, sizeof name), 0);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(colecosession_gamepad_assignment(session_, 8), -1);
    for (VirtualPad* pad : pads)
        delete pad;
    ASSERT_TRUE(count_becomes(0));
}

}  // namespace
