// Golden images: each video test cartridge (and each mapper image, served through the banked-cartridge device)
// boots on the project's open boot ROM, runs to its golden frame, and the frame's palette indices are compared
// exactly with a reference PNG that a person has looked at (tests/guest/golden/<name>.png). Sound: the sound test
// cartridges' first frames are compared by checksum, and a known SN76489 tone is measured by its zero crossings.
//
// On a mismatch the actual picture goes to <build>/tests/golden-actual/<name>.png and the test fails with the number
// of differing pixels. KZ_UPDATE_GOLDEN=1 writes the references instead; look at every one before committing it and
// say in the commit message why it changed (docs/headless.md).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/adamcore.h"
#include "core/cart.h"
#include "core/colmap.h"
#include "core/palette.h"
#include "guest/guest_images.h"
#include "tools/media/media_cart.h"
#include "tools/media/media_png.h"

namespace {

constexpr int FRAME_PIXELS = ADAMCORE_FRAME_WIDTH * ADAMCORE_FRAME_HEIGHT;
constexpr uint64_t AUDIO_RATE_HZ = 44100;
// sound_sn: its whole sequence (669 frames of steps after a short boot) and then some silence.
constexpr int SOUND_SN_FRAMES = 720;
constexpr uint64_t SOUND_SN_CHECKSUM = 0x4284DBA9145E867Aull;
// sgm's RAM tests, register checks and AY sequence, done well before frame 1500.
constexpr int SGM_FRAMES = 1500;
constexpr uint64_t SGM_CHECKSUM = 0xD3A9DEF1FA2E8E5Dull;

// A machine booted on the open boot ROM with one guest image in the slot: up to 32 KiB in the machine's own area,
// larger images through the banked device, as the headless runner does.
class guest_console {
public:
    ~guest_console() {
        if (machine_) {
            adamcore_set_cart_ops(machine_, nullptr, nullptr);
            adamcore_destroy(machine_);
        }
    }

    // → empty string, or what went wrong.
    std::string boot(const char* image_name, bool has_sgm, int mapper_kind = COLMAP_AUTO) {
        const kz_guest_image* boot_rom = kz_guest_image_find("openboot");
        const kz_guest_image* image = kz_guest_image_find(image_name);
        if (!boot_rom) return "the open boot ROM \"openboot\" is not registered";
        if (!image) return std::string("guest image \"") + image_name + "\" is not registered";
        adamcore_config config{};
        config.bios_data = boot_rom->data;
        config.machine_kind = 1;
        config.sgm = has_sgm ? 1 : 0;
        config.sample_rate = static_cast<int32_t>(AUDIO_RATE_HZ);
        machine_ = adamcore_create(&config);
        if (!machine_) return "adamcore_create failed";
        if (image->size <= CART_AREA_BYTES && mapper_kind == COLMAP_AUTO) {
            if (adamcore_cart_insert(machine_, image->data, image->size) < 0) return "cartridge insert failed";
            return "";
        }
        char error[128] = {};
        if (media_cart_load(&cart_, image->data, image->size, mapper_kind, error, sizeof error) != 0) return error;
        adamcore_set_cart_ops(machine_, media_cart_ops(), &cart_);
        return "";
    }

    void run_frames(int frames) {
        for (int frame = 0; frame < frames; ++frame)
            adamcore_run_frame(machine_);
    }

    // Runs frames and renders each frame's sound as the emulator host does: the total after frame k is
    // floor(k × 59,736 × 44,100 / 3,579,545) samples (735 or 736 per frame).
    std::vector<int16_t> run_frames_with_audio(int frames) {
        std::vector<int16_t> samples;
        for (int frame = 1; frame <= frames; ++frame) {
            adamcore_run_frame(machine_);
            const auto total = [](uint64_t count) {
                return count * ADAMCORE_TSTATES_PER_FRAME * AUDIO_RATE_HZ / ADAMCORE_CLOCK_HZ;
            };
            const size_t count = total(frame) - total(frame - 1);
            const size_t start = samples.size();
            samples.resize(start + count);
            adamcore_render_audio(machine_, samples.data() + start, static_cast<int>(count));
        }
        return samples;
    }

    const uint16_t* frame() const { return adamcore_framebuffer(machine_, nullptr, nullptr); }

private:
    adamcore* machine_ = nullptr;
    media_cart cart_;
};

std::filesystem::path reference_path(const std::string& name) {
    return std::filesystem::path(KZ_SOURCE_DIR) / "tests" / "guest" / "golden" / (name + ".png");
}

std::filesystem::path actual_path(const std::string& name) {
    return std::filesystem::path(KZ_BINARY_DIR) / "tests" / "golden-actual" / (name + ".png");
}

bool wants_golden_update() {
    const char* value = std::getenv("KZ_UPDATE_GOLDEN");
    return value && std::string(value) == "1";
}

// --- Pictures --------------------------------------------------------------------------------------------------------

struct golden_case {
    const char* image;
    int frame;  // the golden frame: frames run before the picture is taken (guest/tests/README.md)
    bool has_sgm;
    int mapper_kind;  // COLMAP_AUTO, or the kind a banked image needs (64 KiB activision and sgc plan as megacart)
};

// Test names and failure messages show the image name rather than the record's bytes.
void PrintTo(const golden_case& test_case, std::ostream* out) {
    *out << test_case.image;
}

// Names and frames as guest/tests/README.md and the guest folders' READMEs document them.
const golden_case GOLDEN_CASES[] = {
    {"cpu", 60, true, COLMAP_AUTO},       // every instruction group "OK" and the verdict "ALL GROUPS OK"
    {"vdp_g2", 30, true, COLMAP_AUTO},    // three thirds: line colours, checkers, diagonals
    {"vdp_mc", 30, true, COLMAP_AUTO},    // sixteen colour bands over diagonal stripes, a white sprite
    {"vdp_text", 30, true, COLMAP_AUTO},  // 40 columns between 8-pixel borders, no sprite
    {"sgm", 1500, true, COLMAP_AUTO},     // RAM, lower RAM, ROM back and AY registers "OK", then "DONE"
    {"vdp_g1", 30, true, COLMAP_AUTO},    // fifteen labelled colour bars, checkerboards, stripes, a sprite pair
    {"sprites_5s", 30, true, COLMAP_AUTO},   {"sprites_coll", 30, true, COLMAP_AUTO},
    {"sprites_size", 30, true, COLMAP_AUTO}, {"sprites_32", 30, true, COLMAP_AUTO},
    {"megacart", 60, true, COLMAP_MEGACART},  // each hot spot's bank marker, "ALL OK"
    {"xin1", 60, true, COLMAP_XIN1},         {"activision", 60, true, COLMAP_ACTIVISION},
    {"sgc", 60, true, COLMAP_SGC},
    {"bios_text", 30, true, COLMAP_AUTO},  // character set, sample text, "60 NTSC", "LETTERS POINTER OK"
};

class GoldenImage : public ::testing::TestWithParam<golden_case> {};

TEST_P(GoldenImage, FrameMatchesTheReference) {
    const golden_case& test_case = GetParam();
    guest_console console;
    const std::string boot_error = console.boot(test_case.image, test_case.has_sgm, test_case.mapper_kind);
    ASSERT_EQ(boot_error, "");
    console.run_frames(test_case.frame);

    // Palette 0 gives colours 1-15 fifteen different RGB565 values, so every pixel maps back to its colour number.
    uint16_t palette[PALETTE_ENTRIES];
    palette_build(0, palette);
    std::vector<uint8_t> actual(FRAME_PIXELS);
    ASSERT_EQ(media_frame_to_indices(console.frame(), FRAME_PIXELS, palette, actual.data()), 0)
        << "pixels outside the palette";

    char error[256] = {};
    const std::string name = test_case.image;
    if (wants_golden_update()) {
        ASSERT_EQ(media_png_write_indexed(reference_path(name).c_str(), actual.data(), ADAMCORE_FRAME_WIDTH,
                                          ADAMCORE_FRAME_HEIGHT, palette, error, sizeof error),
                  0)
            << error;
        GTEST_SKIP() << "wrote " << reference_path(name) << ": look at it before committing it";
    }

    std::vector<uint8_t> expected;
    int width = 0;
    int height = 0;
    ASSERT_EQ(
        media_png_read_indices(reference_path(name).c_str(), palette, &expected, &width, &height, error, sizeof error),
        0)
        << error << " (no reference yet? run with KZ_UPDATE_GOLDEN=1 and look at the picture)";
    ASSERT_EQ(width, ADAMCORE_FRAME_WIDTH);
    ASSERT_EQ(height, ADAMCORE_FRAME_HEIGHT);
    int differing_pixels = 0;
    for (int pixel = 0; pixel < FRAME_PIXELS; ++pixel) {
        if (expected[pixel] != actual[pixel]) ++differing_pixels;
    }
    if (differing_pixels != 0) {
        std::filesystem::create_directories(actual_path(name).parent_path());
        media_png_write_indexed(actual_path(name).c_str(), actual.data(), ADAMCORE_FRAME_WIDTH, ADAMCORE_FRAME_HEIGHT,
                                palette, error, sizeof error);
        ADD_FAILURE() << differing_pixels << " pixels differ from " << reference_path(name) << "; actual picture in "
                      << actual_path(name);
    }
}

INSTANTIATE_TEST_SUITE_P(Cartridges, GoldenImage, ::testing::ValuesIn(GOLDEN_CASES),
                         [](const ::testing::TestParamInfo<golden_case>& info) { return info.param.image; });

// --- Sound -----------------------------------------------------------------------------------------------------------

// 64-bit FNV-1a over the samples' little-endian bytes.
uint64_t checksum_samples(const std::vector<int16_t>& samples) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (const int16_t sample : samples) {
        const auto bits = static_cast<uint16_t>(sample);
        for (const uint8_t byte : {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8)}) {
            hash = (hash ^ byte) * 0x100000001B3ull;
        }
    }
    return hash;
}

// Frequency of a square wave from its crossings of the level halfway between its extremes (the chips' outputs need
// not be centred on zero).
double measured_frequency_hz(const std::vector<int16_t>& samples, size_t first, size_t count) {
    int16_t low = samples[first];
    int16_t high = samples[first];
    for (size_t index = first; index < first + count; ++index) {
        low = std::min(low, samples[index]);
        high = std::max(high, samples[index]);
    }
    const double middle = (static_cast<double>(low) + high) / 2;
    int rising_crossings = 0;
    size_t first_rise = 0;
    size_t last_rise = 0;
    for (size_t index = first + 1; index < first + count; ++index) {
        if (samples[index - 1] < middle && samples[index] >= middle) {
            if (rising_crossings == 0) first_rise = index;
            last_rise = index;
            ++rising_crossings;
        }
    }
    if (rising_crossings < 2) return 0;
    return (rising_crossings - 1) * static_cast<double>(AUDIO_RATE_HZ) / static_cast<double>(last_rise - first_rise);
}

// The first step of sound_sn (guest/tests/sound/sound_sn.c) holds tone 0 at period 0x0FE for 60 frames. SN76489 data
// sheet: f = clock / (32 × period) = 3,579,545 / (32 × 254) = 440.40 Hz.
TEST(GoldenSound, SnToneHasTheDataSheetFrequency) {
    guest_console console;
    ASSERT_EQ(console.boot("sound_sn", true), "");
    const std::vector<int16_t> samples = console.run_frames_with_audio(120);
    // The cartridge is silent until the step starts (boot and screen set-up take a varying number of frames); measure
    // from 5 frames after the first sound for 40 frames, inside the 60-frame step.
    size_t onset = 0;
    while (onset < samples.size() && samples[onset] == samples[0])
        ++onset;
    constexpr size_t SAMPLES_PER_FRAME = 736;
    ASSERT_LT(onset + 45 * SAMPLES_PER_FRAME, samples.size()) << "no tone within 120 frames";
    const double frequency = measured_frequency_hz(samples, onset + 5 * SAMPLES_PER_FRAME, 40 * SAMPLES_PER_FRAME);
    EXPECT_NEAR(frequency, 3579545.0 / (32 * 254), 1.0);
}

// Sample-exact regression checks over whole test sequences. The sums were recorded from runs whose tones measured
// right above and whose WAV files (coleco-headless --wav) were listened to; a change means the sound changed.
TEST(GoldenSound, SequencesMatchTheirChecksums) {
    const struct {
        const char* image;
        int frames;
        uint64_t checksum;
    } cases[] = {
        {"sound_sn", SOUND_SN_FRAMES, SOUND_SN_CHECKSUM},
        {"sgm", SGM_FRAMES, SGM_CHECKSUM},
    };
    for (const auto& test_case : cases) {
        guest_console console;
        ASSERT_EQ(console.boot(test_case.image, true), "");
        const std::vector<int16_t> samples = console.run_frames_with_audio(test_case.frames);
        EXPECT_EQ(checksum_samples(samples), test_case.checksum)
            << test_case.image << ": 0x" << std::hex << checksum_samples(samples);
    }
}

// The reference files themselves: an indexed write reads back as the same indices, and an RGB frame maps back to
// its colour numbers, so a mismatch above is the machine's and not the file format's.
TEST(GoldenFiles, IndicesSurviveAWriteAndReadBack) {
    uint16_t palette[PALETTE_ENTRIES];
    palette_build(0, palette);
    constexpr int width = 16;
    constexpr int height = 3;
    std::vector<uint8_t> indices(width * height);
    std::vector<uint16_t> rgb565(width * height);
    for (int pixel = 0; pixel < width * height; ++pixel) {
        indices[pixel] = static_cast<uint8_t>(1 + pixel % 15);
        rgb565[pixel] = palette[indices[pixel]];
    }
    const std::filesystem::path directory = std::filesystem::path(KZ_BINARY_DIR) / "tests" / "golden-files";
    std::filesystem::create_directories(directory);
    char error[256] = {};
    const struct {
        const char* file;
        bool is_indexed;
    } cases[] = {{"indexed.png", true}, {"rgb.png", false}};
    for (const auto& test_case : cases) {
        const std::string file = (directory / test_case.file).string();
        const int written =
            test_case.is_indexed
                ? media_png_write_indexed(file.c_str(), indices.data(), width, height, palette, error, sizeof error)
                : media_png_write_rgb565(file.c_str(), rgb565.data(), width, height, error, sizeof error);
        ASSERT_EQ(written, 0) << error;
        std::vector<uint8_t> read_back;
        int read_width = 0;
        int read_height = 0;
        ASSERT_EQ(
            media_png_read_indices(file.c_str(), palette, &read_back, &read_width, &read_height, error, sizeof error),
            0)
            << error;
        EXPECT_EQ(read_width, width);
        EXPECT_EQ(read_height, height);
        EXPECT_EQ(read_back, indices) << test_case.file;
    }
    // A colour from another palette is not silently taken for a near one.
    uint16_t grey[PALETTE_ENTRIES];
    palette_build(1, grey);
    const std::string file = (directory / "grey.png").string();
    ASSERT_EQ(media_png_write_indexed(file.c_str(), indices.data(), width, height, grey, error, sizeof error), 0);
    std::vector<uint8_t> read_back;
    int read_width = 0;
    int read_height = 0;
    EXPECT_EQ(media_png_read_indices(file.c_str(), palette, &read_back, &read_width, &read_height, error, sizeof error),
              -1);
    EXPECT_NE(std::string(error).find("not in the palette"), std::string::npos) << error;
}

}  // namespace
