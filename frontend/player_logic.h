// Widget-free logic of the players' controls on the main window: which keys save, load, pause, fast-forward, rewind,
// take a screenshot and switch to full screen; the slot menu's texts; screenshot file names; the recent-cartridge list
// and its setting; window sizes of whole multiples of the picture; volume steps.
//
// Keys (the meaning of the key as the key path sees it, frontend_keys.h): F2 save to the chosen slot, F3 load from it,
// F7 pause, F8 screenshot, F11 and Alt+Enter full screen; held: ` (grave) fast-forward, Backspace rewind. None of them
// is a console key by default; a key the user bound to a console control still goes to the console.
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

enum frontend_player_action : int {
    FRONTEND_PLAYER_NONE = 0,
    FRONTEND_PLAYER_SAVE_STATE,
    FRONTEND_PLAYER_LOAD_STATE,
    FRONTEND_PLAYER_PAUSE,
    FRONTEND_PLAYER_SCREENSHOT,
    FRONTEND_PLAYER_FULLSCREEN,
    FRONTEND_PLAYER_FAST_FORWARD,  // held
    FRONTEND_PLAYER_REWIND,        // held
};

struct frontend_player_key_row {
    uint32_t keysym;
    bool needs_alt;
    frontend_player_action action;
    bool is_held;  // acts while down (the key-up ends it), not once per press
};

extern const std::array<frontend_player_key_row, 8> FRONTEND_PLAYER_KEYS;

// The action of a key, or FRONTEND_PLAYER_NONE. is_alt: an Alt chord.
frontend_player_action frontend_player_key_action(uint32_t keysym, bool is_alt, bool* is_held);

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
