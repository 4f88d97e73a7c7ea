// Widget-free logic of the main window: the picture rectangle, title notices and their deadlines, the start-up
// variables, the command line, the menu bar as data, the frame conversion, the import report and the texts.
//
// Everything here is a plain function over plain records, so the tests run it without a display. The widgets in
// main_window.cpp only lay out, forward events and show what these functions decide.
//
// Picture geometry: the 256 x 212 frame is shown at 4:3 ("TV aspect") or at its own 256:212 proportion (square
// pixels), as large as the client area allows and centred, black around it. Values are computed in double precision
// and truncated toward zero only when handed to the drawing call (width and offset separately), so a 800 x 600 area
// without TV aspect gives 724 x 600 at (37, 0), not 725 at 38.
//
// Notices: a notice holds the title for 4,000 ms on a 32-bit millisecond tick that wraps after 49.7 days; deadlines
// are compared as a signed 32-bit difference so the wrap does not matter, and 0 (meaning "no notice") is never a
// deadline.
//
// Frame conversion: RGB565 to 0x00RRGGBB by bit replication (r8 = r5 << 3 | r5 >> 2, and so on), eight pixels per step
// with SSE2 on x86-64 and a scalar loop elsewhere; both give the same value for each of the 65,536 inputs.
#pragma once

#include <array>
#include <cstdint>
#include <string>

constexpr const char* FRONTEND_APP_NAME = "Korvane Zu ColecoVision";
constexpr const char* FRONTEND_APP_VERSION = "0.12.0";
constexpr int FRONTEND_FRAME_WIDTH_PIXELS = 256;
constexpr int FRONTEND_FRAME_HEIGHT_PIXELS = 212;
constexpr int FRONTEND_FRAME_PIXELS = FRONTEND_FRAME_WIDTH_PIXELS * FRONTEND_FRAME_HEIGHT_PIXELS;
constexpr uint32_t FRONTEND_NOTICE_DURATION_MS = 4000;
constexpr int FRONTEND_SYSTEM_TIMER_MS = 50;
constexpr int FRONTEND_LOG_REFRESH_MS = 1000;
constexpr int FRONTEND_LOG_BUFFER_BYTES = 131072;
constexpr int FRONTEND_TITLE_BUFFER_BYTES = 400;
constexpr int FRONTEND_ERROR_COPY_BYTES = 512;
constexpr int FRONTEND_IMPORT_REPORT_BYTES = 6144;
constexpr int FRONTEND_MAIN_WINDOW_WIDTH = 848;
constexpr int FRONTEND_MAIN_WINDOW_HEIGHT = 660;

// --- Picture rectangle ---

struct frontend_rect {
    int x;
    int y;
    int width;
    int height;
};

// → 1 and the rectangle to stretch the frame into, or 0 when the client area is empty (nothing is drawn).
int frontend_picture_rect(int client_width, int client_height, int is_tv_aspect, frontend_rect* out);

// --- Notices and titles ---

// The deadline of a notice shown at now_ms; never 0.
uint32_t frontend_notice_deadline(uint32_t now_ms);
// 1 when a notice is showing (deadline non-zero) and now_ms has reached it, across the tick's wrap-around.
int frontend_notice_is_due(uint32_t deadline_ms, uint32_t now_ms);
// "Korvane Zu ColecoVision - <text>", cut at a character boundary to fit the 400-byte title buffer.
std::string frontend_notice_title(const char* text);

// Notice texts of the two system actions (0 reset console, 1 back to CONFIG); null for any other action.
const char* frontend_sysaction_notice(int action);

// --- Start-up variables and command line ---

// A variable counts as set when present and its first character is neither '0' nor the end of the string.
int frontend_env_is_set(const char* value);

struct frontend_startup_windows {
    int is_controllers_open;
    int is_debugger_open;
    int is_settings_open;
};
// getenv_fn: getenv, or a test's lookup. COLECO_OPEN_KEYPAD only counts while COLECO_OPEN_CONTROLLERS is unset or
// empty (a "0" there wins).
frontend_startup_windows frontend_read_startup_windows(const char* (*getenv_fn)(const char* name));

enum frontend_command_line_kind : int {
    FRONTEND_COMMAND_LINE_NONE = 0,    // default start options
    FRONTEND_COMMAND_LINE_IMPORT_ROM,  // import the ROM, then default start options
    FRONTEND_COMMAND_LINE_CARTRIDGE,   // start with this path in place of "cart_path", for this start only
    FRONTEND_COMMAND_LINE_HELP,        // "--help" alone: print frontend_usage_text and exit
};
struct frontend_command_line {
    frontend_command_line_kind kind;
    std::string path;
};
// The arguments after the program name form one path (joined by single spaces, as the platform's one command-line
// string would hold them), except a lone "--help" (a file of that name is still reached as "./--help").
// media_is_rom: the ROM store's test.
frontend_command_line frontend_parse_command_line(int argc, const char* const* argv, int (*media_is_rom)(const char*));

// What "korvane-zu-coleco --help" prints: the command line and the environment variables the program reads. It says
// what the help topics say (tests/help/help_facts_test.cpp holds the two together).
const char* frontend_usage_text();

// 1 when a start failure's text names the missing BIOS, so the BIOS-needed dialog is shown instead of a warning.
int frontend_error_needs_bios(const char* error_text);

// --- Menu bar ---

enum frontend_command : int {
    FRONTEND_CMD_NONE = 0,
    FRONTEND_CMD_OPEN_CARTRIDGE = 1001,
    FRONTEND_CMD_EJECT_CARTRIDGE = 1002,
    FRONTEND_CMD_RESET_CONSOLE = 1003,
    FRONTEND_CMD_RESET_TO_CONFIG = 1004,
    FRONTEND_CMD_IMPORT_BIOS = 1005,
    FRONTEND_CMD_EXIT = 1006,
    FRONTEND_CMD_IMPORT_BIOS_FOLDER = 1007,
    FRONTEND_CMD_CONTROLLERS = 1010,
    FRONTEND_CMD_TV_ASPECT = 1011,
    FRONTEND_CMD_SMOOTH_SCALING = 1012,
    FRONTEND_CMD_DEBUGGER = 1013,
    FRONTEND_CMD_KORVANE_CONFIGURATION = 1020,
    FRONTEND_CMD_CONSOLE_LOG = 1021,
    FRONTEND_CMD_SETTINGS = 1030,
    FRONTEND_CMD_ABOUT = 1040,
    FRONTEND_CMD_HELP = 1041,
};

struct frontend_menu_item {
    const char* menu;  // the menu's title, with its & mnemonic
    const char* text;  // item text with & mnemonic and, after a tab, the shortcut label; null: a separator
    frontend_command command;
    bool is_check_item;
    bool has_window;  // false: the window it opens belongs to a later issue, so the item is shown disabled
};

extern const std::array<frontend_menu_item, 22> FRONTEND_MENU_TABLE;

// --- Frame conversion ---

// One RGB565 pixel to 0x00RRGGBB.
uint32_t frontend_rgb565_to_xrgb(uint16_t pixel);
// count pixels, a multiple of 8 (the frame is 54,272 = 8 x 6,784).
void frontend_convert_frame(const uint16_t* source, uint32_t* destination, int pixel_count);

// --- Import report (one per BIOS/ROM import run) ---

struct frontend_import_report {
    std::string text;  // one message per imported path, joined by line feeds; at most 6,143 bytes
    int imported_count;
};
// Adds one path's outcome: a positive result counts; the message is appended while the text is at most 6,142 bytes.
void frontend_import_report_add(frontend_import_report* report, int import_result, const char* message);
// Title of the report box: "BIOS Imported" (information) when something was imported, else "Nothing Imported"
// (warning).
const char* frontend_import_report_title(const frontend_import_report* report);

// --- Fixed texts ---

constexpr const char* FRONTEND_TEXT_SESSION_FAILED =
    "Could not create the session (unusable config or data directories?)";
constexpr const char* FRONTEND_TEXT_RESTART_FAILED_TITLE = "Could not start";
constexpr const char* FRONTEND_TEXT_IMPORTED = "Copied to Korvane's SD folder. Mount it from the CONFIG client.";
constexpr const char* FRONTEND_TEXT_KORVANE_EXTERNAL_CONFIG =
    "Korvane is external: use the web UI of the instance this app dials.";
constexpr const char* FRONTEND_TEXT_KORVANE_EXTERNAL_LOG =
    "Korvane is external: its console output is in the process that is running it.";
// Refusals of the front end's own check before the media import (each with the file's base name).
constexpr const char* FRONTEND_TEXT_NOT_A_FILE =
    "%s is not a regular file (a pipe, socket or device), so there is nothing to import.";
constexpr const char* FRONTEND_TEXT_EMPTY_CARTRIDGE = "%s is empty (0 bytes): it is not a cartridge.";
constexpr const char* FRONTEND_TEXT_CARTRIDGE_TOO_LARGE =
    "%s is larger than 4 MiB, more than any cartridge this console takes; it was not imported.";
constexpr const char* FRONTEND_TEXT_KORVANE_NOT_RUNNING = "Korvane is not running.";
constexpr const char* FRONTEND_TEXT_NO_LOG_OUTPUT = "(no Korvane output yet)";
constexpr const char* FRONTEND_TEXT_ABOUT =
    "Korvane Zu ColecoVision 0.12.0\n"
    "Self-contained ColecoVision with built-in Korvane.\n"
    "\n"
    "Boots its own open boot ROM or your imported console BIOS.\n"
    "Qt 6 front end; keys and gamepads drive both controllers.";
