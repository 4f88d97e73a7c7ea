// The debugger window's Console, Memory, Breakpoints, Watches and Symbols pages (see debugger_window.h).
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>

#include "debugger/memtools.h"
#include "debugger/reports.h"
#include "frontend/debugger_window.h"

namespace {

// Size of the error buffers passed to colecodebug_breakpoint_add. The callers zero the buffer
// first, so one left untouched reads as empty and they fall back to a general message.
constexpr int MESSAGE_CHARS = 512;
constexpr int LINE_CHARS = 256;
// Capacity of the index buffer in refresh_symbols. The loop there reads one index per counted
// symbol, so it relies on the returned count staying within this limit.
constexpr int SYMBOLS_SHOWN_MAX = 20000;
// Number of leading console characters kept as a fingerprint. refresh_console compares them to
// learn whether the start of the output has been cut off since the last refresh.
constexpr size_t CONSOLE_HEAD_CHARS = 96;

// Read-only view shared by the console, memory and symbol pages. Wrapping is off so that columns
// stay aligned under the fixed font and one line of text stays one row on screen.
QPlainTextEdit* make_text_view(QWidget* parent, const QFont& font) {
    auto* view = new QPlainTextEdit(parent);
    view->setReadOnly(true);
    view->setFont(font);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    // These views have their whole text replaced again and again; an undo history would only store
    // copies of text nobody can edit.
    view->setUndoRedoEnabled(false);
    return view;
}

// The object name is separate from the caption, so a lookup by name still works after the visible
// text changes.
QPushButton* make_button(const char* text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(name);
    return button;
}

QLineEdit* make_field(const char* cue, const char* name, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(QString::fromUtf8(cue));
    field->setObjectName(name);
    return field;
}

// Sets the text of a view, keeping it scrolled to the end when it was at the end and where it was otherwise.
void set_view_text(QPlainTextEdit* view, const QString& text, bool is_follow_end) {
    QScrollBar* bar = view->verticalScrollBar();
    // Read before setPlainText, which moves the scroll bar; afterwards the old position can no
    // longer be found.
    const bool was_at_end = bar->value() >= bar->maximum();
    const int position = bar->value();
    view->setPlainText(text);
    // When the new text is shorter than the old, the scroll bar clamps the saved position to its
    // own maximum, so no range check is needed.
    bar->setValue(is_follow_end && was_at_end ? bar->maximum() : position);
}

// Carries the region table and its length through the untyped user pointer of the region_name
// callback. Only the first count entries are filled.
struct map_regions {
    colecodebug_region regions[COLECODEBUG_MAP_MAX_REGIONS];
    int count;
};

// Callback for dbgwin_memory_text; user must point to a live map_regions. The first region holding
// the address wins, both ends included, so $7FFF belongs to a region that ends at $7FFF. An
// address in no region gives an empty name.
std::string region_name(void* user, uint16_t address) {
    const auto* map = static_cast<const map_regions*>(user);
    for (int i = 0; i < map->count; ++i) {
        if (address >= map->regions[i].first && address <= map->regions[i].last) return map->regions[i].name;
    }
    return {};
}

}  // namespace

// --- Console ----------------------------------------------------------------------------------------------------------

QWidget* DebuggerWindow::build_console_page() {
    // The page is made without a parent, so whoever receives it must give it one or delete it. The
    // widgets made with page as their parent are deleted along with it.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    console_output_ = make_text_view(page, fixed_font_);
    console_output_->setObjectName("console_output");
    layout->addWidget(console_output_, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(">", page));
    console_input_ =
        make_field("help, step, over, break 8010, bpw 7000 value == $ff, mem 7000, watch, video, ...", "console_input",
                   page);
    console_input_->setFont(fixed_font_);
    // Lets the window see key presses before the line edit does. Without it Tab would move the
    // focus away instead of completing a command as the banner promises.
    console_input_->installEventFilter(this);
    connect(console_input_, &QLineEdit::returnPressed, this, &DebuggerWindow::console_enter);
    row->addWidget(console_input_, 1);
    layout->addLayout(row);
    // The greeting goes into the console's own output buffer and not into the widget, so it
    // appears through refresh_console like any command's answer and counts towards the characters
    // already shown.
    colecoconsole_append(&console_,
                         "ColecoVision debugger console. Type 'help' for every command; Tab completes, Up/Down "
                         "recall.\r\n");
    return page;
}

// Runs one typed line. The input is copied before it is cleared, and the output is refreshed
// whatever the command returned, since a command that needs no resync can still have printed
// something.
void DebuggerWindow::console_enter() {
    const std::string line = console_input_->text().toStdString();
    console_input_->clear();
    if (colecoconsole_enter(&console_, debugger_, line)) {
        // A stop the command itself made is already in its answer.
        console_noted_serial_ = colecodebug_stop_serial(debugger_);
        resync();
    }
    refresh_console();
}

// Brings the view in line with console_.output in one of three ways: nothing to do, append the new
// tail, or replace everything. With 100 characters shown and 130 now present behind the same head,
// only the text from offset 100 is added; if the head differs, the whole text is set again.
void DebuggerWindow::refresh_console() {
    if (!console_output_) return;
    const std::string& output = console_.output;
    // The output loses its oldest text past its limit: then its start differs from what was shown, and the view is
    // redone rather than appended to.
    const bool is_same_start = output.compare(0, console_shown_head_.size(), console_shown_head_) == 0;
    // Both the length and the head have to match for the output to count as already shown. Length
    // alone would miss a trim that new text has made up for.
    if (output.size() == console_shown_chars_ && is_same_start) return;
    // An empty QTextDocument still reports one character, its final paragraph mark, so a count
    // above 1 means there is text to append to.
    if (output.size() > console_shown_chars_ && console_shown_chars_ > 0 && is_same_start &&
        console_output_->document()->characterCount() > 1) {
        // Only new text: append it without redoing the whole document.
        QString added = QString::fromStdString(output.substr(console_shown_chars_));
        // Carriage returns are dropped only from the displayed copy. console_shown_chars_ counts
        // characters of the raw output, so it must not be compared with the length of the
        // document.
        added.remove('\r');
        if (added.endsWith('\n')) added.chop(1);
        // A cursor made on the document can insert although the view is read-only, and the text
        // already there does not have to be set again.
        QTextCursor cursor(console_output_->document());
        cursor.movePosition(QTextCursor::End);
        // Puts back the line break that was chopped from the end of the text shown before. After
        // "a\n" the view holds "a"; when "b\n" arrives, "\nb" is inserted and the view holds two
        // lines with no blank one below.
        cursor.insertText(added.startsWith('\n') || console_output_->toPlainText().endsWith('\n') ? added
                                                                                                  : "\n" + added);
    } else {
        QString text = QString::fromStdString(output);
        text.remove('\r');
        // One final line break is removed so the view does not end in an empty row.
        if (text.endsWith('\n')) text.chop(1);
        console_output_->setPlainText(text);
    }
    console_shown_chars_ = output.size();
    // Taken from the raw output after each update. While the output is shorter than the limit the
    // head is simply all of it, and the comparison uses the head's own size, so growing text still
    // matches.
    console_shown_head_ = output.substr(0, CONSOLE_HEAD_CHARS);
    // New console text scrolls to the end even if the user had scrolled up, unlike set_view_text,
    // which keeps the position.
    console_output_->verticalScrollBar()->setValue(console_output_->verticalScrollBar()->maximum());
}

// --- Memory -----------------------------------------------------------------------------------------------------------

QWidget* DebuggerWindow::build_memory_page() {
    // The page's controls share three fields: memory_base_ is the first address shown, and
    // memory_select_lo_ and memory_select_hi_ are the highlighted range, or -1 for none. A control
    // changes these and then has refresh_memory draw the result.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Go to", page));
    memory_goto_ = make_field("7000 / label / 7000-70ff", "memory_goto", page);
    connect(memory_goto_, &QLineEdit::returnPressed, this, &DebuggerWindow::memory_goto);
    row->addWidget(memory_goto_, 1);
    QPushButton* back = make_button("Back 4K", "memory_back", page);
    QPushButton* on = make_button("On 4K", "memory_on", page);
    connect(back, &QPushButton::clicked, this, [this] {
        // The cast wraps the address within 16 bits, so with a page of 4096 bytes, as the caption
        // says, going back from $0000 leads to $F000. The On button wraps in the same way past the
        // top.
        memory_base_ = static_cast<uint16_t>(memory_base_ - DBGWIN_MEMORY_BYTES);
        // Paging drops the highlight; a range kept from the previous page would come back when the
        // user paged to it again.
        memory_select_lo_ = memory_select_hi_ = -1;
        refresh_memory();
    });
    connect(on, &QPushButton::clicked, this, [this] {
        memory_base_ = static_cast<uint16_t>(memory_base_ + DBGWIN_MEMORY_BYTES);
        memory_select_lo_ = memory_select_hi_ = -1;
        refresh_memory();
    });
    row->addWidget(back);
    row->addWidget(on);
    row->addSpacing(12);
    row->addWidget(new QLabel("Poke", page));
    memory_poke_ = make_field("address value [value...]", "memory_poke", page);
    connect(memory_poke_, &QLineEdit::returnPressed, this, &DebuggerWindow::memory_poke);
    row->addWidget(memory_poke_, 1);
    layout->addLayout(row);

    auto* search = new QHBoxLayout;
    search_mode_ = new QComboBox(page);
    search_mode_->setObjectName("search_mode");
    search_mode_->addItems({"Hex bytes", "Text"});
    search->addWidget(search_mode_);
    search_field_ = make_field("3E 00 / ABC", "search_field", page);
    // Unlike the Go to and Poke fields, this one has no returnPressed connection here; its key
    // presses pass through the window's event filter first.
    search_field_->installEventFilter(this);
    search->addWidget(search_field_, 1);
    QPushButton* next = make_button("Find Next", "find_next", page);
    QPushButton* previous = make_button("Find Previous", "find_previous", page);
    connect(next, &QPushButton::clicked, this, [this] { memory_find(false); });
    connect(previous, &QPushButton::clicked, this, [this] { memory_find(true); });
    search->addWidget(next);
    search->addWidget(previous);
    search->addStretch(1);
    layout->addLayout(search);

    memory_view_ = make_text_view(page, fixed_font_);
    memory_view_->setObjectName("memory_view");
    layout->addWidget(memory_view_, 1);
    return page;
}

// Rebuilds the hex dump for the page at memory_base_ and highlights the selected range. It can be
// called at any time: it returns at once if the page has not been built, and shows a one-line
// message if the bytes cannot be read.
void DebuggerWindow::refresh_memory() {
    if (!memory_view_) return;
    std::string text;
    uint8_t bytes[DBGWIN_MEMORY_BYTES];
    std::vector<int> line_starts;
    // Anything but a full read counts as a failure, so a partly filled buffer is never displayed.
    // line_starts then stays empty, which also turns the highlighting off below.
    if (colecodebug_read_mem(debugger_, memory_base_, bytes, DBGWIN_MEMORY_BYTES) == DBGWIN_MEMORY_BYTES) {
        map_regions map{};
        map.count = colecodebug_memory_map(debugger_, map.regions, COLECODEBUG_MAP_MAX_REGIONS);
        text = dbgwin_memory_text(memory_base_, bytes, DBGWIN_MEMORY_BYTES, region_name, &map, &line_starts);
    } else {
        char line[80];
        // The last address is masked to 16 bits, matching the wrap of the paging buttons.
        std::snprintf(line, sizeof line, "$%04X-$%04X: stop the machine to read its memory.", memory_base_,
                      (memory_base_ + DBGWIN_MEMORY_BYTES - 1) & 0xFFFF);
        text = line;
    }
    // Identical text leaves the scroll position and the user's selection alone. It also skips the
    // highlighting below, so code that changes only the selected range must clear memory_text_
    // first.
    if (text == memory_text_) return;
    memory_text_ = text;
    QScrollBar* bar = memory_view_->verticalScrollBar();
    const int position = bar->value();
    memory_view_->setPlainText(QString::fromStdString(text));
    bar->setValue(position);
    // The selected range: from the first selected byte's digits to the last one's.
    const int lo = memory_select_lo_ - memory_base_;
    const int hi = memory_select_hi_ - memory_base_;
    if (memory_select_lo_ >= 0 && !line_starts.empty() && lo >= 0 && lo < DBGWIN_MEMORY_BYTES) {
        // A range that runs past the page is highlighted up to the page's last byte, which also
        // keeps the index into line_starts within bounds.
        const int last = hi < DBGWIN_MEMORY_BYTES ? hi : DBGWIN_MEMORY_BYTES - 1;
        // Each row holds 16 bytes, so the quotient picks the row and the remainder the column. For
        // $7005-$7012 on a page at $7000 the offsets are 5 and 18: the start is row 0, column 5,
        // and the end is row 1, column 2, plus 2 for that byte's two digits.
        const int start = line_starts[static_cast<size_t>(lo / 16)] + dbgwin_memory_column(lo % 16);
        const int end = line_starts[static_cast<size_t>(last / 16)] + dbgwin_memory_column(last % 16) + 2;
        QTextCursor cursor(memory_view_->document());
        cursor.setPosition(start);
        // KeepAnchor leaves the anchor at the start while the cursor moves to the end, which is
        // what makes the stretch between them a selection.
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        memory_view_->setTextCursor(cursor);
        memory_view_->ensureCursorVisible();
    }
}

// Accepts an address, a label or a range. Bad input leaves the page as it was, because the fields
// are set only after the parse has succeeded.
void DebuggerWindow::memory_goto() {
    const QByteArray text = memory_goto_->text().trimmed().toUtf8();
    uint16_t lo = 0, hi = 0;
    if (text.isEmpty() || !colecosym_parse_range(debugger_, text.constData(), &lo, &hi)) {
        set_toast("Not an address, label or range");
        return;
    }
    memory_base_ = dbgwin_memory_base(lo);
    memory_select_lo_ = lo;
    memory_select_hi_ = hi;
    // Forces a redraw. If the target is on the page already shown, the text comes out the same and
    // refresh_memory would return before highlighting it.
    memory_text_.clear();
    refresh_memory();
}

// Takes the first word as the address and the rest as the bytes to write. The text is checked
// before the machine's state, so a typing mistake is reported even while the machine runs. The
// field keeps its text afterwards, so Enter repeats the same poke.
void DebuggerWindow::memory_poke() {
    std::string word, rest;
    dbgwin_split_first_word(memory_poke_->text().toStdString(), &word, &rest);
    uint16_t address = 0;
    if (word.empty() || !parse_address(QString::fromStdString(word), &address)) {
        set_toast("Not an address or label");
        return;
    }
    std::vector<uint8_t> values;
    std::string error;
    if (dbgwin_parse_bytes(rest.c_str(), &values, &error) < 0) {
        set_toast(error);
        return;
    }
    if (!colecodebug_is_paused(debugger_)) {
        set_toast("Stop the machine first to change its memory");
        return;
    }
    const int count = static_cast<int>(values.size());
    const int written = colecodebug_write_mem(debugger_, address, values.data(), count);
    // A count that differs from the request, including a negative one, is treated as a refused
    // write; success is reported only when every byte was accepted.
    if (written != count) {
        set_toast("Stop the machine first to change its memory");
        return;
    }
    char toast[80];
    std::snprintf(toast, sizeof toast, "Wrote %d byte%s at $%04X", count, count == 1 ? "" : "s", address);
    set_toast(toast);
    memory_text_.clear();
    // A full resync and not just refresh_memory, because other pages, such as the watches, can
    // show the bytes just changed.
    resync();
}

// Looks for the next or previous match and shows it on the memory page. Each hit is kept in
// last_found_, so pressing the same button again continues from there; changing the pattern does
// not reset it here.
void DebuggerWindow::memory_find(bool is_backwards) {
    if (!colecodebug_is_paused(debugger_)) {
        set_toast("Stop the machine to search its memory.");
        return;
    }
    uint8_t pattern[COLECOSEARCH_MAX_BYTES];
    uint8_t mask = 0;
    int length = 0, flags = 0;
    const QByteArray text = search_field_->text().toUtf8();
    if (!colecosearch_parse(search_mode_->currentIndex(), text.constData(), pattern, &length, &mask, &flags)) {
        set_toast("Type hex bytes (3E 00) or some text.");
        return;
    }
    // A negative last_found_ means there is no earlier hit. The start values then suit a search
    // that begins one step beyond from and wraps: forwards from $FFFF first tries $0000, backwards
    // from 0 first tries $FFFF.
    const uint16_t from = static_cast<uint16_t>(last_found_ >= 0 ? last_found_ : (is_backwards ? 0 : 0xFFFF));
    uint16_t found = 0;
    const int result = colecodebug_search_next(debugger_, pattern, length, mask, flags, from, is_backwards ? 1 : 0,
                                               &found);
    // The result has three cases: negative when the search could not run, zero when nothing
    // matched, and otherwise found holds the address.
    if (result < 0) {
        set_toast("Stop the machine to search its memory.");
        return;
    }
    if (result == 0) {
        set_toast("Not found.");
        return;
    }
    last_found_ = found;
    char toast[40];
    std::snprintf(toast, sizeof toast, "Found at $%04X", found);
    set_toast(toast);
    memory_base_ = dbgwin_memory_base(found);
    memory_select_lo_ = found;
    // Both ends are included, so a match of 3 bytes at $7010 selects $7010-$7012. The sum is kept
    // as an int and does not wrap at the top of memory; refresh_memory cuts it to the page.
    memory_select_hi_ = found + length - 1;
    memory_text_.clear();
    refresh_memory();
}

// --- Breakpoints ------------------------------------------------------------------------------------------------------

QWidget* DebuggerWindow::build_breakpoints_page() {
    // The buttons here change the debugger's breakpoint table and then call resync; they do not
    // edit the list's rows themselves. The rows are written by refresh_breakpoints alone, which
    // reads the table back.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* top = new QHBoxLayout;
    auto* hint = new QLabel("Click a disassembly line's gutter to set an execute breakpoint; the box enables it.", page);
    top->addWidget(hint, 1);
    QPushButton* remove = make_button("Remove", "breakpoint_remove", page);
    QPushButton* clear_hits = make_button("Clear Hits", "breakpoint_clear_hits", page);
    QPushButton* clear_all = make_button("Clear All", "breakpoint_clear_all", page);
    connect(remove, &QPushButton::clicked, this, &DebuggerWindow::breakpoint_remove);
    connect(clear_hits, &QPushButton::clicked, this, [this] {
        colecodebug_breakpoint_clear_hits(debugger_);
        resync();
    });
    connect(clear_all, &QPushButton::clicked, this, [this] {
        colecodebug_breakpoint_clear(debugger_);
        resync();
    });
    top->addWidget(remove);
    top->addWidget(clear_hits);
    top->addWidget(clear_all);
    layout->addLayout(top);

    breakpoint_list_ = new QTreeWidget(page);
    breakpoint_list_->setObjectName("breakpoint_list");
    breakpoint_list_->setRootIsDecorated(false);
    breakpoint_list_->setHeaderLabels({"#", "Type", "Range", "Condition", "Hits"});
    const int widths[] = {70, 90, 150, 380, 80};
    // The five columns here must stay in step with the header labels above and with the five
    // strings per row built in refresh_breakpoints.
    for (int column = 0; column < 5; ++column)
        breakpoint_list_->setColumnWidth(column, widths[column]);
    breakpoint_list_->setFont(fixed_font_);
    // itemChanged is also emitted when code edits an item, so refresh_breakpoints raises
    // is_filling_breakpoints_ while it fills the rows.
    connect(breakpoint_list_, &QTreeWidget::itemChanged, this, &DebuggerWindow::breakpoint_item_changed);
    layout->addWidget(breakpoint_list_, 1);
    breakpoint_empty_ = new QLabel("No breakpoints. Click the gutter of a disassembly line, or add one below.", page);
    breakpoint_empty_->setObjectName("breakpoint_empty");
    layout->addWidget(breakpoint_empty_);
    breakpoint_stop_line_ = new QLabel(page);
    breakpoint_stop_line_->setObjectName("breakpoint_stop_line");
    layout->addWidget(breakpoint_stop_line_);

    auto* add = new QHBoxLayout;
    breakpoint_type_ = new QComboBox(page);
    breakpoint_type_->setObjectName("breakpoint_type");
    const char* const types[] = {"Execute", "Read", "Write", "Access", "Port in", "Port out"};
    // Runs parallel to types. The constant travels as the entry's data and is read back with
    // currentData, so the order on screen does not have to follow the constants' values.
    const int values[] = {COLECODEBUG_BP_EXEC, COLECODEBUG_BP_READ, COLECODEBUG_BP_WRITE,
                          COLECODEBUG_BP_ACCESS, COLECODEBUG_BP_IN, COLECODEBUG_BP_OUT};
    for (int i = 0; i < 6; ++i)
        breakpoint_type_->addItem(types[i], values[i]);
    breakpoint_start_ = make_field("8010 or a label", "breakpoint_start", page);
    breakpoint_end_ = make_field("(end)", "breakpoint_end", page);
    breakpoint_condition_ =
        make_field("condition, e.g. value != old  (value, old, addr, a, hl, [addr])", "breakpoint_condition", page);
    // Connected after the entries are added, so filling the box does not trigger it; the
    // placeholders given above already suit the first entry, Execute.
    connect(breakpoint_type_, &QComboBox::currentIndexChanged, this, [this] {
        // Depends on both port types having values at or above COLECODEBUG_BP_IN and all the
        // memory types lying below it. breakpoint_add and refresh_breakpoints use the same test.
        const bool is_port = breakpoint_type_->currentData().toInt() >= COLECODEBUG_BP_IN;
        breakpoint_start_->setPlaceholderText(is_port ? "port, e.g. FC" : "8010 or a label");
        breakpoint_end_->setPlaceholderText(is_port ? "(last port)" : "(end)");
    });
    QPushButton* add_button = make_button("Add", "breakpoint_add", page);
    connect(add_button, &QPushButton::clicked, this, &DebuggerWindow::breakpoint_add);
    connect(breakpoint_condition_, &QLineEdit::returnPressed, this, &DebuggerWindow::breakpoint_add);
    add->addWidget(breakpoint_type_);
    add->addWidget(breakpoint_start_);
    add->addWidget(breakpoint_end_);
    add->addWidget(breakpoint_condition_, 1);
    add->addWidget(add_button);
    layout->addLayout(add);
    return page;
}

// Reads the breakpoint table, turns it into rows of text and rebuilds the list only if those
// differ from what is shown. The stop line and the empty-list hint are updated outside that check.
void DebuggerWindow::refresh_breakpoints() {
    if (!breakpoint_list_) return;
    breakpoint_stop_line_->setText(is_stopped_ ? QString("Stopped: %1").arg(QString::fromStdString(stop_text_))
                                               : QString("Running."));
    std::vector<colecodebug_bp> list(COLECODEBUG_MAX_BREAKPOINTS);
    const int count = colecodebug_breakpoint_list(debugger_, list.data(), COLECODEBUG_MAX_BREAKPOINTS);
    std::string signature;
    std::vector<std::array<std::string, 5>> rows;
    for (int i = 0; i < count; ++i) {
        const colecodebug_bp& bp = list[static_cast<size_t>(i)];
        char description[LINE_CHARS];
        colecobp_describe(debugger_, &bp, description, sizeof description);
        const bool is_port = bp.type >= COLECODEBUG_BP_IN;
        const char* type = bp.type == COLECODEBUG_BP_EXEC     ? "Execute"
                           : bp.type == COLECODEBUG_BP_READ   ? "Read"
                           : bp.type == COLECODEBUG_BP_WRITE  ? "Write"
                           : bp.type == COLECODEBUG_BP_ACCESS ? "Access"
                           : bp.type == COLECODEBUG_BP_IN     ? "Port in"
                                                              : "Port out";
        char range[64];
        if (is_port) {
            // With one port only the first placeholder is used and printf ignores the spare
            // argument: $BE to $BE prints "$BE", while $A0 to $BF prints "$A0-$BF".
            std::snprintf(range, sizeof range, bp.lo == bp.hi ? "$%02X" : "$%02X-$%02X", bp.lo, bp.hi);
        } else {
            std::snprintf(range, sizeof range, bp.lo == bp.hi ? "$%04X" : "$%04X-$%04X", bp.lo, bp.hi);
        }
        char label[64] = {};
        // Only the first address of a range is looked up, and ports are left out because a label
        // names a memory address.
        if (!is_port && colecodebug_address_label(debugger_, bp.lo, label, sizeof label) > 0 && label[0]) {
            // strncat's limit leaves out the terminating null, hence the - 1. A long label is cut
            // to fit the 64 characters, and the closing bracket is then dropped.
            std::strncat(range, " (", sizeof range - std::strlen(range) - 1);
            std::strncat(range, label, sizeof range - std::strlen(range) - 1);
            std::strncat(range, ")", sizeof range - std::strlen(range) - 1);
        }
        rows.push_back({std::to_string(bp.id), type, range, bp.condition, std::to_string(bp.hits)});
        // Joins what the user can see change into one string for comparison. Hits and the enabled
        // state are part of it, so a count that moves on or a box switched from the console also
        // redraws the list.
        signature += rows.back()[0] + "|" + range + "|" + bp.condition + "|" + rows.back()[4] + "|" +
                     (bp.enabled ? "1" : "0") + "\n";
    }
    breakpoint_empty_->setVisible(count == 0);
    if (signature == breakpoint_signature_) return;
    breakpoint_signature_ = signature;
    // Remembered by id, since clear() deletes the items and a row number could point to another
    // breakpoint afterwards. -1 stands for no selection.
    const int selected_id = breakpoint_list_->currentItem() ? breakpoint_list_->currentItem()->text(0).toInt() : -1;
    // Must be set before the first item is touched: setText and setCheckState emit itemChanged,
    // which would otherwise call back into the debugger for each row being filled.
    is_filling_breakpoints_ = true;
    breakpoint_list_->clear();
    for (int i = 0; i < count; ++i) {
        auto* item = new QTreeWidgetItem(breakpoint_list_);
        for (int column = 0; column < 5; ++column)
            item->setText(column, QString::fromStdString(rows[static_cast<size_t>(i)][static_cast<size_t>(column)]));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, list[static_cast<size_t>(i)].enabled ? Qt::Checked : Qt::Unchecked);
        if (list[static_cast<size_t>(i)].id == selected_id) breakpoint_list_->setCurrentItem(item);
    }
    is_filling_breakpoints_ = false;
}

// Passes a click on the enable box to the debugger. Only column 0 carries a box, and changes made
// during a refill are ignored. Everything needed is read from item before resync, because a
// refresh may delete the rows and build new ones.
void DebuggerWindow::breakpoint_item_changed(QTreeWidgetItem* item, int column) {
    if (is_filling_breakpoints_ || column != 0) return;
    colecodebug_breakpoint_enable(debugger_, item->text(0).toInt(), item->checkState(0) == Qt::Checked ? 1 : 0);
    resync();
}

// Checks the start and end fields, puts them in order and adds the breakpoint. The fields are
// cleared only on success, so a rejected entry can be corrected without typing it again.
void DebuggerWindow::breakpoint_add() {
    const int type = breakpoint_type_->currentData().toInt();
    const bool is_port = type >= COLECODEBUG_BP_IN;
    uint16_t lo = 0, hi = 0;
    // parse_address yields 16 bits, so a port needs its own upper limit: 1FC parses as an address
    // but is refused as a port.
    if (!parse_address(breakpoint_start_->text(), &lo) || (is_port && lo > 0xFF)) {
        set_toast(is_port ? "Not a port (00-FF)" : "Not an address or label");
        return;
    }
    // An end left blank means a single address or port.
    hi = lo;
    if (!breakpoint_end_->text().trimmed().isEmpty() &&
        (!parse_address(breakpoint_end_->text(), &hi) || (is_port && hi > 0xFF))) {
        set_toast(is_port ? "Not a port (00-FF)" : "Not an address or label");
        return;
    }
    // The ends may be typed in either order; 7010 with an end of 7000 becomes $7000-$7010.
    if (hi < lo) std::swap(lo, hi);
    const QByteArray condition = breakpoint_condition_->text().trimmed().toUtf8();
    char error[MESSAGE_CHARS] = {};
    // An execute breakpoint covers one address, so the end is replaced by lo for that type.
    const int id = colecodebug_breakpoint_add(debugger_, type, lo, type == COLECODEBUG_BP_EXEC ? lo : hi,
                                              condition.constData(), error, sizeof error);
    if (id < 0) {
        set_toast(error[0] ? error : "That breakpoint could not be set");
        return;
    }
    breakpoint_start_->clear();
    breakpoint_end_->clear();
    breakpoint_condition_->clear();
    resync();
}

// The id is read back from column 0, the only place the row keeps it, so that column must go on
// holding the plain number.
void DebuggerWindow::breakpoint_remove() {
    QTreeWidgetItem* item = breakpoint_list_->currentItem();
    if (!item) {
        set_toast("Select a breakpoint first");
        return;
    }
    colecodebug_breakpoint_remove(debugger_, item->text(0).toInt());
    resync();
}

// --- Watches ----------------------------------------------------------------------------------------------------------

QWidget* DebuggerWindow::build_watches_page() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Watch", page));
    watch_field_ =
        make_field("an address, label, expression or range (score, 7000-70ff, [hl])", "watch_field", page);
    connect(watch_field_, &QLineEdit::returnPressed, this, &DebuggerWindow::watch_add);
    row->addWidget(watch_field_, 1);
    QPushButton* add = make_button("Add", "watch_add", page);
    connect(add, &QPushButton::clicked, this, &DebuggerWindow::watch_add);
    row->addWidget(add);
    layout->addLayout(row);
    watch_list_ = new QListWidget(page);
    watch_list_->setObjectName("watch_list");
    watch_list_->setFont(fixed_font_);
    layout->addWidget(watch_list_, 1);
    auto* buttons = new QHBoxLayout;
    QPushButton* show = make_button("Show in Memory", "watch_show", page);
    QPushButton* brk = make_button("Break on Change", "watch_break", page);
    QPushButton* remove = make_button("Remove", "watch_remove", page);
    connect(show, &QPushButton::clicked, this, &DebuggerWindow::watch_show_in_memory);
    connect(brk, &QPushButton::clicked, this, &DebuggerWindow::watch_break_on_change);
    connect(remove, &QPushButton::clicked, this, &DebuggerWindow::watch_remove);
    buttons->addWidget(show);
    buttons->addWidget(brk);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    return page;
}

// Keeps row i of the list equal to watch i. Rows are changed in place and not rebuilt, so the
// selection and scroll position survive the constant updates. After the middle one of three
// watches is removed, the last row goes and row 1 takes the text of the remaining watch.
void DebuggerWindow::refresh_watches() {
    if (!watch_list_) return;
    const int count = colecowatch_count();
    // takeItem hands the item over to the caller, so it has to be deleted here.
    while (watch_list_->count() > count)
        delete watch_list_->takeItem(watch_list_->count() - 1);
    for (int i = 0; i < count; ++i) {
        char line[LINE_CHARS] = {};
        colecowatch_format(debugger_, i, line, sizeof line);
        const QString text = QString::fromUtf8(line);
        if (i < watch_list_->count()) {
            if (watch_list_->item(i)->text() != text) watch_list_->item(i)->setText(text);
        } else {
            watch_list_->addItem(text);
        }
    }
}

// The new watch is stored as text: colecowatch_add gets no debugger to resolve it against. Labels
// and expressions are worked out later by the calls that do get one, colecowatch_format and
// colecowatch_range.
void DebuggerWindow::watch_add() {
    const QByteArray text = watch_field_->text().trimmed().toUtf8();
    if (text.isEmpty()) {
        set_toast("Type an address, label, expression or a range (7000-70ff)");
        return;
    }
    if (colecowatch_add(text.constData()) < 0) {
        set_toast("The watch list is full");
        return;
    }
    watch_field_->clear();
    watch_list_->setCurrentRow(-1);
    refresh_watches();
    // Selects the last row, so that Show in Memory, Break on Change and Remove apply to the new
    // watch straight away.
    watch_list_->setCurrentRow(watch_list_->count() - 1);
}

// Resolves the selected row to an address range, using the row number as the watch index, which
// refresh_watches keeps true. On failure it has already shown the message, so callers just return.
bool DebuggerWindow::selected_watch_range(uint16_t* lo, uint16_t* hi) {
    const int row = watch_list_->currentRow();
    if (row < 0 || !colecowatch_range(debugger_, row, lo, hi)) {
        set_toast("Select a watch that resolves to an address");
        return false;
    }
    return true;
}

// The range and the cleared text are set before the page is switched, so a redraw caused by the
// switch already shows the new place.
void DebuggerWindow::watch_show_in_memory() {
    uint16_t lo = 0, hi = 0;
    if (!selected_watch_range(&lo, &hi)) return;
    memory_base_ = dbgwin_memory_base(lo);
    memory_select_lo_ = lo;
    memory_select_hi_ = hi;
    memory_text_.clear();
    set_current_page(DBGWIN_PAGE_MEMORY);
    refresh_memory();
}

// Sets a write breakpoint over the watch's range. The condition filters out writes that leave the
// value alone: storing 05 over 05 does not stop the machine, 06 over 05 does.
void DebuggerWindow::watch_break_on_change() {
    uint16_t lo = 0, hi = 0;
    if (!selected_watch_range(&lo, &hi)) return;
    char error[MESSAGE_CHARS] = {};
    if (colecodebug_breakpoint_add(debugger_, COLECODEBUG_BP_WRITE, lo, hi, "value != old", error, sizeof error) < 0) {
        set_toast(error[0] ? error : "That breakpoint could not be set");
        return;
    }
    set_toast("Breaking when it changes");
    resync();
}

void DebuggerWindow::watch_remove() {
    const int row = watch_list_->currentRow();
    if (row < 0) {
        set_toast("Select a watch first");
        return;
    }
    colecowatch_remove(row);
    refresh_watches();
}

// --- Symbols ----------------------------------------------------------------------------------------------------------

QWidget* DebuggerWindow::build_symbols_page() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Filter", page));
    symbol_filter_ = make_field("part of a name", "symbol_filter", page);
    // Runs on each keystroke. refresh_symbols takes no argument, and Qt drops the signal's text,
    // so the filter is read from the field itself.
    connect(symbol_filter_, &QLineEdit::textChanged, this, &DebuggerWindow::refresh_symbols);
    row->addWidget(symbol_filter_, 1);
    symbol_count_ = new QLabel(page);
    symbol_count_->setObjectName("symbol_count");
    row->addWidget(symbol_count_);
    QPushButton* clear = make_button("Clear Symbols", "symbols_clear", page);
    connect(clear, &QPushButton::clicked, this, [this] {
        colecodebug_clear_symbols(debugger_);
        set_toast("Symbols cleared (the OS7 names stay)");
        note_console("Symbols cleared (the OS7 names stay)\n");
        resync();
    });
    row->addWidget(clear);
    layout->addLayout(row);
    symbol_list_ = make_text_view(page, fixed_font_);
    symbol_list_->setObjectName("symbol_list");
    layout->addWidget(symbol_list_, 1);
    return page;
}

// Lists the symbols whose names pass the filter. The table's generation number and the filter text
// together identify what is on screen; if neither has changed, the search is skipped, which
// matters when up to 20000 lines would be built.
void DebuggerWindow::refresh_symbols() {
    if (!symbol_list_) return;
    const std::string filter = symbol_filter_->text().trimmed().toStdString();
    const unsigned generation = colecodebug_symbols_generation(debugger_);
    if (generation == symbols_shown_generation_ && filter == symbols_shown_filter_) return;
    symbols_shown_generation_ = generation;
    symbols_shown_filter_ = filter;
    std::vector<int> found(SYMBOLS_SHOWN_MAX);
    const int count = colecodebug_symbols_filter(debugger_, filter.c_str(), found.data(), SYMBOLS_SHOWN_MAX);
    std::string text;
    for (int i = 0; i < count; ++i) {
        uint16_t address = 0;
        char name[SYMTAB_ENTRY_NAME_CHARS] = {};
        if (!colecodebug_symbols_get(debugger_, found[static_cast<size_t>(i)], &address, name, sizeof name)) continue;
        // The 16 spare characters cover four address digits, two spaces, the line break and the
        // terminating null, 8 in all, so a full-length name still fits.
        char line[SYMTAB_ENTRY_NAME_CHARS + 16];
        std::snprintf(line, sizeof line, "%04X  %s\n", address, name);
        text += line;
    }
    char count_line[64];
    std::snprintf(count_line, sizeof count_line, "%d symbol%s%s", count, count == 1 ? "" : "s",
                  filter.empty() ? "" : " (filtered)");
    symbol_count_->setText(count_line);
    // Does not follow the end: the list keeps its scroll position when symbols are added or the
    // filter changes.
    set_view_text(symbol_list_, QString::fromStdString(text), false);
}
