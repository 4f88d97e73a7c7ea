// TMS9928A video display processor: 16 KiB VRAM, eight write-only registers, a status register, the four screen
// modes (Graphics I, Graphics II, Multicolour, Text), 32 sprites with four per line, and the vertical-blank
// interrupt line that the console wires to the CPU's NMI.
//
// Ports: data (tms_write_data / tms_read_data) and control (tms_write_ctrl / tms_read_status).
//
// Timing model: per line. The machine asks for one rendered line at the end of each of the 192 active lines and
// signals vertical blank at the start of line 192. Every port access takes effect at once.
//
// Not emulated: VRAM access timing (no slot windows, so writes that are too fast for the real chip still land),
// the 4K/16K RAM-size bit (VRAM is always 16 KiB), external video, and sprite processing during vertical blank.
//
// Checked against: the TMS9918A/TMS9928A/TMS9929A Video Display Processors data manual (SPPU004), sections 2 and 3.
#pragma once

#include <cstdint>

constexpr int TMS_VRAM_BYTES = 16384;
constexpr int TMS_ACTIVE_LINES = 192;
constexpr int TMS_LINE_PIXELS = 256;

struct tms9928a {
    uint8_t vram[TMS_VRAM_BYTES];
    uint8_t regs[8];
    uint8_t status;                 // bit 7 F, bit 6 5S, bit 5 C, bits 0-4 fifth-sprite number
    uint8_t read_ahead;             // prefetched byte for the next data-port read
    uint16_t address;               // 14 bits used
    uint8_t latch_byte;             // first byte of a control-port pair
    uint8_t latch_flag;             // 0/1: a first control byte is waiting
    uint8_t int_line;               // level of the INT output as last evaluated
    uint8_t line[TMS_LINE_PIXELS];  // colour indices 1-15 of the line last rendered
};

void tms_reset(tms9928a* vdp);
void tms_write_data(tms9928a* vdp, uint8_t value);
uint8_t tms_read_data(tms9928a* vdp);
void tms_write_ctrl(tms9928a* vdp, uint8_t value);
uint8_t tms_read_status(tms9928a* vdp);
// Re-evaluates the INT line from F and IE; returns 1 on a rising edge.
int tms_int_pin(tms9928a* vdp);
// Sets F, then evaluates the INT line; returns 1 on a rising edge.
int tms_vblank(tms9928a* vdp);
// R7 low nibble with 0 replaced by 1.
uint8_t tms_backdrop(const tms9928a* vdp);

// What the line renderer derives once and keeps between lines: the output colours of the palette under the current
// backdrop, and every line's sprites from the sprite attribute table. Each part remembers what it was derived from
// and is derived again as soon as that differs, so a line comes out the same with a fresh cache or a kept one.
struct tms_render_cache {
    uint16_t palette[16];      // output value of each colour index (RGB565 for the host's frame buffer)
    uint8_t colours_backdrop;  // the backdrop the colours below were made for; 0 before the first line (never one)
    // Four pixels of one colour (colour 0 = the backdrop), and each colour-table byte as eight pixels of background
    // and of foreground XOR background.
    uint64_t colour_words[16];
    // Two tables rather than one of pairs: a colour byte then indexes both at 16 bytes a step, each from a fixed
    // offset in the cache, with no address of a pair to compute.
    struct colour_group_tables {
        alignas(16) uint64_t background[256][2];
        alignas(16) uint64_t foreground_xor_background[256][2];
    } colour_groups;
    // Per line, bit n set when sprite n is on the line before the first terminator (y 0xD0), as derived from this
    // attribute table copy, R5 and R1's size and magnification bits.
    uint8_t sprites_made;  // 0: nothing derived yet
    uint8_t sprites_r1;
    uint8_t sprites_r5;
    uint8_t sprite_attributes[128];
    uint32_t sprites_on_line[TMS_ACTIVE_LINES];
};

// Sets the output colours; everything else is derived at the first line.
void tms_render_cache_init(tms_render_cache* cache, const uint16_t palette[16]);
// Draws active line 0-191 as 256 output values (cache->palette entries) into `pixels`, sprites included, and updates
// the status register's sprite bits as the chip does while it draws the line.
void tms_render_line_rgb(tms9928a* vdp, int line, tms_render_cache* cache, uint16_t* pixels);
// The same line as colour indices 1-15 into vdp->line (with a cache of its own, so slower: for tests and tools).
void tms_render_line(tms9928a* vdp, int line);
