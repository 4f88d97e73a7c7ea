// VDP describer: mode and table layout per register setting (TMS9928A data manual, section 2), the register, status
// and whole-chip texts, the hex dump's wrap at 16 KiB, the poke syntax, and the four inspector images on small VRAM
// fixtures.
#include "core/vdpview.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The TMS9928A palette in RGB565 (default palette choice), colours 0-15.
constexpr uint16_t TMS_PALETTE[16] = {0x0000, 0x0000, 0x2628, 0x5ECF, 0x52BD, 0x7BBF, 0xD289, 0x475E,
                                      0xFAAA, 0xFBCF, 0xD5EA, 0xE670, 0x2567, 0xC2F7, 0xCE59, 0xFFFF};

// Channels are int rather than uint8_t so that a failed comparison prints numbers; a uint8_t would
// stream as a character. The defaulted equality compares alpha too.
struct rgba_pixel {
    int r, g, b, a;
    bool operator==(const rgba_pixel&) const = default;
};

// GoogleTest finds this operator by argument-dependent lookup when an EXPECT_EQ on two pixels
// fails, so it has to stay in the same namespace as the type.
std::ostream& operator<<(std::ostream& os, const rgba_pixel& p) {
    return os << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
}

// Widened by hand from the RGB565 values above (top bits repeated into the low bits).
constexpr rgba_pixel WHITE = {255, 255, 255, 255};
// Colours 0 and 1 are both 0x0000 in TMS_PALETTE, so a test that must tell them apart has to
// change one of the two entries first.
constexpr rgba_pixel BLACK = {0, 0, 0, 255};
// Worked through: 0x52BD splits into red 10, green 21, blue 29. Red gives 10*8 + 10/4 = 82, green
// 21*4 + 21/16 = 85, blue 29*8 + 29/4 = 239.
constexpr rgba_pixel DARK_BLUE = {82, 85, 239, 255};     // colour 4, 0x52BD
constexpr rgba_pixel MEDIUM_GREEN = {33, 199, 66, 255};  // colour 2, 0x2628
constexpr rgba_pixel DARK_YELLOW = {214, 190, 82, 255};  // colour 10, 0xD5EA
// Differs from BLACK in alpha alone, which is how the sprite tests tell an undrawn pixel from a
// black one.
constexpr rgba_pixel TRANSPARENT = {0, 0, 0, 0};

// Builds a chip state from register values given in order from R0. Registers left out stay 0, as
// do the status, the address counter and all of VRAM, so a test writes just the bytes it needs.
// The copy loop does not check the count, so the list must not be longer than the register array.
std::unique_ptr<colecovdp_snapshot> snapshot(std::initializer_list<uint8_t> regs) {
    auto snap = std::make_unique<colecovdp_snapshot>();
    std::memset(snap.get(), 0, sizeof *snap);
    int i = 0;
    for (uint8_t r : regs)
        snap->regs[i++] = r;
    // Copies all 16 entries, 32 bytes, so the snapshot's palette must use the same RGB565 layout.
    // Tests that need another colour overwrite single entries afterwards.
    std::memcpy(snap->palette, TMS_PALETTE, sizeof TMS_PALETTE);
    return snap;
}

// Target buffer for the render functions, four bytes per pixel in R, G, B, A order. It starts as
// 0xEE throughout, so a pixel the renderer never wrote reads back as (238,238,238,238), which
// equals none of the expected colours.
struct image {
    int width;
    std::vector<uint8_t> rgba;
    image(int w, int h) : width(w), rgba(static_cast<size_t>(w) * h * 4, 0xEE) {}
    // Rows are stored top to bottom without padding: in an image 256 wide, pixel (1, 64) starts at
    // byte (64*256 + 1)*4 = 65540. There is no range check, so coordinates must lie inside the
    // image.
    rgba_pixel at(int x, int y) const {
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

// Returns the text for one register and checks on each call that the reported length equals the
// length of the string, terminator not counted. The check is non-fatal, so the caller still gets
// the text to compare.
std::string describe(const colecovdp_snapshot& snap, int index) {
    char buf[160];
    const int n = colecovdp_describe_register(&snap, index, buf, sizeof buf);
    EXPECT_EQ(n, static_cast<int>(std::strlen(buf)));
    return buf;
}

}  // namespace

TEST(VdpTables, ModeAndTableLayoutFollowTheRegisters) {
    // Each table is given as base, size, mask. A table the mode does not use has size 0 but keeps
    // its base. The mask is nonzero for Graphics II alone. In the narrow case R3 = 0x1F has bit 7
    // clear, so the base is 0, and its low seven bits give (0x1F << 3) | 7 = 0x0FF; R4 = 0x04 puts
    // the patterns at 0x2000, and its two clear low bits leave the mask at 0x0FF.
    const struct {
        const char* name;
        uint8_t r0, r1, r3, r4;
        int mode;
        const char* mode_name;
        colecovdp_table name_table, color, pattern, attributes, sprite_patterns;
    } cases[] = {
        {"Graphics I",
         0x00,
         0x40,
         0x80,
         0x01,
         0,
         "Graphics I",
         {0x1800, 768, 0},
         {0x2000, 32, 0},
         {0x0800, 2048, 0},
         {0x1B00, 128, 0},
         {0x3800, 2048, 0}},
        {"Graphics II full masks",
         0x02,
         0x40,
         0xFF,
         0x03,
         1,
         "Graphics II",
         {0x1800, 768, 0},
         {0x2000, 6144, 0x3FF},
         {0x0000, 6144, 0x3FF},
         {0x1B00, 128, 0},
         {0x3800, 2048, 0}},
        {"Graphics II narrow masks",
         0x02,
         0x40,
         0x1F,
         0x04,
         1,
         "Graphics II",
         {0x1800, 768, 0},
         {0x0000, 6144, 0x0FF},
         {0x2000, 6144, 0x0FF},
         {0x1B00, 128, 0},
         {0x3800, 2048, 0}},
        {"Multicolor",
         0x00,
         0x48,
         0x80,
         0x01,
         2,
         "Multicolor",
         {0x1800, 768, 0},
         {0x2000, 0, 0},
         {0x0800, 1536, 0},
         {0x1B00, 128, 0},
         {0x3800, 2048, 0}},
        {"Text",
         0x00,
         0x50,
         0x80,
         0x01,
         3,
         "Text",
         {0x1800, 960, 0},
         {0x2000, 0, 0},
         {0x0800, 2048, 0},
         {0x1B00, 0, 0},
         {0x3800, 0, 0}},
        {"M1 and M2: undefined, Graphics I tables",
         0x00,
         0x18,
         0x80,
         0x01,
         4,
         "undefined",
         {0x1800, 768, 0},
         {0x2000, 32, 0},
         {0x0800, 2048, 0},
         {0x1B00, 128, 0},
         {0x3800, 2048, 0}},
        {"M1 and M3: undefined",
         0x02,
         0x10,
         0x80,
         0x01,
         4,
         "undefined",
         {0x1800, 768, 0},
         {0x2000, 32, 0},
         {0x0800, 2048, 0},
         {0x1B00, 128, 0},
         {0x3800, 2048, 0}},
    };
    // Includes the base even for tables of size 0, so the layout code must compute it in modes
    // that ignore the table.
    auto same = [](const colecovdp_table& a, const colecovdp_table& b) {
        return a.base == b.base && a.size == b.size && a.mask == b.mask;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixed registers give the bases shared by all cases: R2 is 6 * 0x400 = 0x1800, R5 is
        // 0x36 * 0x80 = 0x1B00 and R6 is 7 * 0x800 = 0x3800.
        auto snap = snapshot({c.r0, c.r1, 0x06, c.r3, c.r4, 0x36, 0x07, 0x04});
        // Deliberately plain storage with no initial values: the call below has to fill in each
        // field that is compared.
        colecovdp_tables t;
        colecovdp_get_tables(snap.get(), &t);
        EXPECT_EQ(t.mode, c.mode);
        EXPECT_STREQ(t.mode_name, c.mode_name);
        EXPECT_TRUE(same(t.name_table, c.name_table));
        EXPECT_TRUE(same(t.color_table, c.color));
        EXPECT_TRUE(same(t.pattern_generator, c.pattern));
        EXPECT_TRUE(same(t.sprite_attributes, c.attributes));
        EXPECT_TRUE(same(t.sprite_patterns, c.sprite_patterns));
    }
}

TEST(VdpTables, FlagsAndColours) {
    // R1 = 0xA3 is 1010 0011: 16K on, display off, interrupt on, both mode bits clear, large
    // sprites, magnified. Having the display bit clear among set neighbours shows a flag read from
    // the wrong position. R7 = 0xF4 holds the text colour 15 in its high nibble and the backdrop 4
    // in its low one.
    auto snap = snapshot({0x01, 0xA3, 0, 0, 0, 0, 0, 0xF4});
    colecovdp_tables t;
    colecovdp_get_tables(snap.get(), &t);
    EXPECT_EQ(t.display_on, 0);
    EXPECT_EQ(t.irq_enable, 1);
    EXPECT_EQ(t.vram_16k, 1);
    EXPECT_EQ(t.extvid, 1);
    EXPECT_EQ(t.sprite_size, 1);
    EXPECT_EQ(t.magnified, 1);
    EXPECT_EQ(t.backdrop, 4);
    EXPECT_EQ(t.text_foreground, 15);

    EXPECT_STREQ(colecovdp_register_name(0), "Mode / EXTVID");
    EXPECT_STREQ(colecovdp_register_name(7), "Colors");
    // Indexes outside the range yield "?" instead of a null pointer, so callers can print the
    // result directly. The colour names below keep the same rule on both sides, at 16 and at -1.
    EXPECT_STREQ(colecovdp_register_name(8), "?");
    const char* const names[16] = {"Transparent", "Black",        "Medium Green", "Light Green",
                                   "Dark Blue",   "Light Blue",   "Dark Red",     "Cyan",
                                   "Medium Red",  "Light Red",    "Dark Yellow",  "Light Yellow",
                                   "Dark Green",  "Magenta",      "Gray",         "White"};
    for (int index = 0; index < 16; ++index)
        EXPECT_STREQ(colecovdp_color_name(index), names[index]) << index;
    EXPECT_STREQ(colecovdp_color_name(16), "?");
    EXPECT_STREQ(colecovdp_color_name(-1), "?");
}

TEST(VdpDescribe, RegisterTextsByMode) {
    // R1 = 0xE2 is 1110 0010: 16K, display and interrupt on, 16x16 sprites without magnification.
    // R4 = 0 puts the patterns at address 0, which must still print as a full four-digit address.
    auto gfx1 = snapshot({0x00, 0xE2, 0x06, 0x80, 0x00, 0x36, 0x07, 0x04});
    const char* const gfx1_texts[] = {"M3=0  EXTVID off",  "16K, display on, VBlank IRQ on, M1=0 M2=0, sprites 16x16",
                                      "$1800, 768 bytes",  "$2000, 32 bytes",
                                      "$0000, 2048 bytes", "$1B00, 128 bytes",
                                      "$3800, 2048 bytes", "backdrop 4 (Dark Blue)"};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(describe(*gfx1, i), gfx1_texts[i]) << "R" << i;
    // An index past R7 produces an empty string and, through the check in describe, a length of 0.
    EXPECT_EQ(describe(*gfx1, 8), "");

    // R1 = 0x11 sets M1 and the magnify bit together. Text mode has no sprites, so the text says
    // that instead of giving size and magnification. R3, R5 and R6 still show the address they
    // select, marked as unused, and R7 gains the text foreground.
    auto text = snapshot({0x01, 0x11, 0x02, 0x80, 0x01, 0x36, 0x07, 0xF4});
    const char* const text_texts[] = {"M3=0  EXTVID on",
                                      "4K, display BLANKED, VBlank IRQ off, M1=1 M2=0, no sprites in this mode",
                                      "$0800, 960 bytes",
                                      "$2000 (unused in this mode)",
                                      "$0800, 2048 bytes",
                                      "$1B00 (unused in this mode)",
                                      "$3800 (unused in this mode)",
                                      "text FG 15 (White), backdrop 4 (Dark Blue)"};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(describe(*text, i), text_texts[i]) << "R" << i;

    // The index mask appears in the texts for R3 and R4 in this mode, since there those registers
    // hold address mask bits as well as a base. R1 = 0x41 also covers the "magnified" suffix,
    // which is left out when the bit is clear.
    auto gfx2 = snapshot({0x02, 0x41, 0x06, 0xFF, 0x03, 0x36, 0x07, 0x01});
    EXPECT_EQ(describe(*gfx2, 0), "M3=1  EXTVID off");
    EXPECT_EQ(describe(*gfx2, 1), "4K, display on, VBlank IRQ off, M1=0 M2=0, sprites 8x8, magnified");
    EXPECT_EQ(describe(*gfx2, 3), "$2000, 6144 bytes, index mask $3FF");
    EXPECT_EQ(describe(*gfx2, 4), "$0000, 6144 bytes, index mask $3FF");

    auto multi = snapshot({0x00, 0x48, 0x06, 0x80, 0x01, 0x36, 0x07, 0x00});
    EXPECT_EQ(describe(*multi, 3), "$2000 (unused in this mode)");
    EXPECT_EQ(describe(*multi, 4), "$0800, 1536 bytes");
    EXPECT_EQ(describe(*multi, 7), "backdrop 0 (Transparent)");
}

TEST(VdpDescribe, StatusTexts) {
    // The low five bits are the sprite number and the top three are the flags: 0xE5 is 111 00101,
    // so all flags are set with sprite 5. 0x1F and 0x40 check that a full sprite number does not
    // leak into the flags, nor a flag into the number.
    const struct {
        uint8_t status;
        const char* text;
    } cases[] = {
        {0xE5, "F=1 (VBlank IRQ pending)  5S=1  C=1  5th/last sprite 5"},
        {0x1F, "F=0 (VBlank IRQ clear)  5S=0  C=0  5th/last sprite 31"},
        {0x40, "F=0 (VBlank IRQ clear)  5S=1  C=0  5th/last sprite 0"},
    };
    for (const auto& c : cases) {
        auto snap = snapshot({});
        snap->status = c.status;
        char buf[100];
        EXPECT_EQ(colecovdp_describe_status(snap.get(), buf, sizeof buf), static_cast<int>(std::strlen(c.text)));
        EXPECT_STREQ(buf, c.text);
    }
}

TEST(VdpDescribe, StateReportOfAGraphicsISnapshot) {
    auto snap = snapshot({0x00, 0xE2, 0x06, 0x80, 0x00, 0x36, 0x07, 0x04});
    snap->status = 0x85;
    snap->vram_address = 0x1234;
    // The comparison is exact, column padding included, so any change to a label width or to the
    // wording of a register description has to be repeated here. The register lines carry the same
    // texts that RegisterTextsByMode checks for these register values.
    const std::string expected =
        "Mode  Graphics I\n"
        "VRAM address counter $1234    backdrop 4 (Dark Blue)\n"
        "\n"
        "Tables\n"
        "  Name table         $1800    768 bytes\n"
        "  Color table        $2000     32 bytes\n"
        "  Pattern generator  $0000   2048 bytes\n"
        "  Sprite attributes  $1B00    128 bytes\n"
        "  Sprite patterns    $3800   2048 bytes\n"
        "\n"
        "Registers\n"
        "  R0 $00  Mode / EXTVID      M3=0  EXTVID off\n"
        "  R1 $E2  Mode / control     16K, display on, VBlank IRQ on, M1=0 M2=0, sprites 16x16\n"
        "  R2 $06  Name table         $1800, 768 bytes\n"
        "  R3 $80  Color table        $2000, 32 bytes\n"
        "  R4 $00  Pattern generator  $0000, 2048 bytes\n"
        "  R5 $36  Sprite attributes  $1B00, 128 bytes\n"
        "  R6 $07  Sprite patterns    $3800, 2048 bytes\n"
        "  R7 $04  Colors             backdrop 4 (Dark Blue)\n"
        "  ST $85  Status (read-only) F=1 (VBlank IRQ pending)  5S=0  C=0  5th/last sprite 5\n";
    char buf[2048];
    EXPECT_EQ(colecovdp_format_state(snap.get(), buf, sizeof buf), static_cast<int>(expected.size()));
    EXPECT_EQ(std::string(buf), expected);

    // Cut to the buffer, always terminated; nothing at all for size 0.
    char small[10];
    // The result is the number of characters written, not the length the full report would have
    // had as with snprintf: 10 bytes hold 9 characters and the terminator.
    EXPECT_EQ(colecovdp_format_state(snap.get(), small, sizeof small), 9);
    EXPECT_STREQ(small, "Mode  Gra");
    // A marker byte: with size 0 not even a terminator may be written, so it must survive the
    // call.
    small[0] = 'x';
    EXPECT_EQ(colecovdp_format_state(snap.get(), small, 0), 0);
    EXPECT_EQ(small[0], 'x');
}

TEST(VdpDescribe, StateReportMarksBlankedDisplayUnusedTablesAndMasks) {
    // R1 = 0x10 sets M1 but leaves the display bit clear, so one snapshot covers both the blanked
    // note and the three tables that Text mode does not use.
    auto text = snapshot({0x00, 0x10, 0x02, 0x80, 0x01, 0x36, 0x07, 0xF4});
    char buf[2048];
    colecovdp_format_state(text.get(), buf, sizeof buf);
    const std::string report = buf;
    // rfind with start position 0 can match at the very beginning alone, which makes this a test
    // for the report's first line.
    EXPECT_EQ(report.rfind("Mode  Text   (display blanked)\n", 0), 0u);
    EXPECT_NE(report.find("  Color table        --     (not used in this mode)\n"), std::string::npos);
    EXPECT_NE(report.find("  Sprite attributes  --     (not used in this mode)\n"), std::string::npos);
    EXPECT_NE(report.find("  Sprite patterns    --     (not used in this mode)\n"), std::string::npos);

    auto gfx2 = snapshot({0x02, 0x40, 0x06, 0xFF, 0x03, 0x36, 0x07, 0x01});
    colecovdp_format_state(gfx2.get(), buf, sizeof buf);
    EXPECT_NE(std::string(buf).find("  Color table        $2000   6144 bytes  index mask $3FF\n"), std::string::npos);
}

TEST(VdpHexDump, RowsWrapAtSixteenKilobytes) {
    auto snap = snapshot({});
    // Exactly eight characters with no terminator, filling 0x3FF8 to 0x3FFF, the last bytes of
    // VRAM. The first row therefore has to take its second half from address 0.
    const uint8_t tail[8] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
    std::memcpy(snap->vram + 0x3FF8, tail, 8);
    // The values sit on the edges of the printable range: 0x1F and 0x7F become dots, while 0x20
    // and 0x7E are shown as themselves. 0x80 and 0xFF check that bytes with the top bit set are
    // dots too.
    const uint8_t head[8] = {0x00, 0x1F, 0x20, 0x7E, 0x7F, 0x80, 0xFF, 0x30};
    std::memcpy(snap->vram, head, 8);
    const std::string expected =
        "3FF8  41 42 43 44 45 46 47 48 00 1F 20 7E 7F 80 FF 30  ABCDEFGH.. ~...0\n"
        "0008  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  ................\n";
    char buf[256];
    EXPECT_EQ(colecovdp_format_hex(snap->vram, 0x3FF8, 2, buf, sizeof buf), static_cast<int>(expected.size()));
    EXPECT_EQ(std::string(buf), expected);
    // One row is 72 characters: 4 address digits, 2 spaces, 47 for sixteen hex pairs with single
    // spaces between, 2 spaces, 16 text characters and the newline. The start 0x7FF8 reduces to
    // 0x3FF8 modulo 0x4000.
    EXPECT_EQ(colecovdp_format_hex(snap->vram, 0x7FF8, 1, buf, sizeof buf), 72);  // start address wraps too
    EXPECT_EQ(std::string(buf, 6), "3FF8  ");
    // Zero rows is a valid request: it returns 0 and still terminates the buffer, which held a row
    // from the call before.
    EXPECT_EQ(colecovdp_format_hex(snap->vram, 0, 0, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
}

TEST(VdpParsePoke, Syntax) {
    // The result is the number of bytes parsed, 0 for an address alone, or -1 if anything in the
    // text is wrong. A single digit counts as one byte and a longer run must have an even number
    // of digits, so "A B" gives 0A 0B and "ABC" is refused. Addresses have at most four digits and
    // are reduced to 14 bits, so FFFF becomes 3FFF. Filling the capacity exactly is accepted; one
    // byte more fails the whole text rather than cutting it.
    const struct {
        const char* text;
        int capacity;
        int result;
        uint16_t address;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"$1800: 00 01 02", 16, 3, 0x1800, {0x00, 0x01, 0x02}},
        {"1800=A B", 16, 2, 0x1800, {0x0A, 0x0B}},
        {"1800=ABC", 16, -1, 0, {}},
        {"12345 00", 16, -1, 0, {}},
        {"3FFF", 16, 0, 0x3FFF, {}},
        {"3fff :", 16, 0, 0x3FFF, {}},
        {" ,\t0x1800 0102,03", 16, 3, 0x1800, {0x01, 0x02, 0x03}},
        {"0XFFFF = 7", 16, 1, 0x3FFF, {0x07}},
        {"1800 deadBEEF", 4, 4, 0x1800, {0xDE, 0xAD, 0xBE, 0xEF}},
        {"1800 01 02 03 04 05", 4, -1, 0, {}},
        {"1800: 01 zz", 16, -1, 0, {}},
        {"1800 01g", 16, -1, 0, {}},
        {"1800 == 01", 16, -1, 0, {}},
        {"18G0 01", 16, -1, 0, {}},
        {"", 16, -1, 0, {}},
        {"$", 16, -1, 0, {}},
        {": 01", 16, -1, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        uint16_t address = 0;
        // Must be at least as large as the biggest capacity in the table, which is 16.
        uint8_t bytes[16] = {};
        EXPECT_EQ(colecovdp_parse_poke(c.text, &address, bytes, c.capacity), c.result);
        // After a refusal the outputs are not compared, so the address and bytes in the -1 rows
        // are mere fillers.
        if (c.result < 0) continue;
        EXPECT_EQ(address, c.address);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + c.result), c.bytes);
    }
    // A null text is refused before the output pointers are needed, so those may be null here as
    // well.
    EXPECT_EQ(colecovdp_parse_poke(nullptr, nullptr, nullptr, 0), -1);
}

TEST(VdpRender, NameTableGraphicsI) {
    // Name table 0x1800, patterns 0x0000, colours 0x2000, backdrop 4.
    auto snap = snapshot({0x00, 0x40, 0x06, 0x80, 0x00, 0x36, 0x07, 0x04});
    // A pattern takes eight bytes, one per line, so pattern 1 starts at 0x0008. Column 1 covers x
    // = 8 to 15, and 0xF0 sets x = 8 to 11.
    snap->vram[0x1801] = 1;          // column 1 of row 0 shows pattern 1
    snap->vram[0x0008] = 0xF0;       // pattern 1, line 0: left half set
    snap->vram[0x2000] = 0xF0;       // patterns 0-7: white on transparent
    snap->vram[0x1820 + 31] = 0x08;  // row 1, column 31: pattern 8 (colour group 1)
    snap->vram[0x0040 + 3] = 0x01;   // pattern 8, line 3: rightmost pixel
    snap->vram[0x2001] = 0x2A;       // patterns 8-15: medium green on dark yellow
    image img(COLECOVDP_NAMETABLE_WIDTH, COLECOVDP_NAMETABLE_HEIGHT);
    colecovdp_render_nametable(snap.get(), img.rgba.data());
    EXPECT_EQ(img.at(8, 0), WHITE);
    EXPECT_EQ(img.at(11, 0), WHITE);
    EXPECT_EQ(img.at(12, 0), DARK_BLUE);  // transparent background shows the backdrop
    EXPECT_EQ(img.at(0, 0), DARK_BLUE);
    EXPECT_EQ(img.at(255, 11), MEDIUM_GREEN);
    EXPECT_EQ(img.at(254, 11), DARK_YELLOW);
    // The last pixel of the image belongs to a cell with name 0, whose pattern is empty, so it
    // shows the backdrop and proves that the final row is drawn.
    EXPECT_EQ(img.at(255, 191), DARK_BLUE);
}

TEST(VdpRender, NameTableBlankedShowsBackdropWithZeroAsColourOne) {
    auto snap = snapshot({0x00, 0x00, 0x06, 0x80, 0x00, 0x36, 0x07, 0x00});
    // 0x001F is full blue, which widens to 255. With the default palette both colours are black
    // and the substitution would go unseen.
    snap->palette[1] = 0x001F;  // distinguish colour 1 from colour 0
    snap->vram[0x1800] = 1;
    snap->vram[0x0008] = 0xFF;
    image img(COLECOVDP_NAMETABLE_WIDTH, COLECOVDP_NAMETABLE_HEIGHT);
    colecovdp_render_nametable(snap.get(), img.rgba.data());
    const rgba_pixel blue = {0, 0, 255, 255};
    // Steps of 37 and 5 are not multiples of the 8-pixel cell size, so the samples fall at
    // differing positions inside the cells. ASSERT_EQ stops at the first wrong pixel instead of
    // reporting thousands.
    for (int y = 0; y < COLECOVDP_NAMETABLE_HEIGHT; y += 37) {
        for (int x = 0; x < COLECOVDP_NAMETABLE_WIDTH; x += 5)
            ASSERT_EQ(img.at(x, y), blue) << x << "," << y;
    }
}

TEST(VdpRender, NameTableTextMulticolorAndGraphicsII) {
    {
        SCOPED_TRACE("Text: 40 six-pixel columns between 8-pixel borders");
        auto snap = snapshot({0x00, 0x50, 0x02, 0x00, 0x00, 0x00, 0x00, 0xF4});
        // Names at both ends of the row: column 0 starts at x = 8 and column 39 at 8 + 39*6 = 242,
        // so the pixels next to them on either side are border.
        snap->vram[0x0800] = 1;
        snap->vram[0x0800 + 39] = 1;
        snap->vram[0x0008] = 0xFF;  // bits 1-0 are not shown
        image img(COLECOVDP_NAMETABLE_WIDTH, COLECOVDP_NAMETABLE_HEIGHT);
        colecovdp_render_nametable(snap.get(), img.rgba.data());
        EXPECT_EQ(img.at(7, 0), DARK_BLUE);
        EXPECT_EQ(img.at(8, 0), WHITE);
        EXPECT_EQ(img.at(13, 0), WHITE);
        EXPECT_EQ(img.at(14, 0), DARK_BLUE);
        EXPECT_EQ(img.at(247, 0), WHITE);  // column 39 ends at x = 247
        EXPECT_EQ(img.at(248, 0), DARK_BLUE);

        snap->regs[7] = 0x04;  // foreground 0 draws as the backdrop
        colecovdp_render_nametable(snap.get(), img.rgba.data());
        EXPECT_EQ(img.at(8, 0), DARK_BLUE);
    }
    {
        SCOPED_TRACE("Multicolor: two 4-pixel blocks per byte, a new byte every 4 lines");
        auto snap = snapshot({0x00, 0x48, 0x06, 0x00, 0x00, 0x00, 0x00, 0x04});
        // The name table is all zeros, so the top-left cell uses name 0 and, being in row 0, bytes
        // 0 and 1 of that pattern. The high nibble colours the left block and the low nibble the
        // right: 0x2F is green then white, and 0x0A is transparent, shown as the backdrop, then
        // dark yellow.
        snap->vram[0x0000] = 0x2F;
        snap->vram[0x0001] = 0x0A;
        image img(COLECOVDP_NAMETABLE_WIDTH, COLECOVDP_NAMETABLE_HEIGHT);
        colecovdp_render_nametable(snap.get(), img.rgba.data());
        EXPECT_EQ(img.at(3, 3), MEDIUM_GREEN);
        EXPECT_EQ(img.at(4, 3), WHITE);
        EXPECT_EQ(img.at(3, 4), DARK_BLUE);
        EXPECT_EQ(img.at(7, 7), DARK_YELLOW);
    }
    {
        SCOPED_TRACE("Graphics II: the middle third uses the second pattern and colour banks");
        auto snap = snapshot({0x02, 0x40, 0x06, 0xFF, 0x03, 0x00, 0x00, 0x04});
        // Names are one byte, so the third of the screen supplies the upper part of the index:
        // rows 8 to 15 add 256, and 256 + 5 = 261.
        snap->vram[0x1800 + 8 * 32] = 5;  // row 8, column 0: name 5 in the middle third → entry 261
        snap->vram[261 * 8] = 0x80;       // pattern bank entry 261, line 0
        snap->vram[0x2000 + 261 * 8] = 0x2F;
        // This entry is the opposite of entry 261 at both sampled pixels: the set bit is the
        // second one, not the first, and the colours differ as well, so the two banks cannot be
        // confused.
        snap->vram[5 * 8] = 0x40;  // entry 5, seen when the masks fold the third away
        snap->vram[0x2000 + 5 * 8] = 0xA0;
        image img(COLECOVDP_NAMETABLE_WIDTH, COLECOVDP_NAMETABLE_HEIGHT);
        colecovdp_render_nametable(snap.get(), img.rgba.data());
        EXPECT_EQ(img.at(0, 64), MEDIUM_GREEN);
        EXPECT_EQ(img.at(1, 64), WHITE);

        // With both masks at 0x0FF the index 261 becomes 261 & 0xFF = 5. Bit 7 of R3 stays set, so
        // the colour table remains at 0x2000 and just the mask changes.
        snap->regs[3] = 0x9F;  // colour mask $0FF
        snap->regs[4] = 0x00;  // pattern mask $0FF
        colecovdp_render_nametable(snap.get(), img.rgba.data());
        EXPECT_EQ(img.at(0, 64), DARK_BLUE);
        EXPECT_EQ(img.at(1, 64), DARK_YELLOW);
    }
}

TEST(VdpRender, PatternsFromTheModesGenerator) {
    // The pattern view draws in two fixed greys, independent of the colour table and the palette.
    const rgba_pixel set = {230, 230, 230, 255};
    const rgba_pixel clear = {32, 32, 32, 255};
    auto snap = snapshot({0x00, 0x40, 0x06, 0x80, 0x01, 0x36, 0x07, 0x04});
    snap->vram[0x0800 + 33 * 8 + 2] = 0x81;  // pattern 33 (column 1, row 1), line 2
    image img(COLECOVDP_PATTERNS_WIDTH, COLECOVDP_PATTERNS_HEIGHT);
    colecovdp_render_patterns(snap.get(), 0, img.rgba.data());
    EXPECT_EQ(img.at(8, 10), set);
    EXPECT_EQ(img.at(9, 10), clear);
    EXPECT_EQ(img.at(15, 10), set);
    EXPECT_EQ(img.at(8, 9), clear);

    auto gfx2 = snapshot({0x02, 0x40, 0x06, 0xFF, 0x03, 0x36, 0x07, 0x04});
    gfx2->vram[256 * 8] = 0x80;  // first pattern of the second bank
    // The second argument picks the third of the screen whose patterns are shown. Third 1 starts
    // at pattern 256, address 0x0800; third 0 must not show the byte written there.
    colecovdp_render_patterns(gfx2.get(), 1, img.rgba.data());
    EXPECT_EQ(img.at(0, 0), set);
    colecovdp_render_patterns(gfx2.get(), 0, img.rgba.data());
    EXPECT_EQ(img.at(0, 0), clear);
    gfx2->regs[4] = 0x00;  // mask $0FF: every third shows the first bank
    colecovdp_render_patterns(gfx2.get(), 1, img.rgba.data());
    EXPECT_EQ(img.at(0, 0), clear);
}

TEST(VdpRender, SpritesAndTheirList) {
    // Attributes at 0x1B00, patterns at 0x3800, 8x8 sprites.
    auto snap = snapshot({0x00, 0x40, 0x06, 0x80, 0x00, 0x36, 0x07, 0x04});
    // The four attribute bytes are Y, X, pattern name, then the colour in the low nibble with the
    // early clock flag in bit 7, so 0x8F means early clock with colour 15.
    const uint8_t sprite0[4] = {10, 20, 3, 0x8F};   // early clock, white
    // On the chip a Y of 0xD0 ends sprite processing. The inspector does not stop there: it still
    // draws this sprite and lists it with its raw Y.
    const uint8_t sprite9[4] = {0xD0, 0, 1, 0x00};  // transparent colour
    std::memcpy(snap->vram + 0x1B00, sprite0, 4);
    std::memcpy(snap->vram + 0x1B00 + 9 * 4, sprite9, 4);
    snap->vram[0x3800 + 3 * 8] = 0x80;
    snap->vram[0x3800 + 1 * 8] = 0x01;
    snap->vram[0x3800 + 4 * 8] = 0xFF;  // pattern 4 belongs to nobody in 8x8 mode
    image img(COLECOVDP_SPRITES_WIDTH, COLECOVDP_SPRITES_HEIGHT);
    colecovdp_sprite_info list[COLECOVDP_SPRITES];
    colecovdp_render_sprites(snap.get(), img.rgba.data(), list);
    EXPECT_EQ(img.at(0, 0), WHITE);
    EXPECT_EQ(img.at(1, 0), TRANSPARENT);
    // Each sprite has a 16x16 cell whatever its size; an 8x8 sprite uses the top-left quarter and
    // the rest stays transparent.
    EXPECT_EQ(img.at(8, 0), TRANSPARENT);
    // Cells run eight to a row, so sprite 9 is at (16, 16). A sprite of colour 0 is drawn in an
    // opaque dark grey so that its shape remains visible.
    EXPECT_EQ(img.at(16 + 7, 16), (rgba_pixel{57, 60, 57, 255}));
    EXPECT_EQ(list[0].y, 10);
    EXPECT_EQ(list[0].x, 20);
    EXPECT_EQ(list[0].pattern, 3);
    EXPECT_EQ(list[0].color, 15);
    EXPECT_EQ(list[0].early_clock, 1);
    EXPECT_EQ(list[9].y, 0xD0);
    EXPECT_EQ(list[9].early_clock, 0);

    // 16x16: the name is rounded down to a multiple of 4 and four blocks fill the cell.
    snap->regs[1] = 0x42;
    // Name 7 rounds down to 4, so the four blocks begin at 0x3800 + 4*8 = 0x3820. They are stored
    // by column: top-left, bottom-left, top-right, bottom-right. One pixel in each block is enough
    // to expose a swapped order.
    const uint8_t sprite1[4] = {0, 0, 0x07, 0x02};
    std::memcpy(snap->vram + 0x1B04, sprite1, 4);
    snap->vram[0x3800 + 32] = 0x80;      // top-left, line 0
    snap->vram[0x3800 + 40] = 0x80;      // bottom-left, line 0
    snap->vram[0x3800 + 48] = 0x01;      // top-right, line 0
    snap->vram[0x3800 + 56 + 7] = 0x01;  // bottom-right, line 7
    colecovdp_render_sprites(snap.get(), img.rgba.data(), list);
    EXPECT_EQ(img.at(16, 0), MEDIUM_GREEN);
    EXPECT_EQ(img.at(16, 8), MEDIUM_GREEN);
    EXPECT_EQ(img.at(31, 0), MEDIUM_GREEN);
    EXPECT_EQ(img.at(31, 15), MEDIUM_GREEN);
    EXPECT_EQ(img.at(17, 1), TRANSPARENT);
    // The list reports the rounded name that was really used, not the 7 stored in VRAM.
    EXPECT_EQ(list[1].pattern, 4);
    // The image pointer may be null when the caller wants no picture.
    colecovdp_render_sprites(snap.get(), nullptr, list);  // the list alone
    EXPECT_EQ(list[1].color, 2);
}

TEST(VdpRender, PaletteCellsAndDigitColours) {
    auto snap = snapshot({});
    image img(COLECOVDP_PALETTE_WIDTH, COLECOVDP_PALETTE_HEIGHT);
    colecovdp_render_palette(snap.get(), img.rgba.data());
    EXPECT_EQ(img.at(0, 0), (rgba_pixel{30, 30, 34, 255}));
    // Cells are 40x40, eight to a row. The frame runs from offset 2 to 37 in each direction, so
    // offset 1 inside the cell of colour 9 is still background.
    EXPECT_EQ(img.at(41, 41), (rgba_pixel{30, 30, 34, 255}));
    EXPECT_EQ(img.at(42, 2), (rgba_pixel{110, 110, 120, 255}));  // frame of colour 1
    EXPECT_EQ(img.at(77, 37), (rgba_pixel{110, 110, 120, 255}));
    EXPECT_EQ(img.at(60, 30), BLACK);          // colour 1 swatch
    EXPECT_EQ(img.at(100, 30), MEDIUM_GREEN);  // colour 2 swatch
    EXPECT_EQ(img.at(300, 70), WHITE);         // colour 15 swatch

    // Digits: "1" has its top row in the middle column only; "F" fills its top row.
    EXPECT_EQ(img.at(40 + 8, 6), WHITE);  // colour 1 (black): white digit
    // A digit starts at offset (6, 6) in its cell and each of its dots is 2x2 pixels, so the three
    // columns begin at offsets 6, 8 and 10. This is the far corner of the middle dot in the top
    // row of "1".
    EXPECT_EQ(img.at(40 + 9, 7), WHITE);
    EXPECT_EQ(img.at(40 + 6, 6), BLACK);    // beside the stroke: the swatch
    EXPECT_EQ(img.at(160 + 6, 6), WHITE);   // colour 4, dark blue: white digit "4"
    EXPECT_EQ(img.at(280 + 6, 46), BLACK);  // colour 15 (white): black digit
    EXPECT_EQ(img.at(280 + 11, 47), BLACK);
    EXPECT_EQ(img.at(240 + 6, 46), BLACK);  // colour 14, gray: black digit "E"

    // The digit is white below a luma of 299 R + 587 G + 114 B = 129,000 and black from there: colours 2 and 3 are
    // set to the RGB565 values whose widened colours lie just below and just at or above that line.
    auto widen = [](uint16_t c) {
        // Repeating the top bits in the freed low bits maps 0 to 0 and the maximum to 255; a plain
        // shift would end at 248 for red and blue and 252 for green.
        const int r = c >> 11, g = (c >> 5) & 0x3F, b = c & 0x1F;
        return rgba_pixel{(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2), 255};
    };
    // The weights add up to 1000, so the result is the luma in thousandths: white gives 255,000
    // and integer arithmetic stays exact.
    auto luma = [](rgba_pixel p) { return 299 * p.r + 587 * p.g + 114 * p.b; };
    // The search starts from the extremes, black with luma 0 and white with 255,000, and the loop
    // moves each one towards the threshold from its own side.
    uint16_t just_dark = 0, just_light = 0xFFFF;
    // The counter is an int because a uint16_t would wrap to 0 before reaching 0x10000 and the
    // loop would not end.
    for (int c = 0; c < 0x10000; ++c) {
        const int l = luma(widen(static_cast<uint16_t>(c)));
        if (l < 129000 && l > luma(widen(just_dark))) just_dark = static_cast<uint16_t>(c);
        if (l >= 129000 && l < luma(widen(just_light))) just_light = static_cast<uint16_t>(c);
    }
    // Both colours must lie within 100 units, a tenth of one luma step, of the threshold.
    // Otherwise the digit checks below would not pin it down closely enough.
    ASSERT_GE(luma(widen(just_dark)), 128900);
    ASSERT_LE(luma(widen(just_light)), 129100);
    snap->palette[2] = just_dark;
    snap->palette[3] = just_light;
    colecovdp_render_palette(snap.get(), img.rgba.data());
    EXPECT_EQ(img.at(80 + 30, 30), widen(just_dark));  // the swatches are the widened colours
    EXPECT_EQ(img.at(120 + 30, 30), widen(just_light));
    EXPECT_EQ(img.at(80 + 6, 6), WHITE);   // top row of digit "2"
    EXPECT_EQ(img.at(120 + 6, 6), BLACK);  // top row of digit "3"

    // Colour 0 gets a checkerboard of 5-pixel squares over its swatch.
    const rgba_pixel checker = {74, 74, 82, 255};
    // x = 3, 8 and 13 are five pixels apart, so they fall in alternating squares: the first and
    // third match and the second differs. The same holds downwards, which makes (8, 3) equal to
    // (3, 8).
    const rgba_pixel a = img.at(3, 3);
    const rgba_pixel b = img.at(8, 3);
    EXPECT_NE(a, b);
    // Either phase is accepted: the test does not fix which of the two squares has the checker
    // colour.
    EXPECT_TRUE(a == checker || b == checker);
    EXPECT_EQ(img.at(3, 3), img.at(13, 3));
    EXPECT_EQ(img.at(8, 3), img.at(3, 8));
}
