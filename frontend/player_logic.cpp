// Widget-free logic of the players' controls (see player_logic.h).
#include "frontend/player_logic.h"

#include <cstdio>
#include <ctime>

#include "frontend/frontend_logic.h"

namespace {

constexpr uint32_t KEYSYM_F2 = 0xFFBF;
constexpr uint32_t KEYSYM_F3 = 0xFFC0;
constexpr uint32_t KEYSYM_F7 = 0xFFC4;
constexpr uint32_t KEYSYM_F8 = 0xFFC5;
constexpr uint32_t KEYSYM_F11 = 0xFFC8;
constexpr uint32_t KEYSYM_RETURN = 0xFF0D;
constexpr uint32_t KEYSYM_BACKSPACE = 0xFF08;
constexpr uint32_t KEYSYM_GRAVE = 0x60;
constexpr int TV_ASPECT_WIDTH = 4;
constexpr int TV_ASPECT_HEIGHT = 3;

std::string local_time_text(int64_t unix_seconds, const char* format) {
    const std::time_t seconds = static_cast<std::time_t>(unix_seconds);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64] = {};
    std::strftime(text, sizeof text, format, &local);
    return text;
}

}  // namespace

const std::array<frontend_player_key_row, 8> FRONTEND_PLAYER_KEYS = {{
    {KEYSYM_F2, false, FRONTEND_PLAYER_SAVE_STATE, false},
    {KEYSYM_F3, false, FRONTEND_PLAYER_LOAD_STATE, false},
    {KEYSYM_F7, false, FRONTEND_PLAYER_PAUSE, false},
    {KEYSYM_F8, false, FRONTEND_PLAYER_SCREENSHOT, false},
    {KEYSYM_F11, false, FRONTEND_PLAYER_FULLSCREEN, false},
    {KEYSYM_RETURN, true, FRONTEND_PLAYER_FULLSCREEN, false},
    {KEYSYM_GRAVE, false, FRONTEND_PLAYER_FAST_FORWARD, true},
    {KEYSYM_BACKSPACE, false, FRONTEND_PLAYER_REWIND, true},
}};

frontend_player_action frontend_player_key_action(uint32_t keysym, bool is_alt, bool* is_held) {
    for (const frontend_player_key_row& row : FRONTEND_PLAYER_KEYS) {
        if (row.keysym == keysym && row.needs_alt == is_alt) {
            if (is_held) *is_held = row.is_held;
            return row.action;
        }
    }
    if (is_held) *is_held = false;
    return FRONTEND_PLAYER_NONE;
}

std::string frontend_slot_label(int slot, bool is_used, int64_t saved_unix_seconds) {
    char label[64] = {};
    std::snprintf(label, sizeof label, "&%d  %s", slot,
                  is_used ? local_time_text(saved_unix_seconds, "%H:%M  %d %b %Y").c_str() : "(empty)");
    return label;
}

std::string frontend_screenshot_path(const std::string& folder, const std::string& cartridge, int64_t unix_seconds) {
    std::string name = cartridge.empty() ? "console" : cartridge;
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    for (char& c : name) {
        if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) c = '_';
    }
    std::string path = folder;
    path.append("/").append(name).append("-").append(local_time_text(unix_seconds, "%Y%m%d-%H%M%S")).append(".png");
    return path;
}

std::string frontend_title(const std::string& cartridge, bool is_paused) {
    std::string title = FRONTEND_APP_NAME;
    if (!cartridge.empty()) title.append(" - ").append(cartridge);
    if (is_paused) title.append(" (paused)");
    return title;
}

std::string frontend_recent_key(int index) {
    return "recent_cart_" + std::to_string(index + 1);
}

std::vector<std::string> frontend_recent_clean(const std::vector<std::string>& stored) {
    std::vector<std::string> paths;
    for (const std::string& path : stored) {
        if (path.empty() || paths.size() >= FRONTEND_RECENT_CARTS) continue;
        bool is_duplicate = false;
        for (const std::string& kept : paths)
            is_duplicate = is_duplicate || kept == path;
        if (!is_duplicate) paths.push_back(path);
    }
    return paths;
}

void frontend_recent_push(std::vector<std::string>* paths, const std::string& path) {
    // A line break could never be stored: the settings file refuses it, as it would become a line of its own.
    if (path.empty() || path.find_first_of("\r\n") != std::string::npos) return;
    for (size_t i = 0; i < paths->size(); ++i) {
        if ((*paths)[i] == path) {
            paths->erase(paths->begin() + static_cast<long>(i));
            break;
        }
    }
    paths->insert(paths->begin(), path);
    if (paths->size() > FRONTEND_RECENT_CARTS) paths->resize(FRONTEND_RECENT_CARTS);
}

void frontend_window_size_for_scale(int scale, bool is_tv_aspect, int* width, int* height) {
    scale = scale < 1 ? 1 : scale > FRONTEND_MAX_WINDOW_SCALE ? FRONTEND_MAX_WINDOW_SCALE : scale;
    *height = FRONTEND_FRAME_HEIGHT_PIXELS * scale;
    *width = is_tv_aspect ? *height * TV_ASPECT_WIDTH / TV_ASPECT_HEIGHT : FRONTEND_FRAME_WIDTH_PIXELS * scale;
}

int frontend_volume_step(int percent, int delta) {
    const int stepped = percent + delta;
    return stepped < 0 ? 0 : stepped > 100 ? 100 : stepped;
}
