;; ADAM-mode AdamNet request runner (sdasz80): the 32 KiB image of the ADAM's lower half (memory control code 0,
;; running from 0x0000 after reset with internal RAM in the upper half). It plays the part of the ADAM's operating
;; system towards the AdamNet controller: for each request of a table that the test writes into RAM it fills a
;; device control block (DCB) of the parameter control block (PCB) at 0xFEC0, starts it by writing the command byte
;; last, polls the DCB's status byte until bit 7 is set, retries a failed request (0x9B) like the operating system
;; retries a block read, and records the outcome.
;;
;; RAM interface (all in the upper half):
;;   0xC001  go: the runner waits until the test stores 0x5A here (so a peer can connect and the reset its first
;;           connection requests can pass before any request is made)
;;   0xC002  done: 0xA5 once every request has been run, then the CPU halts with interrupts disabled
;;   0xC000  number of requests;  0xC010 + 16 i  request i:
;;           +0 command (1 status, 2 reset, 3 write, 4 read), +1 device, +2/+3 buffer, +4/+5 length,
;;           +6..+9 block number (low first), +10 attempts allowed (1 = no retry)
;;   0xD000 + 8 i  result i: +0 final DCB status, +1/+2 DCB length after completion, +3 attempts made,
;;           +4..+7 DCB +17..+20 (maximum message length, device type, device status)
;; No interrupts are used: the video chip's NMI stays off after reset.
;;
;; The image begins like a cartridge (0xAA 0x55, a start-address word at +0x0A) because the guest image registry's
;; checks expect that of every image but the boot ROM. As code the two signature bytes are harmless (XOR D; LD D,L)
;; and a jump steps over the rest of the header.

        .module adamnet_runner

REQ_COUNT       = 0xC000
GO_FLAG         = 0xC001
DONE_FLAG       = 0xC002
REQ_TABLE       = 0xC010
REQ_BYTES       = 16
RESULTS         = 0xD000
RESULT_BYTES    = 8
GO_VALUE        = 0x5A
DONE_VALUE      = 0xA5
STACK_TOP       = 0xFE00
PCB             = 0xFEC0
DCB             = 0xFEC4            ; the PCB's first DCB
DCB_FAILED      = 0x9B

        .area   _HEADER (ABS)
        .org    0x0000
        .db     0xAA, 0x55          ; cartridge-style signature (see above)
        jp      start
        .org    0x000A
        .dw     0x800C              ; start-address word of the cartridge-style header; never used here
        .org    0x0010
start:
        di
        ld      sp,#STACK_TOP
        xor     a
        ld      (DONE_FLAG),a
wait_go:
        ld      a,(GO_FLAG)
        cp      #GO_VALUE
        jr      nz,wait_go
        ld      a,(REQ_COUNT)
        or      a
        jp      z,finished
        ld      b,a
        ld      ix,#REQ_TABLE
        ld      iy,#RESULTS
next_request:
        ld      c,#0                ; attempts made
attempt:
        xor     a
        ld      (PCB),a             ; PCB idle: no PCB command pending
        inc     a
        ld      (PCB+3),a           ; one DCB
        ld      a,2(ix)
        ld      (DCB+1),a           ; buffer
        ld      a,3(ix)
        ld      (DCB+2),a
        ld      a,4(ix)
        ld      (DCB+3),a           ; length
        ld      a,5(ix)
        ld      (DCB+4),a
        ld      a,6(ix)
        ld      (DCB+5),a           ; block number
        ld      a,7(ix)
        ld      (DCB+6),a
        ld      a,8(ix)
        ld      (DCB+7),a
        ld      a,9(ix)
        ld      (DCB+8),a
        ld      a,1(ix)
        ld      (DCB+16),a          ; device
        xor     a
        ld      (DCB+17),a
        ld      (DCB+18),a
        ld      (DCB+19),a
        ld      (DCB+20),a
        ld      a,0(ix)
        ld      (DCB),a             ; the command last: the request starts here
poll:
        ld      a,(DCB)
        bit     7,a
        jr      z,poll
        inc     c
        cp      #DCB_FAILED
        jr      nz,record
        ld      a,c
        cp      10(ix)
        jr      c,attempt           ; attempts made < allowed: try again
        ld      a,#DCB_FAILED
record:
        ld      0(iy),a
        ld      a,(DCB+3)
        ld      1(iy),a
        ld      a,(DCB+4)
        ld      2(iy),a
        ld      3(iy),c
        ld      a,(DCB+17)
        ld      4(iy),a
        ld      a,(DCB+18)
        ld      5(iy),a
        ld      a,(DCB+19)
        ld      6(iy),a
        ld      a,(DCB+20)
        ld      7(iy),a
        ld      de,#REQ_BYTES
        add     ix,de
        ld      de,#RESULT_BYTES
        add     iy,de
        dec     b
        jp      nz,next_request
finished:
        ld      a,#DONE_VALUE
        ld      (DONE_FLAG),a
halted:
        halt
        jr      halted

        ;; The linker expects the usual relocatable areas; this program keeps everything in _HEADER.
        .area   _CODE
        .area   _DATA
