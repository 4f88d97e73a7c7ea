/* Test cartridge "vdp_text": the video chip's Text mode (R1 M1), 40 columns of 6x8 characters.
 *
 * Picture (static from the first frame after set-up): white text on dark blue (R7 = 0xF4). Row 0 and row 23 are
 * solid bars (pattern 1, all bits set) across all 40 columns, so the 8-pixel backdrop borders at x = 0-7 and 248-255
 * show as dark blue on both sides of the white bars; row 2 is a column ruler 0123456789 repeated four times; rows 4-6
 * hold the character set 32-127; row 9 names the mode and its geometry. Column 0 and 39 of rows 11-20 hold '[' and ']'
 * to mark the first and last cell. Sprites are ignored by the chip in this mode: a sprite is set up at (100, 100)
 * anyway, and it must not appear. */
#include "kz.h"

#define NAME_TABLE 0x0800
#define PATTERN_TABLE 0x0000
#define SPRITE_ATTRIBUTES 0x1B00
#define SPRITE_PATTERNS 0x3800
#define COLUMNS 40
#define SOLID_PATTERN 1

static const uint8_t registers[8] = {
    0x00,
    KZ_R1_16K | KZ_R1_M1,
    NAME_TABLE / 0x400,
    0x00,
    PATTERN_TABLE / 0x800,
    SPRITE_ATTRIBUTES / 0x80,
    SPRITE_PATTERNS / 0x800,
    0xF4,
};

static const uint8_t ignored_sprite[5] = {100, 100, 0, 0x0F, KZ_SPRITE_END};

void main(void) {
    uint8_t row;
    char line[COLUMNS + 1];
    uint8_t i;

    kz_vdp_set_regs(registers);
    kz_vdp_fill(0x0000, 0x00, 0x4000);
    kz_vdp_fill(NAME_TABLE, ' ', COLUMNS * 24);
    kz_text_load_font(PATTERN_TABLE);
    kz_text_screen(NAME_TABLE, COLUMNS);
    kz_vdp_fill(SPRITE_PATTERNS, 0xFF, 8);
    kz_vdp_copy(SPRITE_ATTRIBUTES, ignored_sprite, sizeof ignored_sprite);

    kz_vdp_fill(PATTERN_TABLE + SOLID_PATTERN * 8, 0xFF, 8);
    kz_vdp_fill(NAME_TABLE, SOLID_PATTERN, COLUMNS);
    kz_vdp_fill(NAME_TABLE + 23 * COLUMNS, SOLID_PATTERN, COLUMNS);
    for (i = 0; i < COLUMNS; ++i)
        line[i] = (char)('0' + i % 10);
    line[COLUMNS] = 0;
    kz_text_print(0, 2, line);
    for (i = 0; i < 96; ++i)
        kz_vdp_poke(NAME_TABLE + (4 + i / COLUMNS) * COLUMNS + i % COLUMNS, 32 + i);
    kz_text_print(0, 9, "TEXT MODE 40x24, 6x8 CELLS, 8PX BORDERS");
    for (row = 11; row <= 20; ++row) {
        kz_text_print(0, row, "[");
        kz_text_print(COLUMNS - 1, row, "]");
    }
    kz_text_print(4, 14, "Sprites must not show in Text mode.");
    kz_vdp_display(1);
    kz_vdp_enable_nmi(1);
    for (;;)
        kz_wait_frame();
}
