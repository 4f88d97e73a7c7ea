// TMS9928A video display processor: the port interface (address latch, read-ahead, register writes, status), the
// vertical-blank interrupt line, and the line renderer for Graphics I, Graphics II, Multicolour and Text with the
// sprite pass.
//
// Ports: the machine decodes 0xA0-0xBF; even ports reach tms_write_data / tms_read_data, odd ports tms_write_ctrl /
// tms_read_status. After every control write and status read the machine calls tms_int_pin and raises the CPU NMI on
// a rising edge; the chip itself never calls the CPU.
//
// Timing model: per line. tms_render_line runs once at the end of each of the 192 active lines, tms_vblank once at the
// start of line 192. Port accesses take effect at once. Because sprites are evaluated while the line is drawn (not
// during the previous line as on the chip), a program that moves sprites mid-line sees the move one line early.
//
// Not emulated: VRAM access slots (too-fast writes still land), the 4K/16K bit (always 16 KiB), the external video
// input, and sprite evaluation during vertical blank. A line without a fifth sprite leaves 5S and the fifth-sprite
// number as they were (the chip writes the number of the last sprite looked at there; no console program we know
// of reads it without 5S set).
//
// Renderer: a pattern byte becomes eight pixels through a 256-entry table of byte masks, blended with the broadcast
// foreground and background words of its colour byte (a per-backdrop table) in one 64-bit operation. The sprite scan
// tests four attribute entries per step and stops at the 0xD0 terminator or the fifth sprite; sprites are placed as bit
// masks into a 256-bit occupancy map, so a collision is one AND per sprite, and drawn 8 pixels per store. This keeps
// a Graphics II line with four sprites near 1,300 host instructions (bench/vdp_bench.cpp).
//
// Checked against: the TMS9918A/TMS9928A/TMS9929A Video Display Processors data manual (SPPU004): section 2
// (registers, status, modes and their table addressing, sprites with early clock, magnification, the fifth-sprite
// flag and coincidence), section 3 (CPU interface: the two-byte address set-up, read-ahead on read set-up).
#include "core/tms9928a.h"

#include <array>
#include <bit>
#include <cstring>

namespace {

constexpr int VRAM_ADDRESS_MASK = TMS_VRAM_BYTES - 1;  // 14-bit VRAM address

// Status register bits (SPPU004 2.3).
constexpr uint8_t STATUS_F = 0x80;             // vertical-blank flag
constexpr uint8_t STATUS_5S = 0x40;            // fifth sprite on a line
constexpr uint8_t STATUS_C = 0x20;             // two sprites touched
constexpr uint8_t STATUS_FIFTH_NUMBER = 0x1F;  // number of the fifth sprite
constexpr uint8_t STATUS_READ_KEEPS = STATUS_FIFTH_NUMBER;

// Register bits (SPPU004 2.2).
constexpr uint8_t R0_M3 = 0x02;
constexpr uint8_t R1_DISPLAY_ENABLE = 0x40;
constexpr uint8_t R1_IE = 0x20;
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
constexpr int SPRITES_PER_LINE = 4;
constexpr uint8_t SPRITE_Y_TERMINATOR = 0xD0;
constexpr int SPRITE_Y_WRAP_ABOVE = 0xE0;  // y 0xE1-0xFF count as negative: the sprite enters from the top
constexpr uint8_t SPRITE_EARLY_CLOCK = 0x80;
constexpr int SPRITE_EARLY_CLOCK_PIXELS = 32;

constexpr uint64_t BYTE_BROADCAST = 0x0101010101010101ull;

// Byte k (in memory order) of a mask is 0xFF when pixel k of an 8-pixel group is set; memcpy'd next to the line the
// mask lines up with the pixels on any host byte order.
constexpr uint64_t pixel_byte_mask(int pixel) {
    const int byte_index = std::endian::native == std::endian::little ? pixel : 7 - pixel;
    return uint64_t{0xFF} << (8 * byte_index);
}

// Pattern bytes: bit 7 is the leftmost pixel.
constexpr std::array<uint64_t, 256> make_pattern_masks() {
    std::array<uint64_t, 256> masks{};
    for (int pattern = 0; pattern < 256; ++pattern) {
        for (int pixel = 0; pixel < 8; ++pixel) {
            if (pattern & (0x80 >> pixel)) masks[pattern] |= pixel_byte_mask(pixel);
        }
    }
    return masks;
}
constexpr std::array<uint64_t, 256> PATTERN_MASKS = make_pattern_masks();

// Sprite pixel groups: bit j is pixel j (sprite rows are kept as "bit j = pixel x + j" masks).
constexpr std::array<uint64_t, 256> make_group_masks() {
    std::array<uint64_t, 256> masks{};
    for (int group = 0; group < 256; ++group) {
        for (int pixel = 0; pixel < 8; ++pixel) {
            if (group & (1 << pixel)) masks[group] |= pixel_byte_mask(pixel);
        }
    }
    return masks;
}
constexpr std::array<uint64_t, 256> GROUP_MASKS = make_group_masks();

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

// Broadcast colour words for indices 0-15, one set per backdrop, with transparent (0) replaced by the backdrop.
struct colour_words {
    uint64_t word[16];
};

constexpr std::array<colour_words, 16> make_colour_words() {
    std::array<colour_words, 16> sets{};
    for (int backdrop = 0; backdrop < 16; ++backdrop) {
        for (int colour = 0; colour < 16; ++colour)
            sets[backdrop].word[colour] = uint64_t(colour) * BYTE_BROADCAST;
        sets[backdrop].word[0] = uint64_t(backdrop) * BYTE_BROADCAST;
    }
    return sets;
}
constexpr std::array<colour_words, 16> COLOUR_WORDS = make_colour_words();

// A colour-table byte (foreground high nibble, background low nibble) ready for blending: the background word and
// foreground XOR background, with transparent replaced by the backdrop. One 4 KiB set per backdrop; a line uses one.
struct colour_pair {
    uint64_t background;
    uint64_t foreground_xor_background;
};
using colour_pair_set = std::array<colour_pair, 256>;

constexpr std::array<colour_pair_set, 16> make_colour_pairs() {
    std::array<colour_pair_set, 16> sets{};
    for (int backdrop = 0; backdrop < 16; ++backdrop) {
        for (int colour = 0; colour < 256; ++colour) {
            const uint64_t foreground = COLOUR_WORDS[backdrop].word[colour >> 4];
            const uint64_t background = COLOUR_WORDS[backdrop].word[colour & 0x0F];
            sets[backdrop][colour] = {background, foreground ^ background};
        }
    }
    return sets;
}
constexpr std::array<colour_pair_set, 16> COLOUR_PAIRS = make_colour_pairs();

inline uint64_t load_8_bytes(const uint8_t* at) {
    uint64_t pixels;
    std::memcpy(&pixels, at, sizeof pixels);
    return pixels;
}

inline void store_8_bytes(uint8_t* at, uint64_t pixels) {
    std::memcpy(at, &pixels, sizeof pixels);
}

// Set mask bytes take the foreground, clear ones the background.
inline uint64_t blend(uint64_t mask, uint64_t foreground_word, uint64_t background_word) {
    return background_word ^ ((foreground_word ^ background_word) & mask);
}

// Every table address below stays inside VRAM by construction: the largest base plus the largest offset of each table
// is at most 0x3FFF (name table 0x3C00 + 959, pattern tables 0x3800 + 2047, Graphics II tables 0x2000 + 0x1FFF,
// Graphics I colour 0x3FC0 + 31, sprite attributes 0x3F80 + 127), so the loops index VRAM without masking.

// `pairs` is the backdrop's colour_pair set. Indices are widened to unsigned before any arithmetic: byte-sized
// intermediates made the compiler add masking and zero-extension to every column. `out` never overlaps VRAM or the
// registers; saying so keeps the compiler from reloading them after every 8-byte store.
void render_graphics1(const tms9928a* vdp, int line, const colour_pair_set& pairs, uint8_t* __restrict out) {
    const uint8_t* vram = vdp->vram;
    const uint8_t* names = vram + (vdp->regs[2] & 0x0F) * NAME_TABLE_UNIT_BYTES + (line / CHARACTER_ROW_LINES) * 32;
    const uint8_t* patterns = vram + (vdp->regs[4] & 7) * PATTERN_TABLE_UNIT_BYTES + (line & 7);
    const uint8_t* colour_table = vram + vdp->regs[3] * COLOUR_TABLE_UNIT_BYTES;
    for (int column = 0; column < GRAPHICS_COLUMNS; ++column) {
        const unsigned name = names[column];
        const unsigned colour = colour_table[name >> 3];
        const uint64_t mask = PATTERN_MASKS[patterns[name * 8]];
        const colour_pair& pair = pairs[colour];
        store_8_bytes(out + column * 8, pair.background ^ (pair.foreground_xor_background & mask));
    }
}

void render_graphics2(const tms9928a* vdp, int line, const colour_pair_set& pairs, uint8_t* __restrict out) {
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
    for (int column = 0; column < GRAPHICS_COLUMNS; ++column) {
        const unsigned character = unsigned(names[column]) * 8 + third_offset;
        const unsigned colour = colour_table[character & colour_mask];
        const uint64_t mask = PATTERN_MASKS[patterns[character & pattern_mask]];
        const colour_pair& pair = pairs[colour];
        store_8_bytes(out + column * 8, pair.background ^ (pair.foreground_xor_background & mask));
    }
}

void render_multicolour(const tms9928a* vdp, int line, const colour_pair_set& pairs, uint8_t* __restrict out) {
    const uint8_t* vram = vdp->vram;
    const int row = line / CHARACTER_ROW_LINES;
    const uint8_t* names = vram + (vdp->regs[2] & 0x0F) * NAME_TABLE_UNIT_BYTES + row * 32;
    const uint8_t* patterns =
        vram + (vdp->regs[4] & 7) * PATTERN_TABLE_UNIT_BYTES + (row & 3) * 2 + ((line / MULTICOLOUR_BLOCK_LINES) & 1);
    // The left block takes the high nibble: the mask of pattern 0xF0 gives it pixels 0-3.
    const uint64_t left_block = PATTERN_MASKS[0xF0];
    for (int column = 0; column < GRAPHICS_COLUMNS; ++column) {
        const unsigned colour = patterns[unsigned(names[column]) * 8];
        const colour_pair& pair = pairs[colour];
        store_8_bytes(out + column * 8, pair.background ^ (pair.foreground_xor_background & left_block));
    }
}

void render_text(const tms9928a* vdp, int line, const uint64_t* words, uint8_t* __restrict out) {
    const uint8_t* vram = vdp->vram;
    const uint8_t* names = vram + (vdp->regs[2] & 0x0F) * NAME_TABLE_UNIT_BYTES + (line / CHARACTER_ROW_LINES) * 40;
    const uint8_t* patterns = vram + (vdp->regs[4] & 7) * PATTERN_TABLE_UNIT_BYTES + (line & 7);
    const uint64_t foreground_word = words[vdp->regs[7] >> 4];
    const uint64_t background_word = words[0];
    std::memset(out, int(background_word & 0xFF), TMS_LINE_PIXELS);
    // Each character writes 8 pixels but owns 6; bits 1-0 are forced to background so the last character leaves
    // backdrop at x 248-249, and every other overhang is overwritten by the next character.
    out += TEXT_LEFT_BORDER_PIXELS;
    for (int column = 0; column < TEXT_COLUMNS; ++column) {
        const unsigned pattern = patterns[unsigned(names[column]) * 8] & 0xFCu;
        store_8_bytes(out + column * TEXT_CHARACTER_PIXELS,
                      blend(PATTERN_MASKS[pattern], foreground_word, background_word));
    }
}

// One sprite found on the line: its attribute entry and the row of the sprite that the line shows.
struct sprite_on_line {
    const uint8_t* attribute;
    unsigned row_in_sprite;
};

// Four attribute entries at a time: their y bytes in the four 16-bit lanes of a word (in no particular order).
constexpr int ENTRIES_PER_GROUP = 4;
constexpr uint64_t LANE_ONES = 0x0001000100010001ull;
constexpr uint64_t LANE_BIT8 = 0x0100 * LANE_ONES;

inline uint64_t gather_y_lanes(const uint8_t* group) {
    // y is byte 0 of each 4-byte entry; in a word loaded from two entries it sits at bits 0 and 32 on a
    // little-endian host, at bits 56 and 24 on a big-endian one.
    constexpr int y_shift = std::endian::native == std::endian::little ? 0 : 24;
    constexpr uint64_t y_bytes = 0x000000FF000000FFull;
    return ((load_8_bytes(group) >> y_shift) & y_bytes) | (((load_8_bytes(group + 8) >> y_shift) & y_bytes) << 16);
}

// True when none of the four entries is on the line and none is the terminator, so the group can be skipped. The
// lane test is the per-entry test below done in parallel: row = (line - 1 - y) mod 256 (bit 8 of 0x100 + row - h is
// set when row >= h) and y != 0xD0 (bit 8 of (y XOR 0xD0) + 0xFF is set when they differ). A lane that fails sends
// the group through the exact per-entry code.
inline bool is_idle_group(uint64_t y_lanes, uint64_t line_minus_one_lanes, uint64_t height_lanes) {
    const uint64_t rows = (line_minus_one_lanes - y_lanes) & (0xFF * LANE_ONES);
    const uint64_t is_off_line = (rows + LANE_BIT8 - height_lanes) & LANE_BIT8;
    const uint64_t is_not_terminator = ((y_lanes ^ (SPRITE_Y_TERMINATOR * LANE_ONES)) + 0xFF * LANE_ONES) & LANE_BIT8;
    return (is_off_line & is_not_terminator) == LANE_BIT8;
}

// Finds the sprites on `line` in priority order, at most four, and latches the fifth. Returns how many.
int find_sprites_on_line(tms9928a* vdp, int line, unsigned height_lines, sprite_on_line found[SPRITES_PER_LINE]) {
    const uint8_t* const attributes = vdp->vram + (vdp->regs[5] & 0x7F) * SPRITE_ATTRIBUTE_UNIT_BYTES;
    if (attributes[0] == SPRITE_Y_TERMINATOR) return 0;  // sprites switched off: skip the lane set-up
    const uint8_t* const attributes_end = attributes + SPRITE_COUNT * 4;
    const unsigned line_minus_one = unsigned(line - 1) & 0xFF;
    // 0x100 + (line - 1) per lane, so subtracting any y leaves the lane positive.
    const uint64_t line_minus_one_lanes = (0x100 + line_minus_one) * LANE_ONES;
    const uint64_t height_lanes = height_lines * LANE_ONES;
    int count = 0;
    for (const uint8_t* group = attributes; group != attributes_end; group += ENTRIES_PER_GROUP * 4) {
        if (is_idle_group(gather_y_lanes(group), line_minus_one_lanes, height_lanes)) continue;
        for (const uint8_t* attribute = group; attribute != group + ENTRIES_PER_GROUP * 4; attribute += 4) {
            const unsigned y = attribute[0];
            // Row within the sprite, modulo 256: this is exact for y 0xE1-0xFF (which count as y - 256) and for
            // every sprite on the line. An off-line sprite with y 0x00-0xE0 lands at 31 or more, and only y 0xE0 on
            // line 0 (r = -225) comes out below 32, so it is excluded by name; the terminator never passes the test.
            const unsigned row_in_sprite = (line_minus_one - y) & 0xFF;
            if (row_in_sprite >= height_lines) {
                if (y == SPRITE_Y_TERMINATOR) return count;
                continue;
            }
            if (y == SPRITE_Y_WRAP_ABOVE) continue;
            if (count == SPRITES_PER_LINE) {
                if ((vdp->status & (STATUS_F | STATUS_5S)) == 0) {
                    const int sprite = int(attribute - attributes) / 4;
                    vdp->status = uint8_t((vdp->status & (STATUS_F | STATUS_C)) | STATUS_5S | sprite);
                }
                return count;
            }
            found[count++] = {attribute, row_in_sprite};
        }
    }
    return count;
}

// Draws the found sprites over the background line and sets C on a coincidence. Specialised by size and
// magnification so the pattern fetch and the 8-pixel group loop are straight-line code.
template <bool is_large, bool is_magnified>
void draw_sprites(tms9928a* vdp, const sprite_on_line* found, int count, uint8_t* pixels) {
    constexpr int width_pixels = (is_large ? 16 : 8) * (is_magnified ? 2 : 1);
    constexpr int half_shift = is_magnified ? 16 : 8;
    constexpr const std::array<uint16_t, 256>& row_bits = is_magnified ? SPRITE_ROWS_MAGNIFIED : SPRITE_ROWS_PLAIN;
    const uint8_t* const patterns = vdp->vram + (vdp->regs[6] & 7) * SPRITE_PATTERN_UNIT_BYTES;

    // Occupancy of x 0-255 as bits; the fifth word takes the spill of a sprite that starts in word 3.
    uint64_t occupancy[5] = {0, 0, 0, 0, 0};
    bool is_coincidence = false;
    for (const sprite_on_line* sprite = found; sprite != found + count; ++sprite) {
        const uint8_t* attribute = sprite->attribute;
        const unsigned pattern_row = is_magnified ? sprite->row_in_sprite / 2 : sprite->row_in_sprite;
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

        const int word = x >> 6;
        const int shift = x & 63;
        // The occupancy seen from x, bit j = pixel x + j; the double shifts avoid a shift by 64 when shift is 0.
        const uint64_t occupied = (occupancy[word] >> shift) | ((occupancy[word + 1] << 1) << (63 - shift));
        is_coincidence |= (bits & occupied) != 0;
        occupancy[word] |= bits << shift;
        occupancy[word + 1] |= (bits >> 1) >> (63 - shift);

        // A transparent sprite still occupies its pixels (hiding later sprites) but leaves the background visible.
        const unsigned colour = flags & 0x0F;
        if (colour == 0) continue;
        uint64_t fresh = bits & ~occupied;
        uint8_t* out = pixels + x;
        if (is_inside) {
            const uint64_t colour_word = colour * BYTE_BROADCAST;
            for (int group = 0; group < width_pixels / 8; ++group) {
                const uint64_t mask = GROUP_MASKS[(fresh >> (8 * group)) & 0xFF];
                store_8_bytes(out + 8 * group, blend(mask, colour_word, load_8_bytes(out + 8 * group)));
            }
        } else {
            // At the screen edges an 8-pixel store could leave the line: draw pixel by pixel.
            for (; fresh; fresh &= fresh - 1)
                out[std::countr_zero(fresh)] = uint8_t(colour);
        }
    }
    if (is_coincidence) vdp->status |= STATUS_C;
}

// Sprites over a Graphics I, Graphics II or Multicolour line; updates 5S, the fifth-sprite number and C.
void render_sprites(tms9928a* vdp, int line, uint8_t* pixels) {
    const uint8_t r1 = vdp->regs[1];
    const bool is_large = (r1 & R1_SPRITE_SIZE_16) != 0;
    const bool is_magnified = (r1 & R1_SPRITE_MAGNIFY) != 0;
    const unsigned height_lines = (is_large ? 16u : 8u) * (is_magnified ? 2u : 1u);
    sprite_on_line found[SPRITES_PER_LINE];
    const int count = find_sprites_on_line(vdp, line, height_lines, found);
    if (count == 0) return;
    if (is_large) {
        if (is_magnified) {
            draw_sprites<true, true>(vdp, found, count, pixels);
        } else {
            draw_sprites<true, false>(vdp, found, count, pixels);
        }
    } else if (is_magnified) {
        draw_sprites<false, true>(vdp, found, count, pixels);
    } else {
        draw_sprites<false, false>(vdp, found, count, pixels);
    }
}

}  // namespace

void tms_reset(tms9928a* vdp) {
    std::memset(vdp, 0, sizeof *vdp);
}

void tms_write_data(tms9928a* vdp, uint8_t value) {
    vdp->vram[vdp->address & VRAM_ADDRESS_MASK] = value;
    vdp->read_ahead = value;
    vdp->address = uint16_t((vdp->address + 1) & VRAM_ADDRESS_MASK);
    vdp->latch_flag = 0;
}

uint8_t tms_read_data(tms9928a* vdp) {
    const uint8_t value = vdp->read_ahead;
    vdp->read_ahead = vdp->vram[vdp->address & VRAM_ADDRESS_MASK];
    vdp->address = uint16_t((vdp->address + 1) & VRAM_ADDRESS_MASK);
    vdp->latch_flag = 0;
    return value;
}

void tms_write_ctrl(tms9928a* vdp, uint8_t value) {
    if (!vdp->latch_flag) {
        // The first byte lands in the address's low half at once (SPPU004 3.2): a data access after a lone control
        // write uses it.
        vdp->latch_byte = value;
        vdp->latch_flag = 1;
        vdp->address = uint16_t((vdp->address & 0x3F00) | value);
        return;
    }
    vdp->latch_flag = 0;
    switch (value >> 6) {
        case 0:  // read set-up: prefetch so the first data read returns the byte at the new address
            vdp->address = uint16_t(((value & 0x3F) << 8) | vdp->latch_byte);
            vdp->read_ahead = vdp->vram[vdp->address];
            vdp->address = uint16_t((vdp->address + 1) & VRAM_ADDRESS_MASK);
            break;
        case 1:  // write set-up
            vdp->address = uint16_t(((value & 0x3F) << 8) | vdp->latch_byte);
            break;
        default:  // register write; bits 3-5 are ignored, so 0x88 writes R0
            vdp->regs[value & 7] = vdp->latch_byte;
            break;
    }
}

uint8_t tms_read_status(tms9928a* vdp) {
    const uint8_t value = vdp->status;
    vdp->status &= STATUS_READ_KEEPS;
    vdp->latch_flag = 0;
    return value;
}

int tms_int_pin(tms9928a* vdp) {
    if ((vdp->status & STATUS_F) && (vdp->regs[1] & R1_IE)) {
        const int is_rising = vdp->int_line == 0;
        vdp->int_line = 1;
        return is_rising;
    }
    vdp->int_line = 0;
    return 0;
}

int tms_vblank(tms9928a* vdp) {
    vdp->status |= STATUS_F;
    return tms_int_pin(vdp);
}

uint8_t tms_backdrop(const tms9928a* vdp) {
    const uint8_t colour = vdp->regs[7] & 0x0F;
    return colour ? colour : 1;
}

void tms_render_line(tms9928a* vdp, int line) {
    if (line < 0 || line >= TMS_ACTIVE_LINES) return;
    const uint8_t backdrop = tms_backdrop(vdp);
    const uint8_t r1 = vdp->regs[1];
    if (!(r1 & R1_DISPLAY_ENABLE)) {
        std::memset(vdp->line, backdrop, TMS_LINE_PIXELS);
        return;
    }
    const uint64_t* colours = COLOUR_WORDS[backdrop].word;
    if (r1 & R1_M1) {
        render_text(vdp, line, colours, vdp->line);
        return;
    }
    // Built in a local line: stores into the state record could alias the VRAM the renderers read, which costs
    // reloads in every column.
    alignas(8) uint8_t pixels[TMS_LINE_PIXELS];
    if (r1 & R1_M2) {
        render_multicolour(vdp, line, COLOUR_PAIRS[backdrop], pixels);
    } else if (vdp->regs[0] & R0_M3) {
        render_graphics2(vdp, line, COLOUR_PAIRS[backdrop], pixels);
    } else {
        render_graphics1(vdp, line, COLOUR_PAIRS[backdrop], pixels);
    }
    render_sprites(vdp, line, pixels);
    std::memcpy(vdp->line, pixels, TMS_LINE_PIXELS);
}
