// The debugger window over the real session and the real debugger, offscreen, with the demo cartridge running:
// a breakpoint set by clicking a listing row's gutter stops the machine there; Step Over runs a CALL as one step;
// register fields and flag boxes change the machine only while it is stopped; a watch's Break on Change stops only
// when a byte of its range changes, and Show in Memory selects the range; pokes and searches; the console page; F12
// hides the window and lets the debugger go idle; the environment hooks; pop-outs; the Breakpoints page's add row,
// boxes and buttons; symbol files and saves.
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTreeWidget>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <fstream>
#include <map>
#include <sstream>

#include "debugger/listing.h"
#include "debugger/z80dasm.h"
#include "tests/frontend/debugger_fixture.h"

namespace {

// Types into a field of the window and presses Enter there.
void enter_text(DebuggerWindow* window, const char* field_name, const QString& text) {
    // ASSERT_NE leaves by a plain return, so it ends only this helper: the calling test carries on
    // with the failure recorded and nothing typed.
    auto* field = window->findChild<QLineEdit*>(field_name);
    ASSERT_NE(field, nullptr) << field_name;
    field->setFocus();
    // keyClicks inserts at the cursor, so the old text has to go first. With an empty `text` only
    // Return is sent, which is how the register test submits an empty field.
    field->clear();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

// Finds the button by object name and sends it a real mouse click, so the test goes through the
// same signal as a user. As in enter_text, a missing button fails the test without ending it.
void click(DebuggerWindow* window, const char* button_name) {
    auto* button = window->findChild<QPushButton*>(button_name);
    ASSERT_NE(button, nullptr) << button_name;
    QTest::mouseClick(button, Qt::LeftButton);
}

// Picks the breakpoint address from the program's own execution history instead of fixing one, so
// the test doesn't depend on where the cartridge's loop lies. It then sets the breakpoint by
// mouse, runs into it and checks the stop record, status line, console and Run button against that
// address.
TEST_F(DebuggerWindowTest, ClickingARowsGutterSetsABreakpointTheMachineStopsAt) {
    DebuggerWindow* debugger = open_debugger();
    ASSERT_NE(debugger, nullptr);
    // Find an address the main loop runs again and again: the most frequent one in a few frames of history.
    colecodebug_history_enable(debugger_, 1);
    // The baseline is read after recording is on, so the five frames waited for all fall inside
    // the history.
    const uint64_t frames = colecosession_frame_count(session_);
    ASSERT_TRUE(wait_for_frames(frames + 5));
    stop(debugger);
    std::vector<colecodebug_hist> history(4000);
    const int count = colecodebug_history_copy(debugger_, history.data(), 4000);
    ASSERT_GT(count, 100);
    // Counts how often each PC occurs in the copied entries; only the first `count` elements of
    // the vector were filled.
    std::map<uint16_t, int> runs;
    for (int i = 0; i < count; ++i)
        ++runs[history[static_cast<size_t>(i)].pc];
    uint16_t hot = 0;
    // The strict comparison keeps the lowest address on a tie: with 3 runs at $8010 and 7 each at
    // $8020 and $8030, `hot` ends as $8020. The first lookup of runs[0] may insert a zero entry
    // during the loop, which a std::map allows without invalidating its iterators.
    for (const auto& [address, times] : runs) {
        if (times > runs[hot]) hot = address;
    }
    colecodebug_history_enable(debugger_, 0);

    debugger->set_current_page(DBGWIN_PAGE_DISASSEMBLY);
    enter_text(debugger, "jump_to", QString::asprintf("%04X", hot));
    EXPECT_FALSE(debugger->is_following_pc());
    ASSERT_FALSE(debugger->lines().empty());
    // The mouse click below aims at the top row, so that row must be the hot address before the
    // gutter is touched.
    ASSERT_EQ(debugger->lines()[0].address, hot);
    EXPECT_EQ(debugger->selected_line(), 0);

    DisasmView* view = debugger->disasm_view();
    // Half the gutter width and half a row height give the middle of row 0's gutter, away from the
    // edges, whatever the font size.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(DisasmView::gutter_width() / 2, view->row_height() / 2));
    EXPECT_TRUE(colecodebug_breakpoint_check(debugger_, hot));
    EXPECT_TRUE(debugger->lines()[0].has_breakpoint);

    // Read before the machine is resumed: a hot address is reached almost at once, and a serial
    // taken after F5 could already include the stop being waited for.
    const uint64_t serial = colecodebug_stop_serial(debugger_);
    QTest::keyClick(debugger, Qt::Key_F5);  // Run
    ASSERT_TRUE(wait_for_stop(serial));
    colecodebug_stop stop_record{};
    colecodebug_last_stop(debugger_, &stop_record);
    EXPECT_EQ(stop_record.kind, COLECODEBUG_STOP_EXEC);
    EXPECT_EQ(stop_record.pc, hot);
    // Refreshes the window by hand, so the status text and console can be checked now instead of
    // after the next timer tick.
    debugger->tick();
    const QString expected = QString::asprintf("breakpoint: exec $%04X", hot);
    EXPECT_EQ(debugger->status_text(), "Stopped: " + expected);
    EXPECT_NE(QString::fromStdString(debugger->console().output).indexOf(QString::fromUtf8("\xE2\x80\x94 ") + expected),
              -1);
    EXPECT_EQ(debugger->findChild<QPushButton*>("run")->text(), "Run (F5)");

    // The gutter again takes it away.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(DisasmView::gutter_width() / 2, view->row_height() / 2));
    EXPECT_FALSE(colecodebug_breakpoint_check(debugger_, hot));
}

TEST_F(DebuggerWindowTest, StepOverRunsACallAsOneStep) {
    DebuggerWindow* debugger = open_debugger();
    ASSERT_NE(debugger, nullptr);
    stop(debugger);
    // Step into until the next instruction is a CALL.
    z80dasm_insn insn{};
    int steps = 0;
    // Single-steps through the debugger API, at most 50000 times. The rfind call with position 0
    // is a prefix test, so conditional calls match as well; one that isn't taken also continues at
    // the next instruction, and the check after the step holds either way.
    for (; steps < 50000; ++steps) {
        colecodebug_disassemble(debugger_, pc(), &insn);
        if (std::string(insn.text).rfind("CALL", 0) == 0) break;
        // Each step needs its own serial, taken before the step, or the wait could be satisfied by
        // the previous stop.
        const uint64_t serial = colecodebug_stop_serial(debugger_);
        colecodebug_step_into(debugger_);
        ASSERT_TRUE(colecodebug_wait_stop(debugger_, serial, 2000));
    }
    ASSERT_LT(steps, 50000) << "no CALL reached";
    // The loop breaks right after decoding, so `insn` still describes the instruction at this
    // address and its length can be used below.
    const uint16_t call = pc();
    // The steps above bypassed the window, so it has to catch up with the machine before it gets
    // the key.
    debugger->resync();
    debugger->set_current_page(DBGWIN_PAGE_DISASSEMBLY);
    const uint64_t serial = colecodebug_stop_serial(debugger_);
    QTest::keyClick(debugger, Qt::Key_F8);
    ASSERT_TRUE(wait_for_stop(serial));
    // The step must end just past the CALL, not inside the subroutine: a three-byte CALL at $8123
    // has to stop at $8126. The cast wraps the sum to 16 bits as the PC does.
    EXPECT_EQ(pc(), static_cast<uint16_t>(call + insn.length)) << std::hex << call << " " << insn.text;
    colecodebug_stop stop_record{};
    colecodebug_last_stop(debugger_, &stop_record);
    EXPECT_EQ(stop_record.kind, COLECODEBUG_STOP_TARGET);
    // The listing follows the PC: its PC row is the instruction after the call.
    debugger->resync();
    bool is_pc_row_shown = false;
    for (const colecodebug_line& line : debugger->lines())
        is_pc_row_shown |= line.is_pc && line.address == pc();
    EXPECT_TRUE(is_pc_row_shown);
}

TEST_F(DebuggerWindowTest, RegistersAndFlagsChangeOnlyWhileStopped) {
    DebuggerWindow* debugger = open_debugger();
    ASSERT_NE(debugger, nullptr);
    // Tried while the machine runs: the edit must be refused with a message. The same text is
    // accepted further down, once the machine is stopped.
    enter_text(debugger, "reg_BC", "1234");
    EXPECT_EQ(debugger->toast(), "Stop the machine first to change a register");

    stop(debugger);
    // Snapshot from before the edits. It supplies HL for the expression case and the values that
    // SP and IM must keep.
    adamcore_regs before{};
    colecodebug_get_regs(debugger_, &before);
    struct edit_case {
        const char* field;
        const char* text;
        const char* toast;  // null: accepted
    };
    // The first four edits are accepted and the last three refused. Plain digits are hex, # marks
    // decimal, and an expression may name registers: "hl+1" is evaluated against the current HL,
    // which no earlier case changes, so the snapshot still gives the expected result.
    const edit_case cases[] = {
        {"reg_BC", "1234", nullptr}, {"reg_DE", "#100", nullptr},   {"reg_IX", "hl+1", nullptr},
        {"reg_IY", "$beefh", nullptr}, {"reg_SP", "zz!", "Not a number (hex, # decimal, or an expression)"},
        {"reg_SP", "", "Type a value"}, {"reg_IM", "3", "IM is 0, 1 or 2"},
    };
    for (const edit_case& c : cases) {
        enter_text(debugger, c.field, c.text);
        // Accepted edits aren't judged by their toast; the register values read back after the
        // loop show whether they worked.
        if (c.toast) {
            EXPECT_EQ(debugger->toast(), c.toast) << c.field << " " << c.text;
        }
    }
    adamcore_regs after{};
    colecodebug_get_regs(debugger_, &after);
    EXPECT_EQ(after.b << 8 | after.c, 0x1234);
    EXPECT_EQ(after.d << 8 | after.e, 100);
    // The cast makes the expected value wrap like the 16-bit register: with HL at $FFFF, IX
    // becomes $0000.
    EXPECT_EQ(after.ix, static_cast<uint16_t>((before.h << 8 | before.l) + 1));
    EXPECT_EQ(after.iy, 0xBEEF);
    // SP had two refused edits and IM one, and neither may have changed its register.
    EXPECT_EQ(after.sp, before.sp);
    EXPECT_EQ(after.im, before.im);
    EXPECT_EQ(debugger->findChild<QLineEdit*>("reg_BC")->text(), "1234");

    auto* zero = debugger->findChild<QCheckBox*>("flag_Z");
    ASSERT_NE(zero, nullptr);
    // Bit 6 of F is the Z80's zero flag. The test reads its present state and expects the opposite
    // after the click, so it works whichever way the flag stood.
    const bool was_set = (after.f & 0x40) != 0;
    QTest::mouseClick(zero, Qt::LeftButton);
    colecodebug_get_regs(debugger_, &after);
    EXPECT_EQ((after.f & 0x40) != 0, !was_set);

    // The machine now runs, and resync makes the window notice before the click. The box must then
    // refuse the change with a message.
    debugger->run_or_stop();  // running again
    debugger->resync();
    QTest::mouseClick(zero, Qt::LeftButton);
    EXPECT_EQ(debugger->toast(), "Stop the machine first to change a flag");
}

TEST_F(DebuggerWindowTest, AWatchBreaksOnlyWhenItsBytesChangeAndShowsInMemory) {
    DebuggerWindow* debugger = open_debugger();
    ASSERT_NE(debugger, nullptr);
    debugger->set_current_page(DBGWIN_PAGE_WATCHES);
    // No watch exists yet, so the button has nothing to act on and must say so.
    click(debugger, "watch_break");
    EXPECT_EQ(debugger->toast(), "Select a watch that resolves to an address");
    enter_text(debugger, "watch_field", "7000-70ff");
    auto* list = debugger->findChild<QListWidget*>("watch_list");
    ASSERT_EQ(list->count(), 1);
    // A new watch becomes the current row, which is why the next click on the button needs no
    // selection first.
    EXPECT_EQ(list->currentRow(), 0);
    click(debugger, "watch_break");
    EXPECT_EQ(debugger->toast(), "Breaking when it changes");
    colecodebug_bp breakpoints[4];
    ASSERT_EQ(colecodebug_breakpoint_list(debugger_, breakpoints, 4), 1);
    EXPECT_EQ(breakpoints[0].type, COLECODEBUG_BP_WRITE);
    EXPECT_EQ(breakpoints[0].lo, 0x7000);
    EXPECT_EQ(breakpoints[0].hi, 0x70FF);
    // A write breakpoint alone would stop at each store into the range. This condition drops
    // stores that leave the byte as it was, which the loop below confirms on real stops.
    EXPECT_STREQ(breakpoints[0].condition, "value != old");

    // The demo writes its variables every frame, many of them with the value they already had: every stop is a
    // change.
    for (int stops = 0; stops < 5; ++stops) {
        // Resuming may bring the next stop within the same frame, so the serial is read first on
        // each round.
        const uint64_t serial = colecodebug_stop_serial(debugger_);
        colecodebug_resume(debugger_);
        ASSERT_TRUE(wait_for_stop(serial));
        colecodebug_stop stop_record{};
        colecodebug_last_stop(debugger_, &stop_record);
        EXPECT_EQ(stop_record.kind, COLECODEBUG_STOP_WRITE);
        EXPECT_GE(stop_record.address, 0x7000);
        EXPECT_LE(stop_record.address, 0x70FF);
        EXPECT_NE(stop_record.value, stop_record.old_value);
    }
    debugger->resync();

    click(debugger, "watch_show");
    EXPECT_EQ(debugger->current_page(), DBGWIN_PAGE_MEMORY);
    EXPECT_EQ(debugger->memory_base(), 0x7000);
    auto* memory = debugger->findChild<QPlainTextEdit*>("memory_view");
    // The machine is still stopped from the last round of the loop, so the byte read from $7000
    // for the comparison can't change after the view was filled.
    const QString selected = memory->textCursor().selectedText();
    EXPECT_TRUE(selected.startsWith(QString::asprintf("%02X ", [&] {
        uint8_t byte = 0;
        colecodebug_read_mem(debugger_, 0x7000, &byte, 1);
        return byte;
    }()))) << selected.toStdString();
    // Each byte takes two digits and a space, so 256 bytes come to about 768 characters. Exceeding
    // 720, the size of fifteen rows of sixteen bytes, means the selection reaches into the last
    // row.
    EXPECT_GT(selected.size(), 16 * 3 * 15) << "the whole 256 bytes are selected";
}

TEST_F(DebuggerWindowTest, PokesAndSearchesNeedTheStoppedMachine) {
    DebuggerWindow* debugger = open_debugger();
    ASSERT_NE(debugger, nullptr);
    debugger->set_current_page(DBGWIN_PAGE_MEMORY);
    enter_text(debugger, "memory_poke", "7300 12 34");
    EXPECT_EQ(debugger->toast(), "Stop the machine first to change its memory");
    enter_text(debugger, "search_field", "3E");
    EXPECT_EQ(debugger->toast(), "Stop the machine to search its memory.");

    stop(debugger);
    // The first poke mixes the separators and number forms: plain hex, $ for hex and # for
    // decimal, split by a comma or a space. In the third case "100" is hex, thus 256 and too big
    // for a byte; the last has an address but no value.
    const struct {
        const char* text;
        const char* toast;
    } pokes[] = {
        {"7300 12,$34 #16", "Wrote 3 bytes at $7300"},
        {"nowhere 12", "Not an address or label"},
        {"7300 100", "A value is a byte (00-FF)"},
        {"7300", "A value is a byte (00-FF)"},
    };
    for (const auto& poke : pokes) {
        enter_text(debugger, "memory_poke", poke.text);
        EXPECT_EQ(debugger->toast(), poke.toast) << poke.text;
    }
    uint8_t bytes[3] = {};
    // Read back after the refused pokes too, so this also shows that "7300 100" left the $12 at
    // $7300 alone.
    colecodebug_read_mem(debugger_, 0x7300, bytes, 3);
    EXPECT_EQ(bytes[0], 0x12);
    EXPECT_EQ(bytes[1], 0x34);
    EXPECT_EQ(bytes[2], 16);

    // The console's 1 KiB of RAM shows at $6000-$7FFF eight times: the search wraps to $0000 and meets $6300 first,
    // then goes on after it.
    enter_text(debugger, "search_field", "12 34 10");
    EXPECT_EQ(debugger->toast(), "Found at $6300");
    // The view's base isn't the match itself but the start of the block that holds it, so $6300 is
    // shown from $6000.
    EXPECT_EQ(debugger->memory_base(), 0x6000);
    click(debugger, "find_next");
    // The copies lie $400 apart, so the next match after $6300 is $6700, and searching backwards
    // from there returns to the first.
    EXPECT_EQ(debugger->toast(), "Found at $6700");
    click(debugger, "find_previous");
    EXPECT_EQ(debugger->toast(), "Found at $6300");
    enter_text(debugger, "memory_goto", "no such place");
    EXPECT_EQ(debugger->toast(), "Not an address, label or range");
}

TEST_F(DebuggerWindowTest, TheConsolePageRunsCommandsAndNotesStops) {
    DebuggerWindow* debugger = open_debugger();
    ASSERT_NE(debugger, nullptr);
    EXPECT_EQ(debugger->current_page(), DBGWIN_PAGE_CONSOLE);
    enter_text(debugger, "console_input", "stop");
    // The stop may already have happened when this line runs or may still be on its way. The first
    // test covers the one case and the wait from serial 0 the other.
    ASSERT_TRUE(colecodebug_is_paused(debugger_) || wait_for_stop(0));
    enter_text(debugger, "console_input", "print 2+3");
    // A reference, not a copy, so the checks see text that later commands add.
    const std::string& output = debugger->console().output;
    EXPECT_EQ(output.rfind("ColecoVision debugger console.", 0), 0u);
    EXPECT_NE(output.find("> print 2+3"), std::string::npos);
    auto* input = debugger->findChild<QLineEdit*>("console_input");
    QTest::keyClick(input, Qt::Key_Up);
    EXPECT_EQ(input->text(), "print 2+3");
    input->setText("disas");
    QTest::keyClick(input, Qt::Key_Tab);
    EXPECT_EQ(input->text(), "disasm ");
    EXPECT_TRUE(input->hasFocus()) << "Tab completes instead of moving the focus";

    // Past its limit the output loses its oldest text; the view follows it exactly, not only by appending.
    auto* view = debugger->findChild<QPlainTextEdit*>("console_output");
    int trims = 0;
    // Without trimming, each command only makes the output longer, so a smaller size after a
    // command means old text was dropped. Two such drops are wanted, so the view is also checked
    // after it has already been rebuilt once; the 2000 tries keep the loop finite.
    for (int i = 0; trims < 2 && i < 2000; ++i) {
        const size_t before = debugger->console().output.size();
        enter_text(debugger, "console_input", "help");
        trims += debugger->console().output.size() < before ? 1 : 0;
    }
    ASSERT_EQ(trims, 2);
    QString expected = QString::fromStdString(debugger->console().output);
    // The view's plain text has no carriage returns and doesn't show the output's final newline,
    // so both are removed before comparing.
    expected.remove('\r');
    if (expected.endsWith('\n')) expected.chop(1);
    EXPECT_LT(debugger->console().output.size(), COLECOCONSOLE_OUTPUT_MAX_CHARS);
    // Compares inside EXPECT_TRUE so that a failure prints the two sizes and not both long texts.
    EXPECT_TRUE(view->toPlainText() == expected) << "the view shows " << view->toPlainText().size()
                                                 << " characters, the output has " << expected.size();
}

TEST_F(DebuggerWindowTest, F12HidesTheWindowAndTheDebuggerGoesIdle) {
    DebuggerWindow* debugger = open_debugger();
    ASSERT_NE(debugger, nullptr);
    debugger->set_current_page(DBGWIN_PAGE_TRACE);
    // Recording is switched on from the page's box and history through the API, so hiding the
    // window has both to turn off, along with a stopped machine to resume.
    QTest::mouseClick(debugger->findChild<QCheckBox*>("trace_record"), Qt::LeftButton);
    EXPECT_TRUE(colecodebug_trace_enabled(debugger_));
    colecodebug_history_enable(debugger_, 1);
    stop(debugger);
    EXPECT_TRUE(colecodebug_engaged(debugger_));

    QTest::keyClick(debugger, Qt::Key_F12);
    EXPECT_FALSE(debugger->isVisible());
    EXPECT_FALSE(coleco_debugger_visible());
    EXPECT_FALSE(colecodebug_trace_enabled(debugger_));
    EXPECT_FALSE(colecodebug_history_enabled(debugger_));
    // The debugger doesn't have to disengage at the moment of hiding, so this polls for about two
    // seconds while the event loop keeps running.
    for (int waited = 0; colecodebug_engaged(debugger_) && waited < 2000; waited += 5)
        QTest::qWait(5);
    EXPECT_FALSE(colecodebug_engaged(debugger_)) << "frames run the plain way again";
    // The machine was stopped before F12, so new frames show that hiding the window also resumed
    // it.
    const uint64_t frames = colecosession_frame_count(session_);
    EXPECT_TRUE(wait_for_frames(frames + 10)) << "the machine runs";

    // F12 in the main window brings it back, and the menu item hides it again.
    QTest::keyClick(window_->picture(), Qt::Key_F12);
    EXPECT_TRUE(coleco_debugger_visible());
    window_->action_for(FRONTEND_CMD_DEBUGGER)->trigger();
    EXPECT_FALSE(coleco_debugger_visible());
}

TEST_F(DebuggerWindowTest, RunToCursorWantsALineAndOnePageStaysDocked) {
    DebuggerWindow* debugger = open_debugger();
    ASSERT_NE(debugger, nullptr);
    stop(debugger);
    // Serial and PC from before the two refused commands; both must be unchanged afterwards, which
    // shows that neither let the machine run even briefly.
    const uint64_t serial = colecodebug_stop_serial(debugger_);
    const uint16_t stopped_at = pc();
    click(debugger, "run_to_cursor");
    EXPECT_EQ(debugger->toast(), "Select a line in the Disassembly to run to");
    QTest::keyClick(debugger, Qt::Key_F9);
    EXPECT_EQ(debugger->toast(), "Select a line in the Disassembly first");
    EXPECT_EQ(colecodebug_stop_serial(debugger_), serial);
    EXPECT_EQ(pc(), stopped_at);
    EXPECT_TRUE(colecodebug_is_paused(debugger_));

    // Starts at 1 to leave the console docked. With the other pages out it is the only tab, and
    // popping it out as well must be refused.
    for (int page = 1; page < DBGWIN_PAGE_COUNT; ++page)
        EXPECT_TRUE(debugger->pop_out(page)) << page;
    EXPECT_EQ(debugger->tabs()->count(), 1);
    EXPECT_FALSE(debugger->pop_out(DBGWIN_PAGE_CONSOLE)) << "the last docked page stays";
    QWidget* memory = debugger->popout_window(DBGWIN_PAGE_MEMORY);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->objectName(), "KorvaneZuColecoDbgPop");
    EXPECT_EQ(memory->windowTitle(), "ColecoVision Debugger - Memory");
    QTest::mouseClick(memory->findChild<QPushButton*>("dock"), Qt::LeftButton);
    EXPECT_FALSE(debugger->is_popped_out(DBGWIN_PAGE_MEMORY));
    // Closing a pop-out docks its page just as its Dock button does.
    debugger->popout_window(DBGWIN_PAGE_SOUND)->close();
    EXPECT_FALSE(debugger->is_popped_out(DBGWIN_PAGE_SOUND));
    // The console plus the two pages docked again. Memory must stand before Sound in the tab row.
    ASSERT_EQ(debugger->tabs()->count(), 3);
    EXPECT_EQ(debugger->tabs()->tabText(1), "Memory");
    EXPECT_EQ(debugger->tabs()->tabText(2), "Sound");

    // F12 in a pop-out hides the debugger with all its pop-outs, and the machine runs; showing brings them back.
    QWidget* video = debugger->popout_window(DBGWIN_PAGE_VIDEO);
    ASSERT_NE(video, nullptr);
    // The key goes to the pop-out itself, so that window has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(video));
    QTest::keyClick(video, Qt::Key_F12);
    EXPECT_FALSE(coleco_debugger_visible());
    EXPECT_FALSE(video->isVisible());
    EXPECT_FALSE(colecodebug_pause_requested(debugger_));
    window_->run_command(FRONTEND_CMD_DEBUGGER);
    EXPECT_TRUE(video->isVisible());
}

// The Video page inside the window: the timer fills its picture while the machine runs, and a clicked pixel is
// explained in the Pixel section.
TEST_F(DebuggerWindowTest, TheVideoPageExplainsAClickedPixel) {
    DebuggerWindow* debugger = open_debugger();
    ASSERT_NE(debugger, nullptr);
    debugger->set_current_page(DBGWIN_PAGE_VIDEO);
    auto* page = debugger->findChild<QWidget*>("KorvaneZuColecoVideoPage");
    ASSERT_NE(page, nullptr);
    auto* picture = page->findChild<QAbstractScrollArea*>("KorvaneZuColecoVideoPic");
    auto* pixel_text = page->findChild<QPlainTextEdit*>("pixelText");
    auto* status = page->findChild<QLabel*>("status");
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(pixel_text, nullptr);
    ASSERT_NE(status, nullptr);
    // The picture is filled by the window's timer, not by opening the page, so the test waits
    // until the status describes a frame.
    ASSERT_TRUE(QTest::qWaitFor([&] { return status->text().contains("lines"); }, 5000)) << status->text().toStdString();
    const QString hint = pixel_text->toPlainText();
    EXPECT_TRUE(hint.startsWith("Move over the picture to inspect a pixel.")) << hint.toStdString();
    // A scroll area takes its mouse events on the viewport, so the click goes there and the point
    // is in viewport coordinates.
    QTest::mouseClick(picture->viewport(), Qt::LeftButton, {}, QPoint(120, 90));
    const QString explanation = pixel_text->toPlainText();
    EXPECT_TRUE(explanation.startsWith("Picture pixel ")) << explanation.toStdString();
    EXPECT_NE(explanation.indexOf("VDP pixel"), -1) << explanation.toStdString();
    // The window's timer keeps the page following the running machine (its status names the frame shown).
    const QString shown = status->text();
    // Nothing stopped the machine in this test, so the status must change without further input.
    EXPECT_TRUE(QTest::qWaitFor([&] { return status->text() != shown; }, 3000)) << shown.toStdString();
}

TEST_F(DebuggerWindowTest, TheEnvironmentHooksSetUpTheWindow) {
    // The variables are set before the window opens because opening is when they take effect.
    // "registers" is expected to land on the Disassembly page.
    setenv("COLECO_DEBUGGER_TAB", "registers", 1);
    setenv("COLECO_POPOUT", "mem", 1);
    // The spaces and empty items are deliberate: the list must yield two watches, "7000" and "sp".
    setenv("COLECO_WATCH", " 7000 , sp,, ", 1);
    setenv("COLECO_DEBUGGER_MEM_GOTO", "7010-701f", 1);
    setenv("COLECO_MEM_GOTO", "8000", 1);  // the long name wins
    setenv("COLECO_WATCH_BREAK", "7000-70ff", 1);
    DebuggerWindow* debugger = open_debugger();
    // Cleared before the first assertion, because a failing ASSERT would leave the test here and
    // the variables would then affect later tests in the same process.
    for (const char* name : {"COLECO_DEBUGGER_TAB", "COLECO_POPOUT", "COLECO_WATCH", "COLECO_DEBUGGER_MEM_GOTO",
                             "COLECO_MEM_GOTO", "COLECO_WATCH_BREAK"})
        unsetenv(name);
    ASSERT_NE(debugger, nullptr);
    EXPECT_EQ(debugger->current_page(), DBGWIN_PAGE_DISASSEMBLY);
    EXPECT_TRUE(debugger->is_popped_out(DBGWIN_PAGE_MEMORY));
    ASSERT_EQ(colecowatch_count(), 2);
    char text[64];
    colecowatch_text(1, text, sizeof text);
    EXPECT_STREQ(text, "sp");
    // $7010 is shown from $7000, as on the Memory page. Had COLECO_MEM_GOTO been used, the base
    // would lie near $8000.
    EXPECT_EQ(debugger->memory_base(), 0x7000);
    colecodebug_bp breakpoints[2];
    ASSERT_EQ(colecodebug_breakpoint_list(debugger_, breakpoints, 2), 1);
    EXPECT_EQ(breakpoints[0].type, COLECODEBUG_BP_WRITE);
    EXPECT_EQ(breakpoints[0].hi, 0x70FF);
}

TEST_F(DebuggerWindowTest, TheBreakpointsPageAddsEnablesAndRemoves) {
    DebuggerWindow* debugger = open_debugger();
    ASSERT_NE(debugger, nullptr);
    debugger->set_current_page(DBGWIN_PAGE_BREAKPOINTS);
    auto* list = debugger->findChild<QTreeWidget*>("breakpoint_list");
    auto* type = debugger->findChild<QComboBox*>("breakpoint_type");
    auto* start = debugger->findChild<QLineEdit*>("breakpoint_start");
    auto* end = debugger->findChild<QLineEdit*>("breakpoint_end");
    auto* condition = debugger->findChild<QLineEdit*>("breakpoint_condition");
    EXPECT_TRUE(debugger->findChild<QLabel*>("breakpoint_empty")->isVisibleTo(debugger));

    type->setCurrentIndex(2);  // Write
    start->setText("7000");
    end->setText("70ff");
    // An unfinished expression: the add must be refused as a whole, leaving no row behind.
    condition->setText("value == (");
    click(debugger, "breakpoint_add");
    EXPECT_EQ(debugger->toast(), "expression expected") << "the condition's own error";
    EXPECT_EQ(list->topLevelItemCount(), 0);
    // Only the condition is corrected here; the refused add has to have left the type and both
    // addresses in place for the next click to work.
    condition->setText("value > 3");
    click(debugger, "breakpoint_add");
    type->setCurrentIndex(5);  // Port out
    EXPECT_EQ(start->placeholderText(), "port, e.g. FC");
    // A port number is a single byte, so $1FF is out of range and must be refused.
    start->setText("1ff");
    click(debugger, "breakpoint_add");
    EXPECT_EQ(debugger->toast(), "Not a port (00-FF)");
    start->setText("be");
    click(debugger, "breakpoint_add");
    // Of the four clicks on Add two were refused, so exactly two rows remain, in the order they
    // were added.
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(2), "$7000-$70FF");
    EXPECT_EQ(list->topLevelItem(0)->text(3), "value > 3");
    EXPECT_EQ(list->topLevelItem(1)->text(1), "Port out");
    EXPECT_EQ(list->topLevelItem(1)->text(2), "$BE");
    EXPECT_FALSE(debugger->findChild<QLabel*>("breakpoint_empty")->isVisibleTo(debugger));

    // Changing the item's check state raises the same signal as a user's click on the box, and the
    // core's own list must then show the breakpoint disabled.
    list->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    colecodebug_bp breakpoints[4];
    ASSERT_EQ(colecodebug_breakpoint_list(debugger_, breakpoints, 4), 2);
    EXPECT_FALSE(breakpoints[0].enabled);
    // Selects the port row, so the write breakpoint must be the one that survives the removal.
    list->setCurrentItem(list->topLevelItem(1));
    click(debugger, "breakpoint_remove");
    ASSERT_EQ(colecodebug_breakpoint_list(debugger_, breakpoints, 4), 1);
    EXPECT_EQ(breakpoints[0].type, COLECODEBUG_BP_WRITE);
    click(debugger, "breakpoint_clear_all");
    EXPECT_EQ(list->topLevelItemCount(), 0);
}

TEST_F(DebuggerWindowTest, SymbolsAndSavesReportWhatTheyDid) {
    DebuggerWindow* debugger = open_debugger();
    ASSERT_NE(debugger, nullptr);
    const std::string symbols = (root_ / "demo.sym").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(symbols) << "7000 frames\n7010 stars\n";
    debugger->load_symbols_from(QString::fromStdString(symbols));
    EXPECT_EQ(debugger->toast(), "2 labels from " + symbols);
    EXPECT_NE(debugger->console().output.find("2 labels from " + symbols), std::string::npos);
    uint16_t address = 0;
    EXPECT_TRUE(colecodebug_symbol_find(debugger_, "stars", &address));
    // A label works wherever an address goes: the Memory page's Go to.
    debugger->set_current_page(DBGWIN_PAGE_MEMORY);
    enter_text(debugger, "memory_goto", "stars");
    // The label stands for $7010, and the view again starts at $7000.
    EXPECT_EQ(debugger->memory_base(), 0x7000);
    click(debugger, "symbols_clear");
    EXPECT_EQ(debugger->toast(), "Symbols cleared (the OS7 names stay)");
    // A loaded label is gone after clearing, while a built-in name is still found.
    EXPECT_FALSE(colecodebug_symbol_find(debugger_, "stars", &address));
    EXPECT_TRUE(colecodebug_symbol_find(debugger_, "WRITE_VRAM", &address));
    const std::string empty = (root_ / "empty.sym").string();
    // A file that holds only a comment gives no labels, and the window must report that instead of
    // a count of zero.
    std::ofstream(empty) << "; nothing here\n";
    debugger->load_symbols_from(QString::fromStdString(empty));
    EXPECT_EQ(debugger->toast(), "No symbols found in " + empty);

    const std::string saved = (root_ / "regs.txt").string();
    // Tried while the machine runs: the save is refused with a message, and no file, not even an
    // empty one, may be left behind.
    debugger->save_to(3, QString::fromStdString(saved));
    EXPECT_NE(debugger->toast().find("nothing to save"), std::string::npos) << debugger->toast();
    EXPECT_FALSE(std::filesystem::exists(saved));
    stop(debugger);
    debugger->save_to(3, QString::fromStdString(saved));
    EXPECT_EQ(debugger->toast(), "Saved " + saved);
    std::stringstream text;
    // Reads the whole file back into one string, so the check doesn't depend on which line holds
    // the PC.
    text << std::ifstream(saved).rdbuf();
    EXPECT_NE(text.str().find("PC="), std::string::npos);
}

}  // namespace

KZ_DEBUGGER_WINDOW_TEST_MAIN
