// Texas Instruments SN76489 sound chip: three square-wave tone channels and one noise channel, each with a 4-bit
// attenuation.
//
// Interface: one write-only byte port (`sn_write_reg`), a tick at clock / 16 (`sn_tick`) and the current mixed
// output (`sn_mix`). The mixer (psg.h) ticks it from the output sample rate; the machine also keeps a second model
// that only records register writes for the debugger.
//
// Not emulated: the chip's output filter and DC offset; the tone-period-1 "constant high" behaviour (a period of 1
// toggles every tick like any other period).
//
// Checked against: the SN76489AN data sheet (register layout, 2 dB attenuation steps) and the 15-bit noise LFSR with
// taps on bits 0 and 1 of the variant fitted to the console.
#pragma once

#include <cstdint>

struct sn76489 {
    uint16_t tone_period[3];   // 10-bit
    int16_t tone_counter[3];
    uint8_t tone_output[3];    // 0/1
    uint8_t attenuation[4];    // tones 0-2, noise; 0 loudest, 15 off
    uint8_t noise_control;     // bit 2 white noise, bits 0-1 rate
    uint16_t shift_register;   // 15-bit LFSR
    int16_t noise_counter;
    uint8_t noise_output;
    uint8_t latched_register;  // 0-7: tone0, att0, tone1, att1, tone2, att2, noise control, noise att
};

void sn_reset(sn76489* sn);
void sn_write_reg(sn76489* sn, uint8_t value);
void sn_tick(sn76489* sn);
// Advances the chip by `ticks` clock / 16 ticks at once; the result equals `ticks` calls of sn_tick.
void sn_run(sn76489* sn, int ticks);
// The number of ticks n >= 1 such that sn_mix cannot change before the n-th tick from now (silent channels ignored;
// at most 65,536). The mixer reuses the last mix until then.
int sn_ticks_until_change(const sn76489* sn);
int sn_mix(const sn76489* sn);
