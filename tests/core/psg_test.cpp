// Sound mixer: phase steps, exact first samples from the amplitude tables, tone and envelope frequencies against the
// data sheets' formulas, write timing on the sample grid, the catch-up rule, the full queue, and a rendered sequence
// compared sample by sample with a straightforward one-tick-at-a-time renderer of the same algorithm.
#include "core/psg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t clock_hz = 3579545;
constexpr int rate_hz = 44100;

std::unique_ptr<psg_mixer> make_mixer(int ay_enabled, int rate = rate_hz) {
    auto mixer = std::make_unique<psg_mixer>();
    psg_reset(mixer.get(), clock_hz, rate, ay_enabled);
    return mixer;
}

// The first T-state whose sample position (T x rate / clock, truncated) is `sample`.
uint64_t tstate_of_sample(uint64_t sample) {
    return (sample * clock_hz + rate_hz - 1) / rate_hz;
}

std::vector<int16_t> render(psg_mixer* mixer, int count) {
    std::vector<int16_t> samples(static_cast<size_t>(count));
    psg_render(mixer, samples.data(), count);
    return samples;
}

void write_ay(psg_mixer* mixer, uint64_t tstate, std::initializer_list<std::pair<int, int>> writes) {
    for (const auto& [reg, value] : writes) {
        psg_write_ay(mixer, tstate, static_cast<uint8_t>(reg), static_cast<uint8_t>(value));
    }
}

TEST(PsgReset, PhaseStepsAreClockOver16InSixteenSixteenFixedPoint) {
    const struct {
        int rate;
        uint32_t step;
    } cases[] = {
        {44100, 332466},  // 223,721 x 65,536 / 44,100 = 332,466.6
        {0, 332466},      // 0 selects 44,100
        {48000, 305453},
        {22050, 664933},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        auto mixer = make_mixer(1, c.rate);
        EXPECT_EQ(mixer->sn_step, c.step);
        EXPECT_EQ(mixer->ay_step, c.step);  // the AY's tone/envelope tick runs at the same clock / 16
        EXPECT_EQ(mixer->sample_rate_hz, c.rate == 0 ? 44100u : static_cast<uint32_t>(c.rate));
    }
}

TEST(PsgRender, FirstSamplesComeStraightFromTheAmplitudeTables) {
    auto mixer = make_mixer(1);
    // SN: tones 0-2 period 0x3FF at attenuations 0, 2, 4; white noise rate 0 at attenuation 1.
    for (uint8_t byte : {0x8F, 0x3F, 0xAF, 0x3F, 0xCF, 0x3F, 0x90, 0xB2, 0xD4, 0xE4, 0xF1})
        psg_write_sn(mixer.get(), 0, byte);
    // AY: tones on, noise off; A level 15, B level 8, C on a slow rising envelope.
    write_ay(mixer.get(), 0,
             {{0, 0x00},
              {1, 0x01},
              {2, 0x00},
              {3, 0x01},
              {4, 0x00},
              {5, 0x01},
              {7, 0x38},
              {8, 15},
              {9, 8},
              {10, 0x10},
              {11, 0x00},
              {12, 0x10},
              {13, 0x0D}});
    // The first tick toggles every tone high (counters start at 0); the noise's first shift moves 0x4000 to 0x2000,
    // so it is low. SN: +6553 +4134 +2608 -5205; AY: 6553 (level 31) + 584 (table step 17) + 0 (envelope at 0).
    const int expected = 6553 + 4134 + 2608 - 5205 + 6553 + 584;
    const std::vector<int16_t> samples = render(mixer.get(), 6);  // 30 ticks: before the second noise shift
    for (size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i], expected) << "sample " << i;
    }

    // Six high channels at full volume (3 x 6553 + 3 x 6553 = 39,318) overflow 16 bits and are clamped; the noise,
    // which is low here, is switched off.
    for (uint8_t byte : {0x90, 0xB0, 0xD0, 0xFF}) {
        psg_write_sn(mixer.get(), 0, byte);
    }
    write_ay(mixer.get(), 0, {{9, 15}, {10, 15}});
    EXPECT_EQ(render(mixer.get(), 1)[0], 32767);
}

int count_transitions(const std::vector<int16_t>& samples, bool (*edge)(int previous, int current)) {
    int transitions = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        transitions += edge(samples[i - 1], samples[i]) ? 1 : 0;
    return transitions;
}

TEST(PsgFrequency, SnToneIsClockOver32TimesPeriod) {
    for (int period : {57, 254, 1000}) {
        SCOPED_TRACE(period);
        auto mixer = make_mixer(0);
        psg_write_sn(mixer.get(), 0, static_cast<uint8_t>(0x80 | (period & 0x0F)));
        psg_write_sn(mixer.get(), 0, static_cast<uint8_t>(period >> 4));
        psg_write_sn(mixer.get(), 0, 0x90);
        const auto samples = render(mixer.get(), rate_hz);  // one second
        const double expected_hz = 3579545.0 / (32.0 * period);
        const int sign_changes = count_transitions(samples, [](int a, int b) { return (a < 0) != (b < 0); });
        EXPECT_NEAR(sign_changes, 2.0 * expected_hz, 2.0);
    }
}

TEST(PsgFrequency, AyToneIs111860Point8OverPeriod) {
    for (int period : {28, 254, 1000, 4095}) {
        SCOPED_TRACE(period);
        auto mixer = make_mixer(1);
        write_ay(mixer.get(), 0, {{0, period & 0xFF}, {1, period >> 8}, {7, 0x3E}, {8, 15}});
        const auto samples = render(mixer.get(), rate_hz);
        const double expected_hz = 1789772.5 / (16.0 * period);
        const int changes = count_transitions(samples, [](int a, int b) { return (a == 0) != (b == 0); });
        EXPECT_NEAR(changes, 2.0 * expected_hz, 2.0);
    }
}

TEST(PsgFrequency, AyEnvelopeCycleLasts256TimesPeriodOverChipClock) {
    for (int period : {10, 100, 1000}) {
        SCOPED_TRACE(period);
        auto mixer = make_mixer(1);
        write_ay(mixer.get(), 0, {{7, 0x3F}, {8, 0x10}, {11, period & 0xFF}, {12, period >> 8}, {13, 0x08}});
        const auto samples = render(mixer.get(), rate_hz);
        const double expected_cycles = 1789772.5 / (256.0 * period);
        const int restarts = count_transitions(samples, [](int a, int b) { return b > a; });  // falling saw jumps up
        EXPECT_NEAR(restarts, expected_cycles, 1.0);
    }
}

TEST(PsgQueue, WritesLandOnTheSampleTheirTStateMapsTo) {
    const struct {
        const char* name;
        uint64_t tstate;
        int first_sound_sample;
    } cases[] = {
        {"T-state 0", 0, 0},
        {"811 x 44,100 / 3,579,545 = 9.99", 811, 9},
        {"812 x 44,100 / 3,579,545 = 10.004", 812, 10},
        {"one frame in", 59736, 735},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto mixer = make_mixer(0);
        psg_write_sn(mixer.get(), c.tstate, 0x90);  // tone 0 at full volume: never 0 from then on
        const auto samples = render(mixer.get(), 800);
        int first = -1;
        for (size_t i = 0; i < samples.size() && first < 0; ++i) {
            if (samples[i] != 0) first = static_cast<int>(i);
        }
        EXPECT_EQ(first, c.first_sound_sample);
    }
}

TEST(PsgQueue, WriteStampedBehindTheRenderPositionIsAppliedAtTheNextSample) {
    auto mixer = make_mixer(0);
    psg_publish(mixer.get(), tstate_of_sample(1000));
    render(mixer.get(), 100);
    psg_write_sn(mixer.get(), 0, 0x90);
    EXPECT_NE(render(mixer.get(), 1)[0], 0);
    EXPECT_EQ(mixer->queue_read, mixer->queue_write);
}

TEST(PsgQueue, FullQueueDropsTheWriteAfter8191) {
    auto mixer = make_mixer(0);
    for (int i = 0; i < 8190; ++i)
        psg_write_sn(mixer.get(), 0, 0x9F);
    psg_write_sn(mixer.get(), 0, 0x90);  // the 8,191st write still fits
    psg_write_sn(mixer.get(), 0, 0x9F);  // dropped
    EXPECT_EQ(mixer->queue_write - mixer->queue_read, 8191u);
    render(mixer.get(), 1);
    EXPECT_EQ(mixer->sn.attenuation[0], 0);

    psg_write_sn(mixer.get(), 0, 0x95);  // room again once drained
    render(mixer.get(), 1);
    EXPECT_EQ(mixer->sn.attenuation[0], 5);
}

TEST(PsgCatchUp, RenderJumpsTo2205BehindPublishedWhenFarBehindOrAhead) {
    const struct {
        const char* name;
        uint64_t published;
        uint64_t rendered;
        uint64_t expected_start;
    } cases[] = {
        {"10,000 unrendered", 10000, 0, 7795},
        {"8,821 unrendered", 8821, 0, 6616},
        {"8,820 unrendered is within the limit", 8820, 0, 0},
        {"render ran 1,000 past published", 3000, 4000, 795},
        {"render one sample ahead", 5000, 5001, 2795},
        {"published not past 2,205", 2205, 20000, 20000},
        {"in step", 50000, 49500, 49500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto mixer = make_mixer(0);
        mixer->render_position = c.rendered;
        psg_publish(mixer.get(), tstate_of_sample(c.published));
        ASSERT_EQ(mixer->published_position, c.published);
        render(mixer.get(), 10);
        EXPECT_EQ(mixer->render_position, c.expected_start + 10);
    }
}

TEST(PsgCatchUp, WritesUpToTheNewPositionAreAppliedAndLaterOnesWait) {
    auto mixer = make_mixer(0);
    psg_write_sn(mixer.get(), tstate_of_sample(5000), 0x93);
    psg_write_sn(mixer.get(), tstate_of_sample(7795), 0xB4);  // exactly at the catch-up target
    psg_write_sn(mixer.get(), tstate_of_sample(7796), 0xD5);
    psg_publish(mixer.get(), tstate_of_sample(10000));
    render(mixer.get(), 1);  // sample 7795
    EXPECT_EQ(mixer->sn.attenuation[0], 3);
    EXPECT_EQ(mixer->sn.attenuation[1], 4);
    EXPECT_EQ(mixer->sn.attenuation[2], 15);
    render(mixer.get(), 1);  // sample 7796
    EXPECT_EQ(mixer->sn.attenuation[2], 5);
}

// A one-tick-at-a-time renderer of the documented algorithm, for comparison with the mixer's batched path.
struct timed_write {
    uint64_t tstate;
    int chip;  // 0 SN, 1 AY
    int reg;
    int value;
};

// Index of the first sample where the two renders differ, or -1 (a readable failure instead of two long vectors).
int first_difference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i]) return static_cast<int>(i);
    }
    return a.size() == b.size() ? -1 : static_cast<int>(std::min(a.size(), b.size()));
}

std::vector<int16_t> reference_render(const std::vector<timed_write>& writes, int count, bool ay_enabled,
                                      uint32_t clock = clock_hz) {
    const uint32_t step = static_cast<uint32_t>((uint64_t{clock / 16} * 65536) / rate_hz);
    sn76489 sn;
    ay8910 ay;
    sn_reset(&sn);
    ay_reset(&ay);
    uint32_t sn_phase = 0;
    uint32_t ay_phase = 0;
    size_t next = 0;
    std::vector<int16_t> out;
    for (uint64_t position = 0; position < static_cast<uint64_t>(count); ++position) {
        while (next < writes.size() && writes[next].tstate * rate_hz / clock <= position) {
            const timed_write& w = writes[next++];
            if (w.chip == 0) {
                sn_write_reg(&sn, static_cast<uint8_t>(w.value));
            } else {
                ay_write_reg(&ay, w.reg, static_cast<uint8_t>(w.value));
            }
        }
        for (sn_phase += step; sn_phase > 65535; sn_phase -= 65536)
            sn_tick(&sn);
        int sample = sn_mix(&sn);
        if (ay_enabled) {
            for (ay_phase += step; ay_phase > 65535; ay_phase -= 65536)
                ay_tick(&ay);
            sample += ay_mix(&ay);
        }
        out.push_back(static_cast<int16_t>(std::clamp(sample, -32768, 32767)));
    }
    return out;
}

TEST(PsgRender, SequenceMatchesSingleTickRendering) {
    // Two frames of writes: short SN periods, noise on tone 2, AY tones with noise, an alternating envelope, and
    // changes part-way through.
    const std::vector<timed_write> writes = {
        {0, 0, 0, 0x83},     {0, 0, 0, 0x00},     {0, 0, 0, 0x91},     {0, 0, 0, 0xA7},     {0, 0, 0, 0x02},
        {0, 0, 0, 0xB3},     {0, 0, 0, 0xC5},     {0, 0, 0, 0x01},     {0, 0, 0, 0xD6},     {0, 0, 0, 0xE7},
        {0, 0, 0, 0xF2},     {0, 1, 0, 0x40},     {0, 1, 1, 0x00},     {0, 1, 2, 0x03},     {0, 1, 3, 0x00},
        {0, 1, 4, 0xFF},     {0, 1, 5, 0x02},     {0, 1, 6, 0x03},     {0, 1, 7, 0x30},     {0, 1, 8, 0x0F},
        {0, 1, 9, 0x1A},     {0, 1, 10, 0x10},    {0, 1, 11, 0x05},    {0, 1, 12, 0x00},    {0, 1, 13, 0x0E},
        {12345, 0, 0, 0xE4}, {20000, 0, 0, 0x8A}, {20001, 0, 0, 0x00}, {30000, 1, 7, 0x00}, {45000, 1, 13, 0x0B},
        {59736, 0, 0, 0x9F}, {70000, 1, 8, 0x10}, {80000, 1, 0, 0x00}, {80000, 1, 1, 0x00}, {99999, 0, 0, 0xE1},
    };
    for (bool ay_enabled : {true, false}) {
        SCOPED_TRACE(ay_enabled);
        auto mixer = make_mixer(ay_enabled ? 1 : 0);
        for (const auto& w : writes) {
            if (w.chip == 0) {
                psg_write_sn(mixer.get(), w.tstate, static_cast<uint8_t>(w.value));
            } else {
                psg_write_ay(mixer.get(), w.tstate, static_cast<uint8_t>(w.reg), static_cast<uint8_t>(w.value));
            }
        }
        psg_publish(mixer.get(), 2 * 59736);
        std::vector<int16_t> rendered = render(mixer.get(), 700);  // two calls, as the host makes them
        const auto rest = render(mixer.get(), 772);
        rendered.insert(rendered.end(), rest.begin(), rest.end());
        EXPECT_EQ(first_difference(rendered, reference_render(writes, 1472, ay_enabled)), -1);
    }
}

// With a clock of 16 x the sample rate every sample is exactly one tick and the phase stays 0, so a run of samples
// that only count ticks ends exactly on a whole number of steps: the edge where one sample too many is easy to count.
TEST(PsgRender, OneTickPerSampleMatchesSingleTickRendering) {
    constexpr uint32_t tick_per_sample_clock = 16 * rate_hz;
    const std::vector<timed_write> writes = {
        {0, 0, 0, 0x85},    {0, 0, 0, 0x01},    {0, 0, 0, 0x90},     {0, 0, 0, 0xE5},     {0, 0, 0, 0xF3},
        {0, 1, 0, 0x07},    {0, 1, 1, 0x00},    {0, 1, 7, 0x3E},     {0, 1, 8, 0x0C},     {3000, 0, 0, 0x8C},
        {3000, 0, 0, 0x00}, {9000, 1, 0, 0x1D}, {15000, 0, 0, 0x9F}, {20000, 1, 8, 0x00}, {22000, 0, 0, 0xE6},
    };
    for (bool ay_enabled : {true, false}) {
        SCOPED_TRACE(ay_enabled);
        auto mixer = std::make_unique<psg_mixer>();
        psg_reset(mixer.get(), tick_per_sample_clock, rate_hz, ay_enabled ? 1 : 0);
        ASSERT_EQ(mixer->sn_step, 65536u);
        for (const auto& w : writes) {
            if (w.chip == 0) {
                psg_write_sn(mixer.get(), w.tstate, static_cast<uint8_t>(w.value));
            } else {
                psg_write_ay(mixer.get(), w.tstate, static_cast<uint8_t>(w.reg), static_cast<uint8_t>(w.value));
            }
        }
        psg_publish(mixer.get(), 30000);
        const std::vector<int16_t> rendered = render(mixer.get(), 1800);
        EXPECT_EQ(first_difference(rendered, reference_render(writes, 1800, ay_enabled, tick_per_sample_clock)), -1);
    }
}

TEST(PsgRender, RandomWriteStreamsMatchSingleTickRendering) {
    // Random register traffic over ten frames: catches a chip whose output changes before the mixer expects it to
    // (silent channels, disabled tones, noise driven by tone 2, held envelopes), which the fixed sequence may miss.
    constexpr int frames = 10;
    constexpr uint64_t tstates_per_frame = 59736;
    constexpr int samples = static_cast<int>(frames * tstates_per_frame * rate_hz / clock_hz);  // 7,359
    std::mt19937 random(2024);
    for (int trial = 0; trial < 8; ++trial) {
        SCOPED_TRACE(trial);
        std::vector<timed_write> writes;
        for (int i = 0; i < 40 * frames; ++i) {
            const uint64_t tstate = random() % (frames * tstates_per_frame);
            if (random() % 2) {
                writes.push_back({tstate, 0, 0, static_cast<int>(random() % 256)});
            } else {
                const int reg = static_cast<int>(random() % 14);
                // Keep periods short enough that plenty happens, and levels often loud.
                const int value = reg == 1 || reg == 3 || reg == 5 || reg == 12 ? static_cast<int>(random() % 2)
                                                                                : static_cast<int>(random() % 256);
                writes.push_back({tstate, 1, reg, value});
            }
        }
        std::stable_sort(writes.begin(), writes.end(),
                         [](const timed_write& a, const timed_write& b) { return a.tstate < b.tstate; });
        auto mixer = make_mixer(1);
        std::vector<int16_t> rendered;
        size_t next = 0;
        for (int frame = 1; frame <= frames; ++frame) {
            for (; next < writes.size() && writes[next].tstate < frame * tstates_per_frame; ++next) {
                const timed_write& w = writes[next];
                if (w.chip == 0) {
                    psg_write_sn(mixer.get(), w.tstate, static_cast<uint8_t>(w.value));
                } else {
                    psg_write_ay(mixer.get(), w.tstate, static_cast<uint8_t>(w.reg), static_cast<uint8_t>(w.value));
                }
            }
            psg_publish(mixer.get(), frame * tstates_per_frame);
            const int count = static_cast<int>(mixer->published_position - mixer->render_position);
            const auto part = render(mixer.get(), count);
            rendered.insert(rendered.end(), part.begin(), part.end());
        }
        ASSERT_EQ(rendered.size(), static_cast<size_t>(samples));
        const auto expected = reference_render(writes, samples, true);
        const int at = first_difference(rendered, expected);
        ASSERT_EQ(at, -1) << "rendered " << rendered[at] << ", expected " << expected[at];
    }
}

}  // namespace
