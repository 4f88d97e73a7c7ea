;; Cartridge start-up for guest programs (sdasz80).
;;
;; The cartridge header at CPU 0x8000, in the layout every ColecoVision cartridge uses:
;;   0x8000  0x55 0xAA   "skip the title screen" signature (0xAA 0x55 would ask for it; our boot ROM has none)
;;   0x8002  sprite name table pointer     } used only by the console BIOS's own helper routines, which the open
;;   0x8004  sprite order table pointer    } boot ROM does not offer; kept zero
;;   0x8006  work buffer pointer           }
;;   0x8008  controller map pointer        }
;;   0x800A  start address (here: kz_start)
;;   0x800C, 0x800F, ... 0x801E   jump slots for RST 08h, 10h, 18h, 20h, 28h, 30h, 38h (the boot ROM's restart
;;           vectors jump here); each goes through the RAM hook table kz_rst_hooks (7 words; zero = return at once)
;;   0x8021  jump slot for the NMI (the boot ROM's 0x0066 jumps here): kz_nmi_entry of kz_nmi.s
;; Then _CODE begins at --code-loc 0x8024 with kz_start: stack at the top of the 1 KiB console RAM (0x7000-0x73FF,
;; mirrored over 0x6000-0x7FFF), _DATA zeroed, _INITIALIZER copied to _INITIALIZED, static initialisers run, main.
;; If main returns the program parks in a HALT loop (the NMI keeps running).

        .module crt0
        .globl  _main
        .globl  _kz_nmi_entry
        .globl  _kz_rst_hooks
        .globl  kz_start

        .area   _HEADER (ABS)
        .org    0x8000
        .db     0x55, 0xAA
        .dw     0x0000, 0x0000, 0x0000, 0x0000
        .dw     kz_start
        jp      rst08
        jp      rst10
        jp      rst18
        jp      rst20
        jp      rst28
        jp      rst30
        jp      rst38
        jp      _kz_nmi_entry

        ;; Area order decides placement: code and its constant data in ROM, then variables in RAM.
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
kz_start:
        di
        ld      sp, #0x7400
        .include "init_data.inc"
        call    gsinit
        call    _main
3$:
        halt
        jr      3$

;; RST n: HL = hook, then "return" into it with every register as the caller left it.
rst08:  push    hl
        ld      hl, (_kz_rst_hooks + 0)
        jr      rst_go
rst10:  push    hl
        ld      hl, (_kz_rst_hooks + 2)
        jr      rst_go
rst18:  push    hl
        ld      hl, (_kz_rst_hooks + 4)
        jr      rst_go
rst20:  push    hl
        ld      hl, (_kz_rst_hooks + 6)
        jr      rst_go
rst28:  push    hl
        ld      hl, (_kz_rst_hooks + 8)
        jr      rst_go
rst30:  push    hl
        ld      hl, (_kz_rst_hooks + 10)
        jr      rst_go
rst38:  push    hl
        ld      hl, (_kz_rst_hooks + 12)
rst_go:
        push    af
        ld      a, h
        or      l
        jr      z, rst_none
        pop     af
        ex      (sp), hl
        ret
rst_none:
        pop     af
        pop     hl
        ret

        .area   _GSINIT
gsinit::
        .area   _GSFINAL
        ret

        .area   _DATA
_kz_rst_hooks::
        .ds     14
