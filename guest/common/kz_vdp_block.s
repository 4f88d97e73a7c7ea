;; Bulk VRAM writes for guest programs (sdasz80): kz_vdp_fill and kz_vdp_copy.
;;
;; The C versions of these loops cost about 50 T-states a byte, so clearing 16 KiB took a quarter of a second;
;; these take 25 (fill: OUT (C),A / DJNZ) and 28 (copy: OUTI / JR NZ) T-states a byte, 7-8 us at 3.58 MHz. That is
;; at the edge of what the TMS9918A/9928A accepts during the active display in Graphics modes (its data sheet
;; allows up to 8 us there), so large fills belong where the display is blanked (R1 bit 6 clear) or in vertical
;; blank, as every test cartridge here does. Both run inside kz_vdp_acquire/kz_vdp_release (kz_vdp.c).
;; Calling convention: __sdcccall(0) (declared so in kz.h), arguments on the stack, the caller removes them.

        .module kz_vdp_block
        .globl  _kz_vdp_busy
        .globl  _kz_vdp_release

VDP_DATA = 0xBE
VDP_CTRL = 0xBF

        .area   _CODE

;; Reads the address argument, raises the busy flag, sets the VRAM write address; returns HL at the next
;; argument. Entered by CALL from the public entry, so the caller's arguments start at SP + 4.
vdp_arguments:
        ld      hl, #4
        add     hl, sp
        ld      e, (hl)
        inc     hl
        ld      d, (hl)
        inc     hl
        ld      a, (_kz_vdp_busy)
        inc     a
        ld      (_kz_vdp_busy), a
        ld      a, e
        out     (VDP_CTRL), a
        ld      a, d
        and     #0x3F
        or      #0x40
        out     (VDP_CTRL), a
        ret

;; void kz_vdp_fill(uint16_t addr, uint8_t value, uint16_t count)   stack: ret, addr, value (1 byte), count
_kz_vdp_fill::
        call    vdp_arguments
        ld      a, (hl)                 ; value
        inc     hl
        ld      c, (hl)                 ; count
        inc     hl
        ld      b, (hl)
        ld      l, a
        ld      a, b
        or      c
        jr      z, 3$
        ;; B = bytes in the first (partial) round, D = rounds of 256
        ld      d, b
        ld      b, c
        ld      a, c
        or      a
        jr      z, 1$
        inc     d
1$:
        ld      a, l
        ld      c, #VDP_DATA
2$:
        out     (c), a
        djnz    2$
        dec     d
        jr      nz, 2$
3$:
        jp      _kz_vdp_release

;; void kz_vdp_copy(uint16_t addr, const void* source, uint16_t count)   stack: ret, addr, source, count
_kz_vdp_copy::
        call    vdp_arguments
        ld      e, (hl)                 ; source
        inc     hl
        ld      d, (hl)
        inc     hl
        ld      c, (hl)                 ; count
        inc     hl
        ld      b, (hl)
        ex      de, hl
        ld      a, b
        or      c
        jr      z, 3$
        ld      d, b
        ld      b, c
        ld      a, c
        or      a
        jr      z, 1$
        inc     d
1$:
        ld      c, #VDP_DATA
2$:
        outi
        jr      nz, 2$
        dec     d
        jr      nz, 2$
3$:
        jp      _kz_vdp_release
