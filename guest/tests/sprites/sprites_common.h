/* Shared screen for the sprite test cartridges: Graphics I with the project font in white on dark blue (name table
 * 0x1800, patterns 0x0000, colours 0x2000), sprite attributes at 0x1B00, sprite patterns at 0x3800 with an 8x8
 * shape at name 0 and a 16x16 shape at names 4-7. The status line shows the video status byte as the vertical-blank
 * NMI read it (kz_vdp_status): hex value, 5S, C and the fifth-sprite number. */
#ifndef SPRITES_COMMON_H
#define SPRITES_COMMON_H

#include "kz.h"

#define SPRITE_ATTRIBUTES 0x1B00
#define SPRITE_NAME_8 0
#define SPRITE_NAME_16 4

void sprites_screen(uint8_t r1_sprite_bits, const char* title);
void sprites_attributes(const uint8_t* attributes, uint8_t bytes);
/* Enables display and NMI, then shows the status in text row `row` after every frame, for ever. */
void sprites_run(uint8_t row, const char* expected);

#endif
