// The binding table: defaults, conflicts and their reported names, the settings text and its migration from the
// older per-target form, values from before the players' actions existed, malformed values, key and pad-button names.
#include "input/bindings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "input_fixture.h"

namespace {

using BindingsTest = InputSessionTest;

uint32_t key_of(colecosession* session, int target) {
    return static_cast<uint32_t>(colecosession_binding_get(session, target) & 0xFFFFFFFFu);
}

int button_of(colecosession* session, int target) {
    return static_cast<int32_t>(colecosession_binding_get(session, target) >> 32);
}

std::string stored(colecosession* session) {
    const char* value = colecosession_get_str(session, "bindings", nullptr);
    return value != nullptr ? value : "<absent>";
}

TEST_F(BindingsTest, DefaultsAndKeyLookupWithFoldingAndKeypadFallback) {
    open_session();
    EXPECT_EQ(key_of(session_, 12), 0xFF52u);
    EXPECT_EQ(button_of(session_, 16), 0);
    EXPECT_EQ(button_of(session_, 18), -1);
    EXPECT_EQ(colecosession_binding_get(session_, COLECO_TARGET_COUNT), 0xFFFFFFFF00000000ull);
    // Shift+A and A are the same key; Keypad Enter and Return are the same key.
    EXPECT_EQ(colecosession_target_for_key(session_, 'A'), 32);
    EXPECT_EQ(colecosession_target_for_key(session_, 'a'), 32);
    EXPECT_EQ(bindings_fold_key(0xFF8D), 0xFF0Du);
    EXPECT_EQ(colecosession_target_for_key(session_, 0), -1);
    // Keypad 5 unbound: it presses whatever "5" is bound to; once bound itself only that binding counts.
    EXPECT_EQ(colecosession_target_for_key(session_, 0xFFB5), 5);
    colecosession_binding_set_key(session_, 22, 0xFFB5, nullptr, 0);
    EXPECT_EQ(colecosession_target_for_key(session_, 0xFFB5), 22);
    int targets[4];
    EXPECT_EQ(bindings_targets_for_key(0xFFB5, targets, 4), 1);
    EXPECT_EQ(targets[0], 22);
    EXPECT_EQ(colecosession_key_sysaction(session_, 0xFFC3), 1);
    EXPECT_EQ(colecosession_key_sysaction(session_, 'w'), -1);
}

// A laptop without a numeric keypad: "-" and "=" press whatever Keypad * and Keypad / press (* and # by default),
// until they are bound themselves; they never take a key another target has.
TEST_F(BindingsTest, MinusAndEqualStandInForKeypadStarAndSlashOnALaptop) {
    open_session();
    EXPECT_EQ(colecosession_target_for_key(session_, '-'), 10);
    EXPECT_EQ(colecosession_target_for_key(session_, '='), 11);
    colecosession_binding_set_key(session_, 10, 'k', nullptr, 0);  // * moves to k: "-" follows Keypad *, now unbound
    EXPECT_EQ(colecosession_target_for_key(session_, '-'), -1);
    colecosession_binding_set_key(session_, 3, '=', nullptr, 0);  // "=" bound itself: only that binding counts
    EXPECT_EQ(colecosession_target_for_key(session_, '='), 3);
    colecosession_bindings_reset(session_);
    EXPECT_EQ(colecosession_key(session_, '-', 1), 1);
    EXPECT_EQ(colecosession_controller_word(session_, 0), 0x7F7A);  // key index 10: *
    EXPECT_EQ(colecosession_key(session_, '-', 0), 1);
    EXPECT_EQ(colecosession_controller_word(session_, 0), 0x7F7F);
}

TEST_F(BindingsTest, SettingAKeyMovesItAndNamesTheLoser) {
    open_session();
    char text[64];
    colecosession_binding_set_key(session_, 12, 'W', text, sizeof text);
    EXPECT_STREQ(text, "Controller 2: Up");
    EXPECT_EQ(key_of(session_, 12), uint32_t{'w'});
    EXPECT_EQ(key_of(session_, 30), 0u);
    // A conflict text that does not fit is cut at the buffer size.
    colecosession_binding_set_key(session_, 13, 'w', text, 8);
    EXPECT_STREQ(text, "Control");
    colecosession_binding_set_key(session_, 99, 'q', text, sizeof text);
    EXPECT_STREQ(text, "");
}

TEST_F(BindingsTest, ButtonConflictsStayPerControllerExceptSystemTargets) {
    open_session();
    char text[128];
    colecosession_binding_set_button(session_, 34, 2, text, sizeof text);
    EXPECT_STREQ(text, "Controller 2: Keypad 1");
    EXPECT_EQ(button_of(session_, 19), -1);
    EXPECT_EQ(button_of(session_, 1), 2);
    colecosession_bindings_reset(session_);
    colecosession_binding_set_button(session_, 36, 0, text, sizeof text);
    EXPECT_STREQ(text, "Controller 1: Left Fire, Controller 2: Left Fire");
    EXPECT_EQ(colecosession_target_for_button(session_, 0, 0), 36);
    EXPECT_EQ(colecosession_target_for_button(session_, 1, 1), 35);
    EXPECT_EQ(colecosession_target_for_button(session_, 7, 1), 17);  // any other controller counts as 0
    EXPECT_EQ(colecosession_target_for_button(session_, 0, -1), -1);
}

TEST_F(BindingsTest, StoredTextHoldsOnlyDifferencesAndRoundTrips) {
    open_session();
    colecosession_bindings_reset(session_);
    EXPECT_EQ(stored(session_), "");
    colecosession_binding_set_key(session_, 36, 0xFFC4, nullptr, 0);
    EXPECT_EQ(stored(session_), "36.k:65476");
    colecosession_binding_set_button(session_, 12, -1, nullptr, 0);
    colecosession_binding_set_key(session_, 5, 0x10068, nullptr, 0);
    std::string text = stored(session_);
    EXPECT_EQ(text, "5.k:65640 12.b:-1 36.k:65476");
    colecosession_free(session_);
    session_ = nullptr;
    open_session("bindings=" + text + "\n");
    EXPECT_EQ(key_of(session_, 36), 0xFFC4u);
    EXPECT_EQ(button_of(session_, 12), -1);
    EXPECT_EQ(key_of(session_, 5), 0x10068u);
    EXPECT_EQ(key_of(session_, 4), 0x34u);
    EXPECT_EQ(key_of(session_, 40), 0xFF13u);
}

// The players' actions are system targets 38-47: their defaults, the lookup that tells them from the resets, and
// the conflict rules of system targets.
TEST_F(BindingsTest, PlayersActionsAreSystemTargetsWithTheirDefaults) {
    open_session();
    const struct {
        int action;
        uint32_t key;
        const char* name;
    } rows[] = {
        {COLECO_PLAYER_SAVE_STATE, 0xFFBF, "Save State"}, {COLECO_PLAYER_LOAD_STATE, 0xFFC0, "Load State"},
        {COLECO_PLAYER_PAUSE, 0xFF13, "Pause"},           {COLECO_PLAYER_FAST_FORWARD, 0x60, "Fast-Forward"},
        {COLECO_PLAYER_REWIND, 0xFF08, "Rewind"},         {COLECO_PLAYER_FULL_SCREEN, 0xFFC8, "Full Screen"},
        {COLECO_PLAYER_SCREENSHOT, 0xFFC5, "Screenshot"}, {COLECO_PLAYER_VOLUME_DOWN, '[', "Volume Down"},
        {COLECO_PLAYER_VOLUME_UP, ']', "Volume Up"},      {COLECO_PLAYER_MUTE, '\\', "Mute"},
    };
    for (const auto& row : rows) {
        const int target = COLECO_PLAYER_TARGET_FIRST + row.action;
        EXPECT_EQ(key_of(session_, target), row.key) << row.name;
        EXPECT_EQ(button_of(session_, target), -1) << row.name;
        EXPECT_STREQ(coleco_target_name(target), row.name);
        EXPECT_EQ(colecosession_key_player_action(session_, row.key), row.action) << row.name;
        EXPECT_EQ(colecosession_key_sysaction(session_, row.key), -1) << row.name << " is no reset";
        EXPECT_EQ(colecosession_key(session_, row.key, 1), 0) << row.name << " drives no controller";
    }
    EXPECT_EQ(colecosession_key_player_action(session_, 0xFFC2), -1) << "F5 is Reset Console";
    EXPECT_EQ(colecosession_key_player_action(session_, 'w'), -1);
    EXPECT_TRUE(coleco_player_action_is_held(COLECO_PLAYER_FAST_FORWARD));
    EXPECT_TRUE(coleco_player_action_is_held(COLECO_PLAYER_REWIND));
    EXPECT_FALSE(coleco_player_action_is_held(COLECO_PLAYER_PAUSE));

    // A key belongs to one target: F2 given to Controller 1 Keypad 1 leaves Save State without a key, and back.
    char displaced[160];
    colecosession_binding_set_key(session_, 1, 0xFFBF, displaced, sizeof displaced);
    EXPECT_STREQ(displaced, "Save State");
    EXPECT_EQ(colecosession_key_player_action(session_, 0xFFBF), -1);
    colecosession_binding_set_key(session_, 38, 0xFFBF, displaced, sizeof displaced);
    EXPECT_STREQ(displaced, "Controller 1: Keypad 1");
    // A pad button bound to one is taken from every other target, on both controllers, and found from either.
    colecosession_binding_set_button(session_, 42, 0, displaced, sizeof displaced);
    EXPECT_STREQ(displaced, "Controller 1: Left Fire, Controller 2: Left Fire");
    EXPECT_EQ(colecosession_target_for_button(session_, 0, 0), 42);
    EXPECT_EQ(colecosession_target_for_button(session_, 1, 0), 42);
    EXPECT_EQ(stored(session_), "1.k:0 16.b:-1 34.b:-1 42.b:0");
}

// A "bindings" value written before the players' actions existed: they get their defaults, except a default key the
// value gives to another target, which stays that target's (and only there). Tokens of the new targets load.
TEST_F(BindingsTest, AValueFromBeforeThePlayersActionsKeepsTheUsersKeys) {
    open_session("bindings=19.k:65471 36.k:65299 30.k:96\n");  // F2 on C2 Keypad 1, Pause on Reset Console, ` on C2 Up
    EXPECT_EQ(key_of(session_, 19), 0xFFBFu);
    EXPECT_EQ(key_of(session_, 38), 0u) << "Save State yields F2";
    EXPECT_EQ(key_of(session_, 40), 0u) << "Pause yields the Pause key";
    EXPECT_EQ(key_of(session_, 41), 0u) << "Fast-Forward yields `";
    EXPECT_EQ(key_of(session_, 39), 0xFFC0u) << "Load State keeps F3";
    EXPECT_EQ(key_of(session_, 42), 0xFF08u);
    EXPECT_EQ(colecosession_target_for_key(session_, 0xFFBF), 19);
    EXPECT_EQ(colecosession_key_player_action(session_, 0xFFBF), -1);
    EXPECT_EQ(colecosession_key_sysaction(session_, 0xFF13), 0);
    EXPECT_EQ(stored(session_), "19.k:65471 36.k:65299 30.k:96") << "loading writes nothing back";

    // An empty value and one from this version: defaults, and the new targets' own tokens.
    colecosession_free(session_);
    session_ = nullptr;
    open_session("bindings=\n");
    for (int target = COLECO_PLAYER_TARGET_FIRST; target < COLECO_TARGET_COUNT; ++target)
        EXPECT_NE(key_of(session_, target), 0u) << target;
    colecosession_free(session_);
    session_ = nullptr;
    open_session("bindings=38.k:65470 47.b:6 41.k:0\n");  // Save State on F1, Mute on Start, no Fast-Forward key
    EXPECT_EQ(key_of(session_, 38), 0xFFBEu);
    EXPECT_EQ(button_of(session_, 47), 6);
    EXPECT_EQ(key_of(session_, 41), 0u);
    EXPECT_EQ(colecosession_key_player_action(session_, 0xFFBE), COLECO_PLAYER_SAVE_STATE);

    // The older "bind.N" form knew 38 targets; a migrated key is taken from a players' action as from any target.
    colecosession_free(session_);
    session_ = nullptr;
    open_session("bind.0=65471\nbind.40=65\n");
    EXPECT_EQ(key_of(session_, 0), 0xFFBFu);
    EXPECT_EQ(key_of(session_, 38), 0u);
    EXPECT_EQ(key_of(session_, 40), 0xFF13u) << "bind.40 is no setting of the older form";
    EXPECT_EQ(stored(session_), "0.k:65471 38.k:0");
}

TEST_F(BindingsTest, MalformedTokensAreSkippedAndTheRestLoads) {
    open_session("bindings=36.k:65476 99.k:5 x 12.b:-1\n");
    EXPECT_EQ(key_of(session_, 36), 0xFFC4u);
    EXPECT_EQ(button_of(session_, 12), -1);
    EXPECT_EQ(key_of(session_, 12), 0xFF52u);
    EXPECT_EQ(key_of(session_, 37), 0xFFC3u);
}

TEST_F(BindingsTest, OlderFormMigratesOnceAndIsNotReadAgain) {
    open_session("bind.12=65362\nbind.30=105\n");
    EXPECT_EQ(stored(session_), "30.k:105");
    EXPECT_EQ(key_of(session_, 30), uint32_t{'i'});
    EXPECT_EQ(key_of(session_, 12), 0xFF52u);
    // A migrated key that another target holds is taken from it.
    colecosession_free(session_);
    session_ = nullptr;
    open_session("bind.0=119\n");
    EXPECT_EQ(key_of(session_, 0), uint32_t{'w'});
    EXPECT_EQ(key_of(session_, 30), 0u);
    EXPECT_EQ(stored(session_), "0.k:119 30.k:0");
    // With "bindings" present the older keys are ignored.
    colecosession_free(session_);
    session_ = nullptr;
    open_session("bindings=\nbind.30=105\n");
    EXPECT_EQ(key_of(session_, 30), uint32_t{'w'});
}

TEST(BindingNames, TargetsButtonsAndKeys) {
    EXPECT_STREQ(coleco_target_name(30), "Controller 2: Up");
    EXPECT_STREQ(coleco_target_name(10), "Controller 1: Keypad *");
    EXPECT_STREQ(coleco_target_name(37), "Reset to CONFIG");
    EXPECT_STREQ(coleco_target_short_name(29), "Keypad #");
    EXPECT_STREQ(coleco_target_name(-1), "");
    EXPECT_STREQ(coleco_target_short_name(38), "Save State");
    EXPECT_STREQ(coleco_target_name(47), "Mute");
    EXPECT_STREQ(coleco_target_short_name(48), "");

    struct button_case {
        int button;
        const char* name;
    };
    for (const button_case& row : {button_case{0, "A"},
                                   {14, "D-pad Right"},
                                   {16, "Right Trigger"},
                                   {17, ""},
                                   {64, "Button 0"},
                                   {127, "Button 63"},
                                   {128, ""},
                                   {192, "Hat 0 Up"},
                                   {201, "Hat 1 Up-Right"},
                                   {255, "Hat 7 Up-Left"},
                                   {-1, ""},
                                   {256, ""}})
        EXPECT_STREQ(coleco_pad_button_name(row.button), row.name) << row.button;

    struct key_case {
        uint32_t keysym;
        const char* name;
    };
    for (const key_case& row : {key_case{0, ""},
                                {0x20, "Space"},
                                {'q', "Q"},
                                {'/', "/"},
                                {0xFF8D, "Keypad Enter"},
                                {0xFFB7, "Keypad 7"},
                                {0xFFBE, "F1"},
                                {0xFFC9, "F12"},
                                {0xFFE9, "Left Alt"},
                                {0xFFFF, "Delete"},
                                {0x10068, "F13"},
                                {0x10082, "HID 0x82"},
                                {0x100E8, "Key 0x100E8"},
                                {0xFFC0 + 12, "Key 0xFFCC"}}) {
        char name[32];
        int length = colecosession_keysym_name(row.keysym, name, sizeof name);
        EXPECT_STREQ(name, row.name) << std::hex << row.keysym;
        EXPECT_EQ(length, static_cast<int>(std::strlen(row.name)));
    }
    char tiny[1] = {'x'};
    EXPECT_EQ(colecosession_keysym_name('q', nullptr, 8), 0);
    EXPECT_EQ(colecosession_keysym_name('q', tiny, 0), 0);
    EXPECT_EQ(tiny[0], 'x');
}

}  // namespace
