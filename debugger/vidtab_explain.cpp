// The video inspector's pixel explanations: what decided the colour of a picture pixel (border, tile, sprite, pattern
// sheet, sprite sheet, palette, name-table value), the hovered and pinned locations and their marks.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/palette.h"
#include "debugger/vidtab_internal.h"

namespace {


// Sources past the third are dropped without a sign, so callers add the deciding ones first. The
// fullest case, a tile with a name entry, pattern bytes and colour bytes, fills the three slots
// exactly.
void add_source(colecovid_location* at, int start, int end, int kind) {
    if (at->source_count == 3) return;
    at->sources[at->source_count++] = {start, end, kind};
}

void set_mark(colecovid_location* at, int x, int y, int width, int height) {
    at->mark = {x, y, width, height};
}

const char* name_of(int colour) {
    return colecovdp_color_name(colour);
}

// Which of the four palettes the capture's colours are, by comparing with each; -1 when none matches.
int palette_choice(const colecovid_tab* tab) {
    for (int choice = 0; choice < PALETTE_CHOICES; ++choice) {
        uint16_t entries[PALETTE_ENTRIES];
        palette_build(choice, entries);
        // Entry 0 is left out of the comparison because colour 0 is transparent; only colours 1 to
        // 15 tell one palette from another.
        if (std::memcmp(entries + 1, tab->snap.palette + 1, sizeof(uint16_t) * 15) == 0) return choice;
    }
    return -1;
}

// Border rows belong to no display line, so the backdrop comes from the snapshot's registers, not
// from a line segment. The one source is register 7, and the mark covers the whole strip above or
// below the 192 display lines.
void explain_border(const colecovid_tab* tab, colecovid_location* at, vidtab_text_out* out, int top) {
    const int backdrop = colecovid_backdrop(tab->snap.regs);
    vidtab_add(out,
        "Border: the backdrop colour %s (%d) from R7. (The border rows are painted at the end of the frame; they are "
        "not timed lines.)\n",
        name_of(backdrop), backdrop);
    at->kind = COLECOVID_AT_BACKDROP;
    at->colour = backdrop;
    add_source(at, 7, 7, 1);
    if (at->y < top)
        set_mark(at, 0, 0, 256, top);
    else
        set_mark(at, 0, top + 192, 256, tab->base_height - top - 192);
}

// Walks the chip's lookup for one pixel: name table entry, pattern byte, then colour. Each step
// adds a line of text and, where VRAM decides it, a break source. regs must be the registers in
// force on this line, while the VRAM bytes come from the tab's single snapshot.
void explain_tile(const colecovid_tab* tab, const uint8_t* regs, int x, int line, int top, colecovid_location* at,
                  vidtab_text_out* out) {
    const uint8_t* vram = tab->snap.vram;
    const int mode = colecovid_screen_mode(regs);
    const int name_base = (regs[2] & 0x0F) * 0x400;
    const int backdrop = colecovid_backdrop(regs);
    const int row_in_tile = line & 7;
    int column, cell_width, columns, left;
    if (mode == COLECOVDP_TEXT) {
        // Forty columns of 6 pixels fill only 240 of the 256, which leaves 8 pixels of backdrop at
        // each side. Returning here also keeps x - 8 from going negative in the column and bit
        // sums below.
        if (x < 8 || x >= 248) {
            vidtab_add(out, "Inside the display but outside the text columns: the backdrop %s (%d)\n", name_of(backdrop),
                backdrop);
            at->kind = COLECOVID_AT_BACKDROP;
            at->colour = backdrop;
            add_source(at, 7, 7, 1);
            set_mark(at, x < 8 ? 0 : 248, top, 8, 192);
            return;
        }
        column = (x - 8) / 6, cell_width = 6, columns = 40, left = 8;
    } else {
        column = x / 8, cell_width = 8, columns = 32, left = 0;
    }
    const int row = line / 8;
    const int index = row * columns + column;
    const int entry = (name_base + index) & 0x3FFF;
    const int tile = vram[entry];
    at->kind = COLECOVID_AT_TILE;
    at->name_index = index;
    at->tile = tile;
    set_mark(at, left + column * cell_width, top + row * 8, cell_width, 8);
    vidtab_add(out, "Name table entry %d (column %d, row %d) at $%04X holds tile %d ($%02X)\n", index, column, row, entry,
        tile, tile);
    add_source(at, entry, entry, 0);
    int colour;
    if (mode == COLECOVDP_MULTICOLOR) {
        const int address = ((regs[4] & 7) * 0x800 + tile * 8 + (row & 3) * 2 + ((line / 4) & 1)) & 0x3FFF;
        const int byte = vram[address];
        // The high nibble colours the left four pixels, the low nibble the right four.
        colour = (x & 7) < 4 ? byte >> 4 : byte & 15;
        vidtab_add(out, "Colour block %s (%d) from the pattern table byte at $%04X\n", name_of(colour), colour, address);
        add_source(at, address, address, 0);
        at->vram_address = address;
    } else {
        int pattern_base, colour_address = -1;
        if (mode == COLECOVDP_GRAPHICS_II) {
            const int third_index = (line / 64) * 256 + tile;
            pattern_base = ((regs[4] & 4) * 0x800 + (third_index & (((regs[4] * 256) & 0x300) | 0xFF)) * 8) & 0x3FFF;
            colour_address = ((regs[3] & 0x80) * 0x40 + (third_index & (((regs[3] * 8) & 0x3F8) | 7)) * 8) & 0x3FFF;
        } else {
            pattern_base = ((regs[4] & 7) * 0x800 + tile * 8) & 0x3FFF;
            if (mode == COLECOVDP_GRAPHICS_I) colour_address = (regs[3] * 0x40 + tile / 8) & 0x3FFF;
        }
        // No wrap is needed here: pattern_base is a multiple of 8 and at most $3FF8, so the last
        // row still lies inside the 16K of VRAM.
        const int pattern_address = pattern_base + row_in_tile;
        // Bit 7 is the leftmost pixel. Text cells are 6 pixels wide, so the low two bits of a
        // pattern byte are not shown in that mode.
        const int bit = mode == COLECOVDP_TEXT ? (x - 8) % 6 : x & 7;
        const bool is_set = (vram[pattern_address] >> (7 - bit)) & 1;
        vidtab_add(out, "Pattern row at $%04X (the tile's 8 bytes $%04X-$%04X), pixel %s\n", pattern_address, pattern_base,
            pattern_base + 7, is_set ? "set" : "clear");
        add_source(at, pattern_base, pattern_base + 7, 0);
        at->vram_address = pattern_address;
        int foreground, background;
        if (mode == COLECOVDP_TEXT) {
            foreground = regs[7] >> 4;
            background = regs[7] & 15;
            vidtab_add(out, "Text colours from R7: foreground %s (%d), background %s (%d)\n", name_of(foreground), foreground,
                name_of(background), background);
        } else {
            const int colour_byte_address =
                mode == COLECOVDP_GRAPHICS_II ? colour_address + row_in_tile : colour_address;
            const int byte = vram[colour_byte_address];
            foreground = byte >> 4;
            background = byte & 15;
            vidtab_add(out, "Colours from $%04X: foreground %s (%d), background %s (%d)\n", colour_byte_address,
                name_of(foreground), foreground, name_of(background), background);
            if (mode == COLECOVDP_GRAPHICS_II)
                add_source(at, colour_address, colour_address + 7, 0);
            else
                add_source(at, colour_address, colour_address, 0);
        }
        colour = is_set ? foreground : background;
    }
    // Colour 0 is transparent, so the backdrop shows through. The location gets the colour seen on
    // screen, not the 0 stored in VRAM or R7.
    if (colour == 0) colour = backdrop;
    at->colour = colour;
    vidtab_add(out, "Colour %s (%d)\n", name_of(colour), colour);
}

// Checks in the order that decides the pixel: border, blanked display, front sprite, then tile.
// The first of these that gives the colour fills in the kind, the sources and the mark.
void explain_screen(const colecovid_tab* tab, colecovid_location* at, vidtab_text_out* out) {
    const int top = tab->kind == COLECOVID_KIND_FRAME ? COLECOVID_BORDER_ROWS : 0;
    const int line = at->y - top;
    const int x = at->x;
    if (line < 0 || line > 191) return explain_border(tab, at, out, top);
    // Registers can change in the middle of a frame, so the segment that holds this line supplies
    // them. The snapshot's registers stand in when there is no segment.
    const colecovid_segment* segment = colecovid_segment_of(tab, line);
    const uint8_t* regs = segment != nullptr ? segment->regs : tab->snap.regs;
    at->vdp_x = x;
    at->display_line = line;
    char mode[64];
    vidtab_add(out, "VDP pixel %d,%d = display line %d (%s)\n", x, line, line, colecovid_mode_name(regs, mode, sizeof mode));
    const int backdrop = colecovid_backdrop(regs);
    if (!(regs[1] & 0x40)) {
        vidtab_add(out, "Display blanked (R1 bit 6 clear): the backdrop %s (%d) from R7\n", name_of(backdrop), backdrop);
        at->kind = COLECOVID_AT_BACKDROP;
        at->colour = backdrop;
        // R1 is a source as well as R7, since a write to either can change what a blanked display
        // shows.
        add_source(at, 1, 1, 1);
        add_source(at, 7, 7, 1);
        set_mark(at, 0, top, 256, 192);
        return;
    }
    // Text mode shows no sprites, so the search is skipped and the tile code decides.
    if (colecovid_screen_mode(regs) != COLECOVDP_TEXT) {
        colecovid_sprite_hit hit;
        colecovid_sprite_at(tab, regs, x, line, &hit);
        // The table needs no address wrap here: it starts at $3F80 at the highest, and 32 entries
        // of 4 bytes end at $3FFF.
        const uint8_t* attributes = tab->snap.vram + (regs[5] & 0x7F) * 0x80;
        const int size = (regs[1] & 2) ? 16 : 8, magnify = (regs[1] & 1) ? 2 : 1;
        const int sprite_patterns = (regs[6] & 7) * 0x800;
        at->sprites_under = hit.under;
        if (hit.fifth >= 0 && hit.fifth_covers) {
            vidtab_add(out,
                "Not drawn, the line is full (four sprites a line): sprite %d is the fifth on line %d; sprites "
                "under the pointer:",
                hit.fifth, line);
            for (int sprite = 0; sprite < 32; ++sprite)
                if (hit.under & (1u << sprite)) vidtab_add(out, " %d", sprite);
            vidtab_add(out, "\n");
        }
        if (hit.front >= 0) {
            const uint8_t* attribute = attributes + hit.front * 4;
            // A 16x16 sprite uses four consecutive patterns, so the low two bits of its number are
            // ignored: 7 selects patterns 4 to 7.
            const int name = size == 16 ? attribute[2] & 0xFC : attribute[2];
            const int pattern_base = (sprite_patterns + name * 8) & 0x3FFF;
            int y = attribute[0] > 0xE0 ? attribute[0] - 256 : attribute[0];
            const int left = attribute[1] - ((attribute[3] & 0x80) ? 32 : 0);
            const int dx = (x - left) / magnify, dy = (line - 1 - y) / magnify;
            // The 32 bytes of a 16x16 pattern hold the left half first, then the right half.
            // Pattern pixel dx 10, dy 3 is therefore in byte 19. Magnification has already been
            // divided out of dx and dy.
            const int pattern_address = (pattern_base + dy + (dx >= 8 ? 16 : 0)) & 0x3FFF;
            const int colour = hit.front_colour;
            if (colour != 0) {
                vidtab_add(out, "Sprite %d in front (attribute y=%d x=%d pattern %d colour %s (%d)), pattern byte at $%04X\n",
                    hit.front, attribute[0], attribute[1], attribute[2], name_of(colour), colour, pattern_address);
            } else {
                // The chip lets a transparent sprite hide the sprites behind it while the tile shows through.
                vidtab_add(out,
                    "Transparent sprite %d covers this pixel (attribute y=%d x=%d pattern %d): it hides the "
                    "sprites behind it and the tile shows\n",
                    hit.front, attribute[0], attribute[1], attribute[2]);
            }
            if (hit.under & ~(1u << hit.front)) {
                vidtab_add(out, "Also under the pointer:");
                for (int sprite = 0; sprite < 32; ++sprite)
                    if (sprite != hit.front && (hit.under & (1u << sprite))) vidtab_add(out, " %d", sprite);
                vidtab_add(out, "\n");
            }
            if (colour != 0) {
                at->kind = COLECOVID_AT_SPRITE;
                at->sprite = hit.front;
                at->colour = colour;
                at->vram_address = pattern_address;
                const int attribute_address = ((regs[5] & 0x7F) * 0x80 + hit.front * 4) & 0x3FFF;
                at->source_count = 0;
                add_source(at, attribute_address, attribute_address + 3, 0);
                add_source(at, pattern_base, pattern_base + (size == 16 ? 31 : 7), 0);
                // The mark is the sprite's full square and is not clipped: with the early clock
                // bit and x = 10 it starts at -22.
                set_mark(at, left, top + y + 1, size * magnify, size * magnify);
                return;
            }
        }
    }
    // Reached without a covering sprite, or with a transparent one in front. In the second case
    // sprites_under stays set beside the tile's data.
    explain_tile(tab, regs, x, line, top, at, out);
}

// This picture has no side margin in Text mode, so x is divided directly, without the 8 pixels
// explain_tile takes off. The table address comes from tab->tables, not from a line's registers.
void explain_values(const colecovid_tab* tab, colecovid_location* at, vidtab_text_out* out) {
    const bool is_text = tab->tables.mode == COLECOVDP_TEXT;
    const int cell_width = is_text ? 6 : 8, columns = is_text ? 40 : 32;
    const int column = at->x / cell_width, row = at->y / 8, index = row * columns + column;
    const int entry = (tab->tables.name_table.base + index) & 0x3FFF;
    const int byte = tab->snap.vram[entry];
    vidtab_add(out, "Name table entry %d (column %d, row %d) at $%04X = $%02X (%d)\n", index, column, row, entry, byte, byte);
    at->kind = COLECOVID_AT_VALUE;
    at->name_index = index;
    at->tile = byte;
    at->vram_address = entry;
    add_source(at, entry, entry, 0);
    set_mark(at, column * cell_width, row * 8, cell_width, 8);
}

void explain_pattern(const colecovid_tab* tab, colecovid_location* at, vidtab_text_out* out) {
    // The sheet has 32 tiles to a row: pixel 20,9 is tile 34. In Graphics II the shown bank is put
    // in front, so bank 1 makes it index 290 before the table's mask is applied.
    const int tile = (at->y / 8) * 32 + at->x / 8;
    const bool is_g2 = tab->tables.mode == COLECOVDP_GRAPHICS_II;
    const colecovdp_table& table = tab->tables.pattern_generator;
    const int base =
        is_g2 ? (table.base + ((tab->bank * 256 + tile) & table.mask) * 8) & 0x3FFF : (table.base + tile * 8) & 0x3FFF;
    vidtab_add(out, "Tile %d ($%02X)%s: pattern bytes $%04X-$%04X\n", tile, tile, is_g2 ? " (bank shown)" : "", base,
        base + 7);
    at->kind = COLECOVID_AT_PATTERN;
    at->tile = tile;
    at->vram_address = base;
    add_source(at, base, base + 7, 0);
    set_mark(at, (tile % 32) * 8, (tile / 32) * 8, 8, 8);
}

void explain_sprite_sheet(const colecovid_tab* tab, colecovid_location* at, vidtab_text_out* out) {
    // Cells are 16x16, eight to a row, so pixel 40,20 belongs to sprite 10.
    const int sprite = (at->y / 16) * 8 + at->x / 16;
    const int base = tab->tables.sprite_attributes.base;
    const uint8_t* attribute = tab->snap.vram + ((base + sprite * 4) & 0x3FFF);
    bool is_past_end = false;
    // The marker $D0 in a y byte ends the list for the chip. The sprite's own entry is included in
    // the check, since the one holding the marker is not shown either.
    for (int earlier = 0; earlier <= sprite; ++earlier)
        if (tab->snap.vram[(base + earlier * 4) & 0x3FFF] == 0xD0) is_past_end = true;
    const int pattern = tab->tables.sprite_size ? attribute[2] & 0xFC : attribute[2];
    const int colour = attribute[3] & 15;
    vidtab_add(out, "Sprite %d: y=%d x=%d pattern %d colour %s (%d)%s%s\n", sprite, attribute[0], attribute[1], pattern,
        name_of(colour), colour, (attribute[3] & 0x80) ? ", early clock" : "",
        is_past_end ? ", past the end marker (not shown)" : "");
    at->kind = COLECOVID_AT_SPRITE;
    at->sprite = sprite;
    at->colour = colour;
    at->vram_address = (base + sprite * 4) & 0x3FFF;
    add_source(at, at->vram_address, at->vram_address + 3, 0);
    set_mark(at, (sprite % 8) * 16, (sprite / 8) * 16, 16, 16);
}

void explain_palette(const colecovid_tab* tab, colecovid_location* at, vidtab_text_out* out) {
    // Swatches are 40x40, eight to a row, so pixel 100,50 is colour 10. No source is added,
    // because no VRAM byte or register decides a swatch.
    const int colour = (at->y / 40) * 8 + at->x / 40;
    const uint32_t rgb = colecovid_palette_argb(tab, colour);
    const int choice = palette_choice(tab);
    vidtab_add(out, "Colour %s (%d): R %d, G %d, B %d (", name_of(colour), colour, int((rgb >> 16) & 0xFF),
        int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
    if (choice >= 0)
        vidtab_add(out, "the TMS9928A's colour as palette \"%s\" shows it, one of four to choose from)\n",
            palette_label(choice));
    else
        vidtab_add(out, "the TMS9928A's colour as the chosen palette shows it, one of four)\n");
    at->kind = COLECOVID_AT_SWATCH;
    at->colour = colour;
    set_mark(at, (colour % 8) * 40, (colour / 8) * 40, 40, 40);
}

}  // namespace

// Goes through the sprites in attribute order, as the chip does, so the lowest-numbered covering
// sprite is in front. The scan ends at the $D0 marker or at the fifth sprite on the line, and
// later sprites are not reported.
void colecovid_sprite_at(const colecovid_tab* tab, const uint8_t regs[8], int x, int line, colecovid_sprite_hit* hit) {
    *hit = {-1, 0, 0, -1, 0};
    const uint8_t* vram = tab->snap.vram;
    const int attributes = (regs[5] & 0x7F) * 0x80;
    const int patterns = (regs[6] & 7) * 0x800;
    const int size = (regs[1] & 2) ? 16 : 8, magnify = (regs[1] & 1) ? 2 : 1;
    const unsigned height = unsigned(size * magnify);
    int count = 0;
    for (int sprite = 0; sprite < 32; ++sprite) {
        const uint8_t* attribute = vram + ((attributes + sprite * 4) & 0x3FFF);
        if (attribute[0] == 0xD0) break;
        const unsigned row = (unsigned(line - 1) - attribute[0]) & 0xFF;
        if (row >= height || attribute[0] == 0xE0) continue;
        const int left = attribute[1] - ((attribute[3] & 0x80) ? 32 : 0);
        const int dx = x - left;
        bool is_covering = false;
        if (dx >= 0 && dx < int(height)) {
            const int column = dx / magnify;
            const int name = size == 16 ? attribute[2] & 0xFC : attribute[2];
            const int address = (patterns + name * 8 + int(row) / magnify + (column >= 8 ? 16 : 0)) & 0x3FFF;
            is_covering = (vram[address] >> (7 - (column & 7))) & 1;
        }
        // The limit of four counts sprites that touch the line, even those far from x or with
        // clear pixels here. The fifth is recorded either way; fifth_covers tells whether it would
        // have reached this pixel.
        if (count == 4) {
            hit->fifth = sprite;
            hit->fifth_covers = is_covering ? 1 : 0;
            if (is_covering) hit->under |= 1u << sprite;
            return;
        }
        ++count;
        if (!is_covering) continue;
        hit->under |= 1u << sprite;
        // The first covering sprite stays in front even when its colour is 0; the caller relies on
        // this to report a transparent sprite.
        if (hit->front < 0) {
            hit->front = sprite;
            hit->front_colour = attribute[3] & 15;
        }
    }
}

// Outside the picture the result has valid 0 and x and y -1, but its other fields are 0 rather
// than -1, so check valid before reading them.
void colecovid_locate(const colecovid_tab* tab, int zoomed_x, int zoomed_y, colecovid_location* out) {
    std::memset(out, 0, sizeof *out);
    out->x = out->y = -1;
    const int z = tab->effective_zoom > 0 ? tab->effective_zoom : 1;
    // Negative positions are refused before the division, which rounds toward zero: at zoom 2, -1
    // would otherwise become pixel 0.
    if (tab->base == nullptr || tab->picture == nullptr || zoomed_x < 0 || zoomed_y < 0) return;
    const int x = zoomed_x / z, y = zoomed_y / z;
    if (x >= tab->base_width || y >= tab->base_height) return;
    out->valid = 1;
    out->x = x;
    out->y = y;
    out->vdp_x = out->display_line = -1;
    out->colour = out->name_index = out->tile = out->sprite = out->vram_address = -1;
    out->pixel = tab->base[y * tab->base_width + x];
    vidtab_text_out text{out->text, COLECOVID_EXPLANATION_CHARS, 0};
    vidtab_add(&text, "Picture pixel %d,%d\n", x, y);
    switch (tab->kind) {
        case COLECOVID_KIND_FRAME:
        case COLECOVID_KIND_SCREEN: explain_screen(tab, out, &text); break;
        case COLECOVID_KIND_VALUES: explain_values(tab, out, &text); break;
        case COLECOVID_KIND_PATTERNS: explain_pattern(tab, out, &text); break;
        case COLECOVID_KIND_SPRITES: explain_sprite_sheet(tab, out, &text); break;
        default: explain_palette(tab, out, &text); break;
    }
}

int colecovid_tab_hover(colecovid_tab* tab, int x, int y) {
    colecovid_location fresh;
    colecovid_locate(tab, x, y, &fresh);
    // The text is compared too, because a new capture can change the explanation while the pointer
    // rests on the same pixel.
    const bool is_changed = fresh.valid != tab->hover.valid || fresh.x != tab->hover.x || fresh.y != tab->hover.y ||
                            std::strcmp(fresh.text, tab->hover.text) != 0;
    tab->hover = fresh;
    return is_changed ? 1 : 0;
}

void colecovid_tab_pin(colecovid_tab* tab, int x, int y) {
    colecovid_location fresh;
    colecovid_locate(tab, x, y, &fresh);
    if (!fresh.valid) return;
    // Pinning again inside the same mark removes the pin. Marks are compared, not pixels, so any
    // pixel of the pinned tile or sprite will do. A position outside the picture has already
    // returned and leaves the pin alone.
    if (tab->pin.valid && std::memcmp(&tab->pin.mark, &fresh.mark, sizeof fresh.mark) == 0) {
        colecovid_tab_unpin(tab);
        return;
    }
    tab->pin = fresh;
    // Moves the VRAM view to the 16-byte row that holds the main source: $18CC gives $18C0.
    if (fresh.vram_address >= 0) tab->vram_base = fresh.vram_address & 0x3FF0;
}

void colecovid_tab_unpin(colecovid_tab* tab) {
    std::memset(&tab->pin, 0, sizeof tab->pin);
    tab->pin.x = tab->pin.y = -1;
}

// The pin takes precedence over the hover. The pointer leads into the tab itself, so its contents
// change with the next hover, pin or unpin.
const colecovid_location* colecovid_tab_pixel(const colecovid_tab* tab) {
    if (tab->pin.valid) return &tab->pin;
    if (tab->hover.valid) return &tab->hover;
    return nullptr;
}

// Returns bit 1 for a hover mark and bit 2 for a pin mark, scaled to the zoomed picture. A
// rectangle whose bit is clear is not written, so test the bits before using it.
int colecovid_tab_marks(const colecovid_tab* tab, colecovid_rect* hover, colecovid_rect* pin) {
    const int z = tab->effective_zoom > 0 ? tab->effective_zoom : 1;
    int bits = 0;
    auto zoomed = [z](const colecovid_rect& mark) {
        return colecovid_rect{mark.x * z, mark.y * z, mark.width * z, mark.height * z};
    };
    if (tab->hover.valid && hover != nullptr) *hover = zoomed(tab->hover.mark), bits |= 1;
    if (tab->pin.valid && pin != nullptr) *pin = zoomed(tab->pin.mark), bits |= 2;
    return bits;
}
