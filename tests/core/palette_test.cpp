// Tests of the four RGB565 palettes against the project's reference table, which was computed from the TMS9928A data
// manual's Y / R-Y / B-Y colour table in single precision with the unclamped red and blue in the green equation.
#include "core/palette.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

constexpr uint16_t kReference[PALETTE_CHOICES][PALETTE_ENTRIES] = {
    {0x0000, 0x0000, 0x2628, 0x5ECF, 0x52BD, 0x7BBF, 0xD289, 0x475E, 0xFAAA, 0xFBCF, 0xD5EA, 0xE670, 0x2567, 0xC2F7,
     0xCE59, 0xFFFF},
    {0x0000, 0x0000, 0x8430, 0xAD55, 0x632C, 0x8430, 0x7BCF, 0xBDD7, 0x8430, 0xAD55, 0xBDD7, 0xCE59, 0x7BCF, 0x8430,
     0xCE59, 0xFFFF},
    {0x0000, 0x0000, 0x06C6, 0x4F4D, 0x529F, 0x7B9F, 0xEA28, 0x27DF, 0xFA28, 0xFB4D, 0xDE07, 0xEE6D, 0x0DE5, 0xDA98,
     0xCE59, 0xFFFF},
    {0x0000, 0x0000, 0x0420, 0x0540, 0x0320, 0x0420, 0x03C0, 0x05C0, 0x0420, 0x0540, 0x05C0, 0x0640, 0x03C0, 0x0420,
     0x0640, 0x07E0},
};

TEST(Palette, EveryChoiceMatchesTheReferenceTable) {
    for (int choice = 0; choice < PALETTE_CHOICES; ++choice) {
        uint16_t out[PALETTE_ENTRIES];
        palette_build(choice, out);
        for (int colour = 0; colour < PALETTE_ENTRIES; ++colour) {
            EXPECT_EQ(out[colour], kReference[choice][colour]) << "choice " << choice << " colour " << colour;
        }
    }
}

TEST(Palette, UnknownChoicesBuildAndNameTheDefault) {
    for (int choice : {-1, 4, 1000}) {
        uint16_t out[PALETTE_ENTRIES];
        palette_build(choice, out);
        for (int colour = 0; colour < PALETTE_ENTRIES; ++colour)
            EXPECT_EQ(out[colour], kReference[0][colour]);
        EXPECT_STREQ(palette_label(choice), "Default (TMS9928A)");
    }
}

TEST(Palette, Labels) {
    EXPECT_STREQ(palette_label(0), "Default (TMS9928A)");
    EXPECT_STREQ(palette_label(1), "Palette 2");
    EXPECT_STREQ(palette_label(2), "Palette 3");
    EXPECT_STREQ(palette_label(3), "Palette 4");
}

}  // namespace
