/* Korvane open boot ROM: the screen shown when no cartridge answers with a valid header.
 *
 * Text mode (40 columns of 6-pixel characters) in the project's own font: the product name, "NO CARTRIDGE" and a
 * hint. The screen is static and the NMI stays disabled; the console waits for a reset. Registers: R1 = 0xD0
 * (16K, display on, Text), name table 0x0800, patterns 0x0000, white on dark blue. */
#include "kz.h"

#define NAME_TABLE 0x0800
#define PATTERN_TABLE 0x0000
#define TEXT_COLUMNS 40
#define TEXT_ROWS 24

static const uint8_t text_mode_registers[8] = {
    0x00,                  /* R0: no Graphics II, no external video */
    KZ_R1_16K | KZ_R1_M1,  /* R1: Text, display still off while VRAM is filled */
    NAME_TABLE / 0x400,    /* R2 */
    0x00,                  /* R3: unused in Text */
    PATTERN_TABLE / 0x800, /* R4 */
    0x00,
    0x00, /* R5, R6: no sprites in Text */
    0xF4, /* R7: white text on dark blue */
};

static void centre(uint8_t row, const char* text) {
    uint8_t length = 0;
    while (text[length])
        ++length;
    kz_text_print((uint8_t)((TEXT_COLUMNS - length) / 2), row, text);
}

void boot_main(void) {
    kz_vdp_set_regs(text_mode_registers);
    kz_vdp_fill(0x0000, 0x00, 0x4000);
    kz_vdp_fill(NAME_TABLE, ' ', TEXT_COLUMNS * TEXT_ROWS);
    kz_text_load_font(PATTERN_TABLE);
    kz_text_screen(NAME_TABLE, TEXT_COLUMNS);
    centre(4, "KORVANE ZU COLECOVISION");
    centre(6, "Open boot ROM");
    centre(11, "NO CARTRIDGE");
    centre(15, "Insert a cartridge image and reset.");
    centre(21, "No console BIOS code inside.");
    kz_vdp_display(1);
}
