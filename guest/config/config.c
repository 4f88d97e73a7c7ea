/*
 * The Korvane CONFIG client: the adapter cartridge's built-in program, served when no game image is chosen. From the
 * console's controller it shows the adapter runtime's host and device slots, browses a host's folders, boots a
 * cartridge image over the network (download, then swap), mounts disk images, shows the adapter's details and the
 * network the console uses, copies files between hosts, makes new disk images and plays the games of the
 * lobby; with boot mode 1 it boots device slot 1 at start.
 *
 * Image: 32,768 bytes from 0x8000, header 0x55 0xAA (guest/common/crt0.s), the claim signature "KORV" at 0xFCFC
 * (claim.s) so the cartridge runs its mailbox; code and constants end well below 0xF800, because 0xF800-0xFCFF is
 * the mailbox area painted by the cartridge and 0xFD00-0xFFFF are its hot addresses. Variables live in the 1 KiB
 * console RAM. Runs on the open boot ROM and calls no BIOS routine.
 *
 * Files: config.c (start, slots screen, tools), cfg_screens.c (browse, file actions, adapter, network, lobby),
 * cfg_ui.c (video, styles, controller events, keypad text entry), cfg_mailbox.c (the mailbox driver).
 * Every runtime command is one synchronous mailbox transaction; an image download happens inside the MOUNT IMAGE
 * transaction, so the client reports its outcome (percent and bytes) when that transaction returns.
 * Checked against: tests/adapter/config_e2e_test.cpp (the runtime and a scripted controller boot images through it).
 */
#include "config.h"

#define FIRST_HOST_ROW 3
#define FIRST_DEVICE_ROW 13
#define HOME_ROWS 16
#define TOOL_ROWS 5
#define FIRST_TOOL_ROW 4
#define HOST_RECORD_BYTES 32
#define MODE_READ_WRITE 2
#define NO_HOST 0xFF
#define HOME_HELP "{FIRE}open {1-8}host {#}tools"
#define BOOT_NOW 0

char host_names[HOST_SLOTS][HOST_NAME_CHARS];

uint8_t load_host_names(void) {
    uint8_t slot, i, result;
    mb_begin();
    result = mb_run(CMD_READ_HOST_SLOTS);
    for (slot = 0; slot < HOST_SLOTS; ++slot) {
        for (i = 0; i < HOST_NAME_CHARS - 1; ++i)
            host_names[slot][i] = result == MB_OK ? (char)ROM8(MB_REPLY + slot * HOST_RECORD_BYTES + i) : 0;
        host_names[slot][HOST_NAME_CHARS - 1] = 0;
    }
    return result;
}

static uint8_t row_of(uint8_t item) {
    return (uint8_t)(item < HOST_SLOTS ? FIRST_HOST_ROW + item : FIRST_DEVICE_ROW + item - HOST_SLOTS);
}

static void draw_device_slots(uint8_t result) {
    uint8_t slot;
    for (slot = 0; slot < DEVICE_SLOTS; ++slot) {
        uint8_t y = (uint8_t)(FIRST_DEVICE_ROW + slot);
        uint16_t record = MB_REPLY + slot * DEVICE_RECORD_BYTES;
        uint8_t host = ROM8(record);
        char label[3] = {(char)('1' + slot), ' ', 0};
        ui_glyph(1, y, ICON_SLOT);
        ui_put(2, y, label, 2, STYLE_NORMAL);
        if (result != MB_OK || host == NO_HOST || ROM8(record + 2) == 0 || host >= HOST_SLOTS) {
            ui_put(4, y, "-", 27, STYLE_NORMAL);
            continue;
        }
        ui_put(4, y, (ROM8(record + 1) & 3) == MODE_READ_WRITE ? "RW" : "RO", 3, STYLE_NORMAL);
        ui_put_n(7, y, host_names[host], 6, 6, STYLE_NORMAL);
        ui_put_n(13, y, (const char*)(record + 2), 18, 18, STYLE_NORMAL);
    }
}

static void draw_home(void) {
    uint8_t slot, result;
    ui_screen("SLOTS", HOME_HELP);
    ui_put(1, 2, "HOST SLOTS", 0, STYLE_NORMAL);
    ui_put(1, 12, "DEVICE SLOTS", 0, STYLE_NORMAL);
    result = load_host_names();
    for (slot = 0; slot < HOST_SLOTS; ++slot) {
        uint8_t y = (uint8_t)(FIRST_HOST_ROW + slot);
        char label[3] = {(char)('1' + slot), ' ', 0};
        ui_glyph(1, y, ICON_HOST);
        ui_put(2, y, label, 2, STYLE_NORMAL);
        ui_put(4, y, host_names[slot][0] ? host_names[slot] : "(empty)", 27, STYLE_NORMAL);
    }
    if (result == MB_OK) {
        mb_begin();
        result = mb_run(CMD_READ_DEVICE_SLOTS);
    }
    draw_device_slots(result);
    ui_result(result, "Choose a host to browse.");
}

/* Empties a device slot after asking: the runtime unmounts the image and the record is cleared, so the row shows
 * "-" at once (the image file itself stays where it is). */
static void unmount_slot(uint8_t slot) {
    uint8_t result, i;
    char question[] = "Empty device slot 1?";
    mb_begin();
    result = mb_run(CMD_READ_DEVICE_SLOTS);
    if (result == MB_OK && (ROM8(MB_REPLY + slot * DEVICE_RECORD_BYTES) == NO_HOST ||
                            ROM8(MB_REPLY + slot * DEVICE_RECORD_BYTES + 2) == 0)) {
        ui_status("This device slot is empty.", STYLE_NORMAL);
        return;
    }
    if (result != MB_OK) {
        ui_result(result, "");
        return;
    }
    question[18] = (char)('1' + slot);
    if (!ui_confirm(question, HOME_HELP)) {
        ui_status("Left as it was.", STYLE_NORMAL);
        return;
    }
    mb_begin();
    mb_param8(slot);
    result = mb_run(CMD_UNMOUNT_IMAGE);
    if (result == MB_OK) {
        mb_begin();
        result = mb_run(CMD_READ_DEVICE_SLOTS);
    }
    if (result == MB_OK) { /* the other seven records go back as the runtime has them */
        mb_begin();
        for (i = 0; i < DEVICE_SLOTS; ++i) {
            if (i == slot) {
                uint8_t n;
                mb_byte(NO_HOST);
                for (n = 1; n < DEVICE_RECORD_BYTES; ++n)
                    mb_byte(0);
            } else {
                mb_bytes((const uint8_t*)(MB_REPLY + i * DEVICE_RECORD_BYTES), DEVICE_RECORD_BYTES);
            }
        }
        result = mb_run(CMD_WRITE_DEVICE_SLOTS);
    }
    if (result == MB_OK) {
        mb_begin();
        result = mb_run(CMD_READ_DEVICE_SLOTS);
        draw_device_slots(result);
    }
    ui_result(result, "Device slot emptied.");
}

static const char* const tool_names[TOOL_ROWS] = {"Adapter information", "Network", "Copy a file",
                                                  "New disk image", "Game lobby"};

static void screen_tools(void) {
    uint8_t item = 0, i, event;
    for (;;) {
        ui_screen("TOOLS", "{FIRE}open {*}back {#}slots");
        for (i = 0; i < TOOL_ROWS; ++i) {
            ui_glyph(2, (uint8_t)(FIRST_TOOL_ROW + i * 2), ICON_ARROW);
            ui_put(4, (uint8_t)(FIRST_TOOL_ROW + i * 2), tool_names[i], 26, STYLE_NORMAL);
        }
        ui_put(2, 14, "Copy: choose the file in a", 0, STYLE_NORMAL);
        ui_put(2, 15, "host's folder, then 3.", 0, STYLE_NORMAL);
        ui_status("Choose a tool.", STYLE_NORMAL);
        ui_cursor((uint8_t)(FIRST_TOOL_ROW + item * 2), 1);
        for (;;) {
            event = ui_wait_event();
            if (event == EV_UP || event == EV_DOWN) {
                ui_cursor((uint8_t)(FIRST_TOOL_ROW + item * 2), 0);
                item = (uint8_t)((item + (event == EV_UP ? TOOL_ROWS - 1 : 1)) % TOOL_ROWS);
                ui_cursor((uint8_t)(FIRST_TOOL_ROW + item * 2), 1);
            } else if (event == EV_BACK || event == EV_STAR || event == EV_HASH) {
                return;
            } else if (event == EV_CHOOSE || (event >= EV_DIGIT + 1 && event <= EV_DIGIT + TOOL_ROWS)) {
                if (event != EV_CHOOSE) item = (uint8_t)(event - EV_DIGIT - 1);
                if (item == 0)
                    screen_adapter_info();
                else if (item == 1)
                    screen_network();
                else if (item == 2)
                    screen_copy(0xFF, 0);
                else if (item == 3)
                    screen_new_disk();
                else
                    screen_lobby();
                break;
            }
        }
    }
}

static void screen_home(void) {
    uint8_t item = 0, event;
    draw_home();
    ui_cursor(row_of(item), 1);
    for (;;) {
        event = ui_wait_event();
        if (event == EV_UP || event == EV_DOWN) {
            ui_cursor(row_of(item), 0);
            item = (uint8_t)((item + (event == EV_UP ? HOME_ROWS - 1 : 1)) % HOME_ROWS);
            ui_cursor(row_of(item), 1);
            continue;
        }
        if (event == EV_CHOOSE && item >= HOST_SLOTS) {
            ui_cursor(row_of(item), 0);
            unmount_slot((uint8_t)(item - HOST_SLOTS));
            ui_cursor(row_of(item), 1);
            continue;
        }
        if (event == EV_CHOOSE)
            screen_browse(item);
        else if (event >= EV_DIGIT + 1 && event <= EV_DIGIT + HOST_SLOTS)
            screen_browse((uint8_t)(event - EV_DIGIT - 1));
        else if (event == EV_HASH)
            screen_tools();
        else
            continue;
        draw_home();
        ui_cursor(row_of(item), 1);
    }
}

/* Boot mode 1: the runtime answers CONFIG BOOT with "boot now" once after a start when device slot 1 holds a
 * cartridge image; the client then boots it as if chosen. "Reset to CONFIG" starts the runtime so that it says no. */
static void boot_if_the_runtime_asks(void) {
    mb_begin();
    if (mb_run(CMD_CONFIG_BOOT) == MB_OK && mb_reply_length() >= 1 && ROM8(MB_REPLY) == BOOT_NOW) {
        ui_screen("BOOT", "{*}slots");
        if (load_host_names() == MB_OK) boot_device_slot(); /* returns only when the boot failed */
        ui_wait_key();
    }
}

void main(void) {
    ui_init();
    boot_if_the_runtime_asks();
    for (;;)
        screen_home();
}
