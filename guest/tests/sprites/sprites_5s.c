/* Test cartridge "sprites_5s": the fifth-sprite rule with 16x16 sprites (R1 size bit, no magnification).
 *
 * Sprites 0-4 stand on lines 72-87 at x = 16, 64, 112, 160, 208: the chip draws only the first four, and at the
 * first such line sets 5S with the fifth sprite's number (4) in the status byte. Sprites 5-8 stand on lines 120-135,
 * four on a line, all drawn. No sprites overlap, so C stays clear. The status line shows the byte as read by the
 * vertical-blank NMI: expected C4 (F, 5S, number 4). Static from frame 2 after set-up; golden frame 30. */
#include "sprites_common.h"

static const uint8_t attributes[] = {
    71,
    16,
    SPRITE_NAME_16,
    0x02,
    71,
    64,
    SPRITE_NAME_16,
    0x03,
    71,
    112,
    SPRITE_NAME_16,
    0x06,
    71,
    160,
    SPRITE_NAME_16,
    0x0A,
    71,
    208,
    SPRITE_NAME_16,
    0x0F, /* fifth on the line: hidden */
    119,
    16,
    SPRITE_NAME_16,
    0x0D,
    119,
    64,
    SPRITE_NAME_16,
    0x07,
    119,
    112,
    SPRITE_NAME_16,
    0x0B,
    119,
    160,
    SPRITE_NAME_16,
    0x09,
    KZ_SPRITE_END,
};

void main(void) {
    sprites_screen(KZ_R1_SIZE16, "SPRITES: FIFTH SPRITE, 16X16");
    kz_text_print(0, 2, "5 ON LINES 72-87: 5TH HIDDEN");
    kz_text_print(0, 13, "4 ON LINES 120-135: ALL SHOWN");
    sprites_attributes(attributes, sizeof attributes);
    sprites_run(21, "C4 5S 1 C 0 N 4");
}
