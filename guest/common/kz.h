/* Small C library for guest programs (SDCC, Z80) running in the ColecoVision: video chip, controllers, SN76489,
 * the vertical-blank NMI and text output.
 *
 * Ports (the console decodes the low 8 bits in 32-port groups):
 *   0xBE video data, 0xBF video control/status; 0x80 (write) selects the keypad half of both controllers,
 *   0xC0 (write) the joystick half; 0xFC reads controller 1, 0xFF controller 2 (active low); writing any port of
 *   0xE0-0xFF goes to the SN76489, we use 0xFF.
 * Memory: 1 KiB console RAM at 0x7000-0x73FF (mirrored over 0x6000-0x7FFF): program variables from 0x7000, the
 *   stack from 0x7400 down. Cartridge ROM at 0x8000-0xFFFF.
 * NMI: the video chip's interrupt (R1 bit 5) arrives through the boot ROM's 0x0066 and the cartridge slot at 0x8021
 *   (crt0.s) in kz_nmi.s, which counts frames, acknowledges the chip and calls kz_nmi_hook. Video writes from the
 *   main program run between kz_vdp_acquire / kz_vdp_release so the handler's status read never splits a
 *   two-byte control write; every kz_vdp_* function here does that itself.
 * Not covered: the Super Game Module and AY-3-8910 (programs that use them drive ports 0x50-0x53 themselves), and
 *   VRAM access timing (real hardware needs gaps between data-port writes during the active display; the loops here
 *   are slow enough for it).
 * The library is linked as an SDCC library (kz.lib), so a program carries only the modules it calls. */
#ifndef KZ_H
#define KZ_H

#include <stdint.h>

__sfr __at 0xBE kz_port_vdp_data;
__sfr __at 0xBF kz_port_vdp_ctrl;
__sfr __at 0x80 kz_port_strobe_keypad;
__sfr __at 0xC0 kz_port_strobe_joystick;
__sfr __at 0xFC kz_port_controller1;
__sfr __at 0xFF kz_port_controller2;
__sfr __at 0xFF kz_port_psg;

/* ---- vertical blank (kz_nmi.s) and restart hooks (crt0.s) ---- */
extern volatile uint16_t kz_frame_count;   /* one per NMI */
extern volatile uint8_t kz_vdp_status;     /* status as read by the last NMI */
extern volatile uint8_t kz_vdp_busy;       /* non-zero: the NMI must not touch the video ports */
extern volatile uint8_t kz_nmi_deferred;   /* an NMI came while busy; kz_vdp_release acknowledges it */
extern void (*volatile kz_nmi_hook)(void); /* called by the NMI after the status read; null = none */
extern void (*kz_rst_hooks[7])(void);      /* RST 08h ... 38h; null = return at once */

/* ---- video chip ---- */
#define KZ_R0_M3 0x02        /* Graphics II */
#define KZ_R1_16K 0x80       /* 4116 VRAM: always set */
#define KZ_R1_DISPLAY 0x40   /* display enable */
#define KZ_R1_IE 0x20        /* vertical-blank interrupt (NMI) enable */
#define KZ_R1_M1 0x10        /* Text */
#define KZ_R1_M2 0x08        /* Multicolour */
#define KZ_R1_SIZE16 0x02    /* 16x16 sprites */
#define KZ_R1_MAG 0x01       /* magnified sprites */
#define KZ_STATUS_F 0x80     /* vertical blank */
#define KZ_STATUS_5S 0x40    /* fifth sprite on a line */
#define KZ_STATUS_C 0x20     /* sprite collision */
#define KZ_SPRITE_END 0xD0   /* y value that ends the sprite list */
#define KZ_SPRITE_EARLY 0x80 /* attribute bit: shift the sprite 32 pixels left */

extern uint8_t kz_vdp_regs[8]; /* last values written to R0-R7 (the chip's registers are write-only) */

void kz_vdp_acquire(void);
void kz_vdp_release(void);
void kz_vdp_set_reg(uint8_t reg, uint8_t value);
void kz_vdp_set_regs(const uint8_t* values); /* R0-R7 in order */
/* Bulk writes at 25-28 T-states a byte (kz_vdp_block.s): fill or copy large areas with the display blanked. */
void kz_vdp_fill(uint16_t addr, uint8_t value, uint16_t count) __sdcccall(0);
void kz_vdp_copy(uint16_t addr, const void* source, uint16_t count) __sdcccall(0);
void kz_vdp_poke(uint16_t addr, uint8_t value);
uint8_t kz_vdp_peek(uint16_t addr);
void kz_vdp_enable_nmi(uint8_t on); /* R1 bit 5, keeping the other bits */
void kz_vdp_display(uint8_t on);    /* R1 bit 6 */
uint8_t kz_vdp_read_status(void);   /* raw status read (also acknowledges the interrupt) */
/* Raw address set-up for callers that stream bytes themselves inside acquire/release. */
void kz_vdp_write_at(uint16_t addr);
void kz_vdp_read_at(uint16_t addr);

void kz_wait_frame(void); /* HALT until the next NMI (NMI must be enabled) */
void kz_wait_frames(uint16_t count);

/* ---- text (kz_text.c, kz_font.c) ---- */
#define KZ_FONT_FIRST 32
#define KZ_FONT_GLYPHS 96
extern const uint8_t kz_font[KZ_FONT_GLYPHS * 8];

void kz_text_load_font(uint16_t pattern_table);            /* glyph c at pattern c, c = 32..127 */
void kz_text_screen(uint16_t name_table, uint8_t columns); /* 32 (Graphics I/II) or 40 (Text) */
void kz_text_print(uint8_t x, uint8_t y, const char* text);
void kz_text_hex8(uint8_t x, uint8_t y, uint8_t value);
void kz_text_hex16(uint8_t x, uint8_t y, uint16_t value);
void kz_text_dec(uint8_t x, uint8_t y, uint16_t value); /* no leading zeros */
char* kz_format_hex8(char* out, uint8_t value);         /* two digits, returns out + 2 (not terminated) */
char* kz_format_dec(char* out, uint16_t value);         /* returns the end (not terminated) */

/* ---- controllers (kz_input.c) ---- */
#define KZ_JOY_UP 0x01
#define KZ_JOY_RIGHT 0x02
#define KZ_JOY_DOWN 0x04
#define KZ_JOY_LEFT 0x08
#define KZ_FIRE 0x40 /* left fire in the joystick half, right fire in the keypad half */
#define KZ_KEY_STAR 10
#define KZ_KEY_HASH 11
#define KZ_KEY_NONE 0xFF

uint8_t kz_joystick(uint8_t player);    /* player 0/1; active-high direction bits and left fire */
uint8_t kz_keypad(uint8_t player);      /* 0-9, KZ_KEY_STAR, KZ_KEY_HASH or KZ_KEY_NONE */
uint8_t kz_keypad_fire(uint8_t player); /* non-zero while the right fire button is held */

/* ---- SN76489 (kz_psg.c) ---- */
void kz_psg_write(uint8_t value);
void kz_psg_silence(void);                                               /* attenuation 15 on all four channels */
void kz_psg_tone(uint8_t channel, uint16_t period, uint8_t attenuation); /* channel 0-2, period 10 bits */
void kz_psg_noise(uint8_t control, uint8_t attenuation);                 /* control: the 3 low bits of the noise byte */

#endif
