;; The mailbox claim signature: "KORV" at CPU 0xFCFC (image offset 0x7CFC). The adapter cartridge runs the mailbox
;; only for images that carry it; the mailbox area around it (0xF800-0xFFFF) is left free by the program.
        .module claim
        .area   _CLAIM (ABS)
        .org    0xFCFC
        .ascii  "KORV"
