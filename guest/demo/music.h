/*
 * The demo's tune player for the SN76489: a four-bar loop in A minor (Am, F, C, G) with a melody, a bass line, an
 * arpeggio and noise drums (kick, snare, hi-hat).
 *
 * Interface: music_start() silences the chip and rewinds; music_tick() is called once per video frame and writes
 * the chip's ports (0xFF) directly. One step lasts MUSIC_FRAMES_PER_STEP frames; the loop is 64 steps.
 * Timing: frame-driven, so the tempo follows the 59.92 Hz vertical blank.
 */
#ifndef DEMO_MUSIC_H
#define DEMO_MUSIC_H

#define MUSIC_FRAMES_PER_STEP 7
#define MUSIC_STEPS_PER_LOOP 64

void music_start(void);
void music_tick(void);

#endif
