/* Test cartridge "sprites_size": 16x16 magnified sprites (32x32 on screen), the early-clock bit and the 0xD0
 * terminator.
 *
 *   sprite 0  at x = 96:  the full 32x32 shape (frame with a diagonal from the top left), light green
 *   sprite 1  at x = 16 with attribute bit 7 (early clock): drawn 32 pixels further left, at x = -16, so only its
 *             right half shows at the left edge, light yellow
 *   sprite 2  y = 0xD0: ends the list
 *   sprite 3  at x = 176, cyan: after the terminator, must not show (the text marks where it would be)
 * Lines 48-79 hold two sprites, so no 5S and no collision: expected status 80. Golden frame 30. */
#include "sprites_common.h"

static const uint8_t attributes[] = {
    47, 96,  SPRITE_NAME_16, 0x03, 47, 16, SPRITE_NAME_16, KZ_SPRITE_EARLY | 0x0B, KZ_SPRITE_END, 0, 0, 0,
    47, 176, SPRITE_NAME_16, 0x07,
};

void main(void) {
    sprites_screen(KZ_R1_SIZE16 | KZ_R1_MAG, "SPRITES: 16X16 MAG, EC, D0");
    kz_text_print(0, 2, "EC    32X32      AFTER D0:");
    kz_text_print(21, 4, "NOTHING");
    kz_text_print(22, 5, "HERE");
    kz_text_print(0, 12, "EC: HALF OFF THE LEFT EDGE");
    sprites_attributes(attributes, sizeof attributes);
    sprites_run(21, "80 5S 0 C 0 N 0");
}
