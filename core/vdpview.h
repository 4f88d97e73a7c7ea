// VDP describer: pure functions that explain a snapshot of the TMS9928A to a person. Which screen mode is set and
// where its tables lie, what each register means, a text report of the whole chip, a hex dump of VRAM, the parser of
// the VRAM poke syntax, and four RGBA images (the screen as the name table draws it, the pattern generator, the
// sprites, the palette). The video inspector calls them on snapshots it keeps; nothing here touches a running machine.
//
// Texts go into a caller's buffer of `size` bytes, always terminated, and the functions return the number of
// characters written (cut to size - 1); a size of 0 or less writes nothing and returns 0.
//
// Images are 4 bytes per pixel (red, green, blue, alpha), rows top to bottom, 4 x width bytes per row.
//
// Timing: none; everything is computed on demand from the snapshot, outside the emulation loop.
//
// Not shown: sprites on the name-table picture (the sprites picture lists all 32, including those after a 0xD0
// terminator, because the inspector wants to see every attribute entry), and the border around the active area.
//
// Checked against: TMS9918A/TMS9928A/TMS9929A data manual (SPPU004), section 2.
#pragma once

#include <cstdint>

constexpr int COLECOVDP_VRAM_BYTES = 16384;
constexpr int COLECOVDP_SPRITES = 32;

constexpr int COLECOVDP_NAMETABLE_WIDTH = 256;
constexpr int COLECOVDP_NAMETABLE_HEIGHT = 192;
constexpr int COLECOVDP_PATTERNS_WIDTH = 256;
constexpr int COLECOVDP_PATTERNS_HEIGHT = 64;
constexpr int COLECOVDP_SPRITES_WIDTH = 128;
constexpr int COLECOVDP_SPRITES_HEIGHT = 64;
constexpr int COLECOVDP_PALETTE_WIDTH = 320;
constexpr int COLECOVDP_PALETTE_HEIGHT = 80;

enum colecovdp_mode : int32_t {
    COLECOVDP_GRAPHICS_I = 0,
    COLECOVDP_GRAPHICS_II = 1,
    COLECOVDP_MULTICOLOR = 2,
    COLECOVDP_TEXT = 3,
    COLECOVDP_UNDEFINED = 4,
};

// A copy of the chip as the inspector took it.
struct colecovdp_snapshot {
    uint8_t vram[COLECOVDP_VRAM_BYTES];
    uint8_t regs[8];
    uint8_t status;
    uint8_t spare;
    uint16_t vram_address;
    uint16_t palette[16];  // RGB565
};

// One VRAM table: size 0 = not used in this mode; mask 0 = no index mask.
struct colecovdp_table {
    uint16_t base;
    uint16_t size;
    uint16_t mask;
};

struct colecovdp_tables {
    int32_t mode;  // colecovdp_mode
    const char* mode_name;
    colecovdp_table name_table;
    colecovdp_table color_table;
    colecovdp_table pattern_generator;
    colecovdp_table sprite_attributes;
    colecovdp_table sprite_patterns;
    int32_t display_on;       // R1 bit 6
    int32_t irq_enable;       // R1 bit 5
    int32_t vram_16k;         // R1 bit 7
    int32_t extvid;           // R0 bit 0
    int32_t sprite_size;      // R1 bit 1: 16x16
    int32_t magnified;        // R1 bit 0
    uint8_t backdrop;         // R7 low nibble
    uint8_t text_foreground;  // R7 high nibble
};

struct colecovdp_sprite_info {
    uint8_t y;
    uint8_t x;
    uint8_t pattern;      // attribute name byte, AND 0xFC for 16x16 sprites
    uint8_t color;        // attribute byte 3 low nibble
    uint8_t early_clock;  // attribute byte 3 bit 7
};

void colecovdp_get_tables(const colecovdp_snapshot* snap, colecovdp_tables* out);
// "?" outside 0-7 / 0-15.
const char* colecovdp_register_name(int index);
const char* colecovdp_color_name(int index);

int colecovdp_describe_register(const colecovdp_snapshot* snap, int index, char* buf, int size);
int colecovdp_describe_status(const colecovdp_snapshot* snap, char* buf, int size);
int colecovdp_format_state(const colecovdp_snapshot* snap, char* buf, int size);
// `rows` lines of 16 bytes from `start`; addresses wrap at 16 KiB.
int colecovdp_format_hex(const uint8_t vram[COLECOVDP_VRAM_BYTES], uint16_t start, int rows, char* buf, int size);
// "$1800: 00 01 02", "1800=A B", "3FFF" → number of bytes (0 for an address alone), or -1 on a syntax error or when
// more than `capacity` bytes are given.
int colecovdp_parse_poke(const char* text, uint16_t* address, uint8_t* bytes, int capacity);

// Image out sizes: 4 x COLECOVDP_<image>_WIDTH x COLECOVDP_<image>_HEIGHT bytes.
void colecovdp_render_nametable(const colecovdp_snapshot* snap, uint8_t* rgba);
// third 0-3 picks the Graphics II pattern bank; other modes have one pattern table.
void colecovdp_render_patterns(const colecovdp_snapshot* snap, int third, uint8_t* rgba);
// sprites may be null; otherwise it receives COLECOVDP_SPRITES entries.
void colecovdp_render_sprites(const colecovdp_snapshot* snap, uint8_t* rgba, colecovdp_sprite_info* sprites);
void colecovdp_render_palette(const colecovdp_snapshot* snap, uint8_t* rgba);
