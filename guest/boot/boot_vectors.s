;; Korvane open boot ROM: reset, restart and NMI vectors, and the cartridge hand-off (sdasz80).
;;
;; This is the project's own 8 KiB boot ROM for CPU 0x0000-0x1FFF; it contains no code of the console's BIOS and
;; offers none of its helper routines (cartridges that call into the BIOS will not run on it). What it does:
;;   0x0000  reset: DI, then boot_start below
;;   0x0008-0x0038  RST 08h ... 38h: JP to the cartridge's jump slots 0x800C, 0x800F, ... 0x801E
;;   0x0066  NMI (the video chip's vertical-blank interrupt): JP 0x8021, the cartridge's NMI slot
;;   0x0069  data: the video standard, 60 (NTSC, 60 frames a second)
;;   0x006A  data: pointer to the font's glyph for 'A' (the letters)
;;   0x006C  data: pointer to the font's glyph for '0' (the digits)
;;           Cartridges read these three without calling anything: programs from the popular BASIC compilers copy
;;           768 bytes from (0x006C) - 128 as their character set (96 glyphs, space to code 127) and check 0x0069
;;           for the refresh rate. The project's own font (kz_font.c) is laid out exactly so: 8 bytes per glyph,
;;           space first, so the pointers land on the glyphs they name.
;;   0x0070  identification string "KORVANE OPEN BOOT", a version and a zero byte
;; boot_start: stack below 0x7400 (top of the 1 KiB console RAM 0x7000-0x73FF), IM 1, the SN76489's four channels
;; to attenuation 15 (the chip powers up making noise), the display blanked with the interrupt off (R1 = 0x80),
;; then the cartridge header: 0x55 0xAA or 0xAA 0x55 at 0x8000 -> jump to the start address at 0x800A with
;; interrupts still disabled. With no valid header, boot_main (boot.c) shows its own "NO CARTRIDGE" screen and
;; waits in HALT; it never enables the NMI, so the 0x0066 path into an empty slot is never taken.
;; The whole hand-off takes a few dozen instructions: there is no title screen and no delay.

        .module boot_vectors
        .globl  _boot_main
        .globl  _kz_font

FONT_FIRST_CODE = 32            ; kz_font starts with the space
GLYPH_BYTES     = 8
VIDEO_STANDARD_NTSC = 60
CART_HEADER     = 0x8000
CART_START      = 0x800A
CART_NMI_SLOT   = 0x8021
VDP_CTRL        = 0xBF
PSG             = 0xFF
STACK_TOP       = 0x7400
VDP_R1_16K_OFF  = 0x80          ; R1: 4116 VRAM, display off, interrupt off

        .area   _HEADER (ABS)
        .org    0x0000
        di
        jp      boot_start
        .org    0x0008
        jp      0x800C
        .org    0x0010
        jp      0x800F
        .org    0x0018
        jp      0x8012
        .org    0x0020
        jp      0x8015
        .org    0x0028
        jp      0x8018
        .org    0x0030
        jp      0x801B
        .org    0x0038
        jp      0x801E
        .org    0x0066
        jp      CART_NMI_SLOT
        .org    0x0069
boot_video_standard::
        .db     VIDEO_STANDARD_NTSC
boot_font_letters::
        .dw     _kz_font + (0x41 - FONT_FIRST_CODE) * GLYPH_BYTES
boot_font_digits::
        .dw     _kz_font + (0x30 - FONT_FIRST_CODE) * GLYPH_BYTES
        .org    0x0070
boot_ident::
        .ascii  "KORVANE OPEN BOOT 1.0"
        .db     0

        .area   _CODE
        .area   _INITIALIZER
        .area   _HOME
        .area   _GSINIT
        .area   _GSFINAL
        .area   _DATA
        .area   _INITIALIZED
        .area   _BSEG
        .area   _BSS
        .area   _HEAP

        .area   _CODE
boot_start:
        ld      sp, #STACK_TOP
        im      1
        ;; silence: latch bytes 1cc1 1111 for channels 0-3
        ld      a, #0x9F
        out     (PSG), a
        ld      a, #0xBF
        out     (PSG), a
        ld      a, #0xDF
        out     (PSG), a
        ld      a, #0xFF
        out     (PSG), a
        ;; a status read clears the control port's byte latch and any pending interrupt; then R1 = 0x80
        in      a, (VDP_CTRL)
        ld      a, #VDP_R1_16K_OFF
        out     (VDP_CTRL), a
        ld      a, #0x81
        out     (VDP_CTRL), a
        ;; header check: bytes 0x55 0xAA read as HL = 0xAA55, bytes 0xAA 0x55 as HL = 0x55AA
        ld      hl, (CART_HEADER)
        ld      de, #0xAA55
        or      a
        sbc     hl, de
        jr      z, boot_cartridge
        ld      hl, (CART_HEADER)
        ld      de, #0x55AA
        or      a
        sbc     hl, de
        jr      z, boot_cartridge
        ;; no cartridge: set up C and show the screen
        .include "init_data.inc"
        call    gsinit
        call    _boot_main
        ;; Wait for a reset. IFF1 is set only so that tools which call "HALT with interrupts off" a hang let the
        ;; picture run; nothing drives the maskable interrupt on this console, and the NMI stays disabled.
        ei
3$:
        halt
        jr      3$
boot_cartridge:
        ld      hl, (CART_START)
        jp      (hl)

        .area   _GSINIT
gsinit::
        .area   _GSFINAL
        ret
