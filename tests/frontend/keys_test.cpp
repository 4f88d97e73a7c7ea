// The main window's key path against a scripted session: system actions once per press, auto-repeats, Ctrl+H, Alt
// chords, F9/F12, focus loss.
#include <gtest/gtest.h>

#include <QtCore/qnamespace.h>

#include "fake_session.h"
#include "frontend/frontend_keys.h"

namespace {

// Feeds synthetic key events to frontend_key_down, frontend_key_up and frontend_key_release_all
// and checks both the returned decision and what reached a fake session. The fixture builds the
// session operations from the fake, which records each call as a string, and keeps one key state
// through a test, so that a held key is remembered from event to event. The table of single events
// uses a new state for each row instead. The last test needs no session: it checks the translation
// of Qt key codes to keysyms.
constexpr uint32_t KEYSYM_F5 = 0xFFC2;
constexpr uint32_t KEYSYM_F6 = 0xFFC3;

// The parameters put is_repeat before is_system, but the event takes is_system first; mixing them
// up still compiles and turns repeats into Alt chords. The leading 0 leaves the physical key
// unknown, so the keysym alone decides.
frontend_key_event press(uint32_t keysym, bool is_repeat = false, bool is_system = false, bool is_ctrl = false) {
    return {0, keysym, is_system, is_repeat, is_ctrl};
}

class KeyPath : public ::testing::Test {
protected:
    void SetUp() override {
        // The second number is the action's index, which comes back as sysaction_run and in the
        // recorded "sysaction:0" and "sysaction:1".
        fake.sysaction_keys = {{KEYSYM_F5, 0}, {KEYSYM_F6, 1}};
        // 'q' is left out on purpose as the unbound key of the tests, while F4 is bound so that
        // Alt+F4 has a binding to override.
        fake.bound_keys = {'h', 'a', FRONTEND_KEYSYM_F4, '1'};
        ops = fake.ops();
    }
    fake_session fake;
    frontend_session_ops ops{};
    frontend_key_state state{};
};

TEST_F(KeyPath, HeldSystemActionKeyResetsOnceUntilReleasedOrFocusLost) {
    EXPECT_EQ(frontend_key_down(&state, &ops, press(KEYSYM_F5)).sysaction_run, 0);
    EXPECT_EQ(frontend_key_down(&state, &ops, press(KEYSYM_F5, true)).result, FRONTEND_KEY_CONSUMED);
    // This event isn't marked as a repeat, so only the held flag in the state can stop a second
    // reset; -1 means that no action ran.
    EXPECT_EQ(frontend_key_down(&state, &ops, press(KEYSYM_F5)).sysaction_run, -1) << "second down without an up";
    EXPECT_EQ(frontend_key_up(&state, &ops, press(KEYSYM_F5)), FRONTEND_KEY_CONSUMED);
    EXPECT_EQ(frontend_key_down(&state, &ops, press(KEYSYM_F5)).sysaction_run, 0);
    // Losing focus means the key-up may never arrive, so the held flags must be cleared here or
    // the next F5 press would be ignored.
    frontend_key_release_all(&state, &ops);
    EXPECT_EQ(frontend_key_down(&state, &ops, press(KEYSYM_F5)).sysaction_run, 0) << "focus loss clears the flag";
    // F5 is still held at this point: the flag belongs to one key and doesn't block another
    // action.
    EXPECT_EQ(frontend_key_down(&state, &ops, press(KEYSYM_F6)).sysaction_run, 1);
    // Five F5 downs give three resets, and the F5 key-up leaves no entry: it is consumed without
    // being passed to the session.
    EXPECT_EQ(fake.calls,
              (std::vector<std::string>{"sysaction:0", "sysaction:0", "release_all", "sysaction:0", "sysaction:1"}));
}

TEST_F(KeyPath, DecisionsPerEvent) {
    struct key_case {
        const char* name;
        frontend_key_event event;
        frontend_key_result expected;
        const char* expected_call;  // null: the session is not called
    };
    // The result and the call are separate: 'q' is passed to the session and still returns the
    // default, because the session has no binding for it. Several rows fix which rule comes first:
    // Alt+F4 closes before the F4 binding is tried, and Alt takes Ctrl+H away from the rule that
    // swallows it.
    const key_case cases[] = {
        {"bound key goes down", press('a'), FRONTEND_KEY_CONSUMED, "key:0x61:down"},
        {"unbound key is offered, not consumed", press('q'), FRONTEND_KEY_DEFAULT, "key:0x71:down"},
        {"auto-repeat of a bound key is swallowed", press('a', true), FRONTEND_KEY_CONSUMED, nullptr},
        {"auto-repeat of an unbound key passes on", press('q', true), FRONTEND_KEY_DEFAULT, nullptr},
        {"Alt+F5 does not reset", press(KEYSYM_F5, false, true), FRONTEND_KEY_DEFAULT, "key:0xffc2:down"},
        {"Alt+F4 closes although F4 is bound", press(FRONTEND_KEYSYM_F4, false, true), FRONTEND_KEY_CLOSE_WINDOW,
         nullptr},
        {"F4 alone reaches the console", press(FRONTEND_KEYSYM_F4), FRONTEND_KEY_CONSUMED, "key:0xffc1:down"},
        {"Ctrl+H is swallowed", press('h', false, false, true), FRONTEND_KEY_CONSUMED, nullptr},
        {"Ctrl+Alt+H is left to the system", press('h', false, true, true), FRONTEND_KEY_DEFAULT, nullptr},
        {"Ctrl with another bound key reaches it", press('a', false, false, true), FRONTEND_KEY_CONSUMED,
         "key:0x61:down"},
        {"F9 toggles the controllers", press(FRONTEND_KEYSYM_F9), FRONTEND_KEY_TOGGLE_CONTROLLERS, nullptr},
        {"F9 repeat is swallowed", press(FRONTEND_KEYSYM_F9, true), FRONTEND_KEY_CONSUMED, nullptr},
        {"F12 toggles the debugger", press(FRONTEND_KEYSYM_F12), FRONTEND_KEY_TOGGLE_DEBUGGER, nullptr},
        {"an unknown key is not offered", press(0), FRONTEND_KEY_DEFAULT, nullptr},
        {"the physical key wins", {'1', 'z', false, false, false}, FRONTEND_KEY_CONSUMED, "key:0x31:down"},
    };
    for (const key_case& c : cases) {
        fake.calls.clear();
        // With a shared state, a held flag left by one row could change the result of the next.
        frontend_key_state fresh{};
        EXPECT_EQ(frontend_key_down(&fresh, &ops, c.event).result, c.expected) << c.name;
        EXPECT_EQ(fake.calls, c.expected_call ? std::vector<std::string>{c.expected_call} : std::vector<std::string>{})
            << c.name;
    }
}

TEST_F(KeyPath, KeyUpReleasesTheControllerInput) {
    // No key-down came before, yet the release goes to the session: key-up doesn't depend on the
    // state having seen the press.
    EXPECT_EQ(frontend_key_up(&state, &ops, press('a')), FRONTEND_KEY_CONSUMED);
    EXPECT_EQ(frontend_key_up(&state, &ops, press('q')), FRONTEND_KEY_DEFAULT);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"key:0x61:up", "key:0x71:up"}));
}

TEST(QtKeyTable, FallbackTranslation) {
    struct qt_case {
        int qt_key;
        bool is_keypad;
        uint32_t expected;
    };
    // Letters come out in lower case although Qt::Key_A is the code of the capital. Digits depend
    // on the keypad flag: 7 on the keypad is 0xFFB0 + 7 = 0xFFB7. Function keys run from 0xFFBE
    // for F1 to 0xFFBE + 11 = 0xFFC9 for F12, and 0 marks a key without a translation, such as
    // F13.
    const qt_case cases[] = {
        {Qt::Key_Backspace, false, 0xFF08},
        {Qt::Key_Tab, false, 0xFF09},
        {Qt::Key_Return, false, 0xFF0D},
        {Qt::Key_Escape, false, 0xFF1B},
        {Qt::Key_Space, false, 0x20},
        {Qt::Key_Left, false, 0xFF51},
        {Qt::Key_Down, false, 0xFF54},
        {Qt::Key_F1, false, 0xFFBE},
        {Qt::Key_F12, false, 0xFFC9},
        {Qt::Key_0, false, 0x30},
        {Qt::Key_9, false, 0x39},
        {Qt::Key_A, false, 'a'},
        {Qt::Key_Z, false, 'z'},
        {Qt::Key_0, true, 0xFFB0},
        {Qt::Key_7, true, 0xFFB7},
        {Qt::Key_QuoteLeft, false, 0x60},  // punctuation is its own character
        {Qt::Key_BracketRight, false, 0x5D},
        {Qt::Key_Minus, false, 0x2D},
        {Qt::Key_Asterisk, true, 0xFFAA},  // ... but the numeric keypad's signs are keys of their own
        {Qt::Key_Slash, true, 0xFFAF},
        {Qt::Key_Home, false, 0},
        {Qt::Key_F13, false, 0},
        {Qt::Key_Shift, false, 0},
    };
    for (const qt_case& c : cases) {
        EXPECT_EQ(frontend_keysym_from_qt_key(c.qt_key, c.is_keypad), c.expected) << std::hex << c.qt_key;
    }
}

}  // namespace
