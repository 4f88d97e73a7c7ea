/*
 * Placeholder for the adapter's built-in CONFIG client: the 32 KiB cartridge the adapter cartridge device serves
 * when no game image is chosen, until the CONFIG client program exists.
 *
 * It says on screen that it is the placeholder, and shows what the mailbox reports, refreshed every frame:
 *   - the identity at 0xFC09-0xFC0B ("KV" 0x01 when the adapter cartridge painted its mailbox; anything else means
 *     the mailbox does not answer),
 *   - the status flags at 0xFC01 (bit 0: link to the adapter runtime up).
 * It only reads the mailbox area (0xF800-0xFCFF) and never touches the hot spots at 0xFD00-0xFFFF; claim.s puts the
 * claim signature "KORV" at 0xFCFC, and the program keeps clear of 0xF800-0xFFFF.
 *
 * Video: Graphics I, names 0x1800, patterns 0x0000, colours 0x2000, white on dark blue, NMI on for the refresh.
 * Runs on the open boot ROM without BIOS calls.
 */
#include <stdint.h>

#include "kz.h"

#define VRAM_PATTERNS 0x0000
#define VRAM_NAMES 0x1800
#define VRAM_SPRITE_ATTRIBUTES 0x1B00
#define VRAM_COLOURS 0x2000
#define NAME_TABLE_BYTES 768
#define COLOUR_TABLE_BYTES 32
#define WHITE_ON_DARK_BLUE 0xF4
#define SPRITE_LIST_END_Y 0xD0

#define MAILBOX_FLAGS 0xFC01
#define MAILBOX_IDENTITY 0xFC09
#define FLAG_LINK_UP 0x01
#define STATUS_ROW 12
#define VALUE_COLUMN 12

#define READ_ROM(address) (*(volatile const uint8_t*)(address))

static const uint8_t video_registers[8] = {
    0x00,
    KZ_R1_16K,
    VRAM_NAMES / 0x400,
    VRAM_COLOURS / 0x40,
    VRAM_PATTERNS / 0x800,
    VRAM_SPRITE_ATTRIBUTES / 0x80,
    0x00,
    WHITE_ON_DARK_BLUE,
};

static void show_mailbox(void) {
    uint8_t answers = READ_ROM(MAILBOX_IDENTITY) == 'K' && READ_ROM(MAILBOX_IDENTITY + 1) == 'V' &&
                      READ_ROM(MAILBOX_IDENTITY + 2) == 0x01;
    uint8_t flags = READ_ROM(MAILBOX_FLAGS);
    kz_text_print(VALUE_COLUMN, STATUS_ROW, answers ? "answers     " : "no answer   ");
    kz_text_print(VALUE_COLUMN, STATUS_ROW + 1, !answers ? "-           " : (flags & FLAG_LINK_UP) ? "up          "
                                                                                              : "down        ");
}

void main(void) {
    kz_vdp_set_regs(video_registers);
    kz_vdp_fill(VRAM_PATTERNS, 0x00, 0x0800);
    kz_vdp_fill(VRAM_NAMES, ' ', NAME_TABLE_BYTES);
    kz_vdp_fill(VRAM_COLOURS, WHITE_ON_DARK_BLUE, COLOUR_TABLE_BYTES);
    kz_vdp_poke(VRAM_SPRITE_ATTRIBUTES, SPRITE_LIST_END_Y);
    kz_text_load_font(VRAM_PATTERNS);
    kz_text_screen(VRAM_NAMES, 32);

    kz_text_print(4, 3, "KORVANE CONFIG CLIENT");
    kz_text_print(4, 5, "PLACEHOLDER");
    kz_text_print(2, 7, "The CONFIG client program");
    kz_text_print(2, 8, "is not part of this build.");
    kz_text_print(2, STATUS_ROW, "Mailbox:");
    kz_text_print(2, STATUS_ROW + 1, "Link:");
    kz_text_print(2, 17, "Choose a cartridge image");
    kz_text_print(2, 18, "to play a game.");
    show_mailbox();
    kz_vdp_display(1);
    kz_vdp_enable_nmi(1);
    for (;;) {
        kz_wait_frame();
        show_mailbox();
    }
}
