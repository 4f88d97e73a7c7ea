/* Video chip access for guest programs: registers, VRAM fill/copy, the NMI-safe access guard and frame waits.
 *
 * The control port takes two bytes: the low address byte (or register value) and then the high bits with the
 * operation (00 read set-up, 01 write set-up, 1x register write). A status read between the two resets the
 * chip's byte latch, so every sequence here runs inside kz_vdp_acquire/kz_vdp_release, which tell the NMI handler
 * (kz_nmi.s) to leave the ports alone and acknowledge a deferred interrupt afterwards. The bulk writes kz_vdp_fill
 * and kz_vdp_copy are in kz_vdp_block.s. */
#include "kz.h"

uint8_t kz_vdp_regs[8];

void kz_vdp_acquire(void) {
    ++kz_vdp_busy;
}

void kz_vdp_release(void) {
    if (--kz_vdp_busy != 0) return;
    if (kz_nmi_deferred) {
        kz_nmi_deferred = 0;
        kz_vdp_status = kz_port_vdp_ctrl;
    }
}

void kz_vdp_write_at(uint16_t addr) {
    kz_port_vdp_ctrl = (uint8_t)addr;
    kz_port_vdp_ctrl = (uint8_t)((addr >> 8) & 0x3F) | 0x40;
}

void kz_vdp_read_at(uint16_t addr) {
    kz_port_vdp_ctrl = (uint8_t)addr;
    kz_port_vdp_ctrl = (uint8_t)((addr >> 8) & 0x3F);
}

void kz_vdp_set_reg(uint8_t reg, uint8_t value) {
    reg &= 7;
    kz_vdp_regs[reg] = value;
    kz_vdp_acquire();
    kz_port_vdp_ctrl = value;
    kz_port_vdp_ctrl = 0x80 | reg;
    kz_vdp_release();
}

void kz_vdp_set_regs(const uint8_t* values) {
    uint8_t reg;
    for (reg = 0; reg < 8; ++reg)
        kz_vdp_set_reg(reg, values[reg]);
}

void kz_vdp_poke(uint16_t addr, uint8_t value) {
    kz_vdp_acquire();
    kz_vdp_write_at(addr);
    kz_port_vdp_data = value;
    kz_vdp_release();
}

uint8_t kz_vdp_peek(uint16_t addr) {
    uint8_t value;
    kz_vdp_acquire();
    kz_vdp_read_at(addr);
    value = kz_port_vdp_data;
    kz_vdp_release();
    return value;
}

uint8_t kz_vdp_read_status(void) {
    uint8_t value;
    kz_vdp_acquire();
    value = kz_port_vdp_ctrl;
    kz_nmi_deferred = 0;
    kz_vdp_release();
    return value;
}

void kz_vdp_enable_nmi(uint8_t on) {
    uint8_t r1 = kz_vdp_regs[1] & (uint8_t)~KZ_R1_IE;
    kz_vdp_set_reg(1, on ? (r1 | KZ_R1_IE) : r1);
}

void kz_vdp_display(uint8_t on) {
    uint8_t r1 = kz_vdp_regs[1] & (uint8_t)~KZ_R1_DISPLAY;
    kz_vdp_set_reg(1, on ? (r1 | KZ_R1_DISPLAY) : r1);
}

void kz_wait_frame(void) {
    uint16_t start = kz_frame_count;
    while (kz_frame_count == start) {
        __asm__("halt");
    }
}

void kz_wait_frames(uint16_t count) {
    while (count--)
        kz_wait_frame();
}
