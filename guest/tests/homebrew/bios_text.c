/* Test cartridge "bios_text": starts the way programs from the popular BASIC compilers for this console do, and
 * shows whether the boot ROM gives them what they read without calling anything.
 *
 * Start-up: with interrupts off, one long block copy (12 KiB, about four frames) as such programs use to clear the
 * Super Game Module's RAM; a runner must not take it for a stuck CPU. Then Graphics I, and the character set copied
 * from the boot ROM exactly as those programs do: 768 bytes (codes 32-127) from the pointer at 0x006C minus 128.
 * Nothing of the cartridge's own font is used, so every letter on the screen came through the pointer.
 *
 * Picture (static from the first frame after set-up): white on dark blue. Row 1 the title; rows 3-5 the whole
 * character set 32-127; rows 8-10 sample text in upper and lower case; row 13 the video standard byte at 0x0069 in
 * decimal with "NTSC" when it is 60; row 15 "LETTERS POINTER OK" when the pointer at 0x006A lands on 'A' of the same
 * font (17 glyphs after '0'), else "LETTERS POINTER BAD". */
#include "kz.h"

#define NAME_TABLE 0x1800
#define PATTERN_TABLE 0x0000
#define COLOUR_TABLE 0x2000
#define SPRITE_ATTRIBUTES 0x1B00
#define SPRITE_PATTERNS 0x3800
#define COLUMNS 32

#define BOOT_VIDEO_STANDARD (*(const volatile uint8_t*)0x0069)
#define BOOT_FONT_LETTERS (*(const volatile uint16_t*)0x006A)
#define BOOT_FONT_DIGITS (*(const volatile uint16_t*)0x006C)
#define FONT_BYTES_BEFORE_DIGITS 128 /* 16 glyphs, space to '/' */
#define FONT_BYTES 768               /* 96 glyphs, codes 32-127 */
#define GLYPHS_FROM_DIGITS_TO_LETTERS 17

static const uint8_t registers[8] = {
    0x00,
    KZ_R1_16K,
    NAME_TABLE / 0x400,
    COLOUR_TABLE / 0x40,
    PATTERN_TABLE / 0x800,
    SPRITE_ATTRIBUTES / 0x80,
    SPRITE_PATTERNS / 0x800,
    0x04, /* dark blue backdrop */
};

static const uint8_t no_sprites[1] = {KZ_SPRITE_END};

/* 12 KiB from the cartridge into the memory above the console's RAM (the Super Game Module's, when fitted), in one
 * LDIR with interrupts off. */
static void long_block_copy(void) __naked {
    __asm
        di
        ld      hl, #0x8000
        ld      de, #0x2000
        ld      bc, #0x3000
        ldir
        ret
    __endasm;
}

void main(void) {
    uint8_t i;
    uint8_t standard;
    char line[8];
    char* end;

    long_block_copy();
    kz_vdp_set_regs(registers);
    kz_vdp_fill(0x0000, 0x00, 0x4000);
    kz_vdp_fill(NAME_TABLE, ' ', 32 * 24);
    kz_vdp_fill(COLOUR_TABLE, 0xF4, 32);
    kz_vdp_copy(SPRITE_ATTRIBUTES, no_sprites, sizeof no_sprites);
    kz_vdp_copy(PATTERN_TABLE + 32 * 8, (const void*)(BOOT_FONT_DIGITS - FONT_BYTES_BEFORE_DIGITS), FONT_BYTES);
    kz_text_screen(NAME_TABLE, COLUMNS);

    kz_text_print(2, 1, "TEXT THROUGH THE BOOT ROM FONT");
    for (i = 0; i < 96; ++i)
        kz_vdp_poke(NAME_TABLE + (3 + i / COLUMNS) * COLUMNS + i % COLUMNS, 32 + i);
    kz_text_print(1, 8, "THE QUICK BROWN FOX JUMPS OVER");
    kz_text_print(1, 9, "the lazy dog: 0123456789 + - =");
    kz_text_print(1, 10, "Score 12,500 (Level 7) #1 @home");

    standard = BOOT_VIDEO_STANDARD;
    end = kz_format_dec(line, standard);
    *end = 0;
    kz_text_print(1, 13, "VIDEO STANDARD");
    kz_text_print(16, 13, line);
    kz_text_print(20, 13, standard == 60 ? "NTSC" : "????");
    kz_text_print(1, 15,
                  BOOT_FONT_LETTERS == BOOT_FONT_DIGITS + GLYPHS_FROM_DIGITS_TO_LETTERS * 8 ? "LETTERS POINTER OK"
                                                                                           : "LETTERS POINTER BAD");
    kz_vdp_display(1);
    kz_vdp_enable_nmi(1);
    for (;;)
        kz_wait_frame();
}
