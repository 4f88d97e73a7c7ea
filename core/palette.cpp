// The console's colours: the TMS9928A colour table as luminance and colour differences, and the four RGB565 palettes
// the front end offers.
//
// Interface: palette_build(choice, out) fills 16 RGB565 entries (red bits 11-15, green 5-10, blue 0-4); entry 0,
// transparent, is always 0x0000. palette_label names a choice for the menus.
//
// Model: the chip encodes each colour as Y, R-Y and B-Y voltages; on the data manual's 0-1 scale 0.47 means no
// colour difference. Red and blue come straight from the differences, green from the luminance equation
// Y = 0.30 R + 0.59 G + 0.11 B with the unclamped red and blue. Everything is single precision and evaluated in the
// order written, so the packed values are bit-for-bit the same on every build (ISO C++ mode keeps the compiler from
// fusing multiply-adds).
//
// Not modelled: gamma, the composite encoder's real chroma bandwidth, and the differences between the NTSC and PAL
// chips; the front end scales the frame and nothing else.
//
// Checked against: the TMS9918A/TMS9928A/TMS9929A data manual (SPPU004) colour table of Y, R-Y and B-Y, and the
// project's reference table of the four packed palettes (tests/core/palette_test.cpp).
#include "core/palette.h"

const float tms_yuv[PALETTE_ENTRIES][3] = {
    {0.00f, 0.00f, 0.00f},  // 0 transparent: never drawn
    {0.00f, 0.47f, 0.47f},  // 1 black
    {0.53f, 0.07f, 0.20f},  // 2 medium green
    {0.67f, 0.17f, 0.27f},  // 3 light green
    {0.40f, 0.40f, 1.00f},  // 4 dark blue
    {0.53f, 0.43f, 0.93f},  // 5 light blue
    {0.47f, 0.83f, 0.30f},  // 6 dark red
    {0.73f, 0.00f, 0.70f},  // 7 cyan
    {0.53f, 0.93f, 0.27f},  // 8 medium red
    {0.67f, 0.93f, 0.27f},  // 9 light red
    {0.73f, 0.57f, 0.07f},  // 10 dark yellow
    {0.80f, 0.57f, 0.17f},  // 11 light yellow
    {0.47f, 0.13f, 0.23f},  // 12 dark green
    {0.53f, 0.73f, 0.67f},  // 13 magenta
    {0.80f, 0.47f, 0.47f},  // 14 grey
    {1.00f, 0.47f, 0.47f},  // 15 white
};

namespace {

constexpr float NO_COLOUR_DIFFERENCE = 0.47f;
constexpr float LUMA_RED_WEIGHT = 0.30f;
constexpr float LUMA_GREEN_WEIGHT = 0.59f;
constexpr float LUMA_BLUE_WEIGHT = 0.11f;
constexpr float SATURATED_GAIN = 1.3f;  // "Palette 3" stretches the colour differences

constexpr int RED_BLUE_FULL_SCALE = 31;
constexpr int GREEN_FULL_SCALE = 63;

enum palette_choice { PALETTE_DEFAULT = 0, PALETTE_GREY = 1, PALETTE_SATURATED = 2, PALETTE_GREEN_SCREEN = 3 };

int pack_component(float component, int full_scale) {
    if (component < 0.0f) return 0;
    if (component > 1.0f) return full_scale;
    return int(component * float(full_scale) + 0.5f);
}

uint16_t pack_rgb(float red, float green, float blue) {
    return uint16_t(pack_component(red, RED_BLUE_FULL_SCALE) << 11 | pack_component(green, GREEN_FULL_SCALE) << 5 |
                    pack_component(blue, RED_BLUE_FULL_SCALE));
}

uint16_t colour_from_differences(const float yuv[3], float gain) {
    const float luma = yuv[0];
    const float red = luma + (yuv[1] - NO_COLOUR_DIFFERENCE) * gain;
    const float blue = luma + (yuv[2] - NO_COLOUR_DIFFERENCE) * gain;
    const float green = (luma - LUMA_RED_WEIGHT * red - LUMA_BLUE_WEIGHT * blue) / LUMA_GREEN_WEIGHT;
    return pack_rgb(red, green, blue);
}

// The default palette applies no gain; kept separate so no multiplication by 1.0f sits in its arithmetic.
uint16_t colour_default(const float yuv[3]) {
    const float luma = yuv[0];
    const float red = luma + (yuv[1] - NO_COLOUR_DIFFERENCE);
    const float blue = luma + (yuv[2] - NO_COLOUR_DIFFERENCE);
    const float green = (luma - LUMA_RED_WEIGHT * red - LUMA_BLUE_WEIGHT * blue) / LUMA_GREEN_WEIGHT;
    return pack_rgb(red, green, blue);
}

uint16_t colour_grey(float luma) {
    if (luma < 0.0f) return 0x0000;
    if (luma > 1.0f) return 0xFFFF;
    const int red_blue = int(luma * float(RED_BLUE_FULL_SCALE) + 0.5f);
    const int green = int(luma * float(GREEN_FULL_SCALE) + 0.5f);
    return uint16_t(red_blue << 11 | green << 5 | red_blue);
}

uint16_t colour_green_screen(float luma) {
    if (luma < 0.0f) return 0x0000;
    if (luma > 1.0f) return uint16_t(GREEN_FULL_SCALE << 5);
    return uint16_t(int(luma * float(GREEN_FULL_SCALE) + 0.5f) << 5);
}

}  // namespace

void palette_build(int choice, uint16_t out[PALETTE_ENTRIES]) {
    out[0] = 0x0000;
    for (int colour = 1; colour < PALETTE_ENTRIES; ++colour) {
        const float* yuv = tms_yuv[colour];
        switch (choice) {
            case PALETTE_GREY: out[colour] = colour_grey(yuv[0]); break;
            case PALETTE_SATURATED: out[colour] = colour_from_differences(yuv, SATURATED_GAIN); break;
            case PALETTE_GREEN_SCREEN: out[colour] = colour_green_screen(yuv[0]); break;
            default: out[colour] = colour_default(yuv); break;
        }
    }
}

const char* palette_label(int choice) {
    switch (choice) {
        case PALETTE_GREY: return "Palette 2";
        case PALETTE_SATURATED: return "Palette 3";
        case PALETTE_GREEN_SCREEN: return "Palette 4";
        default: return "Default (TMS9928A)";
    }
}
