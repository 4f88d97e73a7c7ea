// The debugger window (see debugger_window.h): its frame, toolbar, register strip, timer, pop-outs and entry points.
#include "frontend/debugger_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debugger/memtools.h"
#include "frontend/debugger_video_page.h"
#include "frontend/help_window.h"
#include "session/session.h"

namespace {

// Runs the debugger's main window over a session's debugger. The constructor builds the toolbar,
// the register strip and the pages, then applies settings from the environment. From there a timer
// calls `tick`, which takes a snapshot of the machine's stop state, has a plan made of what
// changed, and refreshes the status, registers and visible pages it names. Commands act on the
// debugger and then force such a tick through `resync`, so their effect shows at once. Pages move
// between the tabs and pop-out windows without being rebuilt. Closing only hides the window, and
// the entry points at the end keep one instance and reuse it.
constexpr int MESSAGE_CHARS = 512;

// A guarded pointer: it turns null by itself when the window is deleted, also when that happens
// through its owner widget, and the next show then builds a new one.
QPointer<DebuggerWindow> g_window;

// The steady clock never jumps, so a change of the system time can't cut a toast short or prolong
// it.
int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct register_field {
    const char* name;
    int digits;
};
// The position in this table is the `field` number that `register_value`, `set_register_value` and
// `register_fields_` use, so a reordering must be made in all of them. The first eight go on the
// strip's upper row, the rest on the lower one.
constexpr register_field REGISTER_FIELDS[] = {
    {"AF", 4}, {"BC", 4}, {"DE", 4},  {"HL", 4},  {"IX", 4},  {"IY", 4}, {"SP", 4}, {"PC", 4},
    {"AF'", 4}, {"BC'", 4}, {"DE'", 4}, {"HL'", 4}, {"I", 2}, {"R", 2}, {"IM", 1},
};
constexpr int REGISTER_FIELD_COUNT = static_cast<int>(sizeof REGISTER_FIELDS / sizeof REGISTER_FIELDS[0]);

struct flag_box {
    const char* name;
    int bit;  // of F; -1 IFF1, -2 IFF2
};
// Bits 5 and 3 of F have no box, but they survive a flag change because `set_flag_from_box` alters
// one bit of the whole byte.
constexpr flag_box FLAG_BOXES[] = {{"S", 7}, {"Z", 6}, {"H", 4}, {"PV", 2}, {"N", 1}, {"C", 0}, {"IFF1", -1},
                                   {"IFF2", -2}};
constexpr int FLAG_BOX_COUNT = static_cast<int>(sizeof FLAG_BOXES / sizeof FLAG_BOXES[0]);

// Pairs are joined with the first-named register in the high byte: A = $12 and F = $44 give AF =
// $1244.
uint32_t register_value(const adamcore_regs& r, int field) {
    switch (field) {
        case 0: return static_cast<uint32_t>(r.a << 8 | r.f);
        case 1: return static_cast<uint32_t>(r.b << 8 | r.c);
        case 2: return static_cast<uint32_t>(r.d << 8 | r.e);
        case 3: return static_cast<uint32_t>(r.h << 8 | r.l);
        case 4: return r.ix;
        case 5: return r.iy;
        case 6: return r.sp;
        case 7: return r.pc;
        case 8: return static_cast<uint32_t>(r.alt_a << 8 | r.alt_f);
        case 9: return static_cast<uint32_t>(r.alt_b << 8 | r.alt_c);
        case 10: return static_cast<uint32_t>(r.alt_d << 8 | r.alt_e);
        case 11: return static_cast<uint32_t>(r.alt_h << 8 | r.alt_l);
        case 12: return r.i;
        case 13: return r.r;
        default: return r.im;
    }
}

// Bits above the sixteenth are dropped: $12345 stores $23 in the high byte and $45 in the low one.
void set_pair(uint8_t* high, uint8_t* low, uint32_t value) {
    *high = static_cast<uint8_t>(value >> 8);
    *low = static_cast<uint8_t>(value);
}

void set_register_value(adamcore_regs* r, int field, uint32_t value) {
    switch (field) {
        case 0: set_pair(&r->a, &r->f, value); break;
        case 1: set_pair(&r->b, &r->c, value); break;
        case 2: set_pair(&r->d, &r->e, value); break;
        case 3: set_pair(&r->h, &r->l, value); break;
        case 4: r->ix = static_cast<uint16_t>(value); break;
        case 5: r->iy = static_cast<uint16_t>(value); break;
        case 6: r->sp = static_cast<uint16_t>(value); break;
        case 7: r->pc = static_cast<uint16_t>(value); break;
        case 8: set_pair(&r->alt_a, &r->alt_f, value); break;
        case 9: set_pair(&r->alt_b, &r->alt_c, value); break;
        case 10: set_pair(&r->alt_d, &r->alt_e, value); break;
        case 11: set_pair(&r->alt_h, &r->alt_l, value); break;
        case 12: r->i = static_cast<uint8_t>(value); break;
        case 13: r->r = static_cast<uint8_t>(value); break;
        // IM is held at $FF where the other fields drop their high bits. Cutting $101 down to a
        // byte would give 1, a valid interrupt mode the user did not ask for.
        default: r->im = static_cast<uint8_t>(value > 0xFF ? 0xFF : value); break;
    }
}

// "Cart & I/O" without the ampersand turning into a mnemonic.
QString tab_text(int page) {
    return QString::fromUtf8(DBGWIN_PAGES[page].title).replace("&", "&&");
}

// Gives `dbgwin_read_env` its lookup function; the result is null for a variable that isn't set.
const char* environment(const char* name) {
    return std::getenv(name);
}

}  // namespace

// The order of the steps matters: `build_toolbar` and `build_registers` add themselves to
// `layout()`, so the layout comes first, and the environment comes last because it selects pages,
// writes to the console and fills the memory page's field.
DebuggerWindow::DebuggerWindow(QWidget* owner, colecosession* session, colecodebug* debugger)
    : QWidget(owner, Qt::Window), owner_(owner), session_(session), debugger_(debugger) {
    setObjectName("KorvaneZuColecoDebugger");
    setWindowTitle("ColecoVision Debugger");
    setAttribute(Qt::WA_DeleteOnClose, false);
    fixed_font_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    build_toolbar();
    status_ = new QLabel(this);
    status_->setObjectName("status");
    status_->setFont(fixed_font_);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(status_);
    build_registers();

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("pages");
    tabs_->setDocumentMode(true);
    for (int page = 0; page < DBGWIN_PAGE_COUNT; ++page) {
        QWidget* content = nullptr;
        switch (page) {
            case DBGWIN_PAGE_CONSOLE: content = build_console_page(); break;
            case DBGWIN_PAGE_DISASSEMBLY: content = build_disasm_page(); break;
            case DBGWIN_PAGE_MEMORY: content = build_memory_page(); break;
            case DBGWIN_PAGE_BREAKPOINTS: content = build_breakpoints_page(); break;
            case DBGWIN_PAGE_WATCHES: content = build_watches_page(); break;
            case DBGWIN_PAGE_CART: content = build_cart_page(); break;
            case DBGWIN_PAGE_TRACE: content = build_trace_page(false); break;
            case DBGWIN_PAGE_HISTORY: content = build_trace_page(true); break;
            case DBGWIN_PAGE_VIDEO: {
                // The holder is the widget that gets the page number and moves between tab and
                // pop-out, whether it contains the inspector or the label that stands in for it.
                auto* holder = new QWidget;
                auto* holder_layout = new QVBoxLayout(holder);
                holder_layout->setContentsMargins(0, 0, 0, 0);
                video_page_ = dbg_video_create(holder, debugger_, font(), fixed_font_);
                if (!video_page_) video_page_ = new QLabel("The video inspector could not be had.", holder);
                holder_layout->addWidget(video_page_);
                content = holder;
                break;
            }
            case DBGWIN_PAGE_SOUND: content = build_sound_page(); break;
            case DBGWIN_PAGE_SYMBOLS: content = build_symbols_page(); break;
            default: content = build_korvane_page(); break;
        }
        content->setObjectName("KorvaneZuColecoDbgPage");
        // Tab indexes shift when a page is popped out, so each page carries its own number, and
        // `current_page` and `dock` read it back from here.
        content->setProperty("page", page);
        containers_[page] = content;
        tabs_->addTab(content, tab_text(page));
    }
    layout->addWidget(tabs_, 1);
    // Connected only after the tabs are in, since adding the first tab already emits
    // `currentChanged`, and the handler would then set the focus and help context in a half-built
    // window.
    connect(tabs_, &QTabWidget::currentChanged, this, [this] {
        coleco_help_set_context(this, DBGWIN_PAGES[current_page() < 0 ? 0 : current_page()].help_context, true);
        focus_page_input();
        if (isVisible()) refresh_page(current_page(), true);
    });
    add_shortcuts(this);
    connect(&timer_, &QTimer::timeout, this, &DebuggerWindow::tick);
    timer_.setInterval(DBGWIN_TIMER_MS);
    resize(DBGWIN_WIDTH, DBGWIN_HEIGHT);
    coleco_help_set_context(this, DBGWIN_PAGES[0].help_context, true);
    apply_environment();
}

// Tracing and history are switched off and a requested pause is lifted, so the machine isn't left
// standing with no window to resume it from.
DebuggerWindow::~DebuggerWindow() {
    timer_.stop();
    if (debugger_) {
        colecodebug_trace_enable(debugger_, 0);
        colecodebug_history_enable(debugger_, 0);
        if (colecodebug_pause_requested(debugger_)) colecodebug_resume(debugger_);
    }
}

void DebuggerWindow::build_toolbar() {
    auto* bar = new QHBoxLayout;
    bar->setSpacing(4);
    // A null `slot` leaves the button unconnected: Save gets a menu instead, and Pop Out a lambda
    // that looks at the result.
    const auto button = [this, bar](const char* text, const char* name, void (DebuggerWindow::*slot)()) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(name);
        // The buttons take focus by Tab but not by a click, so clicking Step leaves the cursor in
        // the field the user was working in.
        b->setFocusPolicy(Qt::TabFocus);
        if (slot) connect(b, &QPushButton::clicked, this, slot);
        bar->addWidget(b);
        return b;
    };
    run_button_ = button("Stop (F5)", "run", &DebuggerWindow::run_or_stop);
    button("Step (F7)", "step", &DebuggerWindow::step_into);
    button("Step Over (F8)", "step_over", &DebuggerWindow::step_over);
    button("Step Out (Shift+F8)", "step_out", &DebuggerWindow::step_out);
    button("Run to Cursor", "run_to_cursor", &DebuggerWindow::run_to_cursor);
    button("Frame (Shift+F7)", "frame", &DebuggerWindow::run_frame);
    bar->addSpacing(12);
    button("Symbols...", "symbols", &DebuggerWindow::load_symbols);
    QPushButton* save = button("Save...", "save", nullptr);
    auto* menu = new QMenu(save);
    const char* const kinds[] = {"Disassembly ($0000-$FFFF)...", "Memory (the 64K the CPU sees)...",
                                 "VRAM (the VDP's 16K)...", "Registers (text)..."};
    for (int kind = 0; kind < 4; ++kind) {
        // The menu position is the kind number, so this list must stay in step with `TITLES` in
        // `save_kind` and `KINDS` in `save_to`.
        connect(menu->addAction(QString::fromUtf8(kinds[kind])), &QAction::triggered, this,
                [this, kind] { save_kind(kind); });
    }
    save->setMenu(menu);
    QPushButton* pop = button("Pop Out", "pop_out", nullptr);
    connect(pop, &QPushButton::clicked, this, [this] {
        if (!pop_out(current_page())) set_toast("One page stays in the window");
    });
    button("Help", "help", &DebuggerWindow::open_help);
    bar->addStretch(1);
    static_cast<QVBoxLayout*>(layout())->addLayout(bar);
}

// Each register takes two grid columns, label then field. The seven on the lower row fill columns
// 0 to 13, which is why the flags start at column 14 and span four, up to the stretching column
// 17.
void DebuggerWindow::build_registers() {
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    const QFontMetrics metrics(fixed_font_);
    for (int field = 0; field < REGISTER_FIELD_COUNT; ++field) {
        auto* label = new QLabel(QString::fromUtf8(REGISTER_FIELDS[field].name), this);
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString("reg_") + REGISTER_FIELDS[field].name);
        edit->setFont(fixed_font_);
        edit->setFixedWidth(metrics.horizontalAdvance(QString(7, '0')) + 12);
        connect(edit, &QLineEdit::returnPressed, this, [this, field] { set_register_from_field(field); });
        register_fields_.push_back(edit);
        const int row = field < 8 ? 0 : 1;
        const int column = field < 8 ? field : field - 8;
        grid->addWidget(label, row, column * 2, Qt::AlignRight);
        grid->addWidget(edit, row, column * 2 + 1);
    }
    auto* flags = new QHBoxLayout;
    for (int box = 0; box < FLAG_BOX_COUNT; ++box) {
        auto* check = new QCheckBox(QString::fromUtf8(FLAG_BOXES[box].name), this);
        check->setObjectName(QString("flag_") + FLAG_BOXES[box].name);
        // `clicked` fires for the user's action only. With `toggled`, the `setChecked` calls in
        // `refresh_registers` would come back here and write registers.
        connect(check, &QCheckBox::clicked, this, [this, box] { set_flag_from_box(box); });
        flag_boxes_.push_back(check);
        flags->addWidget(check);
    }
    flags->addStretch(1);
    grid->addLayout(flags, 1, 14, 1, 4);
    grid->setColumnStretch(17, 1);
    auto* hint = new QLabel(
        "Enter sets a register (hex, # decimal or an expression); they change only while the machine is stopped.",
        this);
    hint->setEnabled(false);
    grid->addWidget(hint, 2, 0, 1, 18);
    static_cast<QVBoxLayout*>(layout())->addLayout(grid);
}

// A window shortcut works only while its own top-level window is active, so this is called for the
// main window and again for each pop-out. The shortcuts are children of `top` and go away with it.
void DebuggerWindow::add_shortcuts(QWidget* top) {
    const auto key = [this, top](QKeySequence sequence, void (DebuggerWindow::*slot)()) {
        auto* shortcut = new QShortcut(sequence, top);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, slot);
    };
    key(QKeySequence(Qt::Key_F5), &DebuggerWindow::run_or_stop);
    key(QKeySequence(Qt::Key_F7), &DebuggerWindow::step_into);
    key(QKeySequence(Qt::Key_F8), &DebuggerWindow::step_over);
    key(QKeySequence(Qt::SHIFT | Qt::Key_F8), &DebuggerWindow::step_out);
    key(QKeySequence(Qt::SHIFT | Qt::Key_F7), &DebuggerWindow::run_frame);
    key(QKeySequence(Qt::Key_F9), &DebuggerWindow::toggle_selected_breakpoint);
    key(QKeySequence(Qt::Key_F12), &DebuggerWindow::hide_window);
}

// Runs while the window is still hidden, so a page popped out here appears only with the first
// `show_window`. Problems with the watch range are written to the console page, and start-up goes
// on.
void DebuggerWindow::apply_environment() {
    const dbgwin_env env = dbgwin_read_env(environment);
    set_current_page(env.initial_page);
    if (env.popout_page >= 0) pop_out(env.popout_page);
    if (env.is_history_on) colecodebug_history_enable(debugger_, 1);
    for (const std::string& watch : env.watches)
        colecowatch_add(watch.c_str());
    if (!env.watch_break.empty()) {
        uint16_t lo = 0, hi = 0;
        char error[MESSAGE_CHARS] = {};
        if (!colecosym_parse_range(debugger_, env.watch_break.c_str(), &lo, &hi)) {
            note_console("COLECO_DEBUGGER_WATCH_BREAK: not a range: " + env.watch_break + "\n");
        } else if (colecodebug_breakpoint_add(debugger_, COLECODEBUG_BP_WRITE, lo, hi, "value != old", error,
                                              sizeof error) < 0) {
            note_console(std::string("COLECO_DEBUGGER_WATCH_BREAK: ") + error + "\n");
        }
    }
    if (!env.memory_goto.empty()) {
        // The text goes through the page's own field, so it is handled just as if the user had
        // typed it.
        memory_goto_->setText(QString::fromStdString(env.memory_goto));
        memory_goto();
    }
}

// --- Showing and hiding ---------------------------------------------------------------------------------------------

void DebuggerWindow::show_window() {
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
    for (const QPointer<QWidget>& pop : popouts_) {
        if (pop) pop->show();
    }
    // An inactive timer marks a window that was hidden or never shown, and such a window needs a
    // full refresh before its first timeout. One that is already running is only brought to the
    // front.
    if (!timer_.isActive()) {
        timer_.start();
        resync();
    }
    focus_page_input();
}

// Pages without a main input fall to the default and leave the focus where it is, as does -1 when
// no tab is current.
void DebuggerWindow::focus_page_input() {
    switch (current_page()) {
        case DBGWIN_PAGE_CONSOLE: console_input_->setFocus(); break;
        case DBGWIN_PAGE_DISASSEMBLY: disasm_view_->setFocus(); break;
        case DBGWIN_PAGE_MEMORY: memory_goto_->setFocus(); break;
        case DBGWIN_PAGE_WATCHES: watch_field_->setFocus(); break;
        case DBGWIN_PAGE_SYMBOLS: symbol_filter_->setFocus(); break;
        default: break;
    }
}

// Undoes what would keep the machine slowed or halted while nobody is looking. The timer stops
// first, which is also what tells `show_window` to resync later. `show_window` itself does not
// turn trace and history back on.
void DebuggerWindow::hide_window() {
    timer_.stop();
    colecodebug_trace_enable(debugger_, 0);
    colecodebug_history_enable(debugger_, 0);
    // Both states are tested: a pause may be requested before the machine has come to a stop, and
    // either one must be lifted.
    if (colecodebug_pause_requested(debugger_) || colecodebug_is_paused(debugger_)) colecodebug_resume(debugger_);
    for (const QPointer<QWidget>& pop : popouts_) {
        // Pop-outs stay in `popouts_` while hidden, so the next show brings back the same
        // arrangement.
        if (pop) pop->hide();
    }
    hide();
}

void DebuggerWindow::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps Qt from closing the window on its own, and `hide_window` then also
    // resumes the machine.
    event->ignore();
    hide_window();
}

// --- Run control ----------------------------------------------------------------------------------------------------

void DebuggerWindow::settle(uint64_t serial) {
    // `serial` must be read before the command is given. If it were read afterwards, a quick stop
    // could already be counted in it and the wait would look for a further one. The wait is
    // bounded and its result isn't used, so the window is refreshed even when no stop came in
    // time.
    colecodebug_wait_stop(debugger_, serial, DBGWIN_SETTLE_MS);
    resync();
}

// Resuming has no stop to wait for, so it only resyncs. Pausing waits through `settle`, so that
// the registers and pages show the place where the machine stopped.
void DebuggerWindow::run_or_stop() {
    const uint64_t serial = colecodebug_stop_serial(debugger_);
    if (colecodebug_is_paused(debugger_)) {
        colecodebug_resume(debugger_);
        resync();
        return;
    }
    colecodebug_pause(debugger_);
    settle(serial);
}

void DebuggerWindow::step_into() {
    if (!colecodebug_pause_requested(debugger_)) {
        set_toast("Stop the machine first to step");
        return;
    }
    const uint64_t serial = colecodebug_stop_serial(debugger_);
    colecodebug_step_into(debugger_);
    settle(serial);
}

// The debugger itself refuses the step when it can't be done, and its zero result gives the toast;
// `step_out` works the same way, while `step_into` has to test beforehand.
void DebuggerWindow::step_over() {
    const uint64_t serial = colecodebug_stop_serial(debugger_);
    if (!colecodebug_step_over(debugger_)) {
        set_toast("Stop the machine first to step over");
        return;
    }
    settle(serial);
}

void DebuggerWindow::step_out() {
    const uint64_t serial = colecodebug_stop_serial(debugger_);
    if (!colecodebug_step_out(debugger_)) {
        set_toast("Stop the machine first to step out");
        return;
    }
    settle(serial);
}

void DebuggerWindow::run_to_cursor() {
    // A negative `selected_address_` means that no line is selected. The test must precede the
    // cast, which would turn -1 into $FFFF.
    if (selected_address_ < 0) {
        set_toast("Select a line in the Disassembly to run to");
        return;
    }
    const uint64_t serial = colecodebug_stop_serial(debugger_);
    colecodebug_run_to(debugger_, static_cast<uint16_t>(selected_address_));
    settle(serial);
}

void DebuggerWindow::run_frame() {
    const uint64_t serial = colecodebug_stop_serial(debugger_);
    colecodebug_frame(debugger_);
    settle(serial);
}

void DebuggerWindow::toggle_selected_breakpoint() {
    if (selected_address_ < 0) {
        set_toast("Select a line in the Disassembly first");
        return;
    }
    // No stop is needed here, so a breakpoint can be set or removed while the machine runs.
    colecodebug_breakpoint_toggle(debugger_, static_cast<uint16_t>(selected_address_));
    resync();
}

// --- Timer, status, registers ----------------------------------------------------------------------------------------

void DebuggerWindow::set_toast(const std::string& text) {
    // A new toast replaces the one before it and starts its own full time. It is put in the status
    // line at once and does not wait for the next tick.
    toast_ = text;
    toast_until_ms_ = now_ms() + DBGWIN_TOAST_MS;
    refresh_status();
}

QString DebuggerWindow::status_text() const {
    return status_->text();
}

void DebuggerWindow::note_console(const std::string& text) {
    colecoconsole_append(&console_, text);
    refresh_console();
}

// One bit per page: page 2 in the tabs with page 8 popped out gives $104. `tick` passes this mask
// to the plan together with the machine's state.
uint32_t DebuggerWindow::shown_pages() const {
    uint32_t shown = 0;
    // The tab count is checked because `current_page` is -1 without tabs, and a shift by a
    // negative number is undefined.
    if (isVisible() && tabs_->count() > 0) shown |= 1u << current_page();
    for (int page = 0; page < DBGWIN_PAGE_COUNT; ++page) {
        if (popouts_[page] && popouts_[page]->isVisible()) shown |= 1u << page;
    }
    return shown;
}

// Called by the timer and by `resync`. `seen_` carries what the last plan saw over to the next
// one, so the plan can tell a change from a repeat.
void DebuggerWindow::tick() {
    ++tick_count_;
    if (!toast_.empty() && now_ms() >= toast_until_ms_) toast_.clear();
    colecodebug_stopinfo info{};
    colecodebug_stop_snapshot(debugger_, &info);
    const dbgwin_tick_state now{colecodebug_generation(debugger_), info.serial, info.stopped != 0};
    const dbgwin_tick_plan plan = dbgwin_plan_tick(&seen_, now, tick_count_, shown_pages());
    // Set before any refresh below, since `refresh_status` and `refresh_registers` read these
    // members and not the snapshot.
    is_stopped_ = info.stopped != 0;
    stop_text_ = info.text;
    // The serial is compared as well, so one stop is noted in the console once, even if a forced
    // tick makes the plan report it as new again.
    if (plan.is_new_stop && info.serial != console_noted_serial_) {
        console_noted_serial_ = info.serial;
        note_console(std::string("\xE2\x80\x94 ") + info.text + "\n");
    }
    if (plan.is_status_and_registers || !toast_.empty() || status_->text().isEmpty()) refresh_status();
    if (plan.is_status_and_registers) refresh_registers();
    for (int page = 0; page < DBGWIN_PAGE_COUNT; ++page) {
        if (plan.pages & (1u << page)) refresh_page(page, plan.is_resync);
    }
}

void DebuggerWindow::resync() {
    seen_.generation = ~0u;  // the next plan sees a change
    tick();
}

// The label is written only when its text differs, because setting it again would drop a selection
// the user is making to copy from it.
void DebuggerWindow::refresh_status() {
    if (!toast_.empty() && now_ms() >= toast_until_ms_) toast_.clear();
    const QString text = QString::fromStdString(dbgwin_status_text(toast_, is_stopped_, stop_text_.c_str()));
    if (status_->text() != text) status_->setText(text);
    run_button_->setText(is_stopped_ ? "Run (F5)" : "Stop (F5)");
}

// While the machine runs, the fields are emptied and the flags unchecked, as the values would be
// out of date at once. When stopped, each value is padded to its digits: AF = $144 shows as 0144,
// IM = 1 as 1.
void DebuggerWindow::refresh_registers() {
    adamcore_regs regs{};
    colecodebug_get_regs(debugger_, &regs);
    for (int field = 0; field < REGISTER_FIELD_COUNT; ++field) {
        QLineEdit* edit = register_fields_[static_cast<size_t>(field)];
        // Text is spared only while the field has the focus; an edit that is left without Enter is
        // overwritten by the next refresh.
        if (edit->hasFocus() && edit->isModified()) continue;  // the user is typing
        QString text;
        if (is_stopped_) {
            text = QString("%1").arg(register_value(regs, field), REGISTER_FIELDS[field].digits, 16, QChar('0'))
                       .toUpper();
        }
        if (edit->text() != text) edit->setText(text);
        edit->setModified(false);
    }
    for (int box = 0; box < FLAG_BOX_COUNT; ++box) {
        const int bit = FLAG_BOXES[box].bit;
        const bool on = !is_stopped_           ? false
                        : bit == -1 ? regs.iff1 != 0
                        : bit == -2 ? regs.iff2 != 0
                                    : ((regs.f >> bit) & 1) != 0;
        flag_boxes_[static_cast<size_t>(box)]->setChecked(on);
    }
}

// Reads the whole register set, changes one entry and writes the set back, which is why the
// machine must be paused: registers that moved in between would be put back to old values.
void DebuggerWindow::set_register_from_field(int field) {
    QLineEdit* edit = register_fields_[static_cast<size_t>(field)];
    // Cleared first because the field still has the focus after Enter. Left modified, it would be
    // skipped by `refresh_registers` and go on showing the typed text in place of the real value.
    edit->setModified(false);
    if (!colecodebug_is_paused(debugger_)) {
        set_toast("Stop the machine first to change a register");
        refresh_registers();
        return;
    }
    const std::string text = edit->text().trimmed().toStdString();
    if (text.empty()) {
        set_toast("Type a value");
        return;
    }
    uint32_t value = 0;
    // A plain number is tried first, so text that is valid both as a number and as an expression
    // counts as a number.
    if (!dbgwin_parse_number(text.c_str(), &value)) {
        int32_t evaluated = 0;
        char error[MESSAGE_CHARS] = {};
        if (colecodebug_eval(debugger_, text.c_str(), &evaluated, error, sizeof error) != 0) {
            set_toast("Not a number (hex, # decimal, or an expression)");
            return;
        }
        // A negative result wraps: -1 becomes $FFFFFFFF, which `set_register_value` cuts to $FFFF
        // for HL or $FF for I.
        value = static_cast<uint32_t>(evaluated);
    }
    adamcore_regs regs{};
    colecodebug_get_regs(debugger_, &regs);
    set_register_value(&regs, field, value);
    char message[MESSAGE_CHARS] = {};
    const int is_set = colecodebug_regs_set(debugger_, &regs, message, sizeof message);
    // A message from the debugger is shown whether or not the write succeeded, so it takes the
    // place of the confirmation below.
    if (message[0]) {
        set_toast(message);
    } else if (!is_set) {
        set_toast("That register could not be set");
    } else {
        char done[64];
        // The value is taken from `regs`, after the cut to the register's size: 12345 hex entered
        // for SP is reported as SP = $2345. The star in the format takes its width from `digits`.
        std::snprintf(done, sizeof done, "%s = $%0*X", REGISTER_FIELDS[field].name, REGISTER_FIELDS[field].digits,
                      register_value(regs, field));
        set_toast(done);
    }
    resync();
}

void DebuggerWindow::set_flag_from_box(int box) {
    if (!colecodebug_is_paused(debugger_)) {
        set_toast("Stop the machine first to change a flag");
        // The click has already flipped the box, so it is drawn again from the machine's state.
        refresh_registers();
        return;
    }
    adamcore_regs regs{};
    colecodebug_get_regs(debugger_, &regs);
    const bool on = flag_boxes_[static_cast<size_t>(box)]->isChecked();
    const int bit = FLAG_BOXES[box].bit;
    if (bit == -1) {
        regs.iff1 = on ? 1 : 0;
    } else if (bit == -2) {
        regs.iff2 = on ? 1 : 0;
    } else {
        // With F = $44, ticking C (bit 0) gives $45, and clearing Z (bit 6) gives $04.
        regs.f = static_cast<uint8_t>(on ? regs.f | (1u << bit) : regs.f & ~(1u << bit));
    }
    char message[MESSAGE_CHARS] = {};
    if (!colecodebug_regs_set(debugger_, &regs, message, sizeof message))
        set_toast(message[0] ? message : "That register could not be set");
    // Runs after a failure too, which puts the box back to what the machine really holds.
    resync();
}

// --- Pages and pop-outs -----------------------------------------------------------------------------------------------

int DebuggerWindow::current_page() const {
    const QWidget* widget = tabs_->currentWidget();
    return widget ? widget->property("page").toInt() : -1;
}

// A popped-out page has no tab to select, so its own window is raised instead.
void DebuggerWindow::set_current_page(int page) {
    if (page < 0 || page >= DBGWIN_PAGE_COUNT) return;
    if (popouts_[page]) {
        popouts_[page]->raise();
        return;
    }
    tabs_->setCurrentWidget(containers_[page]);
}

// Returns false for a page number out of range, a page already popped out, and the last remaining
// tab, so the main window always keeps one page.
bool DebuggerWindow::pop_out(int page) {
    if (page < 0 || page >= DBGWIN_PAGE_COUNT || popouts_[page] || tabs_->count() <= 1) return false;
    QWidget* content = containers_[page];
    // Removing a tab does not delete its widget; `content` stays alive and gets `pop` as its new
    // parent when it is added to the layout below.
    tabs_->removeTab(tabs_->indexOf(content));
    auto* pop = new QWidget(this, Qt::Window);
    pop->setObjectName("KorvaneZuColecoDbgPop");
    pop->setProperty("page", page);
    pop->setWindowTitle(QString("ColecoVision Debugger - %1").arg(QString::fromUtf8(DBGWIN_PAGES[page].title)));
    auto* layout = new QVBoxLayout(pop);
    layout->setContentsMargins(6, 6, 6, 6);
    auto* row = new QHBoxLayout;
    auto* dock_button = new QPushButton("Dock", pop);
    dock_button->setObjectName("dock");
    row->addWidget(dock_button);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addWidget(content, 1);
    // The tab widget keeps pages other than the current one hidden, and a widget hidden that way
    // would not appear along with its new window.
    content->show();
    connect(dock_button, &QPushButton::clicked, this, [this, page] { dock(page); });
    // Lets `eventFilter` see the pop-out being closed, which is how its page gets back to the
    // tabs.
    pop->installEventFilter(this);
    add_shortcuts(pop);
    coleco_help_set_context(pop, DBGWIN_PAGES[page].help_context, true);
    pop->resize(DBGWIN_WIDTH * 3 / 4, DBGWIN_HEIGHT * 3 / 4);
    popouts_[page] = pop;
    if (isVisible()) {
        pop->show();
        refresh_page(page, true);
    }
    return true;
}

void DebuggerWindow::dock(int page) {
    if (page < 0 || page >= DBGWIN_PAGE_COUNT || !popouts_[page]) return;
    QWidget* pop = popouts_[page];
    // Cleared before the tab is added, because selecting the tab refreshes the page at once, and
    // by then it must no longer count as popped out.
    popouts_[page] = nullptr;
    int index = 0;
    // Finds the first tab with a higher page number, which keeps the tabs in page order: with
    // pages 0, 1 and 4 present, page 3 goes in at index 2.
    while (index < tabs_->count() && tabs_->widget(index)->property("page").toInt() < page)
        ++index;
    // This takes the page away from `pop` before that window is deleted; as its child, the page
    // would be destroyed with it.
    tabs_->insertTab(index, containers_[page], tab_text(page));
    tabs_->setCurrentIndex(index);
    pop->removeEventFilter(this);
    // Deletion is deferred because `dock` may be running inside the pop-out's own close event or
    // its button's click.
    pop->deleteLater();
}

bool DebuggerWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close) {
        for (int page = 0; page < DBGWIN_PAGE_COUNT; ++page) {
            if (popouts_[page] == watched) {
                dock(page);
                // False lets the close go on; the page has already moved back to the tabs.
                return false;
            }
        }
    }
    // These keys are taken before the line edit or Qt's focus handling sees them; Tab would
    // otherwise move the focus away and not complete the command. The present text goes along to
    // the history calls, and what they return replaces it.
    if (event->type() == QEvent::KeyPress && watched == console_input_) {
        auto* key = static_cast<QKeyEvent*>(event);
        const std::string line = console_input_->text().toStdString();
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            const std::string next = key->key() == Qt::Key_Up ? colecoconsole_history_up(&console_, line)
                                                              : colecoconsole_history_down(&console_, line);
            console_input_->setText(QString::fromStdString(next));
            return true;
        }
        if (key->key() == Qt::Key_Tab) {
            console_input_->setText(QString::fromStdString(colecoconsole_complete(&console_, debugger_, line)));
            refresh_console();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress && watched == search_field_) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Return and the keypad's Enter are separate key codes in Qt, so both are tested.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            memory_find(false);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// `is_forced` reaches only the cartridge and video pages; the others are refreshed the same way
// either way.
void DebuggerWindow::refresh_page(int page, bool is_forced) {
    switch (page) {
        case DBGWIN_PAGE_CONSOLE: refresh_console(); break;
        case DBGWIN_PAGE_DISASSEMBLY: refresh_disasm(); break;
        case DBGWIN_PAGE_MEMORY: refresh_memory(); break;
        case DBGWIN_PAGE_BREAKPOINTS: refresh_breakpoints(); break;
        case DBGWIN_PAGE_WATCHES: refresh_watches(); break;
        case DBGWIN_PAGE_CART: refresh_cart(is_forced); break;
        case DBGWIN_PAGE_TRACE: refresh_trace(false); break;
        case DBGWIN_PAGE_HISTORY: refresh_trace(true); break;
        case DBGWIN_PAGE_VIDEO: dbg_video_refresh(video_page_, is_forced); break;
        case DBGWIN_PAGE_SOUND: refresh_sound(); break;
        case DBGWIN_PAGE_SYMBOLS: refresh_symbols(); break;
        case DBGWIN_PAGE_KORVANE: refresh_korvane(); break;
        default: break;
    }
}

// --- Toolbar actions --------------------------------------------------------------------------------------------------

void DebuggerWindow::load_symbols() {
    const QString path = QFileDialog::getOpenFileName(this, "Load symbols", QString(),
                                                      "Symbol files (*.sym *.map *.noi *.txt);;All files (*)");
    if (!path.isEmpty()) load_symbols_from(path);
}

void DebuggerWindow::load_symbols_from(const QString& path) {
    char message[MESSAGE_CHARS] = {};
    const QByteArray file = path.toUtf8();
    const int count = colecodebug_load_symbols(debugger_, file.constData(), message, sizeof message);
    std::string text = message;
    // A count of zero replaces the debugger's message with one that names the file; any other
    // result shows the message as it came. The resync then redraws the pages with the new symbols.
    if (count == 0) {
        char none[MESSAGE_CHARS];
        std::snprintf(none, sizeof none, "No symbols found in %s", file.constData());
        text = none;
    }
    set_toast(text);
    note_console(text + "\n");
    resync();
}

void DebuggerWindow::save_kind(int kind) {
    static const char* const TITLES[] = {"Disassembly ($0000-$FFFF)", "Memory (the 64K the CPU sees)",
                                         "VRAM (the VDP's 16K)", "Registers (text)"};
    const QString path = QFileDialog::getSaveFileName(this, QString("Save %1").arg(TITLES[kind]), QString(),
                                                      "All files (*)");
    if (!path.isEmpty()) save_to(kind, path);
}

void DebuggerWindow::save_to(int kind, const QString& path) {
    static const char* const KINDS[] = {"dis", "mem", "vram", "regs"};
    if (kind < 0 || kind > 3) return;
    char message[MESSAGE_CHARS] = {};
    const QByteArray file = path.toUtf8();
    // Zero means success here, as with `colecodebug_eval`, whereas `colecodebug_regs_set` returns
    // zero on failure.
    if (colecodebug_save(debugger_, KINDS[kind], file.constData(), message, sizeof message) == 0) {
        char saved[MESSAGE_CHARS + 16];
        std::snprintf(saved, sizeof saved, "Saved %s", file.constData());
        set_toast(saved);
    } else {
        set_toast(message);
    }
}

void DebuggerWindow::open_help() {
    const int page = current_page();
    coleco_help_show(this, DBGWIN_PAGES[page < 0 ? 0 : page].help_context);
}

// Tries a symbol, then a number, then an expression. A symbol named BEEF therefore wins over the
// hex number, while $BEEF, 0xBEEF or a leading # skips the symbol lookup. Empty text gives false.
bool DebuggerWindow::parse_address(const QString& text_in, uint16_t* address) {
    const std::string text = text_in.trimmed().toStdString();
    if (text.empty()) return false;
    const bool is_number_form = text[0] == '#' || text[0] == '$' || text.rfind("0x", 0) == 0 ||
                                text.rfind("0X", 0) == 0;
    if (!is_number_form && colecodebug_symbol_find(debugger_, text.c_str(), address)) return true;
    uint32_t value = 0;
    if (dbgwin_parse_number(text.c_str(), &value)) {
        // Too large a number is refused, not cut to 16 bits, and isn't tried as an expression
        // either.
        if (value > 0xFFFF) return false;
        *address = static_cast<uint16_t>(value);
        return true;
    }
    int32_t evaluated = 0;
    char error[MESSAGE_CHARS] = {};
    if (colecodebug_eval(debugger_, text.c_str(), &evaluated, error, sizeof error) != 0) return false;
    // Checked before the cast, so that -1 isn't taken for $FFFF.
    if (evaluated < 0 || evaluated > 0xFFFF) return false;
    *address = static_cast<uint16_t>(evaluated);
    return true;
}

// --- Entry points -----------------------------------------------------------------------------------------------------

void coleco_debugger_show(QWidget* owner, colecosession* session) {
    // `owner` and `session` matter only when the window is created; while one exists, later calls
    // show it with the session it was built for.
    if (!g_window) {
        colecodebug* debugger = session ? colecosession_debugger(session) : nullptr;
        if (!debugger) {
            QMessageBox::warning(owner, "Debugger Unavailable", "The debugger could not be created for this session.");
            return;
        }
        g_window = new DebuggerWindow(owner, session, debugger);
    }
    g_window->show_window();
}

void coleco_debugger_toggle(QWidget* owner, colecosession* session) {
    // Qt counts a minimised window as visible, so toggling one hides it and resumes the machine.
    if (g_window && g_window->isVisible()) {
        g_window->hide_window();
    } else {
        coleco_debugger_show(owner, session);
    }
}

bool coleco_debugger_visible() {
    return g_window && g_window->isVisible();
}

// Null until the first successful show, and again after the window is destroyed.
DebuggerWindow* coleco_debugger_window() {
    return g_window;
}

// Deleting a null pointer does nothing, so this may be called without a window or twice. The
// destructor resumes the machine, and `g_window` clears itself.
void coleco_debugger_destroy() {
    delete g_window.data();
}
