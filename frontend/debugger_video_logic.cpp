// The Video page's widget-free rules: view settings, swatch grid and texts, VRAM base and pokes, timing text, Lines
// cells (see debugger_video_logic.h). Checked by tests/frontend/video_page_logic_test.cpp.
#include "frontend/debugger_video_logic.h"

#include <algorithm>
#include <cstdio>

namespace {

// These two values must match the view and source numbers that callers pass in.
constexpr int VIEW_DECODED = 1;
constexpr int SOURCE_PATTERNS = 1;
constexpr int SWATCH_SIDE_MIN = 12;
constexpr int SWATCH_SIDE_MAX = 64;
// Room below the grid for the three lines of the hovered swatch's text.
constexpr int SWATCH_TEXT_ROOM = 80;
constexpr int TIMING_LABEL_WIDTH = 14;

// Output beyond 255 characters is cut off. The values pass through C variable arguments, so give
// it numbers and char pointers, not std::string.
std::string formatted(const char* format, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// Only negative means no table; address 0 is a real one and prints as 0000.
std::string table_cell(int address) {
    return address < 0 ? std::string("-") : formatted("%04X", address);
}

}  // namespace

bool dbg_video_source_enabled(int view) {
    return view == VIEW_DECODED;
}

bool dbg_video_bank_enabled(int view, int source) {
    return view == VIEW_DECODED && source == SOURCE_PATTERNS;
}

std::string dbg_video_zoom_label(int zoom) {
    return zoom == 0 ? std::string("Fit") : formatted("%d\u00D7", zoom);
}

// Identifier 0 counts as a breakpoint that was added.
const char* dbg_video_break_message(int breakpoint_id) {
    return breakpoint_id >= 0 ? "Break on writes added (see Breakpoints)"
                              : "Nothing to break on: pin or hover a tile or a sprite";
}

// Each column takes a side plus a gap, and the gap left over after the last one makes room for the
// inset. A 300 × 300 panel allows 69 by width and 49 by height, giving 49. The minimum wins in
// tiny panels, where the grid can be larger than the panel.
int dbg_video_swatch_side(int panel_width, int panel_height) {
    const int by_width = panel_width / DBG_VIDEO_SWATCH_COLUMNS - DBG_VIDEO_SWATCH_GAP;
    const int by_height = (panel_height - SWATCH_TEXT_ROOM) / DBG_VIDEO_SWATCH_COLUMNS - DBG_VIDEO_SWATCH_GAP;
    return std::max(SWATCH_SIDE_MIN, std::min({by_width, by_height, SWATCH_SIDE_MAX}));
}

// With side 40 the pitch is 46, so index 6 (column 2, row 1) starts at x 95, y 49.
void dbg_video_swatch_origin(int index, int side, int* x, int* y) {
    *x = DBG_VIDEO_SWATCH_INSET + (index % DBG_VIDEO_SWATCH_COLUMNS) * (side + DBG_VIDEO_SWATCH_GAP);
    *y = DBG_VIDEO_SWATCH_INSET + (index / DBG_VIDEO_SWATCH_COLUMNS) * (side + DBG_VIDEO_SWATCH_GAP);
}

// Asks dbg_video_swatch_origin for each corner, so hits agree with the drawing as long as both use
// the same side. Points in the gaps give -1.
int dbg_video_swatch_at(int x, int y, int side) {
    for (int index = 0; index < DBG_VIDEO_SWATCHES; ++index) {
        int left = 0, top = 0;
        dbg_video_swatch_origin(index, side, &left, &top);
        if (x >= left && x < left + side && y >= top && y < top + side) return index;
    }
    return -1;
}

int dbg_video_swatch_text_top(int side) {
    return DBG_VIDEO_SWATCH_INSET + DBG_VIDEO_SWATCH_COLUMNS * (side + DBG_VIDEO_SWATCH_GAP);
}

// The mask drops the top byte so the colour stays at six digits. A null or empty role leaves out
// its line.
std::string dbg_video_swatch_text(const char* name, uint32_t rgb, long pixels, const char* role, bool is_pointed) {
    const bool has_role = role != nullptr && role[0] != '\0';
    return formatted("%s: #%06X  %ld pixels of the finished frame%s%s%s", name, rgb & 0xFFFFFFu, pixels,
                     has_role ? "\nUsed as: " : "", has_role ? role : "",
                     is_pointed ? "\nThe inspected pixel has it." : "");
}

const char* dbg_video_swatch_hint() {
    return "The VDP's 16 colours. Hover a swatch for its use count and role.";
}

int dbg_video_step_vram_base(int base, int direction) {
    const int step = direction < 0 ? -DBG_VIDEO_VRAM_STEP : DBG_VIDEO_VRAM_STEP;
    // % keeps the sign of a negative number in C++, hence the added size and second %: one step
    // down from 0 gives -0x100, then 0x3F00.
    return ((base + step) % DBG_VIDEO_VRAM_BYTES + DBG_VIDEO_VRAM_BYTES) % DBG_VIDEO_VRAM_BYTES;
}

std::string dbg_video_base_text(int base) {
    return formatted("$%04X", base);
}

// A negative result is a failure, shown with its message or the usage hint; 0 means nothing was
// written, so the base is shown; a positive result is the byte count.
std::string dbg_video_poke_outcome(int result, const char* message, int base) {
    if (result < 0)
        return message != nullptr && message[0] != '\0' ? std::string(message)
                                                        : std::string("expected: addr [bytes...], e.g. 1800: 41 42");
    if (result == 0) return dbg_video_base_text(base);
    return formatted("wrote %d byte%s", result, result == 1 ? "" : "s");
}

std::string dbg_video_timing_line(const char* label, const char* text) {
    // The * takes the width from the argument list. A longer label is not cut but pushes the text
    // to the right.
    return formatted("%-*s %s\n", TIMING_LABEL_WIDTH, label, text);
}

const char* dbg_video_no_timing() {
    return "No machine";
}

std::array<std::string, DBG_VIDEO_LINE_COLUMNS> dbg_video_line_columns(const dbg_video_line_row& row) {
    // The attribute address alone decides whether both sprite tables are shown.
    const std::string sprites = row.sprite_attributes < 0
                                    ? std::string("-")
                                    : formatted("%04X / %04X", row.sprite_attributes, row.sprite_patterns);
    // The cells must stay in the order of the list's columns, since they are told apart only by
    // position.
    return {formatted("%d-%d", row.first, row.last),
            row.is_display_on ? std::string("on") : std::string("blanked"),
            row.mode != nullptr ? std::string(row.mode) : std::string(),
            table_cell(row.names),
            table_cell(row.patterns),
            table_cell(row.colours),
            sprites,
            formatted("%d", row.backdrop),
            formatted("%d", row.registers_changed)};
}
