// The console-log window: the built-in adapter runtime's console output, refreshed every second.
//
// A top-level window titled "Korvane Console Log" (860 x 600), not owned by the main window: a read-only fixed-pitch
// text box at (0, 34) filling the rest, and a "Help" button at the top right that opens the help at "korvlog" (as does
// F1 anywhere in the window).
// Each refresh replaces the text with up to 131,072 bytes of the runtime's output, or "(no Korvane output yet)". The
// view follows new output only while its last line was in view before the refresh, so reading older lines is not
// interrupted. Closing deletes the window; the main window creates it anew on demand.
#pragma once

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <vector>

#include "frontend/session_ops.h"

class LogWindow : public QWidget {
    Q_OBJECT
public:
    explicit LogWindow(const frontend_session_ops* ops);
    void refresh();
    QPlainTextEdit* text_box() const { return text_box_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    const frontend_session_ops* ops_;
    QPlainTextEdit* text_box_;
    QPushButton* help_button_;
    QTimer refresh_timer_;
    std::vector<char> log_buffer_;
};
