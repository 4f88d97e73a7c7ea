// Widget-free logic of the Settings window: the control table (every control with its page, place and the setting it
// writes), the address commit rule, the gamepad list rows and the ROM texts.
//
// Places are Qt logical pixels (the 96-DPI units of the design), y counted from 8 below the tab row. The ROMs page's
// "Kept in" label is 64 wide, so that it ends before the folder text at x 84 rather than running under it; the folder
// is shown with the platform's own separators.
//
// The Machine page holds one control more than the window's original design: "Console timing" sits 26 under the
// Super Game Module box, and everything from the palette down moves 26 lower. The page keeps its height: "Audio" now
// ends at 294, inside the tab frame's pane (the page area less the frame's two pixels).
//
// Help contexts: "prefs/Machine", "prefs/Input" and "prefs/ROMs" follow the selected tab, with F1 opening the help.
//
// Checked against: tests/frontend/gui_prefs.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct colecosession;

enum prefs_page : int {
    PREFS_PAGE_EVERY = -1,  // below the pages, shown whichever tab is selected
    PREFS_PAGE_MACHINE = 0,
    PREFS_PAGE_INPUT = 1,
    PREFS_PAGE_ROMS = 2,
};

constexpr int PREFS_WIDTH = 520;
constexpr int PREFS_PAGE_HEIGHT = 296;
constexpr int PREFS_PAGE_TOP_GAP = 8;
constexpr int PREFS_BUTTON_GAP = 6;
constexpr int PREFS_BUTTON_WIDTH = 100;
constexpr int PREFS_BUTTON_HEIGHT = 28;
constexpr int PREFS_MARGIN = 14;
constexpr int PREFS_GAMEPAD_TIMER_MS = 1000;
constexpr int PREFS_ADDRESS_MAX_BYTES = 95;
constexpr std::array<const char*, 3> PREFS_TAB_TEXTS = {"Machine", "Input", "ROMs"};

// A checkbox bound to an integer setting: written 1 or 0 the moment it changes, when it differs from the stored value.
struct prefs_checkbox {
    int id;
    prefs_page page;
    const char* text;
    int x;
    int y;
    const char* key;
    int default_value;
    const char* tooltip;  // or null
};
constexpr int PREFS_CHECKBOX_WIDTH = 340;
constexpr int PREFS_CHECKBOX_HEIGHT = 22;
constexpr int PREFS_ID_EXTERNAL = 104;
constexpr int PREFS_ID_CONSOLE_TIMING = 119;
constexpr const char* PREFS_TOOLTIP_CONSOLE_TIMING =
    "One wait state on every opcode fetch, as the console's board adds: CPU-bound programs run about 12% slower, as "
    "on the console. Applied when the console next starts.";
constexpr std::array<prefs_checkbox, 7> PREFS_CHECKBOXES = {{
    {101, PREFS_PAGE_MACHINE, "Super Game Module (Opcode SGM)", 14, 30, "sgm", 1, nullptr},
    {PREFS_ID_CONSOLE_TIMING, PREFS_PAGE_MACHINE, "Console timing", 14, 56, "console_timing", 0,
     PREFS_TOOLTIP_CONSOLE_TIMING},
    {103, PREFS_PAGE_MACHINE, "Enable Korvane", 14, 150, "enable_korvane", 1, nullptr},
    {104, PREFS_PAGE_MACHINE, "Use external Korvane", 14, 178, "korvane_external", 0, nullptr},
    {106, PREFS_PAGE_MACHINE, "Audio", 14, 272, "enable_audio", 1, nullptr},
    {107, PREFS_PAGE_INPUT, "Enable gamepads", 14, 30, "enable_gamepad", 1, nullptr},
    {108, PREFS_PAGE_INPUT, "Swap controller buttons", 14, 58, "swap_buttons", 0, nullptr},
}};

// Plain texts (labels and section labels), shown with ampersands as they are.
struct prefs_text {
    prefs_page page;
    const char* text;
    int x;
    int y;
    int width;
    int height;
    bool is_bold;      // section label
    bool is_wrapping;  // two lines
};
constexpr int PREFS_SECTION_WIDTH = 492;
constexpr int PREFS_SECTION_HEIGHT = 18;
constexpr std::array<prefs_text, 13> PREFS_TEXTS = {{
    {PREFS_PAGE_MACHINE, "Machine", 14, 6, 492, 18, true, false},
    {PREFS_PAGE_MACHINE, "Palette:", 14, 89, 70, 18, false, false},
    {PREFS_PAGE_MACHINE, "Korvane", 14, 126, 492, 18, true, false},
    {PREFS_PAGE_MACHINE, "Address:port:", 14, 211, 90, 18, false, false},
    {PREFS_PAGE_MACHINE, "Host", 14, 248, 492, 18, true, false},
    {PREFS_PAGE_INPUT, "Input", 14, 6, 492, 18, true, false},
    {PREFS_PAGE_INPUT, "Gamepads (select one, then choose the controller it drives):", 14, 94, 492, 18, false, false},
    {PREFS_PAGE_ROMS, "Console", 14, 6, 492, 18, true, false},
    {PREFS_PAGE_ROMS,
     "The ColecoVision BIOS is copyrighted, so none comes with the app. Nothing runs without it.", 14, 30, 492, 36,
     false, true},
    {PREFS_PAGE_ROMS, "Import", 14, 124, 492, 18, true, false},
    {PREFS_PAGE_ROMS,
     "A file, a zip (MAME's coleco.zip works) or a folder, recognised by size and checksum. Takes effect at the next "
     "power cycle.",
     14, 148, 492, 36, false, true},
    {PREFS_PAGE_ROMS, "Kept in", 14, 228, 64, 18, false, false},
    // Below the pages, beside Help and Close: counted from the same origin, 6 below the page area.
    {PREFS_PAGE_EVERY, "Applied by restarting the session when this window closes.", 124, 302, 272, 30, false,
     true},
}};

// The palette list and the address box on the Machine page.
constexpr int PREFS_PALETTE_X = 90, PREFS_PALETTE_Y = 86, PREFS_PALETTE_WIDTH = 250;
constexpr int PREFS_ADDRESS_X = 110, PREFS_ADDRESS_Y = 208, PREFS_ADDRESS_WIDTH = 240;
constexpr std::array<const char*, 4> PREFS_PALETTES = {"Default (TMS9928A)", "Palette 2", "Palette 3", "Palette 4"};
constexpr const char* PREFS_ADDRESS_HINT = "127.0.0.1:11502";
constexpr const char* PREFS_TEXT_CONTROLS_INITIAL =
    "Keys and gamepad buttons are re-mapped in the Controllers window (F9).";
constexpr const char* PREFS_TEXT_CONTROLS_RESET = "Every key and gamepad button is back to its default.";
constexpr const char* PREFS_TEXT_NO_GAMEPADS = "(no gamepads connected - plug one in)";
// Where the adapter is switched on, for texts of other windows that send the user here (the debugger's Korvane page).
constexpr const char* PREFS_TEXT_KORVANE_OFF = "Korvane is off (Settings \u25B8 Machine \u25B8 Enable Korvane).";
constexpr const char* PREFS_ADDRESS_TITLE = "External Korvane";
constexpr const char* PREFS_ADDRESS_REFUSED = "That is not an address:port.\n\nExample: 127.0.0.1:11502";
// The help context of each tab, in tab order.
constexpr std::array<const char*, 3> PREFS_HELP_CONTEXTS = {"prefs/Machine", "prefs/Input", "prefs/ROMs"};

// The address box on closing. is_external: "Use external Korvane" is checked; stored: "korvane_external_addr".
struct prefs_address_decision {
    bool is_accepted;
    bool is_storing;       // store `text` (and set the changed flag)
    std::string text;      // the trimmed address
};
prefs_address_decision prefs_commit_address(const char* box_text, bool is_external, const char* stored);

// "<name>  [unused]" or "<name>  [controller N]" with ", automatic" when the assignment is automatic.
std::string prefs_gamepad_row(const char* name, int effective_port, int assignment);
// "<file> - <size> bytes - CRC-32 <crc>" of the ROM store's item.
std::string prefs_rom_item_line(int index);
// "Imported" or "Not imported".
const char* prefs_bios_status(colecosession* session);
