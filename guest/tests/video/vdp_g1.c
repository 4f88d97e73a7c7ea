/* Test cartridge "vdp_g1": the video chip's Graphics I mode (no mode bits), 32x24 cells of 8x8 patterns with one
 * colour byte per group of 8 patterns (colour table R3 x 0x40).
 *
 * Picture (static from the first frame after set-up; golden frame 30): backdrop dark blue (R7 = 0x04).
 *   rows 0-1   title "GRAPHICS I" and the table layout in white (font at patterns 32-127, colour 0xF0: the glyphs'
 *              background is transparent, so the backdrop shows through it)
 *   rows 3-8   fifteen colour bars, colours 1-15 left to right, two cells wide with a black rim (so bar 4 shows
 *              on the backdrop), each labelled with its hex number in row 9 (patterns 128 + 8 (c - 1) and the
 *              next, alone in colour group 16 + c - 1)
 *   rows 11-13 the same pattern (a checkerboard) in four colour pairs, one per group of patterns 0-31
 *   rows 15-17 yellow stripes and diagonals with a transparent background (backdrop visible between the lines)
 *   row 20     a caption in white
 * A sprite pair sits at the right (a magenta 16x16 square overlapping a black one) to show sprites above the
 * pattern plane in this mode. */
#include "kz.h"

#define NAME_TABLE 0x1800
#define PATTERN_TABLE 0x0000
#define COLOUR_TABLE 0x2000
#define SPRITE_ATTRIBUTES 0x1B00
#define SPRITE_PATTERNS 0x3800
#define BAR_PATTERNS 128

static const uint8_t registers[8] = {
    0x00,
    KZ_R1_16K | KZ_R1_SIZE16,
    NAME_TABLE / 0x400,
    COLOUR_TABLE / 0x40,
    PATTERN_TABLE / 0x800,
    SPRITE_ATTRIBUTES / 0x80,
    SPRITE_PATTERNS / 0x800,
    0x04,
};

/* Colour pairs (foreground high nibble, background low) for the checkerboard groups 0-3 (patterns 0, 8, 16, 24). */
static const uint8_t checker_colours[4] = {0xF1, 0x6B, 0x2D, 0x4A};
static const uint8_t checker[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
static const uint8_t stripes[8] = {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
static const uint8_t diagonal[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
static const uint8_t sprites[9] = {136, 208, 0, 0x0D, 144, 216, 4, 0x01, KZ_SPRITE_END};

void main(void) {
    uint8_t c, i;
    kz_vdp_set_regs(registers);
    kz_vdp_fill(0x0000, 0x00, 0x4000);
    kz_vdp_fill(NAME_TABLE, ' ', 768);
    kz_text_load_font(PATTERN_TABLE);
    kz_vdp_fill(COLOUR_TABLE + 4, 0xF0, 12); /* patterns 32-127: white text */
    kz_text_screen(NAME_TABLE, 32);
    kz_text_print(11, 0, "GRAPHICS I");
    kz_text_print(1, 1, "NT 1800 PT 0000 CT 2000 BD 4");

    /* Colour bars 1-15: a left-edge and a right-edge pattern, so each bar has a black rim (the bar in the backdrop's
     * own colour stays visible). */
    for (c = 1; c <= 15; ++c) {
        uint8_t pattern = BAR_PATTERNS + (c - 1) * 8;
        uint8_t row;
        kz_vdp_fill(PATTERN_TABLE + pattern * 8, 0x7F, 8);
        kz_vdp_fill(PATTERN_TABLE + pattern * 8 + 8, 0xFE, 8);
        kz_vdp_poke(COLOUR_TABLE + pattern / 8, (uint8_t)(c << 4) | 0x01);
        for (row = 3; row <= 8; ++row) {
            kz_vdp_poke(NAME_TABLE + row * 32 + 1 + (c - 1) * 2, pattern);
            kz_vdp_poke(NAME_TABLE + row * 32 + 2 + (c - 1) * 2, pattern + 1);
        }
        kz_text_hex8((uint8_t)(1 + (c - 1) * 2), 9, c);
    }

    /* Checkerboards: pattern 8g in group g, four groups side by side, three rows high. */
    for (i = 0; i < 4; ++i) {
        uint8_t row;
        kz_vdp_copy(PATTERN_TABLE + i * 64, checker, 8);
        kz_vdp_poke(COLOUR_TABLE + i, checker_colours[i]);
        for (row = 11; row <= 13; ++row)
            kz_vdp_fill(NAME_TABLE + row * 32 + i * 8, i * 8, 8);
    }
    /* Stripes and diagonals in light yellow on a transparent background: patterns 248 and 249 (group 31, 0xB0). */
    kz_vdp_copy(PATTERN_TABLE + 248 * 8, stripes, 8);
    kz_vdp_copy(PATTERN_TABLE + 249 * 8, diagonal, 8);
    kz_vdp_poke(COLOUR_TABLE + 31, 0xB0);
    for (i = 15; i <= 17; ++i) {
        kz_vdp_fill(NAME_TABLE + i * 32, 248, 16);
        kz_vdp_fill(NAME_TABLE + i * 32 + 16, 249, 16);
    }
    kz_text_print(2, 20, "15 COLOURS  4 PAIRS  SPRITES");

    /* Sprites: a 16x16 magenta square with a black one below-right of it. */
    kz_vdp_fill(SPRITE_PATTERNS, 0xFF, 32);
    kz_vdp_fill(SPRITE_PATTERNS + 32, 0xFF, 32);
    kz_vdp_copy(SPRITE_ATTRIBUTES, sprites, sizeof sprites);

    kz_vdp_display(1);
    kz_vdp_enable_nmi(1);
    for (;;)
        kz_wait_frame();
}
