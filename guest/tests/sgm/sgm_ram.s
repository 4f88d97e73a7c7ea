;; Super Game Module RAM helpers that must not lean on the stack (sdasz80, sdcccall(1)).
;;
;; sgm_enable_upper_ram: writes 1 to port 0x53, which replaces the console's 1 KiB RAM (mirrored over
;;   0x6000-0x7FFF) with the module's linear 24 KiB at 0x2000-0x7FFF. The program's variables (0x7000) and stack
;;   (below 0x7400) therefore move to different RAM chips mid-flight: the routine keeps its return address in HL
;;   across the switch and then sets the variables up again exactly as the start-up code did (zero _DATA, copy
;;   _INITIALIZER, run the static initialisers). Call it first thing in main, with the video interrupt still off.
;; sgm_walk_test(start, count) -> failures: a non-destructive test of every byte: keeps the byte in A', writes and
;;   reads back 0x55, 0xAA, 0x00 and 0xFF, and puts it back. It touches no other memory, so it may cover the
;;   program's own variables and stack (the NMI must be off). Returns the number of bytes that failed.
;; sgm_pattern_test(start, count) -> failures: writes low byte XOR high byte of each address over the whole range
;;   before reading any of it back, then the same with the complement, so every bit is seen at 0 and at 1 and a
;;   chip that answers at two addresses (a mirror) or not at all shows up. Destroys the range. Returns the number
;;   of mismatched reads.

        .module sgm_ram
        .globl  _sgm_enable_upper_ram
        .globl  _sgm_walk_test
        .globl  _sgm_pattern_test
        .globl  gsinit
        .globl  s__DATA
        .globl  l__DATA
        .globl  s__INITIALIZER
        .globl  s__INITIALIZED
        .globl  l__INITIALIZER

SGM_UPPER_RAM_PORT = 0x53

        .area   _CODE
_sgm_enable_upper_ram::
        pop     hl
        ld      a, #1
        out     (SGM_UPPER_RAM_PORT), a
        push    hl
        .include "init_data.inc"
        jp      gsinit

;; HL = first byte, DE = byte count; returns the failure count in DE.
_sgm_walk_test::
        ld      b, d
        ld      c, e
        ld      de, #0
1$:
        ld      a, b
        or      c
        ret     z
        ld      a, (hl)
        ex      af, af'
        ld      (hl), #0x55
        ld      a, (hl)
        cp      #0x55
        jr      nz, 2$
        ld      (hl), #0xAA
        ld      a, (hl)
        cp      #0xAA
        jr      nz, 2$
        ld      (hl), #0x00
        ld      a, (hl)
        or      a
        jr      nz, 2$
        ld      (hl), #0xFF
        ld      a, (hl)
        inc     a
        jr      z, 3$
2$:
        inc     de
3$:
        ex      af, af'
        ld      (hl), a
        inc     hl
        dec     bc
        jr      1$

;; HL = first byte, DE = byte count (not 0); returns the mismatch count in DE. BC' counts the mismatches.
_sgm_pattern_test::
        exx
        ld      bc, #0
        exx
        xor     a
        call    pattern_pass
        ld      a, #0xFF
        call    pattern_pass
        exx
        push    bc
        exx
        pop     de
        ret

;; A = value XORed into every pattern byte; HL and DE are kept.
pattern_pass:
        push    hl
        push    de
        ld      b, d
        ld      c, e
        ld      d, a
        push    hl
        push    bc
1$:
        ld      a, l
        xor     h
        xor     d
        ld      (hl), a
        inc     hl
        dec     bc
        ld      a, b
        or      c
        jr      nz, 1$
        pop     bc
        pop     hl
2$:
        ld      a, l
        xor     h
        xor     d
        cp      (hl)
        jr      z, 3$
        exx
        inc     bc
        exx
3$:
        inc     hl
        dec     bc
        ld      a, b
        or      c
        jr      nz, 2$
        pop     de
        pop     hl
        ret
