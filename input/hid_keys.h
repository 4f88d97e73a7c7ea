// Key translation: platform key codes → USB HID usages (Keyboard/Keypad page 0x07) → the program's keysyms, and the
// names of HID usages.
//
// Interface: colecosession_hid_from_win_scancode (set-1 scan code 0-127 with the extended flag, as bits 16-24 of a
// Windows key message carry them), colecosession_hid_from_evdev (Linux input-event codes 1-194),
// colecosession_hid_from_macos_keycode (macOS virtual key codes 0-126), colecosession_keysym_from_hid (usage 1-231 →
// X11 keysym, or 0x10000 + usage where X11 has no key of its own), the three combined forms, and
// coleco_hid_usage_name. All of them are pure table look-ups with no lock; 0 (or null) means "no key".
//
// The numeric-pad keys give their Keypad usages whatever the Num Lock state: a game binding must not change meaning
// when the user toggles Num Lock.
//
// Checked against: the USB HID Usage Tables (Keyboard/Keypad page), Microsoft's "Keyboard Scan Code Specification"
// (set-1 ↔ HID annex), the Linux kernel's hid-input keyboard table (input-event-codes.h), Apple's virtual key codes
// (Events.h kVK_*), and X11's keysymdef.h; tests/input/hid_keys_test.cpp.
#pragma once

#include <cstdint>

constexpr int COLECO_HID_USAGE_MAX = 231;  // Right GUI, the last usage of the Keyboard/Keypad page we translate
constexpr uint32_t COLECO_KEYSYM_HID_BASE = 0x10000;  // keysym of a usage X11 has no key for: base + usage

int colecosession_hid_from_win_scancode(int scancode, int extended);
int colecosession_hid_from_evdev(int code);
int colecosession_hid_from_macos_keycode(int code);
uint32_t colecosession_keysym_from_hid(int usage);
uint32_t colecosession_keysym_from_win_scancode(int scancode, int extended);
uint32_t colecosession_keysym_from_evdev(int code);
uint32_t colecosession_keysym_from_macos_keycode(int code);
// HID usage 0-231 → its name, or null when the usage has none.
const char* coleco_hid_usage_name(int usage);
