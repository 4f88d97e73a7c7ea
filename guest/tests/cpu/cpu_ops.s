;; Instruction snippets and the register harness of the "cpu" test cartridge (sdasz80).
;;
;; _cpu_exec(case): HL points at { routine, AF, BC, DE, HL } (five little-endian words). It loads the four register
;; pairs, calls the routine (each snippet below ends in RET) and stores AF, BC, DE, HL as they come back in
;; _cpu_out. IX and IY are saved for the C compiler, so snippets may use them freely. The expected results live in
;; cpu_main.c; they were worked out by hand from the Zilog Z80 CPU User Manual's instruction pages.

        .module cpu_ops
        .globl  _cpu_out
        .globl  _cpu_buf
        .globl  _cpu_rst_seen
        .globl  _kz_frame_count

        .area   _CODE

_cpu_exec::
        push    ix
        push    iy
        push    hl
        pop     ix
        ld      e, 0(ix)
        ld      d, 1(ix)
        ld      (cpu_target), de
        ld      c, 2(ix)
        ld      b, 3(ix)
        push    bc
        ld      c, 4(ix)
        ld      b, 5(ix)
        ld      e, 6(ix)
        ld      d, 7(ix)
        ld      l, 8(ix)
        ld      h, 9(ix)
        pop     af
        call    cpu_call
        ld      (_cpu_out + 6), hl
        ld      (_cpu_out + 4), de
        ld      (_cpu_out + 2), bc
        push    af
        pop     hl
        ld      (_cpu_out + 0), hl
        pop     iy
        pop     ix
        ret
cpu_call:
        push    hl
        ld      hl, (cpu_target)
        ex      (sp), hl
        ret

;; ---- DAA, 16-bit ADC/SBC ----
_op_daa::
        daa
        ret
_op_adc_hl_de::
        adc     hl, de
        ret
_op_sbc_hl_de::
        sbc     hl, de
        ret

;; ---- RLD / RRD on the byte in B (through _cpu_buf); HL is kept ----
_op_rld::
        push    hl
        ld      hl, #_cpu_buf
        ld      (hl), b
        rld
        ld      b, (hl)
        pop     hl
        ret
_op_rrd::
        push    hl
        ld      hl, #_cpu_buf
        ld      (hl), b
        rrd
        ld      b, (hl)
        pop     hl
        ret

;; ---- block instructions: HL, DE, BC come from the case ----
_op_ldir::
        ldir
        ret
_op_lddr::
        lddr
        ret
_op_ldi::
        ldi
        ret
_op_cpir::
        cpir
        ret

;; ---- IX / IY forms ----
_op_ix_load_add::                       ; A = B + C through (IX+2) and (IX-1)
        ld      ix, #_cpu_buf + 8
        ld      2(ix), b
        ld      -1(ix), c
        ld      a, 2(ix)
        add     a, -1(ix)
        ret
_op_iy_inc::                            ; (IY-128) = 0x7F, INC it, A = result
        ld      iy, #_cpu_buf + 128
        ld      -128(iy), #0x7F
        inc     -128(iy)
        ld      a, -128(iy)
        ret
_op_ix_add_bc::                         ; HL = 0x1000 + BC through ADD IX,BC
        ld      ix, #0x1000
        add     ix, bc
        push    ix
        pop     hl
        ret
_op_iy_bit7::                           ; BIT 7,(IY+5) of the byte in B
        ld      iy, #_cpu_buf
        ld      5(iy), b
        bit     7, 5(iy)
        ret
_op_ix_ex_sp::                          ; EX (SP),IX: DE = old IX (0x1234), HL = the word pushed from BC
        push    bc
        ld      ix, #0x1234
        ex      (sp), ix
        pop     de
        push    ix
        pop     hl
        ret
_op_ix_rlc::                            ; RLC (IX+3) of the byte in B, C = result
        ld      ix, #_cpu_buf
        ld      3(ix), b
        rlc     3(ix)
        ld      c, 3(ix)
        ret

;; ---- exchanges ----
_op_ex_de_hl::
        ex      de, hl
        ret
_op_exx_load::                          ; fill the alternate set; the main set must come back untouched
        exx
        ld      bc, #0x0B0B
        ld      de, #0x0D0D
        ld      hl, #0x0404
        exx
        ret
_op_exx_fetch::                         ; main set = alternate set
        exx
        push    bc
        push    de
        push    hl
        exx
        pop     hl
        pop     de
        pop     bc
        ret
_op_ex_af_load::                        ; AF' = BC, main AF untouched
        ex      af, af'
        push    bc
        pop     af
        ex      af, af'
        ret
_op_ex_af_fetch::                       ; BC = AF'
        ex      af, af'
        push    af
        ex      af, af'
        pop     bc
        ret
_op_ex_sp_hl::                          ; EX (SP),HL: HL = 0x5555, DE = old HL
        ld      de, #0x5555
        push    de
        ex      (sp), hl
        pop     de
        ret

;; ---- restarts: each RST goes 0x00n8 (boot ROM) -> cartridge slot -> kz_rst_hooks[i] -> handler i ----
;; uint8_t cpu_rst_all(void): 0 when BC, DE, HL and the flags survived all seven round trips.
_cpu_rst_all::
        ld      bc, #0x1234
        ld      de, #0x5678
        ld      hl, #0x9ABC
        scf
        rst     0x08
        rst     0x10
        rst     0x18
        rst     0x20
        rst     0x28
        rst     0x30
        rst     0x38
        ld      a, #1
        ret     nc
        ld      a, b
        cp      #0x12
        jr      nz, 1$
        ld      a, c
        cp      #0x34
        jr      nz, 1$
        ld      a, d
        cp      #0x56
        jr      nz, 1$
        ld      a, e
        cp      #0x78
        jr      nz, 1$
        ld      a, h
        cp      #0x9A
        jr      nz, 1$
        ld      a, l
        cp      #0xBC
        jr      nz, 1$
        xor     a
        ret
1$:
        ld      a, #1
        ret

        .macro  RST_HANDLER bit
        push    af
        ld      a, (_cpu_rst_seen)
        or      #bit
        ld      (_cpu_rst_seen), a
        pop     af
        ret
        .endm
_cpu_rst_handler0::
        RST_HANDLER 0x01
_cpu_rst_handler1::
        RST_HANDLER 0x02
_cpu_rst_handler2::
        RST_HANDLER 0x04
_cpu_rst_handler3::
        RST_HANDLER 0x08
_cpu_rst_handler4::
        RST_HANDLER 0x10
_cpu_rst_handler5::
        RST_HANDLER 0x20
_cpu_rst_handler6::
        RST_HANDLER 0x40

;; ---- NMI and HALT ----
;; void cpu_halt(void): one HALT; only the NMI can end it on this console.
_cpu_halt::
        halt
        ret
;; uint8_t cpu_nmi_iff(uint8_t enable): EI or DI, HALT until the NMI, then LD A,I: returns 1 when P/V (= IFF2)
;; is set. RETN copies IFF2 back to IFF1, so the state chosen before the NMI must be the one seen after it.
_cpu_nmi_iff::
        or      a
        jr      z, 1$
        ei
        jr      2$
1$:
        di
2$:
        halt
        ld      a, i
        ld      a, #0
        jp      po, 3$
        inc     a
3$:
        di
        ret

        .area   _DATA
cpu_target:
        .ds     2
