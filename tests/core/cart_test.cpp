// Cartridge area fill: the mirror rule of single-chip boards (a small ROM answers again through the whole 32 KiB
// window, an unprogrammed remainder reads 0xFF) and the size limits of cart_fill / cart_load.
#include "core/cart.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Image byte i = a value that differs between neighbouring bytes and never equals 0xFF.
std::vector<uint8_t> counting_image(long length) {
    std::vector<uint8_t> image(static_cast<size_t>(length));
    for (long i = 0; i < length; ++i)
        image[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 251);
    return image;
}

// What the area must hold at `at` for an image of `length` bytes, written out from the board's decoding: the chip
// decodes the low log2(P) address lines, and addresses past the image inside the chip read 0xFF.
uint8_t expected_byte(long length, long block, long at) {
    const long in_chip = at % block;
    return in_chip < length ? static_cast<uint8_t>(in_chip % 251) : 0xFF;
}

struct mirror_case {
    const char* name;
    long length;
    long block;  // the power of two the chip occupies
};

}  // namespace

TEST(CartFill, MirrorsSmallImagesThroughTheArea) {
    const mirror_case cases[] = {
        {"1 byte fills the area", 1, 1},
        {"3 bytes pad to 4", 3, 4},
        {"8 KiB appears four times", 8192, 8192},
        {"8 KiB + 1 pads to 16 KiB", 8193, 16384},
        {"20 KiB is padded, not mirrored", 20480, 32768},
        {"32 KiB - 1 keeps one 0xFF", 32767, 32768},
        {"exactly 32 KiB", 32768, 32768},
    };
    for (const mirror_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> image = counting_image(c.length);
        uint8_t area[CART_AREA_BYTES];
        EXPECT_EQ(cart_fill(image.data(), c.length, area), c.length);
        long mismatches = 0;
        for (long at = 0; at < CART_AREA_BYTES; ++at) {
            if (area[at] != expected_byte(c.length, c.block, at)) ++mismatches;
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(CartFill, OneByteImageFillsTheWholeArea) {
    const uint8_t byte = 0x3C;
    uint8_t area[CART_AREA_BYTES];
    ASSERT_EQ(cart_fill(&byte, 1, area), 1);
    for (long at = 0; at < CART_AREA_BYTES; ++at)
        ASSERT_EQ(area[at], 0x3C) << at;
}

TEST(CartFill, TooLongLeavesTheAreaUntouchedAndEmptyGivesBlankArea) {
    const std::vector<uint8_t> image = counting_image(CART_AREA_BYTES + 1);
    uint8_t area[CART_AREA_BYTES];
    for (long at = 0; at < CART_AREA_BYTES; ++at)
        area[at] = 0x11;
    EXPECT_EQ(cart_fill(image.data(), CART_AREA_BYTES + 1, area), -1);
    EXPECT_EQ(area[0], 0x11);
    EXPECT_EQ(area[CART_AREA_BYTES - 1], 0x11);

    EXPECT_EQ(cart_fill(nullptr, 100, area), 0);
    EXPECT_EQ(area[0], 0xFF);
    EXPECT_EQ(area[CART_AREA_BYTES - 1], 0xFF);
    area[5] = 0;
    EXPECT_EQ(cart_fill(image.data(), 0, area), 0);
    EXPECT_EQ(area[5], 0xFF);
}

class CartLoad : public ::testing::Test {
protected:
    std::string path_ = ::testing::TempDir() + "cart_load_test.rom";
    void write_file(const std::vector<uint8_t>& bytes) {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    void TearDown() override { std::remove(path_.c_str()); }
};

TEST_F(CartLoad, SmallFileIsMirroredLargeFileIsCut) {
    uint8_t area[CART_AREA_BYTES];
    write_file(counting_image(8192));
    EXPECT_EQ(cart_load(path_.c_str(), area), 8192);
    EXPECT_EQ(area[3 * 8192 + 7], 7);

    const std::vector<uint8_t> large = counting_image(40960);
    write_file(large);
    EXPECT_EQ(cart_load(path_.c_str(), area), CART_AREA_BYTES);
    EXPECT_EQ(area[CART_AREA_BYTES - 1], large[CART_AREA_BYTES - 1]);
}

TEST_F(CartLoad, MissingOrEmptyFileFailsWithBlankArea) {
    uint8_t area[CART_AREA_BYTES] = {};
    EXPECT_EQ(cart_load((path_ + ".missing").c_str(), area), -1);
    EXPECT_EQ(area[100], 0xFF);
    write_file({});
    area[100] = 0;
    EXPECT_EQ(cart_load(path_.c_str(), area), -1);
    EXPECT_EQ(area[100], 0xFF);
}
