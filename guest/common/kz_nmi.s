;; Vertical-blank NMI handler for guest programs (sdasz80).
;;
;; The video chip's interrupt output drives the Z80 NMI: the boot ROM's 0x0066 jumps to the cartridge's slot at
;; 0x8021, which jumps here. Every NMI adds one to kz_frame_count. Reading the status port (0xBF) both acknowledges
;; the interrupt (the chip raises a new edge only after F is cleared) and resets the chip's control-port byte latch,
;; so the handler must not read it while the main program is between the two bytes of a control write: while
;; kz_vdp_busy is non-zero it only counts the frame and sets kz_nmi_deferred, and kz_vdp_release (kz_vdp.c) reads
;; the status later. Otherwise it stores the status in kz_vdp_status (F, 5S, C and the fifth-sprite number as they
;; stood at the end of the frame) and calls kz_nmi_hook when it is set, with every register saved, so the hook can
;; be ordinary C.

        .module kz_nmi
        .globl  _kz_nmi_entry
        .globl  _kz_frame_count
        .globl  _kz_vdp_status
        .globl  _kz_vdp_busy
        .globl  _kz_nmi_deferred
        .globl  _kz_nmi_hook

VDP_CTRL = 0xBF

        .area   _CODE
_kz_nmi_entry:
        push    af
        push    hl
        ld      hl, (_kz_frame_count)
        inc     hl
        ld      (_kz_frame_count), hl
        ld      a, (_kz_vdp_busy)
        or      a
        jr      z, 1$
        ld      a, #1
        ld      (_kz_nmi_deferred), a
        pop     hl
        pop     af
        retn
1$:
        in      a, (VDP_CTRL)
        ld      (_kz_vdp_status), a
        ld      hl, (_kz_nmi_hook)
        ld      a, h
        or      l
        jr      z, 2$
        push    bc
        push    de
        push    ix
        push    iy
        ex      af, af'
        push    af
        exx
        push    bc
        push    de
        push    hl
        exx
        call    3$
        exx
        pop     hl
        pop     de
        pop     bc
        exx
        pop     af
        ex      af, af'
        pop     iy
        pop     ix
        pop     de
        pop     bc
2$:
        pop     hl
        pop     af
        retn
3$:
        jp      (hl)

        .area   _DATA
_kz_frame_count::
        .ds     2
_kz_vdp_status::
        .ds     1
_kz_vdp_busy::
        .ds     1
_kz_nmi_deferred::
        .ds     1
_kz_nmi_hook::
        .ds     2
