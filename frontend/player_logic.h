// Widget-free logic of the players' controls on the main window: the menu items of the players' actions with the key
// bound to each; the slot menu's texts; screenshot file names; the recent-cartridge list and its setting; window
// sizes of whole multiples of the picture; volume steps.
//
// Keys: the players' actions (save and load the chosen slot, pause, fast-forward and rewind while held, full screen,
// screenshot, volume down and up, mute) are targets of the binding table (input/bindings.h, targets 38-47), so they
// are re-mapped in the Controllers window like the console's controls and a key belongs to one of them or to a
// console control, never both. Alt+Enter is full screen besides the bound key: a chord the table cannot hold.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr int FRONTEND_RECENT_CARTS = 10;
constexpr int FRONTEND_STATE_SLOTS = 9;
constexpr int FRONTEND_MAX_WINDOW_SCALE = 4;
constexpr int FRONTEND_VOLUME_STEP_PERCENT = 10;
constexpr int FRONTEND_MIN_PICTURE_WIDTH = 256;  // the window never gets smaller than 1× of the picture
constexpr int FRONTEND_MIN_PICTURE_HEIGHT = 212;

// The menu text of the players' action (coleco_player_action): its item's text, then a tab and the bound key's name
// when it has a key ("&Save State\tF2", "&Mute" without one); "" for an action outside the table.
std::string frontend_player_menu_text(int action, const std::string& key_name);
// Alt+Enter: full screen whatever the binding table says. meaning: the key's keysym as the layout gives it.
bool frontend_player_is_fullscreen_chord(uint32_t meaning, bool is_alt);

// "&3  14:02  15 Dec 2026" for a used slot (local time of saved_unix_seconds), "&3  (empty)" for a free one.
std::string frontend_slot_label(int slot, bool is_used, int64_t saved_unix_seconds);
// "<folder>/<cartridge>-YYYYMMDD-HHMMSS.png" (local time; the cartridge name without its extension, characters a file
// name cannot hold replaced by '_'; "console" without a cartridge).
std::string frontend_screenshot_path(const std::string& folder, const std::string& cartridge, int64_t unix_seconds);
// The title: "Korvane Zu ColecoVision - <cartridge>" ("Korvane Zu ColecoVision" alone without one), " (paused)" added
// while paused.
std::string frontend_title(const std::string& cartridge, bool is_paused);

// The recent-cartridge list: newest first, no duplicates, at most ten. Each path is a setting of its own,
// "recent_cart_1" (newest) to "recent_cart_10": a setting's value is one line, so the list cannot share one.
std::string frontend_recent_key(int index);
std::vector<std::string> frontend_recent_clean(const std::vector<std::string>& stored);
void frontend_recent_push(std::vector<std::string>* paths, const std::string& path);

// The client size that shows the picture at `scale` (1-4) times: 256 × 212 pixels each, the width 4:3 of the height
// with TV aspect.
void frontend_window_size_for_scale(int scale, bool is_tv_aspect, int* width, int* height);
// The volume after a step of delta percent, kept within 0-100.
int frontend_volume_step(int percent, int delta);
