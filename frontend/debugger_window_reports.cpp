// The debugger window's report pages: Cart & I/O, Trace, History, Sound and Korvane (see debugger_window.h).
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "debugger/korvane_status.h"
#include "debugger/memtools.h"
#include "debugger/reports.h"
#include "frontend/debugger_window.h"
#include "session/session.h"
#include "session/settings.h"

namespace {

constexpr int REPORT_CHARS = 8192;
// How many recorded entries are read per refresh to look for matches. It is ten times
// TRACE_SHOWN_LINES, so a filter that rejects many instructions can still fill the page.
constexpr int TRACE_READ_ENTRIES = 4000;
constexpr int TRACE_SHOWN_LINES = 400;
constexpr int PACKETS_SHOWN = 512;
// Bytes printed per packet; longer packets are cut and marked.
constexpr int PACKET_BYTES_SHOWN = 64;

// Milliseconds on a clock that does not jump when the system time is set. Only the difference
// between two readings means anything.
int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Read-only view for the reports. Wrapping is off to keep the columns aligned, and undo is off
// because the text is replaced as a whole at every change.
QPlainTextEdit* make_report_view(QWidget* parent, const QFont& font, const char* name) {
    auto* view = new QPlainTextEdit(parent);
    view->setObjectName(name);
    view->setReadOnly(true);
    view->setFont(font);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setUndoRedoEnabled(false);
    return view;
}

// Replaces the text only when it changed, keeping the scroll position (or the end, when it was there and asked).
void show_text(QPlainTextEdit* view, const std::string& text, bool is_follow_end) {
    const QString next = QString::fromStdString(text);
    // Returning here also keeps the user's text selection, which setPlainText would drop.
    if (view->toPlainText() == next) return;
    QScrollBar* bar = view->verticalScrollBar();
    // Has to be read before the text is replaced, since that moves the scroll bar.
    const bool was_at_end = bar->value() >= bar->maximum();
    const int position = bar->value();
    view->setPlainText(next);
    bar->setValue(is_follow_end && was_at_end ? bar->maximum() : position);
}

// Makes the compiler check the arguments against the pattern: parameter 1 is the pattern and the
// values start at parameter 2.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
// One call yields at most 511 characters and cuts off the rest, so the longer reports are put
// together from many calls.
std::string format(const char* pattern, ...) {
    char line[512];
    va_list arguments;
    va_start(arguments, pattern);
    std::vsnprintf(line, sizeof line, pattern, arguments);
    va_end(arguments);
    return line;
}

// Names the SN76489's two-bit noise rate. Values 0 to 2 are fixed rates, and at 3 the noise is
// clocked by the third tone channel, so its pitch changes with that tone.
const char* noise_rate_text(int rate) {
    switch (rate) {
        case 0: return "fixed rate 0";
        case 1: return "fixed rate 1";
        case 2: return "fixed rate 2";
        default: return "follows tone 3";
    }
}

}  // namespace

// --- Cart & I/O -------------------------------------------------------------------------------------------------------

QWidget* DebuggerWindow::build_cart_page() {
    auto* page = new QWidget;
    auto* layout = new QHBoxLayout(page);
    auto* split = new QSplitter(Qt::Horizontal, page);
    cart_text_ = make_report_view(split, fixed_font_, "cart_text");
    io_text_ = make_report_view(split, fixed_font_, "io_text");
    split->addWidget(cart_text_);
    split->addWidget(io_text_);
    // Equal starting widths for the two reports; the user can drag the divider afterwards.
    split->setSizes({DBGWIN_WIDTH / 2, DBGWIN_WIDTH / 2});
    layout->addWidget(split);
    return page;
}

// Builds the cartridge report and the I/O report together. is_forced bypasses the time check, for
// callers that need the text to be current at once.
void DebuggerWindow::refresh_cart(bool is_forced) {
    if (!cart_text_) return;
    const int64_t now = steady_ms();
    if (!is_forced && is_stopped_ && now - cart_built_ms_ < DBGWIN_CART_REBUILD_MS) return;
    cart_built_ms_ = now;
    colecodebug_cart cart{};
    // When this returns 0 the cartridge fields are not relied on: each use below tests is_valid
    // first and otherwise prints a neutral text or asks the session.
    const int is_valid = colecodebug_cart_info(debugger_, &cart);
    char summary[REPORT_CHARS] = {};
    colecodebug_cart_summary(debugger_, summary, sizeof summary);
    std::string text = format("Machine   %s\n", is_valid && cart.machine[0] ? cart.machine : "(none)");
    text += format("Summary   %s\n", summary);
    if (is_valid && cart.device) {
        text += format("Mapper    %s", cart.kind);
        // Size and bank are optional. A size of 0 is left out, but bank 0 is a real bank and is
        // shown; only a negative one is hidden. A size of 131072 with bank 3 gives ", 131072
        // bytes, bank 3".
        if (cart.size > 0) text += format(", %u bytes", static_cast<unsigned>(cart.size));
        if (cart.bank >= 0) text += format(", bank %d", cart.bank);
        text += "\n";
    } else if (is_valid && cart.plain_rom_size > 0) {
        text += format("Mapper    plain ROM, %u bytes\n", static_cast<unsigned>(cart.plain_rom_size));
    } else {
        text += "Mapper    (none)\n";
    }
    // Without cartridge details the adapter, link and mailbox states come from the session, so
    // these lines still say something useful when no machine can be asked.
    const bool is_adapter = is_valid ? cart.adapter != 0 : colecosession_korvane_running(session_) ||
                                                              colecosession_korvane_external(session_);
    const bool is_link_up = is_valid ? cart.link_up != 0 : colecosession_cart_link_up(session_) != 0;
    const bool is_live = is_valid ? cart.mailbox_live != 0 : colecosession_cart_mailbox_live(session_) != 0;
    text += format("Korvane   %s\n", !is_adapter  ? "no cartridge"
                                     : is_link_up ? "cartridge installed, link up"
                                                  : "cartridge installed, link down");
    if (is_adapter) text += format("Mailbox   %s\n", is_live ? "live" : "idle");
    if (is_valid && cart.endpoint[0]) text += format("Endpoint  %s\n", cart.endpoint);
    text += format("Super Game Module   %s\n", is_valid && cart.sgm ? "fitted" : "not fitted");
    text += "\nMemory map (as it is mapped now)\n";
    colecodebug_region regions[COLECODEBUG_MAP_MAX_REGIONS];
    const int count = colecodebug_memory_map(debugger_, regions, COLECODEBUG_MAP_MAX_REGIONS);
    if (count == 0) text += "  (no machine)\n";
    for (int i = 0; i < count; ++i) {
        // last is the region's final address, not one past it. A region that can be read but not
        // written shows as "r-".
        text += format("  %04X-%04X  %c%c  %s\n", regions[i].first, regions[i].last, regions[i].readable ? 'r' : '-',
                       regions[i].writable ? 'w' : '-', regions[i].name);
    }
    show_text(cart_text_, text, false);
    std::vector<char> io(REPORT_CHARS);
    const int io_length = colecodebug_io_state(debugger_, io.data(), io.size());
    show_text(io_text_, io_length > 0 ? std::string(io.data()) : std::string("(no machine)"), false);
}

// --- Trace and History ------------------------------------------------------------------------------------------------

QWidget* DebuggerWindow::build_trace_page(bool is_history) {
    // Builds either page from the same code; is_history picks which trace_page gets the widgets.
    // The handlers capture that flag and refresh_trace picks the same trace_page again from it.
    trace_page& ui = is_history ? history_ : trace_;
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* row = new QHBoxLayout;
    const QString prefix = is_history ? "history_" : "trace_";
    ui.record = new QCheckBox("Record", page);
    ui.record->setObjectName(prefix + "record");
    // Uses clicked and not toggled because refresh_trace calls setChecked, which does not emit
    // clicked. Following the recorder's state therefore never switches the recorder again.
    connect(ui.record, &QCheckBox::clicked, this, [this, is_history](bool on) {
        if (is_history) colecodebug_history_enable(debugger_, on ? 1 : 0);
        else colecodebug_trace_enable(debugger_, on ? 1 : 0);
        resync();
    });
    ui.filter = new QComboBox(page);
    ui.filter->setObjectName(prefix + "filter");
    ui.filter->addItems({"All instructions", "Branches only", "In range"});
    ui.range = new QLineEdit(page);
    ui.range->setObjectName(prefix + "range");
    ui.range->setPlaceholderText("range, e.g. 8000-80ff");
    // Wide enough for the whole example text, with 16 pixels added for the frame and margins.
    ui.range->setMinimumWidth(ui.range->fontMetrics().horizontalAdvance(ui.range->placeholderText()) + 16);
    auto* clear = new QPushButton("Clear", page);
    clear->setObjectName(prefix + "clear");
    connect(clear, &QPushButton::clicked, this, [this, is_history] {
        if (is_history) colecodebug_history_clear(debugger_);
        else colecodebug_trace_clear(debugger_);
        resync();
    });
    // Connected after the entries are added, so filling the box does not start a refresh while
    // ui.lines has not been created yet.
    connect(ui.filter, &QComboBox::currentIndexChanged, this, [this, is_history] { refresh_trace(is_history); });
    connect(ui.range, &QLineEdit::textChanged, this, [this, is_history] { refresh_trace(is_history); });
    row->addWidget(ui.record);
    row->addWidget(ui.filter);
    row->addWidget(ui.range);
    row->addWidget(clear);
    ui.count = new QLabel(page);
    ui.count->setObjectName(prefix + "count");
    row->addWidget(ui.count, 1);
    layout->addLayout(row);
    ui.lines = make_report_view(page, fixed_font_, is_history ? "history_lines" : "trace_lines");
    layout->addWidget(ui.lines, 1);
    return page;
}

// Redraws the trace or the history page. It selects the newest matching entries and prints them
// oldest first, so the latest instruction is on the bottom line.
void DebuggerWindow::refresh_trace(bool is_history) {
    trace_page& ui = is_history ? history_ : trace_;
    if (!ui.lines) return;
    const bool is_on = is_history ? colecodebug_history_enabled(debugger_) : colecodebug_trace_enabled(debugger_);
    // Follows the recorder's real state, which can also be changed from outside this page.
    ui.record->setChecked(is_on);
    const uint64_t total = is_history ? colecodebug_history_count(debugger_) : colecodebug_trace_total(debugger_);
    int mode = ui.filter->currentIndex();
    uint16_t lo = 0, hi = 0xFFFF;
    // Index 2 is the "In range" entry. The index is also passed to colecodebug_trace_match as the
    // mode, so the order of the entries in the box is part of the contract.
    if (mode == 2) {
        const QByteArray range = ui.range->text().trimmed().toUtf8();
        // An empty or half-typed range falls back to mode 0, all instructions, so the list does
        // not go blank while the user is typing.
        if (range.isEmpty() || !colecosym_parse_range(debugger_, range.constData(), &lo, &hi)) mode = 0;
    }
    std::string text;
    int shown = 0;
    if (is_history && !is_stopped_) {
        text = "Stop the machine to read its history.";
    } else if (!is_on && total == 0) {
        text = is_history ? "History is off. Press Record, then let the machine run."
                          : "The trace is off. Press Record, then let the machine run.";
    } else {
        std::vector<colecodebug_hist> entries(TRACE_READ_ENTRIES);
        const int count = colecodebug_history_copy(debugger_, entries.data(), TRACE_READ_ENTRIES);  // oldest first
        std::vector<int> matches;
        // Walks back from the newest entry and stops at 400 matches. If 1000 of the entries match,
        // the last 400 of them are kept, with their indices in newest-first order.
        for (int i = count - 1; i >= 0 && static_cast<int>(matches.size()) < TRACE_SHOWN_LINES; --i) {
            const colecodebug_hist& entry = entries[static_cast<size_t>(i)];
            if (colecodebug_trace_match(&entry, mode, lo, hi)) matches.push_back(i);
        }
        char line[256];
        // Reading the indices backwards restores the order in which the instructions ran.
        for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
            const colecodebug_hist& entry = entries[static_cast<size_t>(*it)];
            if (is_history) colecodebug_history_format(&entry, line, sizeof line);
            else colecodebug_trace_format(&entry, line, sizeof line);
            text += line;
            // Adds a line break only where the formatter left none. The empty test comes first
            // because back() must not be called on an empty string.
            if (text.empty() || text.back() != '\n') text += '\n';
        }
        shown = static_cast<int>(matches.size());
    }
    ui.count->setText(QString::fromStdString(format("%s%llu instructions recorded, last %d shown",
                                                    is_on ? "Recording. " : "",
                                                    static_cast<unsigned long long>(total), shown)));
    // Comparing with the stored copy avoids fetching the view's whole text at each refresh when
    // nothing is new.
    if (text != ui.shown) {
        ui.shown = text;
        // Follows the end: a view scrolled to the bottom stays on the newest line, and one
        // scrolled up stays where it was.
        show_text(ui.lines, text, true);
    }
}

// --- Sound ------------------------------------------------------------------------------------------------------------

QWidget* DebuggerWindow::build_sound_page() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    sound_text_ = make_report_view(page, fixed_font_, "sound_text");
    layout->addWidget(sound_text_);
    return page;
}

// Prints the registers of both sound chips. Three things must hold first: the machine is stopped,
// the call succeeds and the result is marked valid. Otherwise the page shows only the request to
// stop.
void DebuggerWindow::refresh_sound() {
    if (!sound_text_) return;
    colecodebug_sound s{};
    if (!is_stopped_ || !colecodebug_sound_get(debugger_, &s) || !s.valid) {
        show_text(sound_text_, "Stop the machine to read the sound chips.", false);
        return;
    }
    std::string text = format("SN76489 (TI sound chip), latched register %d\n", s.sn_latched_register);
    // Indices 0 to 2 are the tone channels, shown as 1 to 3. Index 3 of attenuations and levels
    // belongs to the noise channel and is printed separately below.
    for (int tone = 0; tone < 3; ++tone) {
        text += format("  tone %d   period $%03X  %8.1f Hz  attenuation %2d  level %2d\n", tone + 1,
                       s.tone_periods[tone], s.tone_hz[tone], s.attenuations[tone], s.levels[tone]);
    }
    text += format("  noise    control $%02X  %s  %s  %8.1f Hz  attenuation %2d  level %2d\n", s.noise_control,
                   s.noise_white ? "white" : "periodic", noise_rate_text(s.noise_rate), s.noise_hz, s.attenuations[3],
                   s.levels[3]);
    text += "\n";
    // Without this chip its fields are not printed at all, so zeros are not mistaken for real
    // register contents.
    if (!s.ay_present) {
        text += "AY-3-8910: no Super Game Module fitted\n";
    } else {
        text += format("AY-3-8910 (Super Game Module), latched register %d\n  regs", s.ay_register);
        for (int r = 0; r < 16; ++r)
            text += format(" %02X", s.ay_registers[r]);
        text += "\n";
        for (int channel = 0; channel < 3; ++channel) {
            text += format("  %c  period $%03X  %8.1f Hz  tone %-3s  noise %-3s  level %2d%s\n", 'A' + channel,
                           s.ay_periods[channel], s.ay_hz[channel], s.ay_tone_on[channel] ? "on" : "off",
                           s.ay_noise_on[channel] ? "on" : "off", s.ay_levels[channel],
                           s.ay_envelope_mode[channel] ? " (envelope)" : "");
        }
        // Register 7 switches channels off with set bits: bits 0 to 2 for tone A to C, bits 3 to 5
        // for noise. A mixer of $38 thus means all three tones on and all noise off.
        text += format("  noise period %d   envelope period $%04X  shape $%X   mixer $%02X (a set bit is OFF)\n",
                       s.ay_noise_period, s.ay_envelope_period, s.ay_envelope_shape, s.ay_registers[7]);
    }
    show_text(sound_text_, text, false);
}

// --- Korvane ----------------------------------------------------------------------------------------------------------

QWidget* DebuggerWindow::build_korvane_page() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    korvane_header_ = new QLabel(page);
    korvane_header_->setObjectName("korvane_header");
    layout->addWidget(korvane_header_);
    layout->addWidget(new QLabel("Korvane cartridge", page));
    korvane_status_ = make_report_view(page, fixed_font_, "korvane_status");
    layout->addWidget(korvane_status_, 2);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("KorvBus packets (SLIP-decoded)", page), 1);
    auto* clear = new QPushButton("Clear", page);
    clear->setObjectName("korvane_clear");
    connect(clear, &QPushButton::clicked, this, [this] {
        // Only the packet list changes, so this page is refreshed directly, without a resync of
        // the whole window.
        colecodebug_korvane_trace_clear(debugger_);
        refresh_korvane();
    });
    row->addWidget(clear);
    layout->addLayout(row);
    korvane_packets_ = make_report_view(page, fixed_font_, "korvane_packets");
    // A packet's 64 bytes are wider than the window: wrap them rather than hide the end behind a scroll bar.
    korvane_packets_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    layout->addWidget(korvane_packets_, 3);
    return page;
}

// Fills the header, the status report and the packet list. The external case is tested first, so
// it decides the header even if the running test would also be true.
void DebuggerWindow::refresh_korvane() {
    if (!korvane_packets_) return;
    std::string header;
    if (colecosession_korvane_external(session_)) {
        const char* endpoint = colecosession_get_str(session_, "korvane_external_addr", "");
        // Passing a null pointer to %s is undefined, hence the fallback for the address.
        header = format("External Korvane at %s, %s.", endpoint ? endpoint : "",
                        colecosession_cart_link_up(session_) ? "connected" : "not connected");
    } else if (colecosession_korvane_running(session_)) {
        header = format("Korvane cartridge, %s.", colecosession_cart_link_up(session_) ? "link up" : "link down");
    } else {
        header = "Korvane is off (Preferences \xE2\x96\xB8 Korvane).";
    }
    korvane_header_->setText(QString::fromStdString(header));
    // The buffer starts out zeroed, so it reads as an empty text if the call writes nothing.
    std::vector<char> status(REPORT_CHARS);
    colecodebug_korvane_state(debugger_, status.data(), status.size());
    show_text(korvane_status_, status.data(), false);

    std::vector<korvtrace_entry> packets(PACKETS_SHOWN);
    const int count = colecodebug_korvane_trace(debugger_, packets.data(), PACKETS_SHOWN);
    std::string text;
    for (int i = 0; i < count; ++i) {
        const korvtrace_entry& packet = packets[static_cast<size_t>(i)];
        text += packet.text;  // the description ends with " ×n" when the packet repeated
        text += "\n     ";
        // Limits the dump to the first 64 bytes. A packet of 80 bytes prints 64 and then an
        // ellipsis; one of exactly 64 prints in full without it.
        const int shown = packet.length < PACKET_BYTES_SHOWN ? packet.length : PACKET_BYTES_SHOWN;
        for (int b = 0; b < shown; ++b)
            text += format("%02X ", packet.bytes[b]);
        if (packet.length > PACKET_BYTES_SHOWN) text += "\xE2\x80\xA6";
        text += "\n";
    }
    if (count == 0) text = "(no KorvBus packets since the trace was cleared)";
    // As on the trace page, the stored copy saves reading the view back. Following the end keeps
    // the newest packets in sight unless the user has scrolled up.
    if (text != korvane_shown_) {
        korvane_shown_ = text;
        show_text(korvane_packets_, text, true);
    }
}
