/* Text output for guest programs: the project's font (kz_font.c) as patterns 32-127 and a character grid on the
 * name table, 32 columns in Graphics I/II or 40 in Text mode. Characters are written straight into the name table,
 * so a cell shows pattern number = ASCII code. */
#include "kz.h"

static uint16_t text_name_table = 0x1800;
static uint8_t text_columns = 32;

void kz_text_load_font(uint16_t pattern_table) {
    kz_vdp_copy(pattern_table + KZ_FONT_FIRST * 8, kz_font, sizeof kz_font);
}

void kz_text_screen(uint16_t name_table, uint8_t columns) {
    text_name_table = name_table;
    text_columns = columns;
}

void kz_text_print(uint8_t x, uint8_t y, const char* text) {
    kz_vdp_acquire();
    kz_vdp_write_at(text_name_table + (uint16_t)y * text_columns + x);
    while (*text)
        kz_port_vdp_data = (uint8_t)*text++;
    kz_vdp_release();
}

char* kz_format_hex8(char* out, uint8_t value) {
    static const char digits[] = "0123456789ABCDEF";
    out[0] = digits[value >> 4];
    out[1] = digits[value & 15];
    return out + 2;
}

char* kz_format_dec(char* out, uint16_t value) {
    char reversed[5];
    uint8_t n = 0;
    do {
        reversed[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n)
        *out++ = reversed[--n];
    return out;
}

void kz_text_hex8(uint8_t x, uint8_t y, uint8_t value) {
    char text[3];
    *kz_format_hex8(text, value) = 0;
    kz_text_print(x, y, text);
}

void kz_text_hex16(uint8_t x, uint8_t y, uint16_t value) {
    char text[5];
    *kz_format_hex8(kz_format_hex8(text, (uint8_t)(value >> 8)), (uint8_t)value) = 0;
    kz_text_print(x, y, text);
}

void kz_text_dec(uint8_t x, uint8_t y, uint16_t value) {
    char text[6];
    *kz_format_dec(text, value) = 0;
    kz_text_print(x, y, text);
}
