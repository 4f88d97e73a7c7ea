/* Test cartridge "vdp_mc": the video chip's Multicolour mode (R1 M2): 64x48 blocks of 4x4 pixels. Each name points
 * at an 8-byte pattern of which one pair of bytes is used, chosen by the name-table row AND 3; each byte gives two
 * blocks (high nibble left, low nibble right), the first byte for the upper 4 lines of the cell, the second for the
 * lower 4. The usual layout, used here, gives row r, column c the name (r / 4) x 32 + c, so pattern byte k of name
 * n covers block row (n / 32) x 8 + k and block columns 2 (n AND 31) and 2 (n AND 31) + 1.
 *
 * Picture (static from the first frame after set-up; golden frame 30), backdrop grey (R7 = 0x0E):
 *   block rows 0-23   sixteen vertical bands four blocks wide, colours 0-15 left to right (band 0 is transparent
 *                     and shows the grey backdrop)
 *   block rows 24-47  diagonal stripes through colours 1-15, one step per block to the right and down
 * A 16x16 white sprite at (120, 88) shows that sprites are drawn in this mode. */
#include "kz.h"

#define NAME_TABLE 0x0800
#define PATTERN_TABLE 0x0000
#define SPRITE_ATTRIBUTES 0x1000
#define SPRITE_PATTERNS 0x1800

static const uint8_t registers[8] = {
    0x00,
    KZ_R1_16K | KZ_R1_M2 | KZ_R1_SIZE16,
    NAME_TABLE / 0x400,
    0x00,
    PATTERN_TABLE / 0x800,
    SPRITE_ATTRIBUTES / 0x80,
    SPRITE_PATTERNS / 0x800,
    0x0E,
};

static const uint8_t sprite[5] = {87, 120, 0, 0x0F, KZ_SPRITE_END};

/* (n mod 15) + 1 for n = 0..62, so the stripes need no division on the Z80. */
static uint8_t stripe_colour[63];

static uint8_t block_colour(uint8_t bx, uint8_t by) {
    if (by < 24) return bx >> 2;
    return stripe_colour[(uint8_t)(bx + by) >> 1];
}

void main(void) {
    uint16_t name;
    uint8_t k;

    kz_vdp_set_regs(registers);
    kz_vdp_fill(0x0000, 0x00, 0x4000);
    for (k = 0; k < sizeof stripe_colour; ++k)
        stripe_colour[k] = (uint8_t)(k % 15 + 1);
    kz_vdp_acquire();
    kz_vdp_write_at(PATTERN_TABLE);
    for (name = 0; name < 192; ++name) {
        uint8_t bx = (uint8_t)((name & 31) * 2);
        for (k = 0; k < 8; ++k) {
            uint8_t by = (uint8_t)((name >> 5) * 8 + k);
            kz_port_vdp_data = (uint8_t)(block_colour(bx, by) << 4) | block_colour(bx + 1, by);
        }
    }
    kz_vdp_write_at(NAME_TABLE);
    for (name = 0; name < 768; ++name)
        kz_port_vdp_data = (uint8_t)(((name >> 7) << 5) | (name & 31));
    kz_vdp_release();
    kz_vdp_fill(SPRITE_PATTERNS, 0xFF, 32);
    kz_vdp_copy(SPRITE_ATTRIBUTES, sprite, sizeof sprite);
    kz_vdp_display(1);
    kz_vdp_enable_nmi(1);
    for (;;)
        kz_wait_frame();
}
