/*
 * The demo's tune on the SN76489 (port 0xFF, write-only).
 *
 * Voices: tone 0 melody, tone 1 bass, tone 2 arpeggio over the bar's chord, noise channel drums. Each voice has a
 * small volume envelope stepped once per frame: a note starts at its attack attenuation and fades by one step
 * (2 dB) every few frames down to its floor.
 *
 * Chip programming (SN76489 data sheet): a tone period is written as a latch byte 1 c c 0 p p p p (low four bits)
 * followed by a data byte 0 0 p p p p p p (high six bits); attenuation is 1 c c 1 a a a a; noise control is
 * 1 1 1 0 0 w r r (w = white noise, rr = shift rate). The tone frequency is clock / (32 x period) with the
 * console's 3,579,545 Hz clock, which gives the period table below (A2 = 1017 ... A6 = 64, equal temperament,
 * A4 = 440 Hz); A2 is the lowest note a 10-bit period reaches.
 *
 * Not done: no pitch effects (vibrato, slides); the chip's periodic noise is not used.
 */
#include <stdint.h>

#include "kz.h"
#include "music.h"

/* Note numbers: 0 = no new note, then semitones from A2. */
// clang-format off
enum {
    REST = 0,
    A2 = 1, AS2, B2, C3, CS3, D3, DS3, E3, F3, FS3, G3, GS3,
    A3, AS3, B3, C4, CS4, D4, DS4, E4, F4, FS4, G4, GS4,
    A4, AS4, B4, C5, CS5, D5, DS5, E5, F5, FS5, G5, GS5,
    A5, AS5, B5, C6, CS6, D6, DS6, E6, F6, FS6, G6, GS6, A6
};

/* period = round(3579545 / (32 x f)) with f = 440 x 2^((m - 69) / 12) for MIDI note m (A2 is m = 45). */
static const uint16_t tone_period[] = {
    0,
    1017, 960, 906, 855, 807, 762, 719, 679, 641, 605, 571, 539,
    508, 480, 453, 428, 404, 381, 360, 339, 320, 302, 285, 269,
    254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135,
    127, 120, 113, 107, 101, 95, 90, 85, 80, 76, 71, 67, 64,
};

static const uint8_t melody[MUSIC_STEPS_PER_LOOP] = {
    E5, REST, REST, REST, A5, REST, G5, REST, E5, REST, REST, REST, D5, REST, C5, REST,
    C5, REST, REST, REST, F5, REST, E5, REST, C5, REST, REST, REST, A4, REST, C5, REST,
    E5, REST, REST, REST, G5, REST, E5, REST, C5, REST, D5, REST, E5, REST, G5, REST,
    D5, REST, REST, REST, B4, REST, REST, REST, G4, REST, A4, REST, B4, REST, D5, REST,
};

/* Per bar: bass root, the root an octave up, and the chord's three notes for the arpeggio. */
struct bar_chord {
    uint8_t bass_low;
    uint8_t bass_high;
    uint8_t chord[3];
};

static const struct bar_chord bars[4] = {
    {A2, A3, {A4, C5, E5}},
    {F3, F4, {F4, A4, C5}},
    {C3, C4, {C5, E5, G5}},
    {G3, G4, {G4, B4, D5}},
};

/* Drum per sixteenth step within a bar. */
enum { DRUM_NONE = 0, DRUM_KICK, DRUM_SNARE, DRUM_HAT };
static const uint8_t drum_pattern[16] = {
    DRUM_KICK, DRUM_NONE, DRUM_HAT, DRUM_NONE, DRUM_SNARE, DRUM_NONE, DRUM_HAT, DRUM_NONE,
    DRUM_KICK, DRUM_NONE, DRUM_KICK, DRUM_HAT, DRUM_SNARE, DRUM_NONE, DRUM_HAT, DRUM_HAT,
};
// clang-format on

/* Noise control byte (white noise, shift rate) and envelope per drum. */
struct drum_sound {
    uint8_t noise_control;
    uint8_t attack;
    uint8_t fade_per_frame;
};
static const struct drum_sound drums[4] = {
    {0x00, 15, 0},
    {0x06, 0, 3}, /* white noise, slowest rate: a thump */
    {0x05, 1, 2}, /* white noise, middle rate */
    {0x04, 6, 4}, /* white noise, fastest rate: a tick */
};

/* Envelope of a tone voice: attack attenuation, floor attenuation, frames per fade step. */
struct voice_envelope {
    uint8_t attack;
    uint8_t floor;
    uint8_t frames_per_fade;
};
static const struct voice_envelope voice_envelopes[3] = {
    {1, 7, 3},  /* melody */
    {3, 8, 4},  /* bass */
    {7, 12, 2}, /* arpeggio */
};

static uint8_t step_index;
static uint8_t frame_in_step;
static uint8_t voice_attenuation[4];
static uint8_t voice_fade_clock[3];
static uint8_t drum_fade;

static void sn_set_tone(uint8_t channel, uint16_t period) {
    kz_port_psg = 0x80 | (channel << 5) | (period & 0x0F);
    kz_port_psg = (period >> 4) & 0x3F;
}

static void sn_set_attenuation(uint8_t channel, uint8_t attenuation) {
    kz_port_psg = 0x90 | (channel << 5) | attenuation;
}

static void voice_play(uint8_t channel, uint8_t note) {
    if (note == REST) return;
    sn_set_tone(channel, tone_period[note]);
    voice_attenuation[channel] = voice_envelopes[channel].attack;
    voice_fade_clock[channel] = 0;
}

static void start_step(void) {
    const struct bar_chord* bar = &bars[step_index >> 4];
    uint8_t step_in_bar = step_index & 15;
    uint8_t drum = drum_pattern[step_in_bar];

    voice_play(0, melody[step_index]);
    if ((step_in_bar & 3) == 0)
        voice_play(1, bar->bass_low);
    else if ((step_in_bar & 3) == 2)
        voice_play(1, bar->bass_high);
    voice_play(2, bar->chord[step_in_bar % 3]);

    if (drum != DRUM_NONE) {
        /* Rewriting the noise control restarts the shift register, so every hit sounds alike. */
        kz_port_psg = 0xE0 | drums[drum].noise_control;
        voice_attenuation[3] = drums[drum].attack;
        drum_fade = drums[drum].fade_per_frame;
    }
}

static void fade_voices(void) {
    uint8_t channel;
    for (channel = 0; channel < 3; ++channel) {
        const struct voice_envelope* envelope = &voice_envelopes[channel];
        if (++voice_fade_clock[channel] >= envelope->frames_per_fade) {
            voice_fade_clock[channel] = 0;
            if (voice_attenuation[channel] < envelope->floor) ++voice_attenuation[channel];
        }
    }
    voice_attenuation[3] += drum_fade;
    if (voice_attenuation[3] > 15) voice_attenuation[3] = 15;
}

void music_start(void) {
    uint8_t channel;
    for (channel = 0; channel < 4; ++channel) {
        voice_attenuation[channel] = 15;
        sn_set_attenuation(channel, 15);
    }
    step_index = 0;
    frame_in_step = 0;
    drum_fade = 0;
}

void music_tick(void) {
    uint8_t channel;
    if (frame_in_step == 0)
        start_step();
    else
        fade_voices();
    for (channel = 0; channel < 4; ++channel)
        sn_set_attenuation(channel, voice_attenuation[channel]);
    if (++frame_in_step == MUSIC_FRAMES_PER_STEP) {
        frame_in_step = 0;
        step_index = (step_index + 1) & (MUSIC_STEPS_PER_LOOP - 1);
    }
}
