// General Instrument AY-3-8910 model, the Super Game Module's sound chip: three tone channels, one noise generator and
// one envelope generator mixed per channel by R7 and R8-R10.
//
// Registers (`ay_write_reg`, `ay_read_reg`): R0-R5 tone periods A-C (12 bits, low/high pairs), R6 noise period
// (5 bits), R7 mixer (bits 0-2 tone off, bits 3-5 noise off, bits 6-7 I/O port directions), R8-R10 levels (bits 0-3
// fixed level, bit 4 follow the envelope), R11/R12 envelope period (16 bits), R13 envelope shape (CONT, ATT, ALT,
// HOLD), R14/R15 the I/O ports. Values are stored masked to the bits the chip implements; a period of 0 acts as 1.
//
// Timing model: the SGM feeds the chip 3,579,545 / 2 Hz and the chip divides that by 8 for its tone and envelope
// counters. `ay_tick` is one of those steps, i.e. clock / 16 of the console clock, the same rate as the SN76489's
// tick. A tone counter reloads and toggles its output every P ticks, so a tone sounds at 1,789,772.5 / (16 P) Hz =
// 111,860.8 / P Hz; the envelope takes one of its 32 steps every EP ticks, a full cycle lasting 256 EP / 1,789,772.5
// s. The noise generator shifts at half that rate (chip clock / 16), which `noise_prescaler` implements by advancing
// the noise counter on every second tick. Ticking everything at clock / 32 with a toggle every P ticks would play
// tones and envelopes an octave low, so tones and the envelope are deliberately not on the noise's rate. `ay_run`
// advances many ticks at once for the mixer and yields exactly the state of that many `ay_tick` calls;
// `ay_ticks_until_change` tells the mixer how long the output is sure to stay put (nearest audible tone reload, the
// noise shift that changes its output bit, the next envelope step).
//
// Envelope: the step counts 0-31; the level is the step while ATT differs from the alternate toggle and 31 - step
// when they match. At the end of a cycle CONT clear holds level 0; with CONT set ALT flips the toggle, HOLD holds
// at 31 when ALT XOR ATT else 0, and otherwise the step wraps to 0. This reproduces the data manual's ten shapes.
//
// Output (`ay_mix`): channel k is gated by ((R7 bit k) OR tone) AND ((R7 bit k+3) OR noise), so a channel with tone
// and noise both off outputs a constant level (which samples use for PCM playback). A fixed level v maps to the
// 32-entry table at 2v + 1 (0 stays silent); the three channels are summed linearly.
//
// Not emulated: the I/O ports themselves (R14/R15 read back what was written when the port is an output, 0xFF
// otherwise, as nothing is wired to them on the SGM), and the analogue interaction of the channels' outputs.
//
// Checked against: the AY-3-8910/8912 data manual (register masks, tone/noise/envelope frequency formulas,
// envelope shape chart) and the 17-bit noise LFSR with taps on bits 0 and 3.
#include "core/ay8910.h"

#include <array>
#include <cstring>

namespace {

constexpr std::array<uint8_t, 16> reg_mask = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                                              0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};

constexpr std::array<int16_t, 32> ay_amp_table = {0,    37,   44,   52,   62,   74,   87,   104,  123,  147, 174,
                                                  207,  246,  293,  348,  413,  491,  584,  694,  825,  980, 1165,
                                                  1385, 1646, 1956, 2325, 2763, 3284, 3903, 4639, 5514, 6553};

// A fixed level v uses step 2v + 1 of the 32-step table; level 0 is silent.
constexpr std::array<uint8_t, 16> fixed_level_index = {0, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31};

constexpr int reg_count = 16;
constexpr int reg_mixer = 7;
constexpr int reg_noise_period = 6;
constexpr int reg_level_a = 8;
constexpr int reg_envelope_fine = 11;
constexpr int reg_envelope_coarse = 12;
constexpr int reg_envelope_shape = 13;
constexpr int reg_port_a = 14;
constexpr int reg_port_b = 15;
constexpr uint8_t mixer_reset_value = 0x3F;  // tones and noise off, both ports inputs
constexpr uint8_t port_a_output_bit = 0x40;
constexpr uint8_t port_b_output_bit = 0x80;
constexpr uint8_t level_follows_envelope = 0x10;

constexpr uint8_t shape_hold = 0x01;
constexpr uint8_t shape_alternate = 0x02;
constexpr uint8_t shape_attack = 0x04;
constexpr uint8_t shape_continue = 0x08;
constexpr uint8_t envelope_last_step = 31;

constexpr uint8_t noise_ticks_per_shift_tick = 2;  // noise runs at chip clock / 16, tones at chip clock / 8
constexpr int noise_feedback_bit = 16;             // 17-bit register: new bits enter at bit 16

void shift_noise(ay8910* ay) {
    const uint32_t old = ay->noise_shift;
    ay->noise_shift = (old >> 1) | (((old ^ (old >> 3)) & 1u) << noise_feedback_bit);
    ay->noise_output = static_cast<uint8_t>(ay->noise_shift & 1u);
}

// The same as `shifts` calls of shift_noise, up to 14 shifts per step. Shift i (from 0) feeds back bit i XOR bit
// i + 3 of the register as it was before the batch while i + 3 <= 16, i.e. for the first 14 shifts: no fed-back bit
// reaches a tap within them. Those feedback bits enter at the top in order, so the batch is one shift and one OR.
// A silent noise channel still shifts tens of thousands of times a frame (the state must stay exact for when it is
// heard again); this does that in a fourteenth of the steps.
constexpr int noise_shifts_per_batch = 14;

void shift_noise_by(ay8910* ay, int shifts) {
    if (shifts <= 0) return;  // no shift leaves the output as it was, like no call of shift_noise
    uint32_t state = ay->noise_shift;
    while (shifts > 0) {
        const int batch = shifts < noise_shifts_per_batch ? shifts : noise_shifts_per_batch;
        const uint32_t feedback = (state ^ (state >> 3)) & ((1u << batch) - 1u);
        state = (state >> batch) | (feedback << (noise_feedback_bit + 1 - batch));
        shifts -= batch;
    }
    ay->noise_shift = state;
    ay->noise_output = static_cast<uint8_t>(state & 1u);
}

// One envelope step, taken each time the envelope counter reloads.
void step_envelope(ay8910* ay) {
    if (ay->hold) return;
    if (ay->envelope_step < envelope_last_step) {
        ++ay->envelope_step;
        return;
    }
    const uint8_t shape = ay->regs[reg_envelope_shape];
    if (!(shape & shape_continue)) {
        ay->hold = 1;
        ay->held_level = 0;
        return;
    }
    if (shape & shape_alternate) ay->alternate_toggle ^= 1;
    if (shape & shape_hold) {
        ay->hold = 1;
        ay->envelope_step = envelope_last_step;
        const bool high = ((shape & shape_alternate) != 0) != ((shape & shape_attack) != 0);
        ay->held_level = high ? envelope_last_step : 0;
    } else {
        ay->envelope_step = 0;
    }
}

int envelope_level(const ay8910* ay) {
    if (ay->hold) return ay->held_level;
    return ay->attack != ay->alternate_toggle ? ay->envelope_step : envelope_last_step - ay->envelope_step;
}

// The chip's down-counter rule over `ticks` (at least 1) ticks: decrement, and when the counter was 1 or less before
// the decrement, reload it with `period` instead. Returns the number of reloads.
inline int run_down_counter(uint16_t* counter, int ticks, int period) {
    const int32_t until_reload = *counter < 1 ? 1 : *counter;
    if (ticks < until_reload) {
        *counter = static_cast<uint16_t>(until_reload - ticks);
        return 0;
    }
    const int32_t after_reload = ticks - until_reload;
    if (after_reload < period) {
        *counter = static_cast<uint16_t>(period - after_reload);
        return 1;
    }
    *counter = static_cast<uint16_t>(period - after_reload % period);
    return 1 + after_reload / period;
}

// Shifts until the noise output differs from `output`: after k shifts (k <= 16) the output is today's bit k, since
// new bits only enter at bit 16. Past that the feedback decides, so 17 is a safe lower bound. The output is passed
// in because it is not bit 0 after a reset (register 1, output 0).
int shifts_until_noise_changes(uint32_t noise_shift, uint8_t output) {
    const uint32_t same_as_output = output ? 0x1FFFFu : 0u;
    const uint32_t differing = (noise_shift ^ same_as_output) & 0x1FFFEu;
    return differing ? __builtin_ctz(differing) : 17;
}

constexpr int quiet_horizon_ticks = 65536;  // re-evaluate a silent chip now and then to keep batches short

// Which channels can be heard, and through what: a channel whose fixed level is 0 is silent whatever its gate does.
void update_heard_masks(ay8910* ay) {
    const unsigned mixer = ay->regs[reg_mixer];
    unsigned heard = 0;
    unsigned follows_envelope = 0;
    for (int channel = 0; channel < 3; ++channel) {
        const unsigned level = ay->regs[reg_level_a + channel];
        heard |= ((level & 0x1Fu) != 0 ? 1u : 0u) << channel;
        follows_envelope |= ((level >> 4) & 1u) << channel;
    }
    ay->tones_heard = static_cast<uint8_t>(heard & ~mixer & 7u);
    ay->noise_heard = static_cast<uint8_t>(heard & ~(mixer >> 3) & 7u);
    ay->envelope_heard = static_cast<uint8_t>(follows_envelope);
}

}  // namespace

void ay_reset(ay8910* ay) {
    std::memset(ay, 0, sizeof(*ay));
    ay->regs[reg_mixer] = mixer_reset_value;
    for (auto& period : ay->tone_period)
        period = 1;
    ay->noise_period = 1;
    ay->noise_shift = 1;
    ay->envelope_period = 1;
    update_heard_masks(ay);
}

void ay_write_reg(ay8910* ay, int reg, uint8_t value) {
    if (reg < 0 || reg >= reg_count) return;
    ay->regs[reg] = value & reg_mask[reg];
    if (reg < reg_noise_period) {
        const int channel = reg / 2;
        const int period = (ay->regs[channel * 2 + 1] & 0x0F) * 256 + ay->regs[channel * 2];
        ay->tone_period[channel] = static_cast<uint16_t>(period == 0 ? 1 : period);
    } else if (reg == reg_noise_period) {
        const int period = ay->regs[reg_noise_period] & 0x1F;
        ay->noise_period = static_cast<uint16_t>(period == 0 ? 1 : period);
    } else if (reg == reg_envelope_fine || reg == reg_envelope_coarse) {
        const int period = ay->regs[reg_envelope_fine] + 256 * ay->regs[reg_envelope_coarse];
        ay->envelope_period = static_cast<uint16_t>(period == 0 ? 1 : period);
    } else if (reg >= reg_mixer && reg < reg_envelope_fine) {
        update_heard_masks(ay);
    } else if (reg == reg_envelope_shape) {
        ay->envelope_step = 0;
        ay->attack = (ay->regs[reg_envelope_shape] & shape_attack) ? 1 : 0;
        ay->alternate_toggle = 0;
        ay->hold = 0;
        ay->held_level = 0;
        ay->envelope_counter = ay->envelope_period;
    }
}

uint8_t ay_read_reg(const uint8_t regs[16], int index) {
    if (index < 0 || index >= reg_count) return 0xFF;
    if (index == reg_port_a) return (regs[reg_mixer] & port_a_output_bit) ? regs[index] : 0xFF;
    if (index == reg_port_b) return (regs[reg_mixer] & port_b_output_bit) ? regs[index] : 0xFF;
    return regs[index] & reg_mask[index];
}

void ay_tick(ay8910* ay) {
    for (int channel = 0; channel < 3; ++channel) {
        if (ay->tone_counter[channel] <= 1) {
            ay->tone_counter[channel] = ay->tone_period[channel];
            ay->tone_output[channel] ^= 1;
        } else {
            --ay->tone_counter[channel];
        }
    }
    if (++ay->noise_prescaler >= noise_ticks_per_shift_tick) {
        ay->noise_prescaler = 0;
        if (ay->noise_counter <= 1) {
            ay->noise_counter = ay->noise_period;
            shift_noise(ay);
        } else {
            --ay->noise_counter;
        }
    }
    if (ay->envelope_counter <= 1) {
        ay->envelope_counter = ay->envelope_period;
        step_envelope(ay);
    } else {
        --ay->envelope_counter;
    }
}

void ay_run(ay8910* ay, int ticks) {
    if (ticks <= 0) return;
    for (int channel = 0; channel < 3; ++channel) {
        const int reloads = run_down_counter(&ay->tone_counter[channel], ticks, ay->tone_period[channel]);
        ay->tone_output[channel] ^= static_cast<uint8_t>(reloads & 1);
    }
    const unsigned prescaled = ay->noise_prescaler + static_cast<unsigned>(ticks);
    ay->noise_prescaler = static_cast<uint8_t>(prescaled % noise_ticks_per_shift_tick);
    const int noise_ticks = static_cast<int>(prescaled / noise_ticks_per_shift_tick);
    if (noise_ticks > 0) {
        shift_noise_by(ay, run_down_counter(&ay->noise_counter, noise_ticks, ay->noise_period));
    }
    for (int steps = run_down_counter(&ay->envelope_counter, ticks, ay->envelope_period); steps > 0; --steps) {
        step_envelope(ay);
    }
}

int ay_ticks_until_change(const ay8910* ay) {
    const unsigned tones_heard = ay->tones_heard;
    int horizon = quiet_horizon_ticks;
    for (int channel = 0; channel < 3; ++channel) {
        if (!((tones_heard >> channel) & 1u)) continue;
        const int until_toggle = ay->tone_counter[channel] < 1 ? 1 : ay->tone_counter[channel];
        horizon = until_toggle < horizon ? until_toggle : horizon;
    }
    if (ay->noise_heard) {
        // Noise ticks fall on every second tick; the register shifts on the noise tick that reloads the counter.
        const int until_noise_tick = noise_ticks_per_shift_tick - ay->noise_prescaler;
        const int noise_ticks_until_shift = ay->noise_counter < 1 ? 1 : ay->noise_counter;
        const int later_shifts = shifts_until_noise_changes(ay->noise_shift, ay->noise_output) - 1;
        const int until_change = until_noise_tick + noise_ticks_per_shift_tick *
                                                        (noise_ticks_until_shift - 1 + later_shifts * ay->noise_period);
        horizon = until_change < horizon ? until_change : horizon;
    }
    if (ay->envelope_heard && !ay->hold) {
        const int until_step = ay->envelope_counter < 1 ? 1 : ay->envelope_counter;
        horizon = until_step < horizon ? until_step : horizon;
    }
    return horizon;
}

int ay_mix(const ay8910* ay) {
    const unsigned mixer = ay->regs[reg_mixer];
    const unsigned tones = ay->tone_output[0] | (ay->tone_output[1] << 1) | (ay->tone_output[2] << 2);
    const unsigned noise = ay->noise_output ? 7u : 0u;
    const unsigned gate = (mixer | tones) & ((mixer >> 3) | noise);
    const int envelope = envelope_level(ay);
    int sum = 0;
    for (int channel = 0; channel < 3; ++channel) {
        if (!((gate >> channel) & 1u)) continue;
        const uint8_t level = ay->regs[reg_level_a + channel];
        const int index = (level & level_follows_envelope) ? envelope : fixed_level_index[level & 0x0F];
        sum += ay_amp_table[index];
    }
    return sum;
}
