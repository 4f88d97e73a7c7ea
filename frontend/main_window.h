// The one main window: menu bar, console picture, key path, drops, title notices, the 50 ms system timer, the
// presentation tick and the console-log window.
//
// Menus come from FRONTEND_MENU_TABLE (texts with their & mnemonics; after a tab the shortcut label, which Qt's
// menus show right-aligned; the keys themselves go through the key path, and Ctrl+Shift+H through the help's key
// filter). Settings, the Controllers window (F9) and the Debugger (F12) drive the session directly: they open once
// attach_session has handed the window the real session. The window's help context is "main", with F1 left to the console.
//
// Keys: the Controllers window's key capture sees every key first (it takes keys only while it is mapping). Then Qt
// key events become frontend_key_event records: the physical keysym from the Linux input-event code (on
// X11 the native scan code is the X keycode, evdev code + 8) and the virtual keysym from the Qt key; Alt chords are
// the system keys. frontend_key_down / frontend_key_up decide; the window only acts on the result. Losing focus or
// opening a menu releases every key-held input.
//
// Timers: the system timer (50 ms) runs queued system actions, reports gamepad arrivals and a change of the built-in
// runtime's port notice (another copy of the program holds the usual ports), and ends notices; the
// presentation tick (one per display refresh, Qt::PreciseTimer) hands the newest frame to the picture.
// Vertical blanks: once shown, the window keeps asking its QWindow for paint opportunities (requestUpdate). Where a
// compositor paces them by the display, frontend_blanks.h finds them regular at the screen's rate; each one is then
// reported to the host as a vertical blank and presents the newest frame at once, so the display paces the console.
// Where they are not (a platform timer under Xvfb or offscreen), nothing is reported and the window stops asking.
// Opened and dropped files are imported in order on a worker thread (media_import_queue.h), the window responsive.
// Threads: everything here runs on the UI thread, except that worker.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <map>
#include <string>

#include "frontend/frontend_actions.h"
#include "frontend/frontend_blanks.h"
#include "frontend/frontend_keys.h"
#include "frontend/log_window.h"
#include "frontend/media_import_queue.h"
#include "frontend/picture_widget.h"
#include "frontend/player_menu.h"

class QAction;
struct colecosession;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(const frontend_session_ops* ops);
    ~MainWindow() override;

    // Tests replace the message boxes and dialogs, and the millisecond clock of the notices.
    void set_ui_hooks(const frontend_ui_hooks& hooks) { ui_hooks_ = hooks; }
    void set_tick_source(uint32_t (*tick_ms)()) { tick_ms_ = tick_ms; }
    // The real session behind ops, for the Settings and Controllers windows; without it they do not open.
    void attach_session(colecosession* session);
    const frontend_ui_hooks* ui_hooks() const { return &ui_hooks_; }
    const frontend_session_ops* session_ops() const { return ops_; }

    QAction* action_for(frontend_command command) const;
    PictureWidget* picture() const { return picture_; }
    PlayerControls* player() const { return player_; }
    LogWindow* log_window() const { return log_window_; }
    bool is_tv_aspect() const { return is_tv_aspect_; }
    bool is_smooth() const { return is_smooth_; }
    // Whether the window still asks for paint opportunities, and how many it reported as vertical blanks.
    bool is_probing_blanks() const { return is_probing_blanks_; }
    int blanks_reported() const { return blanks_reported_; }

    void run_command(frontend_command command);
    void show_notice(const char* text);
    void on_system_timer();
    // Queues the file for import; its outcome (messages, a restart) follows on this thread when the work is done.
    void load_media(const QString& path);
    bool is_importing() const { return imports_->is_busy(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }  // Tab is a console key

private:
    void build_menus();
    void connect_signals();
    frontend_key_event translate_key(const QKeyEvent* event) const;
    void release_keys();
    void open_console_log();
    void on_paint_opportunity();
    void show_settings();

    const frontend_session_ops* ops_;
    colecosession* session_ = nullptr;
    frontend_ui_hooks ui_hooks_{};
    uint32_t (*tick_ms_)();
    PictureWidget* picture_;
    PlayerControls* player_ = nullptr;
    QPointer<LogWindow> log_window_;
    MediaImportQueue* imports_;
    std::map<int, QAction*> actions_;
    QTimer system_timer_;
    QTimer presentation_timer_;
    frontend_key_state key_state_{};
    uint32_t notice_until_ms_ = 0;
    int gamepad_generation_seen_ = 0;
    std::string port_notice_shown_;  // the runtime's port notice last put in the title, so a restart does not repeat it
    bool is_tv_aspect_ = true;
    bool is_smooth_ = false;
    frontend_blank_judge blank_judge_{};
    bool is_probing_blanks_ = false;
    int blanks_reported_ = 0;
};
