/* The CONFIG client's screen toolkit: Graphics I layout, three text styles, icons, a progress bar, controller
 * events and keypad text entry.
 *
 * Video: Graphics I, names 0x1800, patterns 0x0000, colours 0x2000, sprites off (attribute table 0x1B00 ends at
 * once), NMI on for the frame clock. Graphics I colours go by groups of 8 pattern numbers, so the styles are copies
 * of the project's font (guest/common/kz_font.c) at different pattern numbers:
 *   32-127   normal text, white on dark blue;
 *   160-255  the same glyphs black on cyan: title bar and cursor bar (a character + 128);
 *   128-159  capitals, digits-free, white on dark red: error lines (space, A-Z, . : - ! % ,);
 *   1-6      icons (folder, cartridge, disk, arrow, host, slot) in light yellow; 8-9 progress bar cells in light
 *            green; 16 a light blue rule.
 * Layout: row 0 title bar with the link state at the right, rows 2-20 the screen's body, row 21 a rule, row 22 the
 * status line, row 23 the help line, whose {marked} words are drawn as keys in the bar style.
 *
 * Controllers: player 1 only. Left fire chooses, right fire goes back, joystick directions repeat after 18 frames
 * every 4 frames while held, keypad keys and fire buttons give one event per press. */
#include "config.h"

#define VRAM_PATTERNS 0x0000
#define VRAM_NAMES 0x1800
#define VRAM_SPRITE_ATTRIBUTES 0x1B00
#define VRAM_COLOURS 0x2000
#define NAME_TABLE_BYTES 768
#define BAR_FONT_OFFSET 128
#define ALERT_FIRST_PATTERN 128
#define COLOUR_ICONS 0xB4 /* light yellow on dark blue */
#define COLOUR_METER 0x34 /* light green on dark blue */
#define COLOUR_RULE 0x54  /* light blue on dark blue */
#define COLOUR_TEXT 0xF4  /* white on dark blue */
#define COLOUR_ALERT 0xF6 /* white on dark red */
#define COLOUR_BAR 0x17   /* black on cyan */
#define BACKDROP_DARK_BLUE 0xF4
#define REPEAT_FIRST_FRAMES 18
#define REPEAT_NEXT_FRAMES 4
#define MULTITAP_FRAMES 50
#define PROGRESS_CELLS 24
#define ROW_RULE 21

static const uint8_t video_registers[8] = {
    0x00,
    KZ_R1_16K,
    VRAM_NAMES / 0x400,
    VRAM_COLOURS / 0x40,
    VRAM_PATTERNS / 0x800,
    VRAM_SPRITE_ATTRIBUTES / 0x80,
    0x00,
    BACKDROP_DARK_BLUE,
};

static const uint8_t colours[32] = {
    COLOUR_ICONS, COLOUR_METER, COLOUR_RULE,  COLOUR_TEXT,  COLOUR_TEXT, COLOUR_TEXT, COLOUR_TEXT, COLOUR_TEXT,
    COLOUR_TEXT,  COLOUR_TEXT,  COLOUR_TEXT,  COLOUR_TEXT,  COLOUR_TEXT, COLOUR_TEXT, COLOUR_TEXT, COLOUR_TEXT,
    COLOUR_ALERT, COLOUR_ALERT, COLOUR_ALERT, COLOUR_ALERT, COLOUR_BAR,  COLOUR_BAR,  COLOUR_BAR,  COLOUR_BAR,
    COLOUR_BAR,   COLOUR_BAR,   COLOUR_BAR,   COLOUR_BAR,   COLOUR_BAR,  COLOUR_BAR,  COLOUR_BAR,  COLOUR_BAR,
};

/* Patterns 1-6, 8-9 and 16, drawn for this program (bit 7 leftmost). */
static const uint8_t icons[6 * 8] = {
    0x00, 0x70, 0x88, 0xFE, 0x82, 0x82, 0xFE, 0x00, /* 1 folder */
    0x7C, 0x44, 0x7C, 0x7C, 0x7C, 0x7C, 0x54, 0x00, /* 2 cartridge, contacts at the bottom */
    0xFE, 0x92, 0x92, 0x82, 0xBA, 0xBA, 0xFE, 0x00, /* 3 disk */
    0x20, 0x30, 0x38, 0x3C, 0x38, 0x30, 0x20, 0x00, /* 4 arrow */
    0x7C, 0x44, 0x7C, 0x10, 0x7C, 0x44, 0x7C, 0x00, /* 5 host: two stacked boxes */
    0x00, 0x7C, 0x44, 0x44, 0x44, 0x7C, 0x00, 0x00, /* 6 slot */
};
static const uint8_t meter[2 * 8] = {
    0x00, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0x00, /* 8 full cell */
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFE, 0x00, /* 9 empty cell: a base line */
};
static const uint8_t rule[8] = {0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00};

/* Glyphs of the alert style, in pattern order from 128. */
static const char alert_glyphs[] = " ABCDEFGHIJKLMNOPQRSTUVWXYZ.:-!,";

static uint8_t last_joystick;
static uint8_t last_key = KZ_KEY_NONE;
static uint8_t last_fire;
static uint8_t repeat_frames;

static uint8_t styled(uint8_t c, uint8_t style) {
    uint8_t i;
    if (c < 32 || c > 127) c = ' ';
    if (style == STYLE_BAR) return (uint8_t)(c + BAR_FONT_OFFSET);
    if (style != STYLE_ALERT) return c;
    if (c >= 'a' && c <= 'z') c = (uint8_t)(c - 32);
    for (i = 0; alert_glyphs[i]; ++i)
        if ((uint8_t)alert_glyphs[i] == c) return (uint8_t)(ALERT_FIRST_PATTERN + i);
    return ALERT_FIRST_PATTERN;
}

void ui_init(void) {
    uint8_t i;
    kz_vdp_set_regs(video_registers);
    kz_vdp_fill(VRAM_PATTERNS, 0x00, 0x0800);
    kz_vdp_fill(VRAM_NAMES, ' ', NAME_TABLE_BYTES);
    kz_vdp_copy(VRAM_COLOURS, colours, sizeof colours);
    kz_vdp_poke(VRAM_SPRITE_ATTRIBUTES, KZ_SPRITE_END);
    kz_text_load_font(VRAM_PATTERNS);
    kz_text_load_font(VRAM_PATTERNS + BAR_FONT_OFFSET * 8);
    for (i = 0; alert_glyphs[i]; ++i)
        kz_vdp_copy(VRAM_PATTERNS + (ALERT_FIRST_PATTERN + i) * 8, kz_font + ((uint8_t)alert_glyphs[i] - 32) * 8, 8);
    kz_vdp_copy(VRAM_PATTERNS + ICON_FOLDER * 8, icons, sizeof icons);
    kz_vdp_copy(VRAM_PATTERNS + GLYPH_BAR_FULL * 8, meter, sizeof meter);
    kz_vdp_copy(VRAM_PATTERNS + GLYPH_RULE * 8, rule, sizeof rule);
    kz_text_screen(VRAM_NAMES, SCREEN_COLUMNS);
    kz_vdp_display(1);
    kz_vdp_enable_nmi(1);
}

uint8_t ui_length(const char* text) {
    uint8_t n = 0;
    while (text[n])
        ++n;
    return n;
}

void ui_put_n(uint8_t x, uint8_t y, const char* text, uint8_t length, uint8_t width, uint8_t style) {
    uint8_t i;
    kz_vdp_acquire();
    kz_vdp_write_at(VRAM_NAMES + (uint16_t)y * SCREEN_COLUMNS + x);
    for (i = 0; i < width && x + i < SCREEN_COLUMNS; ++i) {
        uint8_t c = ' ';
        if (i < length && *text) c = (uint8_t)*text++;
        kz_port_vdp_data = styled(c, style);
    }
    kz_vdp_release();
}

void ui_put(uint8_t x, uint8_t y, const char* text, uint8_t width, uint8_t style) {
    uint8_t length = ui_length(text);
    ui_put_n(x, y, text, length, width ? width : length, style);
}

void ui_glyph(uint8_t x, uint8_t y, uint8_t pattern) {
    kz_vdp_poke(VRAM_NAMES + (uint16_t)y * SCREEN_COLUMNS + x, pattern);
}

void ui_rule(uint8_t y) {
    kz_vdp_fill(VRAM_NAMES + (uint16_t)y * SCREEN_COLUMNS, GLYPH_RULE, SCREEN_COLUMNS);
}

void ui_clear_rows(uint8_t first, uint8_t last) {
    kz_vdp_fill(VRAM_NAMES + (uint16_t)first * SCREEN_COLUMNS, ' ', (uint16_t)(last - first + 1) * SCREEN_COLUMNS);
}

void ui_cursor(uint8_t y, uint8_t on) {
    uint8_t x;
    uint16_t at = VRAM_NAMES + (uint16_t)y * SCREEN_COLUMNS;
    for (x = 1; x < SCREEN_COLUMNS - 1; ++x) {
        uint8_t c = kz_vdp_peek(at + x);
        if (on && c >= 32 && c < 128)
            kz_vdp_poke(at + x, (uint8_t)(c + BAR_FONT_OFFSET));
        else if (!on && c >= 32 + BAR_FONT_OFFSET)
            kz_vdp_poke(at + x, (uint8_t)(c - BAR_FONT_OFFSET));
    }
}

static void title_link_state(void) {
    ui_put(23, ROW_TITLE, mb_link_up() ? "  ONLINE" : " OFFLINE", 9, STYLE_BAR);
}

/* Help text: words in {braces} are keys, drawn in the bar style. */
static void help_line(const char* help) {
    uint8_t x = 0;
    uint8_t style = STYLE_NORMAL;
    char c[2] = {0, 0};
    ui_clear_rows(ROW_HELP, ROW_HELP);
    while (*help && x < SCREEN_COLUMNS) {
        if (*help == '{' || *help == '}') {
            style = *help == '{' ? STYLE_BAR : STYLE_NORMAL;
        } else {
            c[0] = *help;
            ui_put_n(x++, ROW_HELP, c, 1, 1, style);
        }
        ++help;
    }
}

void ui_screen(const char* title, const char* help) {
    ui_clear_rows(0, ROW_HELP);
    ui_put(0, ROW_TITLE, " KORVANE ", 0, STYLE_BAR);
    ui_glyph(9, ROW_TITLE, ICON_ARROW);
    ui_put(10, ROW_TITLE, title, 13, STYLE_BAR);
    title_link_state();
    ui_rule(ROW_RULE);
    help_line(help);
}

void ui_status(const char* text, uint8_t style) {
    ui_put(0, ROW_STATUS, text, SCREEN_COLUMNS, style);
    title_link_state();
}

void ui_result(uint8_t result, const char* ok_text) {
    if (result == MB_OK)
        ui_status(ok_text, STYLE_NORMAL);
    else
        ui_status(mb_error_text(result), STYLE_ALERT);
}

void ui_progress(uint8_t y, uint8_t percent) {
    uint8_t cells = percent >= 100 ? PROGRESS_CELLS : (uint8_t)((uint16_t)percent * PROGRESS_CELLS / 100);
    uint8_t x;
    char text[6];
    char* end;
    for (x = 0; x < PROGRESS_CELLS; ++x)
        ui_glyph((uint8_t)(2 + x), y, x < cells ? GLYPH_BAR_FULL : GLYPH_BAR_EMPTY);
    end = kz_format_dec(text, percent > 100 ? 100 : percent);
    *end++ = '%';
    *end = 0;
    ui_put(27, y, text, 4, STYLE_NORMAL);
}

uint8_t ui_event(void) {
    uint8_t joystick, key, fire, direction, event = EV_NONE;
    kz_wait_frame();
    joystick = kz_joystick(0);
    key = kz_keypad(0);
    fire = kz_keypad_fire(0);
    direction = joystick & (KZ_JOY_UP | KZ_JOY_RIGHT | KZ_JOY_DOWN | KZ_JOY_LEFT);
    if ((joystick & KZ_FIRE) && !(last_joystick & KZ_FIRE)) {
        event = EV_CHOOSE;
    } else if (fire && !last_fire) {
        event = EV_BACK;
    } else if (key != last_key && key != KZ_KEY_NONE) {
        event = key == KZ_KEY_STAR ? EV_STAR : key == KZ_KEY_HASH ? EV_HASH : (uint8_t)(EV_DIGIT + key);
    } else if (direction) {
        uint8_t fresh = direction != (last_joystick & 0x0F);
        if (fresh) repeat_frames = REPEAT_FIRST_FRAMES;
        if (fresh || --repeat_frames == 0) {
            if (!fresh) repeat_frames = REPEAT_NEXT_FRAMES;
            event = (direction & KZ_JOY_UP)     ? EV_UP
                    : (direction & KZ_JOY_DOWN) ? EV_DOWN
                    : (direction & KZ_JOY_LEFT) ? EV_LEFT
                                                : EV_RIGHT;
        }
    }
    last_joystick = joystick;
    last_key = key;
    last_fire = fire;
    return event;
}

uint8_t ui_wait_event(void) {
    uint8_t event;
    while ((event = ui_event()) == EV_NONE) {
    }
    return event;
}

void ui_wait_key(void) {
    (void)ui_wait_event();
}

uint8_t ui_confirm(const char* question, const char* help) {
    uint8_t event;
    ui_status(question, STYLE_NORMAL);
    help_line("{FIRE}yes {*}no");
    do
        event = ui_wait_event();
    while (event != EV_CHOOSE && event != EV_BACK && event != EV_STAR);
    help_line(help);
    return event == EV_CHOOSE;
}

char* ui_format_u32(char* out, uint32_t value) {
    static const uint32_t powers[] = {1000000000UL, 100000000UL, 10000000UL, 1000000UL, 100000UL,
                                      10000UL,      1000UL,      100UL,      10UL,      1UL};
    uint8_t i, started = 0;
    for (i = 0; i < 10; ++i) {
        char digit = '0';
        while (value >= powers[i]) {
            value -= powers[i];
            ++digit;
        }
        if (digit != '0' || started || i == 9) {
            *out++ = digit;
            started = 1;
        }
    }
    *out = 0;
    return out;
}

/* Keypad letters, as on a telephone: repeated presses of one key within MULTITAP_FRAMES step through its row. */
static const char* const multitap[10] = {" 0",   ".-_@/1", "abc2",  "def3", "ghi4",
                                         "jkl5", "mno6",   "pqrs7", "tuv8", "wxyz9"};

static void show_entry(const char* text, uint8_t length, uint8_t hidden, uint8_t caps) {
    char shown[SCREEN_COLUMNS];
    uint8_t i, first = length > 27 ? (uint8_t)(length - 27) : 0;
    for (i = 0; first + i < length; ++i)
        shown[i] = hidden && first + i + 1 < length ? '*' : text[first + i];
    shown[i++] = '_';
    shown[i] = 0;
    ui_put(2, 5, shown, 29, STYLE_NORMAL);
    ui_put(2, 7, caps ? "Capitals  (up: small)" : "Small letters  (up: capitals)", 30, STYLE_NORMAL);
}

uint8_t ui_edit_text(const char* title, const char* prompt, char* text, uint8_t capacity, uint8_t hidden) {
    uint8_t length = ui_length(text), caps = 0, pending = 0xFF, tap = 0, timer = 0, key, i;
    ui_screen(title, "{0-9}type {*}del {#}done {RF}cancel");
    ui_put(1, 3, prompt, 30, STYLE_NORMAL);
    for (i = 0; i < 10; ++i) {
        char label[10];
        label[0] = (char)('0' + i);
        label[1] = ' ';
        for (key = 0; multitap[i][key]; ++key)
            label[2 + key] = multitap[i][key] == ' ' ? '_' : multitap[i][key];
        label[2 + key] = 0;
        ui_put((uint8_t)(i < 5 ? 2 : 17), (uint8_t)(10 + (i % 5) * 2), label, 12, STYLE_NORMAL);
    }
    show_entry(text, length, hidden, caps);
    for (;;) {
        uint8_t event = ui_event();
        if (timer && --timer == 0) pending = 0xFF;
        if (event == EV_NONE) continue;
        if (event >= EV_DIGIT) {
            const char* row;
            char c;
            key = (uint8_t)(event - EV_DIGIT);
            row = multitap[key];
            if (key == pending && length > 0) {
                if (row[++tap] == 0) tap = 0;
                --length;
            } else {
                tap = 0;
                if (length + 1 >= capacity) continue;
            }
            c = row[tap];
            if (caps && c >= 'a' && c <= 'z') c = (char)(c - 32);
            text[length++] = c;
            text[length] = 0;
            pending = key;
            timer = MULTITAP_FRAMES;
        } else if (event == EV_STAR || event == EV_LEFT) {
            if (length) text[--length] = 0;
            pending = 0xFF;
        } else if (event == EV_UP || event == EV_DOWN) {
            caps = !caps;
            pending = 0xFF;
        } else if (event == EV_HASH || event == EV_CHOOSE) {
            return 1;
        } else if (event == EV_BACK) {
            return 0;
        }
        show_entry(text, length, hidden, caps);
    }
}
