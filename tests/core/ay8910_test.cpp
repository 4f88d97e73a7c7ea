// AY-3-8910 model: register masks and periods, register reads (the SGM's port 0x52 rules), tone and noise timing,
// the noise LFSR, fixed levels and the mixer gate, the envelope shapes of the data manual's chart, and the batched
// ay_run against single ticks. Expected values come from the AY-3-8910/8912 data manual and the LFSR's polynomial.
#include "core/ay8910.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

namespace {

// Level table of the chip model (32 steps, 1.5 dB apart, 0 silent).
constexpr std::array<int, 32> ay_amp = {0,    37,   44,   52,   62,   74,   87,   104,  123,  147, 174,
                                        207,  246,  293,  348,  413,  491,  584,  694,  825,  980, 1165,
                                        1385, 1646, 1956, 2325, 2763, 3284, 3903, 4639, 5514, 6553};

// The index is an int, so a test can name registers outside the chip, such as 16 and -1.
struct reg_write {
    int reg;
    uint8_t value;
};

// Resets the chip and then applies the writes in list order through ay_write_reg, so masking and
// period updates happen as they do for a program. The chip is returned by value, so each case gets
// its own state.
ay8910 chip_with(std::initializer_list<reg_write> writes) {
    ay8910 ay;
    ay_reset(&ay);
    for (const auto& w : writes)
        ay_write_reg(&ay, w.reg, w.value);
    return ay;
}

TEST(Ay8910Writes, RegistersAreMaskedAndPeriodsOfZeroActAsOne) {
    // R1 keeps only 2 of 0xF2, which joins R0's 0x34 as 0x234. R6 gets 0xE0, whose bits all lie
    // above the 5-bit mask, so it stores 0 and the noise period becomes 1.
    ay8910 ay = chip_with({{0, 0x34}, {1, 0xF2}, {3, 0xFF}, {2, 0xFF}, {6, 0xE0}, {11, 0xFF}, {12, 0xFF}, {13, 0xFF}});
    EXPECT_EQ(ay.regs[1], 0x02);
    EXPECT_EQ(ay.tone_period[0], 0x234);
    EXPECT_EQ(ay.tone_period[1], 0xFFF);
    EXPECT_EQ(ay.tone_period[2], 1);  // R4/R5 never written: 0 acts as 1
    EXPECT_EQ(ay.regs[6], 0x00);
    EXPECT_EQ(ay.noise_period, 1);
    EXPECT_EQ(ay.envelope_period, 0xFFFF);
    EXPECT_EQ(ay.regs[13], 0x0F);

    // R5's 0x10 is just above its 4-bit mask, so channel C's period is 0 and acts as 1; R6's 0x3F
    // is cut to 31. The writes to 16 and -1 name no register, and the checks must hold with them
    // present.
    ay = chip_with({{11, 0}, {12, 0}, {4, 0}, {5, 0x10}, {6, 0x3F}, {16, 0x55}, {-1, 0x55}});
    EXPECT_EQ(ay.envelope_period, 1);
    EXPECT_EQ(ay.tone_period[2], 1);
    EXPECT_EQ(ay.noise_period, 31);
}

TEST(Ay8910Read, PortRegistersReadAsInputsUnlessR7MakesThemOutputs) {
    // Bit 6 of R7 sets the direction of R14 and bit 7 that of R15. 0xBF has bit 6 clear, so R14
    // reads 0xFF whatever is stored; 0x40 sets it, so the stored 0x12 comes back.
    const struct {
        const char* name;
        uint8_t r7;
        int index;
        uint8_t stored;
        uint8_t expected;
    } cases[] = {
        {"index above 15", 0xFF, 16, 0x00, 0xFF},     {"negative index", 0xFF, -1, 0x00, 0xFF},
        {"R14 input", 0xBF, 14, 0x12, 0xFF},          {"R14 output", 0x40, 14, 0x12, 0x12},
        {"R15 input", 0x7F, 15, 0x34, 0xFF},          {"R15 output", 0x80, 15, 0x34, 0x34},
        {"R1 masked to 4 bits", 0x00, 1, 0xFF, 0x0F}, {"R6 masked to 5 bits", 0x00, 6, 0xFF, 0x1F},
        {"R8 masked to 5 bits", 0x00, 8, 0xFF, 0x1F}, {"R13 masked to 4 bits", 0x00, 13, 0xFF, 0x0F},
        {"R11 full byte", 0x00, 11, 0xA5, 0xA5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t regs[16] = {};
        // Out-of-range indices are passed to ay_read_reg but must not index this 16-byte array.
        if (c.index >= 0 && c.index < 16) regs[c.index] = c.stored;
        if (c.index != 7) regs[7] = c.r7;
        EXPECT_EQ(ay_read_reg(regs, c.index), c.expected);
    }
}

TEST(Ay8910Timing, ToneTogglesEveryPeriodTicks) {
    for (int period : {1, 2, 100, 0xFFF}) {
        SCOPED_TRACE(period);
        ay8910 ay = chip_with({{0, static_cast<uint8_t>(period & 0xFF)}, {1, static_cast<uint8_t>(period >> 8)}});
        std::vector<int> toggles;
        // Five toggles a period apart span 4 * period ticks, so they fit in this window only if
        // the first comes on tick 1. For period 100 they fall on ticks 1, 101, 201, 301 and 401.
        for (int t = 1; t <= 4 * period + 1; ++t) {
            const uint8_t before = ay.tone_output[0];
            ay_tick(&ay);
            if (ay.tone_output[0] != before) toggles.push_back(t);
        }
        ASSERT_EQ(toggles.size(), 5u);
        for (size_t i = 1; i < toggles.size(); ++i)
            EXPECT_EQ(toggles[i] - toggles[i - 1], period);
    }
}

TEST(Ay8910Timing, NoiseShiftsEveryTwoNoisePeriodsOfTicks) {
    for (int r6 : {0, 1, 5, 31}) {
        SCOPED_TRACE(r6);
        // R6 = 0 acts as 1, so its shifts are 2 ticks apart, the same as for R6 = 1; R6 = 31 gives
        // 62.
        const int spacing_ticks = 2 * (r6 == 0 ? 1 : r6);
        ay8910 ay = chip_with({{6, static_cast<uint8_t>(r6)}});
        std::vector<int> shifts;
        for (int t = 1; t <= 6 * spacing_ticks; ++t) {
            // A shift is seen as a change of the register, which works because a nonzero state of
            // this LFSR never maps to itself.
            const uint32_t before = ay.noise_shift;
            ay_tick(&ay);
            if (ay.noise_shift != before) shifts.push_back(t);
        }
        ASSERT_GE(shifts.size(), 5u);
        for (size_t i = 1; i < shifts.size(); ++i)
            EXPECT_EQ(shifts[i] - shifts[i - 1], spacing_ticks);
    }
}

TEST(Ay8910Noise, SeventeenBitLfsrHasTheMaximalPeriod) {
    // Taps on bits 0 and 3 of a 17-bit register: x^17 + x^14 + 1, primitive, so 131,071 shifts before repeating.
    ay8910 ay = chip_with({});
    int shifts = 0;
    // With R6 unwritten the noise period is 1, so two ticks make one shift. The loop counts shifts
    // until the register holds 1 again, and the cap of 200,000 ends it if that value never
    // returns.
    do {
        ay_run(&ay, 2);
        ++shifts;
    } while (ay.noise_shift != 1 && shifts < 200000);
    EXPECT_EQ(shifts, 131071);
}

TEST(Ay8910Mix, FixedLevelsAndTheMixerGate) {
    // In R7 a set bit switches a source off: bits 0 to 2 for the tones, 3 to 5 for the noise. 0x3E
    // leaves on only tone A, and 0x37 only noise on A. Level 8 picks table step 17, which is 584.
    const struct {
        const char* name;
        uint8_t r7;
        uint8_t levels[3];
        uint8_t tone_output[3];
        uint8_t noise_output;
        int expected;
    } cases[] = {
        {"R7 0x3F: tones and noise off give a constant level", 0x3F, {15, 8, 1}, {0, 0, 0}, 0, 6553 + 584 + 52},
        {"level 0 is silent", 0x3F, {0, 0, 0}, {1, 1, 1}, 1, 0},
        {"level v uses table step 2v + 1", 0x3F, {2, 7, 14}, {0, 0, 0}, 0, 74 + 413 + 4639},
        {"tone on and low gates the channel off", 0x3E, {15, 15, 15}, {0, 1, 1}, 0, 2 * 6553},
        {"tone on and high passes", 0x38, {15, 15, 15}, {1, 1, 1}, 0, 3 * 6553},
        {"noise on and low gates off", 0x37, {15, 15, 15}, {1, 1, 1}, 0, 2 * 6553},
        {"tone and noise both high", 0x00, {15, 0, 0}, {1, 1, 1}, 1, 6553},
        {"tone high, noise low", 0x00, {15, 15, 15}, {1, 1, 1}, 0, 0},
        {"port direction bits do not gate", 0xFF, {15, 0, 0}, {0, 0, 0}, 0, 6553},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ay8910 ay = chip_with({{7, c.r7}, {8, c.levels[0]}, {9, c.levels[1]}, {10, c.levels[2]}});
        // The outputs are set by hand and no tick runs before ay_mix, so the gate sees exactly the
        // case's states.
        for (int i = 0; i < 3; ++i)
            ay.tone_output[i] = c.tone_output[i];
        ay.noise_output = c.noise_output;
        EXPECT_EQ(ay_mix(&ay), c.expected);
    }
}

// Envelope shapes from the data manual's chart: each shape as its first three 32-step cycles.
enum class segment { up, down, high, low };

// Gives the table step for a position of 0 to 31 within one cycle. The final return is reached
// only by a value outside the enum.
int segment_level(segment s, int position) {
    switch (s) {
        case segment::up: return position;
        case segment::down: return 31 - position;
        case segment::high: return 31;
        case segment::low: return 0;
    }
    return -1;
}

TEST(Ay8910Envelope, ShapesFollowTheChart) {
    const struct {
        uint8_t shape;
        segment cycles[3];
    } cases[] = {
        {0x00, {segment::down, segment::low, segment::low}},   {0x04, {segment::up, segment::low, segment::low}},
        {0x08, {segment::down, segment::down, segment::down}}, {0x09, {segment::down, segment::low, segment::low}},
        {0x0A, {segment::down, segment::up, segment::down}},   {0x0B, {segment::down, segment::high, segment::high}},
        {0x0C, {segment::up, segment::up, segment::up}},       {0x0D, {segment::up, segment::high, segment::high}},
        {0x0E, {segment::up, segment::down, segment::up}},     {0x0F, {segment::up, segment::low, segment::low}},
    };
    for (const auto& c : cases) {
        // A uint8_t would be streamed as a character, so the cast makes the trace show the shape's
        // number.
        SCOPED_TRACE(static_cast<int>(c.shape));
        // Channel A follows the envelope with both sources off (gate 1); envelope period 1: one step per tick.
        ay8910 ay = chip_with({{7, 0x3F}, {8, 0x10}, {11, 1}, {12, 0}, {13, c.shape}});
        // Each level is checked before its tick, so tick 0 tests the starting level. For shape
        // 0x0A, t = 40 is position 8 of the second, rising cycle: step 8, amplitude 123.
        for (int t = 0; t < 96; ++t) {
            ASSERT_EQ(ay_mix(&ay), ay_amp[segment_level(c.cycles[t / 32], t % 32)]) << "tick " << t;
            ay_tick(&ay);
        }
    }
}

TEST(Ay8910Envelope, PeriodFFFFStepsOnceEvery65535Ticks) {
    ay8910 ay = chip_with({{7, 0x3F}, {8, 0x10}, {11, 0xFF}, {12, 0xFF}, {13, 0x0D}});
    // One tick short of the period the level must still be step 0, and the next tick moves it to
    // step 1. The second round shows that the counter starts over with the full period.
    ay_run(&ay, 65534);
    EXPECT_EQ(ay_mix(&ay), ay_amp[0]);
    ay_tick(&ay);
    EXPECT_EQ(ay_mix(&ay), ay_amp[1]);
    ay_run(&ay, 65534);
    EXPECT_EQ(ay_mix(&ay), ay_amp[1]);
    ay_tick(&ay);
    EXPECT_EQ(ay_mix(&ay), ay_amp[2]);
}

TEST(Ay8910Envelope, WritingR13RestartsTheCycle) {
    ay8910 ay = chip_with({{7, 0x3F}, {8, 0x10}, {11, 1}, {12, 0}, {13, 0x0D}});
    // Shape 0x0D needs 31 ticks to reach the top, so 40 ticks end well inside the hold.
    ay_run(&ay, 40);  // held at the top
    ASSERT_EQ(ay_mix(&ay), ay_amp[31]);
    ay_write_reg(&ay, 13, 0x08);  // falling saw starts again at 31
    EXPECT_EQ(ay_mix(&ay), ay_amp[31]);
    // The held level and the new saw's start are both step 31, so only this tick tells them apart:
    // an envelope still on hold would stay at 31.
    ay_tick(&ay);
    EXPECT_EQ(ay_mix(&ay), ay_amp[30]);
}

TEST(Ay8910Run, BatchedTicksMatchSingleTicks) {
    // The fixed seed gives the same trials on every run, so a failing trial number can be
    // replayed.
    std::mt19937 random(777);
    for (int trial = 0; trial < 3000; ++trial) {
        ay8910 ay;
        ay_reset(&ay);
        for (int i = 0; i < 3; ++i) {
            ay.tone_period[i] = static_cast<uint16_t>(random() % 2 ? 1 + random() % 4 : 1 + random() % 4095);
            // The counter may be as high as 29 while the period is as low as 1, so ay_run must
            // also agree with ay_tick when a counter starts beyond its period.
            ay.tone_counter[i] = static_cast<uint16_t>(random() % 30);
            ay.tone_output[i] = static_cast<uint8_t>(random() & 1);
        }
        ay.noise_period = static_cast<uint16_t>(1 + random() % 31);
        ay.noise_counter = static_cast<uint16_t>(random() % 33);
        ay.noise_prescaler = static_cast<uint8_t>(random() & 1);
        // The range is 1 to 0x1FFFF, because an all-zero LFSR would stay at zero and never show a
        // shift.
        ay.noise_shift = 1 + random() % 0x1FFFF;
        ay.regs[13] = static_cast<uint8_t>(random() % 16);
        ay.envelope_period = static_cast<uint16_t>(1 + random() % 4);
        ay.envelope_counter = static_cast<uint16_t>(random() % 6);
        ay.envelope_step = static_cast<uint8_t>(random() % 32);
        // R13 was stored directly, not through ay_write_reg, so attack must be derived here from
        // bit 2 of the shape.
        ay.attack = static_cast<uint8_t>((ay.regs[13] >> 2) & 1);
        ay.alternate_toggle = static_cast<uint8_t>(random() & 1);
        // Mostly short runs; some long enough for many noise shifts in one run (a silent chip runs far ahead).
        const int ticks = 1 + static_cast<int>(random() % 4 ? random() % 12 : random() % 2000);

        // The copy is taken before either chip moves, so both start from the same state. The
        // internal state is compared, not the mix, so a difference that is not audible yet still
        // counts.
        ay8910 batched = ay;
        ay_run(&batched, ticks);
        for (int t = 0; t < ticks; ++t)
            ay_tick(&ay);
        SCOPED_TRACE(trial);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(batched.tone_counter[i], ay.tone_counter[i]);
            EXPECT_EQ(batched.tone_output[i], ay.tone_output[i]);
        }
        EXPECT_EQ(batched.noise_counter, ay.noise_counter);
        EXPECT_EQ(batched.noise_prescaler, ay.noise_prescaler);
        EXPECT_EQ(batched.noise_shift, ay.noise_shift);
        EXPECT_EQ(batched.noise_output, ay.noise_output);
        EXPECT_EQ(batched.envelope_counter, ay.envelope_counter);
        EXPECT_EQ(batched.envelope_step, ay.envelope_step);
        EXPECT_EQ(batched.alternate_toggle, ay.alternate_toggle);
        EXPECT_EQ(batched.hold, ay.hold);
        EXPECT_EQ(batched.held_level, ay.held_level);
        // Stops after the first failing trial, so the log is not filled by later ones.
        if (HasFailure()) break;
    }
}

}  // namespace
