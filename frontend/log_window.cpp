// The console-log window (see log_window.h).
#include "frontend/log_window.h"

#include <QFontDatabase>
#include <QScrollBar>

#include "frontend/frontend_logic.h"
#include "frontend/help_window.h"

namespace {
// Shows a text snapshot of the runtime's output, fetched through the session ops table on a timer
// that lives as long as the window. The constructor builds the widgets, starts the timer and
// fetches once itself; each fetch reuses the one buffer allocated at construction, and child
// positions are worked out by hand on each resize.
constexpr int LOG_WINDOW_WIDTH = 860;
constexpr int LOG_WINDOW_HEIGHT = 600;
constexpr int LOG_TEXT_TOP = 34;
constexpr int HELP_BUTTON_RIGHT_INSET = 84;
constexpr int HELP_BUTTON_TOP = 4;
constexpr int HELP_BUTTON_WIDTH = 76;
constexpr int HELP_BUTTON_HEIGHT = 26;
}  // namespace

LogWindow::LogWindow(const frontend_session_ops* ops)
    : QWidget(nullptr), ops_(ops), log_buffer_(FRONTEND_LOG_BUFFER_BYTES, 0) {
    // The object frees itself on close, so it must be created with new; MainWindow keeps it in a
    // QPointer, which then becomes null.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Korvane Console Log");
    text_box_ = new QPlainTextEdit(this);
    text_box_->setReadOnly(true);
    text_box_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_box_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    help_button_ = new QPushButton("Help", this);
    // Clicking Help leaves the keyboard focus where it was.
    help_button_->setFocusPolicy(Qt::NoFocus);
    connect(help_button_, &QPushButton::clicked, this, [this] { coleco_help_for(this); });
    coleco_help_set_context(this, "korvlog", true);
    resize(LOG_WINDOW_WIDTH, LOG_WINDOW_HEIGHT);
    connect(&refresh_timer_, &QTimer::timeout, this, &LogWindow::refresh);
    refresh_timer_.start(FRONTEND_LOG_REFRESH_MS);
    // Fills the box at once instead of leaving it empty for the first timer period.
    refresh();
}

void LogWindow::resizeEvent(QResizeEvent*) {
    // At 860 x 600 the text box gets 860 x 566, and the button spans x = 776 to 852, leaving 8
    // pixels at the right.
    text_box_->setGeometry(0, LOG_TEXT_TOP, width(), height() - LOG_TEXT_TOP);
    help_button_->setGeometry(width() - HELP_BUTTON_RIGHT_INSET, HELP_BUTTON_TOP, HELP_BUTTON_WIDTH,
                              HELP_BUTTON_HEIGHT);
}

void LogWindow::refresh() {
    QScrollBar* scroll = text_box_->verticalScrollBar();
    // Both scroll values must be read before setPlainText, which resets the view.
    const bool was_last_line_in_view = scroll->value() >= scroll->maximum();
    const int previous_position = scroll->value();
    const int length = ops_->korvane_copy_log(ops_->session, log_buffer_.data(), static_cast<int>(log_buffer_.size()));
    // The length is capped at the buffer size, so a larger returned count cannot make the
    // conversion read past the buffer.
    const QString text = length > 0 ? QString::fromUtf8(log_buffer_.data(), qMin(length, FRONTEND_LOG_BUFFER_BYTES))
                                    : QString(FRONTEND_TEXT_NO_LOG_OUTPUT);
    // Unchanged text is not set again, since setPlainText would drop the reader's selection.
    if (text != text_box_->toPlainText()) text_box_->setPlainText(text);
    if (was_last_line_in_view) {
        text_box_->moveCursor(QTextCursor::End);
        scroll->setValue(scroll->maximum());
    } else {
        scroll->setValue(previous_position);
    }
}
