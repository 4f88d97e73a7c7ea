// The video inspector's rows of text: the status text, the register rows, the colour swatches, one row per register
// segment and the timing rows.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "debugger/vidtab_internal.h"

namespace {

// Formats the tab's snapshot, segments and capture into fixed rows stored in the tab, which the
// accessors at the end hand out without building anything. colecovid_build_texts fills all of them
// in one go and then hashes the status and timing texts, so that a change in them can be noticed
// cheaply. The segments, change counts and ages must be up to date before it runs. Pointers from
// the accessors lead into the tab: they end with it, and the next build overwrites what they show.
uint64_t hash_text(uint64_t hash, const char* text) {
    for (; *text; ++text)
        hash = (hash ^ static_cast<uint8_t>(*text)) * 0x100000001B3ull;
    // The extra step marks the end of a text, so that "ab" then "c" does not hash like "a" then
    // "bc".
    return hash * 0x100000001B3ull;
}

// Describes the snapshot's registers; settings that differ further up or down the frame appear in
// the line rows instead.
void build_status(colecovid_tab* tab) {
    const uint8_t* regs = tab->snap.regs;
    char mode[64];
    colecovid_mode_name(regs, mode, sizeof mode);
    const bool is_text = colecovid_screen_mode(regs) == COLECOVDP_TEXT;
    // snprintf returns the length the whole text would have had, so length can pass the buffer
    // size after a cut.
    int length = std::snprintf(tab->status, sizeof tab->status, "%s, %d lines, NTSC %.2f Hz, display %s", mode, 192,
                               59.92, (regs[1] & 0x40) ? "on" : "BLANKED");
    auto add = [&](const char* format, auto... values) {
        // Once length has reached the size, further pieces are skipped. Without this test the
        // remaining size would wrap round to a huge number.
        if (length < int(sizeof tab->status))
            length += std::snprintf(tab->status + length, sizeof tab->status - size_t(length), format, values...);
    };
    if (is_text)
        add("%s", ", no sprites");
    else
        add(", sprites %s%s", (regs[1] & 2) ? "16x16" : "8x8", (regs[1] & 1) ? " magnified" : "");
    add("%s", "\n");
    const coleco_host_capture* capture = tab->capture;
    if (!tab->capture_stopped) {
        add("Running; frame %llu, %s", static_cast<unsigned long long>(capture->frame_counter),
            tab->line_log_complete ? "the line log is recorded" : "waiting for a frame's line log");
    } else {
        add("Stopped; %llu frames complete", static_cast<unsigned long long>(capture->frame_counter));
        // A negative line means the beam position is unknown, so the status leaves it out.
        if (capture->stopped_beam_line >= 0)
            add("; beam at line %d of %d, T-state %d of %d", capture->stopped_beam_line, ADAMCORE_LINES_PER_FRAME,
                capture->stopped_beam_tstate, ADAMCORE_TSTATES_PER_LINE);
    }
}

void build_regs(colecovid_tab* tab) {
    // Rows 0-7 are the VDP registers and row 8 is the status byte. The arrays for line changes,
    // first line and age use the same index, status included.
    for (int r = 0; r < 9; ++r) {
        colecovid_reg_row& row = tab->regs[r];
        if (r < 8) {
            std::snprintf(row.name, sizeof row.name, "R%d", r);
            std::snprintf(row.value, sizeof row.value, "%02X", tab->snap.regs[r]);
            char description[128];
            colecovdp_describe_register(&tab->snap, r, description, sizeof description);
            std::snprintf(row.text, sizeof row.text, "%s: %s", colecovdp_register_name(r), description);
        } else {
            std::snprintf(row.name, sizeof row.name, "ST");
            std::snprintf(row.value, sizeof row.value, "%02X", tab->snap.status);
            char description[128];
            colecovdp_describe_status(&tab->snap, description, sizeof description);
            std::snprintf(row.text, sizeof row.text, "Status (read-only): %s", description);
        }
        row.line_changes = tab->line_changes[r];
        row.first_line = tab->first_change_line[r];
        row.refresh_age = tab->ages[r];
    }
}

void build_swatches(colecovid_tab* tab) {
    // A pinned pixel wins over the one under the pointer.
    const colecovid_location* pointed = tab->pin.valid ? &tab->pin : tab->hover.valid ? &tab->hover : nullptr;
    const bool is_text = colecovid_screen_mode(tab->snap.regs) == COLECOVDP_TEXT;
    // R7 holds both colours: $F4 means foreground 15 on backdrop 4.
    const int backdrop = tab->snap.regs[7] & 15, foreground = tab->snap.regs[7] >> 4;
    long counts[16] = {};
    const coleco_host_capture* capture = tab->capture;
    // The same choice as for the Display view's picture, so the counts belong to the frame on
    // show. Without a frame the counts stay 0.
    const uint32_t* frame = tab->capture_stopped && capture->stopped_frame_valid ? capture->stopped_frame
                            : capture->running_frame_valid                       ? capture->running_frame
                                                                                 : nullptr;
    if (frame != nullptr) {
        uint32_t rgb[16];
        for (int colour = 0; colour < 16; ++colour)
            rgb[colour] = colecovid_palette_argb(tab, colour) & 0xFFFFFF;
        // Counts the whole frame, border included. Colour 0 is left out because a transparent
        // pixel shows the backdrop and is counted under that colour. If two palette entries have
        // the same RGB, the lower number gets the pixels.
        for (int pixel = 0; pixel < COLECO_HOST_FRAME_PIXELS; ++pixel)
            for (int colour = 1; colour < 16; ++colour)
                if (frame[pixel] == rgb[colour]) {
                    ++counts[colour];
                    break;
                }
    }
    for (int colour = 0; colour < 16; ++colour) {
        colecovid_swatch& swatch = tab->swatches[colour];
        std::snprintf(swatch.text, sizeof swatch.text, "%s (%d)", colecovdp_color_name(colour), colour);
        swatch.rgb = colecovid_palette_argb(tab, colour) & 0xFFFFFF;
        swatch.pixels = counts[colour];
        swatch.role[0] = 0;
        // The first match decides: with R7 = $F0 colour 0 is labelled as the backdrop, not as
        // transparent, and in text mode equal colours are labelled as the backdrop.
        if (colour == backdrop)
            std::snprintf(swatch.role, sizeof swatch.role, "%s",
                          is_text ? "backdrop, text background (R7)" : "backdrop (R7)");
        else if (is_text && colour == foreground)
            std::snprintf(swatch.role, sizeof swatch.role, "text foreground (R7)");
        else if (colour == 0)
            std::snprintf(swatch.role, sizeof swatch.role, "transparent (shows the backdrop)");
        swatch.is_pointed = pointed != nullptr && pointed->colour == colour;
    }
}

void build_lines(colecovid_tab* tab) {
    // Rows and segments share an index, and both arrays have COLECOVID_MAX_SEGMENTS entries.
    tab->line_count = tab->segment_count;
    for (int index = 0; index < tab->segment_count; ++index) {
        const colecovid_segment& segment = tab->segments[index];
        colecovdp_snapshot snap;
        // Only the registers are filled in; the rest of this snapshot is unset, so it may be used
        // only for what follows from the registers.
        std::memcpy(snap.regs, segment.regs, 8);
        colecovdp_tables tables;
        colecovdp_get_tables(&snap, &tables);
        char mode[64], table_text[120], changed[40] = "";
        colecovid_mode_name(segment.regs, mode, sizeof mode);
        const int screen_mode = colecovid_screen_mode(segment.regs);
        // The wording follows what the mode reads: multicolor takes its colours from the pattern
        // table, and text mode has neither a colour table nor sprites.
        if (screen_mode == COLECOVDP_MULTICOLOR)
            std::snprintf(table_text, sizeof table_text, "names $%04X, colour blocks $%04X, sprites $%04X/$%04X",
                          tables.name_table.base, tables.pattern_generator.base, tables.sprite_attributes.base,
                          tables.sprite_patterns.base);
        else if (screen_mode == COLECOVDP_TEXT)
            std::snprintf(table_text, sizeof table_text, "names $%04X, patterns $%04X, no sprites",
                          tables.name_table.base, tables.pattern_generator.base);
        else
            std::snprintf(table_text, sizeof table_text,
                          "names $%04X, patterns $%04X, colours $%04X, sprites $%04X/$%04X", tables.name_table.base,
                          tables.pattern_generator.base, tables.color_table.base, tables.sprite_attributes.base,
                          tables.sprite_patterns.base);
        // The note is left out when the count is 0, so an unchanged run ends with its backdrop.
        if (segment.changed > 0)
            std::snprintf(changed, sizeof changed, " [%d register%s changed here]", segment.changed,
                          segment.changed == 1 ? "" : "s");
        std::snprintf(tab->line_rows[index], sizeof tab->line_rows[index], "lines %d-%d: %s%s, %s, backdrop %d%s",
                      segment.first, segment.last, mode, (segment.regs[1] & 0x40) ? "" : " (display blanked)",
                      table_text, segment.regs[7] & 15, changed);
        // The pointers lead into this same tab, so a copy of the struct would still point at the
        // original's rows.
        tab->line_pointers[index] = tab->line_rows[index];
    }
}

void build_timing(colecovid_tab* tab) {
    int count = 0;
    // Rows beyond COLECOVID_MAX_TIMING_ROWS are dropped without notice. The most asked for here is
    // 11: six fixed rows, the logged frame and four for a stopped machine. A running machine gets
    // 7 or 8.
    auto row = [&](const char* label, const char* format, auto... values) {
        if (count == COLECOVID_MAX_TIMING_ROWS) return;
        std::snprintf(tab->timing[count].label, sizeof tab->timing[count].label, "%s", label);
        std::snprintf(tab->timing[count].text, sizeof tab->timing[count].text, format, values...);
        ++count;
    };
    const uint8_t* regs = tab->snap.regs;
    const coleco_host_capture* capture = tab->capture;
    row("Standard", "NTSC, 59.92 Hz, %d lines a frame", ADAMCORE_LINES_PER_FRAME);
    // Clocks divided by MHz give microseconds; the frame row divides by 3579.545 clocks per
    // millisecond instead.
    row("Line", "%d Z80 clocks at %.6f MHz = %.1f us", ADAMCORE_TSTATES_PER_LINE, 3.579545,
        ADAMCORE_TSTATES_PER_LINE / 3.579545);
    row("Frame", "%d Z80 clocks = %.2f ms", ADAMCORE_TSTATES_PER_FRAME, ADAMCORE_TSTATES_PER_FRAME / 3579.545);
    row("Display", "lines 0-%d of the frame (R1 display %s); the picture adds %d border rows above and below", 191,
        (regs[1] & 0x40) ? "on" : "BLANKED", COLECOVID_BORDER_ROWS);
    // Bit 5 of R1 only decides whether the interrupt is raised; the status flag is set either way.
    row("Vertical blank", "status F is set and the NMI is taken before line %d (R1 IE %s)", 192,
        (regs[1] & 0x20) ? "on: the NMI will fire" : "off: no NMI");
    row("Line log", "%s%s", tab->line_log_complete ? "frame " : "",
        tab->line_log_complete ? "recorded line by line" : "none yet");
    if (tab->line_log_complete)
        row("Logged frame", "%llu (a register write shows from the line it lands on)",
            static_cast<unsigned long long>(capture->running_capture_frame));
    if (!tab->capture_stopped) {
        row("Beam", "%s", "(stopped only)");
    } else {
        int recorded = 0;
        // A non-zero first byte marks a line as recorded, so this counts the lines of the
        // unfinished frame.
        for (int line = 0; line < ADAMCORE_LINES_PER_FRAME; ++line)
            recorded += capture->stopped_lines[line][0] != 0;
        row("Frame in progress", "%d lines recorded so far", recorded);
        row("NMIs", "%llu VBlank NMIs since power-on", static_cast<unsigned long long>(capture->stopped_cpu_aux));
        row("Cycles", "%llu Z80 clocks since power-on", static_cast<unsigned long long>(capture->stopped_tstates));
        // The negative case must be caught first, or an unknown beam would pass the test below 192
        // and read as "display".
        if (capture->stopped_beam_line < 0)
            row("Beam", "%s", "unknown");
        else
            row("Beam", "line %d (%s), T-state %d of %d", capture->stopped_beam_line,
                capture->stopped_beam_line < 192 ? "display" : "blanking", capture->stopped_beam_tstate,
                ADAMCORE_TSTATES_PER_LINE);
    }
    tab->timing_count = count;
}

}  // namespace

void colecovid_build_texts(colecovid_tab* tab) {
    build_status(tab);
    build_regs(tab);
    build_swatches(tab);
    build_lines(tab);
    build_timing(tab);
    // The FNV-1a start value. Only the status and the timing texts go in; a change in a register,
    // swatch or line row alone, or in a timing label, does not alter this hash.
    uint64_t hash = hash_text(0xCBF29CE484222325ull, tab->status);
    for (int index = 0; index < tab->timing_count; ++index)
        hash = hash_text(hash, tab->timing[index].text);
    tab->texts_hash = hash;
}

const char* colecovid_tab_status(const colecovid_tab* tab) {
    return tab->status;
}

// The count is fixed at 9: eight registers and the status. A caller that passes null must know
// that.
const colecovid_reg_row* colecovid_tab_regs(const colecovid_tab* tab, int* rows) {
    if (rows != nullptr) *rows = 9;
    return tab->regs;
}

const colecovid_swatch* colecovid_tab_swatches(const colecovid_tab* tab) {
    return tab->swatches;
}

// Returns the row count and, if asked, the pointer list; only that many entries are current, as
// later ones may be left from a build with more segments.
int colecovid_tab_lines(const colecovid_tab* tab, const char* const** rows) {
    if (rows != nullptr) *rows = tab->line_pointers;
    return tab->line_count;
}

// Gives the line rows as separate values for a table, worked out again from the segments rather
// than read from the text. Writes at most max entries to out and returns how many it wrote.
int colecovid_tab_line_cells(const colecovid_tab* tab, colecovid_line_cells* out, int max) {
    const int count = tab->line_count < max ? tab->line_count : max;
    for (int index = 0; index < count; ++index) {
        const colecovid_segment& segment = tab->segments[index];
        colecovdp_snapshot snap;
        std::memcpy(snap.regs, segment.regs, 8);
        colecovdp_tables tables;
        colecovdp_get_tables(&snap, &tables);
        const int screen_mode = colecovid_screen_mode(segment.regs);
        const bool has_sprites = screen_mode != COLECOVDP_TEXT;
        const bool has_colours = screen_mode == COLECOVDP_GRAPHICS_I || screen_mode == COLECOVDP_GRAPHICS_II;
        colecovid_line_cells& cells = out[index];
        cells.first = segment.first;
        cells.last = segment.last;
        cells.is_display_on = (segment.regs[1] & 0x40) != 0;
        colecovid_mode_name(segment.regs, cells.mode, sizeof cells.mode);
        cells.names = tables.name_table.base;
        cells.patterns = tables.pattern_generator.base;
        // -1 marks a table the mode does not use, since 0 is a valid VRAM address. Multicolor has
        // no colour table here, and text mode has neither colours nor sprites.
        cells.colours = has_colours ? int(tables.color_table.base) : -1;
        cells.sprite_attributes = has_sprites ? int(tables.sprite_attributes.base) : -1;
        cells.sprite_patterns = has_sprites ? int(tables.sprite_patterns.base) : -1;
        cells.backdrop = segment.regs[7] & 15;
        cells.registers_changed = segment.changed;
    }
    return count;
}

// The number of rows varies between builds, so it must be read together with the pointer.
int colecovid_tab_timing(const colecovid_tab* tab, const colecovid_timing_row** rows) {
    if (rows != nullptr) *rows = tab->timing;
    return tab->timing_count;
}
