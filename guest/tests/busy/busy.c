/*
 * The benchmark cartridge: a steady, worst-case-ish load for the emulator. Every frame it
 *   - rewrites the whole name table (768 bytes) so the picture scrolls diagonally through 256 patterns,
 *   - rewrites all 32 sprite attributes: eight rows of four 16x16 sprites sliding sideways, so every sprite line
 *     carries exactly four sprites (the chip's limit, with no fifth to drop),
 *   - writes the SN76489: three tones sweeping and changing volume, and the noise channel,
 *   - then keeps the CPU busy with 16-bit arithmetic until the vertical-blank NMI starts the next frame.
 * It never ends and never repeats its picture for 256 frames.
 *
 * Video: Graphics II (patterns 0x0000, colours 0x2000, full masks), names 0x1800, sprite attributes 0x1B00, sprite
 * patterns 0x3800, 16x16 sprites, NMI on. Runs on the open boot ROM without BIOS calls.
 *
 * Timing: the frame's video and sound writes follow the NMI at once and the arithmetic loop fills the rest of the
 * frame (about 70 rounds, measured through busy_rounds), so the load is the same in every frame.
 */
#include <stdint.h>

#include "kz.h"

#define VRAM_PATTERNS 0x0000
#define VRAM_NAMES 0x1800
#define VRAM_SPRITE_ATTRIBUTES 0x1B00
#define VRAM_COLOURS 0x2000
#define VRAM_SPRITE_PATTERNS 0x3800
#define VRAM_THIRD_BYTES 0x0800
#define NAME_TABLE_BYTES 768
#define SPRITE_COUNT 32
#define SPRITES_PER_ROW 4
#define SPRITE_ROW_SPACING 24

static const uint8_t video_registers[8] = {
    KZ_R0_M3, KZ_R1_16K | KZ_R1_SIZE16,      VRAM_NAMES / 0x400,           0xFF,
    0x03,     VRAM_SPRITE_ATTRIBUTES / 0x80, VRAM_SPRITE_PATTERNS / 0x800, 0x04,
};

static uint8_t sprite_attributes[SPRITE_COUNT * 4];
static uint8_t frame_number;
/* Visible to a debugger: how many rounds of arithmetic fit into the last frame, and the running result. */
volatile uint16_t busy_rounds;
volatile uint16_t busy_result;

static void set_up_tables(void) {
    uint8_t line_bytes[8];
    uint8_t colour_bytes[8];
    uint16_t pattern;
    uint8_t line;
    uint8_t third;

    for (pattern = 0; pattern < 256; ++pattern) {
        for (line = 0; line < 8; ++line) {
            line_bytes[line] = (uint8_t)((pattern << (line & 3)) ^ (pattern >> 1) ^ (line * 0x11));
            colour_bytes[line] = (uint8_t)((((pattern >> 4) | 1) << 4) | (((pattern + line) & 0x0E) | 1));
        }
        for (third = 0; third < 3; ++third) {
            kz_vdp_copy(VRAM_PATTERNS + third * VRAM_THIRD_BYTES + pattern * 8, line_bytes, 8);
            kz_vdp_copy(VRAM_COLOURS + third * VRAM_THIRD_BYTES + pattern * 8, colour_bytes, 8);
        }
    }
    /* Eight 16x16 sprite shapes, diamonds and diamond rings. A 16x16 sprite's 32 bytes are the left column's
       16 rows, then the right column's. */
    for (pattern = 0; pattern < 8 * 32; ++pattern) {
        uint8_t row = pattern & 15;
        uint8_t is_right_half = (pattern >> 4) & 1;
        uint8_t is_ring = (pattern >> 5) & 1;
        uint8_t distance = row < 8 ? 7 - row : row - 8;
        uint8_t bits = is_right_half ? (uint8_t)(0xFF << distance) : (uint8_t)(0xFF >> distance);
        if (is_ring) bits &= is_right_half ? (uint8_t) ~(0xFF << (distance + 3)) : (uint8_t) ~(0xFF >> (distance + 3));
        kz_vdp_poke(VRAM_SPRITE_PATTERNS + pattern, bits);
    }
}

static void rewrite_names(void) {
    uint16_t index;
    uint8_t value = frame_number;
    kz_vdp_acquire();
    kz_vdp_write_at(VRAM_NAMES);
    for (index = 0; index < NAME_TABLE_BYTES; ++index) {
        kz_port_vdp_data = value;
        ++value;
        if ((index & 31) == 31) value += 1; /* each row starts one further on: the picture moves diagonally */
    }
    kz_vdp_release();
}

static void rewrite_sprites(void) {
    uint8_t* attribute = sprite_attributes;
    uint8_t row;
    uint8_t column;
    for (row = 0; row < SPRITE_COUNT / SPRITES_PER_ROW; ++row) {
        uint8_t shift = (uint8_t)(frame_number * (row + 1));
        for (column = 0; column < SPRITES_PER_ROW; ++column) {
            attribute[0] = (uint8_t)(row * SPRITE_ROW_SPACING + 3);
            attribute[1] = (uint8_t)(column * 64 + shift);
            attribute[2] = (uint8_t)(((row + column) & 7) * 4);
            attribute[3] = (uint8_t)(((frame_number >> 3) + row + column) % 15 + 1);
            attribute += 4;
        }
    }
    kz_vdp_copy(VRAM_SPRITE_ATTRIBUTES, sprite_attributes, sizeof sprite_attributes);
}

static void write_sound(void) {
    kz_psg_tone(0, 0x0FE + (frame_number & 0x3F), (frame_number >> 2) & 7);
    kz_psg_tone(1, 0x1FC - (frame_number & 0x7F), 4 + ((frame_number >> 3) & 3));
    kz_psg_tone(2, 0x17D + ((frame_number * 3) & 0x3F), 6);
    kz_psg_noise(4 | (frame_number & 3), 10 + (frame_number & 3));
}

static void stay_busy_until_next_frame(void) {
    uint16_t seen = kz_frame_count;
    uint16_t accumulator = busy_result;
    uint16_t rounds = 0;
    while (kz_frame_count == seen) {
        accumulator = accumulator * 75 + 74;
        accumulator ^= accumulator >> 5;
        ++rounds;
    }
    busy_result = accumulator;
    busy_rounds = rounds;
}

void main(void) {
    kz_vdp_set_regs(video_registers);
    kz_vdp_fill(0x0000, 0x00, 0x4000);
    set_up_tables();
    kz_vdp_set_reg(1, KZ_R1_16K | KZ_R1_DISPLAY | KZ_R1_IE | KZ_R1_SIZE16);
    kz_wait_frame();
    for (;;) {
        rewrite_names();
        rewrite_sprites();
        write_sound();
        ++frame_number;
        stay_busy_until_next_frame();
    }
}
