// Widget-free logic of the players' controls (see player_logic.h).
#include "frontend/player_logic.h"

#include <cstdio>
#include <ctime>

#include "frontend/frontend_logic.h"
#include "input/bindings.h"

namespace {

// Turns plain values into the texts, names, lists and numbers behind the players' controls, with
// no widget and no session, so each function depends on its arguments, and the time texts also on
// the local time zone and locale. The recent-cartridge functions work as a set:
// frontend_recent_key names the setting of each place, frontend_recent_clean repairs a list read
// back from them, and frontend_recent_push puts a new path in front. Out-of-range scales and
// volumes are clamped rather than refused.
constexpr uint32_t KEYSYM_RETURN = 0xFF0D;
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

// In the order of coleco_player_action. Fast-forward and rewind are held keys, not commands: their items only show the
// key.
constexpr std::array<const char*, COLECO_PLAYER_ACTION_COUNT> PLAYER_MENU_TEXTS = {
    "&Save State",  "&Load State",      "&Pause",       "Fast-Forward (hold)", "Rewind (hold)",
    "&Full Screen", "Take Scree&nshot", "&Volume Down", "Volume &Up",          "&Mute"};

}  // namespace

std::string frontend_player_menu_text(int action, const std::string& key_name) {
    // Tested before the cast to size_t, which would turn a negative action into a huge index.
    if (action < 0 || action >= COLECO_PLAYER_ACTION_COUNT) return std::string();
    std::string text = PLAYER_MENU_TEXTS[static_cast<size_t>(action)];
    // Qt menus draw the text after a tab in the shortcut column.
    if (!key_name.empty()) text.append("\t").append(key_name);
    return text;
}

bool frontend_player_is_fullscreen_chord(uint32_t meaning, bool is_alt) {
    return is_alt && meaning == KEYSYM_RETURN;
}

std::string frontend_slot_label(int slot, bool is_used, int64_t saved_unix_seconds) {
    char label[64] = {};
    // The temporary string behind c_str() lives until the end of this whole statement, so snprintf
    // can still read it.
    std::snprintf(label, sizeof label, "&%d  %s", slot,
                  is_used ? local_time_text(saved_unix_seconds, "%H:%M  %d %b %Y").c_str() : "(empty)");
    return label;
}

std::string frontend_screenshot_path(const std::string& folder, const std::string& cartridge, int64_t unix_seconds) {
    std::string name = cartridge.empty() ? "console" : cartridge;
    const size_t dot = name.find_last_of('.');
    // Only the last extension goes: "game.v2.col" becomes "game.v2". A dot in first place is kept,
    // as cutting there would leave an empty name.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    for (char& c : name) {
        // The cast keeps the bytes of UTF-8 letters, negative where char is signed, from passing
        // as control characters.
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
        // Of equal paths the first, and so the newest, stays; anything beyond ten is passed over.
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
    // A known path moves to the front instead of appearing twice: pushing B onto A, B, C gives B,
    // A, C. One erase is enough because the list holds no duplicates.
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
    // Scale 2 gives a height of 424 and a width of 512, or 565 with TV aspect (424 * 4 / 3,
    // rounded down). Multiplying comes first, since 4 / 3 alone would be 1 in integers.
    scale = scale < 1 ? 1 : scale > FRONTEND_MAX_WINDOW_SCALE ? FRONTEND_MAX_WINDOW_SCALE : scale;
    *height = FRONTEND_FRAME_HEIGHT_PIXELS * scale;
    *width = is_tv_aspect ? *height * TV_ASPECT_WIDTH / TV_ASPECT_HEIGHT : FRONTEND_FRAME_WIDTH_PIXELS * scale;
}

int frontend_volume_step(int percent, int delta) {
    // 95 + 10 ends at 100 and 5 - 10 at 0.
    const int stepped = percent + delta;
    return stepped < 0 ? 0 : stepped > 100 ? 100 : stepped;
}
