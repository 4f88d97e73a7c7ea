/*
 * Bank-switching test program for the banked cartridge kinds. One source, built once per kind (MAPPER_MEGACART,
 * MAPPER_XIN1, MAPPER_ACTIVISION or MAPPER_SGC defined on the command line); mapper_image.cpp then puts it into
 * a full-size image whose every bank carries the marker "BANK nn" (nn = bank number in decimal) at the bank's
 * last 256 bytes (bank offset 0x3F00 for 16 KiB banks, 0x7F00 for 32 KiB pages, 0x1F00 for 8 KiB banks).
 *
 * The program switches banks by the kind's rules and prints, for every step, where it looked and the marker it
 * found there; a marker other than the expected one gets a "!" after it, and the last line sums up ("ALL OK" or
 * "FAILED n").
 *   megacart (128 KiB, 16 KiB banks): the program lives in the last bank, fixed at 0x8000-0xBFFF; a read at
 *     0xFFC0 + n selects bank n (n AND 7) at 0xC000-0xFFFF.
 *   xin1 (1 MiB, 32 KiB pages): the console starts in the last page; a read at 0xFFC0 + n switches the whole
 *     32 KiB to page n (n AND 31). Every page carries the same program, so execution simply continues in the new
 *     page; the variables are in console RAM.
 *   activision (64 KiB, 16 KiB banks): bank 0 (the program) is fixed at 0x8000; writes at 0xFF90, 0xFFA0 and
 *     0xFFB0 select bank 1, 2 and 3 at 0xC000; reads at 0xFF80-0xFFFF answer 0xFF and switch nothing.
 *   sgc (64 KiB, 8 KiB banks): the program is bank 0 at 0x8000-0x9FFF (it must fit in 7.75 KiB); writes at
 *     0xFFFC, 0xFFFD and 0xFFFE set the banks of 0xA000, 0xC000 and 0xE000 when the value is below the bank
 *     count; 0xFFFF is the control byte and moves no window.
 * Runs on the open boot ROM; the screen is Graphics I with the project's text font.
 */
#include <stdint.h>

#include "kz.h"

#define VRAM_PATTERNS 0x0000
#define VRAM_NAMES 0x1800
#define VRAM_SPRITE_ATTRIBUTES 0x1B00
#define VRAM_COLOURS 0x2000

#define MARKER_BYTES 7
#define ENTRY_COLUMNS 16

#define READ_ROM(address) (*(volatile const uint8_t*)(address))
#define WRITE_ROM(address, value) (*(volatile uint8_t*)(address) = (value))

static const uint8_t video_registers[8] = {
    0x00,
    KZ_R1_16K | KZ_R1_DISPLAY | KZ_R1_IE,
    VRAM_NAMES / 0x400,
    VRAM_COLOURS / 0x40,
    VRAM_PATTERNS / 0x800,
    VRAM_SPRITE_ATTRIBUTES / 0x80,
    0x00,
    0xF4,
};

static uint8_t entry_row;
static uint8_t entry_column;
static uint16_t failures;

/* Prints "<label> BANK nn" at the next entry position; a "!" follows a marker that is not the expected one. */
static void check_marker(const char* label, uint16_t marker_address, uint8_t expected_bank) {
    char found[MARKER_BYTES + 1];
    uint8_t index;
    for (index = 0; index < MARKER_BYTES; ++index)
        found[index] = (char)READ_ROM(marker_address + index);
    found[MARKER_BYTES] = 0;

    kz_text_print(entry_column, entry_row, label);
    kz_text_print(entry_column + 8, entry_row, found);
    if (found[0] != 'B' || found[3] != 'K' || found[4] != ' ' || found[5] != '0' + expected_bank / 10 ||
        found[6] != '0' + expected_bank % 10) {
        kz_text_print(entry_column + 15, entry_row, "!");
        ++failures;
    }
    ++entry_row;
}

static void check_value(const char* label, uint8_t value, uint8_t expected) {
    kz_text_print(entry_column, entry_row, label);
    kz_text_hex8(entry_column + 8, entry_row, value);
    if (value != expected) {
        kz_text_print(entry_column + 15, entry_row, "!");
        ++failures;
    }
    ++entry_row;
}

static void set_label_hex(char* label, uint16_t value) {
    /* "XXXX" plus an optional suffix already in the label. */
    kz_format_hex8(kz_format_hex8(label, (uint8_t)(value >> 8)), (uint8_t)value);
}

#if defined(MAPPER_MEGACART)
#define TITLE "MEGACART 128 KIB, 8 BANKS"
#define BANK_COUNT 8
static void run_probe(void) {
    char label[8] = "FFC0 RD";
    uint8_t bank;
    check_marker("FIXED", 0xBF00, BANK_COUNT - 1);
    for (bank = 0; bank < BANK_COUNT; ++bank) {
        (void)READ_ROM(0xFFC0 + bank);
        set_label_hex(label, 0xFFC0 + bank);
        check_marker(label, 0xFF00, bank);
    }
    /* Hot spots past the bank count wrap: 0xFFCA selects bank 10 AND 7 = 2. */
    (void)READ_ROM(0xFFCA);
    set_label_hex(label, 0xFFCA);
    check_marker(label, 0xFF00, 2);
    check_marker("FIXED", 0xBF00, BANK_COUNT - 1);
}
#elif defined(MAPPER_XIN1)
#define TITLE "XIN1 1 MIB, 32 PAGES"
#define PAGE_COUNT 32
static void run_probe(void) {
    char label[8] = "FFC0   ";
    uint8_t page;
    check_marker("START", 0xFF00, PAGE_COUNT - 1);
    for (page = 0; page < PAGE_COUNT; ++page) {
        entry_column = page < PAGE_COUNT / 2 ? 0 : ENTRY_COLUMNS;
        entry_row = 4 + (page & (PAGE_COUNT / 2 - 1));
        (void)READ_ROM(0xFFC0 + page);
        set_label_hex(label, 0xFFC0 + page);
        check_marker(label, 0xFF00, page);
    }
    entry_column = 0;
    /* Past the page count the page number wraps: 0xFFE5 selects page 37 AND 31 = 5. */
    (void)READ_ROM(0xFFE5);
    check_marker("FFE5", 0xFF00, 5);
    (void)READ_ROM(0xFFC0 + PAGE_COUNT - 1);
    check_marker("FFDF", 0xFF00, PAGE_COUNT - 1);
}
#elif defined(MAPPER_ACTIVISION)
#define TITLE "ACTIVISION 64 KIB, 4 BANKS"
static void run_probe(void) {
    check_marker("FIXED", 0xBF00, 0);
    check_marker("C000", 0xFF00, 0);
    WRITE_ROM(0xFF90, 0);
    check_marker("FF90 WR", 0xFF00, 1);
    WRITE_ROM(0xFFA0, 0);
    check_marker("FFA0 WR", 0xFF00, 2);
    WRITE_ROM(0xFFB0, 0);
    check_marker("FFB0 WR", 0xFF00, 3);
    /* Reads of the switch area answer 0xFF and leave the bank alone. */
    check_value("FF90 RD", READ_ROM(0xFF90), 0xFF);
    check_marker("C000", 0xFF00, 3);
    check_marker("FIXED", 0xBF00, 0);
}
#elif defined(MAPPER_SGC)
#define TITLE "SGC 64 KIB, 8 BANKS"
#define BANK_COUNT 8
static void check_windows(uint8_t bank_a000, uint8_t bank_c000, uint8_t bank_e000) {
    check_marker("8000", 0x9F00, 0);
    check_marker("A000", 0xBF00, bank_a000);
    check_marker("C000", 0xDF00, bank_c000);
    check_marker("E000", 0xFF00, bank_e000);
    ++entry_row;
}
static void run_probe(void) {
    check_windows(0, 0, 0);
    WRITE_ROM(0xFFFC, 1);
    WRITE_ROM(0xFFFD, 2);
    WRITE_ROM(0xFFFE, 3);
    check_windows(1, 2, 3);
    WRITE_ROM(0xFFFC, 5);
    WRITE_ROM(0xFFFD, 6);
    WRITE_ROM(0xFFFE, 7);
    /* A bank number at or past the bank count is ignored, and the control byte moves no window. */
    WRITE_ROM(0xFFFE, BANK_COUNT);
    WRITE_ROM(0xFFFF, 0x55);
    check_windows(5, 6, 7);
    check_value("FFFC RD", READ_ROM(0xFFFC), 0xFF);
}
#else
#error "define the mapper kind: MAPPER_MEGACART, MAPPER_XIN1, MAPPER_ACTIVISION or MAPPER_SGC"
#endif

void main(void) {
    kz_vdp_set_regs(video_registers);
    kz_vdp_fill(0x0000, 0x00, 0x4000);
    kz_vdp_fill(VRAM_COLOURS, 0xF0, 32);
    kz_vdp_poke(VRAM_SPRITE_ATTRIBUTES, KZ_SPRITE_END);
    kz_text_load_font(VRAM_PATTERNS);
    kz_text_screen(VRAM_NAMES, 32);
    kz_vdp_fill(VRAM_NAMES, ' ', 768);
    kz_text_print(0, 0, TITLE);

    entry_row = 2;
    run_probe();
    ++entry_row;
    if (failures == 0) {
        kz_text_print(0, entry_row, "ALL OK");
    } else {
        kz_text_print(0, entry_row, "FAILED");
        kz_text_dec(7, entry_row, failures);
    }
    for (;;)
        kz_wait_frame();
}
