/* Test cartridge "sprites_coll": sprite collision with magnified 8x8 sprites (R1 magnification bit: each pattern
 * bit covers 2x2 pixels, so a sprite is 16x16 on screen).
 *
 *   sprites 0, 1  white and light red, at (60, 40) and (68, 48): they overlap, so the chip sets C
 *   sprites 2, 3  light green and light yellow at (60, 88) and (100, 88): apart, no contact
 *   sprites 4, 5  sprite 4 has colour 0 (transparent) at (60, 136) over magenta sprite 5 at (68, 144): sprite 4 is
 *                 not drawn, yet it hides sprite 5's pixels where it lies (sprite 5 shows only its lower right
 *                 part) and it collides with it
 * At most two sprites share a line, so there is no fifth sprite. The status line shows the byte read by the
 * vertical-blank NMI: expected A0 (F and C; fifth-sprite number 0). Golden frame 30. */
#include "sprites_common.h"

static const uint8_t attributes[] = {
    39,
    60,
    SPRITE_NAME_8,
    0x0F,
    47,
    68,
    SPRITE_NAME_8,
    0x09,
    87,
    60,
    SPRITE_NAME_8,
    0x03,
    87,
    100,
    SPRITE_NAME_8,
    0x0B,
    135,
    60,
    SPRITE_NAME_8,
    0x00,
    143,
    68,
    SPRITE_NAME_8,
    0x0D,
    KZ_SPRITE_END,
};

void main(void) {
    sprites_screen(KZ_R1_MAG, "SPRITES: COLLISION, 8X8 MAG");
    kz_text_print(16, 6, "OVERLAP: C");
    kz_text_print(16, 11, "APART");
    kz_text_print(16, 17, "CLEAR OVER");
    kz_text_print(16, 18, "MAGENTA");
    sprites_attributes(attributes, sizeof attributes);
    sprites_run(21, "A0 5S 0 C 1 N 0");
}
