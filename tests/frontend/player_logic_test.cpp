// The players' controls without a display: their menu texts, the recent-cartridge list, window sizes, screenshot names,
// titles, slot labels and volume steps.
#include "frontend/player_logic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/bindings.h"

namespace {

// Checks the pure functions behind the player's menus and window with literal inputs and exact
// results. They turn an action, path, scale, time or volume into a text, list or number; the
// recent list is the one value changed in place over several calls. Out-of-range input is part of
// the contract: it gives an empty text or is clamped, depending on the function. The times are
// read in local time, so the last test sets the time zone before it formats any.
TEST(PlayerKeys, MenuTextsShowTheBoundKeyAndAltEnterIsAlwaysFullScreen) {
    EXPECT_EQ(frontend_player_menu_text(COLECO_PLAYER_SAVE_STATE, "F2"), "&Save State\tF2");
    EXPECT_EQ(frontend_player_menu_text(COLECO_PLAYER_FAST_FORWARD, "`"), "Fast-Forward (hold)\t`");
    EXPECT_EQ(frontend_player_menu_text(COLECO_PLAYER_MUTE, ""), "&Mute") << "no key: no shortcut label";
    // The count is one past the last action and -1 is one before the first; both give an empty
    // text instead of a read outside the table.
    EXPECT_EQ(frontend_player_menu_text(COLECO_PLAYER_ACTION_COUNT, "F2"), "");
    EXPECT_EQ(frontend_player_menu_text(-1, "F2"), "");
    EXPECT_TRUE(frontend_player_is_fullscreen_chord(0xFF0D, true));
    EXPECT_FALSE(frontend_player_is_fullscreen_chord(0xFF0D, false)) << "Return alone is the console's";
    EXPECT_FALSE(frontend_player_is_fullscreen_chord(0xFFC8, true));
}

TEST(RecentCartridges, NewestFirstWithoutDuplicatesAtMostTen) {
    std::vector<std::string> recent;
    for (int i = 0; i < 12; ++i)
        frontend_recent_push(&recent, "/carts/game" + std::to_string(i) + ".rom");
    // Of twelve pushes, game0 and game1 have dropped off the end. The test stops on a wrong size,
    // because front and back need a non-empty list.
    ASSERT_EQ(recent.size(), 10u);
    EXPECT_EQ(recent.front(), "/carts/game11.rom");
    EXPECT_EQ(recent.back(), "/carts/game2.rom");
    // game5 is still among game11 to game2, so it is moved and no other entry is lost.
    frontend_recent_push(&recent, "/carts/game5.rom");  // chosen again: moves to the top, not added twice
    EXPECT_EQ(recent.front(), "/carts/game5.rom");
    EXPECT_EQ(recent.size(), 10u);
    frontend_recent_push(&recent, "bad\nname");  // the settings file refuses a line break: never offered to it
    EXPECT_EQ(recent.front(), "/carts/game5.rom");
    // Hand-edited settings: empty places, duplicates and more than ten entries are cleaned up.
    EXPECT_EQ(frontend_recent_clean({"a", "", "a", "b"}), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(frontend_recent_clean(std::vector<std::string>(12, "x")).size(), 1u);
    // Indexes start at 0 but the keys in the settings start at 1.
    EXPECT_EQ(frontend_recent_key(0), "recent_cart_1");
    EXPECT_EQ(frontend_recent_key(9), "recent_cart_10");
}

TEST(WindowSizes, WholeMultiplesOfThePicture) {
    // Square pixels multiply 256x212 by the scale. The TV aspect keeps the height and derives the
    // width from it: 3 * 212 = 636, and 636 * 4/3 = 848. Scales are limited to 1 to 4, so 0 gives
    // the size of 1 and 9 that of 4.
    const struct {
        int scale;
        bool is_tv_aspect;
        int width;
        int height;
    } cases[] = {
        {1, false, 256, 212},  {2, false, 512, 424}, {4, false, 1024, 848},
        {3, true, 848, 636},   {0, false, 256, 212},  // out of range: clamped
        {9, false, 1024, 848},
    };
    for (const auto& c : cases) {
        int width = 0;
        int height = 0;
        frontend_window_size_for_scale(c.scale, c.is_tv_aspect, &width, &height);
        EXPECT_EQ(width, c.width) << c.scale;
        EXPECT_EQ(height, c.height) << c.scale;
    }
}

TEST(PlayerTexts, ScreenshotNamesTitlesSlotsAndVolume) {
    // The expected texts are in UTC, so without this the result would depend on the machine's
    // zone. The change applies to the whole process and stays after the test.
    setenv("TZ", "UTC", 1);
    tzset();
    constexpr int64_t moment = 1797330731;  // 2026-12-15 10:32:11 UTC
    // The colon becomes an underscore, the space stays and the extension is dropped before the
    // time is added. An empty cartridge name falls back to "console".
    EXPECT_EQ(frontend_screenshot_path("/pics", "Game: 2.rom", moment), "/pics/Game_ 2-20261215-103211.png");
    EXPECT_EQ(frontend_screenshot_path("/pics", "", moment), "/pics/console-20261215-103211.png");
    EXPECT_EQ(frontend_title("demo.rom", false), "Korvane Zu ColecoVision - demo.rom");
    EXPECT_EQ(frontend_title("", true), "Korvane Zu ColecoVision (paused)");
    EXPECT_EQ(frontend_slot_label(3, true, moment), "&3  10:32  15 Dec 2026");
    // An empty slot shows no time, so the 0 passed for it never appears.
    EXPECT_EQ(frontend_slot_label(9, false, 0), "&9  (empty)");
    // 95 + 10 = 105 is limited to 100, and 5 - 10 = -5 to 0.
    EXPECT_EQ(frontend_volume_step(95, 10), 100);
    EXPECT_EQ(frontend_volume_step(5, -10), 0);
    EXPECT_EQ(frontend_volume_step(50, -10), 40);
}

}  // namespace
