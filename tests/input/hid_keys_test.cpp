// Key translation: rows picked from the USB HID Usage Tables, Microsoft's set-1 scan-code annex, the kernel's
// input-event codes, Apple's kVK_* codes and X11's keysymdef.h.
#include "input/hid_keys.h"

#include <gtest/gtest.h>

namespace {

// Each table pairs a platform's key codes with the USB HID usage they must give, where 0 means no
// usage. Many rows sit at the end of a run or just outside it, where an entry shifted by one would
// show.
TEST(HidKeys, PlatformCodesToUsages) {
    // The extended flag stands for the E0 prefix and separates keys that share a scan code: 0x1C
    // is Enter (40) without it and keypad Enter (88) with it.
    struct win_case {
        int scancode, extended, usage;
    };
    // Only the first row names its type; the braced rows after it take the same one. The last two
    // codes, 0x80 and -1, lie outside 0 to 0x7F and must give 0.
    for (const win_case& row : {win_case{0x01, 0, 41}, {0x1E, 0, 4},   {0x1C, 0, 40},  {0x1C, 1, 88},  {0x1D, 1, 228},
                                {0x35, 1, 84},         {0x48, 0, 96},  {0x48, 1, 82},  {0x52, 0, 98},  {0x54, 0, 154},
                                {0x56, 0, 100},        {0x59, 0, 103}, {0x64, 0, 104}, {0x6E, 0, 114}, {0x76, 0, 115},
                                {0x70, 0, 136},        {0x73, 0, 135}, {0x77, 0, 147}, {0x78, 0, 146}, {0x7D, 0, 137},
                                {0x7E, 0, 133},        {0x5E, 1, 102}, {0x1E, 1, 0},   {0x80, 0, 0},   {-1, 0, 0}})
        EXPECT_EQ(colecosession_hid_from_win_scancode(row.scancode, row.extended), row.usage) << row.scancode;

    struct code_case {
        int code, usage;
    };
    // F13 to F24 are consecutive in both sets: 183 gives 104, so 194, eleven further on, gives
    // 115. Their neighbours 182 and 195 give 0.
    for (const code_case& row : {code_case{1, 41},
                                 {30, 4},
                                 {57, 44},
                                 {84, 0},
                                 {85, 0},
                                 {96, 88},
                                 {101, 0},
                                 {103, 82},
                                 {112, 0},
                                 {119, 72},
                                 {120, 0},
                                 {125, 227},
                                 {138, 117},
                                 {139, 0},
                                 {182, 0},
                                 {183, 104},
                                 {194, 115},
                                 {195, 0},
                                 {0, 0}})
        EXPECT_EQ(colecosession_hid_from_evdev(row.code), row.usage) << row.code;
    // Code 0 is the A key on macOS, so unlike in the evdev table a zero here is a real key and
    // gives usage 4.
    for (const code_case& row : {code_case{0, 4},
                                 {10, 100},
                                 {36, 40},
                                 {51, 42},
                                 {52, 0},
                                 {63, 0},
                                 {71, 83},
                                 {76, 88},
                                 {82, 98},
                                 {114, 73},
                                 {117, 76},
                                 {126, 82},
                                 {127, 0}})
        EXPECT_EQ(colecosession_hid_from_macos_keycode(row.code), row.usage) << row.code;
}

TEST(HidKeys, UsagesToKeysymsAndNames) {
    struct keysym_case {
        int usage;
        uint32_t keysym;
    };
    // Some usages come back as 0x10000 plus the usage: 102 is 0x66 and gives 0x10066. Digits run
    // from 1 to 9 and then 0, so usage 39 is the 0 key.
    for (const keysym_case& row :
         {keysym_case{4, 'a'}, {29, 'z'},     {30, '1'},     {39, '0'},     {40, 0xFF0D},   {44, 0x20},
          {50, 0x23},          {56, 0x2F},    {58, 0xFFBE},  {70, 0xFF61},  {76, 0xFFFF},   {83, 0xFF7F},
          {88, 0xFF8D},        {98, 0xFFB0},  {100, 0x3C},   {101, 0xFF67}, {102, 0x10066}, {103, 0xFFBD},
          {104, 0x10068},      {224, 0xFFE3}, {231, 0xFFEC}, {1, 0x10001},  {0, 0},         {232, 0}})
        EXPECT_EQ(colecosession_keysym_from_hid(row.usage), row.keysym) << row.usage;
    // The direct calls must agree with going through the usage: evdev 30 is usage 4, which is the
    // letter a. macOS code 52 has no usage, so its keysym is 0.
    EXPECT_EQ(colecosession_keysym_from_evdev(30), uint32_t{'a'});
    EXPECT_EQ(colecosession_keysym_from_win_scancode(0x4B, 1), 0xFF51u);
    EXPECT_EQ(colecosession_keysym_from_macos_keycode(52), 0u);

    struct name_case {
        int usage;
        const char* name;
    };
    for (const name_case& row : {name_case{4, "A"},
                                 {30, "1"},
                                 {39, "0"},
                                 {50, "Non-US #"},
                                 {49, "\\"},
                                 {79, "Right Arrow"},
                                 {100, "Non-US \\"},
                                 {115, "F24"},
                                 {129, "Volume Down"},
                                 {134, "Keypad = (AS/400)"},
                                 {152, "Lang 9"},
                                 {164, "ExSel"},
                                 {176, "Keypad 00"},
                                 {221, "Keypad Hexadecimal"},
                                 {231, "Right GUI"}})
        EXPECT_STREQ(coleco_hid_usage_name(row.usage), row.name) << row.usage;
    // A usage without a name gives a null pointer, so a caller must check before printing it. 165
    // and 175 sit right beside the named 164 and 176, which tests both edges of that gap.
    for (int unnamed : {0, 3, 130, 132, 165, 175, 222, 223, 232})
        EXPECT_EQ(coleco_hid_usage_name(unnamed), nullptr) << unnamed;
}

}  // namespace
