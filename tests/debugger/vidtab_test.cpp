// The video inspector's model: explanations of a table of pixels over the test cartridges (each mode, each sprite
// case, border, backdrop, the table pictures), explanations that agree with the picture everywhere, register segments
// from the line log, settings from the environment, zoom, pinning, pokes and break on a pixel against the debugger.
#include <cstdio>
#include <memory>

#include "debugger/debugger.h"
#include "debugger/listing.h"
#include "tests/debugger/debugger_fixture.h"
#include "tests/debugger/vidtab_fixture.h"

namespace {

// One pixel to point at and what the inspector has to say about it. The coordinates are picture
// pixels at zoom 1, and in the Display view they include the border, whose top part is 10 rows
// high.
struct pixel_case {
    const char* cartridge;
    int view, source;
    int x, y;
    int kind;
    const char* wanted;  // a line the explanation must hold
};

const pixel_case k_pixels[] = {
    {"vdp_g1", COLECOVID_VIEW_DISPLAY, 0, 5, 3, COLECOVID_AT_BACKDROP,
     "Border: the backdrop colour Dark Blue (4) from R7."},
    {"vdp_g1", COLECOVID_VIEW_DISPLAY, 0, 200, 100, COLECOVID_AT_TILE,
     "Colours from $2003: foreground Dark Blue (4), background Dark Yellow (10)\nColour Dark Blue (4)\n"},
    {"vdp_g1", COLECOVID_VIEW_DISPLAY, 0, 215, 160, COLECOVID_AT_SPRITE,
     "Sprite 0 in front (attribute y=136 x=208 pattern 0 colour Magenta (13)), pattern byte at $380D\n"},
    {"vdp_g2", COLECOVID_VIEW_DISPLAY, 0, 200, 100, COLECOVID_AT_TILE,
     "Name table entry 377 (column 25, row 11) at $3979 holds tile 185 ($B9)\nPattern row at $0DCA (the tile's 8 "
     "bytes $0DC8-$0DCF), pixel clear\nColours from $2DCA: foreground Magenta (13), background Light Blue (5)\n"},
    {"vdp_mc", COLECOVID_VIEW_DISPLAY, 0, 200, 100, COLECOVID_AT_TILE,
     "Colour block Dark Green (12) from the pattern table byte at $02CE\nColour Dark Green (12)\n"},
    {"vdp_text", COLECOVID_VIEW_DISPLAY, 0, 200, 100, COLECOVID_AT_TILE,
     "Text colours from R7: foreground White (15), background Dark Blue (4)\n"},
    {"vdp_text", COLECOVID_VIEW_DISPLAY, 0, 3, 50, COLECOVID_AT_BACKDROP,
     "Inside the display but outside the text columns: the backdrop Dark Blue (4)\n"},
    {"sprites_5s", COLECOVID_VIEW_DISPLAY, 0, 216, 90, COLECOVID_AT_TILE,
     "Not drawn, the line is full (four sprites a line): sprite 4 is the fifth on line 80; sprites under the "
     "pointer: 4\n"},
    {"sprites_coll", COLECOVID_VIEW_DISPLAY, 0, 74, 155, COLECOVID_AT_TILE,
     "Transparent sprite 4 covers this pixel (attribute y=135 x=60 pattern 0): it hides the sprites behind it and "
     "the tile shows\nAlso under the pointer: 5\n"},
    {"sprites_coll", COLECOVID_VIEW_DECODED, COLECOVID_SOURCE_SPRITES, 101, 10, COLECOVID_AT_SPRITE,
     "Sprite 6: y=208 x=0 pattern 0 colour Transparent (0), past the end marker (not shown)\n"},
    {"sprites_size", COLECOVID_VIEW_DECODED, COLECOVID_SOURCE_SPRITES, 20, 3, COLECOVID_AT_SPRITE,
     "Sprite 1: y=47 x=16 pattern 4 colour Light Yellow (11), early clock\n"},
    {"vdp_g2", COLECOVID_VIEW_DECODED, COLECOVID_SOURCE_PATTERNS, 9, 0, COLECOVID_AT_PATTERN,
     "Tile 1 ($01) (bank shown): pattern bytes $0008-$000F\n"},
    {"vdp_g1", COLECOVID_VIEW_VALUES, 0, 0, 0, COLECOVID_AT_VALUE, "Name table entry 0 (column 0, row 0) at $1800 = $"},
    {"vdp_g1", COLECOVID_VIEW_DECODED, COLECOVID_SOURCE_PALETTE, 165, 5, COLECOVID_AT_SWATCH,
     "Colour Dark Blue (4): R 82, G 85, B 239 (the TMS9928A's colour as palette \"Default (TMS9928A)\" shows it"},
};

TEST(vidtab_explain, a_table_of_pixels) {
    for (const pixel_case& row : k_pixels) {
        SCOPED_TRACE(std::string(row.cartridge) + " " + std::to_string(row.x) + "," + std::to_string(row.y));
        // A fresh machine for each row, run for the default 30 frames, so no row depends on the
        // one before.
        std::unique_ptr<inspected_machine> machine(inspected_machine::of_guest(row.cartridge));
        colecovid_tab* tab = tab_over(*machine, row.view, row.source);
        colecovid_tab_hover(tab, row.x, row.y);
        const colecovid_location* at = colecovid_tab_pixel(tab);
        ASSERT_NE(at, nullptr);
        EXPECT_EQ(at->kind, row.kind);
        // A substring is enough: the explanation holds further lines that this table does not pin
        // down.
        EXPECT_NE(std::string(at->text).find(row.wanted), std::string::npos) << at->text;
        colecovid_tab_free(tab);
    }
}

// Whatever the explanation names as the pixel's colour is the colour the picture shows there, for every pixel of the
// Display and decoded Screen pictures of each cartridge: a wrong table address, sprite rule or mode shows up here.
TEST(vidtab_explain, names_the_colour_the_picture_shows) {
    for (const char* cartridge :
         {"vdp_g1", "vdp_g2", "vdp_mc", "vdp_text", "sprites_5s", "sprites_coll", "sprites_size", "sprites_32"}) {
        std::unique_ptr<inspected_machine> machine(inspected_machine::of_guest(cartridge));
        for (int view : {COLECOVID_VIEW_DISPLAY, COLECOVID_VIEW_DECODED}) {
            // Zoom 1 and no overlays, as tab_over sets them, make one array element one pixel in
            // its plain colour; otherwise the comparison below would not hold.
            colecovid_tab* tab = tab_over(*machine, view, COLECOVID_SOURCE_SCREEN);
            int width = 0, height = 0;
            const uint32_t* pixels = colecovid_tab_picture(tab, &width, &height);
            ASSERT_NE(pixels, nullptr);
            int wrong = 0;
            std::string first;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    // The hover comes first because colecovid_tab_pixel reports on the pixel last
                    // pointed at.
                    colecovid_tab_hover(tab, x, y);
                    const colecovid_location* at = colecovid_tab_pixel(tab);
                    // The decoded screen draws no sprites: there only tiles and backdrop count.
                    if (view == COLECOVID_VIEW_DECODED && at->kind == COLECOVID_AT_SPRITE) continue;
                    uint16_t entry = machine->capture->palette565[at->colour & 15];
                    // Widens 5-6-5 colour to 8 bits a channel by repeating the top bits at the
                    // bottom, so that full intensity becomes 255. Dark Blue with 10, 21, 29 gives
                    // 10 * 8 + 2 = 82, 21 * 4 + 1 = 85 and 29 * 8 + 7 = 239, the values the
                    // palette row of k_pixels asks for.
                    const uint32_t r = (entry >> 11) * 8 + (entry >> 13),
                                   g = ((entry >> 5) & 0x3F) * 4 + ((entry >> 9) & 3),
                                   b = (entry & 0x1F) * 8 + ((entry >> 2) & 7);
                    const uint32_t named = 0xFF000000u | r << 16 | g << 8 | b;
                    // True, in spite of its name, where sprites do lie under a pixel of the
                    // decoded screen. Such pixels are left out too, even when the explanation
                    // calls them a tile.
                    const bool is_sprite_free_decoded = view == COLECOVID_VIEW_DECODED && at->sprites_under != 0;
                    // The increment stands last in the condition, so it runs just for real
                    // mismatches, and the text of the first one is kept for the failure message.
                    if (named != pixels[y * width + x] && !is_sprite_free_decoded && wrong++ == 0) first = at->text;
                }
            // One count for the whole picture, since a separate expectation per pixel could print
            // tens of thousands of failures.
            EXPECT_EQ(wrong, 0) << cartridge << " view " << view << ", first:\n" << first;
            colecovid_tab_free(tab);
        }
    }
}

TEST(vidtab_explain, border_offers_register_7_and_pinning_twice_unpins) {
    std::unique_ptr<inspected_machine> machine(inspected_machine::of_guest("vdp_g1"));
    colecovid_tab* tab = tab_over(*machine, COLECOVID_VIEW_DISPLAY, 0);
    // Row 2 is above the display, which starts at row 10, so the pin lands in the border.
    colecovid_tab_pin(tab, 10, 2);
    const colecovid_location* at = colecovid_tab_pixel(tab);
    ASSERT_NE(at, nullptr);
    ASSERT_EQ(at->source_count, 1);
    // Kind 1 with start 7 stands for register 7, the one value that decides a border pixel.
    EXPECT_EQ(at->sources[0].kind, 1);
    EXPECT_EQ(at->sources[0].start, 7);
    EXPECT_EQ(colecovid_tab_can_break(tab), 0);  // no debugger to hand it to

    colecovid_tab_pin(tab, 201, 101);  // a tile: replaces the pin and moves the VRAM section to its pattern row
    EXPECT_EQ(colecovid_tab_pixel(tab)->kind, COLECOVID_AT_TILE);
    // Tile 24 lies under this pixel, and its pattern starts at 24 * 8 = $00C0.
    EXPECT_EQ(colecovid_tab_vram_base(tab), 0x00C0);
    // The pixel differs but the cell does not: 206 / 8 is column 25 and (99 - 10) / 8 is row 11,
    // as for 201,101. Pinning goes by the cell, so this takes the pin away.
    colecovid_tab_pin(tab, 206, 99);  // the same tile again
    EXPECT_EQ(colecovid_tab_pixel(tab), nullptr);
    EXPECT_EQ(tab_text(tab, COLECOVID_SECTION_PIXEL), "No pixel under the pointer.\n");
    colecovid_tab_free(tab);
}

TEST(vidtab_texts, sections_name_colours_modes_and_timing) {
    std::unique_ptr<inspected_machine> machine(inspected_machine::of_guest("vdp_text"));
    colecovid_tab* tab = tab_over(*machine, COLECOVID_VIEW_DISPLAY, 0);
    // Frame 30 is the default frame count of of_guest; changing that default changes this text.
    EXPECT_EQ(std::string(colecovid_tab_status(tab)),
              "Text, 192 lines, NTSC 59.92 Hz, display on, no sprites\nRunning; frame 30, the line log is recorded");
    const std::string colours = tab_text(tab, COLECOVID_SECTION_COLOURS);
    EXPECT_NE(colours.find(" 4 Dark Blue (4)"), std::string::npos) << colours;
    EXPECT_NE(colours.find("backdrop, text background (R7)"), std::string::npos);
    EXPECT_NE(colours.find("15 White (15)"), std::string::npos);
    EXPECT_NE(colours.find("text foreground (R7)"), std::string::npos);
    EXPECT_NE(colours.find(" 0 Transparent (0)"), std::string::npos);
    const std::string timing = tab_text(tab, COLECOVID_SECTION_TIMING);
    // The figures follow from each other: 262 lines * 228 clocks = 59736 clocks, and at 3.579545
    // MHz a line takes 63.7 us and a frame 16.69 ms.
    EXPECT_NE(
        timing.find("Standard: NTSC, 59.92 Hz, 262 lines a frame\nLine: 228 Z80 clocks at 3.579545 MHz = 63.7 us\n"
                    "Frame: 59736 Z80 clocks = 16.69 ms\n"),
        std::string::npos)
        << timing;
    // The capture was taken as a running one, so there is no beam position to show.
    EXPECT_NE(timing.find("Beam: (stopped only)"), std::string::npos);
    const std::string registers = tab_text(tab, COLECOVID_SECTION_REGISTERS);
    // The high half of F4 is the text colour, 15, and the low half the backdrop, 4.
    EXPECT_NE(registers.find("R7   F4   Colors: text FG 15 (White), backdrop 4 (Dark Blue)"), std::string::npos)
        << registers;
    colecovid_tab_set_vram_base(tab, 0x0805);
    // The base is rounded down to the start of a dump row, so 0805 shows from 0800.
    EXPECT_EQ(tab_text(tab, COLECOVID_SECTION_VRAM).substr(0, 6), "0800  ");
    colecovid_tab_free(tab);
}

// Register segments follow the line log: the backdrop changes down the frame show as line rows, as per-line change
// counts on R7, and, with more changes than the table holds, the last row takes every remaining line.
TEST(vidtab_segments, follow_the_line_log) {
    // A delay of 0 means 256 turns of the wait loop, so the backdrop changes about every 15 lines
    // and the display gets around a dozen segments.
    const std::vector<uint8_t> slow = make_split_cartridge(0);
    inspected_machine machine(slow.data(), slow.size(), 30);
    colecovid_tab* tab = tab_over(machine, COLECOVID_VIEW_DECODED, COLECOVID_SOURCE_SCREEN);
    const char* const* rows = nullptr;
    const int count = colecovid_tab_lines(tab, &rows);
    ASSERT_GT(count, 4);
    // Row 0 describes the registers at the top of the display; row 1 is the first one opened by a
    // change.
    EXPECT_NE(std::string(rows[1]).find("[1 register changed here]"), std::string::npos) << rows[1];
    // The same rows cell by cell, for the page's Lines list.
    colecovid_line_cells cells[COLECOVID_MAX_SEGMENTS];
    // Both calls have to agree on the number of rows, because the loop below uses one index for
    // the two lists.
    ASSERT_EQ(colecovid_tab_line_cells(tab, cells, COLECOVID_MAX_SEGMENTS), count);
    for (int row = 0; row < count; ++row) {
        const std::string prefix = "lines " + std::to_string(cells[row].first) + "-" + std::to_string(cells[row].last) +
                                   ": " + cells[row].mode;
        // Searching backwards from position 0 can match at the very start and nowhere else, so
        // this tests for a prefix.
        EXPECT_EQ(std::string(rows[row]).rfind(prefix, 0), 0u) << rows[row];
        char names[24], backdrop[24];
        std::snprintf(names, sizeof names, "names $%04X", cells[row].names);
        std::snprintf(backdrop, sizeof backdrop, "backdrop %d", cells[row].backdrop);
        EXPECT_NE(std::string(rows[row]).find(names), std::string::npos) << rows[row];
        EXPECT_NE(std::string(rows[row]).find(backdrop), std::string::npos) << rows[row];
        // Row 0 is compared with itself and so accepts any count, as nothing on the display comes
        // before it. Every later row must show exactly one change, because the cartridge's loop
        // writes no register but R7.
        EXPECT_EQ(cells[row].registers_changed, row == 0 ? cells[0].registers_changed : 1) << rows[row];
    }
    // With room for two rows the call returns 2, the rows written, not the number there are.
    EXPECT_EQ(colecovid_tab_line_cells(tab, cells, 2), 2);
    const std::string lines = tab_text(tab, COLECOVID_SECTION_LINES);
    EXPECT_NE(lines.find("backdrop 6 [1 register changed here]"), std::string::npos) << lines;
    int reg_rows = 0;
    const colecovid_reg_row* regs = colecovid_tab_regs(tab, &reg_rows);
    // Each row after the first was opened by one write to R7, hence one change fewer than rows.
    EXPECT_EQ(regs[7].line_changes, count - 1);
    EXPECT_GT(regs[7].first_line, 0);
    // R1 is written once during set-up, long before the captured frame, so it shows no change down
    // the frame.
    EXPECT_EQ(regs[1].line_changes, 0);
    EXPECT_NE(tab_text(tab, COLECOVID_SECTION_REGISTERS).find("down the frame, first at line"), std::string::npos);
    colecovid_tab_free(tab);

    // 23 turns of the wait loop take roughly 300 clocks against 228 for a line, so the backdrop
    // changes every line or two and the table of segments overflows.
    const std::vector<uint8_t> fast = make_split_cartridge(23);
    inspected_machine busy(fast.data(), fast.size(), 30);
    tab = tab_over(busy, COLECOVID_VIEW_DECODED, COLECOVID_SOURCE_SCREEN);
    // The rows are fetched again because the earlier ones came from the tab that has just been
    // freed.
    ASSERT_EQ(colecovid_tab_lines(tab, &rows), COLECOVID_MAX_SEGMENTS);
    EXPECT_NE(std::string(rows[COLECOVID_MAX_SEGMENTS - 1]).find("-191: "), std::string::npos)
        << rows[COLECOVID_MAX_SEGMENTS - 1];
    colecovid_tab_hover(tab, 100, 190);
    EXPECT_NE(std::string(colecovid_tab_pixel(tab)->text).find("display line 190 (Graphics I)"), std::string::npos);
    colecovid_tab_free(tab);
}

TEST(vidtab_settings, environment_zoom_and_refusals) {
    // The environment has to be set before colecovid_tab_new, since the tab takes its first
    // settings from it.
    setenv("COLECO_DEBUGGER_VIDEO_OVERLAYS", "grid,heat", 1);
    setenv("COLECO_DEBUGGER_VIDEO_VIEW", "DEC", 1);
    setenv("COLECO_DEBUGGER_VIDEO_SOURCE", "pal", 1);
    setenv("COLECO_DEBUGGER_VIDEO_ZOOM", "5", 1);
    setenv("COLECO_DEBUGGER_VIDEO_SECTION", "regs", 1);
    colecovid_tab* tab = colecovid_tab_new(nullptr);
    // Two overlays give two bits, 16 + 1 = 17. The names may be parted by a comma, as here, or by
    // a space, as in "grid all" below.
    EXPECT_EQ(colecovid_tab_overlays(tab), 17);
    EXPECT_EQ(colecovid_tab_view(tab), COLECOVID_VIEW_DECODED);
    EXPECT_EQ(colecovid_tab_source(tab), COLECOVID_SOURCE_PALETTE);
    // 5 is not among the zooms on offer, so the setting falls back to 0, which fits the picture to
    // the viewport.
    EXPECT_EQ(colecovid_tab_zoom(tab), 0);
    EXPECT_EQ(colecovid_tab_env_section(tab), COLECOVID_SECTION_REGISTERS);
    colecovid_tab_free(tab);
    setenv("COLECO_DEBUGGER_VIDEO_OVERLAYS", "grid all", 1);
    tab = colecovid_tab_new(nullptr);
    // "all" sets the six overlay bits, 63, whatever else is named beside it.
    EXPECT_EQ(colecovid_tab_overlays(tab), 63);
    colecovid_tab_free(tab);
    // Removed again, because the variables would otherwise reach every tab made later in this
    // process.
    for (const char* name :
         {"COLECO_DEBUGGER_VIDEO_OVERLAYS", "COLECO_DEBUGGER_VIDEO_VIEW", "COLECO_DEBUGGER_VIDEO_SOURCE",
          "COLECO_DEBUGGER_VIDEO_ZOOM", "COLECO_DEBUGGER_VIDEO_SECTION"})
        unsetenv(name);

    std::unique_ptr<inspected_machine> machine(inspected_machine::of_guest("vdp_g1"));
    tab = tab_over(*machine, COLECOVID_VIEW_DISPLAY, 0);
    colecovid_tab_set_zoom(tab, 0);
    colecovid_tab_set_viewport(tab, 800, 700);
    colecovid_tab_refresh(tab, 0);
    // The picture is 256 pixels wide and 800 / 256 is a little over 3; the fit takes the whole
    // number below.
    EXPECT_EQ(colecovid_tab_effective_zoom(tab), 3);
    colecovid_tab_hover(tab, 3 * 200 + 2, 3 * 100 + 1);  // zoomed coordinates
    // Pointer positions are in zoomed pixels: 602 / 3 gives picture column 200, whichever of the
    // three screen pixels is hit.
    EXPECT_EQ(colecovid_tab_pixel(tab)->x, 200);
    colecovid_rect hover{};
    EXPECT_EQ(colecovid_tab_marks(tab, &hover, nullptr), 1);
    EXPECT_EQ(hover.x, 3 * 200);
    // The mark covers the whole tile under the pointer, 8 pixels * zoom 3 = 24, and starts at the
    // tile's left edge.
    EXPECT_EQ(hover.width, 24);
    colecovid_tab_set_view(tab, COLECOVID_VIEW_DECODED);
    colecovid_tab_set_source(tab, COLECOVID_SOURCE_PALETTE);
    colecovid_tab_set_zoom(tab, 16);
    EXPECT_EQ(colecovid_tab_refresh(tab, 0), COLECOVID_PICTURE_BUILT);
    // The zoom asked for is 16, but the palette picture is built at 12: the effective zoom can be
    // lower than the one set.
    EXPECT_EQ(colecovid_tab_effective_zoom(tab), 12);
    // Nothing was fed or set since the last refresh, so the picture is not built a second time.
    EXPECT_EQ(colecovid_tab_refresh(tab, 0), COLECOVID_NOTHING_NEW);
    colecovid_tab_set_view(tab, COLECOVID_VIEW_BEAM);
    EXPECT_EQ(colecovid_tab_refresh(tab, 0), COLECOVID_NO_PICTURE);
    EXPECT_NE(std::string(colecovid_tab_why(tab)).find("The Beam view needs the machine stopped"), std::string::npos);
    colecovid_tab_free(tab);

    // Section names may be shortened and written in any case, but an empty text or one longer than
    // the name gives -1.
    EXPECT_EQ(colecovid_section_from_name("COL"), COLECOVID_SECTION_COLOURS);
    EXPECT_EQ(colecovid_section_from_name(""), -1);
    EXPECT_EQ(colecovid_section_from_name("registersx"), -1);
}

// The console's one-shot text without a running host: the unknown-section and no-capture answers.
TEST(vidtab_texts, one_shot_text_refuses_without_a_machine) {
    std::vector<char> text(COLECOVID_TEXT_FOR_CHARS);
    colecovid_tab_text_for(nullptr, "fonts", text.data(), int(text.size()));
    // The section name is checked before the machine, so a wrong name is reported even when
    // nothing is running.
    EXPECT_STREQ(text.data(), "unknown section \"fonts\" (pixel, registers, colours, lines, timing, vram)\n");
    colecovid_tab_text_for(nullptr, "tim", text.data(), int(text.size()));
    // "tim" is accepted as short for timing, and so the answer is now about the machine.
    EXPECT_STREQ(text.data(), "No machine is running, or no frame has been captured yet.\n");
    colecovid_tab* tab = colecovid_tab_new(nullptr);
    EXPECT_EQ(colecovid_tab_refresh(tab, 0), COLECOVID_NO_PICTURE);
    EXPECT_STREQ(colecovid_tab_why(tab), "No machine is running, or no frame has been captured yet.");
    colecovid_tab_free(tab);
}

// Change tracking between refreshes: a register written since the last refresh, a name-table cell that changed (its
// heat shows on the picture), and both fading over later refreshes.
TEST(vidtab_tracking, register_ages_and_name_table_heat) {
    std::unique_ptr<inspected_machine> machine(inspected_machine::of_guest("vdp_g1"));
    colecovid_tab* tab = tab_over(*machine, COLECOVID_VIEW_DISPLAY, 0);
    colecovid_tab_set_overlays(tab, COLECOVID_OVERLAY_HEAT);
    colecovid_tab_refresh(tab, 0);
    // The pixel 4,4 inside name-table cell 0, below the 10 border rows, taken before anything has
    // changed, as the value to compare with.
    const uint32_t cool = colecovid_tab_picture(tab, nullptr, nullptr)[(10 + 4) * 256 + 4];
    EXPECT_EQ(tab_text(tab, COLECOVID_SECTION_REGISTERS).find("refresh"), std::string::npos);

    coleco_host_capture* changed = static_cast<coleco_host_capture*>(std::malloc(sizeof(coleco_host_capture)));
    // A private copy is altered, so the machine's own capture keeps the old contents.
    std::memcpy(changed, machine->capture, sizeof *changed);
    // Flipping every bit makes sure that the byte differs, whichever tile the cartridge put there.
    changed->vram[0x1800] ^= 0xFF;  // name-table cell 0
    changed->vdp_registers[7] = 0xF6;
    colecovid_tab_feed(tab, changed, 0);
    ASSERT_EQ(colecovid_tab_refresh(tab, 0), COLECOVID_PICTURE_BUILT);
    const uint32_t hot = colecovid_tab_picture(tab, nullptr, nullptr)[(10 + 4) * 256 + 4];
    EXPECT_NE(hot, cool);
    // Bits 16 to 23 are red, which the heat colour raises.
    EXPECT_GT((hot >> 16) & 0xFF, (cool >> 16) & 0xFF);  // toward orange
    const std::string registers = tab_text(tab, COLECOVID_SECTION_REGISTERS);
    EXPECT_NE(registers.find("Colors: backdrop 6 (Dark Red)  [changed 0 refreshes ago]"), std::string::npos)
        << registers;
    // A register with the same value as before must not be marked, though it came in with the same
    // new capture.
    EXPECT_EQ(registers.find("R6   07   Sprite patterns: $3800, 2048 bytes  [changed"), std::string::npos) << registers;

    // Both marks age by refreshes, not by time; 24 refreshes on fresh frames are enough for the
    // heat and the register note to go.
    for (int refresh = 0; refresh < 24; ++refresh) {
        changed->frame_counter++;  // a new frame with the same contents
        colecovid_tab_feed(tab, changed, 0);
        colecovid_tab_refresh(tab, 0);
    }
    // The equality also rests on the old and the new tile having the same plain colour at this
    // pixel.
    EXPECT_EQ(colecovid_tab_picture(tab, nullptr, nullptr)[(10 + 4) * 256 + 4], cool);  // cooled down
    EXPECT_EQ(tab_text(tab, COLECOVID_SECTION_REGISTERS).find("refresh"), std::string::npos);
    std::free(changed);
    colecovid_tab_free(tab);
}

// Blanked: every display pixel is the backdrop, decided by R1 and R7, and breaks on writes to either.
TEST(vidtab_explain, blanked_display_names_r1_and_r7) {
    std::unique_ptr<inspected_machine> machine(inspected_machine::of_guest("vdp_g1"));
    // Clears the display-enable bit in the capture itself; the cartridge and the machine are not
    // touched.
    machine->capture->vdp_registers[1] &= ~0x40;
    machine->capture->running_capture_complete = 0;  // the registers above, not the line log, for every line
    colecovid_tab* tab = tab_over(*machine, COLECOVID_VIEW_DECODED, COLECOVID_SOURCE_SCREEN);
    colecovid_tab_hover(tab, 100, 100);
    const colecovid_location* at = colecovid_tab_pixel(tab);
    EXPECT_NE(std::string(at->text).find("Display blanked (R1 bit 6 clear): the backdrop Dark Blue (4) from R7\n"),
              std::string::npos)
        << at->text;
    // Two sources in this order: R1, which blanks the display, then R7, which supplies the colour
    // seen.
    ASSERT_EQ(at->source_count, 2);
    EXPECT_EQ(at->sources[0].start, 1);
    EXPECT_EQ(at->sources[1].start, 7);
    EXPECT_NE(std::string(colecovid_tab_status(tab)).find("display BLANKED"), std::string::npos);
    colecovid_tab_free(tab);
}

TEST(vidtab_poke, parses_moves_and_refuses) {
    std::unique_ptr<inspected_machine> machine(inspected_machine::of_guest("vdp_g1"));
    colecovid_tab* tab = tab_over(*machine, COLECOVID_VIEW_DISPLAY, 0);
    char message[160];
    // An address without bytes writes nothing, hence 0, and just moves the VRAM section, rounded
    // down from 1805 to 1800.
    EXPECT_EQ(colecovid_tab_poke(tab, "1805", message, sizeof message), 0);
    EXPECT_EQ(colecovid_tab_vram_base(tab), 0x1800);
    // A well-formed line gets as far as the missing debugger, while the malformed one below is
    // refused for its form first.
    EXPECT_EQ(colecovid_tab_poke(tab, "1800: 41 42", message, sizeof message), -1);
    EXPECT_STREQ(message, "No debugger to write through.");
    EXPECT_EQ(colecovid_tab_poke(tab, "1800=ABC", message, sizeof message), -1);
    EXPECT_STREQ(message, "Not a poke line. Use an address, then optionally \":\" and hex bytes (1800: 41 42).");
    colecovid_tab_free(tab);
}

// With a debugger: pin a pixel of the stopped machine, break on it, and the machine stops at the write that changes
// that pixel; a poke lands in VRAM and in the picture at once.
TEST(vidtab_break, stops_at_the_write_that_changes_the_pixel) {
    debugged_machine machine(make_split_cartridge(0));
    // Set before the thread starts, so the core is not changed while it runs.
    adamcore_vdp_line_capture_enable(machine.core, 1);
    machine.start_thread();
    // Gives the cartridge time to set its registers and enter its loop before it is paused.
    machine.wait_frames(5);
    machine.until_stop([&] { colecodebug_pause(machine.dbg); });
    auto* capture = static_cast<coleco_host_capture*>(std::calloc(1, sizeof(coleco_host_capture)));
    // The last argument is 1 here and in the feed below, for a stopped machine; the running
    // captures of the fixture pass 0.
    colecovid_capture_from_core(machine.core, capture, 1);
    colecovid_tab* tab = colecovid_tab_new(machine.dbg);
    colecovid_tab_feed(tab, capture, 1);
    colecovid_tab_set_zoom(tab, 1);
    ASSERT_EQ(colecovid_tab_refresh(tab, 1), COLECOVID_PICTURE_BUILT);

    // Beam view: line L is drawn into picture row L + 10 when line L ends, so stopped within line L the rows from
    // L + 10 on are the ones still to come and are dimmed.
    const int beam = capture->stopped_beam_line;
    ASSERT_GE(beam, 0);
    // Keeps the two rows compared below within the picture and next to the display lines: rows
    // beam + 9 and beam + 10 are the last one drawn and the first one waiting.
    ASSERT_LT(beam, 192);
    colecovid_tab_set_view(tab, COLECOVID_VIEW_BEAM);
    colecovid_tab_set_overlays(tab, 0);
    ASSERT_EQ(colecovid_tab_refresh(tab, 0), COLECOVID_PICTURE_BUILT);
    const uint32_t* beam_picture = colecovid_tab_picture(tab, nullptr, nullptr);
    const uint32_t drawn = capture->stopped_frame[(beam + 9) * 256 + 128],
                   waiting = capture->stopped_frame[(beam + 10) * 256 + 128];
    EXPECT_EQ(beam_picture[(beam + 9) * 256 + 128], 0xFF000000u | drawn);
    // A waiting row is scaled by 106 / 256, so a blue of 239 becomes 98. The check uses the lowest
    // channel, which needs no shifting.
    EXPECT_EQ(beam_picture[(beam + 10) * 256 + 128] & 0xFF, (waiting & 0xFF) * 106 / 256);
    EXPECT_NE(
        std::string(colecovid_tab_status(tab)).find("; beam at line " + std::to_string(beam) + " of 262, T-state "),
        std::string::npos)
        << colecovid_tab_status(tab);
    EXPECT_EQ(colecovid_tab_beam_permille(tab), beam * 1000 / 262);
    colecovid_tab_set_view(tab, COLECOVID_VIEW_DISPLAY);
    colecovid_tab_refresh(tab, 0);

    // Tile 0,0: its name-table entry $1800 is rewritten every pass of the loop.
    colecovid_tab_pin(tab, 3, 12);
    ASSERT_EQ(colecovid_tab_can_break(tab), 1);
    // Several breakpoints are set, and the id returned is that of the name-table entry, as the
    // stop below confirms.
    const int id = colecovid_tab_break_on_pixel(tab);
    ASSERT_GE(id, 0);
    EXPECT_EQ(colecovid_tab_break_on_pixel(tab), id);  // the same breakpoints again are reused
    colecodebug_bp list[COLECODEBUG_MAX_BREAKPOINTS];
    const int count = colecodebug_breakpoint_list(machine.dbg, list, COLECODEBUG_MAX_BREAKPOINTS);
    EXPECT_EQ(count, 3);  // name entry, pattern bytes, colour byte
    // An even port is the VDP data port, so this catches a data write while the VDP's address
    // stands at the entry.
    EXPECT_STREQ(list[0].condition, "(addr&1)==0&&vdpaddr==0x1800");
    machine.until_stop([&] { colecodebug_resume(machine.dbg); });
    colecodebug_stop stop{};
    colecodebug_last_stop(machine.dbg, &stop);
    // The loop leaves the patterns and colours alone, so of the three breakpoints the one on the
    // name entry is hit.
    EXPECT_EQ(stop.kind, COLECODEBUG_STOP_OUT);
    EXPECT_EQ(stop.breakpoint_id, id);
    EXPECT_EQ(stop.address, 0xBE);
    // Clearing here puts the border's breakpoint first in the next list and keeps the old ones
    // from stopping the machine before it.
    colecodebug_breakpoint_clear(machine.dbg);

    // The border: R7 written through the control port, second byte 0x87.
    colecovid_tab_pin(tab, 100, 1);
    const int border_id = colecovid_tab_break_on_pixel(tab);
    colecodebug_breakpoint_list(machine.dbg, list, COLECODEBUG_MAX_BREAKPOINTS);
    // An odd port is the control port. A register write takes two bytes, the value and then $80
    // plus the register, so the second byte for R7 is $87.
    EXPECT_STREQ(list[0].condition, "(addr&1)==1&&vdpsecond&&value==0x87");
    machine.until_stop([&] { colecodebug_resume(machine.dbg); });
    colecodebug_last_stop(machine.dbg, &stop);
    EXPECT_EQ(stop.breakpoint_id, border_id);
    EXPECT_EQ(stop.address, 0xBF);
    EXPECT_EQ(stop.value, 0x87);
    colecodebug_breakpoint_clear(machine.dbg);

    // A poke through the debugger shows in the values picture without another capture.
    colecovid_tab_set_view(tab, COLECOVID_VIEW_VALUES);
    colecovid_tab_refresh(tab, 1);
    char message[160];
    // Returns the number of bytes written. Entries 1 and 2 are used because the cartridge keeps
    // rewriting entry 0.
    EXPECT_EQ(colecovid_tab_poke(tab, "1801: 41 42", message, sizeof message), 2) << message;
    // The border pixel is still pinned, and the pin has to go before the hover can decide what is
    // explained.
    colecovid_tab_unpin(tab);
    colecovid_tab_hover(tab, 9, 1);
    EXPECT_NE(std::string(colecovid_tab_pixel(tab)->text).find("at $1801 = $41 (65)"), std::string::npos)
        << colecovid_tab_pixel(tab)->text;
    uint8_t bytes[2] = {};
    // Read back through the debugger, to show that the bytes reached VRAM and not just the tab's
    // picture.
    colecodebug_vdp_read(machine.dbg, 0x1801, bytes, 2);
    EXPECT_EQ(bytes[0], 0x41);
    EXPECT_EQ(bytes[1], 0x42);
    colecovid_tab_free(tab);
    std::free(capture);
    colecodebug_resume(machine.dbg);
}

// On a project test cartridge: the breakpoints formed from a tile of its finished picture stop the machine, run from
// power-on, at the writes to that tile's name-table entry, the last of them with the tile the picture shows.
TEST(vidtab_break, stops_where_a_test_cartridge_writes_the_tile) {
    // Supplies the finished picture. The second machine, which has not run yet, is the one to be
    // stopped.
    std::unique_ptr<inspected_machine> reference(inspected_machine::of_guest("vdp_g1"));
    const kz_guest_image* image = kz_guest_image_find("vdp_g1");
    debugged_machine machine(std::vector<uint8_t>(image->data, image->data + image->size));
    colecovid_tab* tab = colecovid_tab_new(machine.dbg);
    // The tab shows one machine's capture but sets its breakpoints in the other; this works
    // because both run the same cartridge and so use the same addresses.
    colecovid_tab_feed(tab, reference->capture, 0);
    colecovid_tab_set_zoom(tab, 1);
    colecovid_tab_refresh(tab, 1);
    colecovid_tab_pin(tab, 200, 100);  // name-table entry $1979, tile 24
    const int id = colecovid_tab_break_on_pixel(tab);
    ASSERT_GE(id, 0);
    // Started after the breakpoints are in place, so that the first writes from power-on are
    // caught as well.
    machine.start_thread();
    int last_value = -1, stops = 0;
    // Bounded, so that a tile that does not arrive ends in a failed expectation and not in an
    // endless loop.
    for (; stops < 40; ++stops) {
        const std::string text = machine.until_stop([&] { colecodebug_resume(machine.dbg); });
        colecodebug_stop stop{};
        colecodebug_last_stop(machine.dbg, &stop);
        if (text == "(no stop)") break;
        EXPECT_EQ(stop.address, 0xBE) << text;
        if (stop.breakpoint_id != id) continue;  // the tile's pattern or colour bytes being written
        last_value = stop.value;
        // The entry may be written more than once, for example with another tile first; 24 is the
        // tile in the finished picture, so the search ends there.
        if (last_value == 24) break;
    }
    EXPECT_EQ(last_value, 24) << "after " << stops << " stops";
    colecodebug_breakpoint_clear(machine.dbg);
    colecovid_tab_free(tab);
    colecodebug_resume(machine.dbg);
}

}  // namespace
