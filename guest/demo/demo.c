/*
 * The project's demo cartridge: "KORVANE ZU" in big letters built from lamp-shaped blocks (4x8 pixels per font
 * pixel), with a colour gradient that cycles through the letters, a two-layer starfield scrolling right to left, a ring
 * of eight sprites turning and breathing in the middle, a row of the fifteen TMS9928A colours at the bottom, and a
 * looping tune on the SN76489 (see music.c), and a caption in the project's text font.
 *
 * Video: Graphics II (R0 M3), 16x16 sprites, VDP interrupt on. VRAM: patterns 0x0000, names 0x1800, sprite
 * attributes 0x1B00, colours 0x2000, sprite patterns 0x3800. The same 256 patterns are loaded into all three
 * thirds of the screen; only the colours differ where a third needs them (the title lives in the top third).
 *
 * Timing: the main loop waits for the vertical-blank NMI (kz_wait_frame) and then updates sprites, stars, the title
 * colours and the tune once per frame; streams of video writes run inside kz_vdp_acquire/kz_vdp_release so the NMI
 * handler's status read never splits a control-port pair.
 *
 * Runs on the open boot ROM: it calls no BIOS routine. Checked by looking at the headless runner's PNG after 600
 * frames and listening to its WAV.
 */
#include <stdint.h>

#include "kz.h"
#include "music.h"

#define KZ_VDP_DATA(byte) (kz_port_vdp_data = (byte))

#define VRAM_PATTERNS 0x0000
#define VRAM_NAMES 0x1800
#define VRAM_SPRITE_ATTRIBUTES 0x1B00
#define VRAM_COLOURS 0x2000
#define VRAM_SPRITE_PATTERNS 0x3800
#define VRAM_THIRD_BYTES 0x0800

#define TMS_BLACK 1
#define TMS_WHITE 15
#define TMS_GREY 14

/* Pattern numbers. */
#define PATTERN_BLANK 0
#define PATTERN_STAR_FAST 1 /* 8 patterns: a dot in column 0-7 */
#define PATTERN_STAR_SLOW 9 /* 8 patterns: a dimmer dot */
#define PATTERN_BAR 240     /* solid block, colour per pattern 240 + colour */
#define PATTERN_TITLE 128   /* 7 rows x 4 half-tile masks */
/* Patterns 32-127 hold the text font (only the bottom third shows text). */

#define TITLE_COLUMN 1
#define TITLE_ROW 1
#define TITLE_TILE_ROWS 7
#define TITLE_TILE_COLUMNS 30
#define TITLE_MASKS 4
#define BAR_ROW 20
#define CAPTION_ROW 23

#define STAR_COUNT 28
#define ORB_COUNT 8

/* 5x7 glyphs of the title's letters, one byte per row, bit 4 = leftmost pixel. */
static const uint8_t glyph_k[7] = {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11};
static const uint8_t glyph_o[7] = {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E};
static const uint8_t glyph_r[7] = {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11};
static const uint8_t glyph_v[7] = {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04};
static const uint8_t glyph_a[7] = {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11};
static const uint8_t glyph_n[7] = {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11};
static const uint8_t glyph_e[7] = {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F};
static const uint8_t glyph_z[7] = {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F};
static const uint8_t glyph_u[7] = {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E};
static const uint8_t glyph_space[7] = {0, 0, 0, 0, 0, 0, 0};

static const uint8_t* const title_glyphs[10] = {
    glyph_k, glyph_o, glyph_r, glyph_v, glyph_a, glyph_n, glyph_e, glyph_space, glyph_z, glyph_u,
};

/* Colours the title's pixel lines run through; the gradient scrolls one line every other frame. */
static const uint8_t title_gradient[16] = {11, 11, 10, 10, 9, 9, 8, 8, 13, 13, 5, 5, 7, 7, 3, 3};

/* sin(2 pi i / 256) x 127. */
// clang-format off
static const int8_t sine_table[256] = {
       0,    3,    6,    9,   12,   16,   19,   22,   25,   28,   31,   34,   37,   40,   43,   46,
      49,   51,   54,   57,   60,   63,   65,   68,   71,   73,   76,   78,   81,   83,   85,   88,
      90,   92,   94,   96,   98,  100,  102,  104,  106,  107,  109,  111,  112,  113,  115,  116,
     117,  118,  120,  121,  122,  122,  123,  124,  125,  125,  126,  126,  126,  127,  127,  127,
     127,  127,  127,  127,  126,  126,  126,  125,  125,  124,  123,  122,  122,  121,  120,  118,
     117,  116,  115,  113,  112,  111,  109,  107,  106,  104,  102,  100,   98,   96,   94,   92,
      90,   88,   85,   83,   81,   78,   76,   73,   71,   68,   65,   63,   60,   57,   54,   51,
      49,   46,   43,   40,   37,   34,   31,   28,   25,   22,   19,   16,   12,    9,    6,    3,
       0,   -3,   -6,   -9,  -12,  -16,  -19,  -22,  -25,  -28,  -31,  -34,  -37,  -40,  -43,  -46,
     -49,  -51,  -54,  -57,  -60,  -63,  -65,  -68,  -71,  -73,  -76,  -78,  -81,  -83,  -85,  -88,
     -90,  -92,  -94,  -96,  -98, -100, -102, -104, -106, -107, -109, -111, -112, -113, -115, -116,
    -117, -118, -120, -121, -122, -122, -123, -124, -125, -125, -126, -126, -126, -127, -127, -127,
    -127, -127, -127, -127, -126, -126, -126, -125, -125, -124, -123, -122, -122, -121, -120, -118,
    -117, -116, -115, -113, -112, -111, -109, -107, -106, -104, -102, -100,  -98,  -96,  -94,  -92,
     -90,  -88,  -85,  -83,  -81,  -78,  -76,  -73,  -71,  -68,  -65,  -63,  -60,  -57,  -54,  -51,
     -49,  -46,  -43,  -40,  -37,  -34,  -31,  -28,  -25,  -22,  -19,  -16,  -12,   -9,   -6,   -3,
};
// clang-format on

/* A shaded ball, 16x16: the four 8x8 quarters in sprite order (top left, bottom left, top right, bottom right). */
static const uint8_t orb_pattern[32] = {
    0x07, 0x1F, 0x3F, 0x7F, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x7F, 0x3F, 0x1F, 0x07,
    0xE0, 0xF8, 0xFC, 0xFE, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFE, 0xFC, 0xF8, 0xE0,
};
static const uint8_t orb_colours[ORB_COUNT] = {9, 11, 3, 7, 5, 13, 8, 10};

/* Graphics II with 16x16 sprites, display off while the tables load; colour and pattern masks all ones so each
   third of the screen has its own 256 patterns. */
static const uint8_t video_registers[8] = {
    KZ_R0_M3,
    KZ_R1_16K | KZ_R1_SIZE16,
    VRAM_NAMES / 0x400,
    0xFF, /* colours at 0x2000 */
    0x03, /* patterns at 0x0000 */
    VRAM_SPRITE_ATTRIBUTES / 0x80,
    VRAM_SPRITE_PATTERNS / 0x800,
    TMS_BLACK,
};

struct star {
    uint8_t row;
    uint8_t x;
    uint8_t speed;
    uint8_t first_pattern;
    uint16_t drawn_at;
};

static struct star stars[STAR_COUNT];
static uint8_t sprite_attributes[ORB_COUNT * 4 + 1];
static uint8_t title_colours[8 * TITLE_TILE_ROWS];
static uint16_t frame_number;
static uint16_t random_state;

static uint8_t random_byte(void) {
    /* A 16-bit linear congruential generator: the same sky every run. */
    random_state = random_state * 25173u + 13849u;
    return random_state >> 8;
}

static uint8_t title_pixel(uint8_t column, uint8_t row) {
    uint8_t letter = column / 6;
    uint8_t column_in_letter = column % 6;
    if (row >= 7 || letter >= 10 || column_in_letter == 5) return 0;
    return (title_glyphs[letter][row] >> (4 - column_in_letter)) & 1;
}

static void load_patterns_all_thirds(uint16_t pattern, const uint8_t* bytes, const uint8_t* colours) {
    uint8_t third;
    for (third = 0; third < 3; ++third) {
        kz_vdp_copy(VRAM_PATTERNS + third * VRAM_THIRD_BYTES + pattern * 8, bytes, 8);
        kz_vdp_copy(VRAM_COLOURS + third * VRAM_THIRD_BYTES + pattern * 8, colours, 8);
    }
}

static void set_up_patterns(void) {
    uint8_t bytes[8];
    uint8_t colours[8];
    uint8_t index;
    uint8_t line;

    for (index = 0; index < 8; ++index) {
        for (line = 0; line < 8; ++line) {
            bytes[line] = line == 3 ? 0x80 >> index : 0;
            colours[line] = (uint8_t)(TMS_WHITE << 4);
        }
        load_patterns_all_thirds(PATTERN_STAR_FAST + index, bytes, colours);
        for (line = 0; line < 8; ++line)
            colours[line] = (uint8_t)(TMS_GREY << 4);
        load_patterns_all_thirds(PATTERN_STAR_SLOW + index, bytes, colours);
    }

    for (index = 1; index < 16; ++index) {
        for (line = 0; line < 8; ++line) {
            bytes[line] = line == 7 ? 0x00 : 0xFF;
            colours[line] = (uint8_t)(index << 4);
        }
        load_patterns_all_thirds(PATTERN_BAR + index, bytes, colours);
    }

    /* Title blocks: a tile is one font pixel high and two wide (bit 0 left half, bit 1 right half), each pixel a
       3x7 lamp with a dark gap, so the letters read as a lamp sign. One set per title row lets every row carry its
       own colours. */
    for (index = 0; index < TITLE_MASKS; ++index) {
        uint8_t lamps = ((index & 1) ? 0xE0 : 0) | ((index & 2) ? 0x0E : 0);
        for (line = 0; line < 8; ++line)
            bytes[line] = line == 7 ? 0 : lamps;
        for (line = 0; line < TITLE_TILE_ROWS; ++line)
            kz_vdp_copy(VRAM_PATTERNS + (PATTERN_TITLE + line * TITLE_MASKS + index) * 8, bytes, 8);
    }

    /* The caption's font, white on the backdrop, in the bottom third. */
    kz_text_load_font(VRAM_PATTERNS + 2 * VRAM_THIRD_BYTES);
    kz_vdp_fill(VRAM_COLOURS + 2 * VRAM_THIRD_BYTES + KZ_FONT_FIRST * 8, (uint8_t)(TMS_WHITE << 4), KZ_FONT_GLYPHS * 8);
}

static void draw_title(void) {
    uint8_t tile_row;
    uint8_t tile_column;
    kz_vdp_acquire();
    for (tile_row = 0; tile_row < TITLE_TILE_ROWS; ++tile_row) {
        kz_vdp_write_at(VRAM_NAMES + (TITLE_ROW + tile_row) * 32 + TITLE_COLUMN);
        for (tile_column = 0; tile_column < TITLE_TILE_COLUMNS; ++tile_column) {
            uint8_t x = tile_column * 2;
            uint8_t mask = title_pixel(x, tile_row) | (title_pixel(x + 1, tile_row) << 1);
            KZ_VDP_DATA(mask ? PATTERN_TITLE + tile_row * TITLE_MASKS + mask : PATTERN_BLANK);
        }
    }
    kz_vdp_release();
}

static void cycle_title_colours(void) {
    uint8_t line;
    uint8_t tile_row;
    uint8_t mask;
    uint8_t phase = (uint8_t)(frame_number >> 1);
    for (line = 0; line < 8 * TITLE_TILE_ROWS; ++line)
        title_colours[line] = title_gradient[(uint8_t)(line - phase) & 15] << 4;
    /* Only the top third shows the title, so only its colour table needs the new gradient. */
    kz_vdp_acquire();
    kz_vdp_write_at(VRAM_COLOURS + PATTERN_TITLE * 8);
    for (tile_row = 0; tile_row < TITLE_TILE_ROWS; ++tile_row)
        for (mask = 0; mask < TITLE_MASKS; ++mask)
            for (line = 0; line < 8; ++line)
                KZ_VDP_DATA(title_colours[tile_row * 8 + line]);
    kz_vdp_release();
}

static void draw_colour_bars(void) {
    uint8_t row;
    uint8_t column;
    kz_vdp_acquire();
    for (row = BAR_ROW; row < BAR_ROW + 2; ++row) {
        kz_vdp_write_at(VRAM_NAMES + row * 32 + 2);
        for (column = 0; column < 28; ++column)
            KZ_VDP_DATA(PATTERN_BAR + 2 + column / 2);
    }
    kz_vdp_release();
}

static uint8_t star_row_for(uint8_t index) {
    /* Row 0 above the title, 9-19 between the title and the colour bars, 22 between the bars and the caption. */
    static const uint8_t rows[13] = {0, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 22};
    return rows[index % 13];
}

static void set_up_stars(void) {
    uint8_t index;
    random_state = 0x1234;
    for (index = 0; index < STAR_COUNT; ++index) {
        struct star* star = &stars[index];
        star->row = star_row_for(index);
        star->x = random_byte();
        if (index & 1) {
            star->speed = 2;
            star->first_pattern = PATTERN_STAR_FAST;
        } else {
            star->speed = 1;
            star->first_pattern = PATTERN_STAR_SLOW;
        }
        star->drawn_at = 0;
    }
}

static void move_stars(void) {
    uint8_t index;
    kz_vdp_acquire();
    /* Erase every old dot before drawing any new one, so two stars sharing a tile never erase each other. */
    for (index = 0; index < STAR_COUNT; ++index) {
        if (stars[index].drawn_at != 0) {
            kz_vdp_write_at(stars[index].drawn_at);
            KZ_VDP_DATA(PATTERN_BLANK);
        }
    }
    for (index = 0; index < STAR_COUNT; ++index) {
        struct star* star = &stars[index];
        star->x -= star->speed;
        star->drawn_at = VRAM_NAMES + star->row * 32 + (star->x >> 3);
        kz_vdp_write_at(star->drawn_at);
        KZ_VDP_DATA(star->first_pattern + (star->x & 7));
    }
    kz_vdp_release();
}

static void move_orbs(void) {
    uint8_t index;
    uint8_t* attribute = sprite_attributes;
    uint8_t turn = (uint8_t)frame_number;
    int8_t breath = sine_table[(uint8_t)(frame_number * 3)] >> 3;
    int16_t radius_x = 80 + breath;
    int16_t radius_y = 36 + (breath >> 1);

    for (index = 0; index < ORB_COUNT; ++index) {
        uint8_t angle = turn + index * (256 / ORB_COUNT);
        int16_t x = 120 + (int16_t)(((int16_t)sine_table[(uint8_t)(angle + 64)] * radius_x) >> 7);
        int16_t y = 104 + (int16_t)(((int16_t)sine_table[angle] * radius_y) >> 7);
        attribute[0] = (uint8_t)(y - 1);
        attribute[1] = (uint8_t)x;
        attribute[2] = 0;
        attribute[3] = orb_colours[(uint8_t)(index + (frame_number >> 5)) & (ORB_COUNT - 1)];
        attribute += 4;
    }
    *attribute = 0xD0;
    kz_vdp_copy(VRAM_SPRITE_ATTRIBUTES, sprite_attributes, sizeof sprite_attributes);
}

void main(void) {
    kz_vdp_set_regs(video_registers);
    kz_vdp_fill(0x0000, 0x00, 0x4000);
    kz_vdp_copy(VRAM_SPRITE_PATTERNS, orb_pattern, sizeof orb_pattern);
    sprite_attributes[0] = 0xD0;
    kz_vdp_copy(VRAM_SPRITE_ATTRIBUTES, sprite_attributes, 1);

    set_up_patterns();
    draw_title();
    draw_colour_bars();
    kz_text_screen(VRAM_NAMES, 32);
    kz_text_print(3, CAPTION_ROW, "COLECOVISION EMULATOR DEMO");
    set_up_stars();
    cycle_title_colours();
    music_start();
    kz_vdp_set_reg(1, KZ_R1_16K | KZ_R1_DISPLAY | KZ_R1_IE | KZ_R1_SIZE16);

    for (;;) {
        kz_wait_frame();
        move_orbs();
        move_stars();
        if ((frame_number & 1) == 0) cycle_title_colours();
        music_tick();
        ++frame_number;
    }
}
