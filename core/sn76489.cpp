// Texas Instruments SN76489 sound chip model: three square-wave tone channels and a noise channel behind one
// write-only byte port.
//
// Port: every byte the CPU writes to 0xE0-0xFF lands in `sn_write_reg`. A byte with bit 7 set latches a register
// (bits 6-4: tone 0, att 0, tone 1, att 1, tone 2, att 2, noise control, noise att) and writes its low 4 bits; a byte
// with bit 7 clear writes the latched register again: the high 6 bits of a tone period, or the whole attenuation /
// noise control. Any write to the noise control reseeds the LFSR with 0x4000.
//
// Timing model: `sn_tick` is one step of the chip's internal clock / 16 (223,721 Hz at the console's 3,579,545 Hz).
// A tone counter counts down and reloads with its period (0 counts as 1024) when it reaches 0, toggling the output,
// so a period P sounds at clock / (32 P). The noise shifts every 32, 64 or 128 ticks (rates 0-2) or on each rising
// edge of tone 2 (rate 3). `sn_run` advances the same state by many ticks at once for the mixer; it yields exactly
// the state of that many `sn_tick` calls (the tests check this). `sn_ticks_until_change` tells the mixer how long
// the output is sure to stay put: the nearest reload of an audible tone, or the noise shift that changes its output
// bit (the next 14 output bits are already in the register).
//
// Output (`sn_mix`): every channel adds + its amplitude when its output is 1 and - its amplitude when 0; amplitudes
// fall by 2 dB per attenuation step from 6,553 and step 15 is silent, so four channels at full volume stay inside a
// signed 16-bit sample.
//
// Not emulated: the output filter and DC offset of the real part, and the period-1 "constant high" behaviour (a
// period of 1 toggles every tick like any other period).
//
// Checked against: the SN76489AN data sheet (register layout, 2 dB attenuation steps, tone frequency formula) and the
// 15-bit noise LFSR with taps on bits 0 and 1 of the variant fitted to the console.
#include "core/sn76489.h"

#include <array>
#include <cstring>

namespace {

constexpr std::array<int16_t, 16> sn_amp_table = {6553, 5205, 4134, 3284, 2608, 2072, 1645, 1307,
                                                  1038, 824,  655,  520,  413,  328,  261,  0};

constexpr uint16_t noise_seed = 0x4000;          // LFSR value after any noise control write
constexpr int noise_feedback_bit = 14;           // 15-bit register: new bits enter at bit 14
constexpr int zero_period_ticks = 1024;          // a tone period of 0 counts as 1024
constexpr int noise_base_period_ticks = 32;      // rate r shifts every 32 << r ticks
constexpr uint8_t noise_rate_follows_tone2 = 3;  // rate 3: shift on tone 2's rising edge
constexpr uint8_t noise_white_bit = 0x04;        // noise control bit 2: white noise, else periodic
constexpr int latched_noise_control = 6;

int effective_tone_period(uint16_t period) {
    return period == 0 ? zero_period_ticks : period;
}

void shift_noise(sn76489* sn) {
    const unsigned old = sn->shift_register;
    const unsigned feedback = (sn->noise_control & noise_white_bit) ? ((old ^ (old >> 1)) & 1u) : (old & 1u);
    sn->shift_register = static_cast<uint16_t>((old >> 1) | (feedback << noise_feedback_bit));
    sn->noise_output = static_cast<uint8_t>(sn->shift_register & 1u);
}

// Counts a down-counter over `ticks` (at least 1) ticks with the chip's rule (decrement; at 0 or below reload with
// `period` and count a reload) and returns the number of reloads. A counter at 0 or below reloads on the very next
// tick, exactly like one at 1.
inline int run_down_counter(int32_t* counter, int ticks, int period) {
    const int32_t until_reload = *counter < 1 ? 1 : *counter;
    if (ticks < until_reload) {
        *counter = until_reload - ticks;
        return 0;
    }
    const int32_t after_reload = ticks - until_reload;
    if (after_reload < period) {
        *counter = period - after_reload;
        return 1;
    }
    *counter = period - after_reload % period;
    return 1 + after_reload / period;
}

// Shifts until the noise output differs from `output`: after k shifts (k <= 14) the output is today's bit k, since
// new bits only enter at bit 14. Past that the feedback decides, so 15 is a safe lower bound. The output is passed
// in because a reseed leaves it at its old value until the next shift.
int shifts_until_noise_changes(uint16_t shift_register, uint8_t output) {
    const unsigned same_as_output = output ? 0x7FFFu : 0u;
    const unsigned differing = ((shift_register ^ same_as_output) & 0x7FFEu);
    return differing ? __builtin_ctz(differing) : 15;
}

constexpr int silent_attenuation = 15;
constexpr int quiet_horizon_ticks = 65536;  // re-evaluate a silent chip now and then to keep batches short

}  // namespace

void sn_reset(sn76489* sn) {
    std::memset(sn, 0, sizeof(*sn));
    for (auto& period : sn->tone_period)
        period = 1;
    for (auto& attenuation : sn->attenuation)
        attenuation = 15;
    sn->shift_register = noise_seed;
}

void sn_write_reg(sn76489* sn, uint8_t value) {
    if (value & 0x80) sn->latched_register = static_cast<uint8_t>((value >> 4) & 7);
    const int reg = sn->latched_register;
    if (reg == latched_noise_control) {
        sn->noise_control = value & 7;
        sn->shift_register = noise_seed;
    } else if (reg & 1) {
        sn->attenuation[reg >> 1] = value & 0x0F;
    } else if (value & 0x80) {
        uint16_t& period = sn->tone_period[reg >> 1];
        period = static_cast<uint16_t>((period & 0x3F0) | (value & 0x0F));
    } else {
        uint16_t& period = sn->tone_period[reg >> 1];
        period = static_cast<uint16_t>(((value & 0x3F) << 4) | (period & 0x0F));
    }
}

void sn_tick(sn76489* sn) {
    bool tone2_rose = false;
    for (int channel = 0; channel < 3; ++channel) {
        if (--sn->tone_counter[channel] <= 0) {
            sn->tone_counter[channel] = static_cast<int16_t>(effective_tone_period(sn->tone_period[channel]));
            sn->tone_output[channel] ^= 1;
            if (channel == 2 && sn->tone_output[2] == 1) tone2_rose = true;
        }
    }
    const uint8_t rate = sn->noise_control & 3;
    if (rate == noise_rate_follows_tone2) {
        if (tone2_rose) shift_noise(sn);
    } else if (--sn->noise_counter <= 0) {
        sn->noise_counter = static_cast<int16_t>(noise_base_period_ticks << rate);
        shift_noise(sn);
    }
}

void sn_run(sn76489* sn, int ticks) {
    if (ticks <= 0) return;
    int tone2_rises = 0;
    for (int channel = 0; channel < 3; ++channel) {
        int32_t counter = sn->tone_counter[channel];
        const int reloads = run_down_counter(&counter, ticks, effective_tone_period(sn->tone_period[channel]));
        sn->tone_counter[channel] = static_cast<int16_t>(counter);
        if (channel == 2) {
            // Rising edges among `reloads` toggles: every second toggle, starting with the first when low.
            tone2_rises = (reloads + (sn->tone_output[2] == 0 ? 1 : 0)) / 2;
        }
        sn->tone_output[channel] ^= static_cast<uint8_t>(reloads & 1);
    }
    const uint8_t rate = sn->noise_control & 3;
    int shifts = tone2_rises;
    if (rate != noise_rate_follows_tone2) {
        int32_t counter = sn->noise_counter;
        shifts = run_down_counter(&counter, ticks, noise_base_period_ticks << rate);
        sn->noise_counter = static_cast<int16_t>(counter);
    }
    for (; shifts > 0; --shifts)
        shift_noise(sn);
}

int sn_ticks_until_change(const sn76489* sn) {
    int horizon = quiet_horizon_ticks;
    const bool noise_audible = sn->attenuation[3] != silent_attenuation;
    const uint8_t rate = sn->noise_control & 3;
    for (int channel = 0; channel < 3; ++channel) {
        const bool drives_noise = channel == 2 && noise_audible && rate == noise_rate_follows_tone2;
        if (sn->attenuation[channel] == silent_attenuation && !drives_noise) continue;
        const int until_toggle = sn->tone_counter[channel] < 1 ? 1 : sn->tone_counter[channel];
        if (until_toggle < horizon) horizon = until_toggle;
    }
    if (noise_audible && rate != noise_rate_follows_tone2) {
        const int until_shift = sn->noise_counter < 1 ? 1 : sn->noise_counter;
        const int until_change = until_shift + (shifts_until_noise_changes(sn->shift_register, sn->noise_output) - 1) *
                                                   (noise_base_period_ticks << rate);
        if (until_change < horizon) horizon = until_change;
    }
    return horizon;
}

int sn_mix(const sn76489* sn) {
    int sum = 0;
    for (int channel = 0; channel < 3; ++channel) {
        const int amplitude = sn_amp_table[sn->attenuation[channel] & 0x0F];
        sum += sn->tone_output[channel] ? amplitude : -amplitude;
    }
    const int noise_amplitude = sn_amp_table[sn->attenuation[3] & 0x0F];
    sum += sn->noise_output ? noise_amplitude : -noise_amplitude;
    return sum;
}
