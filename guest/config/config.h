/* The CONFIG client's internal interface: the mailbox driver (cfg_mailbox.c), the screen toolkit (cfg_ui.c) and the
 * screens (config.c, cfg_screens.c). See config.c for the program as a whole. */
#ifndef CONFIG_H
#define CONFIG_H

#include <stdint.h>

#include "kz.h"

#define ROM8(address) (*(volatile const uint8_t*)(address))

/* ---- mailbox (cfg_mailbox.c) ---- */
#define MB_REPLY 0xF800 /* reply payload window, 1,024 bytes */
#define MB_FLAGS 0xFC01 /* bit 0: link up */
#define MB_REPLY_LENGTH 0xFC04
#define MB_DL_STATE 0xFC06 /* 0 idle, 1 receiving, 2 image ready, 128 failed */
#define MB_DL_PERCENT 0xFC07
#define MB_DL_ERROR 0xFC08    /* 1 too big, 2 truncated, 3 no mapper fits */
#define MB_DL_RECEIVED 0xFC16 /* 24-bit */
#define MB_DL_EXPECTED 0xFC19 /* 24-bit */
#define DL_READY 2
#define DL_FAILED 128

/* Results of mb_run: the mailbox's own transaction status 1-4, or one of these. */
#define MB_OK 0
#define MB_NO_LINK 1
#define MB_TIMEOUT 2
#define MB_BAD_FRAME 3
#define MB_TOO_BIG 4
#define MB_REFUSED 5 /* the runtime answered 0x15 */
#define MB_SILENT 6  /* the mailbox never painted our sequence number: no adapter cartridge */

/* Adapter commands (device 0x70). */
#define CMD_GET_ADAPTERCONFIG 0xE8
#define CMD_READ_APPKEY 0xDD
#define CMD_WRITE_APPKEY 0xDE
#define CMD_CONFIG_BOOT 0xD9
#define CMD_COPY_FILE 0xD8
#define CMD_NEW_DISK 0xE7
#define CMD_SET_DIRECTORY_POSITION 0xE4
#define CMD_UNMOUNT_IMAGE 0xE9
#define CMD_WRITE_DEVICE_SLOTS 0xF1
#define CMD_READ_DEVICE_SLOTS 0xF2
#define CMD_READ_HOST_SLOTS 0xF4
#define CMD_CLOSE_DIRECTORY 0xF5
#define CMD_READ_DIR_ENTRY 0xF6
#define CMD_OPEN_DIRECTORY 0xF7
#define CMD_MOUNT_IMAGE 0xF8
#define CMD_MOUNT_HOST 0xF9
#define CMD_GET_WIFISTATUS 0xFA
#define CMD_SET_SSID 0xFB
#define CMD_GET_SCAN_RESULT 0xFC
#define CMD_SCAN_NETWORKS 0xFD
#define CMD_GET_SSID 0xFE

void mb_begin(void);           /* empty the transmit buffer */
void mb_param8(uint8_t value); /* parameters first ... */
void mb_param16(uint16_t value);
void mb_byte(uint8_t value); /* ... then the payload */
void mb_bytes(const uint8_t* bytes, uint16_t count);
void mb_text(const char* text, uint8_t field); /* text, NUL-padded to field bytes (0: text and one NUL) */
uint8_t mb_run(uint8_t command);               /* → MB_OK or an error above */
uint16_t mb_reply_length(void);
uint8_t mb_link_up(void);
const char* mb_error_text(uint8_t result);
const char* mb_download_error_text(uint8_t error);
void mb_swap_and_restart(void); /* arm the swap, read 0xFDFE from RAM, restart at 0x0000 */

/* ---- screen toolkit (cfg_ui.c) ---- */
#define SCREEN_COLUMNS 32
#define STYLE_NORMAL 0
#define STYLE_BAR 1   /* black on cyan: title bar, cursor bar */
#define STYLE_ALERT 2 /* white on dark red, capitals only: errors */
#define STYLE_GOOD 3  /* green marker glyphs */

#define ICON_FOLDER 1
#define ICON_CART 2
#define ICON_DISK 3
#define ICON_ARROW 4
#define ICON_HOST 5
#define ICON_SLOT 6
#define GLYPH_BAR_FULL 8
#define GLYPH_BAR_EMPTY 9
#define GLYPH_RULE 16

#define ROW_TITLE 0
#define ROW_STATUS 22
#define ROW_HELP 23

/* Input events: one per call of ui_event. */
#define EV_NONE 0
#define EV_UP 1
#define EV_DOWN 2
#define EV_LEFT 3
#define EV_RIGHT 4
#define EV_CHOOSE 5 /* left fire */
#define EV_BACK 6   /* right fire */
#define EV_STAR 7
#define EV_HASH 8
#define EV_DIGIT 10 /* EV_DIGIT + 0..9 */

void ui_init(void);
void ui_screen(const char* title, const char* help); /* clear, title bar, help line */
void ui_clear_rows(uint8_t first, uint8_t last);
void ui_put(uint8_t x, uint8_t y, const char* text, uint8_t width, uint8_t style); /* padded/cut to width */
void ui_put_n(uint8_t x, uint8_t y, const char* text, uint8_t length, uint8_t width, uint8_t style);
void ui_glyph(uint8_t x, uint8_t y, uint8_t pattern);
void ui_rule(uint8_t y);
void ui_cursor(uint8_t y, uint8_t on); /* cursor bar over columns 1-30 of row y */
void ui_status(const char* text, uint8_t style);
void ui_result(uint8_t result, const char* ok_text); /* status line: ok text or the error in words */
void ui_progress(uint8_t y, uint8_t percent);
uint8_t ui_event(void);      /* waits one frame, → an event or EV_NONE */
uint8_t ui_wait_event(void); /* waits for an event */
void ui_wait_key(void);      /* "press a key" pause after an error */
/* A question on the status line with yes/no keys on the help line (then `help` again). → 1 for yes (left fire). */
uint8_t ui_confirm(const char* question, const char* help);
uint8_t ui_edit_text(const char* title, const char* prompt, char* text, uint8_t capacity, uint8_t hidden);
char* ui_format_u32(char* out, uint32_t value);
uint8_t ui_length(const char* text);

/* ---- shared state and screens (config.c, cfg_screens.c) ---- */
#define HOST_SLOTS 8
#define HOST_NAME_CHARS 20
#define DEVICE_SLOTS 8
#define DEVICE_RECORD_BYTES 38
#define PATH_CHARS 120
extern char host_names[HOST_SLOTS][HOST_NAME_CHARS];

uint8_t load_host_names(void);
void screen_browse(uint8_t host);
void screen_adapter_info(void);
void screen_network(void);
void screen_lobby(void);
void boot_device_slot(void); /* boot mode: boot the cartridge image device slot 1 already holds */
void screen_copy(uint8_t host, const char* path);
void screen_new_disk(void);
#endif
