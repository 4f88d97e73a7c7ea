/* Test cartridge "sprites_32": all 32 sprites on screen at once, 8x8 unmagnified, eight rows of four (never more
 * than four on a line, never touching), colours cycling through all but the backdrop's, each row shifted 4 pixels right
 * of the one above. The last sprite (31) is in the bottom right corner. Expected status 80 (no 5S, no C). Golden
 * frame 30. */
#include "sprites_common.h"

/* Every colour but 4, the dark blue of the backdrop. */
static const uint8_t colours[14] = {2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 1};

void main(void) {
    uint8_t attributes[32 * 4];
    uint8_t i;
    for (i = 0; i < 32; ++i) {
        uint8_t row = i >> 2;
        uint8_t column = i & 3;
        attributes[i * 4 + 0] = (uint8_t)(23 + row * 16);
        attributes[i * 4 + 1] = (uint8_t)(40 + column * 48 + row * 4);
        attributes[i * 4 + 2] = SPRITE_NAME_8;
        attributes[i * 4 + 3] = colours[i % sizeof colours];
    }
    sprites_screen(0, "SPRITES: 32 ON SCREEN, 8X8");
    sprites_attributes(attributes, sizeof attributes);
    sprites_run(21, "80 5S 0 C 0 N 0");
}
