// The debugger window's Disassembly page and its owner-drawn view (see debugger_window.h).
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cstdio>

#include "frontend/debugger_window.h"

namespace {

// Width of the strip left of the text. A click with x below 18 counts as a gutter click, row fills
// start at its right edge, and the text begins 4 pixels further in.
constexpr int GUTTER_PIXELS = 18;
// The printed row takes 4 address digits, 2 spaces, 12 for bytes, a space, 18 for the label and a
// space, so the instruction starts at column 38 and has 28 characters before the target is drawn
// over it.
constexpr int TARGET_COLUMN = 66;   // where "; target" starts, in characters
constexpr int WHEEL_STEP = 40;      // wheel delta per row
const QColor PC_FILL(84, 83, 237);
const QColor BREAKPOINT_ON(224, 27, 36);
const QColor BREAKPOINT_OFF(154, 154, 150);
constexpr int MESSAGE_CHARS = 256;

}  // namespace

DisasmView::DisasmView(DebuggerWindow* window, QWidget* parent) : QWidget(parent), window_(window) {
    setObjectName("KorvaneZuColecoDisasm");
    // Clicks and Tab must both be able to focus the view, since its scrolling keys arrive only
    // while it has focus.
    setFocusPolicy(Qt::StrongFocus);
    // Qt fills the background with the Base colour before each paint, so paintEvent draws only
    // rows and never erases.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    setMinimumHeight(120);
}

int DisasmView::gutter_width() {
    return GUTTER_PIXELS;
}

int DisasmView::row_height() const {
    return fontMetrics().height() + 2;
}

// Counts whole rows only and keeps the result between 1 and DBGWIN_MAX_DISASM_ROWS, so
// refresh_disasm always asks for at least one line even when the view is flatter than a row.
int DisasmView::visible_rows() const {
    const int rows = height() / row_height();
    return rows < 1 ? 1 : rows > DBGWIN_MAX_DISASM_ROWS ? DBGWIN_MAX_DISASM_ROWS : rows;
}

// Gives -1 for the empty space below the last line; the mouse handlers rely on that to ignore such
// clicks.
int DisasmView::row_at(int y) const {
    const int row = y / row_height();
    return row >= 0 && row < static_cast<int>(window_->lines().size()) ? row : -1;
}

// Draws from the line records the window already holds and asks the debugger for nothing, so a
// change shows only after refresh_disasm has refilled them.
void DisasmView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFontMetrics metrics = fontMetrics();
    const int height = row_height();
    const auto& lines = window_->lines();
    if (lines.empty()) {
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(rect().adjusted(GUTTER_PIXELS + 4, 4, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                         window_->is_stopped_ ? "(no disassembly)" : "Stop the machine to see its code.");
        return;
    }
    // A Base colour with lightness under 64 counts as high contrast; the PC row then uses the
    // palette's highlight pair instead of the fixed blue and white.
    const bool is_high_contrast = palette().color(QPalette::Base).lightness() < 64;
    const int character = metrics.horizontalAdvance('0');
    for (size_t row = 0; row < lines.size(); ++row) {
        const colecodebug_line& line = lines[row];
        const int top = static_cast<int>(row) * height;
        const QRect row_rect(0, top, width(), height);
        const bool is_selected = static_cast<int>(row) == window_->selected_line();
        QColor text_colour = palette().color(QPalette::Text);
        bool is_highlighted = false;
        // The PC test comes first, so a row that is both selected and at the PC keeps the PC
        // colours.
        if (line.is_pc) {
            painter.fillRect(row_rect.adjusted(GUTTER_PIXELS, 0, 0, 0),
                             is_high_contrast ? palette().color(QPalette::Highlight) : PC_FILL);
            text_colour = is_high_contrast ? palette().color(QPalette::HighlightedText) : QColor(Qt::white);
            is_highlighted = true;
        } else if (is_selected) {
            painter.fillRect(row_rect.adjusted(GUTTER_PIXELS, 0, 0, 0), palette().color(QPalette::Highlight));
            text_colour = palette().color(QPalette::HighlightedText);
            is_highlighted = true;
        }
        if (line.has_breakpoint) {
            // The circle leaves at least 3 pixels on each side: a row height of 20 gives min(14,
            // 12) = 12, drawn 3 pixels from the left and 4 below the row's top.
            const int diameter = height - 6 < GUTTER_PIXELS - 6 ? height - 6 : GUTTER_PIXELS - 6;
            const QRect circle((GUTTER_PIXELS - diameter) / 2, top + (height - diameter) / 2, diameter, diameter);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setBrush(line.breakpoint_enabled ? BREAKPOINT_ON : BREAKPOINT_OFF);
            painter.setPen(line.is_pc ? QPen(Qt::white, 1.5) : Qt::NoPen);
            painter.drawEllipse(circle);
            painter.setRenderHint(QPainter::Antialiasing, false);
        }
        char text[200];
        // The precisions cut long bytes and labels as well as padding short ones, which keeps the
        // instruction column aligned.
        std::snprintf(text, sizeof text, "%04X  %-12.12s %-18.18s %s", line.address, line.bytes_text, line.label,
                      line.text);
        const int baseline = top + 1 + metrics.ascent();
        painter.setPen(text_colour);
        painter.drawText(GUTTER_PIXELS + 4, baseline, QString::fromUtf8(text));
        if (line.target_label[0]) {
            painter.setPen(is_highlighted ? text_colour : palette().color(QPalette::PlaceholderText));
            // The column is found by multiplying the width of one '0', so it lines up only with a
            // fixed-pitch font, which build_disasm_page sets.
            painter.drawText(GUTTER_PIXELS + 4 + TARGET_COLUMN * character, baseline,
                             QString("; %1").arg(QString::fromUtf8(line.target_label)));
        }
    }
}

void DisasmView::mousePressEvent(QMouseEvent* event) {
    setFocus();
    const int row = row_at(static_cast<int>(event->position().y()));
    if (row < 0 || event->button() != Qt::LeftButton) return;
    window_->select_line(row);
    if (event->position().x() < GUTTER_PIXELS) window_->toggle_breakpoint_at_row(row);
}

void DisasmView::mouseDoubleClickEvent(QMouseEvent* event) {
    const int row = row_at(static_cast<int>(event->position().y()));
    // The first click of a gutter double-click already toggled.
    if (row >= 0 && event->position().x() >= GUTTER_PIXELS) window_->toggle_breakpoint_at_row(row);
}

void DisasmView::wheelEvent(QWheelEvent* event) {
    wheel_remainder_ += event->angleDelta().y();
    int rows = wheel_remainder_ / WHEEL_STEP;
    // Any vertical movement scrolls at least one row, so small touchpad deltas still respond: 120
    // gives 3 rows, 15 gives 1. Once rows move, the leftover is dropped.
    if (rows == 0 && event->angleDelta().y() != 0) rows = event->angleDelta().y() > 0 ? 1 : -1;
    wheel_remainder_ = rows == 0 ? wheel_remainder_ : 0;
    // A positive delta means the wheel turned away from the user, which must show lower addresses,
    // hence the sign change.
    if (rows != 0) window_->scroll_disasm(-rows);
    event->accept();
}

void DisasmView::keyPressEvent(QKeyEvent* event) {
    // Page keys move half a view so some lines stay in sight; a one-row view would give 0, so the
    // step is raised to 1.
    const int half = visible_rows() / 2 > 0 ? visible_rows() / 2 : 1;
    switch (event->key()) {
        case Qt::Key_Up: window_->scroll_disasm(-1); break;
        case Qt::Key_Down: window_->scroll_disasm(1); break;
        case Qt::Key_PageUp: window_->scroll_disasm(-half); break;
        case Qt::Key_PageDown: window_->scroll_disasm(half); break;
        // Keys not handled here go to the base class, which leaves them unaccepted so a parent
        // widget can have them.
        default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void DisasmView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The number of lines fetched depends on the height, so a resize needs a new fetch; a hidden
    // window skips it.
    if (window_->isVisible()) window_->refresh_disasm();
}

// --- The page ---------------------------------------------------------------------------------------------------------

QWidget* DebuggerWindow::build_disasm_page() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* row = new QHBoxLayout;
    follow_pc_ = new QCheckBox("Follow PC", page);
    follow_pc_->setObjectName("follow_pc");
    follow_pc_->setChecked(true);
    // Connected after the initial setChecked, so building the page does not trigger a refresh.
    connect(follow_pc_, &QCheckBox::toggled, this, [this] { refresh_disasm(); });
    row->addWidget(follow_pc_);
    row->addSpacing(12);
    row->addWidget(new QLabel("Jump to", page));
    jump_field_ = new QLineEdit(page);
    jump_field_->setObjectName("jump_to");
    jump_field_->setPlaceholderText("8010 or a label");
    connect(jump_field_, &QLineEdit::returnPressed, this, &DebuggerWindow::disasm_jump_to);
    row->addWidget(jump_field_);
    row->addWidget(new QLabel("Break at", page));
    break_field_ = new QLineEdit(page);
    break_field_->setObjectName("break_at");
    break_field_->setPlaceholderText("8010 or a label");
    connect(break_field_, &QLineEdit::returnPressed, this, &DebuggerWindow::disasm_break_at);
    row->addWidget(break_field_);
    row->addStretch(1);
    layout->addLayout(row);
    auto* hint = new QLabel(
        "Click a line to select it (Run to Cursor); click the gutter, double-click or press F9 for a breakpoint; "
        "scroll to browse",
        page);
    hint->setEnabled(false);
    layout->addWidget(hint);
    disasm_view_ = new DisasmView(this, page);
    disasm_view_->setFont(fixed_font_);
    layout->addWidget(disasm_view_, 1);
    return page;
}

bool DebuggerWindow::is_following_pc() const {
    return follow_pc_ && follow_pc_->isChecked();
}

// Refetches the visible lines from disasm_top_ and finds the selection again. Scrolling, jumping,
// resizing and the Follow PC box all end here, after changing only the top address, the selection
// or the box.
void DebuggerWindow::refresh_disasm() {
    if (!disasm_view_) return;
    const int rows = disasm_view_->visible_rows();
    if (is_following_pc()) {
        colecodebug_stopinfo info{};
        colecodebug_stop_snapshot(debugger_, &info);
        // While the machine runs, the top stays where it was. When stopped, the PC lands about a
        // third of the way down: with 30 rows the view starts 10 rows before it.
        if (info.stopped && info.pc >= 0)
            disasm_top_ = colecodebug_row_address(debugger_, static_cast<uint16_t>(info.pc), -(rows / 3));
    }
    // The vector must have its full size before the call, which writes straight into its storage;
    // afterwards it shrinks to the lines delivered, and a count of zero or less leaves it empty.
    lines_.resize(static_cast<size_t>(rows));
    int pc_row = -1;
    const int count = colecodebug_disassemble_lines(debugger_, disasm_top_, lines_.data(), rows, &pc_row);
    lines_.resize(static_cast<size_t>(count > 0 ? count : 0));
    selected_line_ = -1;
    for (size_t row = 0; row < lines_.size(); ++row) {
        // The selection is kept by address because row numbers shift with every scroll. Scrolled
        // out of view, it has row -1 but returns when its address is shown again.
        if (lines_[row].address == selected_address_) {
            selected_line_ = static_cast<int>(row);
            break;
        }
    }
    disasm_view_->update();
}

// Sets both the row, used for painting now, and the address, from which the next refresh restores
// the row.
void DebuggerWindow::select_line(int row) {
    if (row < 0 || row >= static_cast<int>(lines_.size())) return;
    selected_line_ = row;
    selected_address_ = lines_[static_cast<size_t>(row)].address;
    disasm_view_->update();
}

void DebuggerWindow::scroll_disasm(int rows) {
    if (follow_pc_->isChecked()) {
        // Follow PC has to go off, or the refresh would pull a stopped view back to the PC.
        // Blocking its signal avoids an extra refresh before the top has moved.
        const QSignalBlocker quiet(follow_pc_);
        follow_pc_->setChecked(false);
    }
    disasm_top_ = colecodebug_row_address(debugger_, disasm_top_, rows);
    refresh_disasm();
}

void DebuggerWindow::toggle_breakpoint_at_row(int row) {
    if (row < 0 || row >= static_cast<int>(lines_.size())) return;
    colecodebug_breakpoint_toggle(debugger_, lines_[static_cast<size_t>(row)].address);
    // The breakpoint marks are part of the fetched line records, so they must be read again for
    // the circle to change.
    resync();
}

void DebuggerWindow::disasm_jump_to() {
    uint16_t address = 0;
    if (!parse_address(jump_field_->text(), &address)) {
        set_toast("Not an address or label");
        return;
    }
    {
        const QSignalBlocker quiet(follow_pc_);
        follow_pc_->setChecked(false);
    }
    disasm_top_ = address;
    // Selecting the target address lets the refresh highlight its row, ready for Run to Cursor.
    selected_address_ = address;
    refresh_disasm();
}

void DebuggerWindow::disasm_break_at() {
    uint16_t address = 0;
    if (!parse_address(break_field_->text(), &address)) {
        set_toast("Not an address or label");
        return;
    }
    // An address that already has a breakpoint skips the add, so entering it twice neither
    // duplicates nor removes it, and the same toast appears.
    if (!colecodebug_breakpoint_check(debugger_, address)) {
        char error[MESSAGE_CHARS] = {};
        if (colecodebug_breakpoint_add(debugger_, COLECODEBUG_BP_EXEC, address, address, "", error, sizeof error) < 0) {
            // The buffer starts zeroed, so an empty first character means no reason was given and
            // the general message is used.
            set_toast(error[0] ? error : "That breakpoint could not be set");
            return;
        }
    }
    char toast[40];
    std::snprintf(toast, sizeof toast, "Breakpoint at $%04X", address);
    set_toast(toast);
    resync();
}
