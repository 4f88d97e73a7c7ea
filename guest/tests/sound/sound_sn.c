/*
 * SN76489 test cartridge: plays a fixed sequence of known settings, one step after another, each for a fixed
 * number of frames, then falls silent and stays so. Audio tests render its output and compare checksums; a person
 * can listen to the WAV and check each step against the table below.
 *
 * The chip (port 0xFF) is written only at the start of a step, right after the vertical-blank NMI, so every write
 * lands at the same T-state in every run. Tone frequency = 3,579,545 / (32 x period): period 0x0FE = 440.4 Hz,
 * 0x1FC = 220.2 Hz, 0x07F = 880.8 Hz. Noise shift rates 0-2 clock the noise every 512, 1024 and 2048 cycles; rate
 * 3 follows tone 2 (SN76489 data sheet). Attenuation is 2 dB per step, 15 = off.
 *
 * The screen (Graphics I, text) shows the step number and its name.
 */
#include <stdint.h>

#include "kz.h"

#define VRAM_PATTERNS 0x0000
#define VRAM_NAMES 0x1800
#define VRAM_SPRITE_ATTRIBUTES 0x1B00
#define VRAM_COLOURS 0x2000

/* SN76489 command bytes. */
#define TONE_LOW(channel, period) ((uint8_t)(0x80 | ((channel) << 5) | ((period)&0x0F)))
#define TONE_HIGH(period) (((period) >> 4) & 0x3F)
#define ATTENUATION(channel, level) ((uint8_t)(0x90 | ((channel) << 5) | (level)))
#define NOISE(control) ((uint8_t)(0xE0 | (control)))
#define NOISE_WHITE 0x04
#define CHANNEL_NOISE 3

struct sound_step {
    uint8_t frames;
    const char* name;
    uint8_t byte_count;
    uint8_t bytes[8];
};

static const struct sound_step steps[] = {
    {60, "TONE 0  440 HZ", 3, {TONE_LOW(0, 0x0FE), TONE_HIGH(0x0FE), ATTENUATION(0, 0)}},
    {60, "TONE 1  220 HZ", 4, {ATTENUATION(0, 15), TONE_LOW(1, 0x1FC), TONE_HIGH(0x1FC), ATTENUATION(1, 0)}},
    {60, "TONE 2  880 HZ", 4, {ATTENUATION(1, 15), TONE_LOW(2, 0x07F), TONE_HIGH(0x07F), ATTENUATION(2, 0)}},
    {60,
     "A MAJOR CHORD",
     7,
     {TONE_LOW(1, 0x0CA), TONE_HIGH(0x0CA), TONE_LOW(2, 0x0AA), TONE_HIGH(0x0AA), ATTENUATION(0, 2), ATTENUATION(1, 2),
      ATTENUATION(2, 2)}},
    {30,
     "PERIOD 0 (1024)",
     5,
     {ATTENUATION(1, 15), ATTENUATION(2, 15), TONE_LOW(0, 0), TONE_HIGH(0), ATTENUATION(0, 0)}},
    {30, "PERIOD 3FF", 2, {TONE_LOW(0, 0x3FF), TONE_HIGH(0x3FF)}},
    {8, "ATTENUATION 0", 3, {TONE_LOW(0, 0x0FE), TONE_HIGH(0x0FE), ATTENUATION(0, 0)}},
    {8, "ATTENUATION 1", 1, {ATTENUATION(0, 1)}},
    {8, "ATTENUATION 2", 1, {ATTENUATION(0, 2)}},
    {8, "ATTENUATION 3", 1, {ATTENUATION(0, 3)}},
    {8, "ATTENUATION 4", 1, {ATTENUATION(0, 4)}},
    {8, "ATTENUATION 5", 1, {ATTENUATION(0, 5)}},
    {8, "ATTENUATION 6", 1, {ATTENUATION(0, 6)}},
    {8, "ATTENUATION 7", 1, {ATTENUATION(0, 7)}},
    {8, "ATTENUATION 8", 1, {ATTENUATION(0, 8)}},
    {8, "ATTENUATION 9", 1, {ATTENUATION(0, 9)}},
    {8, "ATTENUATION A", 1, {ATTENUATION(0, 10)}},
    {8, "ATTENUATION B", 1, {ATTENUATION(0, 11)}},
    {8, "ATTENUATION C", 1, {ATTENUATION(0, 12)}},
    {8, "ATTENUATION D", 1, {ATTENUATION(0, 13)}},
    {8, "ATTENUATION E", 1, {ATTENUATION(0, 14)}},
    {8, "ATTENUATION F", 1, {ATTENUATION(0, 15)}},
    {40, "WHITE NOISE RATE 0", 2, {NOISE(NOISE_WHITE | 0), ATTENUATION(CHANNEL_NOISE, 0)}},
    {40, "WHITE NOISE RATE 1", 1, {NOISE(NOISE_WHITE | 1)}},
    {40, "WHITE NOISE RATE 2", 1, {NOISE(NOISE_WHITE | 2)}},
    {40, "WHITE NOISE TONE 2", 3, {TONE_LOW(2, 0x020), TONE_HIGH(0x020), NOISE(NOISE_WHITE | 3)}},
    {40, "PERIODIC NOISE RATE 0", 1, {NOISE(0)}},
    {40, "PERIODIC NOISE TONE 2", 3, {TONE_LOW(2, 0x008), TONE_HIGH(0x008), NOISE(3)}},
    {1, "SILENCE", 4, {ATTENUATION(0, 15), ATTENUATION(1, 15), ATTENUATION(2, 15), ATTENUATION(CHANNEL_NOISE, 15)}},
};

#define STEP_COUNT (sizeof steps / sizeof steps[0])

static const uint8_t video_registers[8] = {
    0x00,
    KZ_R1_16K | KZ_R1_DISPLAY | KZ_R1_IE,
    VRAM_NAMES / 0x400,
    VRAM_COLOURS / 0x40,
    VRAM_PATTERNS / 0x800,
    VRAM_SPRITE_ATTRIBUTES / 0x80,
    0x00,
    0xF4, /* white text on dark blue */
};

static void show_step(uint8_t index) {
    kz_vdp_fill(VRAM_NAMES + 8 * 32, ' ', 32);
    kz_text_print(2, 6, "STEP");
    kz_text_dec(7, 6, index);
    kz_text_print(10, 6, "   ");
    kz_text_print(2, 8, steps[index].name);
}

void main(void) {
    uint8_t index;
    uint8_t byte;

    kz_psg_silence();
    kz_vdp_set_regs(video_registers);
    kz_vdp_fill(0x0000, 0x00, 0x4000);
    kz_vdp_fill(VRAM_COLOURS, 0xF0, 32);
    kz_vdp_poke(VRAM_SPRITE_ATTRIBUTES, KZ_SPRITE_END);
    kz_text_load_font(VRAM_PATTERNS);
    kz_text_screen(VRAM_NAMES, 32);
    kz_vdp_fill(VRAM_NAMES, ' ', 768);
    kz_text_print(2, 2, "SN76489 SOUND SEQUENCE");

    kz_wait_frame();
    for (index = 0; index < STEP_COUNT; ++index) {
        const struct sound_step* step = &steps[index];
        for (byte = 0; byte < step->byte_count; ++byte)
            kz_psg_write(step->bytes[byte]);
        show_step(index);
        kz_wait_frames(step->frames);
    }
    kz_text_print(2, 10, "DONE");
    for (;;)
        kz_wait_frame();
}
