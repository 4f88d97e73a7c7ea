// The video inspector: the model behind the debugger's video page and the runner's --inspect. A tab takes copies of
// the host's video capture record (or a record the caller fills, see colecovid_capture_from_core), builds a picture
// of the screen or of one of the chip's tables, explains any picture pixel in words (which line, which registers,
// which sprite or tile, which VRAM bytes decided its colour), keeps text sections (pixel, registers, colours, lines,
// timing, VRAM), pokes VRAM through the debugger, and turns a pixel into VDP-write breakpoints.
//
// Pictures are 32-bit 0xAARRGGBB words, alpha 255. The tab draws nothing on screen and holds no window.
//
// Threads: a tab is used from one thread (its page's or the console's); it reads the host's capture only through the
// host's copy operations, which take the host's capture lock.
#pragma once

#include <cstddef>
#include <cstdint>

struct colecodebug;
struct colecovid_tab;
struct coleco_host_capture;
struct adamcore;

enum : int {
    COLECOVID_VIEW_DISPLAY = 0,
    COLECOVID_VIEW_DECODED = 1,
    COLECOVID_VIEW_BEAM = 2,
    COLECOVID_VIEW_VALUES = 3
};
enum : int {
    COLECOVID_SOURCE_SCREEN = 0,
    COLECOVID_SOURCE_PATTERNS = 1,
    COLECOVID_SOURCE_SPRITES = 2,
    COLECOVID_SOURCE_PALETTE = 3
};
enum : int {
    COLECOVID_SECTION_PIXEL = 0,
    COLECOVID_SECTION_REGISTERS = 1,
    COLECOVID_SECTION_COLOURS = 2,
    COLECOVID_SECTION_LINES = 3,
    COLECOVID_SECTION_TIMING = 4,
    COLECOVID_SECTION_VRAM = 5
};
enum : int {
    COLECOVID_OVERLAY_GRID = 1,
    COLECOVID_OVERLAY_SPRITES = 2,
    COLECOVID_OVERLAY_BORDER = 4,
    COLECOVID_OVERLAY_BEAM = 8,
    COLECOVID_OVERLAY_HEAT = 16,
    COLECOVID_OVERLAY_SPLITS = 32,
    COLECOVID_OVERLAY_ALL = 63
};
// Refresh results.
enum : int {
    COLECOVID_NOTHING_NEW = 0,
    COLECOVID_TEXTS_CHANGED = 2,
    COLECOVID_PICTURE_BUILT = 3,
    COLECOVID_NO_PICTURE = 7
};
// Location kinds.
enum : int {
    COLECOVID_AT_BACKDROP = 1,
    COLECOVID_AT_TILE = 2,
    COLECOVID_AT_SPRITE = 3,
    COLECOVID_AT_PATTERN = 4,
    COLECOVID_AT_SWATCH = 5,
    COLECOVID_AT_VALUE = 6
};

constexpr int COLECOVID_EXPLANATION_CHARS = 640;
constexpr int COLECOVID_STATUS_CHARS = 400;
constexpr int COLECOVID_MAX_SEGMENTS = 64;
constexpr int COLECOVID_MAX_TIMING_ROWS = 20;
constexpr int COLECOVID_TEXT_FOR_CHARS = 8192;

struct colecovid_overlay {
    int bit;
    const char* key;
    const char* name;
};

struct colecovid_rect {
    int x, y, width, height;
};

// A break source: kind 0 a VRAM range start-end, kind 1 a register number (start).
struct colecovid_source_range {
    int start, end, kind;
};

struct colecovid_location {
    int valid;
    int x, y;                 // picture pixel, divided by the zoom
    int kind;                 // COLECOVID_AT_*
    colecovid_rect mark;      // unzoomed picture pixels
    int vdp_x, display_line;  // -1 outside the display
    int colour;               // -1 none
    int name_index;
    int tile;
    int sprite;  // in front, -1 none
    uint32_t sprites_under;
    int vram_address;  // of the main source, -1 none
    int source_count;
    colecovid_source_range sources[3];
    uint32_t pixel;
    char text[COLECOVID_EXPLANATION_CHARS];
};

struct colecovid_reg_row {
    char name[4];
    char value[4];
    char text[160];
    int line_changes;  // lines of the logged frame on which it changed
    int first_line;    // -1 none
    int refresh_age;   // 0-12
};

struct colecovid_swatch {
    char text[40];
    uint32_t rgb;
    long pixels;
    char role[48];
    int is_pointed;
};

// A line row as separate cells, for a page that lists the register segments in columns. Table addresses are -1
// where the segment's mode has no such table (Text: colours and sprites; Multicolor: colours, its pattern table
// holding the colour blocks).
struct colecovid_line_cells {
    int first, last;
    int is_display_on;
    char mode[64];
    int names, patterns, colours, sprite_attributes, sprite_patterns;
    int backdrop;
    int registers_changed;  // registers that differ from the segment above
};

struct colecovid_timing_row {
    char label[24];
    char text[120];
};

// --- Names ----------------------------------------------------------------------------------------------------------

const char* colecovid_view_name(int index);
const char* colecovid_view_key(int index);
const char* colecovid_source_name(int index);
const char* colecovid_source_key(int index);
const char* colecovid_section_name(int index);
const char* colecovid_section_key(int index);
// The section whose key the text is a case-insensitive prefix of; "regs" → registers; empty or unknown → -1.
int colecovid_section_from_name(const char* text);
const colecovid_overlay* colecovid_overlays(int* count);
const int* colecovid_zooms(int* count);

// --- Lifecycle and settings -----------------------------------------------------------------------------------------

// Reads COLECO_DEBUGGER_VIDEO_{VIEW,SOURCE,OVERLAYS,ZOOM,SECTION} and turns the host's video capture on.
colecovid_tab* colecovid_tab_new(colecodebug* dbg);
void colecovid_tab_free(colecovid_tab* tab);

void colecovid_tab_set_view(colecovid_tab* tab, int view);
void colecovid_tab_set_source(colecovid_tab* tab, int source);
void colecovid_tab_set_zoom(colecovid_tab* tab, int zoom);
void colecovid_tab_set_overlays(colecovid_tab* tab, int bits);
void colecovid_tab_set_bank(colecovid_tab* tab, int bank);
void colecovid_tab_set_vram_base(colecovid_tab* tab, int address);
void colecovid_tab_set_viewport(colecovid_tab* tab, int width, int height);
int colecovid_tab_view(const colecovid_tab* tab);
int colecovid_tab_source(const colecovid_tab* tab);
int colecovid_tab_zoom(const colecovid_tab* tab);
int colecovid_tab_overlays(const colecovid_tab* tab);
int colecovid_tab_bank(const colecovid_tab* tab);
int colecovid_tab_vram_base(const colecovid_tab* tab);
int colecovid_tab_env_section(const colecovid_tab* tab);

// --- Data in and out ------------------------------------------------------------------------------------------------

// Copies a capture into the tab (stopped: the record's stopped half is the one to use).
void colecovid_tab_feed(colecovid_tab* tab, const coleco_host_capture* capture, int stopped);
// → COLECOVID_NOTHING_NEW, _TEXTS_CHANGED, _PICTURE_BUILT or _NO_PICTURE (colecovid_tab_why says why).
int colecovid_tab_refresh(colecovid_tab* tab, int force);
const uint32_t* colecovid_tab_picture(const colecovid_tab* tab, int* width, int* height);
const char* colecovid_tab_why(const colecovid_tab* tab);
int colecovid_tab_effective_zoom(const colecovid_tab* tab);
const char* colecovid_tab_status(const colecovid_tab* tab);
const colecovid_reg_row* colecovid_tab_regs(const colecovid_tab* tab, int* rows);
const colecovid_swatch* colecovid_tab_swatches(const colecovid_tab* tab);
int colecovid_tab_lines(const colecovid_tab* tab, const char* const** rows);
// The same rows as colecovid_tab_lines, cell by cell; → rows written (at most max).
int colecovid_tab_line_cells(const colecovid_tab* tab, colecovid_line_cells* out, int max);
int colecovid_tab_timing(const colecovid_tab* tab, const colecovid_timing_row** rows);
int colecovid_tab_beam_permille(const colecovid_tab* tab);

// --- Pixels, texts, pokes, breakpoints ------------------------------------------------------------------------------

// x, y in zoomed picture pixels. → 1 when the explanation under the pointer changed.
int colecovid_tab_hover(colecovid_tab* tab, int x, int y);
void colecovid_tab_pin(colecovid_tab* tab, int x, int y);
void colecovid_tab_unpin(colecovid_tab* tab);
const colecovid_location* colecovid_tab_pixel(const colecovid_tab* tab);
int colecovid_tab_marks(const colecovid_tab* tab, colecovid_rect* hover, colecovid_rect* pin);
int colecovid_tab_text(colecovid_tab* tab, int section, char* buf, int size);
int colecovid_tab_text_for(colecodebug* dbg, const char* section, char* buf, int size);
int colecovid_tab_can_break(const colecovid_tab* tab);
int colecovid_tab_break_on_pixel(colecovid_tab* tab);
int colecovid_tab_poke(colecovid_tab* tab, const char* line, char* message, int size);

// Fills a capture record straight from a core (no host), the way the host does: the running half after a completed
// frame (line capture must have been on for that frame, see adamcore_vdp_line_capture_enable), or the stopped half.
void colecovid_capture_from_core(adamcore* core, coleco_host_capture* capture, int stopped);
