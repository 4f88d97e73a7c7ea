// The controller model: the word for each held control, cancelling of opposite directions, the lowest keypad key,
// sources that never release each other, the keyboard path through the bindings, the system-action queue, and a
// stress run pressing from the gamepad path, the keyboard path and the mouse path at once (run this program under
// ThreadSanitizer to check the locking).
#include "input/input.h"

#include <gtest/gtest.h>

#include <thread>

#include "input/bindings.h"
#include "input/pad_assign.h"
#include "input_fixture.h"
#include "session/session_internal.h"

namespace {

constexpr uint16_t idle = 0x7F7F;
using InputTest = InputSessionTest;

TEST(ControllerWord, EncodesEachControlActiveLow) {
    struct word_case {
        int up, down, left, right, left_fire, right_fire, keypad;
        uint16_t word;
    };
    // Bits from the console's controller wiring: joystick half (high byte) up 8, right 9, down 10, left 11, left fire
    // 14; keypad half (low byte) key code 3-0, right fire 6.
    for (const word_case& row : {word_case{0, 0, 0, 0, 0, 0, 15, idle},
                                 {0, 0, 0, 0, 1, 0, 1, 0x3F71},
                                 {1, 0, 0, 0, 0, 0, 12, 0x7E7F},
                                 {0, 1, 0, 0, 0, 0, 15, 0x7B7F},
                                 {0, 0, 1, 0, 0, 0, 15, 0x777F},
                                 {0, 0, 0, 1, 0, 0, 15, 0x7D7F},
                                 {0, 0, 0, 0, 0, 1, 11, 0x7F3B},
                                 {0, 0, 0, 0, 0, 0, 0, 0x7F70}})
        EXPECT_EQ(
            coleco_controller_encode(row.up, row.down, row.left, row.right, row.left_fire, row.right_fire, row.keypad),
            row.word);
}

TEST_F(InputTest, OppositeDirectionsCancelAndOnlyTheLowestKeyCounts) {
    open_session();
    EXPECT_EQ(colecosession_controller_word(session_, 0), idle);
    colecosession_press(session_, 12, 1);  // Up
    colecosession_press(session_, 13, 1);  // Down
    EXPECT_EQ(colecosession_controller_word(session_, 0), idle);
    EXPECT_EQ(colecosession_buttons_held(session_, 0), 0u);
    colecosession_press(session_, 14, 1);  // Left
    EXPECT_EQ(colecosession_controller_word(session_, 0), 0x777F);
    EXPECT_EQ(colecosession_buttons_held(session_, 0), 1u << 14);
    colecosession_release_all(session_);

    colecosession_press(session_, 7, 1);
    colecosession_press(session_, 3, 1);
    EXPECT_EQ(colecosession_controller_word(session_, 0), 0x7F73);
    EXPECT_EQ(colecosession_buttons_held(session_, 0), 1u << 3);
    colecosession_press(session_, 3, 0);
    EXPECT_EQ(colecosession_controller_word(session_, 0), 0x7F77);
    EXPECT_EQ(colecosession_buttons_held(session_, 0), 1u << 7);
    EXPECT_EQ(colecosession_controller_word(session_, 1), idle);
    EXPECT_EQ(colecosession_controller_word(session_, 2), idle);
    EXPECT_EQ(colecosession_buttons_held(session_, -1), 0u);
}

TEST_F(InputTest, KeyboardTwoGamepadsAndMouseNeverReleaseEachOther) {
    open_session();
    constexpr int left_fire = 16;
    constexpr uint16_t left_fire_word = 0x3F7F;
    colecosession_key(session_, 0xFFE3, 1);  // Left Ctrl
    session_gamepad_press(session_, 0, left_fire, 1);
    session_gamepad_press(session_, 5, left_fire, 1);
    colecosession_pointer_set(session_, 0, 1u << left_fire);
    colecosession_key(session_, 0xFFE3, 0);
    session_gamepad_press(session_, 0, left_fire, 0);
    colecosession_pointer_set(session_, 0, 0);
    EXPECT_EQ(colecosession_controller_word(session_, 0), left_fire_word);
    session_gamepad_press(session_, 5, left_fire, 0);
    EXPECT_EQ(colecosession_controller_word(session_, 0), idle);

    // A stick and a key on the same direction; out-of-range sources are ignored.
    session_gamepad_stick(session_, 1, 1, 12, 1);
    colecosession_key(session_, 'w', 1);
    colecosession_release_all(session_);  // keyboard only: the stick still holds Up
    EXPECT_EQ(colecosession_controller_word(session_, 1), 0x7E7F);
    session_gamepad_stick(session_, 8, 1, 13, 1);
    session_gamepad_press(session_, 0, 36, 1);
    EXPECT_EQ(colecosession_controller_word(session_, 1), 0x7E7F);
    input_clear(session_);
    EXPECT_EQ(colecosession_controller_word(session_, 1), idle);
}

TEST_F(InputTest, KeyboardPathHoldsEveryBoundTargetAndLeavesSystemKeysToTheCaller) {
    open_session();
    char text[64];
    colecosession_binding_set_key(session_, 5, 'q', text, sizeof text);
    EXPECT_EQ(colecosession_key(session_, 'Q', 1), 1);  // Shift+Q is q
    EXPECT_EQ(colecosession_controller_word(session_, 0), 0x7F75);
    EXPECT_EQ(colecosession_key(session_, 'q', 0), 1);
    EXPECT_EQ(colecosession_key(session_, 'q', 0), 0);
    EXPECT_EQ(colecosession_key(session_, 0xFFC2, 1), 0);  // F5: Reset Console, not pressed here
    EXPECT_EQ(colecosession_key(session_, 'z', 1), 0);
    EXPECT_EQ(colecosession_key(session_, 0, 1), 0);
    EXPECT_EQ(colecosession_key(nullptr, 'q', 1), 0);
}

TEST_F(InputTest, SystemActionQueueTakesResetConsoleFirst) {
    open_session();
    int action = -1;
    EXPECT_EQ(colecosession_sysaction_take(session_, &action), 0);
    colecosession_sysaction_post(session_, 1);
    colecosession_sysaction_post(session_, 0);
    colecosession_sysaction_post(session_, 2);
    EXPECT_EQ(colecosession_sysaction_take(session_, &action), 1);
    EXPECT_EQ(action, 0);
    EXPECT_EQ(colecosession_sysaction_take(session_, &action), 1);
    EXPECT_EQ(action, 1);
    EXPECT_EQ(colecosession_sysaction_take(session_, &action), 0);
}

// The players' actions pressed by a gamepad (or colecosession_press): a press is queued once for the main window; a
// held action is held until its release and queues nothing.
TEST_F(InputTest, PlayersActionsQueueOncePressedAndHeldOnesLastUntilReleased) {
    open_session();
    int action = -1;
    EXPECT_EQ(colecosession_player_take(session_, &action), 0);
    colecosession_press(session_, COLECO_PLAYER_TARGET_FIRST + COLECO_PLAYER_MUTE, 1);
    colecosession_player_press(session_, COLECO_PLAYER_SAVE_STATE, 1);
    colecosession_player_press(session_, COLECO_PLAYER_SAVE_STATE, 1);  // twice before the timer: runs once
    colecosession_player_press(session_, COLECO_PLAYER_SAVE_STATE, 0);
    colecosession_player_press(session_, COLECO_PLAYER_FAST_FORWARD, 1);
    colecosession_player_press(session_, COLECO_PLAYER_ACTION_COUNT, 1);  // not an action: ignored
    EXPECT_EQ(colecosession_player_held(session_), 1 << COLECO_PLAYER_FAST_FORWARD);
    ASSERT_EQ(colecosession_player_take(session_, &action), 1);
    EXPECT_EQ(action, COLECO_PLAYER_SAVE_STATE);
    ASSERT_EQ(colecosession_player_take(session_, &action), 1);
    EXPECT_EQ(action, COLECO_PLAYER_MUTE);
    EXPECT_EQ(colecosession_player_take(session_, &action), 0);
    colecosession_press(session_, COLECO_PLAYER_TARGET_FIRST + COLECO_PLAYER_FAST_FORWARD, 0);
    EXPECT_EQ(colecosession_player_held(session_), 0);
    EXPECT_EQ(colecosession_sysaction_take(session_, &action), 0) << "no reset was asked for";
    EXPECT_EQ(colecosession_controller_word(session_, 0), 0x7F7F);
}

// Three threads as in the program: a gamepad thread taking the gamepad lock and then the input lock, the keyboard path,
// and the mouse path; each presses and releases its own contact. When all are released the word is idle again.
TEST_F(InputTest, StressAllSourcesAtOnce) {
    open_session();
    std::mutex gamepad_lock;
    constexpr int rounds = 20000;
    std::thread gamepad([&] {
        for (int round = 0; round < rounds; ++round) {
            std::lock_guard<std::mutex> lock(gamepad_lock);
            session_gamepad_stick(session_, 0, 0, 12 + round % 4, 1);
            session_gamepad_press(session_, 1, 16, round & 1);
            session_gamepad_stick(session_, 0, 0, 12 + round % 4, 0);
        }
        session_gamepad_press(session_, 1, 16, 0);
    });
    std::thread mouse([&] {
        for (int round = 0; round < rounds; ++round) {
            colecosession_pointer_set(session_, 0, static_cast<uint32_t>(round) & 0x3FFFFu);
            colecosession_buttons_held(session_, 0);
        }
        colecosession_pointer_set(session_, 0, 0);
    });
    for (int round = 0; round < rounds; ++round) {
        colecosession_key(session_, '0' + round % 10, 1);
        colecosession_controller_word(session_, 0);
        colecosession_key(session_, '0' + round % 10, 0);
        colecosession_sysaction_post(session_, round & 1);
    }
    gamepad.join();
    mouse.join();
    EXPECT_EQ(colecosession_controller_word(session_, 0), idle);
}

TEST(GamepadPolling, SixteenMillisecondsWithADeviceHalfASecondWithout) {
    EXPECT_EQ(coleco_gamepad_poll_interval_ms(0), 500);
    EXPECT_EQ(coleco_gamepad_poll_interval_ms(1), 16);
    EXPECT_EQ(coleco_gamepad_poll_interval_ms(8), 16);
}

}  // namespace
