// Widget-free logic of the main window (see frontend_logic.h).
#include "frontend/frontend_logic.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The frame's own proportion, 256:212, for square pixels.
constexpr double SQUARE_PIXEL_ASPECT = 256.0 / 212.0;
constexpr double TV_ASPECT = 4.0 / 3.0;
constexpr int IMPORT_REPORT_APPEND_LIMIT_BYTES = FRONTEND_IMPORT_REPORT_BYTES - 2;

// Cuts text to at most max_bytes without splitting a UTF-8 sequence.
void cut_utf8(std::string& text, size_t max_bytes) {
    if (text.size() <= max_bytes) return;
    size_t end = max_bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
}

}  // namespace

int frontend_picture_rect(int client_width, int client_height, int is_tv_aspect, frontend_rect* out) {
    if (client_width <= 0 || client_height <= 0) return 0;
    const double aspect = is_tv_aspect ? TV_ASPECT : SQUARE_PIXEL_ASPECT;
    const double w = client_width;
    const double h = client_height;
    if (w / h > aspect) {
        out->width = static_cast<int>(aspect * h);
        out->height = client_height;
        out->x = static_cast<int>((w - aspect * h) * 0.5);
        out->y = 0;
    } else {
        out->width = client_width;
        out->height = static_cast<int>(w / aspect);
        out->x = 0;
        out->y = static_cast<int>((h - w / aspect) * 0.5);
    }
    return 1;
}

uint32_t frontend_notice_deadline(uint32_t now_ms) {
    const uint32_t deadline = now_ms + FRONTEND_NOTICE_DURATION_MS;
    return deadline == 0 ? 1 : deadline;
}

int frontend_notice_is_due(uint32_t deadline_ms, uint32_t now_ms) {
    if (deadline_ms == 0) return 0;
    return static_cast<int32_t>(now_ms - deadline_ms) >= 0 ? 1 : 0;
}

std::string frontend_notice_title(const char* text) {
    std::string title = std::string(FRONTEND_APP_NAME) + " - " + (text ? text : "");
    cut_utf8(title, FRONTEND_TITLE_BUFFER_BYTES - 1);
    return title;
}

const char* frontend_sysaction_notice(int action) {
    switch (action) {
        case 0: return "Console reset";
        case 1: return "Back to the Korvane CONFIG client";
        default: return nullptr;
    }
}

int frontend_env_is_set(const char* value) {
    return value && value[0] != '\0' && value[0] != '0' ? 1 : 0;
}

frontend_startup_windows frontend_read_startup_windows(const char* (*getenv_fn)(const char* name)) {
    frontend_startup_windows windows{};
    const char* controllers = getenv_fn("COLECO_OPEN_CONTROLLERS");
    if (frontend_env_is_set(controllers)) {
        windows.is_controllers_open = 1;
    } else if (!controllers || controllers[0] == '\0') {
        windows.is_controllers_open = frontend_env_is_set(getenv_fn("COLECO_OPEN_KEYPAD"));
    }
    windows.is_debugger_open = frontend_env_is_set(getenv_fn("COLECO_OPEN_DEBUGGER"));
    windows.is_settings_open = frontend_env_is_set(getenv_fn("COLECO_OPEN_SETTINGS"));
    return windows;
}

frontend_command_line frontend_parse_command_line(int argc, const char* const* argv, int (*media_is_rom)(const char*)) {
    frontend_command_line result{FRONTEND_COMMAND_LINE_NONE, {}};
    for (int index = 1; index < argc; ++index) {
        if (index > 1) result.path += ' ';
        result.path += argv[index];
    }
    if (result.path.empty()) return result;
    if (argc == 2 && result.path == "--help") {
        result.kind = FRONTEND_COMMAND_LINE_HELP;
        return result;
    }
    result.kind = media_is_rom && media_is_rom(result.path.c_str()) ? FRONTEND_COMMAND_LINE_IMPORT_ROM
                                                                    : FRONTEND_COMMAND_LINE_CARTRIDGE;
    return result;
}

const char* frontend_usage_text() {
    return "usage: korvane-zu-coleco [FILE]\n"
           "A ColecoVision with the Korvane network adapter in its cartridge slot.\n"
           "  FILE    a BIOS or ROM set is imported into the ROM folder; anything else runs as the\n"
           "          cartridge for this start only\n"
           "  --help  show this text\n"
           "Environment:\n"
           "  COLECO_ROM_DIR               the folder that holds the BIOS, OS7.rom\n"
           "  KORVANE_LIB_DIR, KORVANE_LIB  where libkorvane.so, the adapter runtime, is found\n"
           "  KORVANE_WEBUI_BIND           address of the runtime's web page (default 127.0.0.1:11503)\n"
           "  KORVANE_DEBUG                print the adapter's mailbox requests on stderr\n"
           "  XDG_CONFIG_HOME, XDG_DATA_HOME  under them the configuration and data folders\n"
           "                               (APPDATA and LOCALAPPDATA win when set)\n"
           "Everything else is in the program's help: Help > Korvane Zu ColecoVision Help, Ctrl+Shift+H.\n";
}

int frontend_error_needs_bios(const char* error_text) {
    return error_text && std::strstr(error_text, "Import BIOS") ? 1 : 0;
}

const std::array<frontend_menu_item, 22> FRONTEND_MENU_TABLE = {{
    {"&Machine", "&Open Cartridge...", FRONTEND_CMD_OPEN_CARTRIDGE, false, true},
    {"&Machine", "&Eject Cartridge", FRONTEND_CMD_EJECT_CARTRIDGE, false, true},
    {"&Machine", nullptr, FRONTEND_CMD_NONE, false, true},
    {"&Machine", "&Reset Console", FRONTEND_CMD_RESET_CONSOLE, false, true},
    {"&Machine", "Reset to &CONFIG", FRONTEND_CMD_RESET_TO_CONFIG, false, true},
    {"&Machine", nullptr, FRONTEND_CMD_NONE, false, true},
    {"&Machine", "Import &BIOS...", FRONTEND_CMD_IMPORT_BIOS, false, true},
    {"&Machine", "Import BIOS from a &Folder...", FRONTEND_CMD_IMPORT_BIOS_FOLDER, false, true},
    {"&Machine", nullptr, FRONTEND_CMD_NONE, false, true},
    {"&Machine", "&Settings...", FRONTEND_CMD_SETTINGS, false, true},
    {"&Machine", nullptr, FRONTEND_CMD_NONE, false, true},
    {"&Machine", "E&xit", FRONTEND_CMD_EXIT, false, true},
    {"&View", "&Controllers\tF9", FRONTEND_CMD_CONTROLLERS, false, true},
    {"&View", "&Debugger\tF12", FRONTEND_CMD_DEBUGGER, false, true},
    {"&View", nullptr, FRONTEND_CMD_NONE, false, true},
    {"&View", "&TV Aspect (4:3)", FRONTEND_CMD_TV_ASPECT, true, true},
    {"&View", "&Smooth Scaling", FRONTEND_CMD_SMOOTH_SCALING, true, true},
    {"&Korvane", "&Configuration", FRONTEND_CMD_KORVANE_CONFIGURATION, false, true},
    {"&Korvane", "Console &Log", FRONTEND_CMD_CONSOLE_LOG, false, true},
    {"&Help", "Korvane Zu ColecoVision &Help\tCtrl+Shift+H", FRONTEND_CMD_HELP, false, true},
    {"&Help", nullptr, FRONTEND_CMD_NONE, false, true},
    {"&Help", "&About Korvane Zu ColecoVision", FRONTEND_CMD_ABOUT, false, true},
}};

uint32_t frontend_rgb565_to_xrgb(uint16_t pixel) {
    const uint32_t r5 = (pixel >> 11) & 0x1F;
    const uint32_t g6 = (pixel >> 5) & 0x3F;
    const uint32_t b5 = pixel & 0x1F;
    const uint32_t r8 = (r5 << 3) | (r5 >> 2);
    const uint32_t g8 = (g6 << 2) | (g6 >> 4);
    const uint32_t b8 = (b5 << 3) | (b5 >> 2);
    return (r8 << 16) | (g8 << 8) | b8;
}

void frontend_convert_frame(const uint16_t* source, uint32_t* destination, int pixel_count) {
#if defined(__SSE2__)
    const __m128i mask_low5 = _mm_set1_epi16(0x1F);
    const __m128i mask_low6 = _mm_set1_epi16(0x3F);
    for (int index = 0; index + 8 <= pixel_count; index += 8) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + index));
        const __m128i r5 = _mm_srli_epi16(pixels, 11);
        const __m128i g6 = _mm_and_si128(_mm_srli_epi16(pixels, 5), mask_low6);
        const __m128i b5 = _mm_and_si128(pixels, mask_low5);
        const __m128i r8 = _mm_or_si128(_mm_slli_epi16(r5, 3), _mm_srli_epi16(r5, 2));
        const __m128i g8 = _mm_or_si128(_mm_slli_epi16(g6, 2), _mm_srli_epi16(g6, 4));
        const __m128i b8 = _mm_or_si128(_mm_slli_epi16(b5, 3), _mm_srli_epi16(b5, 2));
        // Low word of each 32-bit result: g8 << 8 | b8; high word: r8.
        const __m128i green_blue = _mm_or_si128(_mm_slli_epi16(g8, 8), b8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + index), _mm_unpacklo_epi16(green_blue, r8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + index + 4), _mm_unpackhi_epi16(green_blue, r8));
    }
    for (int index = pixel_count & ~7; index < pixel_count; ++index) {
        destination[index] = frontend_rgb565_to_xrgb(source[index]);
    }
#else
    for (int index = 0; index < pixel_count; ++index)
        destination[index] = frontend_rgb565_to_xrgb(source[index]);
#endif
}

void frontend_import_report_add(frontend_import_report* report, int import_result, const char* message) {
    if (import_result > 0) report->imported_count += import_result;
    if (!message || message[0] == '\0') return;
    if (report->text.size() > static_cast<size_t>(IMPORT_REPORT_APPEND_LIMIT_BYTES)) return;
    if (!report->text.empty()) report->text += '\n';
    report->text += message;
    cut_utf8(report->text, FRONTEND_IMPORT_REPORT_BYTES - 1);
}

const char* frontend_import_report_title(const frontend_import_report* report) {
    return report->imported_count > 0 ? "BIOS Imported" : "Nothing Imported";
}
