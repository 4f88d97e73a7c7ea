/* The CONFIG client's working screens: browsing a host's folders, what to do with a chosen file (boot a cartridge
 * image, mount a disk image, copy), new disk images, adapter information, the network and the game lobby.
 *
 * Browsing asks the runtime for pages of 12 names of at most 30 bytes (OPEN DIRECTORY, READ DIR ENTRY, SET
 * DIRECTORY POSITION): 12 names of 31 bytes always fit one 378-byte reply, so every page is whole. Names are drawn
 * straight from the reply window at 0xF800 and copied to RAM only when chosen. A name the runtime cut to 30 bytes
 * cannot be opened; the runtime then refuses and the status line says so.
 *
 * Booting writes the image into device slot 1 (WRITE DEVICE SLOTS, the other records passed through from the READ
 * DEVICE SLOTS reply) and sends MOUNT IMAGE with the chosen mapper name as payload (none = auto, which lets a
 * "[mapper]" tag in the file name decide). The runtime streams the image while it answers; the download state then
 * reads 2 (ready: show 100 % and the bytes, arm and swap) or 128 (show the download error in words). */
#include "config.h"

#define PAGE_ROWS 12
#define FIRST_ENTRY_ROW 5
#define ENTRY_WIDTH 30
#define NAME_CHARS 32
#define BOOT_SLOT 0
#define MODE_READ_ONLY 1
#define MODE_READ_WRITE 2
#define SHOW_READY_FRAMES 40
#define MAPPERS 7
#define SSID_CHARS 33
#define WIFI_ONLINE 3
#define LOBBY_CREATOR 0x4B5A /* "KZ" */
#define LOBBY_APPLICATION 1
#define LOBBY_SERVER_APPLICATION 2
#define LOBBY_GAMES 8
#define LOBBY_HELP "{FIRE}play {*}back"
#define MB_PAST_END 0xF0 /* a page jump past the end of the listing (local to browsing) */

static char path[PATH_CHARS];
static char entry[NAME_CHARS];
static char ssid[SSID_CHARS];
static char file[PATH_CHARS + NAME_CHARS];
static uint8_t page_count;

static const char* const mapper_names[MAPPERS] = {"auto", "flat", "megacart", "xin1", "activision", "sgc", "appbank"};

static uint8_t ends_with(const char* text, const char* tail) {
    uint8_t n = ui_length(text), m = ui_length(tail), i;
    if (m > n) return 0;
    for (i = 0; i < m; ++i) {
        char c = text[n - m + i];
        if (c >= 'A' && c <= 'Z') c = (char)(c + 32);
        if (c != tail[i]) return 0;
    }
    return 1;
}

static uint8_t is_cartridge(const char* name) {
    return ends_with(name, ".rom") || ends_with(name, ".col") || ends_with(name, ".cv") || ends_with(name, ".bin");
}

static const char* entry_at(uint8_t index) {
    const char* name = (const char*)MB_REPLY;
    while (index--)
        name += ui_length(name) + 1;
    return name;
}

/* ---- browsing ---- */

static void show_path(uint8_t host) {
    char line[SCREEN_COLUMNS + 1];
    uint8_t n = 0, i, length = ui_length(path), host_length = ui_length(host_names[host]);
    const char* tail = path;
    for (i = 0; i < host_length && n < 10; ++i)
        line[n++] = host_names[host][i];
    line[n++] = ':';
    line[n++] = '/';
    if (length > 28 - n) {
        tail = path + length - (28 - n - 2);
        line[n++] = '.';
        line[n++] = '.';
    }
    while (*tail && n < 29)
        line[n++] = *tail++;
    line[n] = 0;
    ui_glyph(1, 2, ICON_FOLDER);
    ui_put(2, 2, line, 29, STYLE_NORMAL);
}

static uint8_t read_page(uint8_t page) {
    uint8_t result, i;
    mb_begin();
    mb_param16((uint16_t)page * PAGE_ROWS);
    result = mb_run(CMD_SET_DIRECTORY_POSITION);
    if (result != MB_OK) return result;
    mb_begin();
    mb_param8(ENTRY_WIDTH);
    mb_param8(PAGE_ROWS);
    result = mb_run(CMD_READ_DIR_ENTRY);
    page_count = 0;
    if (result == MB_OK) {
        uint16_t length = mb_reply_length();
        while (page_count < PAGE_ROWS && (uint16_t)(entry_at(page_count) - (const char*)MB_REPLY) < length &&
               *entry_at(page_count))
            ++page_count;
    }
    ui_clear_rows(FIRST_ENTRY_ROW, FIRST_ENTRY_ROW + PAGE_ROWS);
    for (i = 0; i < page_count; ++i) {
        const char* name = entry_at(i);
        uint8_t y = (uint8_t)(FIRST_ENTRY_ROW + i);
        ui_glyph(1, y, ends_with(name, "/") ? ICON_FOLDER : is_cartridge(name) ? ICON_CART : ICON_DISK);
        ui_put(2, y, name, ENTRY_WIDTH - 1, STYLE_NORMAL);
    }
    return result;
}

static uint8_t open_folder(uint8_t host) {
    uint8_t result;
    mb_begin();
    mb_param8(host);
    mb_text(path, 0);
    result = mb_run(CMD_OPEN_DIRECTORY);
    show_path(host);
    return result;
}

static void leave_folder(void) {
    uint8_t n = ui_length(path);
    if (n) --n; /* the folder's own '/' */
    while (n && path[n - 1] != '/')
        --n;
    path[n] = 0;
}

static void screen_file(uint8_t host);

static void show_page_number(uint8_t page, uint8_t result) {
    char text[12] = "Page ";
    char* end = kz_format_dec(text + 5, (uint16_t)page + 1);
    *end = 0;
    if (result == MB_PAST_END)
        ui_status("No such page: this is the last.", STYLE_NORMAL);
    else if (result != MB_OK)
        ui_result(result, "");
    else if (page_count == 0)
        ui_status(page ? "No more entries." : "This folder is empty.", STYLE_NORMAL);
    else
        ui_status(text, STYLE_NORMAL);
}

void screen_browse(uint8_t host) {
    uint8_t page = 0, shown = 0, item = 0, opened, result, event;
    path[0] = 0;
    ui_screen("BROWSE", "{FIRE}open {*}back {#}page {0-9}jump");
    if (!host_names[host][0]) {
        ui_status("This host slot is empty.", STYLE_ALERT);
        ui_wait_key();
        return;
    }
    if (host) { /* slot 0, the SD folder, is always mounted */
        mb_begin();
        mb_param8(host);
        result = mb_run(CMD_MOUNT_HOST);
        if (result != MB_OK) {
            ui_result(result, "");
            ui_wait_key();
            return;
        }
    }
    opened = open_folder(host);
    for (;;) {
        /* A refused step never strands the screen: a jump past the end goes back to the page that was shown, and
         * a folder that would not open is tried again by the page keys (or left with back). */
        result = opened;
        page_count = 0;
        if (opened == MB_OK) {
            result = read_page(page);
            if (result != MB_OK && page != shown) {
                page = shown;
                if (read_page(page) == MB_OK) result = MB_PAST_END;
            }
        }
        if (result == MB_OK) shown = page;
        show_page_number(page, result);
        if (item >= page_count) item = 0;
        if (page_count) ui_cursor((uint8_t)(FIRST_ENTRY_ROW + item), 1);
        for (;;) {
            event = ui_wait_event();
            if ((event == EV_UP || event == EV_DOWN) && page_count) {
                ui_cursor((uint8_t)(FIRST_ENTRY_ROW + item), 0);
                item = (uint8_t)((item + (event == EV_UP ? page_count - 1 : 1)) % page_count);
                ui_cursor((uint8_t)(FIRST_ENTRY_ROW + item), 1);
            } else if (event == EV_HASH || event >= EV_DIGIT) {
                if (event == EV_HASH)
                    page = page_count == PAGE_ROWS ? (uint8_t)(page + 1) : 0;
                else
                    page = event == EV_DIGIT ? 9 : (uint8_t)(event - EV_DIGIT - 1);
                item = 0;
                if (opened != MB_OK) opened = open_folder(host);
                break;
            } else if (event == EV_BACK || event == EV_STAR) {
                mb_begin();
                (void)mb_run(CMD_CLOSE_DIRECTORY);
                if (!path[0]) return;
                leave_folder();
                page = shown = 0;
                item = 0;
                opened = open_folder(host);
                break;
            } else if (event == EV_CHOOSE && page_count) {
                const char* name = entry_at(item);
                uint8_t n = ui_length(name), length = ui_length(path);
                if (length + n + 1 >= PATH_CHARS || n >= NAME_CHARS) {
                    ui_status("PATH TOO LONG", STYLE_ALERT);
                    continue;
                }
                for (n = 0; name[n]; ++n)
                    entry[n] = name[n];
                entry[n] = 0;
                if (ends_with(entry, "/")) {
                    for (n = 0; entry[n]; ++n)
                        path[length + n] = entry[n];
                    path[length + n] = 0;
                    page = shown = 0;
                    item = 0;
                    opened = open_folder(host);
                    break;
                }
                screen_file(host);
                ui_screen("BROWSE", "{FIRE}open {*}back {#}page {0-9}jump");
                opened = open_folder(host);
                break;
            }
        }
    }
}

/* ---- a chosen file ---- */

/* A value the joystick's left and right change, drawn as "< value >" and cleared to the end of the row. */
static void put_choice(uint8_t x, uint8_t y, const char* text) {
    char line[SCREEN_COLUMNS];
    uint8_t n = 2;
    line[0] = '<';
    line[1] = ' ';
    while (*text && n < SCREEN_COLUMNS - 4)
        line[n++] = *text++;
    line[n++] = ' ';
    line[n++] = '>';
    line[n] = 0;
    ui_put(x, y, line, (uint8_t)(SCREEN_COLUMNS - 1 - x), STYLE_NORMAL);
}

static void full_path(char* out) {
    uint8_t n = 0, i;
    for (i = 0; path[i]; ++i)
        out[n++] = path[i];
    for (i = 0; entry[i]; ++i)
        out[n++] = entry[i];
    out[n] = 0;
}

/* Writes device slot `slot` = (host, mode, the name in `file`), keeping the other seven records as the runtime has them. */
static uint8_t write_device_record(uint8_t slot, uint8_t host, uint8_t mode) {
    uint8_t result, i;
    if (ui_length(file) >= DEVICE_RECORD_BYTES - 2) return MB_TOO_BIG;
    mb_begin();
    result = mb_run(CMD_READ_DEVICE_SLOTS);
    if (result != MB_OK) return result;
    mb_begin();
    for (i = 0; i < DEVICE_SLOTS; ++i) {
        if (i == slot) {
            mb_byte(host);
            mb_byte(mode);
            mb_text(file, DEVICE_RECORD_BYTES - 2);
        } else {
            mb_bytes((const uint8_t*)(MB_REPLY + i * DEVICE_RECORD_BYTES), DEVICE_RECORD_BYTES);
        }
    }
    return mb_run(CMD_WRITE_DEVICE_SLOTS);
}

/* The same for the file chosen while browsing (path + entry). */
static uint8_t set_device_slot(uint8_t slot, uint8_t host, uint8_t mode) {
    full_path(file);
    return write_device_record(slot, host, mode);
}

static uint32_t rom24(uint16_t address) {
    return ROM8(address) | ((uint32_t)ROM8(address + 1) << 8) | ((uint32_t)ROM8(address + 2) << 16);
}

#define FILE_HELP_CARTRIDGE "{FIRE}do {<>}change {3}copy {*}back"

/* Device slot 1 is where a boot puts its image. When it holds a disk image, replacing it is the user's choice. */
static uint8_t boot_slot_may_change(const char* help) {
    const char* name = (const char*)(MB_REPLY + 2);
    mb_begin();
    if (mb_run(CMD_READ_DEVICE_SLOTS) != MB_OK) return 1; /* the write that follows reports the failure */
    if (ROM8(MB_REPLY) == 0xFF || !*name || is_cartridge(name)) return 1;
    return ui_confirm("Slot 1 holds a disk. Replace it?", help);
}

/* MOUNT IMAGE of device slot 1 (the runtime streams the image while it answers), then the download's outcome:
 * ready → show it and swap it in (no return); otherwise the reason in words. */
static void download_and_start(uint8_t mapper) {
    char text[SCREEN_COLUMNS];
    char* end;
    uint8_t result, state;
    mb_begin();
    mb_param8(BOOT_SLOT);
    mb_param8(MODE_READ_ONLY);
    if (mapper) mb_text(mapper_names[mapper], 0);
    result = mb_run(CMD_MOUNT_IMAGE);
    state = ROM8(MB_DL_STATE);
    ui_progress(12, ROM8(MB_DL_PERCENT));
    if (state == DL_READY) {
        end = ui_format_u32(text, rom24(MB_DL_RECEIVED));
        {
            const char* unit = " bytes received";
            while (*unit)
                *end++ = *unit++;
            *end = 0;
        }
        ui_put(2, 14, text, 29, STYLE_NORMAL);
        ui_put(2, 10, "Starting the cartridge ...", 29, STYLE_NORMAL);
        ui_status("Image ready: swapping it in.", STYLE_NORMAL);
        kz_wait_frames(SHOW_READY_FRAMES);
        mb_swap_and_restart();
    }
    ui_put(2, 10, "The cartridge did not load.", 29, STYLE_NORMAL);
    if (state == DL_FAILED) {
        if (ROM8(MB_DL_ERROR) == 1) {
            ui_put(2, 14, "Past 48 KiB an image must be", 29, STYLE_NORMAL);
            ui_put(2, 15, "whole 8 KiB banks, 2 MiB at", 29, STYLE_NORMAL);
            ui_put(2, 16, "most.", 29, STYLE_NORMAL);
        }
        ui_status(mb_download_error_text(ROM8(MB_DL_ERROR)), STYLE_ALERT);
    } else if (result != MB_OK) {
        ui_result(result, "");
    } else {
        ui_status("NO IMAGE CAME: NOT A CARTRIDGE", STYLE_ALERT);
    }
}

/* Boots the cartridge image named in `file` on `host` through device slot 1. Returns only when it did not start. */
static void boot_file(uint8_t host, uint8_t mapper, const char* help) {
    uint8_t result;
    if (!boot_slot_may_change(help)) {
        ui_status("Device slot 1 left as it was.", STYLE_NORMAL);
        return;
    }
    ui_clear_rows(9, 20);
    ui_put(2, 10, "Loading the cartridge ...", 0, STYLE_NORMAL);
    ui_progress(12, 0);
    ui_status("Asking the runtime for the image.", STYLE_NORMAL);
    result = write_device_record(BOOT_SLOT, host, MODE_READ_ONLY);
    if (result == MB_TOO_BIG) {
        ui_status("NAME TOO LONG FOR A DEVICE SLOT", STYLE_ALERT);
        return;
    }
    if (result != MB_OK) {
        ui_put(2, 10, "The cartridge did not load.", 29, STYLE_NORMAL);
        ui_result(result, "");
        return;
    }
    download_and_start(mapper);
}

static void boot_cartridge(uint8_t host, uint8_t mapper) {
    full_path(file);
    boot_file(host, mapper, FILE_HELP_CARTRIDGE);
}

void boot_device_slot(void) {
    ui_put(2, 4, "Boot mode: starting the", 0, STYLE_NORMAL);
    ui_put(2, 5, "cartridge in device slot 1.", 0, STYLE_NORMAL);
    ui_put(2, 7, "Reset to CONFIG (F6) comes", 0, STYLE_NORMAL);
    ui_put(2, 8, "back here.", 0, STYLE_NORMAL);
    ui_put(2, 10, "Loading the cartridge ...", 0, STYLE_NORMAL);
    ui_progress(12, 0);
    ui_status("Asking the runtime for the image.", STYLE_NORMAL);
    download_and_start(0);
}

static void mount_disk(uint8_t host, uint8_t slot, uint8_t mode) {
    uint8_t result = set_device_slot(slot, host, mode);
    if (result == MB_TOO_BIG) {
        ui_status("NAME TOO LONG FOR A DEVICE SLOT", STYLE_ALERT);
        return;
    }
    if (result == MB_OK) {
        mb_begin();
        mb_param8(slot);
        mb_param8(mode);
        result = mb_run(CMD_MOUNT_IMAGE);
    }
    ui_result(result, mode == MODE_READ_WRITE ? "Mounted read-write." : "Mounted read-only.");
}

static void screen_file(uint8_t host) {
    uint8_t cartridge = is_cartridge(entry), item = 0, rows, mapper = 0, slot = 1, event;
    char value[SCREEN_COLUMNS];
    ui_screen(cartridge ? "CARTRIDGE" : "DISK IMAGE", cartridge ? FILE_HELP_CARTRIDGE : "{FIRE}do {<>}slot {3}copy {*}back");
    show_path(host);
    ui_glyph(1, 3, cartridge ? ICON_CART : ICON_DISK);
    ui_put(2, 3, entry, 29, STYLE_NORMAL);
    for (;;) {
        if (cartridge) {
            ui_put(2, 5, "Boot this cartridge", 28, STYLE_NORMAL);
            ui_put(2, 6, "Mapper", 0, STYLE_NORMAL);
            put_choice(9, 6, mapper_names[mapper]);
        } else {
            value[0] = (char)('1' + slot);
            value[1] = 0;
            ui_put(2, 5, "Mount read-only in slot", 28, STYLE_NORMAL);
            ui_put(26, 5, value, 4, STYLE_NORMAL);
            ui_put(2, 6, "Mount read-write in slot", 28, STYLE_NORMAL);
            ui_put(27, 6, value, 3, STYLE_NORMAL);
            ui_put(2, 7, "Copy to another host", 28, STYLE_NORMAL);
        }
        if (cartridge) ui_put(2, 7, "Copy to another host", 28, STYLE_NORMAL);
        rows = 3;
        ui_cursor((uint8_t)(5 + item), 1);
        event = ui_wait_event();
        ui_cursor((uint8_t)(5 + item), 0);
        if (event == EV_UP || event == EV_DOWN) {
            item = (uint8_t)((item + (event == EV_UP ? rows - 1 : 1)) % rows);
        } else if (event == EV_LEFT || event == EV_RIGHT) {
            if (cartridge)
                mapper = (uint8_t)((mapper + (event == EV_LEFT ? MAPPERS - 1 : 1)) % MAPPERS);
            else
                slot = (uint8_t)((slot + (event == EV_LEFT ? DEVICE_SLOTS - 1 : 1)) % DEVICE_SLOTS);
        } else if (event == EV_BACK || event == EV_STAR) {
            return;
        } else if (event == EV_DIGIT + 3 || (event == EV_CHOOSE && item == 2)) {
            full_path(file);
            screen_copy(host, file);
            return;
        } else if (event == EV_CHOOSE) {
            if (cartridge && item == 0)
                boot_cartridge(host, mapper);
            else if (!cartridge)
                mount_disk(host, slot, item == 0 ? MODE_READ_ONLY : MODE_READ_WRITE);
        }
    }
}

/* ---- copy ---- */

/* The runtime copies only between mounted hosts; slot 0, the SD folder, always is. */
static uint8_t mount_host(uint8_t host) {
    if (host == 0) return MB_OK;
    mb_begin();
    mb_param8(host);
    return mb_run(CMD_MOUNT_HOST);
}

/* Only the hosts a copy can go to are offered: named slots other than the file's own. */
void screen_copy(uint8_t host, const char* source) {
    uint8_t targets[HOST_SLOTS];
    uint8_t count = 0, item = 0, i, result, event;
    ui_screen("COPY", "{FIRE}copy here {*}back");
    if (host == 0xFF || source == 0) {
        ui_put(2, 3, "Choose the file to copy in", 0, STYLE_NORMAL);
        ui_put(2, 4, "a host's folder and press 3.", 0, STYLE_NORMAL);
        ui_status("Open a host from the slots screen.", STYLE_NORMAL);
        ui_wait_key();
        return;
    }
    ui_put(2, 2, "Copy", 0, STYLE_NORMAL);
    ui_put(7, 2, source, 24, STYLE_NORMAL);
    ui_put(2, 3, "from", 0, STYLE_NORMAL);
    ui_put(7, 3, host_names[host], 24, STYLE_NORMAL);
    for (i = 0; i < HOST_SLOTS; ++i) {
        if (i == host || !host_names[i][0]) continue;
        {
            uint8_t y = (uint8_t)(7 + count);
            char label[3] = {(char)('1' + i), ' ', 0};
            ui_glyph(1, y, ICON_HOST);
            ui_put(2, y, label, 2, STYLE_NORMAL);
            ui_put(4, y, host_names[i], 26, STYLE_NORMAL);
        }
        targets[count++] = i;
    }
    if (!count) {
        ui_put(2, 5, "No other host to copy to:", 29, STYLE_NORMAL);
        ui_put(2, 6, "name a folder in a host slot", 0, STYLE_NORMAL);
        ui_put(2, 7, "on the web page first.", 0, STYLE_NORMAL);
        ui_status("Nothing to copy to.", STYLE_NORMAL);
        ui_wait_key();
        return;
    }
    ui_put(2, 5, "to the top folder of host:", 0, STYLE_NORMAL);
    ui_status("Choose the host to copy to.", STYLE_NORMAL);
    for (;;) {
        ui_cursor((uint8_t)(7 + item), 1);
        event = ui_wait_event();
        ui_cursor((uint8_t)(7 + item), 0);
        if (event == EV_UP || event == EV_DOWN) {
            item = (uint8_t)((item + (event == EV_UP ? count - 1 : 1)) % count);
        } else if (event == EV_BACK || event == EV_STAR) {
            return;
        } else if (event == EV_CHOOSE) {
            const char* name = source + ui_length(source);
            while (name > source && name[-1] != '/')
                --name;
            ui_status("Copying ...", STYLE_NORMAL);
            result = mount_host(targets[item]);
            if (result == MB_OK) {
                mb_begin();
                mb_param8(host);
                mb_param8(targets[item]);
                mb_text(source, 0);
                mb_text(name, 0);
                result = mb_run(CMD_COPY_FILE);
            }
            ui_result(result, "Copied.");
        }
    }
}

/* ---- new disk image ---- */

#define DISK_SIZES 4
#define NEW_DISK_ROWS 4
#define FIRST_NEW_DISK_ROW 4
/* ADAM data packs are 256 KiB; the others are the common PC floppy sizes a DOS tool may want. */
static const char* const disk_size_names[DISK_SIZES] = {"160 KiB", "256 KiB", "360 KiB", "720 KiB"};
static const uint16_t disk_size_kib[DISK_SIZES] = {160, 256, 360, 720};
static const char default_disk_name[] = "blank.dsk";

static void draw_new_disk(uint8_t host, uint8_t size) {
    uint8_t y = FIRST_NEW_DISK_ROW;
    ui_put(2, y, "Host", 0, STYLE_NORMAL);
    put_choice(8, y, host_names[host][0] ? host_names[host] : "(empty)");
    y += 2;
    ui_put(2, y, "Size", 0, STYLE_NORMAL);
    put_choice(8, y, disk_size_names[size]);
    y += 2;
    ui_put(2, y, "Name", 0, STYLE_NORMAL);
    ui_put(8, y, entry, 22, STYLE_NORMAL);
    y += 2;
    ui_put(2, y, "Create the disk image", 28, STYLE_NORMAL);
    ui_put(2, 14, "Made in the host's top folder,", 0, STYLE_NORMAL);
    ui_put(2, 15, "filled with zeros; never over", 0, STYLE_NORMAL);
    ui_put(2, 16, "a file that exists.", 0, STYLE_NORMAL);
}

void screen_new_disk(void) {
    uint8_t host = 0, size = 0, item = 0, result, event, i;
    uint32_t bytes;
    for (i = 0; default_disk_name[i]; ++i)
        entry[i] = default_disk_name[i];
    entry[i] = 0;
    for (;;) {
        ui_screen("NEW DISK", "{FIRE}do {<>}change {*}back");
        draw_new_disk(host, size);
        ui_status("Choose the host, size and name.", STYLE_NORMAL);
        for (;;) {
            ui_cursor((uint8_t)(FIRST_NEW_DISK_ROW + item * 2), 1);
            event = ui_wait_event();
            ui_cursor((uint8_t)(FIRST_NEW_DISK_ROW + item * 2), 0);
            if (event == EV_UP || event == EV_DOWN) {
                item = (uint8_t)((item + (event == EV_UP ? NEW_DISK_ROWS - 1 : 1)) % NEW_DISK_ROWS);
            } else if ((event == EV_LEFT || event == EV_RIGHT) && item < 2) {
                if (item == 0)
                    host = (uint8_t)((host + (event == EV_LEFT ? HOST_SLOTS - 1 : 1)) % HOST_SLOTS);
                else
                    size = (uint8_t)((size + (event == EV_LEFT ? DISK_SIZES - 1 : 1)) % DISK_SIZES);
                draw_new_disk(host, size);
            } else if (event == EV_BACK || event == EV_STAR) {
                return;
            } else if (event == EV_CHOOSE && item == 2) {
                ui_edit_text("DISK NAME", "Name of the new disk image:", entry, NAME_CHARS, 0);
                break;
            } else if (event == EV_CHOOSE && item == 3) {
                if (!entry[0]) {
                    ui_status("TYPE A NAME FIRST", STYLE_ALERT);
                    continue;
                }
                ui_status("Creating ...", STYLE_NORMAL);
                result = mount_host(host);
                if (result == MB_OK) {
                    bytes = (uint32_t)disk_size_kib[size] * 1024;
                    mb_begin();
                    mb_param8(host);
                    mb_bytes((const uint8_t*)&bytes, 4); /* little-endian, as the Z80 keeps it */
                    mb_text(entry, 0);
                    result = mb_run(CMD_NEW_DISK);
                }
                ui_result(result, "Disk image created.");
            }
        }
    }
}

/* ---- adapter information ---- */

static void show_reply_text(uint8_t y, const char* label, uint16_t offset, uint8_t size) {
    ui_put(1, y, label, 9, STYLE_NORMAL);
    ui_put_n(10, y, (const char*)(MB_REPLY + offset), size, 21, STYLE_NORMAL);
}

static void show_reply_address(uint8_t y, const char* label, uint16_t offset) {
    char text[16];
    char* end = text;
    uint8_t i;
    for (i = 0; i < 4; ++i) {
        end = kz_format_dec(end, ROM8(MB_REPLY + offset + i));
        *end++ = i < 3 ? '.' : 0;
    }
    ui_put(1, y, label, 9, STYLE_NORMAL);
    ui_put(10, y, text, 21, STYLE_NORMAL);
}

void screen_adapter_info(void) {
    uint8_t result, i;
    char mac[18];
    char* end = mac;
    ui_screen("ADAPTER", "{*}back");
    mb_begin();
    result = mb_run(CMD_GET_ADAPTERCONFIG);
    ui_result(result, "The adapter runtime's network.");
    if (result == MB_OK) {
        show_reply_text(3, "Network", 0, 32);
        show_reply_text(5, "Host", 33, 21);
        show_reply_address(7, "Address", 97);
        show_reply_address(9, "Netmask", 105);
        show_reply_address(11, "Gateway", 101);
        show_reply_address(13, "DNS", 109);
        for (i = 0; i < 6; ++i) {
            end = kz_format_hex8(end, ROM8(MB_REPLY + 113 + i));
            *end++ = i < 5 ? ':' : 0;
        }
        ui_put(1, 15, "MAC", 9, STYLE_NORMAL);
        ui_put(10, 15, mac, 21, STYLE_NORMAL);
        show_reply_text(17, "Version", 125, 15);
    }
    ui_wait_key();
}

/* ---- network ---- */

/* The emulated adapter has no radio: the console reaches the world through the computer's own network, which this
 * screen shows as it is. The name kept with SET SSID is only what cartridges that ask for a network name read back;
 * nothing is joined and no password is ever asked for or sent. */
void screen_network(void) {
    uint8_t result, event;
    for (;;) {
        ui_screen("NETWORK", "{0}name for games {*}back");
        ui_put(1, 2, "The console uses the computer's", 0, STYLE_NORMAL);
        ui_put(1, 3, "network: there is none to join.", 0, STYLE_NORMAL);
        mb_begin();
        result = mb_run(CMD_GET_WIFISTATUS);
        ui_put(1, 5, "State", 9, STYLE_NORMAL);
        ui_put(10, 5,
               result != MB_OK                ? "unknown"
               : ROM8(MB_REPLY) == WIFI_ONLINE ? "connected"
                                               : "not connected",
               21, STYLE_NORMAL);
        mb_begin();
        result = mb_run(CMD_GET_ADAPTERCONFIG);
        if (result == MB_OK) {
            ui_put(1, 7, "Network", 9, STYLE_NORMAL);
            ui_put_n(10, 7, ROM8(MB_REPLY) ? (const char*)MB_REPLY : "(none)", 32, 21, STYLE_NORMAL);
            show_reply_address(9, "Address", 97);
            show_reply_address(11, "Gateway", 101);
        }
        ui_put(1, 14, "Network name for games that", 0, STYLE_NORMAL);
        ui_put(1, 15, "ask for one (SSID):", 0, STYLE_NORMAL);
        mb_begin();
        result = mb_run(CMD_GET_SSID);
        ui_put(3, 16,
               result != MB_OK  ? "unknown"
               : ROM8(MB_REPLY) ? (const char*)MB_REPLY
                                : "(none set)",
               28, STYLE_NORMAL);
        ui_result(result, "Press 0 to type a name.");
        for (;;) {
            event = ui_wait_event();
            if (event == EV_BACK || event == EV_STAR) return;
            if (event == EV_DIGIT) break;
        }
        ssid[0] = 0;
        if (!ui_edit_text("NETWORK NAME", "Name (SSID) games read back:", ssid, SSID_CHARS, 0)) continue;
        mb_begin();
        mb_text(ssid, SSID_CHARS);
        result = mb_run(CMD_SET_SSID);
        ui_screen("NETWORK", "{*}back");
        ui_result(result, "Name saved.");
        ui_wait_key();
    }
}

/* ---- game lobby ---- */

/* The games the user listed on the runtime's web page are application keys of creator "KZ", application 1, keys
 * 0-7, each "name NUL image NUL server NUL" (the image a cartridge file in the SD folder, the server host:port).
 * Playing one leaves its server in key 0 of application 2, where the game reads it, and boots the image. */
static uint8_t read_lobby_game(uint8_t index) {
    mb_begin();
    mb_param16(LOBBY_CREATOR);
    mb_param8(LOBBY_APPLICATION);
    mb_param8(index);
    return mb_run(CMD_READ_APPKEY);
}

/* Leaves the chosen game's server for it to read. `file` holds the image name, then (after its NUL) the server. */
static uint8_t leave_server_address(const char* server) {
    mb_begin();
    mb_param16(LOBBY_CREATOR);
    mb_param8(LOBBY_SERVER_APPLICATION);
    mb_param8(0);
    if (*server) mb_text(server, 0); /* an empty payload removes the key: a game without a server finds none */
    return mb_run(CMD_WRITE_APPKEY);
}

static void play_lobby_game(uint8_t index) {
    uint8_t n = 0, result;
    const char* reply = (const char*)MB_REPLY;
    char* server;
    result = read_lobby_game(index);
    if (result != MB_OK) {
        ui_result(result, "");
        return;
    }
    reply += ui_length(reply) + 1; /* past the name: the image, then the server */
    while (*reply && n < DEVICE_RECORD_BYTES)
        file[n++] = *reply++;
    file[n++] = 0;
    while (*reply) /* a name too long for a device slot is refused below, whole */
        ++reply;
    ++reply;
    server = file + n;
    while (*reply && n < sizeof file - 1)
        file[n++] = *reply++;
    file[n] = 0;
    result = leave_server_address(server);
    if (result != MB_OK) {
        ui_result(result, "");
        return;
    }
    boot_file(0, 0, LOBBY_HELP);
}

void screen_lobby(void) {
    uint8_t games[LOBBY_GAMES];
    uint8_t count = 0, item = 0, i, event;
    ui_screen("GAME LOBBY", LOBBY_HELP);
    ui_put(1, 2, "Games listed on the web page:", 0, STYLE_NORMAL);
    for (i = 0; i < LOBBY_GAMES; ++i) {
        /* A place with no game is refused: it is skipped, as is one that cannot be read. */
        if (read_lobby_game(i) != MB_OK || !ROM8(MB_REPLY)) continue;
        {
            uint8_t y = (uint8_t)(4 + count * 2);
            const char* name = (const char*)MB_REPLY;
            const char* server = name + ui_length(name) + 1;
            server += ui_length(server) + 1;
            ui_glyph(1, y, ICON_CART);
            ui_put(3, y, name, 27, STYLE_NORMAL);
            ui_put(5, (uint8_t)(y + 1), *server ? server : "(no server)", 25, STYLE_NORMAL);
        }
        games[count++] = i;
    }
    if (!count) {
        ui_put(3, 4, "No games yet. Add them on the", 28, STYLE_NORMAL);
        ui_put(3, 5, "runtime's web page (Lobby):", 0, STYLE_NORMAL);
        ui_put(3, 6, "name, cartridge, server.", 0, STYLE_NORMAL);
        ui_status("No games listed.", STYLE_NORMAL);
        ui_wait_key();
        return;
    }
    ui_status("Choose a game to play.", STYLE_NORMAL);
    for (;;) {
        ui_cursor((uint8_t)(4 + item * 2), 1);
        event = ui_wait_event();
        ui_cursor((uint8_t)(4 + item * 2), 0);
        if (event == EV_UP || event == EV_DOWN) {
            item = (uint8_t)((item + (event == EV_UP ? count - 1 : 1)) % count);
        } else if (event == EV_BACK || event == EV_STAR) {
            return;
        } else if (event == EV_CHOOSE) {
            play_lobby_game(games[item]);
            ui_wait_key();
            return;
        }
    }
}
