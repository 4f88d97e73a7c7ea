// Mapper planner: automatic and explicit plans by size, the upload gate, kind names, and the bank switching of every
// kind as the boards decode it (megacart hot spots 0xFFC0-0xFFFF, xin1 pages, activision selects at 0xFF90-0xFFB0,
// sgc registers at 0xFFFC-0xFFFF, appbank pages at 0xFD80 + n).
#include "core/colmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t KIB = 1024;

// Every byte holds the number of the 8 KiB page it lies in, so a read tells which image page a window shows.
std::vector<uint8_t> paged_image(uint32_t size, bool signed_image) {
    // The page number must fit a byte: a 2 MiB image has 256 pages, numbered 0 to 255, so the
    // largest size planned here still gives each page its own value. Page 255 would read the same
    // as the 0xFF that stands for no data.
    std::vector<uint8_t> image(size);
    for (uint32_t i = 0; i < size; ++i)
        image[i] = static_cast<uint8_t>(i / 0x2000);
    // Below 0x7D00 bytes the flag has no effect and the image stays unsigned. The four signature
    // bytes replace page numbers, so reads that should tell a page must stay off those addresses;
    // window starts serve for that.
    if (signed_image && size >= 0x7D00) std::memcpy(image.data() + COLMAP_SIGNATURE_OFFSET, "KORV", 4);
    return image;
}

// Keeps an image together with its plan and serve state, because the serve calls take the image
// pointer anew each time. The helpers accept CPU addresses and subtract 0x8000, so pass only
// 0x8000-0xFFFF; anything lower would give a negative offset.
struct served {
    std::vector<uint8_t> image;
    colmap_plan_info plan{};
    colmap_serve serve{};

    // EXPECT is used because a gtest ASSERT returns from the function, which a constructor does
    // not allow. A refused plan is therefore reported, and the test carries on with the record as
    // the planner left it.
    served(uint32_t size, int kind, bool signed_image = false) : image(paged_image(size, signed_image)) {
        EXPECT_EQ(colmap_plan(image.data(), size, kind, &plan), COLMAP_OK);
        // The reset reads the plan, so it has to follow colmap_plan.
        colmap_serve_reset(&plan, &serve);
    }
    // 8 KiB image page shown by the window holding CPU address `cpu`.
    int page_at(uint16_t cpu) { return colmap_serve_read(&serve, image.data(), cpu - 0x8000, 0); }
    // The last argument 1 marks a real CPU access, which may switch banks. page_at and peek pass
    // 0, so a test can look at the mapping between two accesses without disturbing it.
    uint8_t cpu_read(uint16_t cpu) { return colmap_serve_read(&serve, image.data(), cpu - 0x8000, 1); }
    uint8_t peek(uint16_t cpu) { return colmap_serve_read(&serve, image.data(), cpu - 0x8000, 0); }
    // No image is passed, so a write can change only the serve state, never the ROM bytes.
    void cpu_write(uint16_t cpu, uint8_t value) { colmap_serve_write(&serve, cpu - 0x8000, value); }
};

// `kind` is what the caller asks for and `planned_kind` what the planner must answer. With
// `null_image` the size is still passed but the bytes are not, so no signature can be found. Rows
// that expect a failure have 0 in the last three fields.
struct plan_case {
    const char* name;
    uint32_t size;
    int kind;
    bool signed_image;
    bool null_image;
    int result;
    int planned_kind;
    int banks;
    int claims;
};

}  // namespace

TEST(ColmapPlan, ChoosesOrChecksTheKindBySize) {
    // Bank counts follow each kind's unit: megacart and activision 16 KiB (64 / 16 = 4), xin1 32
    // KiB (1024 / 32 = 32), sgc 8 KiB (40 / 8 = 5). Appbank counts the 8 KiB pages beyond 24 KiB
    // of fixed windows: (48 - 24) / 8 = 3 and (128 - 24) / 8 = 13. Flat has 0. At 64 and 128 KiB
    // the signature alone decides between appbank and megacart.
    const plan_case cases[] = {
        // Automatic plans.
        {"auto empty", 0, COLMAP_AUTO, false, false, COLMAP_EMPTY, 0, 0, 0},
        {"auto 1 byte", 1, COLMAP_AUTO, false, false, COLMAP_OK, COLMAP_FLAT, 0, 0},
        {"auto 32K signed claims", 32 * KIB, COLMAP_AUTO, true, false, COLMAP_OK, COLMAP_FLAT, 0, 1},
        {"auto 32K unsigned", 32 * KIB, COLMAP_AUTO, false, false, COLMAP_OK, COLMAP_FLAT, 0, 0},
        {"auto 32K signed, no image", 32 * KIB, COLMAP_AUTO, true, true, COLMAP_OK, COLMAP_FLAT, 0, 0},
        {"auto 40K+1 flat", 40 * KIB + 1, COLMAP_AUTO, false, false, COLMAP_OK, COLMAP_FLAT, 0, 0},
        {"auto 40K unsigned", 40 * KIB, COLMAP_AUTO, false, false, COLMAP_NO_FIT, 0, 0, 0},
        {"auto 48K signed appbank", 48 * KIB, COLMAP_AUTO, true, false, COLMAP_OK, COLMAP_APPBANK, 3, 1},
        {"auto 48K signed, no image", 48 * KIB, COLMAP_AUTO, true, true, COLMAP_NO_FIT, 0, 0, 0},
        {"auto 48K unsigned", 48 * KIB, COLMAP_AUTO, false, false, COLMAP_NO_FIT, 0, 0, 0},
        {"auto 64K unsigned megacart", 64 * KIB, COLMAP_AUTO, false, false, COLMAP_OK, COLMAP_MEGACART, 4, 0},
        {"auto 64K signed appbank", 64 * KIB, COLMAP_AUTO, true, false, COLMAP_OK, COLMAP_APPBANK, 5, 1},
        {"auto 128K signed appbank", 128 * KIB, COLMAP_AUTO, true, false, COLMAP_OK, COLMAP_APPBANK, 13, 1},
        {"auto 128K unsigned megacart", 128 * KIB, COLMAP_AUTO, false, false, COLMAP_OK, COLMAP_MEGACART, 8, 0},
        {"auto 136K", 136 * KIB, COLMAP_AUTO, false, false, COLMAP_NO_FIT, 0, 0, 0},
        {"auto 256K megacart", 256 * KIB, COLMAP_AUTO, true, false, COLMAP_OK, COLMAP_MEGACART, 16, 0},
        {"auto 512K megacart", 512 * KIB, COLMAP_AUTO, false, false, COLMAP_OK, COLMAP_MEGACART, 32, 0},
        {"auto 640K", 640 * KIB, COLMAP_AUTO, false, false, COLMAP_NO_FIT, 0, 0, 0},
        {"auto 1M xin1", 1024 * KIB, COLMAP_AUTO, false, false, COLMAP_OK, COLMAP_XIN1, 32, 0},
        {"auto 2M xin1", 2048 * KIB, COLMAP_AUTO, false, false, COLMAP_OK, COLMAP_XIN1, 64, 0},
        // Explicit kinds.
        {"flat 32K signed claims", 32 * KIB, COLMAP_FLAT, true, false, COLMAP_OK, COLMAP_FLAT, 0, 1},
        {"flat 16K", 16 * KIB, COLMAP_FLAT, false, false, COLMAP_OK, COLMAP_FLAT, 0, 0},
        {"flat 40K", 40 * KIB, COLMAP_FLAT, false, false, COLMAP_NO_FIT, 0, 0, 0},
        {"flat empty", 0, COLMAP_FLAT, false, false, COLMAP_NO_FIT, 0, 0, 0},
        {"megacart 32K", 32 * KIB, COLMAP_MEGACART, false, false, COLMAP_NO_FIT, 0, 0, 0},
        {"megacart 48K", 48 * KIB, COLMAP_MEGACART, false, false, COLMAP_NO_FIT, 0, 0, 0},
        {"megacart 64K signed", 64 * KIB, COLMAP_MEGACART, true, false, COLMAP_OK, COLMAP_MEGACART, 4, 0},
        {"megacart 1M", 1024 * KIB, COLMAP_MEGACART, false, false, COLMAP_NO_FIT, 0, 0, 0},
        {"xin1 512K", 512 * KIB, COLMAP_XIN1, false, false, COLMAP_NO_FIT, 0, 0, 0},
        {"xin1 2M", 2048 * KIB, COLMAP_XIN1, false, false, COLMAP_OK, COLMAP_XIN1, 64, 0},
        {"activision 48K", 48 * KIB, COLMAP_ACTIVISION, false, false, COLMAP_OK, COLMAP_ACTIVISION, 3, 0},
        {"activision 64K", 64 * KIB, COLMAP_ACTIVISION, false, false, COLMAP_OK, COLMAP_ACTIVISION, 4, 0},
        {"activision 32K", 32 * KIB, COLMAP_ACTIVISION, false, false, COLMAP_NO_FIT, 0, 0, 0},
        {"sgc 40K", 40 * KIB, COLMAP_SGC, false, false, COLMAP_OK, COLMAP_SGC, 5, 0},
        {"sgc 512K", 512 * KIB, COLMAP_SGC, false, false, COLMAP_OK, COLMAP_SGC, 64, 0},
        {"sgc 520K", 520 * KIB, COLMAP_SGC, false, false, COLMAP_NO_FIT, 0, 0, 0},
        {"sgc 32K", 32 * KIB, COLMAP_SGC, false, false, COLMAP_NO_FIT, 0, 0, 0},
        {"appbank 40K unsigned", 40 * KIB, COLMAP_APPBANK, false, false, COLMAP_OK, COLMAP_APPBANK, 2, 0},
        {"appbank 136K", 136 * KIB, COLMAP_APPBANK, true, false, COLMAP_NO_FIT, 0, 0, 0},
        {"kind 7", 32 * KIB, 7, false, false, COLMAP_NO_FIT, 0, 0, 0},
        {"kind -1", 32 * KIB, -1, false, false, COLMAP_NO_FIT, 0, 0, 0},
    };
    for (const plan_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> image = paged_image(c.size, c.signed_image);
        // The record starts with junk in its fields, so a field the planner forgot to write would
        // show up, on success as well as on failure.
        colmap_plan_info plan{0xDEAD, 99, 1, 77};
        EXPECT_EQ(colmap_plan(c.null_image ? nullptr : image.data(), c.size, c.kind, &plan), c.result);
        // A failed plan leaves the record zeroed.
        EXPECT_EQ(plan.length, c.result == COLMAP_OK ? c.size : 0u);
        // After a failure this is 0, the same number as flat, so callers must look at the result
        // code and not at the kind.
        EXPECT_EQ(plan.kind, c.planned_kind);
        EXPECT_EQ(plan.bank_count, c.banks);
        EXPECT_EQ(plan.claims_mailbox, c.claims);
    }
}

// The gate sees only a size, so passing it does not promise a plan: 0 passes although an automatic
// plan reports it as empty, and 48 KiB passes although an unsigned image of that size has no
// automatic plan.
TEST(ColmapGate, RefusesSizesNoKindTakes) {
    const struct {
        uint32_t size;
        int refused;
    } cases[] = {
        {0, 0},          {1, 0},          {32 * KIB, 0},   {49151, 0},          {48 * KIB, 0},
        {49153, 1},      {56 * KIB, 0},   {512 * KIB, 0},  {520 * KIB, 1},      {768 * KIB, 1},
        {1024 * KIB, 0}, {2048 * KIB, 0}, {4096 * KIB, 1}, {1024 * KIB + 1, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(colmap_gate(c.size), c.refused) << c.size;
}

TEST(ColmapNames, KindsAndResultTexts) {
    // Matching is case-sensitive, and an unknown or empty name falls back to auto (6) instead of
    // failing. "std" and "standard" are further names for flat, so turning them into a kind and
    // back yields "flat".
    const struct {
        const char* name;
        int kind;
    } named[] = {{"flat", 0}, {"std", 0},     {"standard", 0}, {"megacart", 1}, {"xin1", 2},  {"activision", 3},
                 {"sgc", 4},  {"appbank", 5}, {"auto", 6},     {"Megacart", 6}, {"bogus", 6}, {"", 6}};
    for (const auto& c : named)
        EXPECT_EQ(colmap_kind_named(c.name), c.kind) << c.name;
    EXPECT_EQ(colmap_kind_named(nullptr), COLMAP_AUTO);

    // The position in this array is the kind number, so renumbering the kinds means reordering it.
    const char* const labels[] = {"flat", "megacart", "xin1", "activision", "sgc", "appbank", "auto"};
    for (int kind = 0; kind <= 6; ++kind)
        EXPECT_STREQ(colmap_kindname(kind), labels[kind]);
    EXPECT_STREQ(colmap_kindname(9), "auto");
    EXPECT_STREQ(colmap_kindname(-1), "auto");

    EXPECT_STREQ(colmap_strerror(0), "ok");
    EXPECT_STREQ(colmap_strerror(1), "empty image");
    EXPECT_STREQ(colmap_strerror(2), "no mapper fits");
    EXPECT_STREQ(colmap_strerror(3), "unknown error");
    EXPECT_STREQ(colmap_strerror(-1), "unknown error");
}

TEST(ColmapApply, CopiesAtMostTheWindowAndPadsWithoutMirroring) {
    static uint8_t area[32768];
    const std::vector<uint8_t> small = paged_image(20, false);
    colmap_plan_info plan{};
    ASSERT_EQ(colmap_plan(small.data(), 20, COLMAP_AUTO, &plan), COLMAP_OK);
    // 0x55 is neither the image's value (0 throughout its 20 bytes) nor the 0xFF padding, so a
    // byte that was left unwritten cannot pass for either.
    std::memset(area, 0x55, sizeof area);
    colmap_apply(small.data(), &plan, area);
    EXPECT_EQ(area[19], 0);
    EXPECT_EQ(area[20], 0xFF);
    EXPECT_EQ(area[32767], 0xFF);  // no mirror at 32 KiB - 20 bytes either

    // This flat image is longer than the window, so only its first 32 KiB arrive. The last area
    // byte then comes from image offset 0x7FFF, which lies in page 3.
    std::vector<uint8_t> big = paged_image(40 * KIB + 1, false);
    ASSERT_EQ(colmap_plan(big.data(), 40 * KIB + 1, COLMAP_AUTO, &plan), COLMAP_OK);
    colmap_apply(big.data(), &plan, area);
    EXPECT_EQ(area[0x7FFF], 3);

    // The image may be the area itself (a device re-applying its own window).
    area[100] = 0x42;
    colmap_plan_info own{};
    ASSERT_EQ(colmap_plan(area, 32768, COLMAP_AUTO, &own), COLMAP_OK);
    // Source and destination are the same memory here. Blanking the area before copying would
    // destroy the image, and the 0x42 marker would be lost.
    colmap_apply(area, &own, area);
    EXPECT_EQ(area[100], 0x42);
}

TEST(ColmapServe, InitialWindowsByKind) {
    // Image pages are bank number times bank size in 8 KiB pages. The 128 KiB megacart has 8 banks
    // of two pages, so its last bank 7 shows pages 14 and 15; the 1 MiB xin1 starts on its 32 KiB
    // page 31, and 31 x 4 = 124.
    const struct {
        const char* name;
        uint32_t size;
        int kind;
        bool signed_image;
        int pages[4];  // 8 KiB image pages at 0x8000, 0xA000, 0xC000, 0xE000
    } cases[] = {
        {"flat", 32 * KIB, COLMAP_FLAT, false, {0, 1, 2, 3}},
        {"appbank", 48 * KIB, COLMAP_APPBANK, true, {0, 1, 2, 3}},
        {"megacart 128K: last bank low, bank 0 high", 128 * KIB, COLMAP_MEGACART, false, {14, 15, 0, 1}},
        {"xin1 1M: last 32K page", 1024 * KIB, COLMAP_XIN1, false, {124, 125, 126, 127}},
        {"activision", 64 * KIB, COLMAP_ACTIVISION, false, {0, 1, 0, 1}},
        {"sgc", 64 * KIB, COLMAP_SGC, false, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        served s(c.size, c.kind, c.signed_image);
        EXPECT_EQ(s.serve.kind, c.kind);
        EXPECT_EQ(s.serve.length, c.size);
        EXPECT_EQ(s.page_at(0x8000), c.pages[0]);
        EXPECT_EQ(s.page_at(0xA000), c.pages[1]);
        EXPECT_EQ(s.page_at(0xC000), c.pages[2]);
        EXPECT_EQ(s.page_at(0xE000), c.pages[3]);
    }
}

TEST(ColmapServe, ReadsOutsideTheImageGiveNoData) {
    // 20 bytes occupy 0x8000-0x8013, so 0x8014 is the first address past the image.
    served s(20, COLMAP_FLAT);
    EXPECT_EQ(s.peek(0x8013), 0);
    EXPECT_EQ(s.peek(0x8014), 0xFF);
    EXPECT_EQ(s.peek(0xFFFF), 0xFF);
    // Offset 0 lies inside the planned length, so the 0xFF here comes from the missing image and
    // not from the length check.
    EXPECT_EQ(colmap_serve_read(&s.serve, nullptr, 0, 1), 0xFF);
}

TEST(ColmapServe, MegacartHotSpotsSwitchBeforeTheRead) {
    served s(64 * KIB, COLMAP_MEGACART);  // 4 banks
    EXPECT_EQ(s.peek(0xFFC5), 1);         // bank 0, second page; a peek does not switch
    EXPECT_EQ(s.page_at(0xC000), 0);
    // The low address bits pick the bank: 0xC5 AND 3 = 1.
    EXPECT_EQ(s.cpu_read(0xFFC5), 3);  // bank 1 selected first, so the read sees its upper page (image page 3)
    EXPECT_EQ(s.page_at(0xC000), 2);
    EXPECT_EQ(s.page_at(0x8000), 6);  // the last bank stays low
    EXPECT_EQ(s.cpu_read(0xFFC7), 7);
    EXPECT_EQ(s.page_at(0xC000), 6);
    s.cpu_write(0xFFC4, 0);  // writes switch too: 0xC4 AND 3 = bank 0
    EXPECT_EQ(s.page_at(0xC000), 0);
    // 0xBF AND 3 is 3, so treating this address as a hot spot would bring up page 6 at 0xC000
    // instead of leaving page 0.
    s.cpu_read(0xFFBF);  // below the hot spots: nothing
    EXPECT_EQ(s.page_at(0xC000), 0);
}

TEST(ColmapServe, Xin1SelectsPagesAfterTheRead) {
    served s(1024 * KIB, COLMAP_XIN1);   // 32 pages of 32 KiB
    // The boot page 31 ends with image page 31 x 4 + 3 = 127, which is what 0xE000-0xFFFF still
    // shows during this read.
    EXPECT_EQ(s.cpu_read(0xFFC2), 127);  // answered from the boot page (31)
    EXPECT_EQ(s.page_at(0x8000), 8);     // then page 2 shows
    EXPECT_EQ(s.page_at(0xE000), 11);
    s.cpu_write(0xFFC0 + 40, 0);  // page 40 wraps to 8 in a 1 MiB image
    EXPECT_EQ(s.page_at(0x8000), 32);
    EXPECT_EQ(s.peek(0xFFC0), 35);  // peeks never switch
    EXPECT_EQ(s.page_at(0x8000), 32);
}

TEST(ColmapServe, ActivisionWritesSelectTheHighBank) {
    served s(64 * KIB, COLMAP_ACTIVISION);
    // 0xFF90, 0xFFA0 and 0xFFB0 select banks 1, 2 and 3 by address; each test write carries the
    // value 0. Bank 2 starts at image page 2 x 2 = 4.
    s.cpu_write(0xFFA0, 0);
    EXPECT_EQ(s.page_at(0xC000), 4);
    EXPECT_EQ(s.page_at(0x8000), 0);
    s.cpu_write(0xFFB0, 0);
    EXPECT_EQ(s.page_at(0xE000), 7);
    // Bank 3 is showing at this point, so a wrongly accepted 0xFF91 would be visible as page 2 in
    // place of page 6.
    s.cpu_write(0xFF91, 0);  // not a select address
    s.cpu_write(0xFF80, 0);
    EXPECT_EQ(s.page_at(0xC000), 6);
    s.cpu_write(0xFF90, 0);
    EXPECT_EQ(s.page_at(0xC000), 2);
    // The EEPROM range reads as no data and reading it switches nothing.
    EXPECT_EQ(s.cpu_read(0xFF80), 0xFF);
    EXPECT_EQ(s.cpu_read(0xFFA0), 0xFF);
    EXPECT_EQ(s.cpu_read(0xFF7F), 3);
    EXPECT_EQ(s.page_at(0xC000), 2);

    served small(48 * KIB, COLMAP_ACTIVISION);  // no bank 3 on a 48 KiB board: the select is ignored
    // Bank 2 is selected first so that an ignored select can be told apart from one that falls
    // back to bank 0: page 4 has to remain.
    small.cpu_write(0xFFA0, 0);
    small.cpu_write(0xFFB0, 0);
    EXPECT_EQ(small.page_at(0xC000), 4);
}

TEST(ColmapServe, SgcRegistersPickEachHighWindow) {
    served s(64 * KIB, COLMAP_SGC);  // 8 banks of 8 KiB
    // Here the value written is the bank, and the register picks the window: 0xFFFC sets 0xA000,
    // 0xFFFD sets 0xC000 and 0xFFFE sets 0xE000. The window at 0x8000 stays on bank 0.
    s.cpu_write(0xFFFC, 3);
    s.cpu_write(0xFFFD, 5);
    s.cpu_write(0xFFFE, 7);
    EXPECT_EQ(s.page_at(0x8000), 0);
    EXPECT_EQ(s.page_at(0xA000), 3);
    EXPECT_EQ(s.page_at(0xC000), 5);
    EXPECT_EQ(s.page_at(0xE000), 7);
    s.cpu_write(0xFFFD, 8);  // equal to the bank count: ignored
    EXPECT_EQ(s.page_at(0xC000), 5);
    s.cpu_write(0xFFFF, 0x9A);  // control byte only
    EXPECT_EQ(s.serve.sgc_control, 0x9A);
    EXPECT_EQ(s.page_at(0xE000), 7);
    // The 16-bit counter wraps from 0xFFFF to 0, which ends the loop after the four registers; a
    // test for cpu <= 0xFFFF would hold forever.
    for (uint16_t cpu = 0xFFFC; cpu != 0; ++cpu)
        EXPECT_EQ(s.cpu_read(cpu), 0xFF) << cpu;
    EXPECT_EQ(s.cpu_read(0xFFFB), 7);
}

TEST(ColmapServe, AppbankReadsSelectPagesAndAnswerFromTheOldMapping) {
    served s(56 * KIB, COLMAP_AUTO, true);  // appbank, 4 banks
    // The checks below rely on appbank page numbers, so the test stops here if the automatic plan
    // chose another kind.
    ASSERT_EQ(s.serve.kind, COLMAP_APPBANK);
    ASSERT_EQ(s.serve.bank_count, 4);
    EXPECT_EQ(s.peek(0xFD82), 3);
    EXPECT_EQ(s.page_at(0xC000), 2);  // a peek never selects
    EXPECT_EQ(s.cpu_read(0xFD82), 3);
    EXPECT_EQ(s.page_at(0xC000), 5);  // page 2 follows the first 32 KiB: 0x6000 + 2 x 0x2000
    EXPECT_EQ(s.page_at(0x8000), 0);
    EXPECT_EQ(s.page_at(0xA000), 1);
    EXPECT_EQ(s.page_at(0xE000), 3);
    // Four banks allow pages 0 to 3, so 0xFD84 asks for page 4, one too many.
    s.cpu_read(0xFD84);  // at the bank count: nothing changes
    EXPECT_EQ(s.page_at(0xC000), 5);
    // Page 0 is image page 2, inside the first 32 KiB. Image page 3 is fixed at 0xE000, so page 1
    // continues at image page 4.
    s.cpu_read(0xFD80);
    EXPECT_EQ(s.page_at(0xC000), 2);
    s.cpu_write(0xFD81, 0);  // writes never select
    EXPECT_EQ(s.page_at(0xC000), 2);
}

TEST(ColmapServe, AppbankReadOfTheOldMappingAtTheSwitchedWindow) {
    // A fabricated serve state whose select range falls in the switched window shows "the mapping before": make the
    // 0xC000 window read a marker, then switch.
    served s(48 * KIB, COLMAP_APPBANK, true);
    s.serve.window_offset[3] = 0x4000;  // pretend 0xE000 shows the page-0 window
    // 0xFD81 lies 0x1D81 into the 0xE000 window, which now starts at image offset 0x4000. Changing
    // the image after planning works because each read is given its current data.
    s.image[0x4000 + 0x1D81] = 0xA5;
    EXPECT_EQ(s.cpu_read(0xFD81), 0xA5);
    // The same read selected page 1, at 0x6000 + 0x2000 = 0x8000, which is image page 4.
    EXPECT_EQ(s.page_at(0xC000), 4);
}

TEST(ColmapServe, MailboxIsOfferedOnlyOutsideTheMapperRanges) {
    // Flat offers addresses from 0xFD00 up except 0xFDFE. Appbank, activision and sgc hold back
    // their select or register addresses as well, while the megacart and xin1 hot spots at 0xFFC0
    // are still offered.
    const struct {
        int kind;
        uint16_t cpu;
        int offered;
    } cases[] = {
        {COLMAP_FLAT, 0xFCFF, 0},       {COLMAP_FLAT, 0xFD00, 1},       {COLMAP_FLAT, 0xFDFE, 0},
        {COLMAP_FLAT, 0xFDFF, 1},       {COLMAP_FLAT, 0xFFFF, 1},       {COLMAP_APPBANK, 0xFD7F, 1},
        {COLMAP_APPBANK, 0xFD80, 0},    {COLMAP_APPBANK, 0xFDFD, 0},    {COLMAP_APPBANK, 0xFDFE, 0},
        {COLMAP_APPBANK, 0xFDFF, 1},    {COLMAP_MEGACART, 0xFFC0, 1},   {COLMAP_MEGACART, 0xFD90, 1},
        {COLMAP_ACTIVISION, 0xFF7F, 1}, {COLMAP_ACTIVISION, 0xFF80, 0}, {COLMAP_ACTIVISION, 0xFFFF, 0},
        {COLMAP_SGC, 0xFFFB, 1},        {COLMAP_SGC, 0xFFFC, 0},        {COLMAP_SGC, 0xFFFF, 0},
        {COLMAP_XIN1, 0xFFC0, 1},
    };
    for (const auto& c : cases) {
        // Only the kind is set and the length and bank count stay 0, so the answer has to come
        // from the kind and the address alone.
        colmap_serve serve{};
        serve.kind = c.kind;
        EXPECT_EQ(colmap_offers_mailbox(&serve, c.cpu - 0x8000), c.offered) << c.kind << " " << c.cpu;
    }
}
