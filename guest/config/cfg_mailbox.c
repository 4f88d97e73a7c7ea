/* The CONFIG client's mailbox driver: KorvBus transactions with the adapter runtime through the adapter cartridge's
 * read-only mailbox.
 *
 * The console cannot write to its cartridge, so every byte goes out as a read of a hot address:
 *   0xFD00 + r   select register r          0xFE00 + v   write v to the selected register
 *   0xFF00 + b   append b to the transmit buffer (parameters first: size byte then value bytes, low first; payload)
 * Registers: 0 device, 1 command, 2 parameter count, 5 empty the transmit buffer, 16 sequence number (a new non-zero
 * number runs the transaction), 17 = 0xB5 arms the swap of a received image. The read that writes register 16
 * returns only when the reply is painted: 0xFC00 then holds the sequence number, 0xFC02 the status, 0xFC03 the reply
 * command (0x06 done, 0x15 refused) and 0xF800 the reply payload with its length at 0xFC04.
 *
 * Images streamed by the runtime while it answers a mount are reported at 0xFC06 (state), 0xFC07 (percent), 0xFC08
 * (error) and 0xFC16/0xFC19 (bytes received / expected). Reading 0xFDFE after arming swaps the image under the CPU,
 * so that read runs from console RAM and the program then restarts through the boot ROM at 0x0000.
 *
 * Not handled: replies longer than the 1,024-byte window (the runtime's are at most 378 bytes). */
#include "config.h"

#define HOT_SELECT 0xFD00
#define HOT_WRITE 0xFE00
#define HOT_APPEND 0xFF00
#define MB_SEQUENCE 0xFC00
#define MB_STATUS 0xFC02
#define MB_REPLY_COMMAND 0xFC03
#define REGISTER_DEVICE 0
#define REGISTER_COMMAND 1
#define REGISTER_PARAM_COUNT 2
#define REGISTER_CLEAR_TRANSMIT 5
#define REGISTER_SEQUENCE 16
#define REGISTER_ARM_SWAP 17
#define ARM_SWAP_KEY 0xB5
#define SWAP_TRIGGER 0xFDFE
#define ADAPTER_DEVICE 0x70
#define REPLY_REFUSED 0x15
#define MAX_PARAMETERS 8

static uint8_t sequence;
static uint8_t parameter_count;
static uint8_t swap_routine[6];

static void hot(uint16_t address) {
    (void)ROM8(address);
}

static void set_register(uint8_t reg, uint8_t value) {
    hot(HOT_SELECT + reg);
    hot(HOT_WRITE + value);
}

void mb_begin(void) {
    set_register(REGISTER_CLEAR_TRANSMIT, 0);
    parameter_count = 0;
}

void mb_byte(uint8_t value) {
    hot(HOT_APPEND + value);
}

void mb_param8(uint8_t value) {
    mb_byte(1);
    mb_byte(value);
    ++parameter_count;
}

void mb_param16(uint16_t value) {
    mb_byte(2);
    mb_byte((uint8_t)value);
    mb_byte((uint8_t)(value >> 8));
    ++parameter_count;
}

void mb_bytes(const uint8_t* bytes, uint16_t count) {
    while (count--)
        mb_byte(*bytes++);
}

void mb_text(const char* text, uint8_t field) {
    uint8_t sent = 0;
    while (*text && (field == 0 || sent < field - 1)) {
        mb_byte((uint8_t)*text++);
        ++sent;
    }
    do {
        mb_byte(0);
        ++sent;
    } while (sent < field);
}

uint8_t mb_run(uint8_t command) {
    uint8_t status;
    set_register(REGISTER_DEVICE, ADAPTER_DEVICE);
    set_register(REGISTER_COMMAND, command);
    set_register(REGISTER_PARAM_COUNT, parameter_count > MAX_PARAMETERS ? MAX_PARAMETERS : parameter_count);
    if (++sequence == 0) /* 0 never starts a transaction */
        sequence = 1;
    set_register(REGISTER_SEQUENCE, sequence);
    if (ROM8(MB_SEQUENCE) != sequence) return MB_SILENT;
    status = ROM8(MB_STATUS);
    if (status != 0) return status;
    return ROM8(MB_REPLY_COMMAND) == REPLY_REFUSED ? MB_REFUSED : MB_OK;
}

uint16_t mb_reply_length(void) {
    return ROM8(MB_REPLY_LENGTH) | ((uint16_t)ROM8(MB_REPLY_LENGTH + 1) << 8);
}

uint8_t mb_link_up(void) {
    return ROM8(MB_FLAGS) & 1;
}

const char* mb_error_text(uint8_t result) {
    switch (result) {
        case MB_OK: return "DONE";
        case MB_NO_LINK: return "NO LINK TO THE ADAPTER RUNTIME";
        case MB_TIMEOUT: return "TIME-OUT: THE RUNTIME IS SILENT";
        case MB_BAD_FRAME: return "BAD REPLY OR BAD REQUEST";
        case MB_TOO_BIG: return "REPLY TOO BIG";
        case MB_REFUSED: return "REFUSED BY THE RUNTIME";
        default: return "NO MAILBOX: NOT AN ADAPTER";
    }
}

const char* mb_download_error_text(uint8_t error) {
    switch (error) {
        case 1: return "IMAGE SIZE FITS NO MAPPER"; /* the gate refuses sizes, not only big ones */
        case 2: return "DOWNLOAD TRUNCATED: ABORTED";
        case 3: return "NO MAPPER FITS THIS IMAGE";
        default: return "DOWNLOAD FAILED";
    }
}

/* LD A,(0xFDFE) ; JP 0x0000 — from RAM, because the read replaces the cartridge under the CPU. */
static const uint8_t swap_routine_code[6] = {0x3A, SWAP_TRIGGER & 0xFF, SWAP_TRIGGER >> 8, 0xC3, 0x00, 0x00};

void mb_swap_and_restart(void) {
    uint8_t i;
    kz_vdp_enable_nmi(0);
    for (i = 0; i < sizeof swap_routine; ++i)
        swap_routine[i] = swap_routine_code[i];
    set_register(REGISTER_ARM_SWAP, ARM_SWAP_KEY);
    ((void (*)(void))swap_routine)();
}
