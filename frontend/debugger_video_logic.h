// The Video page's widget-free rules (frontend/debugger_video_page.h): which view settings are open in which view,
// the colour swatch grid's geometry and texts, the VRAM section's base steps and poke outcomes, the timing text,
// the zoom names and the cells of the Lines list. The page's widgets call these; tests call them without a display.
// Every size is in logical pixels (Qt scales them for the screen), so the 96-DPI values apply as they stand.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// --- View settings --------------------------------------------------------------------------------------------------

// The picture source only means something in the Decoded view, and the pattern bank only for its Patterns source.
bool dbg_video_source_enabled(int view);
bool dbg_video_bank_enabled(int view, int source);
// "Fit" for 0, else "N×".
std::string dbg_video_zoom_label(int zoom);
// The message line after a break request: the breakpoint's identifier, or -1 when there was nothing to break on.
const char* dbg_video_break_message(int breakpoint_id);

// --- Colour swatches ------------------------------------------------------------------------------------------------

constexpr int DBG_VIDEO_SWATCHES = 16;
constexpr int DBG_VIDEO_SWATCH_COLUMNS = 4;
constexpr int DBG_VIDEO_SWATCH_GAP = 6;
constexpr int DBG_VIDEO_SWATCH_INSET = 3;

// The side of one swatch in a panel of that size: fits 4 × 4 with room for the text below, 12 to 64.
int dbg_video_swatch_side(int panel_width, int panel_height);
// Top-left corner of swatch `index` (0-15, row by row).
void dbg_video_swatch_origin(int index, int side, int* x, int* y);
// The swatch under a point, or -1.
int dbg_video_swatch_at(int x, int y, int side);
// Where the text below the grid starts.
int dbg_video_swatch_text_top(int side);
// The description of one swatch ("Dark blue (4): #5455ED  1200 pixels of the finished frame\nUsed as: ...").
std::string dbg_video_swatch_text(const char* name, uint32_t rgb, long pixels, const char* role, bool is_pointed);
// Shown when no swatch is hovered and no swatch holds the inspected pixel's colour.
const char* dbg_video_swatch_hint();

// --- VRAM section ---------------------------------------------------------------------------------------------------

constexpr int DBG_VIDEO_VRAM_BYTES = 0x4000;
constexpr int DBG_VIDEO_VRAM_STEP = 0x100;

// The base one step down (direction < 0) or up, wrapping within the 16K.
int dbg_video_step_vram_base(int base, int direction);
// What the result line says after a poke line: the tab's result, its message and the base it left.
std::string dbg_video_poke_outcome(int result, const char* message, int base);
// "$3F00".
std::string dbg_video_base_text(int base);

// --- Timing and Lines sections --------------------------------------------------------------------------------------

// One timing row: its label padded to 14 characters, then the text, then a line feed.
std::string dbg_video_timing_line(const char* label, const char* text);
// "No machine", for a tab without timing rows.
const char* dbg_video_no_timing();

// The columns of one Lines row: Lines, Frame, Mode, Names, Patterns, Colours, Sprites, Backdrop, Writes. Table
// addresses below 0 are tables the mode does not have.
struct dbg_video_line_row {
    int first, last;
    bool is_display_on;
    const char* mode;
    int names, patterns, colours, sprite_attributes, sprite_patterns;
    int backdrop;
    int registers_changed;
};
constexpr int DBG_VIDEO_LINE_COLUMNS = 9;
std::array<std::string, DBG_VIDEO_LINE_COLUMNS> dbg_video_line_columns(const dbg_video_line_row& row);
