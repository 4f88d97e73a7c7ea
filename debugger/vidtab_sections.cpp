// The video inspector's text sections (pixel, registers, colours, lines, timing, VRAM), the one-shot text for the
// console, VDP-write breakpoints formed from a pixel, and VRAM pokes through the debugger.
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

#include "debugger/debugger.h"
#include "debugger/listing.h"
#include "debugger/vidtab_internal.h"

namespace {

// Serves the tab's text and its actions on the machine. colecovid_tab_text prints rows already
// built into the tab, while colecovid_tab_text_for makes a tab of its own, refreshes it until a
// capture is good enough, prints through colecovid_tab_text and frees it. The breakpoint functions
// turn the sources of the current pixel into conditions on writes to the VDP ports. A poke goes
// through the debugger first and is then copied into the tab's own VRAM.
constexpr uint16_t k_vdp_ports_first = 160, k_vdp_ports_last = 191;


// Kind 1 is a register write, seen as the second byte on the odd control port: register 7 gives
// value==0x87. Other kinds are VRAM ranges, matched on the even data port by the VDP address. The
// same source must give the same text, since colecovid_tab_break_on_pixel finds duplicates by
// comparing it.
void condition_of(const colecovid_source_range& source, char* buf, size_t size) {
    if (source.kind == 1)
        std::snprintf(buf, size, "(addr&1)==1&&vdpsecond&&value==0x%02X", 0x80 + source.start);
    else if (source.start == source.end)
        std::snprintf(buf, size, "(addr&1)==0&&vdpaddr==0x%04X", source.start);
    else
        std::snprintf(buf, size, "(addr&1)==0&&vdpaddr>=0x%04X&&vdpaddr<=0x%04X", source.start, source.end);
}

// Returns -1 so that callers can report and fail in one statement; a null or empty buffer just
// loses the text.
int message(char* buf, int size, const char* text) {
    if (buf != nullptr && size > 0) std::snprintf(buf, size_t(size), "%s", text);
    return -1;
}

}  // namespace

// Returns the length written, cut to the buffer. An unknown section gives an empty string and 0.
int colecovid_tab_text(colecovid_tab* tab, int section, char* buf, int size) {
    if (buf == nullptr || size <= 0) return 0;
    vidtab_text_out out{buf, size, 0};
    buf[0] = 0;
    switch (section) {
        case COLECOVID_SECTION_PIXEL: {
            const colecovid_location* at = colecovid_tab_pixel(tab);
            vidtab_add(&out, "%s", at != nullptr ? at->text : "No pixel under the pointer.\n");
            break;
        }
        case COLECOVID_SECTION_REGISTERS:
            vidtab_add(&out, "%s\n", tab->status);
            for (const colecovid_reg_row& row : tab->regs) {
                vidtab_add(&out, "%-4s %-4s %s", row.name, row.value, row.text);
                // Changes within the frame win over the age. An age of 12 (COLECOVID_AGE_MAX) or
                // more prints no note.
                if (row.line_changes > 0)
                    vidtab_add(&out, "  [changed %d time%s down the frame, first at line %d]", row.line_changes,
                        row.line_changes == 1 ? "" : "s", row.first_line);
                else if (row.refresh_age <= 11)
                    vidtab_add(&out, "  [changed %d refresh%s ago]", row.refresh_age, row.refresh_age == 1 ? "" : "es");
                vidtab_add(&out, "\n");
            }
            break;
        case COLECOVID_SECTION_COLOURS:
            for (int colour = 0; colour < 16; ++colour) {
                const colecovid_swatch& swatch = tab->swatches[colour];
                vidtab_add(&out, "%2d %-20s %06X  %ld px%s%s\n", colour, swatch.text, unsigned(swatch.rgb), swatch.pixels,
                    swatch.role[0] ? "  " : "", swatch.role);
            }
            break;
        case COLECOVID_SECTION_LINES:
            for (int index = 0; index < tab->line_count; ++index)
                vidtab_add(&out, "%s\n", tab->line_rows[index]);
            break;
        case COLECOVID_SECTION_TIMING:
            // The precision keeps the read inside the label array even if it has no terminator.
            for (int index = 0; index < tab->timing_count; ++index)
                vidtab_add(&out, "%.*s: %s\n", int(sizeof tab->timing[index].label), tab->timing[index].label,
                    tab->timing[index].text);
            break;
        case COLECOVID_SECTION_VRAM:
            // Writes straight into buf and sets the length, which works because nothing was added
            // before it.
            out.length = colecovdp_format_hex(tab->snap.vram, uint16_t(tab->vram_base), 16, buf, size);
            break;
        default: break;
    }
    return out.length;
}

int colecovid_tab_text_for(colecodebug* dbg, const char* section_name, char* buf, int size) {
    if (buf == nullptr || size <= 0) return 0;
    vidtab_text_out out{buf, size, 0};
    buf[0] = 0;
    // No name, or an empty one, means the registers.
    const int section = section_name == nullptr || *section_name == 0 ? COLECOVID_SECTION_REGISTERS
                                                                      : colecovid_section_from_name(section_name);
    if (section < 0) {
        vidtab_add(&out, "unknown section \"%s\" (pixel, registers, colours, lines, timing, vram)\n", section_name);
        return out.length;
    }
    colecovid_tab* tab = colecovid_tab_new(dbg);
    if (tab == nullptr) {
        vidtab_add(&out, "out of memory\n");
        return out.length;
    }
    const auto start = std::chrono::steady_clock::now();
    auto elapsed_ms = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    };
    // Refreshes at least once, then every 20 ms or so. A picture is enough at once if the machine
    // is stopped or the line log is complete; otherwise the log gets until 200 ms. Without a
    // picture the wait ends at 580 ms, so a console command cannot hang here.
    for (;;) {
        const int result = colecovid_tab_refresh(tab, 0);
        const bool has_picture = result != COLECOVID_NO_PICTURE && tab->picture != nullptr;
        if (has_picture && (tab->capture_stopped || tab->line_log_complete || elapsed_ms() >= 200)) break;
        if (elapsed_ms() >= 580) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!tab->has_capture)
        vidtab_add(&out, "No machine is running, or no frame has been captured yet.\n");
    else
        out.length = colecovid_tab_text(tab, section, buf, size);
    // The text already sits in the caller's buffer, so nothing returned points into the tab.
    colecovid_tab_free(tab);
    return out.length;
}

// Tests the same conditions that colecovid_tab_break_on_pixel starts with.
int colecovid_tab_can_break(const colecovid_tab* tab) {
    const colecovid_location* at = colecovid_tab_pixel(tab);
    return tab->dbg != nullptr && at != nullptr && at->source_count > 0 ? 1 : 0;
}

// Returns the id for the first source that has a breakpoint, new or already there, or -1 if none
// has. A source that cannot be added does not stop the others.
int colecovid_tab_break_on_pixel(colecovid_tab* tab) {
    const colecovid_location* at = colecovid_tab_pixel(tab);
    if (tab->dbg == nullptr || at == nullptr || at->source_count == 0) return -1;
    int first = -1;
    for (int index = 0; index < at->source_count; ++index) {
        char condition[COLECODEBUG_CONDITION_CHARS];
        condition_of(at->sources[index], condition, sizeof condition);
        int id = -1;
        colecodebug_bp list[COLECODEBUG_MAX_BREAKPOINTS];
        // Read again for each source, so a breakpoint added for an earlier source is found too and
        // equal conditions share one.
        const int count = colecodebug_breakpoint_list(tab->dbg, list, COLECODEBUG_MAX_BREAKPOINTS);
        for (int existing = 0; existing < count && id < 0; ++existing)
            if (list[existing].type == COLECODEBUG_BP_OUT && list[existing].lo == k_vdp_ports_first &&
                list[existing].hi == k_vdp_ports_last && std::strcmp(list[existing].condition, condition) == 0)
                id = list[existing].id;
        if (id < 0) {
            char err[128];
            id = colecodebug_breakpoint_add(tab->dbg, COLECODEBUG_BP_OUT, k_vdp_ports_first, k_vdp_ports_last,
                                            condition, err, sizeof err);
        }
        if (first < 0 && id >= 0) first = id;
    }
    return first;
}

int colecovid_tab_poke(colecovid_tab* tab, const char* line, char* msg, int size) {
    uint16_t address = 0;
    uint8_t bytes[256];
    // Below 0 the line is not a poke, 0 means an address without bytes, and above 0 is the number
    // of bytes to write.
    const int count = line != nullptr ? colecovdp_parse_poke(line, &address, bytes, int(sizeof bytes)) : -1;
    if (count < 0)
        return message(msg, size,
                       "Not a poke line. Use an address, then optionally \":\" and hex bytes (1800: 41 42).");
    if (count == 0) {
        // Rounded down to a multiple of 16: 1805 shows VRAM from $1800.
        tab->vram_base = address & 0xFFF0;
        if (msg != nullptr && size > 0) std::snprintf(msg, size_t(size), "VRAM at $%04X", tab->vram_base);
        return 0;
    }
    if (tab->dbg == nullptr) return message(msg, size, "No debugger to write through.");
    const int written = colecodebug_vdp_write(tab->dbg, address, bytes, count);
    if (written != count) return message(msg, size, "The machine is running (stop it first).");
    // The stopped capture still holds the old bytes: take them over so the picture and the VRAM section agree at once.
    for (int index = 0; index < count; ++index) {
        // Addresses wrap at 16 KiB, so a second byte written at $3FFF lands at $0000.
        tab->capture->vram[(address + index) & 0x3FFF] = bytes[index];
        tab->snap.vram[(address + index) & 0x3FFF] = bytes[index];
    }
    tab->dirty = 1;
    // The contents changed without a new capture, so the kept hash no longer fits and must be
    // dropped before the refresh.
    tab->has_content_hash = 0;
    colecovid_tab_refresh(tab, 1);
    tab->vram_base = address & 0x3FF0;
    if (msg != nullptr && size > 0)
        std::snprintf(msg, size_t(size), "wrote %d byte%s at $%04X", count, count == 1 ? "" : "s", address);
    return count;
}
