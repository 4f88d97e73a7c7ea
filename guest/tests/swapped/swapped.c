/*
 * Swap target cartridge: an image the adapter runtime streams to the adapter cartridge in the tests, so that after
 * the swap the test can tell that the console runs it. Built twice: `swapped_plain` (no claim signature: the mailbox
 * is disabled after the swap) and `swapped_claim` (SWAPPED_CLAIM defined and claim.s linked: "KORV" at 0xFCFC, the
 * mailbox is kept). The test also appends 8 KiB application pages to `swapped_claim` to make an appbank image.
 *
 * Pattern written to console RAM at 0x7280 (SWAPPED_RESULTS), the done byte last:
 *   +0x00 "SWAP"
 *   +0x04 1 for the claiming build, 0 for the plain one
 *   +0x05 0xFC09-0xFC0B as read (the mailbox identity "KV" 0x01 when the mailbox is painted; 0xFF bytes otherwise)
 *   +0x08 7 bytes at 0xC000 after a read of 0xFD81 (on an appbank image: the start of application page 1)
 *   +0x0F 0x5A: done
 * The read of 0xFD81 selects appbank page 1; on a flat image with the mailbox it only selects a register that
 * does not exist (0x81), which the mailbox ignores. The program lives below 0xC000, clear of the switched window.
 * Runs on the open boot ROM; the screen (Graphics I) says "SWAPPED IN". The NMI stays off.
 */
#include <stdint.h>

#include "kz.h"

#define VRAM_PATTERNS 0x0000
#define VRAM_NAMES 0x1800
#define VRAM_SPRITE_ATTRIBUTES 0x1B00
#define VRAM_COLOURS 0x2000
#define NAME_TABLE_BYTES 768
#define COLOUR_TABLE_BYTES 32
#define BLACK_ON_LIGHT_GREEN 0x13
#define SPRITE_LIST_END_Y 0xD0

#define MAILBOX_IDENTITY 0xFC09
#define APPBANK_SELECT_PAGE1 0xFD81
#define SWITCHED_WINDOW 0xC000
#define PAGE_MARKER_BYTES 7
#define SWAPPED_RESULTS 0x7280
#define DONE 0x5A

#ifdef SWAPPED_CLAIM
#define CLAIMS 1
#else
#define CLAIMS 0
#endif

#define READ_ROM(address) (*(volatile const uint8_t*)(address))

struct results {
    char tag[4];
    uint8_t claims;
    uint8_t identity[3];
    uint8_t page_marker[PAGE_MARKER_BYTES];
    uint8_t done;
};

volatile struct results __at(SWAPPED_RESULTS) results;

static const uint8_t video_registers[8] = {
    0x00,
    KZ_R1_16K,
    VRAM_NAMES / 0x400,
    VRAM_COLOURS / 0x40,
    VRAM_PATTERNS / 0x800,
    VRAM_SPRITE_ATTRIBUTES / 0x80,
    0x00,
    BLACK_ON_LIGHT_GREEN,
};

void main(void) {
    uint8_t i;
    kz_vdp_set_regs(video_registers);
    kz_vdp_fill(VRAM_PATTERNS, 0x00, 0x0800);
    kz_vdp_fill(VRAM_NAMES, ' ', NAME_TABLE_BYTES);
    kz_vdp_fill(VRAM_COLOURS, BLACK_ON_LIGHT_GREEN, COLOUR_TABLE_BYTES);
    kz_vdp_poke(VRAM_SPRITE_ATTRIBUTES, SPRITE_LIST_END_Y);
    kz_text_load_font(VRAM_PATTERNS);
    kz_text_screen(VRAM_NAMES, 32);
    kz_text_print(2, 2, CLAIMS ? "SWAPPED IN (MAILBOX)" : "SWAPPED IN");
    kz_vdp_display(1);

    results.tag[0] = 'S';
    results.tag[1] = 'W';
    results.tag[2] = 'A';
    results.tag[3] = 'P';
    results.claims = CLAIMS;
    for (i = 0; i < 3; ++i)
        results.identity[i] = READ_ROM(MAILBOX_IDENTITY + i);
    (void)READ_ROM(APPBANK_SELECT_PAGE1);
    for (i = 0; i < PAGE_MARKER_BYTES; ++i)
        results.page_marker[i] = READ_ROM(SWITCHED_WINDOW + i);
    results.done = DONE;
}
