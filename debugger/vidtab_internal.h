// The video inspector tab's state, shared by its files: settings and capture (vidtab.cpp), pictures
// (vidtab_picture.cpp), texts (vidtab_texts.cpp) and pixel explanations, breakpoints and pokes (vidtab_explain.cpp).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "core/vdpview.h"
#include "debugger/vidtab.h"
#include "session/host.h"

// The picture shows 10 border rows above the 192 display lines.
constexpr int COLECOVID_BORDER_ROWS = 10;
constexpr int COLECOVID_HEAT_START = 24;
constexpr int COLECOVID_AGE_MAX = 12;

enum : int {
    COLECOVID_KIND_FRAME = 0,
    COLECOVID_KIND_SCREEN = 1,
    COLECOVID_KIND_VALUES = 2,
    COLECOVID_KIND_PATTERNS = 3,
    COLECOVID_KIND_SPRITES = 4,
    COLECOVID_KIND_PALETTE = 5
};

struct colecovid_segment {
    int first, last;
    uint8_t regs[8];
    int changed;  // registers that differ from the previous run
};

struct colecovid_tab {
    colecodebug* dbg;
    int view, source, zoom, viewport_width, viewport_height, overlays, bank, vram_base, env_section;
    int dirty;

    coleco_host_capture* filling;  // copy being filled
    coleco_host_capture* capture;  // copy in use
    int has_capture, capture_stopped, fresh;
    unsigned generation;
    int has_generation;
    uint64_t capture_serial;

    colecovdp_snapshot snap;
    colecovdp_tables tables;
    int line_log_complete;
    colecovid_segment segments[COLECOVID_MAX_SEGMENTS];
    int segment_count;

    uint8_t last_regs[9];
    int has_last_regs;
    int ages[9];
    int line_changes[9];
    int first_change_line[9];
    uint8_t heat[960];
    uint8_t heat_bytes[960];
    int has_heat_bytes;

    uint64_t last_hash;
    int has_hash;
    // The hash of the capture's contents, kept while no new capture came: hashing 16 KiB of VRAM and the frame on
    // every idle tick was most of the page's cost.
    uint64_t content_hash;
    int has_content_hash;
    uint64_t texts_hash;

    uint32_t* picture;
    uint32_t* base;
    uint8_t* rgba;  // the describer's image, the largest being 256 x 192
    int width, height, base_width, base_height, kind, effective_zoom;
    char why[200];

    colecovid_location hover, pin;

    char status[COLECOVID_STATUS_CHARS];
    colecovid_reg_row regs[9];
    colecovid_swatch swatches[16];
    char line_rows[COLECOVID_MAX_SEGMENTS][320];
    const char* line_pointers[COLECOVID_MAX_SEGMENTS];
    int line_count;
    colecovid_timing_row timing[COLECOVID_MAX_TIMING_ROWS];
    int timing_count;
};

// 0xAARRGGBB from a palette entry of the snapshot, colour 0 mapped by the caller.
uint32_t colecovid_rgb565_to_argb(uint16_t c);
uint32_t colecovid_palette_argb(const colecovid_tab* tab, int colour);
int colecovid_backdrop(const uint8_t regs[8]);
const char* colecovid_mode_name(const uint8_t regs[8], char* buf, int size);
int colecovid_screen_mode(const uint8_t regs[8]);  // colecovdp_mode; undefined draws as the renderer does
const colecovid_segment* colecovid_segment_of(const colecovid_tab* tab, int line);
int colecovid_is_stopped(const colecovid_tab* tab);

// vidtab_picture.cpp: → 0, or -1 with tab->why set.
int colecovid_build_base(colecovid_tab* tab);
void colecovid_zoom_and_overlay(colecovid_tab* tab);
// Sprite pixel at (x, line) under the registers: colour, the sprites covering it (set), the sprite in front, the
// fifth sprite of the line (-1 none). → sprites counted on the line (up to five).
struct colecovid_sprite_hit {
    int front;
    int front_colour;
    uint32_t under;
    int fifth;
    int fifth_covers;
};
void colecovid_sprite_at(const colecovid_tab* tab, const uint8_t regs[8], int x, int line, colecovid_sprite_hit* hit);

// vidtab_texts.cpp
void colecovid_build_texts(colecovid_tab* tab);

// vidtab_explain.cpp
void colecovid_locate(const colecovid_tab* tab, int zoomed_x, int zoomed_y, colecovid_location* out);

// A text built piece by piece into a caller's buffer, cut (and always terminated) at its size: the explanations and
// the text sections share it.
struct vidtab_text_out {
    char* buf;
    int size;
    int length;
};

[[gnu::format(printf, 2, 3)]] inline void vidtab_add(vidtab_text_out* out, const char* format, ...) {
    if (out->length >= out->size - 1) return;
    va_list args;
    va_start(args, format);
    int written = std::vsnprintf(out->buf + out->length, size_t(out->size - out->length), format, args);
    va_end(args);
    if (written > 0) out->length += written;
    if (out->length > out->size - 1) out->length = out->size - 1;
}
