// The debugger Video page's widget-free rules (frontend/debugger_video_logic.h): which settings are open in which
// view, the swatch grid's geometry and hit test, the swatch and poke texts, the VRAM base's wrap, the timing lines and
// the Lines cells.
#include <gtest/gtest.h>

#include "frontend/debugger_video_logic.h"

namespace {

// Checks the rules that the debugger's Video page takes its layout and texts from, each a function
// of its arguments alone. The swatch functions depend on one another: the side worked out from the
// panel size goes into the origin, the hit test and the text position, and these must agree on
// inset and spacing or clicks would pick the wrong colour. The other tests cover the enabled
// controls, address stepping and the formatting of texts and table cells.
TEST(VideoPageLogic, SourceAndBankOpenOnlyWhereTheyMeanSomething) {
    // The source matters only in view 1, and the bank only there with source 1. View 2 or 3 with
    // source 1 shows that a source left over from another view doesn't open the bank.
    const struct {
        int view, source;
        bool source_enabled, bank_enabled;
    } cases[] = {{0, 0, false, false}, {0, 1, false, false}, {1, 0, true, false},  {1, 1, true, true},
                 {1, 2, true, false},  {1, 3, true, false},  {2, 1, false, false}, {3, 1, false, false}};
    for (const auto& each : cases) {
        SCOPED_TRACE(std::to_string(each.view) + "/" + std::to_string(each.source));
        EXPECT_EQ(dbg_video_source_enabled(each.view), each.source_enabled);
        EXPECT_EQ(dbg_video_bank_enabled(each.view, each.source), each.bank_enabled);
    }
}

TEST(VideoPageLogic, SwatchGridFitsThePanelWithinItsBounds) {
    const struct {
        int width, height, side;
    } cases[] = {
        {480, 600, 64},  // roomy: capped at 64
        {200, 600, 44},  // by width: 200 / 4 - 6
        {480, 240, 34},  // by height: (240 - 80) / 4 - 6
        {40, 40, 12},    // cramped: never below 12
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(std::to_string(each.width) + "x" + std::to_string(each.height));
        EXPECT_EQ(dbg_video_swatch_side(each.width, each.height), each.side);
    }
    int x = 0, y = 0;
    // Swatches lie four to a row with a gap of 6, so one step is 64 + 6 = 70 after an inset of 3.
    // Index 5 is 1 * 4 + 1.
    dbg_video_swatch_origin(5, 64, &x, &y);  // row 1, column 1
    EXPECT_EQ(x, 3 + 70);
    EXPECT_EQ(y, 3 + 70);
    EXPECT_EQ(dbg_video_swatch_at(x, y, 64), 5);
    // The far corner is the last pixel that counts, at offset 63; offset 64 already belongs to the
    // gap.
    EXPECT_EQ(dbg_video_swatch_at(x + 63, y + 63, 64), 5);
    EXPECT_EQ(dbg_video_swatch_at(x + 64, y, 64), -1);  // the gap between swatches
    EXPECT_EQ(dbg_video_swatch_at(2, 2, 64), -1);       // the inset
    EXPECT_EQ(dbg_video_swatch_at(3 + 3 * 70 + 10, 3 + 3 * 70 + 10, 64), 15);
    // The text starts one full step below the fourth row, at 3 + 280 = 283, so it never covers a
    // swatch.
    EXPECT_EQ(dbg_video_swatch_text_top(64), 3 + 4 * 70);
}

TEST(VideoPageLogic, SwatchTexts) {
    EXPECT_EQ(dbg_video_swatch_text("Dark Blue (4)", 0x5455ED, 1200, "", false),
              "Dark Blue (4): #5455ED  1200 pixels of the finished frame");
    // The top byte of the colour is dropped, so 0xFF000000 prints as #000000. The lines on use and
    // on the inspected pixel appear only when they apply, and the last one has no line break after
    // it.
    EXPECT_EQ(
        dbg_video_swatch_text("Black (1)", 0xFF000000u, 0, "backdrop (R7)", true),
        "Black (1): #000000  0 pixels of the finished frame\nUsed as: backdrop (R7)\nThe inspected pixel has it.");
}

TEST(VideoPageLogic, VramBaseWrapsWithinTheSixteenK) {
    // One step is 0x100 and the address wraps at 0x4000: 0x3F00 + 0x100 = 0x4000 becomes 0.
    EXPECT_EQ(dbg_video_step_vram_base(0x3F00, 1), 0x0000);
    EXPECT_EQ(dbg_video_step_vram_base(0x0000, -1), 0x3F00);
    EXPECT_EQ(dbg_video_step_vram_base(0x1800, 1), 0x1900);
    // The low byte survives the wrap: 0x40F0 becomes 0x00F0, and going back, 0x0010 - 0x100
    // becomes 0x3F10. The base isn't rounded to a step.
    EXPECT_EQ(dbg_video_step_vram_base(0x3FF0, 1), 0x00F0);
    EXPECT_EQ(dbg_video_step_vram_base(0x0010, -1), 0x3F10);
}

TEST(VideoPageLogic, PokeOutcomes) {
    // The number is the count of bytes written; the address is left out of the text, and a count
    // of 1 gets the singular.
    EXPECT_EQ(dbg_video_poke_outcome(2, "wrote 2 bytes at $1800", 0x1800), "wrote 2 bytes");
    EXPECT_EQ(dbg_video_poke_outcome(1, "", 0x1800), "wrote 1 byte");
    // A count of 0 means that only an address was given, so the outcome is that address and not
    // "wrote 0 bytes".
    EXPECT_EQ(dbg_video_poke_outcome(0, "VRAM at $3F00", 0x3F00), "$3F00");
    EXPECT_EQ(dbg_video_poke_outcome(-1, "No debugger to write through.", 0), "No debugger to write through.");
    // A failure without a message of its own, empty or null, falls back to the expected format.
    EXPECT_EQ(dbg_video_poke_outcome(-1, "", 0), "expected: addr [bytes...], e.g. 1800: 41 42");
    EXPECT_EQ(dbg_video_poke_outcome(-1, nullptr, 0), "expected: addr [bytes...], e.g. 1800: 41 42");
}

TEST(VideoPageLogic, TimingLinesAndZoomNames) {
    // Short labels are padded so that the values line up. "Frame in progress" is longer than the
    // padding and still gets one space before its value.
    EXPECT_EQ(dbg_video_timing_line("Line", "228 Z80 clocks"), "Line           228 Z80 clocks\n");
    EXPECT_EQ(dbg_video_timing_line("Frame in progress", "5 lines"), "Frame in progress 5 lines\n");
    // Zoom 0 stands for fitting the panel, so it has a name instead of a factor.
    EXPECT_EQ(dbg_video_zoom_label(0), "Fit");
    EXPECT_EQ(dbg_video_zoom_label(12), "12\u00D7");
    EXPECT_STREQ(dbg_video_break_message(0), "Break on writes added (see Breakpoints)");
    EXPECT_STREQ(dbg_video_break_message(-1), "Nothing to break on: pin or hover a tile or a sprite");
}

TEST(VideoPageLogic, LineCells) {
    // Eleven fields become nine cells: the first and last line share one, and so do the last two
    // addresses, as "1B00 / 3800". An address of 0 is valid and prints as "0000".
    const dbg_video_line_row graphics{0, 95, true, "Graphics II", 0x1800, 0x0000, 0x2000, 0x1B00, 0x3800, 4, 2};
    const std::array<std::string, DBG_VIDEO_LINE_COLUMNS> expected{"0-95", "on",          "Graphics II", "1800", "0000",
                                                                   "2000", "1B00 / 3800", "4",           "2"};
    EXPECT_EQ(dbg_video_line_columns(graphics), expected);
    // Text mode has no colour table and no sprites.
    const dbg_video_line_row text{96, 191, false, "Text", 0x0800, 0x0000, -1, -1, -1, 1, 0};
    const auto cells = dbg_video_line_columns(text);
    EXPECT_EQ(cells[1], "blanked");
    // -1 marks a missing table and prints as "-". When both sprite addresses are missing, the
    // shared cell shows a single dash.
    EXPECT_EQ(cells[5], "-");
    EXPECT_EQ(cells[6], "-");
}

}  // namespace
