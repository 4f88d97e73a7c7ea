// SN76489 model: register writes through the single port, tone and noise timing, the noise LFSR, the mixed output,
// and the batched sn_run against single ticks. Expected values come from the SN76489AN data sheet (register layout,
// period-0 = 1024, noise shift rates, attenuation table) and from the LFSR's polynomial.
#include "core/sn76489.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

namespace {

// Drives an sn76489 through sn_write_reg, sn_tick, sn_run and sn_mix and reads the results
// straight from its fields. Every case starts with sn_reset, so no latch, counter or shift
// register state carries over from the one before. A latch byte selects the register that later
// data bytes go to, which makes the order of bytes within a case significant. The timing tests get
// their periods through the port and measure the distance between changes of output. The mix and
// batch tests set fields directly, so they do not depend on the decoding of writes.
struct write_case {
    const char* name;
    std::vector<uint8_t> bytes;
    int period_channel;  // -1: none checked
    int expected_period;
    int attenuation_channel;  // -1: none checked
    int expected_attenuation;
};

// A latch byte has bit 7 set, the channel in bits 6-5, the attenuation flag in bit 4 and the value
// in bits 3-0. For 0xA5, 0x12 that is tone 1 with low nibble 5, then 0x12 << 4 = 0x120 from the
// data byte, together 0x125.
TEST(Sn76489Writes, LatchAndDataBytesSetPeriodsAndAttenuations) {
    const write_case cases[] = {
        {"latch low nibble then 6 high bits", {0x8F, 0x3F}, 0, 0x3FF, -1, 0},
        {"tone 1 period 0x125", {0xA5, 0x12}, 1, 0x125, -1, 0},
        {"tone 2 period 0x001", {0xC1, 0x00}, 2, 0x001, -1, 0},
        {"new low nibble keeps high bits", {0x8F, 0x3F, 0x81}, 0, 0x3F1, -1, 0},
        {"data byte keeps low nibble", {0x85, 0x3F, 0x01}, 0, 0x015, -1, 0},
        {"data byte ignores bit 6", {0x80, 0x7F}, 0, 0x3F0, -1, 0},
        {"0x9F silences tone 0", {0x90, 0x9F}, -1, 0, 0, 15},
        {"0x90 is full volume", {0x90}, -1, 0, 0, 0},
        {"data byte after attenuation latch", {0xD0, 0x07}, -1, 0, 2, 7},
        {"noise attenuation", {0xF3}, -1, 0, 3, 3},
        {"attenuation latch leaves period alone", {0x8A, 0x05, 0x93}, 0, 0x05A, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sn76489 sn;
        sn_reset(&sn);
        for (uint8_t byte : c.bytes)
            sn_write_reg(&sn, byte);
        // A channel of -1 must not reach the array index, so each check is skipped unless its
        // channel is set. The last case sets both and so checks period and attenuation together.
        if (c.period_channel >= 0) {
            EXPECT_EQ(sn.tone_period[c.period_channel], c.expected_period);
        }
        if (c.attenuation_channel >= 0) {
            EXPECT_EQ(sn.attenuation[c.attenuation_channel], c.expected_attenuation);
        }
    }
}

TEST(Sn76489Writes, AnyNoiseControlWriteReseedsTheShiftRegister) {
    struct noise_case {
        const char* name;
        std::vector<uint8_t> bytes;
        int expected_control;
    };
    const noise_case cases[] = {
        {"latch byte", {0xE5}, 5},
        {"data byte after noise latch", {0xE3, 0x06}, 6},
        {"data byte keeps only 3 bits", {0xE0, 0x3F}, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sn76489 sn;
        sn_reset(&sn);
        for (uint8_t byte : c.bytes) {
            // The register is spoiled before each byte, not once per case. With 0xE3, 0x06 the
            // data byte must therefore reseed it too; the latch byte's reseed cannot hide a data
            // byte that fails to.
            sn.shift_register = 0x1234;  // as if the noise had been running
            sn_write_reg(&sn, byte);
            EXPECT_EQ(sn.shift_register, 0x4000);
        }
        EXPECT_EQ(sn.noise_control, c.expected_control);
    }
}

// Ticks the chip and returns the tick numbers (1-based) at which tone channel `channel` toggled.
std::vector<int> tone_toggle_ticks(sn76489* sn, int channel, int ticks) {
    std::vector<int> toggles;
    for (int t = 1; t <= ticks; ++t) {
        const uint8_t before = sn->tone_output[channel];
        sn_tick(sn);
        if (sn->tone_output[channel] != before) toggles.push_back(t);
    }
    return toggles;
}

TEST(Sn76489Timing, ToneTogglesEveryPeriodTicksAndPeriodZeroIs1024) {
    const struct {
        int period;
        int spacing_ticks;
    } cases[] = {{1, 1}, {5, 5}, {0x3FF, 1023}, {0, 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period);
        sn76489 sn;
        sn_reset(&sn);
        // 0xA0 latches the period of tone 1 with its low nibble. The remaining bits, at most 0x3FF
        // >> 4 = 0x3F, leave bit 7 clear, so the next write is taken as a data byte.
        sn_write_reg(&sn, static_cast<uint8_t>(0xA0 | (c.period & 0x0F)));
        sn_write_reg(&sn, static_cast<uint8_t>(c.period >> 4));
        // The first toggle comes at tick 1 and four more follow at the given spacing, the last at
        // 4 * spacing + 1. For period 5 the toggles are at 1, 6, 11, 16 and 21, so 21 ticks yield
        // exactly five.
        const std::vector<int> toggles = tone_toggle_ticks(&sn, 1, 4 * c.spacing_ticks + 1);
        // An ASSERT leaves the test at once, which keeps toggles[0] below from reading an empty
        // vector.
        ASSERT_EQ(toggles.size(), 5u);
        EXPECT_EQ(toggles[0], 1);  // the reset counter of 0 reloads on the first tick
        for (size_t i = 1; i < toggles.size(); ++i)
            EXPECT_EQ(toggles[i] - toggles[i - 1], c.spacing_ticks);
    }
}

// At rate 3 the noise shifts on rising edges of tone 2 only, which is every second toggle. Period
// 10 thus gives 20 ticks between shifts, and period 0, counting as 1024, gives 2048.
TEST(Sn76489Timing, NoiseShiftRateFollowsRateBitsOrTone2) {
    const struct {
        const char* name;
        uint8_t control;
        int tone2_period;
        int spacing_ticks;
    } cases[] = {
        {"rate 0", 0x04, 1, 32},
        {"rate 1", 0x05, 1, 64},
        {"rate 2", 0x06, 1, 128},
        {"rate 3 follows a full tone 2 period", 0x07, 10, 20},
        {"rate 3, periodic noise", 0x03, 33, 66},
        {"rate 3, tone 2 period 0", 0x07, 0, 2048},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sn76489 sn;
        sn_reset(&sn);
        sn_write_reg(&sn, static_cast<uint8_t>(0xC0 | (c.tone2_period & 0x0F)));
        sn_write_reg(&sn, static_cast<uint8_t>(c.tone2_period >> 4));
        sn_write_reg(&sn, static_cast<uint8_t>(0xE0 | c.control));
        std::vector<int> shifts;
        // Only distances between shifts are compared, so the tick of the first shift is left open.
        // Six spacings of ticks leave room for the five shifts required below.
        for (int t = 1; t <= 6 * c.spacing_ticks; ++t) {
            const uint16_t before = sn.shift_register;
            sn_tick(&sn);
            if (sn.shift_register != before) shifts.push_back(t);  // a non-zero LFSR always changes when it shifts
        }
        ASSERT_GE(shifts.size(), 5u);
        for (size_t i = 1; i < shifts.size(); ++i)
            EXPECT_EQ(shifts[i] - shifts[i - 1], c.spacing_ticks);
    }
}

TEST(Sn76489Noise, PeriodicNoiseIsHighOnceEvery15ShiftsAndWhiteNoiseRepeatsAfter32767) {
    sn76489 sn;
    sn_reset(&sn);
    sn_write_reg(&sn, 0xC1);  // tone 2 period 1: a rising edge every second tick
    sn_write_reg(&sn, 0xE3);  // periodic, rate 3: one shift per tone 2 rising edge
    // Periodic noise moves the single seeded bit around 15 positions. In 150 shifts it makes 10
    // full rounds, which gives 10 high outputs and ends on the seed 0x4000 again.
    int highs = 0;
    for (int shift = 0; shift < 150; ++shift) {
        sn_tick(&sn);
        sn_tick(&sn);
        highs += sn.noise_output;
    }
    EXPECT_EQ(highs, 10);
    EXPECT_EQ(sn.shift_register, 0x4000);

    // White noise: the taps on bits 0 and 1 give the maximal 15-bit sequence (x^15 + x^14 + 1).
    sn_reset(&sn);
    sn_write_reg(&sn, 0xE4);  // white, rate 0: one shift every 32 ticks
    int shifts = 0;
    // The register holds the seed before the first shift, so the condition can only be tested
    // after one. A maximal 15-bit sequence passes through all 2^15 - 1 = 32767 non-zero states
    // before it returns; the limit of 40000 ends the loop if the seed never comes back.
    do {
        sn_run(&sn, 32);
        ++shifts;
    } while (sn.shift_register != 0x4000 && shifts < 40000);
    EXPECT_EQ(shifts, 32767);
}

// Each 2 dB step multiplies the amplitude by about 0.794, so 6553 becomes 5205, then 4134, then
// 3284. Attenuation 15 contributes 0 whatever the output level. In the quietest case three
// channels are high and one is low, which leaves 261 * 2.
TEST(Sn76489Mix, EachChannelAddsPlusOrMinusItsAttenuationAmplitude) {
    const struct {
        const char* name;
        uint8_t attenuation[4];
        uint8_t tone_output[3];
        uint8_t noise_output;
        int expected;
    } cases[] = {
        {"all silent", {15, 15, 15, 15}, {1, 0, 1}, 1, 0},
        {"tone 0 high at full volume", {0, 15, 15, 15}, {1, 0, 0}, 0, 6553},
        {"tone 0 low at full volume", {0, 15, 15, 15}, {0, 0, 0}, 0, -6553},
        {"2 dB per step", {1, 2, 3, 15}, {1, 1, 0}, 0, 5205 + 4134 - 3284},
        {"noise low", {15, 15, 15, 1}, {0, 0, 0}, 0, -5205},
        {"quietest audible step", {14, 14, 14, 14}, {1, 1, 1}, 0, 261 * 2},
        {"everything loud and high", {0, 0, 0, 0}, {1, 1, 1}, 1, 4 * 6553},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sn76489 sn;
        sn_reset(&sn);
        for (int i = 0; i < 4; ++i)
            sn.attenuation[i] = c.attenuation[i];
        for (int i = 0; i < 3; ++i)
            sn.tone_output[i] = c.tone_output[i];
        sn.noise_output = c.noise_output;
        EXPECT_EQ(sn_mix(&sn), c.expected);
    }
}

// Compares the state that ticking advances. The EXPECT checks do not stop at the first mismatch,
// so one failing trial lists all the fields that differ.
void expect_same_state(const sn76489& a, const sn76489& b) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a.tone_counter[i], b.tone_counter[i]) << "tone " << i;
        EXPECT_EQ(a.tone_output[i], b.tone_output[i]) << "tone " << i;
    }
    EXPECT_EQ(a.shift_register, b.shift_register);
    EXPECT_EQ(a.noise_counter, b.noise_counter);
    EXPECT_EQ(a.noise_output, b.noise_output);
}

TEST(Sn76489Run, BatchedTicksMatchSingleTicks) {
    // The fixed seed gives the same trials on every run, so a failing trial number can be
    // reproduced.
    std::mt19937 random(12345);
    for (int trial = 0; trial < 2000; ++trial) {
        sn76489 sn;
        sn_reset(&sn);
        for (int i = 0; i < 3; ++i) {
            const int choice = static_cast<int>(random() % 4);
            // A quarter of the periods are 0 and another quarter 1 to 3, so that the special
            // period and several reloads within one batch come up often. The rest span 0 to 1023.
            sn.tone_period[i] = static_cast<uint16_t>(choice == 0   ? 0
                                                      : choice == 1 ? 1 + random() % 3
                                                                    : random() % 1024);
            // The cast to int comes before the subtraction because random() is unsigned, and 0 - 2
            // would wrap. The counter starts between -2 and 37, so zero and negative values are
            // covered as well.
            sn.tone_counter[i] = static_cast<int16_t>(static_cast<int>(random() % 40) - 2);
            sn.tone_output[i] = static_cast<uint8_t>(random() & 1);
        }
        sn.noise_control = static_cast<uint8_t>(random() % 8);
        sn.noise_counter = static_cast<int16_t>(static_cast<int>(random() % 140) - 2);
        // The range is 1 to 0x7FFF. Zero is left out because an LFSR holding only zeros stays at
        // zero and would hide missed shifts.
        sn.shift_register = static_cast<uint16_t>(1 + random() % 0x7FFF);
        const int ticks = 1 + static_cast<int>(random() % 12);

        // The copy is taken before either chip advances, so both start from the same state.
        sn76489 batched = sn;
        sn_run(&batched, ticks);
        for (int t = 0; t < ticks; ++t)
            sn_tick(&sn);
        SCOPED_TRACE(trial);
        expect_same_state(batched, sn);
        // EXPECT failures do not end the test, so this stops after the first bad trial instead of
        // reporting up to 2000 of them.
        if (HasFailure()) break;
    }
}

}  // namespace
