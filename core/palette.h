// The console's colours: the TMS9928A's luminance and colour-difference table, and the four RGB565 palettes the
// user can choose from ("Default (TMS9928A)", "Palette 2" grey, "Palette 3" saturated, "Palette 4" green screen).
//
// Computed in single precision exactly as the table below prescribes, so the packed values are bit-for-bit stable.
// Checked against: the TMS9928A data manual's colour table (Y, R-Y, B-Y on a 0-1 scale).
#pragma once

#include <cstdint>

constexpr int PALETTE_ENTRIES = 16;
constexpr int PALETTE_CHOICES = 4;

// Y, R-Y, B-Y for colours 0-15 (colour 0, transparent, is all zero and never used).
extern const float tms_yuv[PALETTE_ENTRIES][3];

// Writes the 16 RGB565 entries of palette `choice` (0-3; anything else is 0). Entry 0 is always 0x0000.
void palette_build(int choice, uint16_t out[PALETTE_ENTRIES]);
// The front end's label of a choice.
const char* palette_label(int choice);
