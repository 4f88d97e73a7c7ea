// Tests of the TMS9928A model: the CPU interface (address latch, read-ahead, register writes, status), the interrupt
// line, the four screen modes on small hand-built VRAM fixtures, and the sprite rules.
//
// Expected pixels are worked out by hand from the TMS9918A/TMS9928A/TMS9929A data manual (SPPU004) table addressing
// for each fixture, not taken from the renderer. The renderer draws sprites through bit masks and 8-pixel stores, so
// the last test also compares it on random attribute tables with the manual's sprite rules applied pixel by pixel.
#include "core/tms9928a.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace {

void write_register(tms9928a& vdp, int reg, uint8_t value) {
    tms_write_ctrl(&vdp, value);
    tms_write_ctrl(&vdp, uint8_t(0x80 | reg));
}

void set_write_address(tms9928a& vdp, uint16_t address) {
    tms_write_ctrl(&vdp, uint8_t(address & 0xFF));
    tms_write_ctrl(&vdp, uint8_t(0x40 | (address >> 8)));
}

void set_read_address(tms9928a& vdp, uint16_t address) {
    tms_write_ctrl(&vdp, uint8_t(address & 0xFF));
    tms_write_ctrl(&vdp, uint8_t(address >> 8));
}

class Tms : public ::testing::Test {
protected:
    void SetUp() override { tms_reset(&vdp); }

    // Renders `line` and returns the indices at x 0-255.
    std::vector<uint8_t> render(int line) {
        tms_render_line(&vdp, line);
        return std::vector<uint8_t>(vdp.line, vdp.line + TMS_LINE_PIXELS);
    }

    tms9928a vdp;
};

// ---- CPU interface ---------------------------------------------------------------------------------------------

TEST_F(Tms, ResetClearsEverythingIncludingVram) {
    vdp.vram[0x3FFF] = 0x55;
    vdp.regs[1] = 0x60;
    vdp.status = 0xFF;
    vdp.latch_flag = 1;
    vdp.line[7] = 9;
    tms_reset(&vdp);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&vdp);
    for (size_t i = 0; i < sizeof vdp; ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

TEST_F(Tms, LoneControlByteSetsLowAddressAndDataAccessClearsLatch) {
    set_write_address(vdp, 0x1234);
    tms_write_ctrl(&vdp, 0x99);  // first byte only
    tms_write_data(&vdp, 0xAB);
    EXPECT_EQ(vdp.vram[0x1299], 0xAB);
    EXPECT_EQ(vdp.latch_flag, 0);
    // The latch was cleared, so the next control pair is read as a fresh pair.
    set_write_address(vdp, 0x0500);
    tms_write_data(&vdp, 0xCD);
    EXPECT_EQ(vdp.vram[0x0500], 0xCD);
}

TEST_F(Tms, ReadSetupPrefetchesAndReadsAdvance) {
    vdp.vram[0x2345] = 0x11;
    vdp.vram[0x2346] = 0x22;
    set_read_address(vdp, 0x2345);
    EXPECT_EQ(tms_read_data(&vdp), 0x11);
    EXPECT_EQ(tms_read_data(&vdp), 0x22);
}

TEST_F(Tms, WriteSetupDoesNotPrefetch) {
    vdp.vram[0x0200] = 0x33;
    set_write_address(vdp, 0x01FF);
    tms_write_data(&vdp, 0x44);  // read-ahead = 0x44, address 0x0200
    set_write_address(vdp, 0x0200);
    EXPECT_EQ(tms_read_data(&vdp), 0x44);  // still the written byte, not VRAM[0x0200]
}

TEST_F(Tms, DataReadAfterWriteReturnsTheWrittenByte) {
    vdp.vram[0x0101] = 0x77;
    set_write_address(vdp, 0x0100);
    tms_write_data(&vdp, 0x5A);
    EXPECT_EQ(tms_read_data(&vdp), 0x5A);  // read-ahead, not VRAM[0x0101]
    EXPECT_EQ(tms_read_data(&vdp), 0x77);  // the read above fetched 0x0101
}

TEST_F(Tms, AddressWrapsAtSixteenKilobytes) {
    set_write_address(vdp, 0x3FFF);
    tms_write_data(&vdp, 0x01);
    tms_write_data(&vdp, 0x02);
    EXPECT_EQ(vdp.vram[0x3FFF], 0x01);
    EXPECT_EQ(vdp.vram[0x0000], 0x02);
    set_read_address(vdp, 0x3FFF);
    EXPECT_EQ(tms_read_data(&vdp), 0x01);
    EXPECT_EQ(tms_read_data(&vdp), 0x02);
}

TEST_F(Tms, SecondControlBytesWithBit7WriteRegisterSelectedByLowThreeBits) {
    struct register_case {
        uint8_t second_byte;
        int reg;
    };
    const register_case cases[] = {{0x80, 0}, {0x81, 1}, {0x87, 7}, {0x88, 0},
                                   {0x9A, 2}, {0xBF, 7}, {0xC3, 3}, {0xFE, 6}};
    for (const register_case& c : cases) {
        SCOPED_TRACE(c.second_byte);
        tms_reset(&vdp);
        set_write_address(vdp, 0x2A00);
        tms_write_ctrl(&vdp, 0x5C);
        tms_write_ctrl(&vdp, c.second_byte);
        for (int reg = 0; reg < 8; ++reg)
            EXPECT_EQ(vdp.regs[reg], reg == c.reg ? 0x5C : 0) << "R" << reg;
        EXPECT_EQ(vdp.latch_flag, 0);
        EXPECT_EQ(vdp.address, 0x2A5C);  // the low byte from the first write stays
    }
}

TEST_F(Tms, StatusReadClearsFlagsKeepsFifthNumberAndLatch) {
    vdp.status = 0xFF;
    tms_write_ctrl(&vdp, 0x12);
    EXPECT_EQ(tms_read_status(&vdp), 0xFF);
    EXPECT_EQ(vdp.status, 0x1F);
    EXPECT_EQ(vdp.latch_flag, 0);
    EXPECT_EQ(tms_read_status(&vdp), 0x1F);
}

TEST_F(Tms, InterruptLineRisesOnceUntilStatusRead) {
    write_register(vdp, 1, 0x20);  // IE
    EXPECT_EQ(tms_int_pin(&vdp), 0);
    EXPECT_EQ(tms_vblank(&vdp), 1);
    EXPECT_EQ(vdp.int_line, 1);
    EXPECT_EQ(tms_int_pin(&vdp), 0);  // already high
    EXPECT_EQ(tms_vblank(&vdp), 0);
    tms_read_status(&vdp);
    EXPECT_EQ(tms_int_pin(&vdp), 0);
    EXPECT_EQ(vdp.int_line, 0);
    EXPECT_EQ(tms_vblank(&vdp), 1);  // the next frame gives a new edge
}

TEST_F(Tms, EnablingInterruptsWhileFSetRaisesTheLine) {
    EXPECT_EQ(tms_vblank(&vdp), 0);  // IE clear: no edge, F set
    EXPECT_EQ(vdp.status & 0x80, 0x80);
    write_register(vdp, 1, 0x20);
    EXPECT_EQ(tms_int_pin(&vdp), 1);
    write_register(vdp, 1, 0x20);
    EXPECT_EQ(tms_int_pin(&vdp), 0);  // no status read in between: no second edge
    write_register(vdp, 1, 0x00);     // disabling drops the line ...
    EXPECT_EQ(tms_int_pin(&vdp), 0);
    write_register(vdp, 1, 0x20);  // ... so enabling again is a new edge
    EXPECT_EQ(tms_int_pin(&vdp), 1);
}

TEST_F(Tms, BackdropReplacesZeroWithBlack) {
    const std::array<std::array<uint8_t, 2>, 4> cases = {{{0x00, 1}, {0xF0, 1}, {0x4C, 0x0C}, {0x0F, 0x0F}}};
    for (const auto& [r7, expected] : cases) {
        vdp.regs[7] = r7;
        EXPECT_EQ(tms_backdrop(&vdp), expected) << "R7 " << int(r7);
    }
}

// ---- Screen modes ----------------------------------------------------------------------------------------------

TEST_F(Tms, DisplayOffIsBackdropWithoutSprites) {
    vdp.regs[1] = 0x00;
    vdp.regs[7] = 0x00;
    // All tables at 0, so this is also a sprite on line 0 (y = 0xFF, name 0xFF) of colour 8 over pattern bits.
    vdp.vram[0x0000] = 0xFF;
    vdp.vram[0x0002] = 0xFF;
    vdp.vram[0x0003] = 0x08;
    const std::vector<uint8_t> pixels = render(0);
    EXPECT_EQ(pixels, std::vector<uint8_t>(TMS_LINE_PIXELS, 1));
    EXPECT_EQ(vdp.status, 0);
}

TEST_F(Tms, GraphicsOneDrawsNamePatternAndGroupColour) {
    vdp.regs[1] = 0x40;
    vdp.regs[2] = 0x06;  // NT 0x1800
    vdp.regs[3] = 0x80;  // CT 0x2000
    vdp.regs[4] = 0x01;  // PT 0x0800
    vdp.regs[5] = 0x7F;  // sprites at 0x3F80, terminated below
    vdp.regs[7] = 0x05;
    vdp.vram[0x3F80] = 0xD0;
    // Line 11: row 1, fine 3. Column 0 shows name 0x09, column 1 name 0x10, column 31 name 0xFF.
    vdp.vram[0x1800 + 32 + 0] = 0x09;
    vdp.vram[0x1800 + 32 + 1] = 0x10;
    vdp.vram[0x1800 + 32 + 31] = 0xFF;
    vdp.vram[0x0800 + 0x09 * 8 + 3] = 0xA5;
    vdp.vram[0x0800 + 0x10 * 8 + 3] = 0xF0;
    vdp.vram[0x0800 + 0xFF * 8 + 3] = 0x0F;
    vdp.vram[0x2000 + 0x09 / 8] = 0x4E;      // fg 4, bg 14
    vdp.vram[0x2000 + 0x10 / 8] = 0x07;      // fg transparent -> backdrop
    vdp.vram[0x2000 + 0xFF / 8] = 0xC0;      // bg transparent -> backdrop
    vdp.vram[0x0800 + 0x09 * 8 + 2] = 0xFF;  // fine 2 must not be used

    std::vector<uint8_t> expected(TMS_LINE_PIXELS, 5);  // name 0: pattern 0, colour 0 -> backdrop
    const uint8_t column0[8] = {4, 14, 4, 14, 14, 4, 14, 4};
    const uint8_t column1[8] = {5, 5, 5, 5, 7, 7, 7, 7};
    const uint8_t column31[8] = {5, 5, 5, 5, 12, 12, 12, 12};
    for (int i = 0; i < 8; ++i) {
        expected[i] = column0[i];
        expected[8 + i] = column1[i];
        expected[248 + i] = column31[i];
    }
    EXPECT_EQ(render(11), expected);
}

TEST_F(Tms, GraphicsTwoUsesThirdsAndTableMasks) {
    struct mask_case {
        const char* name;
        uint8_t r3, r4;
        uint16_t pattern_address, colour_address;
    };
    // Line 70: third 1, row 8, fine 6; column 2 holds name 0x05, so n = 0x105 and n * 8 + 6 = 0x82E.
    const mask_case cases[] = {
        {"full masks, tables low/high", 0xFF, 0x03, 0x082E, 0x282E},
        {"masks drop the third", 0x9F, 0x00, 0x002E, 0x202E},
        {"pattern high, colour low", 0x7F, 0x07, 0x282E, 0x082E},
        {"colour mask of three bits", 0x80, 0x03, 0x082E, 0x202E},
        {"pattern mask without bit 8", 0xFF, 0x02, 0x002E, 0x282E},
    };
    for (const mask_case& c : cases) {
        SCOPED_TRACE(c.name);
        tms_reset(&vdp);
        vdp.regs[0] = 0x02;
        vdp.regs[1] = 0x40;
        vdp.regs[2] = 0x0E;  // NT 0x3800
        vdp.regs[3] = c.r3;
        vdp.regs[4] = c.r4;
        vdp.regs[5] = 0x7F;
        vdp.regs[7] = 0x01;
        vdp.vram[0x3F80] = 0xD0;
        vdp.vram[0x3800 + 8 * 32 + 2] = 0x05;
        vdp.vram[c.pattern_address] = 0xC3;
        vdp.vram[c.colour_address] = 0x2A;
        std::vector<uint8_t> expected(TMS_LINE_PIXELS, 1);
        const uint8_t column2[8] = {2, 2, 10, 10, 10, 10, 2, 2};
        for (int i = 0; i < 8; ++i)
            expected[16 + i] = column2[i];
        EXPECT_EQ(render(70), expected);
    }
}

TEST_F(Tms, GraphicsTwoColourMaskKeepsSevenBitsOfR3) {
    // Line 140: third 2, row 17, fine 4; column 2 holds name 0x05, so n = 0x205 and n * 8 + 4 = 0x102C. R3 bit 6 is
    // the colour mask's top bit (bit 9 of n): with it the bottom third has colours of its own.
    struct mask_case {
        const char* name;
        uint8_t r3;
        uint16_t colour_address;
    };
    const mask_case cases[] = {{"R3 bit 6 set: own colours", 0xFF, 0x302C},
                               {"R3 bit 6 clear: top third's", 0xBF, 0x202C}};
    for (const mask_case& c : cases) {
        SCOPED_TRACE(c.name);
        tms_reset(&vdp);
        vdp.regs[0] = 0x02;
        vdp.regs[1] = 0x40;
        vdp.regs[2] = 0x0E;  // NT 0x3800
        vdp.regs[3] = c.r3;
        vdp.regs[4] = 0x03;  // PT 0x0000, full mask
        vdp.regs[5] = 0x7F;
        vdp.regs[7] = 0x01;
        vdp.vram[0x3F80] = 0xD0;
        vdp.vram[0x3800 + 17 * 32 + 2] = 0x05;
        vdp.vram[0x102C] = 0xF0;
        vdp.vram[0x302C] = 0x2A;
        vdp.vram[0x202C] = 0x6C;
        const std::vector<uint8_t> line = render(140);
        const uint8_t foreground = c.colour_address == 0x302C ? 2 : 6;
        const uint8_t background = c.colour_address == 0x302C ? 10 : 12;
        EXPECT_EQ(line[16], foreground);
        EXPECT_EQ(line[20], background);
    }
}

TEST_F(Tms, MulticolourPicksByteByRowAndFourLineHalf) {
    vdp.regs[1] = 0x48;  // display, M2
    vdp.regs[2] = 0x06;  // NT 0x1800
    vdp.regs[4] = 0x01;  // PT 0x0800
    vdp.regs[5] = 0x7F;
    vdp.regs[7] = 0x03;
    vdp.vram[0x3F80] = 0xD0;
    // Row 1 (lines 8-15): (row AND 3) * 2 = 2; lines 8-11 use byte 2, lines 12-15 byte 3.
    vdp.vram[0x1800 + 32 + 0] = 0x02;
    vdp.vram[0x1800 + 32 + 1] = 0x03;
    vdp.vram[0x0800 + 0x02 * 8 + 2] = 0x6B;
    vdp.vram[0x0800 + 0x02 * 8 + 3] = 0x9C;
    vdp.vram[0x0800 + 0x03 * 8 + 2] = 0x0F;
    vdp.vram[0x0800 + 0x03 * 8 + 3] = 0xE0;

    std::vector<uint8_t> upper(TMS_LINE_PIXELS, 3);
    std::vector<uint8_t> lower(TMS_LINE_PIXELS, 3);
    for (int i = 0; i < 4; ++i) {
        upper[i] = 6, upper[4 + i] = 11, upper[8 + i] = 3, upper[12 + i] = 15;
        lower[i] = 9, lower[4 + i] = 12, lower[8 + i] = 14, lower[12 + i] = 3;
    }
    EXPECT_EQ(render(9), upper);
    EXPECT_EQ(render(11), upper);
    EXPECT_EQ(render(12), lower);
    EXPECT_EQ(render(15), lower);
}

TEST_F(Tms, TextDrawsFortySixPixelCharactersWithBordersAndNoSprites) {
    vdp.regs[1] = 0x50;  // display, M1
    vdp.regs[2] = 0x02;  // NT 0x0800
    vdp.regs[4] = 0x02;  // PT 0x1000
    vdp.regs[5] = 0x00;  // SA 0x0000: an on-screen sprite that Text must ignore
    vdp.regs[7] = 0xF4;
    vdp.vram[0x0000] = 16;  // y: lines 17-24
    vdp.vram[0x0001] = 0;
    vdp.vram[0x0002] = 0;
    vdp.vram[0x0003] = 0x08;
    // Line 17: row 2, fine 1.
    vdp.vram[0x0800 + 80 + 0] = 0x41;
    vdp.vram[0x0800 + 80 + 39] = 0x42;
    vdp.vram[0x1000 + 0x41 * 8 + 1] = 0xFF;  // bits 1-0 are not shown
    vdp.vram[0x1000 + 0x42 * 8 + 1] = 0x84;

    std::vector<uint8_t> expected(TMS_LINE_PIXELS, 4);
    for (int x = 8; x < 14; ++x)
        expected[x] = 15;
    expected[242] = 15;
    expected[247] = 15;
    EXPECT_EQ(render(17), expected);
    EXPECT_EQ(vdp.status, 0);

    vdp.regs[7] = 0x04;  // foreground transparent: the character cell shows backdrop
    EXPECT_EQ(render(17), std::vector<uint8_t>(TMS_LINE_PIXELS, 4));
}

TEST_F(Tms, ModePriorityTextOverMulticolourOverGraphicsTwo) {
    struct priority_case {
        uint8_t r0, r1;
        const char* mode;
    };
    // Text leaves x 0-7 backdrop; Multicolour draws pixel 0 from the high nibble; Graphics II reads the third's
    // tables; Graphics I the plain pattern. The fixture gives each mode a different colour at x 0-7 on line 0.
    const priority_case cases[] = {{0x02, 0x58, "text"},        {0x00, 0x50, "text"},      {0x02, 0x48, "multicolour"},
                                   {0x00, 0x48, "multicolour"}, {0x02, 0x40, "graphics2"}, {0x00, 0x40, "graphics1"}};
    for (const priority_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.r0) + "/" + std::to_string(c.r1));
        tms_reset(&vdp);
        vdp.regs[0] = c.r0;
        vdp.regs[1] = c.r1;
        vdp.regs[2] = 0x06;  // NT 0x1800 (name 0 everywhere)
        vdp.regs[3] = 0xFF;  // G1 CT 0x3FC0; G2 CT 0x2000
        vdp.regs[4] = 0x01;  // PT 0x0800 (G2: PT 0x0000)
        vdp.regs[5] = 0x7F;
        vdp.regs[7] = 0x0D;
        vdp.vram[0x3F80] = 0xD0;
        vdp.vram[0x0800] = 0x8F;  // G1/Text pattern row 0 / Multicolour byte: high nibble 8
        vdp.vram[0x3FC0] = 0x60;  // G1 colour: fg 6
        vdp.vram[0x0000] = 0xFF;  // G2 pattern
        vdp.vram[0x2000] = 0xA0;  // G2 colour: fg 10
        tms_render_line(&vdp, 0);
        const std::string mode = c.mode;
        const uint8_t expected_x0 = mode == "text" ? 13 : mode == "multicolour" ? 8 : mode == "graphics2" ? 10 : 6;
        EXPECT_EQ(vdp.line[0], expected_x0) << c.mode;
    }
}

TEST_F(Tms, EveryRenderedPixelIsAColourOneToFifteen) {
    uint32_t seed = 12345;
    for (int i = 0; i < TMS_VRAM_BYTES; ++i) {
        seed = seed * 1103515245u + 12345u;
        vdp.vram[i] = uint8_t(seed >> 16);
    }
    // Random attribute bytes stand in for sprites; transparent colours and zero backdrop are everywhere.
    const uint8_t mode_registers[][2] = {{0x00, 0x40}, {0x02, 0x43}, {0x00, 0x49}, {0x00, 0x50}, {0x00, 0x00}};
    for (const auto& mode : mode_registers) {
        vdp.regs[0] = mode[0];
        vdp.regs[1] = mode[1];
        vdp.regs[2] = 0x0F, vdp.regs[3] = 0xFF, vdp.regs[4] = 0x07, vdp.regs[5] = 0x11, vdp.regs[6] = 0x05;
        vdp.regs[7] = 0x00;
        for (int line = 0; line < TMS_ACTIVE_LINES; ++line) {
            tms_render_line(&vdp, line);
            for (int x = 0; x < TMS_LINE_PIXELS; ++x) {
                ASSERT_GE(vdp.line[x], 1) << "R1 " << int(mode[1]) << " line " << line << " x " << x;
                ASSERT_LE(vdp.line[x], 15);
            }
        }
    }
}

// ---- Sprites ---------------------------------------------------------------------------------------------------

// Graphics I on an all-zero background (backdrop 1), sprite attributes at 0x1B00, sprite patterns at 0x3800.
class TmsSprites : public Tms {
protected:
    static constexpr uint16_t SA = 0x1B00;
    static constexpr uint16_t SP = 0x3800;

    void SetUp() override {
        Tms::SetUp();
        vdp.regs[1] = 0x40;
        vdp.regs[5] = 0x36;
        vdp.regs[6] = 0x07;
        vdp.regs[7] = 0x01;
        for (int i = 0; i < 32; ++i)
            vdp.vram[SA + 4 * i] = 0xD0;  // every slot terminates until it is set
    }

    void set_sprite(int i, uint8_t y, uint8_t x, uint8_t name, uint8_t attr) {
        uint8_t* a = vdp.vram + SA + i * 4;
        a[0] = y, a[1] = x, a[2] = name, a[3] = attr;
    }
    void fill_pattern(uint8_t name, uint8_t row_byte, int rows = 8) {
        for (int r = 0; r < rows; ++r)
            vdp.vram[SP + name * 8 + r] = row_byte;
    }
    // The x positions drawn in colour `colour` on `line`.
    std::vector<int> drawn(int line, uint8_t colour) {
        tms_render_line(&vdp, line);
        std::vector<int> xs;
        for (int x = 0; x < TMS_LINE_PIXELS; ++x) {
            if (vdp.line[x] == colour) xs.push_back(x);
        }
        return xs;
    }
};

TEST_F(TmsSprites, EightByEightCoversLinesYPlusOneToYPlusEight) {
    fill_pattern(1, 0x81);
    set_sprite(0, 9, 100, 1, 0x06);
    EXPECT_EQ(drawn(9, 6), std::vector<int>{});
    EXPECT_EQ(drawn(10, 6), (std::vector<int>{100, 107}));
    EXPECT_EQ(drawn(17, 6), (std::vector<int>{100, 107}));
    EXPECT_EQ(drawn(18, 6), std::vector<int>{});
}

TEST_F(TmsSprites, VerticalPositionsNearTheWrap) {
    struct y_case {
        uint8_t y;
        uint8_t r1;  // size / magnification bits added to display enable
        int line;
        bool is_visible;
    };
    const y_case cases[] = {
        {0xFF, 0x40, 0, true},  {0xFF, 0x40, 7, true},    {0xFF, 0x40, 8, false},
        {0xE1, 0x43, 0, true},  {0xE1, 0x43, 1, true},    {0xE1, 0x43, 2, false},
        {0xE0, 0x43, 0, false}, {0xBF, 0x40, 191, false}, {0xBE, 0x40, 191, true},
    };
    fill_pattern(4, 0x80, 32);
    for (const y_case& c : cases) {
        SCOPED_TRACE("y " + std::to_string(c.y) + " line " + std::to_string(c.line));
        vdp.regs[1] = c.r1;
        set_sprite(0, c.y, 20, 4, 0x09);
        EXPECT_EQ(drawn(c.line, 9).empty(), !c.is_visible);
    }
}

TEST_F(TmsSprites, TerminatorHidesThatSpriteAndAllAfter) {
    fill_pattern(0, 0x80);
    set_sprite(0, 19, 10, 0, 0x02);
    set_sprite(1, 0xD0, 20, 0, 0x03);
    set_sprite(2, 19, 30, 0, 0x04);
    EXPECT_EQ(drawn(20, 2), std::vector<int>{10});
    EXPECT_EQ(drawn(20, 4), std::vector<int>{});
}

TEST_F(TmsSprites, FifthSpriteIsNotDrawnAndLatchesOnlyWhileFAnd5SClear) {
    fill_pattern(0, 0x80);
    // Sprites 0-4 on lines 10-17, sprites 5-9 on lines 30-37 (sprite 9 the fifth there).
    for (int i = 0; i < 5; ++i)
        set_sprite(i, 9, uint8_t(10 * i), 0, uint8_t(2 + i));
    for (int i = 5; i < 10; ++i)
        set_sprite(i, 29, uint8_t(10 * i), 0, 0x0F);

    EXPECT_EQ(drawn(10, 6), std::vector<int>{});  // sprite 4 (colour 6) is the fifth
    EXPECT_EQ(drawn(10, 5), std::vector<int>{30});
    EXPECT_EQ(vdp.status, 0x40 | 4);

    tms_render_line(&vdp, 30);  // 5S already set: the number stays 4
    EXPECT_EQ(vdp.status, 0x40 | 4);
    tms_render_line(&vdp, 50);  // no sprites at all: nothing changes
    EXPECT_EQ(vdp.status, 0x40 | 4);

    EXPECT_EQ(tms_read_status(&vdp), 0x40 | 4);
    tms_vblank(&vdp);  // F set: no latch either
    tms_render_line(&vdp, 30);
    EXPECT_EQ(vdp.status, 0x80 | 4);

    tms_read_status(&vdp);
    tms_render_line(&vdp, 30);  // first line after the read wins
    EXPECT_EQ(vdp.status, 0x40 | 9);
    tms_render_line(&vdp, 10);
    EXPECT_EQ(vdp.status, 0x40 | 9);
}

TEST_F(TmsSprites, FifthSpriteLatchKeepsCollisionBit) {
    fill_pattern(0, 0x80);
    for (int i = 0; i < 5; ++i)
        set_sprite(i, 9, 40, 0, 0x02);  // all on x 40: they collide
    tms_render_line(&vdp, 10);
    EXPECT_EQ(vdp.status, 0x20 | 0x40 | 4);
}

TEST_F(TmsSprites, CollisionOnlyInsideTheVisibleLine) {
    struct collision_case {
        const char* name;
        uint8_t x_a, pattern_a, x_b, pattern_b, attr_b;
        bool is_collision;
    };
    const collision_case cases[] = {
        {"same pixel", 50, 0x01, 57, 0x80, 0x03, true},
        {"adjacent pixels", 50, 0x01, 58, 0x80, 0x03, false},
        {"across a 64-pixel word", 60, 0xFF, 66, 0xC0, 0x03, true},
        {"overlap only at x 256-257", 250, 0xC3, 254, 0x30, 0x03, false},
        {"overlap at x 250-251", 250, 0xC3, 248, 0x30, 0x03, true},
        {"early clock moves b onto a", 8, 0x80, 40, 0x80, 0x83, true},
        {"early clock moves b off screen", 0, 0x80, 0, 0x80, 0x83, false},
    };
    for (const collision_case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        vdp.vram[SP + 8 * 1] = c.pattern_a;
        vdp.vram[SP + 8 * 2] = c.pattern_b;
        set_sprite(0, 0xFF, c.x_a, 1, 0x02);
        set_sprite(1, 0xFF, c.x_b, 2, c.attr_b);
        tms_render_line(&vdp, 0);
        EXPECT_EQ((vdp.status & 0x20) != 0, c.is_collision);
    }
}

TEST_F(TmsSprites, EarlySpritesWinAndTransparentSpritesStillOccupy) {
    fill_pattern(1, 0xFF);
    fill_pattern(2, 0xF0);
    set_sprite(0, 0xFF, 100, 2, 0x00);  // transparent, pixels 100-103
    set_sprite(1, 0xFF, 100, 1, 0x07);  // pixels 100-107, hidden where sprite 0 sits
    set_sprite(2, 0xFF, 104, 1, 0x0B);  // under sprite 1 at 104-107, visible 108-111
    tms_render_line(&vdp, 0);
    const uint8_t expected[12] = {1, 1, 1, 1, 7, 7, 7, 7, 11, 11, 11, 11};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(vdp.line[100 + i], expected[i]) << "x " << 100 + i;
    EXPECT_EQ(vdp.status & 0x20, 0x20);
}

TEST_F(TmsSprites, SizeMagnificationAndEarlyClockShapes) {
    struct shape_case {
        const char* name;
        uint8_t r1;
        uint8_t y, x, name_byte, attr;
        int line;
        std::vector<int> xs;
    };
    // Patterns: 8x8 name 1 rows 0/1 = 0x80/0x40; 16x16 block at names 4-7: left column rows 0 and 12 = 0x80,
    // right column rows 0 and 12 = 0x01; row 13 left 0x01, right 0x80.
    const shape_case cases[] = {
        {"8x8 row 1", 0x40, 9, 30, 1, 0x05, 11, {31}},
        {"magnified row 0 covers two lines", 0x41, 9, 30, 1, 0x05, 11, {30, 31}},
        {"magnified row 1", 0x41, 9, 30, 1, 0x05, 12, {32, 33}},
        {"magnified is 16 lines tall", 0x41, 9, 30, 1, 0x05, 26, {}},
        {"16x16 uses name AND 0xFC", 0x42, 9, 30, 6, 0x05, 22, {30, 45}},
        {"16x16 row 13", 0x42, 9, 30, 4, 0x05, 23, {37, 38}},
        {"16x16 is 16 lines tall", 0x42, 9, 30, 4, 0x05, 26, {}},
        {"16x16 magnified", 0x43, 9, 30, 4, 0x05, 10, {30, 31, 60, 61}},
        {"16x16 magnified row 12", 0x43, 9, 30, 4, 0x05, 35, {30, 31, 60, 61}},
        {"16x16 magnified clipped right", 0x43, 9, 230, 4, 0x05, 10, {230, 231}},
        {"early clock", 0x40, 9, 40, 1, 0x85, 10, {8}},
        {"early clock partly off the left", 0x43, 9, 2, 4, 0x85, 10, {0, 1}},
    };
    vdp.vram[SP + 8 + 0] = 0x80;
    vdp.vram[SP + 8 + 1] = 0x40;
    vdp.vram[SP + 32 + 0] = 0x80, vdp.vram[SP + 48 + 0] = 0x01;
    vdp.vram[SP + 32 + 12] = 0x80, vdp.vram[SP + 48 + 12] = 0x01;
    vdp.vram[SP + 32 + 13] = 0x01, vdp.vram[SP + 48 + 13] = 0x80;
    for (const shape_case& c : cases) {
        SCOPED_TRACE(c.name);
        vdp.regs[1] = c.r1;
        set_sprite(0, c.y, c.x, c.name_byte, c.attr);
        EXPECT_EQ(drawn(c.line, 5), c.xs);
    }
}

// The data manual's sprite rules applied literally, pixel by pixel, over a backdrop-only line.
struct reference_line {
    uint8_t pixels[TMS_LINE_PIXELS];
    uint8_t status;
};

reference_line reference_sprites(const tms9928a& vdp, int line) {
    reference_line out;
    std::fill(std::begin(out.pixels), std::end(out.pixels), tms_backdrop(&vdp));
    out.status = vdp.status;
    const int size = (vdp.regs[1] & 2) ? 16 : 8;
    const int zoom = (vdp.regs[1] & 1) ? 2 : 1;
    const int sa = (vdp.regs[5] & 0x7F) * 0x80;
    const int sp = (vdp.regs[6] & 7) * 0x800;
    bool occupied[TMS_LINE_PIXELS] = {};
    int count = 0;
    for (int i = 0; i < 32; ++i) {
        const uint8_t* a = vdp.vram + sa + 4 * i;
        if (a[0] == 0xD0) break;
        const int y = a[0] > 0xE0 ? a[0] - 256 : a[0];
        const int r = line - (y + 1);
        if (r < 0 || r >= size * zoom) continue;
        if (count == 4) {
            if ((out.status & 0xC0) == 0) out.status = uint8_t((out.status & 0xA0) | 0x40 | i);
            break;
        }
        ++count;
        const int row = r / zoom;
        const int x = a[1] - ((a[3] & 0x80) ? 32 : 0);
        const int name = size == 16 ? (a[2] & 0xFC) : a[2];
        for (int bit = 0; bit < size; ++bit) {
            const uint8_t byte = vdp.vram[sp + name * 8 + row + (bit >= 8 ? 16 : 0)];
            if (!(byte & (0x80 >> (bit & 7)))) continue;
            for (int copy = 0; copy < zoom; ++copy) {
                const int p = x + bit * zoom + copy;
                if (p < 0 || p > 255) continue;
                if (occupied[p]) {
                    out.status |= 0x20;
                } else {
                    occupied[p] = true;
                    if (a[3] & 0x0F) out.pixels[p] = a[3] & 0x0F;
                }
            }
        }
    }
    return out;
}

TEST_F(TmsSprites, RandomTablesMatchTheLiteralRules) {
    uint32_t seed = 2024;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return uint8_t(seed >> 16);
    };
    for (int round = 0; round < 200; ++round) {
        SetUp();
        vdp.regs[1] = uint8_t(0x40 | (round & 3));
        vdp.status = uint8_t(round % 3 == 0 ? 0x00 : round % 3 == 1 ? 0x80 : 0x40);
        for (int i = 0; i < 2048; ++i)
            vdp.vram[SP + i] = next();
        for (int i = 0; i < 32; ++i) {
            // Mostly on-screen rows, some near the wrap, an occasional terminator late in the table.
            const uint8_t pick = next();
            uint8_t y = uint8_t(pick % 48 + 90);
            if (pick < 16) y = uint8_t(0xE0 + (pick & 0x1F));
            if (pick == 255 && i > 8) y = 0xD0;
            set_sprite(i, y, next(), next(), uint8_t(next() & 0x8F));
        }
        for (int line : {0, 1, 5, 100, 110, 120, 130, 191}) {
            SCOPED_TRACE("round " + std::to_string(round) + " line " + std::to_string(line));
            const reference_line expected = reference_sprites(vdp, line);
            tms_render_line(&vdp, line);
            ASSERT_EQ(std::vector<uint8_t>(vdp.line, vdp.line + TMS_LINE_PIXELS),
                      std::vector<uint8_t>(expected.pixels, expected.pixels + TMS_LINE_PIXELS));
            ASSERT_EQ(vdp.status, expected.status);
        }
    }
}

// The machine draws every line with one kept render cache. Its colours and per-line sprite sets must follow each
// change between two lines (backdrop, any attribute byte, R5, the sprite size bits, the mode) exactly as a fresh
// cache does; status bits included.
TEST_F(TmsSprites, KeptRenderCacheDrawsWhatAFreshOneDraws) {
    uint32_t seed = 77;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return uint8_t(seed >> 16);
    };
    for (int i = 0; i < TMS_VRAM_BYTES; ++i)
        vdp.vram[i] = next();
    vdp.regs[0] = 0x02;  // Graphics II: tables at 0x0000 and 0x2000, names 0x1800, attributes 0x1B00 or 0x1B80
    vdp.regs[2] = 0x06;
    vdp.regs[3] = 0xFF;
    vdp.regs[4] = 0x03;
    for (int i = 0; i < 64; ++i)
        set_sprite(i, uint8_t(next() % 200), next(), next(), uint8_t(next() & 0x8F));
    vdp.vram[SA + 4 * 20] = 0xD0;
    const uint16_t index_palette[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    tms_render_cache kept;
    tms_render_cache_init(&kept, index_palette);
    for (int step = 0; step < 3000; ++step) {
        const int line = step % TMS_ACTIVE_LINES;
        switch (next() % 12) {
            case 0: vdp.vram[vdp.regs[5] * 0x80 + next() % 128] = next(); break;             // any attribute byte
            case 1: vdp.vram[vdp.regs[5] * 0x80 + 4 * (next() % 32)] = next() % 200; break;  // a y byte
            case 2: vdp.regs[5] ^= 0x01; break;                                              // the other table
            case 3: vdp.regs[1] ^= uint8_t(1 + next() % 3); break;                           // size bits
            case 4: vdp.regs[7] = next(); break;                                             // backdrop
            case 5: vdp.regs[0] ^= 0x02; break;                                              // Graphics I / II
            case 6: vdp.status = uint8_t(next() & 0xE0); break;
            default: break;
        }
        SCOPED_TRACE("step " + std::to_string(step));
        tms9928a fresh = vdp;
        tms_render_line(&fresh, line);
        uint16_t pixels[TMS_LINE_PIXELS];
        tms_render_line_rgb(&vdp, line, &kept, pixels);
        ASSERT_EQ(std::vector<uint16_t>(pixels, pixels + TMS_LINE_PIXELS),
                  std::vector<uint16_t>(fresh.line, fresh.line + TMS_LINE_PIXELS));
        ASSERT_EQ(vdp.status, fresh.status);
    }
}

}  // namespace
