// VDP describer, image half: four RGBA pictures of a TMS9928A snapshot for the video inspector.
//
//   - Name table (256 x 192): the screen as the chip draws its 192 active lines, without sprites. Mode selection
//     follows the chip's renderer (M1 Text over M2 Multicolor over M3 Graphics II), so the picture matches what the
//     machine shows even for mode bits the describer calls "undefined".
//   - Patterns (256 x 64): the 256 patterns of the mode's pattern generator, 32 per row; in Graphics II the caller
//     picks which of the screen's pattern banks (thirds) to show.
//   - Sprites (128 x 64): the 32 sprite patterns in 16 x 16 cells, in their own colours, unmagnified.
//   - Palette (320 x 80): the 16 colours in framed cells with their number in a small hexadecimal font.
//
// RGB565 palette entries widen to 8 bits by repeating their top bits, so full scale stays 255.
//
// Not drawn: sprites on the name-table picture (the sprites picture shows them), and the border.
//
// Timing: none; built on demand for the inspector, not in the emulation hot path.
//
// Checked against: TMS9918A/TMS9928A/TMS9929A data manual (SPPU004), section 2 (the four modes' table addressing and
// the sprite pattern layout of 16 x 16 sprites), and the line renderer in tms9928a.cpp.
#include <cstring>

#include "core/vdpview.h"

namespace {

constexpr uint16_t VRAM_MASK = 0x3FFF;
constexpr int TILE_PIXELS = 8;
constexpr int SCREEN_COLUMNS = 32;
constexpr int TEXT_COLUMNS = 40;
constexpr int TEXT_CHAR_PIXELS = 6;
constexpr int TEXT_LEFT_BORDER_PIXELS = 8;
constexpr int MULTICOLOR_BLOCK_PIXELS = 4;
constexpr int GRAPHICS_II_LINES_PER_THIRD = 64;
constexpr int PATTERNS_PER_ROW = 32;
constexpr int PATTERN_COUNT = 256;
constexpr int SPRITE_CELL_PIXELS = 16;
constexpr int SPRITES_PER_ROW = 8;
constexpr int PALETTE_CELL_PIXELS = 40;
constexpr int PALETTE_COLORS_PER_ROW = 8;
constexpr int PALETTE_FRAME_AT = 2;
constexpr int PALETTE_FRAME_PIXELS = 36;
constexpr int PALETTE_SWATCH_AT = 3;
constexpr int PALETTE_SWATCH_PIXELS = 34;
constexpr int CHECKER_SQUARE_PIXELS = 5;
constexpr int DIGIT_AT = 6;
constexpr int DIGIT_WIDTH = 3;
constexpr int DIGIT_HEIGHT = 5;
constexpr int DIGIT_SCALE = 2;
// Rec. 601 luma weights times 1000; below this sum a colour counts as dark and gets a white digit.
constexpr int DARK_LUMA_LIMIT = 129000;

constexpr uint8_t R0_M3 = 0x02;
constexpr uint8_t R1_DISPLAY = 0x40;
constexpr uint8_t R1_M1 = 0x10;
constexpr uint8_t R1_M2 = 0x08;
constexpr uint8_t R1_SIZE = 0x02;

struct rgb {
    uint8_t r, g, b;
};

constexpr rgb PATTERN_SET = {230, 230, 230};
constexpr rgb PATTERN_CLEAR = {32, 32, 32};
constexpr rgb SPRITE_TRANSPARENT_INK = {57, 60, 57};
constexpr rgb PALETTE_BACKGROUND = {30, 30, 34};
constexpr rgb PALETTE_FRAME = {110, 110, 120};
constexpr rgb PALETTE_CHECKER = {74, 74, 82};
constexpr rgb WHITE = {255, 255, 255};
constexpr rgb BLACK = {0, 0, 0};

// 3 x 5 hexadecimal digits, one row per entry, bit 2 = left pixel.
constexpr uint8_t HEX_FONT[16][DIGIT_HEIGHT] = {
    {7, 5, 5, 5, 7},  // 0
    {2, 6, 2, 2, 7},  // 1
    {7, 1, 7, 4, 7},  // 2
    {7, 1, 7, 1, 7},  // 3
    {5, 5, 7, 1, 1},  // 4
    {7, 4, 7, 1, 7},  // 5
    {7, 4, 7, 5, 7},  // 6
    {7, 1, 1, 1, 1},  // 7
    {7, 5, 7, 5, 7},  // 8
    {7, 5, 7, 1, 7},  // 9
    {2, 5, 7, 5, 5},  // A
    {6, 5, 6, 5, 6},  // B
    {3, 4, 4, 4, 3},  // C
    {6, 5, 5, 5, 6},  // D
    {7, 4, 7, 4, 7},  // E
    {7, 4, 7, 4, 4},  // F
};

rgb from_rgb565(uint16_t c) {
    return {static_cast<uint8_t>((c >> 11) * 8 + (c >> 13)),
            static_cast<uint8_t>(((c >> 5) & 0x3F) * 4 + ((c >> 9) & 3)),
            static_cast<uint8_t>((c & 0x1F) * 8 + ((c >> 2) & 7))};
}

void put_pixel(uint8_t* rgba, int width, int x, int y, rgb color) {
    uint8_t* p = rgba + (static_cast<size_t>(y) * width + x) * 4;
    p[0] = color.r;
    p[1] = color.g;
    p[2] = color.b;
    p[3] = 255;
}

void fill_rect(uint8_t* rgba, int width, int x0, int y0, int w, int h, rgb color) {
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x)
            put_pixel(rgba, width, x, y, color);
    }
}

uint8_t vram_at(const colecovdp_snapshot* snap, unsigned address) {
    return snap->vram[address & VRAM_MASK];
}

// Colour indices of one active line, the way the chip's line renderer draws the background (0 already replaced by
// the backdrop).
void background_line(const colecovdp_snapshot* snap, int line, uint8_t backdrop,
                     uint8_t out[COLECOVDP_NAMETABLE_WIDTH]) {
    const uint8_t* r = snap->regs;
    const unsigned name_base = (r[2] & 0x0F) * 0x400u;
    const unsigned pattern_base = (r[4] & 7) * 0x800u;
    const int row = line / TILE_PIXELS;
    const int fine = line & 7;
    auto visible = [backdrop](unsigned color) { return static_cast<uint8_t>(color != 0 ? color : backdrop); };
    auto draw_byte = [&](int x, uint8_t pattern, uint8_t fg, uint8_t bg, int pixels) {
        for (int i = 0; i < pixels; ++i)
            out[x + i] = (pattern & (0x80 >> i)) ? visible(fg) : visible(bg);
    };

    if (r[1] & R1_M1) {  // Text: 40 columns of 6 pixels between 8-pixel backdrop borders
        std::memset(out, backdrop, COLECOVDP_NAMETABLE_WIDTH);
        const uint8_t fg = static_cast<uint8_t>(r[7] >> 4);
        for (int column = 0; column < TEXT_COLUMNS; ++column) {
            const uint8_t name = vram_at(snap, name_base + row * TEXT_COLUMNS + column);
            const uint8_t pattern = vram_at(snap, pattern_base + name * 8u + fine);
            draw_byte(TEXT_LEFT_BORDER_PIXELS + column * TEXT_CHAR_PIXELS, pattern, fg, 0, TEXT_CHAR_PIXELS);
        }
        return;
    }
    for (int column = 0; column < SCREEN_COLUMNS; ++column) {
        const uint8_t name = vram_at(snap, name_base + row * SCREEN_COLUMNS + column);
        const int x = column * TILE_PIXELS;
        if (r[1] & R1_M2) {  // Multicolor: two 4-pixel blocks from one byte
            const uint8_t colors = vram_at(snap, pattern_base + name * 8u + (row & 3) * 2 + ((line / 4) & 1));
            for (int i = 0; i < MULTICOLOR_BLOCK_PIXELS; ++i) {
                out[x + i] = visible(colors >> 4);
                out[x + MULTICOLOR_BLOCK_PIXELS + i] = visible(colors & 0x0F);
            }
        } else if (r[0] & R0_M3) {  // Graphics II: each screen third has its own pattern and colour bank
            const unsigned n = name + (line / GRAPHICS_II_LINES_PER_THIRD) * 256u;
            const unsigned pattern_mask = ((r[4] & 3u) * 256) | 0xFF;
            const unsigned color_mask = ((r[3] & 0x7Fu) * 8) | 7;
            const uint8_t pattern = vram_at(snap, (r[4] & 4u) * 0x800 + (n & pattern_mask) * 8 + fine);
            const uint8_t color = vram_at(snap, (r[3] & 0x80u) * 0x40 + (n & color_mask) * 8 + fine);
            draw_byte(x, pattern, color >> 4, color & 0x0F, TILE_PIXELS);
        } else {  // Graphics I
            const uint8_t pattern = vram_at(snap, pattern_base + name * 8u + fine);
            const uint8_t color = vram_at(snap, r[3] * 0x40u + name / 8u);
            draw_byte(x, pattern, color >> 4, color & 0x0F, TILE_PIXELS);
        }
    }
}

void draw_pattern(uint8_t* rgba, int width, int x0, int y0, const uint8_t* rows8, rgb ink, bool paint_clear) {
    for (int y = 0; y < TILE_PIXELS; ++y) {
        for (int x = 0; x < TILE_PIXELS; ++x) {
            if (rows8[y] & (0x80 >> x)) {
                put_pixel(rgba, width, x0 + x, y0 + y, ink);
            } else if (paint_clear) {
                put_pixel(rgba, width, x0 + x, y0 + y, PATTERN_CLEAR);
            }
        }
    }
}

}  // namespace

void colecovdp_render_nametable(const colecovdp_snapshot* snap, uint8_t* rgba) {
    if (snap == nullptr || rgba == nullptr) return;
    const uint8_t backdrop = static_cast<uint8_t>((snap->regs[7] & 0x0F) != 0 ? snap->regs[7] & 0x0F : 1);
    if (!(snap->regs[1] & R1_DISPLAY)) {
        fill_rect(rgba, COLECOVDP_NAMETABLE_WIDTH, 0, 0, COLECOVDP_NAMETABLE_WIDTH, COLECOVDP_NAMETABLE_HEIGHT,
                  from_rgb565(snap->palette[backdrop]));
        return;
    }
    rgb colors[16];
    for (int i = 0; i < 16; ++i)
        colors[i] = from_rgb565(snap->palette[i]);
    uint8_t line_colors[COLECOVDP_NAMETABLE_WIDTH];
    for (int line = 0; line < COLECOVDP_NAMETABLE_HEIGHT; ++line) {
        background_line(snap, line, backdrop, line_colors);
        for (int x = 0; x < COLECOVDP_NAMETABLE_WIDTH; ++x) {
            put_pixel(rgba, COLECOVDP_NAMETABLE_WIDTH, x, line, colors[line_colors[x] & 0x0F]);
        }
    }
}

void colecovdp_render_patterns(const colecovdp_snapshot* snap, int third, uint8_t* rgba) {
    if (snap == nullptr || rgba == nullptr) return;
    colecovdp_tables tables;
    colecovdp_get_tables(snap, &tables);
    const colecovdp_table& generator = tables.pattern_generator;
    for (int n = 0; n < PATTERN_COUNT; ++n) {
        unsigned index = static_cast<unsigned>(n);
        if (tables.mode == COLECOVDP_GRAPHICS_II) index = (static_cast<unsigned>(third) * 256 + n) & generator.mask;
        uint8_t rows8[TILE_PIXELS];
        for (int y = 0; y < TILE_PIXELS; ++y)
            rows8[y] = vram_at(snap, generator.base + index * 8 + y);
        draw_pattern(rgba, COLECOVDP_PATTERNS_WIDTH, (n % PATTERNS_PER_ROW) * TILE_PIXELS,
                     (n / PATTERNS_PER_ROW) * TILE_PIXELS, rows8, PATTERN_SET, true);
    }
}

void colecovdp_render_sprites(const colecovdp_snapshot* snap, uint8_t* rgba, colecovdp_sprite_info* sprites) {
    if (snap == nullptr) return;
    if (rgba != nullptr) std::memset(rgba, 0, 4u * COLECOVDP_SPRITES_WIDTH * COLECOVDP_SPRITES_HEIGHT);
    const uint8_t* r = snap->regs;
    const unsigned attribute_base = (r[5] & 0x7Fu) * 0x80;
    const unsigned pattern_base = (r[6] & 7u) * 0x800;
    const bool large = (r[1] & R1_SIZE) != 0;
    for (int i = 0; i < COLECOVDP_SPRITES; ++i) {
        const unsigned attributes = attribute_base + i * 4u;
        const uint8_t attr = vram_at(snap, attributes + 3);
        const uint8_t pattern = static_cast<uint8_t>(vram_at(snap, attributes + 2) & (large ? 0xFC : 0xFF));
        const uint8_t color = attr & 0x0F;
        if (sprites != nullptr) {
            sprites[i] = {vram_at(snap, attributes), vram_at(snap, attributes + 1), pattern, color,
                          static_cast<uint8_t>(attr >> 7)};
        }
        if (rgba == nullptr) continue;
        const rgb ink = color != 0 ? from_rgb565(snap->palette[color]) : SPRITE_TRANSPARENT_INK;
        const int x0 = (i % SPRITES_PER_ROW) * SPRITE_CELL_PIXELS;
        const int y0 = (i / SPRITES_PER_ROW) * SPRITE_CELL_PIXELS;
        // A 16 x 16 sprite is four 8-byte blocks: top-left, bottom-left, top-right, bottom-right.
        const int blocks = large ? 4 : 1;
        for (int block = 0; block < blocks; ++block) {
            uint8_t rows8[TILE_PIXELS];
            for (int y = 0; y < TILE_PIXELS; ++y)
                rows8[y] = vram_at(snap, pattern_base + (pattern + block) * 8u + y);
            draw_pattern(rgba, COLECOVDP_SPRITES_WIDTH, x0 + (block / 2) * TILE_PIXELS, y0 + (block % 2) * TILE_PIXELS,
                         rows8, ink, false);
        }
    }
}

void colecovdp_render_palette(const colecovdp_snapshot* snap, uint8_t* rgba) {
    if (snap == nullptr || rgba == nullptr) return;
    constexpr int W = COLECOVDP_PALETTE_WIDTH;
    fill_rect(rgba, W, 0, 0, W, COLECOVDP_PALETTE_HEIGHT, PALETTE_BACKGROUND);
    for (int c = 0; c < 16; ++c) {
        const int cell_x = (c % PALETTE_COLORS_PER_ROW) * PALETTE_CELL_PIXELS;
        const int cell_y = (c / PALETTE_COLORS_PER_ROW) * PALETTE_CELL_PIXELS;
        const rgb color = from_rgb565(snap->palette[c]);
        fill_rect(rgba, W, cell_x + PALETTE_FRAME_AT, cell_y + PALETTE_FRAME_AT, PALETTE_FRAME_PIXELS,
                  PALETTE_FRAME_PIXELS, PALETTE_FRAME);
        const int swatch_x = cell_x + PALETTE_SWATCH_AT;
        const int swatch_y = cell_y + PALETTE_SWATCH_AT;
        fill_rect(rgba, W, swatch_x, swatch_y, PALETTE_SWATCH_PIXELS, PALETTE_SWATCH_PIXELS, color);
        if (c == 0) {  // transparent: a checkerboard says "nothing here"
            for (int y = 0; y < PALETTE_SWATCH_PIXELS; ++y) {
                for (int x = 0; x < PALETTE_SWATCH_PIXELS; ++x) {
                    if (((x / CHECKER_SQUARE_PIXELS) + (y / CHECKER_SQUARE_PIXELS)) & 1) {
                        put_pixel(rgba, W, swatch_x + x, swatch_y + y, PALETTE_CHECKER);
                    }
                }
            }
        }
        const int luma = 299 * color.r + 587 * color.g + 114 * color.b;
        const rgb digit_color = luma < DARK_LUMA_LIMIT ? WHITE : BLACK;
        for (int y = 0; y < DIGIT_HEIGHT; ++y) {
            for (int x = 0; x < DIGIT_WIDTH; ++x) {
                if (HEX_FONT[c][y] & (4 >> x)) {
                    fill_rect(rgba, W, cell_x + DIGIT_AT + x * DIGIT_SCALE, cell_y + DIGIT_AT + y * DIGIT_SCALE,
                              DIGIT_SCALE, DIGIT_SCALE, digit_color);
                }
            }
        }
    }
}
