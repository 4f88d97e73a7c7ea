// PNG files of console frames, for the headless runner's screenshots and the golden-image tests.
//
// Interface: a frame is the machine's 256 × 212 RGB565 frame buffer (red bits 11-15, green 5-10, blue 0-4). It is
// written either as an RGB picture (each 5- or 6-bit component widened by repeating its top bits, so 31 becomes 255
// and 0 stays 0) or as an indexed picture with a 16-entry palette, which is what the golden references are: an
// indexed file keeps the reference small and makes "which colour is this pixel" a question a person can answer in
// any image viewer. Reading goes through RGB and maps every pixel back to the palette entry of the same colour, so a
// reference stays comparable whatever palette order or bit depth the program that last saved it chose.
//
// Files are replaced atomically: written to "<path>.tmp", then renamed over the path; a failure removes the
// temporary file and leaves any old file alone.
//
// Not handled: alpha, 16-bit channels, gamma; frames are plain 8-bit sRGB. Built on libpng's simplified API.
// Checked against: round trips in tests/guest/golden_test.cpp, and the references opened in an image viewer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int MEDIA_PALETTE_ENTRIES = 16;

// RGB565 → 8-bit components.
void media_rgb565_to_rgb888(uint16_t pixel, uint8_t rgb[3]);

// Maps every frame pixel to the index 1-15 of the palette entry with the same RGB565 value (entry 0 is never used by
// the video chip: a transparent colour shows the backdrop). Pixels that match no entry get index 0.
// → number of unmatched pixels.
int media_frame_to_indices(const uint16_t* pixels, int pixel_count, const uint16_t palette565[MEDIA_PALETTE_ENTRIES],
                           uint8_t* indices);

// Writes an RGB picture of width × height RGB565 pixels. → 0, or -1 with the reason in error.
int media_png_write_rgb565(const char* path, const uint16_t* pixels, int width, int height, char* error,
                           size_t error_size);

// Writes an indexed picture: indices 0-15 into the 16-entry RGB565 palette. → 0 or -1.
int media_png_write_indexed(const char* path, const uint8_t* indices, int width, int height,
                            const uint16_t palette565[MEDIA_PALETTE_ENTRIES], char* error, size_t error_size);

// Reads any 8-bit PNG and maps each pixel to the palette index (1-15 first, then 0) of the same colour. A colour
// that is not in the palette fails the read. → 0 or -1.
int media_png_read_indices(const char* path, const uint16_t palette565[MEDIA_PALETTE_ENTRIES],
                           std::vector<uint8_t>* indices, int* width, int* height, char* error, size_t error_size);
