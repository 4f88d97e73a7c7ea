/* Screen set-up and status line shared by the sprite test cartridges (see sprites_common.h). */
#include "sprites_common.h"

/* Prepares one text screen for every sprite test and then keeps a decoded status line on it.
   sprites_screen comes first, because it clears all video memory; sprites_attributes and any extra
   captions follow while the picture is still blank. sprites_run comes last: it turns on display
   and NMI and never returns. */
#define NAME_TABLE 0x1800
#define PATTERN_TABLE 0x0000
#define COLOUR_TABLE 0x2000
#define SPRITE_PATTERNS 0x3800

static const uint8_t shape8[8] = {0xFF, 0x81, 0xBD, 0xA5, 0xA5, 0xBD, 0x81, 0xFF};
/* 16x16: a frame with a diagonal from the top left, so flips or wrong quadrant order would show. Left half is
 * names 4-5 (rows 0-15), right half names 6-7. */
static const uint8_t shape16[32] = {
    0xFF, 0xC0, 0xA0, 0x90, 0x88, 0x84, 0x82, 0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0xFF,
    0xFF, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x81, 0x41, 0x21, 0x11, 0x09, 0x05, 0x03, 0xFF,
};

void sprites_screen(uint8_t r1_sprite_bits, const char* title) {
    static uint8_t registers[8] = {
        0x00,
        KZ_R1_16K,
        NAME_TABLE / 0x400,
        COLOUR_TABLE / 0x40,
        PATTERN_TABLE / 0x800,
        SPRITE_ATTRIBUTES / 0x80,
        SPRITE_PATTERNS / 0x800,
        0x04,
    };
    registers[1] = KZ_R1_16K | r1_sprite_bits;
    kz_vdp_set_regs(registers);
    kz_vdp_fill(0x0000, 0x00, 0x4000);
    kz_vdp_fill(NAME_TABLE, ' ', 768);
    /* The zero fill leaves valid entries at Y 0, so the end mark in the first Y hides them until
       sprites_attributes overwrites it. */
    kz_vdp_poke(SPRITE_ATTRIBUTES, KZ_SPRITE_END);
    kz_text_load_font(PATTERN_TABLE);
    kz_vdp_fill(COLOUR_TABLE, 0xF0, 32);
    kz_vdp_copy(SPRITE_PATTERNS + SPRITE_NAME_8 * 8, shape8, sizeof shape8);
    /* Names count 8-byte units: name 4 starts at 0x3800 + 32 = 0x3820. */
    kz_vdp_copy(SPRITE_PATTERNS + SPRITE_NAME_16 * 8, shape16, sizeof shape16);
    kz_text_screen(NAME_TABLE, 32);
    kz_text_print(0, 0, title);
}

void sprites_attributes(const uint8_t* attributes, uint8_t bytes) {
    kz_vdp_copy(SPRITE_ATTRIBUTES, attributes, bytes);
}

void sprites_run(uint8_t row, const char* expected) {
    char line[32];
    char* p;
    kz_text_print(0, row + 1, "EXPECTED");
    kz_text_print(9, row + 1, expected);
    kz_vdp_display(1);
    kz_vdp_enable_nmi(1);
    for (;;) {
        uint8_t status;
        kz_wait_frame();
        /* Copied once, so the hex value and the flags describe the same frame. */
        status = kz_vdp_status;
        p = line;
        *p++ = 'S', *p++ = 'T', *p++ = 'A', *p++ = 'T', *p++ = 'U', *p++ = 'S', *p++ = ' ';
        p = kz_format_hex8(p, status);
        *p++ = ' ', *p++ = '5', *p++ = 'S', *p++ = ' ';
        *p++ = (status & KZ_STATUS_5S) ? '1' : '0';
        *p++ = ' ', *p++ = 'C', *p++ = ' ';
        *p++ = (status & KZ_STATUS_C) ? '1' : '0';
        *p++ = ' ', *p++ = 'N', *p++ = ' ';
        /* The low five bits are the sprite number: 0xC4 gives 4. The space after it wipes a
           leftover second digit. */
        p = kz_format_dec(p, status & 0x1F);
        *p++ = ' ';
        *p = 0;
        kz_text_print(0, row, line);
    }
}
