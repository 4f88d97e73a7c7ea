// The video inspector's pictures: the base picture of each view and source, the zoom, and the overlays (tile grid,
// sprite boxes, border and blanking, beam line, recent name-table writes, register changes).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debugger/vidtab_internal.h"

namespace {

// Turns the tab's capture into the ARGB image on show, in two passes. colecovid_build_base picks a
// frame, a rendered screen, a value map or a sheet from the view and source, writes it unzoomed
// into tab->base and records its kind. colecovid_zoom_and_overlay then enlarges that base into
// tab->picture and lays the overlays on top, so it needs a base that was built without a refusal.
// A refusal leaves its reason in tab->why and no picture. Both buffers come from malloc and belong
// to the tab.
constexpr uint32_t k_background = 0xFF282420;  // (40, 36, 32)
constexpr int k_max_pixels = 6000000;
constexpr int k_zoom_steps[] = {16, 12, 8, 6, 4, 3, 2, 1};

// The bytes come as red, green, blue, alpha. The alpha is dropped and the result is opaque, so a
// caller that cares about transparency must test byte 3 itself, as copy_rgba does.
uint32_t rgba_to_argb(const uint8_t* rgba) {
    return 0xFF000000u | uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2];
}

// Weight runs from 0 (pixel kept) to 256 (toward replaces it), channel by channel: from 0 to 128
// at weight 96 gives 128 * 96 / 256 = 48.
uint32_t blend(uint32_t pixel, uint32_t toward, int weight) {
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        int from = (pixel >> shift) & 0xFF, to = (toward >> shift) & 0xFF;
        out |= uint32_t(from + (to - from) * weight / 256) << shift;
    }
    return out;
}

// malloc leaves the pixels unset, so the builder that follows must write all of them. The sizes
// are stored even when the allocation fails, so after false there is no base to read.
bool allocate_base(colecovid_tab* tab, int width, int height) {
    std::free(tab->base);
    tab->base = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * size_t(width) * size_t(height)));
    tab->base_width = width;
    tab->base_height = height;
    return tab->base != nullptr;
}

// Returns -1 so that a builder can refuse with a single return statement.
int refuse(colecovid_tab* tab, const char* why) {
    std::snprintf(tab->why, sizeof tab->why, "%s", why);
    return -1;
}

// A stopped capture gives its stopped frame, or the running frame if the stopped one is not valid;
// a running capture gives the running frame. Null means no frame fits.
const uint32_t* frame_of(const colecovid_tab* tab, bool prefer_running) {
    const coleco_host_capture* capture = tab->capture;
    if (prefer_running && capture->running_frame_valid && !tab->capture_stopped) return capture->running_frame;
    if (capture->stopped_frame_valid && tab->capture_stopped) return capture->stopped_frame;
    if (capture->running_frame_valid) return capture->running_frame;
    return nullptr;
}

void build_frame(colecovid_tab* tab, const uint32_t* frame) {
    for (int pixel = 0; pixel < COLECO_HOST_FRAME_PIXELS; ++pixel)
        tab->base[pixel] = 0xFF000000u | frame[pixel];
}

// Line L is drawn into picture row L + 10 at the end of line L, so while stopped in line L the rows from L + 10 on
// still hold the previous frame.
void dim_undrawn(colecovid_tab* tab) {
    const int beam = tab->capture->stopped_beam_line;
    if (beam < 0 || beam > 191) return;
    for (int row = beam + COLECOVID_BORDER_ROWS; row < ADAMCORE_FRAME_HEIGHT; ++row)
        for (int x = 0; x < 256; ++x) {
            uint32_t& pixel = tab->base[row * 256 + x];
            uint32_t out = 0xFF000000u;
            for (int shift = 0; shift <= 16; shift += 8)
                out |= (((pixel >> shift) & 0xFF) * 106 / 256) << shift;
            pixel = out;
        }
}

void build_screen(colecovid_tab* tab, uint8_t* rgba) {
    // Lines that no segment covers keep this background.
    for (int pixel = 0; pixel < 256 * 192; ++pixel)
        tab->base[pixel] = k_background;
    // The registers are swapped in a copy, so tab->snap keeps its own for the overlays and texts.
    // VRAM is the same for all segments: only register changes down the frame are replayed.
    colecovdp_snapshot snap;
    std::memcpy(&snap, &tab->snap, sizeof snap);
    for (int index = 0; index < tab->segment_count; ++index) {
        const colecovid_segment& segment = tab->segments[index];
        std::memcpy(snap.regs, segment.regs, 8);
        // The whole screen is rendered for each segment and only the segment's own lines are kept.
        // Segment lines must lie in 0-191, as the copy below has no bounds check.
        colecovdp_render_nametable(&snap, rgba);
        for (int line = segment.first; line <= segment.last; ++line)
            for (int x = 0; x < 256; ++x)
                tab->base[line * 256 + x] = rgba_to_argb(rgba + 4 * (line * 256 + x));
    }
}

void build_values(colecovid_tab* tab) {
    const bool is_text = tab->tables.mode == COLECOVDP_TEXT;
    const int cell_width = is_text ? 6 : 8, columns = is_text ? 40 : 32;
    const uint8_t* names = tab->snap.vram + tab->tables.name_table.base;
    for (int row = 0; row < 24; ++row)
        for (int column = 0; column < columns; ++column) {
            const int b = names[(row * columns + column) & 0x3FFF];
            // A triangle wave: 0 at b = 0, 254 at 127 and 128, back to 0 at 255. Red rises with b,
            // green follows t and blue falls in steps of 16 values, so near and far values both
            // look different. For b = 128 the colour is (147, 199, 149).
            const int t = b < 128 ? 2 * b : 510 - 2 * b;
            const uint32_t colour = 0xFF000000u | uint32_t(40 + b * 215 / 255) << 16 |
                                    uint32_t(40 + t * 160 / 255) << 8 | uint32_t(255 - (b / 16) * 200 / 15);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < cell_width; ++x)
                    tab->base[(row * 8 + y) * tab->base_width + column * cell_width + x] = colour;
        }
}

void copy_rgba(colecovid_tab* tab, const uint8_t* rgba, bool transparent_as_background) {
    for (int pixel = 0; pixel < tab->base_width * tab->base_height; ++pixel)
        tab->base[pixel] =
            transparent_as_background && rgba[4 * pixel + 3] == 0 ? k_background : rgba_to_argb(rgba + 4 * pixel);
}

// Falls back to 1 when even the unzoomed base is larger than the viewport.
int fit_zoom(const colecovid_tab* tab) {
    int best = 1;
    for (int z : k_zoom_steps)
        if (z * tab->base_width <= tab->viewport_width && z * tab->base_height <= tab->viewport_height && z > best)
            best = z;
    return best;
}

// Takes zoomed pixels and clips one by one, so callers may pass rectangles that stick out of the
// picture, as sprites at the edges do. A zero or negative size draws nothing.
void fill_rect(colecovid_tab* tab, int x, int y, int width, int height, uint32_t colour, int weight) {
    for (int row = y; row < y + height; ++row)
        for (int column = x; column < x + width; ++column)
            if (row >= 0 && row < tab->height && column >= 0 && column < tab->width) {
                uint32_t& pixel = tab->picture[row * tab->width + column];
                pixel = weight >= 256 ? colour : blend(pixel, colour, weight);
            }
}

// A one-pixel outline in zoomed pixels around an unzoomed rectangle.
void outline(colecovid_tab* tab, int x, int y, int width, int height, uint32_t colour) {
    const int z = tab->effective_zoom;
    fill_rect(tab, x * z, y * z, width * z, 1, colour, 256);
    // The far edges lie inside the rectangle, hence the -1: x = 10 and width 8 at zoom 2 give
    // columns 20 and 35.
    fill_rect(tab, x * z, (y + height) * z - 1, width * z, 1, colour, 256);
    fill_rect(tab, x * z, y * z, 1, height * z, colour, 256);
    fill_rect(tab, (x + width) * z - 1, y * z, 1, height * z, colour, 256);
}

// Overlays are drawn in a fixed order, later ones covering earlier ones. Positions are reckoned in
// unzoomed pixels and multiplied by the zoom at the call.
void draw_overlays(colecovid_tab* tab) {
    const int z = tab->effective_zoom;
    const int top = tab->kind == COLECOVID_KIND_FRAME ? COLECOVID_BORDER_ROWS : 0;
    const bool is_text = tab->tables.mode == COLECOVDP_TEXT;
    const int cell_width = is_text ? 6 : 8, columns = is_text ? 40 : 32;
    // Text columns take 40 * 6 = 240 of the 256 pixels, which leaves 8 on either side. The values
    // picture is only 240 wide in text mode and starts at 0.
    const int left = is_text && tab->kind != COLECOVID_KIND_VALUES ? 8 : 0;
    if (tab->kind == COLECOVID_KIND_FRAME && (tab->overlays & COLECOVID_OVERLAY_BORDER)) {
        const uint32_t toward = 0xFF6040C0;
        fill_rect(tab, 0, 0, tab->width, top * z, toward, 70);
        fill_rect(tab, 0, (top + 192) * z, tab->width, tab->height - (top + 192) * z, toward, 70);
        if (!tab->tables.display_on) fill_rect(tab, 0, top * z, tab->width, 192 * z, toward, 90);
    }
    if (tab->overlays & COLECOVID_OVERLAY_HEAT) {
        // The weight grows with the cell's heat: 1 gives 66 and COLECOVID_HEAT_START (24) gives
        // 204, so the picture still shows through.
        for (int cell = 0; cell < columns * 24; ++cell)
            if (tab->heat[cell] > 0)
                fill_rect(tab, (left + (cell % columns) * cell_width) * z, (top + (cell / columns) * 8) * z,
                          cell_width * z, 8 * z, 0xFFFF8020, 60 + 6 * tab->heat[cell]);
    }
    if (tab->overlays & COLECOVID_OVERLAY_GRID) {
        for (int column = 1; column < columns; ++column)
            fill_rect(tab, (left + column * cell_width) * z, top * z, 1, 192 * z, 0xFF808080, 96);
        for (int row = 1; row < 24; ++row)
            fill_rect(tab, left * z, (top + row * 8) * z, columns * cell_width * z, 1, 0xFF808080, 96);
    }
    if ((tab->overlays & COLECOVID_OVERLAY_SPRITES) && tab->kind != COLECOVID_KIND_VALUES && !is_text) {
        const uint8_t* attributes = tab->snap.vram + tab->tables.sprite_attributes.base;
        // 8 or 16 pixels by R1 bit 1, doubled by the magnify bit 0, so 8, 16 or 32.
        const int size = ((tab->snap.regs[1] & 2) ? 16 : 8) * ((tab->snap.regs[1] & 1) ? 2 : 1);
        // A Y of 0xD0 ends the sprite list, for the VDP as well. The count is tested first, so no
        // entry past the 32nd is read.
        for (int sprite = 0; sprite < 32 && attributes[sprite * 4] != 0xD0; ++sprite) {
            int y = attributes[sprite * 4];
            if (y > 0xE0) y -= 256;
            // Bit 7 of the fourth byte, the early clock, shifts the sprite 32 pixels left so that
            // it can slide in from the edge.
            int x = attributes[sprite * 4 + 1] - ((attributes[sprite * 4 + 3] & 0x80) ? 32 : 0);
            outline(tab, x, top + y + 1, size, size, 0xFF00FFFF);
        }
    }
    if (tab->overlays & COLECOVID_OVERLAY_SPLITS) {
        // Starts at 1 because the first segment has no register change before it to mark.
        for (int index = 1; index < tab->segment_count; ++index)
            fill_rect(tab, 0, (top + tab->segments[index].first) * z, tab->width, 1, 0xFFFFFF00, 256);
    }
    if (tab->kind == COLECOVID_KIND_FRAME && (tab->overlays & COLECOVID_OVERLAY_BEAM) && tab->capture_stopped) {
        const int beam = tab->capture->stopped_beam_line;
        if (beam >= 0 && beam < 192) fill_rect(tab, 0, (top + beam) * z, tab->width, z, 0xFFFF3030, 256);
    }
}

}  // namespace

int colecovid_build_base(colecovid_tab* tab) {
    uint8_t* rgba = tab->rgba;
    const bool is_text = tab->tables.mode == COLECOVDP_TEXT;
    // Dropped before anything can be refused, so a refusal leaves a null picture rather than the
    // old one.
    std::free(tab->picture);
    tab->picture = nullptr;
    if (tab->view == COLECOVID_VIEW_DISPLAY || tab->view == COLECOVID_VIEW_BEAM) {
        const bool is_beam = tab->view == COLECOVID_VIEW_BEAM;
        // Dimming needs the frame buffer of the stopped moment; a running frame has no beam
        // position to go with it.
        if (is_beam && (!tab->capture_stopped || !tab->capture->stopped_frame_valid))
            return refuse(tab,
                          "The Beam view needs the machine stopped: it shows the frame buffer as it stands with the "
                          "lines the beam has not reached yet dimmed.");
        const uint32_t* frame = is_beam ? tab->capture->stopped_frame : frame_of(tab, true);
        if (frame == nullptr) return refuse(tab, "No machine is running, or no frame has been captured yet.");
        if (!allocate_base(tab, ADAMCORE_FRAME_WIDTH, ADAMCORE_FRAME_HEIGHT)) return refuse(tab, "Out of memory.");
        build_frame(tab, frame);
        if (is_beam) dim_undrawn(tab);
        tab->kind = COLECOVID_KIND_FRAME;
        return 0;
    }
    // This view ignores the source setting.
    if (tab->view == COLECOVID_VIEW_VALUES) {
        if (!allocate_base(tab, is_text ? 240 : 256, 192)) return refuse(tab, "Out of memory.");
        build_values(tab);
        tab->kind = COLECOVID_KIND_VALUES;
        return 0;
    }
    switch (tab->source) {
        case COLECOVID_SOURCE_SCREEN:
            if (!allocate_base(tab, 256, 192)) return refuse(tab, "Out of memory.");
            build_screen(tab, rgba);
            tab->kind = COLECOVID_KIND_SCREEN;
            return 0;
        case COLECOVID_SOURCE_PATTERNS:
            // Refusals like this come before allocate_base, so they leave the old base and kind as
            // they were.
            if (tab->tables.mode == COLECOVDP_MULTICOLOR)
                return refuse(tab,
                              "Multicolor has no pattern sheet: its pattern table holds the block colours, two to a "
                              "byte.");
            if (!allocate_base(tab, COLECOVDP_PATTERNS_WIDTH, COLECOVDP_PATTERNS_HEIGHT))
                return refuse(tab, "Out of memory.");
            colecovdp_render_patterns(&tab->snap, tab->bank, rgba);
            copy_rgba(tab, rgba, false);
            tab->kind = COLECOVID_KIND_PATTERNS;
            return 0;
        case COLECOVID_SOURCE_SPRITES:
            if (is_text) return refuse(tab, "Text mode has no sprites.");
            if (!allocate_base(tab, COLECOVDP_SPRITES_WIDTH, COLECOVDP_SPRITES_HEIGHT))
                return refuse(tab, "Out of memory.");
            colecovdp_render_sprites(&tab->snap, rgba, nullptr);
            copy_rgba(tab, rgba, true);
            tab->kind = COLECOVID_KIND_SPRITES;
            return 0;
        // Any source not named above shows the palette.
        default:
            if (!allocate_base(tab, COLECOVDP_PALETTE_WIDTH, COLECOVDP_PALETTE_HEIGHT))
                return refuse(tab, "Out of memory.");
            colecovdp_render_palette(&tab->snap, rgba);
            copy_rgba(tab, rgba, false);
            tab->kind = COLECOVID_KIND_PALETTE;
            return 0;
    }
}

void colecovid_zoom_and_overlay(colecovid_tab* tab) {
    // Zoom 0 asks for the largest step that fits the viewport.
    int z = tab->zoom == 0 ? fit_zoom(tab) : tab->zoom;
    // Only the listed zooms exist; a requested 5 shows as 4.
    for (int step : k_zoom_steps)
        if (step <= z) {
            z = step;
            break;
        }
    // Steps down until the picture stays within k_max_pixels. A 256 x 192 base at 16 would need
    // 12,582,912 pixels and at 12 still 7,077,888, so it ends at 8 with 3,145,728.
    for (int step : k_zoom_steps)
        if (step <= z && (long(tab->base_width) * step) * (long(tab->base_height) * step) <= k_max_pixels) {
            z = step;
            break;
        }
    tab->effective_zoom = z;
    tab->width = tab->base_width * z;
    tab->height = tab->base_height * z;
    // The old pointer is overwritten, so it must already have been freed, as colecovid_build_base
    // does.
    tab->picture = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * size_t(tab->width) * size_t(tab->height)));
    if (tab->picture == nullptr) {
        std::snprintf(tab->why, sizeof tab->why, "Out of memory.");
        return;
    }
    for (int y = 0; y < tab->height; ++y) {
        // Dividing by the zoom repeats base pixels: at zoom 4, picture rows 4 to 7 read base row
        // 1.
        const uint32_t* source = tab->base + (y / z) * tab->base_width;
        uint32_t* out = tab->picture + y * tab->width;
        for (int x = 0; x < tab->width; ++x)
            out[x] = source[x / z];
    }
    // Only the frame, screen and values pictures are laid out in screen cells; the sheets and the
    // palette have no place for these marks.
    if (tab->kind <= COLECOVID_KIND_VALUES) draw_overlays(tab);
}
