// TMS9928A line renderer: Graphics I, Graphics II, Multicolour and Text with the sprite pass, drawn straight into the
// output format, 16 bits a pixel (the machine's RGB565 frame buffer row; colour indices for tests and tools).
//
// Timing model: per line, at the end of each active line (see core/tms9928a.cpp). Sprites are those of the
// attribute table as it stands when the line is drawn.
//
// Renderer: a pattern byte becomes eight pixels through a 256-entry table of 16-bit pixel masks, blended with the
// background and foreground-XOR-background words of its colour byte, so eight pixels are two AND/XOR pairs and two
// 8-byte stores. The colour-byte words depend on the palette and the backdrop only and are kept in the render cache
// until the backdrop changes. Every line's sprites are derived in one pass over the attribute table and kept until
// the table, R5 or R1's sprite size bits differ from the copy they were derived from; a line then takes its sprites
// from that set instead of scanning 32 entries. Sprites are placed as bit masks into a 256-bit occupancy map, so a
// collision is one AND per sprite, and drawn 8 pixels per mask lookup (bench/vdp_bench.cpp).
//
// Checked against: the TMS9918A/TMS9928A/TMS9929A Video Display Processors data manual (SPPU004): section 2
// (modes and their table addressing, sprites with early clock, magnification, the fifth-sprite flag and
// coincidence).
#include <array>
#include <bit>
#include <cstring>

#include "core/tms9928a.h"

namespace {

using colour_groups = tms_render_cache::colour_group_tables;

constexpr uint8_t STATUS_F = 0x80;   // vertical-blank flag
constexpr uint8_t STATUS_5S = 0x40;  // fifth sprite on a line
constexpr uint8_t STATUS_C = 0x20;   // two sprites touched

constexpr uint8_t R0_M3 = 0x02;
constexpr uint8_t R1_DISPLAY_ENABLE = 0x40;
constexpr uint8_t R1_M1 = 0x10;
constexpr uint8_t R1_M2 = 0x08;
constexpr uint8_t R1_SPRITE_SIZE_16 = 0x02;
constexpr uint8_t R1_SPRITE_MAGNIFY = 0x01;

// Table base granularity per register.
constexpr int NAME_TABLE_UNIT_BYTES = 0x400;
constexpr int COLOUR_TABLE_UNIT_BYTES = 0x40;
constexpr int PATTERN_TABLE_UNIT_BYTES = 0x800;
constexpr int SPRITE_ATTRIBUTE_UNIT_BYTES = 0x80;
constexpr int SPRITE_PATTERN_UNIT_BYTES = 0x800;
constexpr int GRAPHICS2_TABLE_HALF_BYTES = 0x2000;  // R3 bit 7 / R4 bit 2 select the upper half

constexpr int CHARACTER_ROW_LINES = 8;
constexpr int GRAPHICS_COLUMNS = 32;
constexpr int GRAPHICS2_THIRD_LINES = 64;
constexpr int TEXT_COLUMNS = 40;
constexpr int TEXT_CHARACTER_PIXELS = 6;
constexpr int TEXT_LEFT_BORDER_PIXELS = 8;
constexpr int MULTICOLOUR_BLOCK_LINES = 4;

constexpr int SPRITE_COUNT = 32;
constexpr int SPRITE_ATTRIBUTE_BYTES = SPRITE_COUNT * 4;
constexpr int SPRITES_PER_LINE = 4;
constexpr uint8_t SPRITE_Y_TERMINATOR = 0xD0;
constexpr int SPRITE_Y_WRAP_ABOVE = 0xE0;
constexpr uint8_t SPRITE_EARLY_CLOCK = 0x80;
constexpr int SPRITE_EARLY_CLOCK_PIXELS = 32;

static_assert(sizeof(tms_render_cache{}.sprite_attributes) == SPRITE_ATTRIBUTE_BYTES);
static_assert(sizeof(tms_render_cache{}.sprites_on_line[0]) * 8 == SPRITE_COUNT);

// Four 16-bit pixels of one value in a 64-bit word.
constexpr uint64_t PIXEL_BROADCAST = 0x0001000100010001ull;
constexpr int PIXELS_PER_WORD = 4;

// Eight pixels as two words: pixels 0-3 and 4-7 in memory order. Tables hold them aligned so that the blends below
// can work on all eight at once.
struct alignas(16) pixel_group {
    uint64_t half[2];
};

// The same eight pixels as one 128-bit value for the blends (GCC and Clang's vector extension: SSE2 on x86-64, two
// 64-bit operations where the host has no vectors). It may alias the uint64_t words of the tables it is loaded from.
typedef uint64_t pixel_vector __attribute__((vector_size(16), may_alias));

inline pixel_vector as_vector(const pixel_group& group) {
    return *reinterpret_cast<const pixel_vector*>(group.half);
}
inline pixel_vector as_vector(const uint64_t (&words)[2]) {
    return *reinterpret_cast<const pixel_vector*>(words);
}
inline pixel_vector load_vector(const uint16_t* at) {
    pixel_vector pixels;
    std::memcpy(&pixels, at, sizeof pixels);
    return pixels;
}
inline void store_vector(uint16_t* at, pixel_vector pixels) {
    std::memcpy(at, &pixels, sizeof pixels);
}

// The mask of pixel k (0-7) of a group; memcpy'd next to the line it lines up with the pixels on any host byte order.
constexpr void set_pixel(pixel_group& group, int pixel) {
    const int in_word = pixel % PIXELS_PER_WORD;
    const int lane = std::endian::native == std::endian::little ? in_word : PIXELS_PER_WORD - 1 - in_word;
    group.half[pixel / PIXELS_PER_WORD] |= uint64_t{0xFFFF} << (16 * lane);
}

// Pattern bytes: bit 7 is the leftmost pixel.
constexpr std::array<pixel_group, 256> make_pattern_masks() {
    std::array<pixel_group, 256> masks{};
    for (int pattern = 0; pattern < 256; ++pattern) {
        for (int pixel = 0; pixel < 8; ++pixel) {
            if (pattern & (0x80 >> pixel)) set_pixel(masks[pattern], pixel);
        }
    }
    return masks;
}
constexpr std::array<pixel_group, 256> PATTERN_MASKS = make_pattern_masks();

// Sprite pixel groups: bit j is pixel j (sprite rows are kept as "bit j = pixel x + j" masks).
constexpr std::array<pixel_group, 256> make_group_masks() {
    std::array<pixel_group, 256> masks{};
    for (int group = 0; group < 256; ++group) {
        for (int pixel = 0; pixel < 8; ++pixel) {
            if (group & (1 << pixel)) set_pixel(masks[group], pixel);
        }
    }
    return masks;
}
constexpr std::array<pixel_group, 256> GROUP_MASKS = make_group_masks();

// Sprite rows as pixel masks: bit j set = pixel x + j drawn. Plain rows reverse the byte (bit 7 is the leftmost
// pixel); magnified rows also double every bit.
constexpr std::array<uint16_t, 256> make_sprite_rows(bool is_magnified) {
    std::array<uint16_t, 256> rows{};
    for (int pattern = 0; pattern < 256; ++pattern) {
        uint16_t row = 0;
        for (int bit = 0; bit < 8; ++bit) {
            if (pattern & (0x80 >> bit)) row |= is_magnified ? uint16_t(3u << (2 * bit)) : uint16_t(1u << bit);
        }
        rows[pattern] = row;
    }
    return rows;
}
constexpr std::array<uint16_t, 256> SPRITE_ROWS_PLAIN = make_sprite_rows(false);
constexpr std::array<uint16_t, 256> SPRITE_ROWS_MAGNIFIED = make_sprite_rows(true);

inline uint64_t load_word(const uint16_t* at) {
    uint64_t pixels;
    std::memcpy(&pixels, at, sizeof pixels);
    return pixels;
}

inline void store_word(uint16_t* at, uint64_t pixels) {
    std::memcpy(at, &pixels, sizeof pixels);
}

// Eight bytes as a 64-bit bit map, byte k holding bits 8k-8k+7, on any host byte order.
inline uint64_t load_bits(const uint8_t* at) {
    uint64_t bits;
    std::memcpy(&bits, at, sizeof bits);
    if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap64(bits);
    return bits;
}
inline void store_bits(uint8_t* at, uint64_t bits) {
    if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap64(bits);
    std::memcpy(at, &bits, sizeof bits);
}

// Eight pixels of a colour pair: set mask bits take the foreground, clear ones the background.
inline void store_blend(uint16_t* out, pixel_vector background, pixel_vector foreground_xor_background,
                        const pixel_group& mask) {
    store_vector(out, background ^ (foreground_xor_background & as_vector(mask)));
}
// The byte offset of a colour's groups is computed once for both tables (left to itself, the compiler scaled the
// colour a second time for the second table).
inline void store_group(uint16_t* out, const colour_groups& groups, unsigned colour, const pixel_group& mask) {
    const size_t offset = size_t{colour} * sizeof(pixel_vector);
    const auto* background = reinterpret_cast<const char*>(groups.background) + offset;
    const auto* foreground_xor_background = reinterpret_cast<const char*>(groups.foreground_xor_background) + offset;
    store_blend(out, *reinterpret_cast<const pixel_vector*>(background),
                *reinterpret_cast<const pixel_vector*>(foreground_xor_background), mask);
}

void fill_line(uint16_t* out, uint64_t word) {
    for (int x = 0; x < TMS_LINE_PIXELS; x += PIXELS_PER_WORD)
        store_word(out + x, word);
}

// The colour words under `backdrop`: colour 0 (transparent) shows the backdrop.
void make_colours(tms_render_cache* cache, uint8_t backdrop) {
    for (int colour = 0; colour < 16; ++colour)
        cache->colour_words[colour] = cache->palette[colour != 0 ? colour : backdrop] * PIXEL_BROADCAST;
    for (int byte = 0; byte < 256; ++byte) {
        const uint64_t foreground = cache->colour_words[byte >> 4];
        const uint64_t background = cache->colour_words[byte & 0x0F];
        cache->colour_groups.background[byte][0] = cache->colour_groups.background[byte][1] = background;
        cache->colour_groups.foreground_xor_background[byte][0] = foreground ^ background;
        cache->colour_groups.foreground_xor_background[byte][1] = foreground ^ background;
    }
    cache->colours_backdrop = backdrop;
}

// Every table address below stays inside VRAM by construction: the largest base plus the largest offset of each table
// is at most 0x3FFF (name table 0x3C00 + 959, pattern tables 0x3800 + 2047, Graphics II tables 0x2000 + 0x1FFF,
// Graphics I colour 0x3FC0 + 31, sprite attributes 0x3F80 + 127), so the loops index VRAM without masking.
//
// Indices are widened to unsigned before any arithmetic: byte-sized intermediates made the compiler add masking and
// zero-extension to every column. `out` never overlaps VRAM or the registers; saying so keeps the compiler from
// reloading them after every store.

void render_graphics1(const tms9928a* vdp, int line, const colour_groups& groups, uint16_t* __restrict out) {
    const uint8_t* vram = vdp->vram;
    const uint8_t* names = vram + (vdp->regs[2] & 0x0F) * NAME_TABLE_UNIT_BYTES + (line / CHARACTER_ROW_LINES) * 32;
    const uint8_t* patterns = vram + (vdp->regs[4] & 7) * PATTERN_TABLE_UNIT_BYTES + (line & 7);
    const uint8_t* colour_table = vram + vdp->regs[3] * COLOUR_TABLE_UNIT_BYTES;
#pragma GCC unroll 4
    for (int column = 0; column < GRAPHICS_COLUMNS; ++column) {
        const unsigned name = names[column];
        store_group(out + column * 8, groups, colour_table[name >> 3], PATTERN_MASKS[patterns[name * 8]]);
    }
}

// R3 and R4 mask the character number in Graphics II. With every mask bit set (R3 bits 0-6 and R4 bits 0-1, as
// nearly every game sets them) the masks change no address, so that instantiation leaves them out.
template <bool is_masked>
void render_graphics2(const tms9928a* vdp, int line, const colour_groups& groups, uint16_t* __restrict out) {
    const uint8_t* vram = vdp->vram;
    const unsigned r3 = vdp->regs[3];
    const unsigned r4 = vdp->regs[4];
    const uint8_t* names = vram + (vdp->regs[2] & 0x0F) * NAME_TABLE_UNIT_BYTES + (line / CHARACTER_ROW_LINES) * 32;
    const int fine = line & 7;
    const uint8_t* patterns = vram + ((r4 & 0x04) ? GRAPHICS2_TABLE_HALF_BYTES : 0) + fine;
    const uint8_t* colour_table = vram + ((r3 & 0x80) ? GRAPHICS2_TABLE_HALF_BYTES : 0) + fine;
    // Masks pre-multiplied by the 8 bytes of a character, applied to the character's offset n * 8.
    const unsigned pattern_mask = (((r4 & 3) << 8) | 0xFF) * 8;
    const unsigned colour_mask = (((r3 & 0x7F) << 3) | 7) * 8;
    const unsigned third_offset = unsigned(line / GRAPHICS2_THIRD_LINES) * 256 * 8;
    if constexpr (!is_masked) {
        // Unmasked, the third's offset can go into the table addresses once.
        patterns += third_offset;
        colour_table += third_offset;
    }
#pragma GCC unroll 4
    for (int column = 0; column < GRAPHICS_COLUMNS; ++column) {
        unsigned character = unsigned(names[column]) * 8;
        if constexpr (is_masked) character += third_offset;
        const unsigned colour = colour_table[is_masked ? character & colour_mask : character];
        const unsigned pattern = patterns[is_masked ? character & pattern_mask : character];
        store_group(out + column * 8, groups, colour, PATTERN_MASKS[pattern]);
    }
}

void render_multicolour(const tms9928a* vdp, int line, const colour_groups& groups, uint16_t* __restrict out) {
    const uint8_t* vram = vdp->vram;
    const int row = line / CHARACTER_ROW_LINES;
    const uint8_t* names = vram + (vdp->regs[2] & 0x0F) * NAME_TABLE_UNIT_BYTES + row * 32;
    const uint8_t* patterns =
        vram + (vdp->regs[4] & 7) * PATTERN_TABLE_UNIT_BYTES + (row & 3) * 2 + ((line / MULTICOLOUR_BLOCK_LINES) & 1);
    // The left block takes the high nibble: the mask of pattern 0xF0 gives it pixels 0-3.
    const pixel_group& left_block = PATTERN_MASKS[0xF0];
    for (int column = 0; column < GRAPHICS_COLUMNS; ++column)
        store_group(out + column * 8, groups, patterns[unsigned(names[column]) * 8], left_block);
}

void render_text(const tms9928a* vdp, int line, const uint64_t* words, uint16_t* __restrict out) {
    const uint8_t* vram = vdp->vram;
    const uint8_t* names = vram + (vdp->regs[2] & 0x0F) * NAME_TABLE_UNIT_BYTES + (line / CHARACTER_ROW_LINES) * 40;
    const uint8_t* patterns = vram + (vdp->regs[4] & 7) * PATTERN_TABLE_UNIT_BYTES + (line & 7);
    const uint64_t background = words[0];
    const uint64_t foreground_xor_background = words[vdp->regs[7] >> 4] ^ background;
    const pixel_vector background_group = {background, background};
    const pixel_vector foreground_xor_background_group = {foreground_xor_background, foreground_xor_background};
    fill_line(out, background);
    // Each character writes 8 pixels but owns 6; bits 1-0 are forced to background so the last character leaves
    // backdrop at x 248-249, and every other overhang is overwritten by the next character.
    out += TEXT_LEFT_BORDER_PIXELS;
    for (int column = 0; column < TEXT_COLUMNS; ++column) {
        const unsigned pattern = patterns[unsigned(names[column]) * 8] & 0xFCu;
        store_blend(out + column * TEXT_CHARACTER_PIXELS, background_group, foreground_xor_background_group,
                    PATTERN_MASKS[pattern]);
    }
}

// ---- sprites ----

bool is_same_attribute_table(const uint8_t* table, const uint8_t* copy) {
    uint64_t difference = 0;
    for (int offset = 0; offset < SPRITE_ATTRIBUTE_BYTES; offset += 8) {
        uint64_t a, b;
        std::memcpy(&a, table + offset, sizeof a);
        std::memcpy(&b, copy + offset, sizeof b);
        difference |= a ^ b;
    }
    return difference == 0;
}

// Every line's sprites in one pass over the table, as the sets that a scan of the table for each line finds. The
// scan of line L takes the entries in order, stops at the first y of 0xD0, and counts an entry on the line when its
// row (L - 1 - y) mod 256 is below the sprite's height. Row r of a sprite is therefore on line (y + 1 + r) mod 256
// and nowhere else: lines y + 1 on for y 0x00-0xDF (never past 255, since y + 1 + 31 <= 0xFF), and for y 0xE1-0xFF,
// which count as y - 256, lines from 0 on. y 0xE0 would be on the screen only at row 31 of line 0 (a row a sprite of
// 32 lines has), which the chip treats as off the screen, so that entry is on no line. Which of a line's sprites are
// drawn and which is the fifth follows from the set in table order (render_sprites).
void derive_sprite_lines(const uint8_t* attributes, int height_lines, tms_render_cache* cache) {
    std::memset(cache->sprites_on_line, 0, sizeof cache->sprites_on_line);
    for (int sprite = 0; sprite < SPRITE_COUNT; ++sprite) {
        const int y = attributes[sprite * 4];
        if (y == SPRITE_Y_TERMINATOR) break;
        if (y == SPRITE_Y_WRAP_ABOVE) continue;
        const int top = y < SPRITE_Y_WRAP_ABOVE ? y + 1 : y + 1 - 256;
        const int first = top < 0 ? 0 : top;
        const int end = top + height_lines < TMS_ACTIVE_LINES ? top + height_lines : TMS_ACTIVE_LINES;
        for (int line = first; line < end; ++line)
            cache->sprites_on_line[line] |= uint32_t{1} << sprite;
    }
}

// Draws the sprites of `drawn` (bit n: sprite n) over the background line and sets C on a coincidence. Specialised by
// size and magnification so the pattern fetch and the 8-pixel group loop are straight-line code.
template <bool is_large, bool is_magnified>
void draw_sprites(tms9928a* vdp, int line, const uint8_t* attributes, uint32_t drawn, const uint16_t* palette,
                  uint16_t* pixels) {
    constexpr int width_pixels = (is_large ? 16 : 8) * (is_magnified ? 2 : 1);
    constexpr int half_shift = is_magnified ? 16 : 8;
    constexpr const std::array<uint16_t, 256>& row_bits = is_magnified ? SPRITE_ROWS_MAGNIFIED : SPRITE_ROWS_PLAIN;
    const uint8_t* const patterns = vdp->vram + (vdp->regs[6] & 7) * SPRITE_PATTERN_UNIT_BYTES;

    // Occupancy of x 0-255, bit x % 8 of byte x / 8. A sprite row is at most 32 pixels, so the 64 bits from byte
    // x / 8 shifted down by x % 8 hold everything it can touch; the spare bytes let that window start at byte 31.
    uint8_t occupancy[TMS_LINE_PIXELS / 8 + 8] = {};
    bool is_coincidence = false;
    for (; drawn != 0; drawn &= drawn - 1) {
        const uint8_t* attribute = attributes + std::countr_zero(drawn) * 4;
        const unsigned row_in_sprite = unsigned(line - 1 - attribute[0]) & 0xFF;
        const unsigned pattern_row = is_magnified ? row_in_sprite / 2 : row_in_sprite;
        const unsigned name = attribute[2];
        const unsigned flags = attribute[3];
        int x = attribute[1];
        if (flags & SPRITE_EARLY_CLOCK) x -= SPRITE_EARLY_CLOCK_PIXELS;

        uint64_t bits;  // bit j: pixel x + j
        if constexpr (is_large) {
            const uint8_t* left = patterns + (name & 0xFC) * 8 + pattern_row;
            bits = row_bits[left[0]] | (uint64_t(row_bits[left[16]]) << half_shift);
        } else {
            bits = row_bits[patterns[name * 8 + pattern_row]];
        }
        // Pixels outside x 0-255 are dropped and take part in no collision; clipping makes x 0 the anchor.
        const bool is_inside = x >= 0 && x <= TMS_LINE_PIXELS - width_pixels;
        if (x < 0) {
            bits >>= -x;
            x = 0;
        } else if (x > TMS_LINE_PIXELS - width_pixels) {
            bits &= (uint64_t{1} << (TMS_LINE_PIXELS - x)) - 1;
        }

        // The occupancy seen from x, bit j = pixel x + j.
        uint8_t* const window_at = occupancy + x / 8;
        const uint64_t window = load_bits(window_at);
        const uint64_t occupied = window >> (x % 8);
        is_coincidence |= (bits & occupied) != 0;
        store_bits(window_at, window | (bits << (x % 8)));

        // A transparent sprite still occupies its pixels (hiding later sprites) but leaves the background visible.
        const unsigned colour = flags & 0x0F;
        if (colour == 0) continue;
        uint64_t fresh = bits & ~occupied;
        uint16_t* out = pixels + x;
        if (is_inside) {
            const uint64_t colour_word = palette[colour] * PIXEL_BROADCAST;
            const pixel_vector colour_group = {colour_word, colour_word};
            for (int group = 0; group < width_pixels / 8; ++group) {
                const pixel_vector under = load_vector(out + 8 * group);
                const pixel_vector mask = as_vector(GROUP_MASKS[(fresh >> (8 * group)) & 0xFF]);
                store_vector(out + 8 * group, under ^ ((colour_group ^ under) & mask));
            }
        } else {
            // At the screen edges a group store could leave the line: draw pixel by pixel.
            for (; fresh; fresh &= fresh - 1)
                out[std::countr_zero(fresh)] = palette[colour];
        }
    }
    if (is_coincidence) vdp->status |= STATUS_C;
}

// Sprites over a Graphics I, Graphics II or Multicolour line; updates 5S, the fifth-sprite number and C.
void render_sprites(tms9928a* vdp, int line, tms_render_cache* cache, uint16_t* pixels) {
    const uint8_t* const attributes = vdp->vram + (vdp->regs[5] & 0x7F) * SPRITE_ATTRIBUTE_UNIT_BYTES;
    if (attributes[0] == SPRITE_Y_TERMINATOR) return;  // sprites switched off: no line has any
    const uint8_t r1 = vdp->regs[1];
    const uint8_t size_bits = r1 & (R1_SPRITE_SIZE_16 | R1_SPRITE_MAGNIFY);
    const bool is_large = (r1 & R1_SPRITE_SIZE_16) != 0;
    const bool is_magnified = (r1 & R1_SPRITE_MAGNIFY) != 0;
    // The lists are a function of the table bytes, R5 and the size bits alone, so while all three equal what the
    // lists were made from, the lists are what a fresh scan would find.
    if (!cache->sprites_made || cache->sprites_r1 != size_bits || cache->sprites_r5 != vdp->regs[5] ||
        !is_same_attribute_table(attributes, cache->sprite_attributes)) {
        derive_sprite_lines(attributes, (is_large ? 16 : 8) * (is_magnified ? 2 : 1), cache);
        std::memcpy(cache->sprite_attributes, attributes, SPRITE_ATTRIBUTE_BYTES);
        cache->sprites_r1 = size_bits;
        cache->sprites_r5 = vdp->regs[5];
        cache->sprites_made = 1;
    }
    // The first four of the line's sprites in table order are drawn; a fifth is latched unless F or 5S is set.
    uint32_t drawn = cache->sprites_on_line[line];
    if (drawn == 0) return;
    uint32_t past_four = drawn;
    for (int count = 0; count < SPRITES_PER_LINE && past_four != 0; ++count)
        past_four &= past_four - 1;
    if (past_four != 0) {
        drawn ^= past_four;
        if ((vdp->status & (STATUS_F | STATUS_5S)) == 0)
            vdp->status = uint8_t((vdp->status & (STATUS_F | STATUS_C)) | STATUS_5S | std::countr_zero(past_four));
    }
    if (is_large) {
        if (is_magnified) {
            draw_sprites<true, true>(vdp, line, attributes, drawn, cache->palette, pixels);
        } else {
            draw_sprites<true, false>(vdp, line, attributes, drawn, cache->palette, pixels);
        }
    } else if (is_magnified) {
        draw_sprites<false, true>(vdp, line, attributes, drawn, cache->palette, pixels);
    } else {
        draw_sprites<false, false>(vdp, line, attributes, drawn, cache->palette, pixels);
    }
}

}  // namespace

void tms_render_cache_init(tms_render_cache* cache, const uint16_t palette[16]) {
    std::memset(cache, 0, sizeof *cache);
    std::memcpy(cache->palette, palette, sizeof cache->palette);
}

void tms_render_line_rgb(tms9928a* vdp, int line, tms_render_cache* cache, uint16_t* pixels) {
    if (line < 0 || line >= TMS_ACTIVE_LINES) return;
    const uint8_t backdrop = tms_backdrop(vdp);
    if (backdrop != cache->colours_backdrop) make_colours(cache, backdrop);
    const uint8_t r1 = vdp->regs[1];
    if (!(r1 & R1_DISPLAY_ENABLE)) {
        fill_line(pixels, cache->colour_words[0]);
        return;
    }
    if (r1 & R1_M1) {
        render_text(vdp, line, cache->colour_words, pixels);
        return;
    }
    if (r1 & R1_M2) {
        render_multicolour(vdp, line, cache->colour_groups, pixels);
    } else if (vdp->regs[0] & R0_M3) {
        const bool is_masked = (vdp->regs[3] & 0x7F) != 0x7F || (vdp->regs[4] & 3) != 3;
        if (is_masked)
            render_graphics2<true>(vdp, line, cache->colour_groups, pixels);
        else
            render_graphics2<false>(vdp, line, cache->colour_groups, pixels);
    } else {
        render_graphics1(vdp, line, cache->colour_groups, pixels);
    }
    render_sprites(vdp, line, cache, pixels);
}

void tms_render_line(tms9928a* vdp, int line) {
    if (line < 0 || line >= TMS_ACTIVE_LINES) return;
    // With the colour indices as the palette the output values are the indices.
    static constexpr uint16_t index_palette[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    tms_render_cache cache;
    tms_render_cache_init(&cache, index_palette);
    uint16_t pixels[TMS_LINE_PIXELS];
    tms_render_line_rgb(vdp, line, &cache, pixels);
    for (int x = 0; x < TMS_LINE_PIXELS; ++x)
        vdp->line[x] = uint8_t(pixels[x]);
}
