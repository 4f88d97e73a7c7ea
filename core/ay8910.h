// General Instrument AY-3-8910, the Super Game Module's sound chip: three tone channels, one noise generator and one
// envelope generator, sixteen registers.
//
// Interface: register writes (`ay_write_reg`), register reads against a register file (`ay_read_reg`, also used by
// the machine on its own mirror for port 0x52), a tick (`ay_tick`) and the current mixed output (`ay_mix`).
//
// Timing model: the chip is fed at 3,579,545 / 2 Hz and divides by 8 internally for tones and the envelope, and by
// 16 for noise. `ay_tick` is one step of the tone/envelope rate (clock / 16 of the console clock); noise advances on
// every second tick. A tone of period P therefore sounds at 1,789,772.5 / (16 P) Hz and a 32-step envelope cycle
// lasts 256 × EP / 1,789,772.5 s, as on the real chip.
//
// Not emulated: the I/O ports (registers 14 and 15 read back what was written when the port is an output, 0xFF
// otherwise), the analogue output mixing of the three channels (they are summed linearly).
//
// Checked against: the AY-3-8910/8912 data manual (register masks, envelope shapes, noise LFSR).
#pragma once

#include <cstdint>

struct ay8910 {
    uint8_t regs[16];         // stored masked
    uint16_t tone_period[3];  // 12-bit, 0 stored as 1
    uint16_t tone_counter[3];
    uint8_t tone_output[3];
    uint16_t noise_period;  // 5-bit, 0 stored as 1
    uint16_t noise_counter;
    uint32_t noise_shift;  // 17-bit LFSR
    uint8_t noise_output;
    uint8_t noise_prescaler;   // noise runs at half the tone rate
    uint16_t envelope_period;  // R11 + 256 × R12, 0 stored as 1
    uint16_t envelope_counter;
    uint8_t envelope_step;  // 0-31
    uint8_t attack;
    uint8_t alternate_toggle;
    uint8_t hold;
    uint8_t held_level;
    // Derived from R7-R10 on every write, for ay_ticks_until_change: bit k set when channel k can be heard through
    // its tone (tones_heard) or noise (noise_heard) gate, and when its level follows the envelope.
    uint8_t tones_heard;
    uint8_t noise_heard;
    uint8_t envelope_heard;
};

void ay_reset(ay8910* ay);
void ay_write_reg(ay8910* ay, int reg, uint8_t value);
// Reads register `index` of a 16-byte register file: above 15 → 0xFF; R14/R15 → 0xFF unless R7 bit 6/7 makes the
// port an output; others → value AND the register's mask.
uint8_t ay_read_reg(const uint8_t regs[16], int index);
void ay_tick(ay8910* ay);
// Advances the chip by `ticks` ticks at once; the result equals `ticks` calls of ay_tick.
void ay_run(ay8910* ay, int ticks);
// The number of ticks n >= 1 such that ay_mix cannot change before the n-th tick from now (silent channels, disabled
// tones and unused noise ignored; at most 65,536). The mixer reuses the last mix until then.
int ay_ticks_until_change(const ay8910* ay);
int ay_mix(const ay8910* ay);
