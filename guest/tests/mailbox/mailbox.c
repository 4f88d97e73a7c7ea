/*
 * Mailbox test cartridge: drives the adapter cartridge's mailbox from the console side, the way a client program
 * does, and copies what it reads back into console RAM for the test to check (tests/adapter/mailbox_e2e_test.cpp).
 *
 * 1. A scripted transaction (sequence number 0x2A): empty the transmit buffer (reads of 0xFD05 and 0xFE00); append
 *    three parameters (size byte, then the value bytes, least significant first) and the payload by reads of
 *    0xFF00 + byte; set register 0 (device 0x70), 1 (command 0xE2) and 2 (parameter count 3) by reads of 0xFD0r
 *    then 0xFE00 + value; select register 16 and write the sequence number. The read that writes it returns only
 *    when the reply is painted, so the program reads the results at once.
 * 2. A second transaction (sequence 0x2B): device 0x70, command 0xF8 (mount image), no parameters or payload. The
 *    runtime may stream an image over the data block channel while it answers. Then the download state at 0xFC06
 *    decides: 2 (image ready) -> arm the swap (register 17 = 0xB5), read 0xFDFE from a routine in RAM (the ROM
 *    under the CPU changes with that read) and restart through the boot ROM at 0x0000, which starts the new image;
 *    anything else -> stop here.
 *
 * Results, console RAM from 0x7200 (MAILBOX_RESULTS):
 *   +0x00 progress: 0xA1 first transaction read back, 0xA2 second transaction done and no image ready,
 *                   0xA3 image ready, swap triggered (never seen: the new image runs instead)
 *   +0x01 0xFC00 (last sequence)   +0x02 0xFC02 (status)   +0x03 0xFC03 (reply byte)
 *   +0x04 0xFC04-0xFC05 (reply length, little-endian)      +0x06 0xFC01 (status flags)
 *   +0x07 0xFC09-0xFC0B (identity "KV" 0x01)
 *   +0x0A 0xFC06 (download state after the second transaction)  +0x0B 0xFC08 (download error)
 *   +0x0C 0xFC07 (download percent)  +0x0D 0xFC00 after the second transaction  +0x0E its status 0xFC02
 *   +0x10 the first 64 bytes of the reply at 0xF800
 * claim.s puts the claim signature at 0xFCFC; nothing else lives in 0xF800-0xFFFF. The screen (Graphics I) shows
 * the same values for a person watching. Runs on the open boot ROM without BIOS calls; the NMI stays off.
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

#define HOT_SELECT 0xFD00
#define HOT_WRITE 0xFE00
#define HOT_APPEND 0xFF00
#define REGISTER_DEVICE 0
#define REGISTER_COMMAND 1
#define REGISTER_PARAM_COUNT 2
#define REGISTER_CLEAR_TRANSMIT 5
#define REGISTER_SEQUENCE 16
#define REGISTER_ARM_SWAP 17
#define ARM_SWAP_KEY 0xB5
#define SWAP_TRIGGER 0xFDFE

#define MAILBOX_REPLY 0xF800
#define MAILBOX_SEQUENCE 0xFC00
#define MAILBOX_FLAGS 0xFC01
#define MAILBOX_STATUS 0xFC02
#define MAILBOX_REPLY_BYTE 0xFC03
#define MAILBOX_REPLY_LENGTH 0xFC04
#define MAILBOX_DOWNLOAD_STATE 0xFC06
#define MAILBOX_DOWNLOAD_PERCENT 0xFC07
#define MAILBOX_DOWNLOAD_ERROR 0xFC08
#define MAILBOX_IDENTITY 0xFC09
#define DOWNLOAD_READY 2

#define FIRST_DEVICE 0x70
#define FIRST_COMMAND 0xE2
#define FIRST_SEQUENCE 0x2A
#define MOUNT_COMMAND 0xF8
#define SECOND_SEQUENCE 0x2B

#define MAILBOX_RESULTS 0x7200
#define RESULT_REPLY_BYTES 64
#define PROGRESS_FIRST_DONE 0xA1
#define PROGRESS_NO_IMAGE 0xA2
#define PROGRESS_SWAPPING 0xA3

#define READ_ROM(address) (*(volatile const uint8_t*)(address))

struct results {
    uint8_t progress;
    uint8_t sequence;
    uint8_t status;
    uint8_t reply_byte;
    uint8_t reply_length[2];
    uint8_t flags;
    uint8_t identity[3];
    uint8_t download_state;
    uint8_t download_error;
    uint8_t download_percent;
    uint8_t second_sequence;
    uint8_t second_status;
    uint8_t unused;
    uint8_t reply[RESULT_REPLY_BYTES];
};

static volatile struct results __at(MAILBOX_RESULTS) results;

/* Parameters as size byte then value bytes, least significant first: 1-byte 0x03, 2-byte 0x1234, 4-byte
 * 0xDEADBEEF. The payload carries the SLIP END and ESC bytes (0xC0, 0xDB) on purpose. */
static const uint8_t parameter_bytes[] = {1, 0x03, 2, 0x34, 0x12, 4, 0xEF, 0xBE, 0xAD, 0xDE};
static const uint8_t payload_bytes[] = {'/', 'g', 'a', 'm', 'e', 's', '/', 0xC0, 0xDB, 'x'};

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

/* LD A,(0xFDFE) ; JP 0x0000 — run from RAM: the read swaps the cartridge under the CPU. */
static uint8_t swap_routine[6];
static const uint8_t swap_routine_code[6] = {0x3A, SWAP_TRIGGER & 0xFF, SWAP_TRIGGER >> 8, 0xC3, 0x00, 0x00};

static void hot_read(uint16_t address) {
    (void)READ_ROM(address);
}

static void set_register(uint8_t reg, uint8_t value) {
    hot_read(HOT_SELECT + reg);
    hot_read(HOT_WRITE + value);
}

static void append(const uint8_t* bytes, uint8_t count) {
    uint8_t i;
    for (i = 0; i < count; ++i)
        hot_read(HOT_APPEND + bytes[i]);
}

static void clear_transmit(void) {
    hot_read(HOT_SELECT + REGISTER_CLEAR_TRANSMIT);
    hot_read(HOT_WRITE);
}

static void show(uint8_t row, const char* label, uint8_t value) {
    kz_text_print(2, row, label);
    kz_text_hex8(20, row, value);
}

static void first_transaction(void) {
    uint8_t i;
    clear_transmit();
    append(parameter_bytes, sizeof parameter_bytes);
    append(payload_bytes, sizeof payload_bytes);
    set_register(REGISTER_DEVICE, FIRST_DEVICE);
    set_register(REGISTER_COMMAND, FIRST_COMMAND);
    set_register(REGISTER_PARAM_COUNT, 3);
    set_register(REGISTER_SEQUENCE, FIRST_SEQUENCE);

    results.sequence = READ_ROM(MAILBOX_SEQUENCE);
    results.status = READ_ROM(MAILBOX_STATUS);
    results.reply_byte = READ_ROM(MAILBOX_REPLY_BYTE);
    results.reply_length[0] = READ_ROM(MAILBOX_REPLY_LENGTH);
    results.reply_length[1] = READ_ROM(MAILBOX_REPLY_LENGTH + 1);
    results.flags = READ_ROM(MAILBOX_FLAGS);
    for (i = 0; i < 3; ++i)
        results.identity[i] = READ_ROM(MAILBOX_IDENTITY + i);
    for (i = 0; i < RESULT_REPLY_BYTES; ++i)
        results.reply[i] = READ_ROM(MAILBOX_REPLY + i);
    results.progress = PROGRESS_FIRST_DONE;

    show(3, "Sequence", results.sequence);
    show(4, "Status", results.status);
    show(5, "Reply byte", results.reply_byte);
    show(6, "Reply length", results.reply_length[0]);
}

static void second_transaction(void) {
    uint8_t i;
    clear_transmit();
    set_register(REGISTER_DEVICE, FIRST_DEVICE);
    set_register(REGISTER_COMMAND, MOUNT_COMMAND);
    set_register(REGISTER_PARAM_COUNT, 0);
    set_register(REGISTER_SEQUENCE, SECOND_SEQUENCE);

    results.second_sequence = READ_ROM(MAILBOX_SEQUENCE);
    results.second_status = READ_ROM(MAILBOX_STATUS);
    results.download_state = READ_ROM(MAILBOX_DOWNLOAD_STATE);
    results.download_error = READ_ROM(MAILBOX_DOWNLOAD_ERROR);
    results.download_percent = READ_ROM(MAILBOX_DOWNLOAD_PERCENT);
    show(8, "Download state", results.download_state);
    show(9, "Download error", results.download_error);

    if (results.download_state != DOWNLOAD_READY) {
        results.progress = PROGRESS_NO_IMAGE;
        return;
    }
    results.progress = PROGRESS_SWAPPING;
    for (i = 0; i < sizeof swap_routine; ++i)
        swap_routine[i] = swap_routine_code[i];
    set_register(REGISTER_ARM_SWAP, ARM_SWAP_KEY);
    ((void (*)(void))swap_routine)();
}

void main(void) {
    kz_vdp_set_regs(video_registers);
    kz_vdp_fill(VRAM_PATTERNS, 0x00, 0x0800);
    kz_vdp_fill(VRAM_NAMES, ' ', NAME_TABLE_BYTES);
    kz_vdp_fill(VRAM_COLOURS, WHITE_ON_DARK_BLUE, COLOUR_TABLE_BYTES);
    kz_vdp_poke(VRAM_SPRITE_ATTRIBUTES, SPRITE_LIST_END_Y);
    kz_text_load_font(VRAM_PATTERNS);
    kz_text_screen(VRAM_NAMES, 32);
    kz_text_print(2, 1, "MAILBOX TEST");
    kz_vdp_display(1);

    first_transaction();
    second_transaction();
}
