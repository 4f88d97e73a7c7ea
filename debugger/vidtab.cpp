// The video inspector tab: names of its settings, creation from the environment, settings, capture intake (from the
// host or fed by the caller), register segments from the line log, change tracking and the refresh cycle.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debugger/debugger.h"
#include "debugger/vidtab_internal.h"

namespace {

// Holds the settings and captured frames of a video inspector tab and decides at each refresh how
// much has to be built again. A capture comes from the host or through colecovid_tab_feed, and
// rebuild_snapshot derives registers, tables and line segments from it. colecovid_tab_refresh
// compares a hash of contents and settings with the last one and, on a difference, tracks changes,
// then builds picture and texts in that order. Setters draw nothing themselves; their values show
// at the next refresh. Two buffers take turns: filling is written while capture stays readable.
const char* const k_view_names[] = {"Display", "Decoded", "Beam", "Values"};
// Keys must be lower case, since is_prefix_of lowers only the typed text. Each key stands at the
// same index as its display name.
const char* const k_view_keys[] = {"display", "decoded", "beam", "values"};
const char* const k_src_names[] = {"Screen", "Patterns", "Sprites", "Palette"};
const char* const k_src_keys[] = {"screen", "patterns", "sprites", "palette"};
const char* const k_sec_names[] = {"Pixel", "Registers", "Colours", "Lines", "Timing", "VRAM"};
const char* const k_sec_keys[] = {"pixel", "registers", "colours", "lines", "timing", "vram"};
const colecovid_overlay k_overlays[] = {
    {COLECOVID_OVERLAY_GRID, "grid", "Tile grid"},
    {COLECOVID_OVERLAY_SPRITES, "sprites", "Sprite boxes"},
    {COLECOVID_OVERLAY_BORDER, "border", "Border and blanking"},
    {COLECOVID_OVERLAY_BEAM, "beam", "Beam"},
    {COLECOVID_OVERLAY_HEAT, "heat", "Recent writes"},
    {COLECOVID_OVERLAY_SPLITS, "splits", "Register changes"},
};
// Zero stands for fitting the viewport; the environment reaches it only through the word "fit".
const int k_zooms[] = {0, 1, 2, 3, 4, 6, 8, 12, 16};

const char* pick(const char* const* table, int count, int index) {
    // An index out of range gives an empty string, so callers can print the result without a null
    // test.
    return index >= 0 && index < count ? table[index] : "";
}

// A non-empty text that is a case-insensitive prefix of key.
bool is_prefix_of(const char* text, const char* key) {
    // An empty text would otherwise be a prefix of every key and select the first one.
    if (text == nullptr || *text == 0) return false;
    for (; *text; ++text, ++key)
        if (*key == 0 || std::tolower(static_cast<unsigned char>(*text)) != *key) return false;
    return true;
}

int find_key(const char* const* keys, int count, const char* text) {
    // The first match wins, so table order settles short forms: among the sources "p" means
    // patterns and "pal" is needed for palette.
    for (int index = 0; index < count; ++index)
        if (is_prefix_of(text, keys[index])) return index;
    return -1;
}

// Runs over the defaults already set, so a variable that is missing or names nothing known leaves
// its default. The overlay variable is the exception: it clears the set before reading.
void read_environment(colecovid_tab* tab) {
    if (const char* view = std::getenv("COLECO_DEBUGGER_VIDEO_VIEW")) {
        int index = find_key(k_view_keys, 4, view);
        if (index >= 0) tab->view = index;
    }
    if (const char* source = std::getenv("COLECO_DEBUGGER_VIDEO_SOURCE")) {
        int index = find_key(k_src_keys, 4, source);
        if (index >= 0) tab->source = index;
    }
    if (const char* overlays = std::getenv("COLECO_DEBUGGER_VIDEO_OVERLAYS")) {
        // The variable names the whole set: the default sprite boxes stay only when listed.
        tab->overlays = 0;
        // strtok_r writes zeros into the text it splits, and the environment's own string must not
        // be changed. Text past 199 characters is dropped.
        char text[200];
        std::snprintf(text, sizeof text, "%s", overlays);
        char* rest = nullptr;
        for (char* word = strtok_r(text, ", ", &rest); word != nullptr; word = strtok_r(nullptr, ", ", &rest)) {
            // The length test turns the prefix match into a whole-word match that ignores case.
            // Words act in order: "all,none" ends with no overlays, "none,grid" with the grid
            // alone.
            if (is_prefix_of(word, "all") && std::strlen(word) == 3) {
                tab->overlays = COLECOVID_OVERLAY_ALL;
            } else if (is_prefix_of(word, "none") && std::strlen(word) == 4) {
                tab->overlays = 0;
            } else {
                // Overlay words must be complete, unlike view and source names; an unknown word
                // adds nothing.
                for (const colecovid_overlay& overlay : k_overlays)
                    if (is_prefix_of(word, overlay.key) && std::strlen(word) == std::strlen(overlay.key))
                        tab->overlays |= overlay.bit;
            }
        }
    }
    if (const char* zoom = std::getenv("COLECO_DEBUGGER_VIDEO_ZOOM")) {
        if (is_prefix_of(zoom, "fit") && std::strlen(zoom) == 3) {
            tab->zoom = 0;
        } else {
            char* end = nullptr;
            long value = std::strtol(zoom, &end, 10);
            // The whole text has to be a number from the list: "4" is taken, while "4x", "7" and
            // "0" leave the zoom as it was.
            for (int allowed : k_zooms)
                if (end != zoom && *end == 0 && allowed != 0 && value == allowed) tab->zoom = allowed;
        }
    }
    if (const char* section = std::getenv("COLECO_DEBUGGER_VIDEO_SECTION"))
        tab->env_section = colecovid_section_from_name(section);
}

// Runs of display lines with the same R0-R7; the last run takes every line once the table is full, so later lines
// are never left without registers.
void build_segments(colecovid_tab* tab) {
    const coleco_host_capture* capture = tab->capture;
    // In each row byte 0 marks the line as logged, byte 1 is the status and bytes 2 to 9 are
    // R0-R7, as colecovid_capture_from_core writes them.
    const uint8_t(*lines)[COLECO_HOST_LINE_ROW_BYTES] =
        tab->capture_stopped ? capture->stopped_lines : capture->running_lines;
    bool complete = true;
    if (tab->capture_stopped) {
        complete = false;  // a stopped frame's log covers only the lines drawn so far
    } else {
        // The flag covers the whole frame; the loop also wants the mark on each of the 192 display
        // lines and stops at the first one without it.
        complete = capture->running_capture_complete != 0;
        for (int line = 0; line < 192 && complete; ++line)
            complete = lines[line][0] != 0;
    }
    tab->line_log_complete = complete ? 1 : 0;
    tab->segment_count = 0;
    for (int line = 0; line < 192; ++line) {
        // Without a complete log all lines take the current registers, which gives a single
        // segment from 0 to 191.
        const uint8_t* regs = complete ? lines[line] + 2 : capture->vdp_registers;
        colecovid_segment* last = tab->segment_count ? &tab->segments[tab->segment_count - 1] : nullptr;
        if (last != nullptr && std::memcmp(last->regs, regs, 8) == 0) {
            last->last = line;
            continue;
        }
        if (tab->segment_count == COLECOVID_MAX_SEGMENTS) {
            last->last = line;
            continue;
        }
        // The pointer to the previous run was taken before this count goes up, so it still names
        // that run when the changed registers are counted below.
        colecovid_segment* segment = &tab->segments[tab->segment_count++];
        segment->first = segment->last = line;
        std::memcpy(segment->regs, regs, 8);
        segment->changed = 0;
        // The first segment has no run before it and keeps 0. For the others this is the number of
        // registers that differ, so a split that alters R2 and R7 gives 2.
        if (last != nullptr)
            for (int r = 0; r < 8; ++r)
                segment->changed += last->regs[r] != regs[r];
    }
}

// Needs capture_stopped set beforehand, because build_segments chooses the stopped or running rows
// by it. The registers must be in the snapshot before the table addresses are derived from it.
void rebuild_snapshot(colecovid_tab* tab) {
    const coleco_host_capture* capture = tab->capture;
    std::memcpy(tab->snap.vram, capture->vram, sizeof tab->snap.vram);
    std::memcpy(tab->snap.regs, capture->vdp_registers, 8);
    tab->snap.status = static_cast<uint8_t>(capture->vdp_status);
    tab->snap.spare = 0;
    tab->snap.vram_address = capture->vdp_address;
    std::memcpy(tab->snap.palette, capture->palette565, sizeof tab->snap.palette);
    colecovdp_get_tables(&tab->snap, &tab->tables);
    build_segments(tab);
}

// Takes the hash so far as its start value, so several fields can be chained into one result
// without copying them together.
uint64_t fnv1a(uint64_t hash, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t index = 0; index < size; ++index)
        hash = (hash ^ bytes[index]) * 0x100000001B3ull;
    return hash;
}

uint64_t capture_content_hash(const colecovid_tab* tab) {
    const coleco_host_capture* capture = tab->capture;
    uint64_t hash = 0xCBF29CE484222325ull;
    hash = fnv1a(hash, capture->vdp_registers, 8);
    hash = fnv1a(hash, &capture->vdp_status, sizeof capture->vdp_status);
    hash = fnv1a(hash, capture->palette565, sizeof capture->palette565);
    hash = fnv1a(hash, capture->vram, sizeof capture->vram);
    // Hashes only the frame and rows of the kind on show, so leftovers of the other kind in the
    // buffer cannot cause a rebuild.
    if (tab->capture_stopped) {
        hash = fnv1a(hash, capture->stopped_frame, sizeof capture->stopped_frame);
        hash = fnv1a(hash, capture->stopped_lines, sizeof capture->stopped_lines);
        hash = fnv1a(hash, &capture->stopped_beam_line, sizeof capture->stopped_beam_line);
        hash = fnv1a(hash, &capture->stopped_beam_tstate, sizeof capture->stopped_beam_tstate);
    } else {
        hash = fnv1a(hash, capture->running_frame, sizeof capture->running_frame);
        hash = fnv1a(hash, capture->running_lines, sizeof capture->running_lines);
    }
    // With the frame counter included, a new frame that looks the same still counts as new, and
    // the ages and heat in track_changes keep moving.
    return fnv1a(hash, &capture->frame_counter, sizeof capture->frame_counter);
}

// The contents' hash (recomputed only when the capture changed) with the settings that shape the picture.
uint64_t capture_hash(colecovid_tab* tab, bool is_new_capture) {
    // Saves going over the video memory and a whole frame at each refresh when only a setting may
    // have changed.
    if (is_new_capture || !tab->has_content_hash) {
        tab->content_hash = capture_content_hash(tab);
        tab->has_content_hash = 1;
    }
    // Gathered into an int array, which has no padding bytes that could disturb the hash. The VRAM
    // base is left out, so moving it alone leads to new texts and not to a new picture.
    const int settings[] = {tab->view,     tab->source, tab->zoom,           tab->viewport_width, tab->viewport_height,
                            tab->overlays, tab->bank,   tab->capture_stopped};
    return fnv1a(tab->content_hash, settings, sizeof settings);
}

// Runs once per rebuild, so ages and heat count rebuilds, not time. The nine values are R0-R7
// followed by the status register.
void track_changes(colecovid_tab* tab) {
    uint8_t now[9];
    std::memcpy(now, tab->snap.regs, 8);
    now[8] = tab->snap.status;
    for (int r = 0; r < 9; ++r) {
        // With nothing to compare against, the values start at the greatest age, so the first
        // capture does not show them all as just changed.
        if (!tab->has_last_regs)
            tab->ages[r] = COLECOVID_AGE_MAX;
        else if (now[r] == tab->last_regs[r])
            tab->ages[r] = tab->ages[r] < COLECOVID_AGE_MAX ? tab->ages[r] + 1 : COLECOVID_AGE_MAX;
        else
            tab->ages[r] = 0;
        // Counts and first lines describe this capture alone and start over each time; -1 means
        // the register did not change within the frame.
        tab->line_changes[r] = 0;
        tab->first_change_line[r] = -1;
    }
    std::memcpy(tab->last_regs, now, 9);
    tab->has_last_regs = 1;
    // Only a running capture can have a complete log, which is why the running rows are read here
    // without asking which kind is shown.
    if (tab->line_log_complete) {
        const uint8_t(*lines)[COLECO_HOST_LINE_ROW_BYTES] = tab->capture->running_lines;
        for (int line = 1; line < 192; ++line)
            for (int r = 0; r < 8; ++r)
                if (lines[line][2 + r] != lines[line - 1][2 + r]) {
                    if (tab->line_changes[r]++ == 0) tab->first_change_line[r] = line;
                }
    }
    // Text mode has 40 columns by 24 rows, the other modes 32 by 24.
    const int cells = tab->tables.mode == COLECOVDP_TEXT ? 960 : 768;
    const uint8_t* names = tab->snap.vram + tab->tables.name_table.base;
    // Walks all 960 cells in any mode; those past the table count as zero, so heat left there from
    // text mode still fades.
    for (int cell = 0; cell < 960; ++cell) {
        uint8_t byte = cell < cells ? names[cell] : 0;
        // The first capture only fills in the comparison bytes; otherwise each cell with a
        // non-zero byte would light up as a recent write.
        if (tab->has_heat_bytes && byte != tab->heat_bytes[cell])
            tab->heat[cell] = COLECOVID_HEAT_START;
        else if (tab->heat[cell] > 0)
            --tab->heat[cell];
        tab->heat_bytes[cell] = byte;
    }
    tab->has_heat_bytes = 1;
}

// Brings in the newest capture: the one fed, the host's running one, or a fill of the stopped machine.
// → 1 new data, 0 nothing new, -1 no data at all (why set).
int obtain_data(colecovid_tab* tab) {
    // colecovid_tab_feed has already stored the capture and rebuilt the snapshot, so it is only
    // reported as new, once, ahead of anything the host has.
    if (tab->fresh) {
        tab->fresh = 0;
        return 1;
    }
    const bool is_stopped = tab->dbg != nullptr && colecodebug_is_paused(tab->dbg);
    if (!coleco_host_is_running()) {
        // With no machine running, the last capture stays on show; only a tab that never had one
        // reports failure.
        if (tab->has_capture) return 0;
        std::snprintf(tab->why, sizeof tab->why, "No machine is running, or no frame has been captured yet.");
        return -1;
    }
    if (is_stopped) {
        // Read before the fill, so if the generation moves on meanwhile, the stored number is the
        // older one and the next refresh fills again.
        unsigned generation = colecodebug_generation(tab->dbg);
        // A capture taken while running does not count here, so the first refresh after a pause
        // always fills, whatever the generation.
        if (tab->has_generation && generation == tab->generation && tab->capture_stopped && tab->has_capture) return 0;
        if (!coleco_host_capture_fill(tab->filling)) {
            std::snprintf(tab->why, sizeof tab->why, "No machine is running, or no frame has been captured yet.");
            return -1;
        }
        tab->generation = generation;
        tab->has_generation = 1;
        tab->capture_stopped = 1;
    } else {
        // The call gets a copy, so the tab's own serial moves only when a capture was really
        // delivered.
        uint64_t serial = tab->capture_serial;
        if (!coleco_host_capture_get(tab->filling, &serial)) {
            // No capture delivered is normal between frames; it is a failure only while the tab
            // has nothing to show.
            if (tab->has_capture) return 0;
            std::snprintf(tab->why, sizeof tab->why,
                          "No frame has been published yet. Let the machine run for a moment.");
            return -1;
        }
        tab->capture_serial = serial;
        tab->capture_stopped = 0;
    }
    // Swapping the pointers avoids copying a whole capture and happens only after success, so a
    // failed fill never reaches the buffer being shown.
    coleco_host_capture* swap = tab->capture;
    tab->capture = tab->filling;
    tab->filling = swap;
    tab->has_capture = 1;
    // Comes after the swap and after capture_stopped is set, since it reads both.
    rebuild_snapshot(tab);
    return 1;
}

}  // namespace

const char* colecovid_view_name(int index) {
    return pick(k_view_names, 4, index);
}
const char* colecovid_view_key(int index) {
    return pick(k_view_keys, 4, index);
}
const char* colecovid_source_name(int index) {
    return pick(k_src_names, 4, index);
}
const char* colecovid_source_key(int index) {
    return pick(k_src_keys, 4, index);
}
const char* colecovid_section_name(int index) {
    return pick(k_sec_names, 6, index);
}
const char* colecovid_section_key(int index) {
    return pick(k_sec_keys, 6, index);
}

int colecovid_section_from_name(const char* text) {
    if (text == nullptr || *text == 0) return -1;
    // "regs" needs its own case because it is no prefix of "registers"; "r" and "reg" are found by
    // the general search.
    if (is_prefix_of(text, "regs") && std::strlen(text) == 4) return COLECOVID_SECTION_REGISTERS;
    return find_key(k_sec_keys, 6, text);
}

const colecovid_overlay* colecovid_overlays(int* count) {
    // The number must follow the length of the table, as callers walk the array by it. The array
    // is static and not to be freed.
    if (count != nullptr) *count = 6;
    return k_overlays;
}

const int* colecovid_zooms(int* count) {
    if (count != nullptr) *count = 9;
    return k_zooms;
}

colecovid_tab* colecovid_tab_new(colecodebug* dbg) {
    // Zeroed memory supplies the other defaults: first view and source, fitted zoom, no capture,
    // no hash, and null picture pointers that can be passed to free.
    auto* tab = static_cast<colecovid_tab*>(std::calloc(1, sizeof(colecovid_tab)));
    if (tab == nullptr) return nullptr;
    tab->filling = static_cast<coleco_host_capture*>(std::calloc(1, sizeof(coleco_host_capture)));
    tab->capture = static_cast<coleco_host_capture*>(std::calloc(1, sizeof(coleco_host_capture)));
    tab->rgba = static_cast<uint8_t*>(std::malloc(4 * COLECOVDP_NAMETABLE_WIDTH * COLECOVDP_NAMETABLE_HEIGHT));
    // One failed allocation undoes them all; free ignores the pointers that are null.
    if (tab->filling == nullptr || tab->capture == nullptr || tab->rgba == nullptr) {
        std::free(tab->rgba);
        std::free(tab->filling);
        std::free(tab->capture);
        std::free(tab);
        return nullptr;
    }
    tab->dbg = dbg;
    tab->viewport_width = 256;
    tab->viewport_height = 212;
    tab->overlays = COLECOVID_OVERLAY_SPRITES;
    tab->env_section = -1;
    tab->dirty = 1;
    // A negative x means that nothing is hovered or pinned; colecovid_tab_refresh tests for it.
    tab->hover.x = tab->hover.y = tab->pin.x = tab->pin.y = -1;
    // Must follow the defaults above, which it overrides.
    read_environment(tab);
    // Switched on last, when no failure can follow, so each tab handed out is matched by one
    // switch-off in colecovid_tab_free.
    coleco_host_capture_enable(1);
    return tab;
}

void colecovid_tab_free(colecovid_tab* tab) {
    if (tab == nullptr) return;
    // Gives back the request made in colecovid_tab_new. Like free, the method accepts null.
    coleco_host_capture_enable(0);
    std::free(tab->filling);
    std::free(tab->capture);
    std::free(tab->rgba);
    std::free(tab->picture);
    std::free(tab->base);
    std::free(tab);
}

void colecovid_tab_set_view(colecovid_tab* tab, int view) {
    // A value out of range is ignored, and setting the current value again does not mark the tab,
    // so repeated calls cost no rebuild. The source, zoom and bank setters work the same way.
    if (view >= 0 && view <= 3 && view != tab->view) tab->view = view, tab->dirty = 1;
}
void colecovid_tab_set_source(colecovid_tab* tab, int source) {
    if (source >= 0 && source <= 3 && source != tab->source) tab->source = source, tab->dirty = 1;
}
void colecovid_tab_set_zoom(colecovid_tab* tab, int zoom) {
    if (zoom >= 0 && zoom <= 16 && zoom != tab->zoom) tab->zoom = zoom, tab->dirty = 1;
}
void colecovid_tab_set_overlays(colecovid_tab* tab, int bits) {
    // Unknown bits are masked off before the comparison, so they neither get stored nor cause a
    // rebuild.
    if ((bits & COLECOVID_OVERLAY_ALL) != tab->overlays) tab->overlays = bits & COLECOVID_OVERLAY_ALL, tab->dirty = 1;
}
void colecovid_tab_set_bank(colecovid_tab* tab, int bank) {
    if (bank >= 0 && bank <= 2 && bank != tab->bank) tab->bank = bank, tab->dirty = 1;
}
void colecovid_tab_set_vram_base(colecovid_tab* tab, int address) {
    // Wraps into the 16 KiB of video memory and rounds down to a row of 16 bytes: 0x1234 becomes
    // 0x1230 and 0x4005 becomes 0.
    tab->vram_base = address & 0x3FF0;
}
void colecovid_tab_set_viewport(colecovid_tab* tab, int width, int height) {
    // Sizes below 1 become 1, so later code never meets an empty or negative viewport.
    tab->viewport_width = width < 1 ? 1 : width;
    tab->viewport_height = height < 1 ? 1 : height;
    if (tab->zoom == 0) tab->dirty = 1;
}
int colecovid_tab_view(const colecovid_tab* tab) {
    return tab->view;
}
int colecovid_tab_source(const colecovid_tab* tab) {
    return tab->source;
}
int colecovid_tab_zoom(const colecovid_tab* tab) {
    return tab->zoom;
}
int colecovid_tab_overlays(const colecovid_tab* tab) {
    return tab->overlays;
}
int colecovid_tab_bank(const colecovid_tab* tab) {
    return tab->bank;
}
int colecovid_tab_vram_base(const colecovid_tab* tab) {
    return tab->vram_base;
}
int colecovid_tab_env_section(const colecovid_tab* tab) {
    return tab->env_section;
}

void colecovid_tab_feed(colecovid_tab* tab, const coleco_host_capture* capture, int stopped) {
    // Copies into the buffer on show, so the caller keeps its capture and may reuse it at once. It
    // must not be the tab's own buffer.
    std::memcpy(tab->capture, capture, sizeof *capture);
    tab->capture_stopped = stopped ? 1 : 0;
    tab->has_capture = 1;
    // Makes the next refresh use this capture without asking the host.
    tab->fresh = 1;
    tab->has_content_hash = 0;
    rebuild_snapshot(tab);
}

// Returns whether the picture, only the texts or nothing changed. With force the picture is built
// even from unchanged data.
int colecovid_tab_refresh(colecovid_tab* tab, int force) {
    const int obtained = obtain_data(tab);
    if (obtained < 0) {
        // Dropping the old picture is also what makes colecovid_tab_why give its reason.
        std::free(tab->picture);
        tab->picture = nullptr;
        tab->width = tab->height = 0;
        return COLECOVID_NO_PICTURE;
    }
    const uint64_t hash = capture_hash(tab, obtained > 0);
    if (tab->has_hash && hash == tab->last_hash && !force && !tab->dirty) {
        if (tab->picture == nullptr) return COLECOVID_NO_PICTURE;
        // Texts can change while the picture does not, for example after a new VRAM base, so they
        // are built anyway and compared by their hash.
        const uint64_t before = tab->texts_hash;
        colecovid_build_texts(tab);
        return tab->texts_hash != before ? COLECOVID_TEXTS_CHANGED : COLECOVID_NOTHING_NEW;
    }
    // Recorded before building, so a build that fails is not tried again until the data, a setting
    // or force calls for it.
    tab->last_hash = hash;
    tab->has_hash = 1;
    tab->dirty = 0;
    // Comes before the builders so that the ages, line changes and heat they find belong to this
    // capture.
    track_changes(tab);
    const int built = colecovid_build_base(tab);
    if (built == 0) colecovid_zoom_and_overlay(tab);
    // Built even when the picture failed, so the texts still follow the new data.
    colecovid_build_texts(tab);
    if (built != 0 || tab->picture == nullptr) return COLECOVID_NO_PICTURE;
    // Hover and pin are kept in unzoomed pixels and looked up again, since the data under them may
    // have changed. At zoom 4, x = 10 is passed on as 40.
    if (tab->hover.x >= 0)
        colecovid_locate(tab, tab->hover.x * tab->effective_zoom, tab->hover.y * tab->effective_zoom, &tab->hover);
    if (tab->pin.x >= 0)
        colecovid_locate(tab, tab->pin.x * tab->effective_zoom, tab->pin.y * tab->effective_zoom, &tab->pin);
    return COLECOVID_PICTURE_BUILT;
}

const uint32_t* colecovid_tab_picture(const colecovid_tab* tab, int* width, int* height) {
    // Without a picture both sizes are given as 0, whatever the tab still holds.
    if (width != nullptr) *width = tab->picture ? tab->width : 0;
    if (height != nullptr) *height = tab->picture ? tab->height : 0;
    return tab->picture;
}
const char* colecovid_tab_why(const colecovid_tab* tab) {
    // The stored reason is not cleared when a picture comes back, so it counts only while there is
    // none.
    return tab->picture ? "" : tab->why;
}
int colecovid_tab_effective_zoom(const colecovid_tab* tab) {
    return tab->effective_zoom;
}

int colecovid_tab_beam_permille(const colecovid_tab* tab) {
    if (!tab->has_capture || !tab->capture_stopped) return 0;
    // Multiplying before dividing keeps the thousandths in integer arithmetic; a beam halfway down
    // the frame gives 500. The result is then held between 0 and 1000.
    int permille = tab->capture->stopped_beam_line * 1000 / ADAMCORE_LINES_PER_FRAME;
    return permille > 1000 ? 1000 : permille < 0 ? 0 : permille;
}

// --- Helpers shared by the tab's files -------------------------------------------------------------------------------

uint32_t colecovid_rgb565_to_argb(uint16_t c) {
    // The top bits of each channel are repeated below it so that full intensity reaches 255: red
    // 31 gives 248 + 7, and red 16 gives 128 + 4 = 132. Green has six bits, so 63 gives 252 + 3.
    uint32_t red = (c >> 11) * 8 + (c >> 13);
    uint32_t green = ((c >> 5) & 0x3F) * 4 + ((c >> 9) & 3);
    uint32_t blue = (c & 0x1F) * 8 + ((c >> 2) & 7);
    return 0xFF000000u | red << 16 | green << 8 | blue;
}

uint32_t colecovid_palette_argb(const colecovid_tab* tab, int colour) {
    // The mask keeps any number within the 16 palette entries.
    return colecovid_rgb565_to_argb(tab->snap.palette[colour & 15]);
}

int colecovid_backdrop(const uint8_t regs[8]) {
    return regs[7] & 15;
}

int colecovid_screen_mode(const uint8_t regs[8]) {
    // The order decides when several mode bits are set: R1 = 0x18 has both the text and the
    // multicolor bit and counts as text.
    if (regs[1] & 0x10) return COLECOVDP_TEXT;
    if (regs[1] & 0x08) return COLECOVDP_MULTICOLOR;
    if (regs[0] & 0x02) return COLECOVDP_GRAPHICS_II;
    return COLECOVDP_GRAPHICS_I;
}

const char* colecovid_mode_name(const uint8_t regs[8], char* buf, int size) {
    const int m1 = (regs[1] >> 4) & 1, m2 = (regs[1] >> 3) & 1, m3 = (regs[0] >> 1) & 1;
    static const char* const names[] = {"Graphics I", "Graphics II", "Multicolor", "Text"};
    const int mode = colecovid_screen_mode(regs);
    // Names a combination of mode bits as undefined and lists them: R1 = 0x18 with R0 = 0 gives
    // "Text (undefined: M1=1 M2=1 M3=0)". The names array is indexed by mode, so its order must
    // follow the COLECOVDP_ constants.
    if ((mode == COLECOVDP_TEXT || mode == COLECOVDP_MULTICOLOR) && m1 + m2 + m3 > 1)
        std::snprintf(buf, static_cast<size_t>(size), "%s (undefined: M1=%d M2=%d M3=%d)", names[mode], m1, m2, m3);
    else
        std::snprintf(buf, static_cast<size_t>(size), "%s", names[mode]);
    return buf;
}

const colecovid_segment* colecovid_segment_of(const colecovid_tab* tab, int line) {
    for (int index = 0; index < tab->segment_count; ++index)
        if (line >= tab->segments[index].first && line <= tab->segments[index].last) return &tab->segments[index];
    // Lines outside the display, such as 200 in the lower border, take the registers of the last
    // segment. Null comes back only when no segments have been built.
    return tab->segment_count ? &tab->segments[tab->segment_count - 1] : nullptr;
}

int colecovid_is_stopped(const colecovid_tab* tab) {
    return tab->has_capture && tab->capture_stopped;
}

void colecovid_capture_from_core(adamcore* core, coleco_host_capture* capture, int stopped) {
    int width = 0, height = 0;
    const uint16_t* frame = adamcore_framebuffer(core, &width, &height);
    // Fills either the stopped or the running half; video memory, registers and palette are shared
    // by both, so a later fill replaces them.
    uint32_t* out = stopped ? capture->stopped_frame : capture->running_frame;
    for (int pixel = 0; pixel < COLECO_HOST_FRAME_PIXELS; ++pixel)
        out[pixel] = colecovid_rgb565_to_argb(frame[pixel]) & 0xFFFFFF;
    uint8_t status = 0;
    adamcore_vdp_state(core, capture->vdp_registers, &status, &capture->vdp_address);
    capture->vdp_status = status;
    adamcore_vdp_latch_state(core, &capture->vdp_latch_state);
    std::memcpy(capture->palette565, adamcore_palette565(core), sizeof capture->palette565);
    std::memcpy(capture->vram, adamcore_vdp_vram(core), sizeof capture->vram);
    int beam_line = 0;
    uint64_t frames = 0;
    adamcore_debug_beam(core, &beam_line, &frames);
    // A completed frame carries the stamp frames - 1; a stopped one, mid-frame, the current count.
    const uint64_t stamp = stopped ? frames : frames - 1;
    int marked = 0;
    uint8_t(*rows)[COLECO_HOST_LINE_ROW_BYTES] = stopped ? capture->stopped_lines : capture->running_lines;
    for (int line = 0; line < ADAMCORE_LINES_PER_FRAME; ++line) {
        // Clears marks left from an earlier fill, because build_segments trusts byte 0 alone.
        std::memset(rows[line], 0, COLECO_HOST_LINE_ROW_BYTES);
        uint8_t registers[8];
        uint8_t line_status = 0;
        uint64_t line_stamp = 0;
        // The stamp rejects rows logged in another frame: with 100 as the count, a finished frame
        // needs 99 and a stopped one 100. Before the first frame is done, frames - 1 wraps round,
        // and the test for 0 keeps such rows unmarked.
        if ((stopped || frames != 0) && adamcore_vdp_line_regs(core, line, registers, &line_status, &line_stamp) &&
            line_stamp == stamp) {
            rows[line][0] = 1;
            rows[line][1] = line_status;
            std::memcpy(rows[line] + 2, registers, 8);
            ++marked;
        }
    }
    capture->frame_counter = frames;
    if (stopped) {
        capture->stopped_frame_valid = 1;
        capture->stopped_beam_line = beam_line;
        capture->stopped_beam_tstate = adamcore_debug_beam_tstate(core);
        adamcore_cpu_aux_info aux{};
        adamcore_cpu_aux(core, &aux);
        capture->stopped_cpu_aux = aux.vblank_nmi_count;
        adamcore_regs regs{};
        adamcore_get_regs(core, &regs);
        capture->stopped_tstates = regs.tstates;
        capture->last_capture_stopped = 1;
    } else {
        capture->running_frame_valid = 1;
        // Complete means each line of the frame was logged, blanking included, not just the 192
        // display lines.
        capture->running_capture_complete = marked == ADAMCORE_LINES_PER_FRAME ? 1 : 0;
        capture->running_capture_frame = frames != 0 ? frames - 1 : 0;
        // A running fill makes an older stopped frame invalid, while a stopped fill leaves the
        // running frame's flag as it is.
        capture->stopped_frame_valid = 0;
        capture->last_capture_stopped = 0;
    }
    // Goes up on each fill, running or stopped, so a reader can tell a refilled capture from the
    // one it saw.
    capture->capture_serial++;
}
