/* Test cartridge "vdp_g2": the video chip's Graphics II mode (R0 M3): the screen in three thirds of 8 rows, each
 * third with its own 256 patterns and its own colour bytes, one per pattern line (R3 = 0xFF: colours at 0x2000;
 * R4 = 0x03: patterns at 0x0000; all mask bits set so every third uses its own block).
 *
 * The name table is the same in every third (row 0 a label, rows 2-5 names 128-255, the rest blank), so whatever
 * differs between the thirds comes from the third-dependent pattern and colour blocks:
 *   top third     "THIRD 0: LINE COLOURS" in white; patterns 128-255 are solid with each of the 8 pixel lines in
 *                 its own colour, so every cell shows eight horizontal colour bands (shifted by one colour per name)
 *   middle third  "THIRD 1: CHECKERS" in yellow; checkerboards in a different colour pair for each name
 *   bottom third  "THIRD 2: DIAGONALS" in cyan; diagonal lines, light green on dark green
 * Backdrop black (R7 = 0x01). Static from the first frame after set-up; golden frame 30. */
#include "kz.h"

#define PATTERN_TABLE 0x0000
#define COLOUR_TABLE 0x2000
#define NAME_TABLE 0x3800
#define SPRITE_ATTRIBUTES 0x3B00
#define SPRITE_PATTERNS 0x1800
#define THIRD_BYTES 0x0800 /* 256 patterns x 8 bytes */
#define FIRST_GRAPHIC 128

static const uint8_t registers[8] = {
    KZ_R0_M3, KZ_R1_16K, NAME_TABLE / 0x400, 0xFF, 0x03, SPRITE_ATTRIBUTES / 0x80, SPRITE_PATTERNS / 0x800, 0x01,
};

static const char* const labels[3] = {"THIRD 0: LINE COLOURS", "THIRD 1: CHECKERS", "THIRD 2: DIAGONALS"};
static const uint8_t text_colours[3] = {0xF1, 0xB1, 0x71};
static const uint8_t checker[8] = {0xCC, 0xCC, 0x33, 0x33, 0xCC, 0xCC, 0x33, 0x33};
static const uint8_t diagonal[8] = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};

/* (n mod 15) + 1 for n = 0..29, so colour cycles need no division on the Z80. */
static const uint8_t colour_cycle[30] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                         1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

/* Patterns and colours of one third, streamed in one pass per table (the slow part of set-up on a 3.58 MHz Z80). */
static void fill_third(uint8_t third) {
    uint16_t patterns = PATTERN_TABLE + third * THIRD_BYTES;
    uint16_t colours = COLOUR_TABLE + third * THIRD_BYTES;
    uint8_t n, line, step;
    const uint8_t* shape = third == 1 ? checker : diagonal;

    kz_text_load_font(patterns);
    kz_vdp_fill(colours + 32 * 8, text_colours[third], 96 * 8);
    kz_vdp_acquire();
    kz_vdp_write_at(colours + FIRST_GRAPHIC * 8);
    step = 0;
    for (n = 0; n < 128; ++n) {
        for (line = 0; line < 8; ++line) {
            if (third == 0) {
                kz_port_vdp_data = (uint8_t)(colour_cycle[(uint8_t)(step + line)] << 4) | 0x01;
            } else if (third == 1) {
                kz_port_vdp_data = (uint8_t)(colour_cycle[step] << 4) | colour_cycle[(uint8_t)(step + 7)];
            } else {
                kz_port_vdp_data = 0x3C;
            }
        }
        if (++step == 15) step = 0;
    }
    kz_vdp_write_at(patterns + FIRST_GRAPHIC * 8);
    for (n = 0; n < 128; ++n) {
        for (line = 0; line < 8; ++line)
            kz_port_vdp_data = third == 0 ? 0xFF : shape[line];
    }
    kz_vdp_release();
}

void main(void) {
    uint8_t third;
    uint16_t name;

    kz_vdp_set_regs(registers);
    kz_vdp_fill(0x0000, 0x00, 0x4000);
    kz_vdp_poke(SPRITE_ATTRIBUTES, KZ_SPRITE_END);
    for (third = 0; third < 3; ++third) {
        uint16_t rows = NAME_TABLE + third * 256;
        fill_third(third);
        kz_vdp_fill(rows, ' ', 256);
        for (name = FIRST_GRAPHIC; name < 256; ++name)
            kz_vdp_poke(rows + 64 + (name - FIRST_GRAPHIC), (uint8_t)name);
    }
    kz_text_screen(NAME_TABLE, 32);
    for (third = 0; third < 3; ++third)
        kz_text_print(1, third * 8, labels[third]);
    kz_vdp_display(1);
    kz_vdp_enable_nmi(1);
    for (;;)
        kz_wait_frame();
}
