// TMS9928A video display processor: the port interface (address latch, read-ahead, register writes, status) and the
// vertical-blank interrupt line. The line renderer is core/tms9928a_render.cpp.
//
// Ports: the machine decodes 0xA0-0xBF; even ports reach tms_write_data / tms_read_data, odd ports tms_write_ctrl /
// tms_read_status. After every control write and status read the machine calls tms_int_pin and raises the CPU NMI on
// a rising edge; the chip itself never calls the CPU.
//
// Timing model: per line. The line renderer runs once at the end of each of the 192 active lines, tms_vblank once at
// the start of line 192. Port accesses take effect at once. Because sprites are evaluated while the line is drawn (not
// during the previous line as on the chip), a program that moves sprites mid-line sees the move one line early.
//
// Not emulated: VRAM access slots (too-fast writes still land), the 4K/16K bit (always 16 KiB), the external video
// input, and sprite evaluation during vertical blank. A line without a fifth sprite leaves 5S and the fifth-sprite
// number as they were (the chip writes the number of the last sprite looked at there; no console program we know
// of reads it without 5S set).
//
// Checked against: the TMS9918A/TMS9928A/TMS9929A Video Display Processors data manual (SPPU004): section 2
// (registers, status, modes and their table addressing, sprites with early clock, magnification, the fifth-sprite
// flag and coincidence), section 3 (CPU interface: the two-byte address set-up, read-ahead on read set-up).
#include "core/tms9928a.h"

#include <cstring>

namespace {

constexpr int VRAM_ADDRESS_MASK = TMS_VRAM_BYTES - 1;  // 14-bit VRAM address

// Status register bits (SPPU004 2.3).
constexpr uint8_t STATUS_F = 0x80;           // vertical-blank flag
constexpr uint8_t STATUS_READ_KEEPS = 0x1F;  // the fifth-sprite number survives a status read

constexpr uint8_t R1_IE = 0x20;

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
