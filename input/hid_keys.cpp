// Key translation tables (see hid_keys.h). Each table is data indexed by the platform code; a 0 entry is "unmapped".
//
// Sources, one per table: Windows set-1 scan codes from Microsoft's keyboard scan-code tables (the HID annex, plus the
// extended E0 codes of the cursor block, right-hand modifiers and keypad Enter and /); Linux codes from the kernel's
// hid_keyboard[] table read backwards; macOS codes from the kVK_* constants of the ANSI, ISO and JIS layouts; keysyms
// from X11's keysymdef.h. Checked by tests/input/hid_keys_test.cpp against rows picked from those documents.
#include "input/hid_keys.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

constexpr int win_scancode_count = 128;
constexpr int evdev_code_count = 195;
constexpr int macos_keycode_count = 128;

// Windows set-1 scan codes 0x00-0x7F without the E0 prefix.
constexpr std::array<uint8_t, win_scancode_count> win_plain_to_hid = {
    // 0x00: -, Esc, 1-9, 0, -, =, Backspace, Tab
    0,
    41,
    30,
    31,
    32,
    33,
    34,
    35,
    36,
    37,
    38,
    39,
    45,
    46,
    42,
    43,
    // 0x10: q w e r t y u i o p [ ] Enter LCtrl a s
    20,
    26,
    8,
    21,
    23,
    28,
    24,
    12,
    18,
    19,
    47,
    48,
    40,
    224,
    4,
    22,
    // 0x20: d f g h j k l ; ' ` LShift \ z x c v
    7,
    9,
    10,
    11,
    13,
    14,
    15,
    51,
    52,
    53,
    225,
    49,
    29,
    27,
    6,
    25,
    // 0x30: b n m , . / RShift KP* LAlt Space Caps F1-F5
    5,
    17,
    16,
    54,
    55,
    56,
    229,
    85,
    226,
    44,
    57,
    58,
    59,
    60,
    61,
    62,
    // 0x40: F6-F10, NumLock, ScrollLock, KP7 KP8 KP9 KP- KP4 KP5 KP6 KP+ KP1
    63,
    64,
    65,
    66,
    67,
    83,
    71,
    95,
    96,
    97,
    86,
    92,
    93,
    94,
    87,
    89,
    // 0x50: KP2 KP3 KP0 KP. SysReq - Non-US\ F11 F12 KP= - - Intl6 - - -
    90,
    91,
    98,
    99,
    154,
    0,
    100,
    68,
    69,
    103,
    0,
    0,
    140,
    0,
    0,
    0,
    // 0x60: - - - - F13-F23 (0x64-0x6E), -
    0,
    0,
    0,
    0,
    104,
    105,
    106,
    107,
    108,
    109,
    110,
    111,
    112,
    113,
    114,
    0,
    // 0x70: Intl2 - - Intl1 - - F24 Lang4 Lang3 Intl4 - Intl5 - Intl3 KP, -
    136,
    0,
    0,
    135,
    0,
    0,
    115,
    147,
    146,
    138,
    0,
    139,
    0,
    137,
    133,
    0,
};

struct extended_code {
    uint8_t scancode;
    uint8_t usage;
};

// E0-prefixed codes; every other extended code is unmapped.
constexpr std::array<extended_code, 20> win_extended_to_hid = {{
    {0x1C, 88},   // Keypad Enter
    {0x1D, 228},  // Right Ctrl
    {0x35, 84},   // Keypad /
    {0x37, 70},   // Print Screen
    {0x38, 230},  // Right Alt
    {0x46, 72},   // Pause (Ctrl+Break)
    {0x47, 74},   // Home
    {0x48, 82},   // Up
    {0x49, 75},   // Page Up
    {0x4B, 80},   // Left
    {0x4D, 79},   // Right
    {0x4F, 77},   // End
    {0x50, 81},   // Down
    {0x51, 78},   // Page Down
    {0x52, 73},   // Insert
    {0x53, 76},   // Delete
    {0x5B, 227},  // Left GUI
    {0x5C, 231},  // Right GUI
    {0x5D, 101},  // Application
    {0x5E, 102},  // Power
}};

// Linux KEY_* codes 0-194.
constexpr std::array<uint8_t, evdev_code_count> evdev_to_hid = {
    // 0: reserved, ESC, 1-9, 0, MINUS, EQUAL, BACKSPACE, TAB
    0,
    41,
    30,
    31,
    32,
    33,
    34,
    35,
    36,
    37,
    38,
    39,
    45,
    46,
    42,
    43,
    // 16: Q W E R T Y U I O P [ ] ENTER LCTRL A S
    20,
    26,
    8,
    21,
    23,
    28,
    24,
    12,
    18,
    19,
    47,
    48,
    40,
    224,
    4,
    22,
    // 32: D F G H J K L ; ' ` LSHIFT \ Z X C V
    7,
    9,
    10,
    11,
    13,
    14,
    15,
    51,
    52,
    53,
    225,
    49,
    29,
    27,
    6,
    25,
    // 48: B N M , . / RSHIFT KP* LALT SPACE CAPS F1-F5
    5,
    17,
    16,
    54,
    55,
    56,
    229,
    85,
    226,
    44,
    57,
    58,
    59,
    60,
    61,
    62,
    // 64: F6-F10 NUMLOCK SCROLLLOCK KP7 KP8 KP9 KP- KP4 KP5 KP6 KP+ KP1
    63,
    64,
    65,
    66,
    67,
    83,
    71,
    95,
    96,
    97,
    86,
    92,
    93,
    94,
    87,
    89,
    // 80: KP2 KP3 KP0 KP. - ZENKAKU 102ND F11 F12 RO KATAKANA HIRAGANA HENKAN KATAKANAHIRAGANA MUHENKAN KPJPCOMMA
    90,
    91,
    98,
    99,
    0,
    0,
    100,
    68,
    69,
    135,
    146,
    147,
    138,
    136,
    139,
    140,
    // 96: KPENTER RCTRL KP/ SYSRQ RALT LINEFEED HOME UP PGUP LEFT RIGHT END DOWN PGDN INSERT DELETE
    88,
    228,
    84,
    70,
    230,
    0,
    74,
    82,
    75,
    80,
    79,
    77,
    81,
    78,
    73,
    76,
    // 112: MACRO MUTE VOLDOWN VOLUP POWER KP= KP+/- PAUSE SCALE KP, HANGEUL HANJA YEN LMETA RMETA COMPOSE
    0,
    127,
    129,
    128,
    102,
    103,
    215,
    72,
    0,
    133,
    144,
    145,
    137,
    227,
    231,
    101,
    // 128: STOP AGAIN PROPS UNDO FRONT COPY OPEN PASTE FIND CUT HELP, 139-143 none
    120,
    121,
    118,
    122,
    119,
    124,
    116,
    125,
    126,
    123,
    117,
    0,
    0,
    0,
    0,
    0,
    // 144-159: none
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    // 160-175: none
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    // 176-182 none, 183-194 F13-F24
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    104,
    105,
    106,
    107,
    108,
    109,
    110,
    111,
    112,
    // 192-194: F22-F24
    113,
    114,
    115,
};

// macOS kVK_* codes 0-127.
constexpr std::array<uint8_t, macos_keycode_count> macos_to_hid = {
    // 0: A S D F H G Z X C V ISO§ B Q W E R
    4,
    22,
    7,
    9,
    11,
    10,
    29,
    27,
    6,
    25,
    100,
    5,
    20,
    26,
    8,
    21,
    // 16: Y T 1 2 3 4 6 5 = 9 7 - 8 0 ] O
    28,
    23,
    30,
    31,
    32,
    33,
    35,
    34,
    46,
    38,
    36,
    45,
    37,
    39,
    48,
    18,
    // 32: U [ I P Return L J ' K ; \ , / N M .
    24,
    47,
    12,
    19,
    40,
    15,
    13,
    52,
    14,
    51,
    49,
    54,
    56,
    17,
    16,
    55,
    // 48: Tab Space ` Delete - Escape RCmd Cmd Shift Caps Option Control RShift ROption RControl Function
    43,
    44,
    53,
    42,
    0,
    41,
    231,
    227,
    225,
    57,
    226,
    224,
    229,
    230,
    228,
    0,
    // 64: F17 KP. - KP* - KP+ - KPClear VolUp VolDown Mute KP/ KPEnter - KP- F18
    108,
    99,
    0,
    85,
    0,
    87,
    0,
    83,
    128,
    129,
    127,
    84,
    88,
    0,
    86,
    109,
    // 80: F19 KP= KP0 KP1 KP2 KP3 KP4 KP5 KP6 KP7 F20 KP8 KP9 JISYen JIS_ JISKP,
    110,
    103,
    98,
    89,
    90,
    91,
    92,
    93,
    94,
    95,
    111,
    96,
    97,
    137,
    135,
    133,
    // 96: F5 F6 F7 F3 F8 F9 Eisu F11 Kana F13 F16 F14 - F10 Menu F12
    62,
    63,
    64,
    60,
    65,
    66,
    145,
    68,
    144,
    104,
    107,
    105,
    0,
    67,
    101,
    69,
    // 112: - F15 Help(Insert) Home PgUp FwdDelete F4 End F2 PgDn F1 Left Right Down Up -
    0,
    106,
    73,
    74,
    75,
    76,
    61,
    77,
    59,
    78,
    58,
    80,
    79,
    81,
    82,
    0,
};

// HID usages 40-103 that have an X11 keysym (0: none; the letters and digits are computed).
constexpr int keysym_table_first = 40;
constexpr std::array<uint16_t, 64> hid_to_keysym_40 = {
    // 40: Return Escape Backspace Tab Space - = [ ] \ Non-US# ; ' ` , .
    0xFF0D,
    0xFF1B,
    0xFF08,
    0xFF09,
    0x20,
    0x2D,
    0x3D,
    0x5B,
    0x5D,
    0x5C,
    0x23,
    0x3B,
    0x27,
    0x60,
    0x2C,
    0x2E,
    // 56: / Caps F1-F12 Print Scroll
    0x2F,
    0xFFE5,
    0xFFBE,
    0xFFBF,
    0xFFC0,
    0xFFC1,
    0xFFC2,
    0xFFC3,
    0xFFC4,
    0xFFC5,
    0xFFC6,
    0xFFC7,
    0xFFC8,
    0xFFC9,
    0xFF61,
    0xFF14,
    // 72: Pause Insert Home PgUp Delete End PgDn Right Left Down Up NumLock KP/ KP* KP- KP+
    0xFF13,
    0xFF63,
    0xFF50,
    0xFF55,
    0xFFFF,
    0xFF57,
    0xFF56,
    0xFF53,
    0xFF51,
    0xFF54,
    0xFF52,
    0xFF7F,
    0xFFAF,
    0xFFAA,
    0xFFAD,
    0xFFAB,
    // 88: KPEnter KP1-KP9 KP0 KP. Non-US\ Application Power KP=
    0xFF8D,
    0xFFB1,
    0xFFB2,
    0xFFB3,
    0xFFB4,
    0xFFB5,
    0xFFB6,
    0xFFB7,
    0xFFB8,
    0xFFB9,
    0xFFB0,
    0xFFAE,
    0x3C,
    0xFF67,
    0,
    0xFFBD,
};

// Usages 224-231: the modifiers.
constexpr std::array<uint16_t, 8> hid_to_keysym_modifiers = {0xFFE3, 0xFFE1, 0xFFE9, 0xFFEB,
                                                             0xFFE4, 0xFFE2, 0xFFEA, 0xFFEC};

// Names of usages 40-231 in runs; letters and digits are computed.
constexpr std::array<const char*, 192> hid_names_40 = {
    // 40
    "Return",
    "Escape",
    "Backspace",
    "Tab",
    "Space",
    "-",
    "=",
    "[",
    "]",
    "\\",
    "Non-US #",
    ";",
    "'",
    "`",
    ",",
    ".",
    // 56
    "/",
    "Caps Lock",
    "F1",
    "F2",
    "F3",
    "F4",
    "F5",
    "F6",
    "F7",
    "F8",
    "F9",
    "F10",
    "F11",
    "F12",
    "Print Screen",
    "Scroll Lock",
    // 72
    "Pause",
    "Insert",
    "Home",
    "Page Up",
    "Delete",
    "End",
    "Page Down",
    "Right Arrow",
    "Left Arrow",
    "Down Arrow",
    "Up Arrow",
    "Num Lock",
    "Keypad /",
    "Keypad *",
    "Keypad -",
    "Keypad +",
    // 88
    "Keypad Enter",
    "Keypad 1",
    "Keypad 2",
    "Keypad 3",
    "Keypad 4",
    "Keypad 5",
    "Keypad 6",
    "Keypad 7",
    "Keypad 8",
    "Keypad 9",
    "Keypad 0",
    "Keypad .",
    "Non-US \\",
    "Application",
    "Power",
    "Keypad =",
    // 104
    "F13",
    "F14",
    "F15",
    "F16",
    "F17",
    "F18",
    "F19",
    "F20",
    "F21",
    "F22",
    "F23",
    "F24",
    "Execute",
    "Help",
    "Menu",
    "Select",
    // 120
    "Stop",
    "Again",
    "Undo",
    "Cut",
    "Copy",
    "Paste",
    "Find",
    "Mute",
    "Volume Up",
    "Volume Down",
    nullptr,
    nullptr,
    nullptr,
    "Keypad ,",
    "Keypad = (AS/400)",
    "International 1",
    // 136
    "International 2",
    "International 3",
    "International 4",
    "International 5",
    "International 6",
    "International 7",
    "International 8",
    "International 9",
    "Lang 1",
    "Lang 2",
    "Lang 3",
    "Lang 4",
    "Lang 5",
    "Lang 6",
    "Lang 7",
    "Lang 8",
    // 152
    "Lang 9",
    "Alt Erase",
    "SysReq",
    "Cancel",
    "Clear",
    "Prior",
    "Return",
    "Separator",
    "Out",
    "Oper",
    "Clear/Again",
    "CrSel",
    "ExSel",
    nullptr,
    nullptr,
    nullptr,
    // 168
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "Keypad 00",
    "Keypad 000",
    "Thousands Separator",
    "Decimal Separator",
    "Currency Unit",
    "Currency Sub-unit",
    "Keypad (",
    "Keypad )",
    // 184
    "Keypad {",
    "Keypad }",
    "Keypad Tab",
    "Keypad Backspace",
    "Keypad A",
    "Keypad B",
    "Keypad C",
    "Keypad D",
    "Keypad E",
    "Keypad F",
    "Keypad XOR",
    "Keypad ^",
    "Keypad %",
    "Keypad <",
    "Keypad >",
    "Keypad &",
    // 200
    "Keypad &&",
    "Keypad |",
    "Keypad ||",
    "Keypad :",
    "Keypad #",
    "Keypad Space",
    "Keypad @",
    "Keypad !",
    "Keypad Mem Store",
    "Keypad Mem Recall",
    "Keypad Mem Clear",
    "Keypad Mem Add",
    "Keypad Mem Subtract",
    "Keypad Mem Multiply",
    "Keypad Mem Divide",
    "Keypad +/-",
    // 216
    "Keypad Clear",
    "Keypad Clear Entry",
    "Keypad Binary",
    "Keypad Octal",
    "Keypad Decimal",
    "Keypad Hexadecimal",
    nullptr,
    nullptr,
    "Left Ctrl",
    "Left Shift",
    "Left Alt",
    "Left GUI",
    "Right Ctrl",
    "Right Shift",
    "Right Alt",
    "Right GUI",
};

constexpr int usage_a = 4;
constexpr int usage_z = 29;
constexpr int usage_1 = 30;
constexpr int usage_9 = 38;
constexpr int usage_0 = 39;
constexpr int usage_left_ctrl = 224;

// "A".."Z" and "0".."9" as static one-character texts.
constexpr char letter_names[] = "A\0B\0C\0D\0E\0F\0G\0H\0I\0J\0K\0L\0M\0N\0O\0P\0Q\0R\0S\0T\0U\0V\0W\0X\0Y\0Z";
constexpr char digit_names[] = "0\0001\0002\0003\0004\0005\0006\0007\0008\0009";

}  // namespace

int colecosession_hid_from_win_scancode(int scancode, int extended) {
    if (scancode < 0 || scancode >= win_scancode_count) return 0;
    if (!extended) return win_plain_to_hid[static_cast<size_t>(scancode)];
    for (const extended_code& row : win_extended_to_hid)
        if (row.scancode == scancode) return row.usage;
    return 0;
}

int colecosession_hid_from_evdev(int code) {
    if (code < 0 || code >= evdev_code_count) return 0;
    return evdev_to_hid[static_cast<size_t>(code)];
}

int colecosession_hid_from_macos_keycode(int code) {
    if (code < 0 || code >= macos_keycode_count) return 0;
    return macos_to_hid[static_cast<size_t>(code)];
}

uint32_t colecosession_keysym_from_hid(int usage) {
    if (usage < 1 || usage > COLECO_HID_USAGE_MAX) return 0;
    if (usage >= usage_a && usage <= usage_z) return static_cast<uint32_t>('a' + (usage - usage_a));
    if (usage >= usage_1 && usage <= usage_9) return static_cast<uint32_t>('1' + (usage - usage_1));
    if (usage == usage_0) return '0';
    uint32_t keysym = 0;
    if (usage >= keysym_table_first && usage < keysym_table_first + static_cast<int>(hid_to_keysym_40.size()))
        keysym = hid_to_keysym_40[static_cast<size_t>(usage - keysym_table_first)];
    else if (usage >= usage_left_ctrl)
        keysym = hid_to_keysym_modifiers[static_cast<size_t>(usage - usage_left_ctrl)];
    return keysym != 0 ? keysym : COLECO_KEYSYM_HID_BASE + static_cast<uint32_t>(usage);
}

uint32_t colecosession_keysym_from_win_scancode(int scancode, int extended) {
    int usage = colecosession_hid_from_win_scancode(scancode, extended);
    return usage != 0 ? colecosession_keysym_from_hid(usage) : 0;
}

uint32_t colecosession_keysym_from_evdev(int code) {
    int usage = colecosession_hid_from_evdev(code);
    return usage != 0 ? colecosession_keysym_from_hid(usage) : 0;
}

uint32_t colecosession_keysym_from_macos_keycode(int code) {
    int usage = colecosession_hid_from_macos_keycode(code);
    return usage != 0 ? colecosession_keysym_from_hid(usage) : 0;
}

const char* coleco_hid_usage_name(int usage) {
    if (usage >= usage_a && usage <= usage_z) return letter_names + 2 * (usage - usage_a);
    if (usage >= usage_1 && usage <= usage_9) return digit_names + 2 * (usage - usage_1 + 1);
    if (usage == usage_0) return digit_names;
    if (usage >= keysym_table_first && usage <= COLECO_HID_USAGE_MAX)
        return hid_names_40[static_cast<size_t>(usage - keysym_table_first)];
    return nullptr;
}
