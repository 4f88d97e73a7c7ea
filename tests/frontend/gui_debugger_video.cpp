// The debugger's Video page over the real session (offscreen platform): the open boot ROM as OS7.rom in a temporary
// ROM folder, the Graphics I test cartridge (vdp_g1) running, the session's own debugger (colecodebug_install) under
// the page's inspector tab, and a plain QWidget around the page.
//
// What it shows: a clicked pixel shows its explanation (and the panel paints the tab's picture in its own colours);
// a double-click on a tile adds breakpoints that stop the machine, run again from power-on, at the write of that
// tile's name-table entry; the border's double-click breaks on R7 writes; the sections show the tab's rows; the
// Source and Bank lists follow the view; "<" and ">" wrap within the 16K; pokes report what they wrote or why not;
// pages made and freed 100 times leave the machine running (the sanitizer build checks the rest); a fitted picture
// follows the panel's size; without a machine the page says so.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "debugger/debugger.h"
#include "debugger/listing.h"
#include "debugger/vidtab.h"
#include "frontend/debugger_video_page.h"
#include "frontend/debugger_video_swatches.h"
#include "guest/guest_images.h"
#include "session/session.h"
#include "session/settings.h"
#include "tests/frontend/scratch_session.h"

namespace {

namespace fs = std::filesystem;

constexpr int VDP_PORT_FIRST = 160;
constexpr int VDP_PORT_LAST = 191;
constexpr int VDP_DATA_PORT = 0xBE;
// vdp_g1's Display picture at zoom 1 (10 border rows on top): picture pixel 200,100 is display line 90, column 25 of
// tile row 11, name-table entry 377 at $1979, which holds tile 24 once the cartridge has drawn its screen.
constexpr int TILE_X = 200;
constexpr int TILE_Y = 100;

class VideoPageSession : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("kz_video_page_" + std::to_string(::getpid()));
        colecodebug_install();
        session_ = scratch_session_new(root_, "vdp_g1");
        ASSERT_NE(session_, nullptr);
        ASSERT_EQ(colecosession_start(session_, nullptr), 0) << colecosession_last_error(session_);
        dbg_ = colecosession_debugger(session_);
        ASSERT_NE(dbg_, nullptr);
        // The cartridge sets its registers and tables during its first frames.
        ASSERT_TRUE(wait_for_frames(30));

        window_ = std::make_unique<QWidget>();
        window_->resize(1280, 760);
        page_ = dbg_video_create(window_.get(), dbg_, QApplication::font(), QFont(QStringLiteral("Monospace")));
        ASSERT_NE(page_, nullptr);
        page_->setGeometry(window_->rect());
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        tab_ = dbg_video_tab(page_);
        ASSERT_NE(tab_, nullptr);
        picture_ = page_->findChild<QAbstractScrollArea*>(QStringLiteral("KorvaneZuColecoVideoPic"));
        ASSERT_NE(picture_, nullptr);
    }
    void TearDown() override {
        window_.reset();
        if (dbg_ != nullptr) {
            colecodebug_breakpoint_clear(dbg_);
            colecodebug_resume(dbg_);
        }
        colecosession_stop(session_);
        colecosession_free(session_);
        unsetenv("COLECO_ROM_DIR");
        fs::remove_all(root_);
    }

    bool wait_for_frames(uint64_t frames) {
        for (int attempt = 0; attempt < 600; ++attempt) {
            if (colecosession_frame_count(session_) >= frames) return true;
            QTest::qWait(5);
        }
        return false;
    }
    // Refreshes the page as the window's timer would until the tab has a picture whose status text holds `wanted`.
    bool refresh_until_status(const char* wanted) {
        for (int attempt = 0; attempt < 300; ++attempt) {
            dbg_video_refresh(page_, false);
            if (colecovid_tab_picture(tab_, nullptr, nullptr) != nullptr &&
                std::string(colecovid_tab_status(tab_)).find(wanted) != std::string::npos)
                return true;
            QTest::qWait(10);
        }
        return false;
    }
    void pause_machine() {
        const uint64_t serial = colecodebug_stop_serial(dbg_);
        colecodebug_pause(dbg_);
        ASSERT_EQ(colecodebug_wait_stop(dbg_, serial, 5000), 1);
        ASSERT_TRUE(refresh_until_status("Stopped;"));
    }
    template <typename Widget>
    Widget* control(const char* name) {
        auto* widget = page_->findChild<Widget*>(QString::fromUtf8(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    void choose(const char* name, int index) { control<QComboBox>(name)->setCurrentIndex(index); }
    void choose_zoom(int zoom) {
        QComboBox* box = control<QComboBox>("zoom");
        box->setCurrentIndex(box->findData(zoom));
    }
    std::string text_of(const char* name) {
        if (auto* label = page_->findChild<QLabel*>(QString::fromUtf8(name))) return label->text().toStdString();
        return control<QPlainTextEdit>(name)->toPlainText().toStdString();
    }
    void enter_vram_line(const char* line) {
        QLineEdit* input = control<QLineEdit>("vramInput");
        input->setText(QString::fromUtf8(line));
        QTest::keyClick(input, Qt::Key_Return);
    }

    fs::path root_;
    colecosession* session_ = nullptr;
    colecodebug* dbg_ = nullptr;
    std::unique_ptr<QWidget> window_;
    QWidget* page_ = nullptr;
    colecovid_tab* tab_ = nullptr;
    QAbstractScrollArea* picture_ = nullptr;
};

TEST_F(VideoPageSession, ClickedPixelShowsItsExplanation) {
    choose_zoom(1);
    ASSERT_TRUE(refresh_until_status("the line log is recorded")) << colecovid_tab_status(tab_);
    EXPECT_EQ(text_of("pixelText").rfind("Move over the picture to inspect a pixel.", 0), 0u);
    QPushButton* unpin = control<QPushButton>("unpin");
    EXPECT_FALSE(unpin->isEnabled());

    // The panel paints the tab's picture 1:1 in the tab's colours (alpha included: 0 would paint the background).
    int width = 0, height = 0;
    const uint32_t* pixels = colecovid_tab_picture(tab_, &width, &height);
    ASSERT_EQ(width, 256);
    const QImage shown = picture_->viewport()->grab().toImage();
    for (const QPoint at : {QPoint(5, 5), QPoint(128, 60), QPoint(40, 150)})
        EXPECT_EQ(shown.pixel(at), pixels[at.y() * width + at.x()]) << at.x() << "," << at.y();

    // The tab's colours are the machine's: the border (the backdrop, dark blue) as the session's own frame has it,
    // red and blue in their places.
    std::vector<uint16_t> frame(COLECOSESSION_FRAME_BYTES / 2);
    uint64_t serial = 0;
    ASSERT_EQ(colecosession_copy_frame(session_, frame.data(), &serial), 1);
    const uint16_t border = frame[5 * width + 5];
    const int channels[3][2] = {{(border >> 11) << 3, int(pixels[5 * width + 5] >> 16) & 0xFF},
                                {((border >> 5) & 0x3F) << 2, int(pixels[5 * width + 5] >> 8) & 0xFF},
                                {(border & 0x1F) << 3, int(pixels[5 * width + 5]) & 0xFF}};
    for (const auto& channel : channels)
        EXPECT_NEAR(channel[0], channel[1], 8) << std::hex << border;

    QTest::mouseClick(picture_->viewport(), Qt::LeftButton, {}, QPoint(TILE_X, TILE_Y));
    const colecovid_location* pinned = colecovid_tab_pixel(tab_);
    ASSERT_NE(pinned, nullptr);
    const std::string explanation = text_of("pixelText");
    EXPECT_EQ(explanation, pinned->text);
    EXPECT_EQ(explanation.rfind("Picture pixel 200,100\nVDP pixel 200,90 = display line 90 (Graphics I)\n", 0), 0u)
        << explanation;
    EXPECT_NE(explanation.find("Name table entry 377 (column 25, row 11) at $1979"), std::string::npos) << explanation;
    EXPECT_TRUE(unpin->isEnabled());
    // The swatch panel, with no swatch hovered, describes the inspected pixel's colour.
    auto* swatches = page_->findChild<VideoSwatches*>(QStringLiteral("KorvaneZuColecoVideoColours"));
    ASSERT_NE(swatches, nullptr);
    EXPECT_TRUE(swatches->description().endsWith(QStringLiteral("The inspected pixel has it.")))
        << swatches->description().toStdString();

    // Clicking the pinned tile again unpins it; the pointer still hovers there, so the text stays.
    QTest::mouseClick(picture_->viewport(), Qt::LeftButton, {}, QPoint(TILE_X + 1, TILE_Y + 1));
    colecovid_rect hover{}, pin{};
    EXPECT_EQ(colecovid_tab_marks(tab_, &hover, &pin), 1);
    EXPECT_FALSE(unpin->isEnabled());
    // Pinned again and let go with the button.
    QTest::mouseClick(picture_->viewport(), Qt::LeftButton, {}, QPoint(TILE_X, TILE_Y));
    EXPECT_EQ(colecovid_tab_marks(tab_, &hover, &pin), 3);
    QTest::mouseClick(unpin, Qt::LeftButton);
    EXPECT_EQ(colecovid_tab_marks(tab_, &hover, &pin), 1);
    EXPECT_FALSE(unpin->isEnabled());
}

TEST_F(VideoPageSession, DoubleClickedTileBreaksAtTheWriteThatDrawsIt) {
    choose_zoom(1);
    ASSERT_TRUE(refresh_until_status("the line log is recorded")) << colecovid_tab_status(tab_);
    QTest::mouseDClick(picture_->viewport(), Qt::LeftButton, {}, QPoint(TILE_X, TILE_Y));
    EXPECT_EQ(text_of("message"), "Break on writes added (see Breakpoints)");
    colecodebug_bp list[COLECODEBUG_MAX_BREAKPOINTS];
    ASSERT_EQ(colecodebug_breakpoint_list(dbg_, list, COLECODEBUG_MAX_BREAKPOINTS), 3);  // entry, pattern, colour
    EXPECT_EQ(list[0].type, COLECODEBUG_BP_OUT);
    EXPECT_EQ(list[0].lo, VDP_PORT_FIRST);
    EXPECT_EQ(list[0].hi, VDP_PORT_LAST);
    EXPECT_STREQ(list[0].condition, "(addr&1)==0&&vdpaddr==0x1979");
    const int entry_id = list[0].id;

    // From power-on the cartridge writes that entry, the last time with the tile the picture shows.
    colecosession_stop(session_);
    uint64_t serial = colecodebug_stop_serial(dbg_);
    ASSERT_EQ(colecosession_start(session_, nullptr), 0) << colecosession_last_error(session_);
    int entry_value = -1;
    for (int stops = 0; stops < 40 && entry_value != 24; ++stops) {
        ASSERT_EQ(colecodebug_wait_stop(dbg_, serial, 5000), 1) << "after " << stops << " stops";
        colecodebug_stop stop{};
        colecodebug_last_stop(dbg_, &stop);
        serial = stop.serial;
        EXPECT_EQ(stop.kind, COLECODEBUG_STOP_OUT);
        EXPECT_EQ(stop.address, VDP_DATA_PORT);
        if (stop.breakpoint_id == entry_id) entry_value = stop.value;
        if (entry_value != 24) colecodebug_resume(dbg_);
    }
    EXPECT_EQ(entry_value, 24);
    EXPECT_EQ(colecodebug_is_paused(dbg_), 1);
}

TEST_F(VideoPageSession, BorderBreaksOnBackdropWritesAndThePaletteOnNothing) {
    choose_zoom(1);
    ASSERT_TRUE(refresh_until_status("the line log is recorded")) << colecovid_tab_status(tab_);
    QPushButton* break_button = control<QPushButton>("breakOnWrites");
    EXPECT_FALSE(break_button->isEnabled());
    // The top border shows the backdrop, which R7 sets: the breakpoint waits for the second control byte 0x87.
    QTest::mouseDClick(picture_->viewport(), Qt::LeftButton, {}, QPoint(100, 2));
    EXPECT_EQ(text_of("message"), "Break on writes added (see Breakpoints)");
    colecodebug_bp list[COLECODEBUG_MAX_BREAKPOINTS];
    ASSERT_EQ(colecodebug_breakpoint_list(dbg_, list, COLECODEBUG_MAX_BREAKPOINTS), 1);
    EXPECT_STREQ(list[0].condition, "(addr&1)==1&&vdpsecond&&value==0x87");
    EXPECT_TRUE(break_button->isEnabled());

    // A palette swatch is fixed by the chip: nothing writes it.
    colecodebug_breakpoint_clear(dbg_);
    choose("view", COLECOVID_VIEW_DECODED);
    choose("source", COLECOVID_SOURCE_PALETTE);
    QTest::mouseClick(picture_->viewport(), Qt::LeftButton, {}, QPoint(100, 2));  // lets go of the border's pin
    QTest::mouseDClick(picture_->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(text_of("message"), "Nothing to break on: pin or hover a tile or a sprite");
    EXPECT_EQ(colecodebug_breakpoint_list(dbg_, list, COLECODEBUG_MAX_BREAKPOINTS), 0);
    QTest::mouseClick(break_button, Qt::LeftButton);
    EXPECT_EQ(text_of("message"), "Nothing to break on: pin or hover a tile or a sprite");
}

// The sections show the tab's rows: the Lines list cell by cell, the registers, the timing text.
TEST_F(VideoPageSession, SectionsShowTheTabsRows) {
    ASSERT_TRUE(refresh_until_status("the line log is recorded")) << colecovid_tab_status(tab_);
    auto* lines = control<QTreeWidget>("lines");
    ASSERT_EQ(lines->topLevelItemCount(), 1);
    QStringList cells;
    for (int column = 0; column < lines->columnCount(); ++column)
        cells << lines->topLevelItem(0)->text(column);
    EXPECT_EQ(cells.join('|').toStdString(), "0-191|on|Graphics I|1800|0000|2000|1B00 / 3800|4|0");

    auto* registers = control<QTreeWidget>("registers");
    int rows = 0;
    const colecovid_reg_row* tab_rows = colecovid_tab_regs(tab_, &rows);
    ASSERT_EQ(registers->topLevelItemCount(), rows);
    EXPECT_EQ(registers->topLevelItem(1)->text(1).toStdString(), tab_rows[1].value);
    registers->setCurrentItem(registers->topLevelItem(1));
    EXPECT_EQ(text_of("registerDetail"), std::string("R1 = ") + tab_rows[1].value + ": " + tab_rows[1].text);

    EXPECT_EQ(text_of("timingText").rfind("Standard       NTSC, 59.92 Hz, 262 lines a frame\n", 0), 0u)
        << text_of("timingText");
}

TEST_F(VideoPageSession, SourceAndBankFollowTheView) {
    const struct {
        int view, source;
        bool is_source_enabled, is_bank_enabled;
    } cases[] = {
        {COLECOVID_VIEW_DISPLAY, COLECOVID_SOURCE_SCREEN, false, false},
        {COLECOVID_VIEW_DECODED, COLECOVID_SOURCE_SCREEN, true, false},
        {COLECOVID_VIEW_DECODED, COLECOVID_SOURCE_PATTERNS, true, true},
        {COLECOVID_VIEW_DECODED, COLECOVID_SOURCE_SPRITES, true, false},
        {COLECOVID_VIEW_BEAM, COLECOVID_SOURCE_PATTERNS, false, false},
        {COLECOVID_VIEW_VALUES, COLECOVID_SOURCE_PATTERNS, false, false},
        {COLECOVID_VIEW_DISPLAY, COLECOVID_SOURCE_SCREEN, false, false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(std::string(colecovid_view_name(each.view)) + " / " + colecovid_source_name(each.source));
        choose("view", each.view);
        // The source list is set while it is enabled, as a user would.
        if (each.is_source_enabled) choose("source", each.source);
        EXPECT_EQ(colecovid_tab_view(tab_), each.view);
        EXPECT_EQ(control<QComboBox>("source")->isEnabled(), each.is_source_enabled);
        EXPECT_EQ(control<QComboBox>("bank")->isEnabled(), each.is_bank_enabled);
    }
    // The bank goes to the tab.
    choose("view", COLECOVID_VIEW_DECODED);
    choose("source", COLECOVID_SOURCE_PATTERNS);
    choose("bank", 2);
    EXPECT_EQ(colecovid_tab_bank(tab_), 2);
}

TEST_F(VideoPageSession, VramBaseStepsWrapWithinTheSixteenK) {
    enter_vram_line("3F00");
    EXPECT_EQ(text_of("vramResult"), "$3F00");
    const struct {
        const char* button;
        int base;
        const char* result;
    } steps[] = {{"vramUp", 0x0000, "$0000"}, {"vramDown", 0x3F00, "$3F00"}, {"vramDown", 0x3E00, "$3E00"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.button);
        QTest::mouseClick(control<QPushButton>(step.button), Qt::LeftButton);
        EXPECT_EQ(colecovid_tab_vram_base(tab_), step.base);
        EXPECT_EQ(text_of("vramResult"), step.result);
        char first_row[8];
        std::snprintf(first_row, sizeof first_row, "%04X  ", step.base);
        EXPECT_EQ(text_of("vramHex").rfind(first_row, 0), 0u) << text_of("vramHex").substr(0, 60);
    }
}

TEST_F(VideoPageSession, PokesReportWhatTheyWroteOrWhyNot) {
    ASSERT_TRUE(refresh_until_status("Running;"));
    enter_vram_line("1800: 41 42");
    EXPECT_EQ(text_of("vramResult"), "The machine is running (stop it first).");
    EXPECT_EQ(control<QLineEdit>("vramInput")->text(), "1800: 41 42");  // kept, to try again when stopped

    pause_machine();
    const struct {
        const char* line;
        const char* result;
        bool is_input_emptied;
    } cases[] = {
        {"1800: 41 42", "wrote 2 bytes", true},
        {"1802: 43", "wrote 1 byte", true},
        {"18zz", "Not a poke line. Use an address, then optionally \":\" and hex bytes (1800: 41 42).", false},
        {"", "Not a poke line. Use an address, then optionally \":\" and hex bytes (1800: 41 42).", false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.line);
        enter_vram_line(each.line);
        EXPECT_EQ(text_of("vramResult"), each.result);
        EXPECT_EQ(control<QLineEdit>("vramInput")->text().isEmpty(), each.is_input_emptied || !each.line[0]);
    }
    uint8_t bytes[3] = {};
    colecodebug_vdp_read(dbg_, 0x1800, bytes, 3);
    EXPECT_EQ(bytes[0], 0x41);
    EXPECT_EQ(bytes[1], 0x42);
    EXPECT_EQ(bytes[2], 0x43);
    // The hex view moved to the poke and shows the bytes.
    EXPECT_EQ(text_of("vramHex").rfind("1800  41 42 43 ", 0), 0u) << text_of("vramHex").substr(0, 60);
}

// Pages come and go while the cartridge runs (the debugger window opened and closed): each frees its tab and turns
// its share of the capture off, and the machine keeps running. The sanitizer build checks that nothing leaks.
TEST_F(VideoPageSession, PagesComeAndGoWhileTheMachineRuns) {
    window_->resize(800, 600);
    for (int round = 0; round < 100; ++round) {
        QWidget* page = dbg_video_create(window_.get(), dbg_, QApplication::font(), QApplication::font());
        ASSERT_NE(page, nullptr);
        page->setGeometry(window_->rect());
        page->show();
        dbg_video_refresh(page, round % 2 == 0);
        auto* picture = page->findChild<QAbstractScrollArea*>(QStringLiteral("KorvaneZuColecoVideoPic"));
        QTest::mouseMove(picture->viewport(), QPoint(50 + round, 60));
        delete page;
    }
    const uint64_t frames = colecosession_frame_count(session_);
    EXPECT_TRUE(wait_for_frames(frames + 5));
    // The page made in SetUp still works, fitted to its panel.
    ASSERT_TRUE(refresh_until_status("Running;"));
    EXPECT_GE(colecovid_tab_effective_zoom(tab_), 1);
}

// A fitted picture follows the panel's size without waiting for a tick.
TEST_F(VideoPageSession, FittedPictureFollowsThePanelSize) {
    ASSERT_TRUE(refresh_until_status("Running;"));
    window_->resize(1500, 900);
    page_->setGeometry(window_->rect());
    QApplication::processEvents();
    const int roomy = colecovid_tab_effective_zoom(tab_);
    window_->resize(1200, 700);
    page_->setGeometry(window_->rect());
    QApplication::processEvents();
    int width = 0, height = 0;
    colecovid_tab_picture(tab_, &width, &height);
    EXPECT_LT(colecovid_tab_effective_zoom(tab_), roomy);
    EXPECT_LE(width, picture_->viewport()->width());
    EXPECT_LE(height, picture_->viewport()->height());
}

// No machine: the picture panel says why, the timing section says so, and nothing can be broken on.
TEST(VideoPageWithoutMachine, SaysThereIsNone) {
    QWidget window;
    window.resize(1100, 700);
    QWidget* page = dbg_video_create(&window, nullptr, QApplication::font(), QFont(QStringLiteral("Monospace")));
    ASSERT_NE(page, nullptr);
    page->setGeometry(window.rect());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    dbg_video_refresh(page, true);
    colecovid_tab* tab = dbg_video_tab(page);
    EXPECT_EQ(colecovid_tab_picture(tab, nullptr, nullptr), nullptr);
    EXPECT_STREQ(colecovid_tab_why(tab), "No machine is running, or no frame has been captured yet.");
    EXPECT_EQ(page->findChild<QPlainTextEdit*>(QStringLiteral("timingText"))->toPlainText(), "No machine");
    EXPECT_FALSE(page->findChild<QPushButton*>(QStringLiteral("breakOnWrites"))->isEnabled());
    auto* picture = page->findChild<QAbstractScrollArea*>(QStringLiteral("KorvaneZuColecoVideoPic"));
    QTest::mouseDClick(picture->viewport(), Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("message"))->text(),
              "Nothing to break on: pin or hover a tile or a sprite");
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("COLECO_KORVANE_PORT", "0", 1);
    setenv("COLECO_KORVANE_WEB_PORT", "0", 1);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
