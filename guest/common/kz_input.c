/* Controller reading for guest programs. Writing port 0x80 selects the keypad half of both controllers, 0xC0 the
 * joystick half; 0xFC reads controller 1 and 0xFF controller 2, active low. Joystick half: bits 0-3 up, right,
 * down, left, bit 6 left fire. Keypad half: bits 0-3 a key code (below), bit 6 right fire. */
#include "kz.h"

/* Keypad nibble -> key: 0x0A '0', 0x0D '1', 0x07 '2', 0x0C '3', 0x02 '4', 0x03 '5', 0x0E '6', 0x05 '7', 0x01 '8',
 * 0x0B '9', 0x09 '*', 0x06 '#', anything else (0x0F) no key. */
static const uint8_t key_of_code[16] = {
    KZ_KEY_NONE, 8, 4, 5, KZ_KEY_NONE, 7, KZ_KEY_HASH, 2, KZ_KEY_NONE, KZ_KEY_STAR, 0, 9, 3, 1, 6, KZ_KEY_NONE,
};

static uint8_t read_controller(uint8_t player) {
    return player ? kz_port_controller2 : kz_port_controller1;
}

uint8_t kz_joystick(uint8_t player) {
    kz_port_strobe_joystick = 0;
    return (uint8_t)~read_controller(player) & (KZ_JOY_UP | KZ_JOY_RIGHT | KZ_JOY_DOWN | KZ_JOY_LEFT | KZ_FIRE);
}

uint8_t kz_keypad(uint8_t player) {
    kz_port_strobe_keypad = 0;
    return key_of_code[read_controller(player) & 0x0F];
}

uint8_t kz_keypad_fire(uint8_t player) {
    kz_port_strobe_keypad = 0;
    return (uint8_t)~read_controller(player) & KZ_FIRE;
}
