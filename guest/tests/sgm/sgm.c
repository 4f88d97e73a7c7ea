/*
 * Super Game Module test cartridge. In order:
 *   1. Upper RAM (port 0x53 = 1): 0x2000-0x7FFF become one linear 24 KiB. Every byte gets a non-destructive
 *      0x55/0xAA/0x00/0xFF walk, and every byte outside the program's own variables and stack (0x7000-0x73FF)
 *      an address pattern written across the whole range before any is read back, which catches mirrored or
 *      missing chips (both in sgm_ram.s).
 *   2. Lower RAM (port 0x7F with bit 1 clear): RAM replaces the boot ROM at 0x0000-0x1FFF. The boot ROM is copied
 *      to 0x2000 first, the RAM is tested with the same two tests, and the copy is put into it so the NMI and
 *      restart vectors keep working. Then port 0x7F with bit 1 set must show the boot ROM again, and clearing the
 *      bit again must show the RAM still holding what was written (the module keeps its RAM while the ROM shows).
 *   3. The AY-3-8910 registers through ports 0x50 (latch), 0x51 (write) and 0x52 (read): each of R0-R13 written
 *      with 0xFF and 0x5A reads back the value masked to the register's width (AY-3-8910 data sheet: R1, R3, R5,
 *      R13 four bits, R6, R8-R10 five bits); R14 (I/O port A) reads 0xFF while R7 bit 6 makes it an input and the
 *      written value once it is an output.
 *   4. A sequence of AY sounds, one step after another (the table at the end), then silence.
 * Each result shows on screen as OK or FAIL with the number of failing bytes. The video interrupt stays off
 * during the RAM tests (the stack itself is under test, and the vectors move).
 *
 * AY tone frequency = 1,789,772 / (16 x period) on the module's half-speed clock: period 0x0FE = 440.4 Hz.
 */
#include <stdint.h>
#include <string.h>

#include "kz.h"

#define VRAM_PATTERNS 0x0000
#define VRAM_NAMES 0x1800
#define VRAM_SPRITE_ATTRIBUTES 0x1B00
#define VRAM_COLOURS 0x2000

#define BIOS_BYTES 0x2000
#define BIOS_COPY ((uint8_t*)0x2000)
#define UPPER_RAM_START 0x2000
#define UPPER_RAM_BYTES 0x6000
#define PROGRAM_RAM_START 0x7000 /* variables and stack: outside the destructive test */
#define PROGRAM_RAM_END 0x7400
#define UPPER_RAM_END 0x8000
#define LOWER_RAM_MARKER_ADDRESS ((volatile uint8_t*)0x1FF0)
#define LOWER_RAM_MARKER 0xA5

#define SGM_RAM_OVER_BIOS 0x0D /* port 0x7F: bit 1 clear */
#define SGM_BIOS 0x0F          /* port 0x7F: bit 1 set */

__sfr __at 0x50 ay_latch_port;
__sfr __at 0x51 ay_write_port;
__sfr __at 0x52 ay_read_port;
__sfr __at 0x7F sgm_lower_port;

void sgm_enable_upper_ram(void);
uint16_t sgm_walk_test(uint8_t* start, uint16_t count);
uint16_t sgm_pattern_test(uint8_t* start, uint16_t count);

static const uint8_t video_registers[8] = {
    0x00,
    KZ_R1_16K | KZ_R1_DISPLAY,
    VRAM_NAMES / 0x400,
    VRAM_COLOURS / 0x40,
    VRAM_PATTERNS / 0x800,
    VRAM_SPRITE_ATTRIBUTES / 0x80,
    0x00,
    0xF4,
};

/* Register widths of the AY-3-8910. */
static const uint8_t ay_register_mask[14] = {
    0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF, 0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F,
};

struct ay_write {
    uint8_t reg;
    uint8_t value;
};

struct ay_step {
    uint8_t frames;
    const char* name;
    uint8_t write_count;
    struct ay_write writes[7];
};

/* R7 mixer: bits 0-2 tone off for A-C, bits 3-5 noise off for A-C, bit 6 port A direction (0 = input). */
static const struct ay_step ay_steps[] = {
    {60, "TONE A 440 HZ", 4, {{0, 0xFE}, {1, 0x00}, {8, 12}, {7, 0x3E}}},
    {60, "TONE B 220 HZ", 4, {{2, 0xFC}, {3, 0x01}, {9, 12}, {7, 0x3C}}},
    {90, "TONE C ENVELOPE 0E", 7, {{4, 0x7F}, {5, 0x00}, {11, 0x00}, {12, 0x08}, {10, 0x10}, {13, 0x0E}, {7, 0x38}}},
    {60, "ENVELOPE 0D ALONE", 3, {{8, 0}, {9, 0}, {13, 0x0D}}},
    {60, "NOISE ON B", 5, {{10, 0}, {6, 0x0F}, {9, 12}, {7, 0x2F}, {8, 0}}},
    {1, "SILENCE", 4, {{8, 0}, {9, 0}, {10, 0}, {7, 0x3F}}},
};

#define AY_STEP_COUNT (sizeof ay_steps / sizeof ay_steps[0])

static uint8_t result_row = 4;

static void ay_set(uint8_t reg, uint8_t value) {
    ay_latch_port = reg;
    ay_write_port = value;
}

static uint8_t ay_get(uint8_t reg) {
    ay_latch_port = reg;
    return ay_read_port;
}

static void show_result(const char* name, uint16_t failures) {
    kz_text_print(1, result_row, name);
    if (failures == 0) {
        kz_text_print(26, result_row, "OK");
    } else {
        kz_text_print(22, result_row, "FAIL");
        kz_text_dec(27, result_row, failures);
    }
    ++result_row;
}

static uint16_t test_upper_ram(void) {
    uint16_t failures = sgm_walk_test((uint8_t*)UPPER_RAM_START, UPPER_RAM_BYTES);
    failures += sgm_pattern_test((uint8_t*)UPPER_RAM_START, PROGRAM_RAM_START - UPPER_RAM_START);
    failures += sgm_pattern_test((uint8_t*)PROGRAM_RAM_END, UPPER_RAM_END - PROGRAM_RAM_END);
    return failures;
}

/* In 1 KiB pieces: one LDIR over 8 KiB keeps the PC on one address for about three frames, which the headless
   runner takes for a stuck CPU while the NMI is off. */
static void copy_8k(uint8_t* to, const uint8_t* from) {
    uint8_t piece;
    for (piece = 0; piece < 8; ++piece)
        memcpy(to + piece * 0x400, from + piece * 0x400, 0x400);
}

static void test_lower_ram(void) {
    uint16_t failures;

    copy_8k(BIOS_COPY, (const uint8_t*)0x0000);
    sgm_lower_port = SGM_RAM_OVER_BIOS;
    failures = sgm_walk_test((uint8_t*)0x0000, BIOS_BYTES);
    failures += sgm_pattern_test((uint8_t*)0x0000, BIOS_BYTES);
    copy_8k((uint8_t*)0x0000, BIOS_COPY);
    *LOWER_RAM_MARKER_ADDRESS = LOWER_RAM_MARKER;
    show_result("LOWER RAM 0000-1FFF", failures);

    /* With bit 1 set the boot ROM answers again (the marker is RAM-only); clearing it shows the RAM unchanged. */
    sgm_lower_port = SGM_BIOS;
    failures =
        memcmp((const void*)0x0000, BIOS_COPY, BIOS_BYTES) != 0 || *LOWER_RAM_MARKER_ADDRESS != BIOS_COPY[0x1FF0];
    sgm_lower_port = SGM_RAM_OVER_BIOS;
    failures += *LOWER_RAM_MARKER_ADDRESS != LOWER_RAM_MARKER;
    show_result("ROM BACK, RAM KEPT", failures);
}

static void test_ay_registers(void) {
    uint8_t reg;
    uint16_t failures = 0;
    for (reg = 0; reg < 14; ++reg) {
        ay_set(reg, 0xFF);
        failures += ay_get(reg) != ay_register_mask[reg];
        ay_set(reg, 0x5A);
        failures += ay_get(reg) != (0x5A & ay_register_mask[reg]);
    }
    ay_set(7, 0x3F);
    ay_set(14, 0x12);
    failures += ay_get(14) != 0xFF;
    ay_set(7, 0x7F);
    failures += ay_get(14) != 0x12;
    /* Leave every channel silent: with R7 = 0x3F a channel still outputs its volume as a constant level. */
    for (reg = 0; reg < 14; ++reg)
        ay_set(reg, 0x00);
    ay_set(7, 0x3F);
    show_result("AY REGISTERS", failures);
}

static void play_ay_sequence(void) {
    uint8_t index;
    uint8_t write;
    for (index = 0; index < AY_STEP_COUNT; ++index) {
        const struct ay_step* step = &ay_steps[index];
        for (write = 0; write < step->write_count; ++write)
            ay_set(step->writes[write].reg, step->writes[write].value);
        kz_vdp_fill(VRAM_NAMES + 12 * 32, ' ', 32);
        kz_text_print(1, 12, "AY");
        kz_text_print(4, 12, step->name);
        kz_wait_frames(step->frames);
    }
    kz_text_print(1, 14, "DONE");
}

void main(void) {
    uint16_t upper_failures;

    /* Before anything touches a variable: the variables' RAM is about to move. */
    sgm_enable_upper_ram();
    kz_psg_silence();
    kz_vdp_set_regs(video_registers);
    kz_vdp_fill(0x0000, 0x00, 0x4000);
    kz_vdp_fill(VRAM_COLOURS, 0xF0, 32);
    kz_vdp_poke(VRAM_SPRITE_ATTRIBUTES, KZ_SPRITE_END);
    kz_text_load_font(VRAM_PATTERNS);
    kz_text_screen(VRAM_NAMES, 32);
    kz_vdp_fill(VRAM_NAMES, ' ', 768);
    kz_text_print(1, 1, "SUPER GAME MODULE TEST");

    /* Without the module 0x2000 is open bus, and 0x6000-0x6FFF mirror the program's own RAM: the destructive
       tests would overwrite the variables and the stack. */
    *(volatile uint8_t*)UPPER_RAM_START = 0x5A;
    if (*(volatile uint8_t*)UPPER_RAM_START != 0x5A) {
        kz_text_print(1, 4, "NO SUPER GAME MODULE");
        kz_vdp_enable_nmi(1);
        for (;;)
            kz_wait_frame();
    }
    upper_failures = test_upper_ram();
    show_result("UPPER RAM 2000-7FFF", upper_failures);
    if (upper_failures == 0) test_lower_ram(); /* needs the upper RAM for the boot ROM copy */
    test_ay_registers();

    kz_vdp_enable_nmi(1);
    play_ay_sequence();
    for (;;)
        kz_wait_frame();
}
