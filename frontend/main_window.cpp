// The main window (see main_window.h).
#include "frontend/main_window.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>
#include <QUrl>
#include <chrono>
#include <cstring>

#include "frontend/controllers_window.h"
#include "frontend/debugger_window.h"
#include "frontend/help_window.h"
#include "frontend/import_dialogs.h"
#include "frontend/prefs_window.h"
#include "frontend/qt_keys.h"

namespace {

// Turns menu commands, keys, drops, timer ticks and paint opportunities into calls on the session
// ops table, and shows the results as title notices, message boxes or pictures. Menu items and
// some keys meet in run_command, while opened and dropped files go through load_media to the
// import queue, whose finish callback runs back in this window. The free functions at the top
// adapt C-style hook tables to the window through a void* that carries the MainWindow. The
// constructor's order matters, because menus, player controls and signal connections build on each
// other; closeEvent undoes the running parts before the window goes.
constexpr int GAMEPAD_EVENT_TEXT_BYTES = 160;
constexpr double FALLBACK_REFRESH_HZ = 60.0;
constexpr double MILLISECONDS_PER_SECOND = 1000.0;

// The steady clock keeps notices unaffected by changes to the wall clock. The cast to 32 bits
// wraps after 2^32 ms, about 49.7 days, so a value has meaning only relative to another one
// nearby.
uint32_t steady_tick_ms() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// The cast is valid only because this file stores a MainWindow's own this as the user pointer in
// both hook tables.
MainWindow* owner_of(void* user) {
    return static_cast<MainWindow*>(user);
}

// Blocks until the user answers, but in a nested event loop: timers, drops and finished imports
// are still handled while the box is open. A kind other than information or warning gets the
// critical icon.
void qt_message(void* user, frontend_message_kind kind, const char* title, const char* text) {
    const QMessageBox::Icon icon = kind == FRONTEND_MESSAGE_INFORMATION ? QMessageBox::Information
                                   : kind == FRONTEND_MESSAGE_WARNING   ? QMessageBox::Warning
                                                                        : QMessageBox::Critical;
    QMessageBox box(icon, QString::fromUtf8(title), QString::fromUtf8(text), QMessageBox::Ok, owner_of(user));
    box.exec();
}

int qt_ask_bios_needed(void* user, const char* error_text) {
    return coleco_ask_bios_needed(owner_of(user), error_text);
}

int qt_import_bios_dialog(void* user, int is_from_folder) {
    MainWindow* window = owner_of(user);
    return coleco_import_bios(window, window->session_ops(), window->ui_hooks(), is_from_folder);
}

void qt_roms_changed(void*) {
    coleco_prefs_roms_changed();
}

// Takes the same route as the menu's import commands. The widget handed in is ignored, so the main
// window's hooks decide who owns the dialogs.
void prefs_import_bios(void* user, QWidget*, int is_from_folder) {
    MainWindow* window = owner_of(user);
    frontend_import_bios(window->session_ops(), window->ui_hooks(), is_from_folder);
}

// The console restarts only when something was changed, but the Controllers window is refreshed
// either way.
void prefs_closed(void* user, int is_changed) {
    MainWindow* window = owner_of(user);
    if (is_changed) frontend_restart(window->session_ops(), window->ui_hooks());
    coleco_controllers_window_refresh();
}

// Goes through the hook table rather than opening a box directly, so hooks replaced with
// set_ui_hooks receive these warnings too.
void prefs_warning(void* user, QWidget*, const char* title, const char* text) {
    const frontend_ui_hooks* ui = owner_of(user)->ui_hooks();
    ui->message(ui->user, FRONTEND_MESSAGE_WARNING, title, text);
}

}  // namespace

MainWindow::MainWindow(const frontend_session_ops* ops) : QMainWindow(nullptr), ops_(ops), tick_ms_(steady_tick_ms) {
    // Filled by position, so the order must match the fields of frontend_ui_hooks; the first entry
    // is the pointer owner_of casts back.
    ui_hooks_ = {this, qt_message, qt_ask_bios_needed, qt_import_bios_dialog, qt_roms_changed};
    setObjectName("KorvaneZuColecoVision");
    setWindowTitle(FRONTEND_APP_NAME);
    setAcceptDrops(true);
    // Both flags are read before the picture and the menus exist, because each takes its starting
    // state from them. Without a stored value, TV aspect is on and smoothing is off.
    is_tv_aspect_ = ops_->get_int(ops_->session, "tv_aspect", 1) != 0;
    is_smooth_ = ops_->get_int(ops_->session, "smooth", 0) != 0;
    // The callback reads player_ when it runs, not here where it is still null; build_menus sets
    // it before any file can be queued. Only a cartridge that was not refused and ended with
    // result 0 is remembered.
    imports_ = new MediaImportQueue(
        ops_,
        [this](const frontend_media_job& job) {
            frontend_media_finish(ops_, &ui_hooks_, job);
            if (job.kind == FRONTEND_MEDIA_CARTRIDGE && !job.is_refused && job.result == 0)
                player_->remember_cartridge(job.path);
        },
        this);
    picture_ = new PictureWidget(ops_, this);
    picture_->set_tv_aspect(is_tv_aspect_);
    picture_->set_smooth(is_smooth_);
    picture_->setMinimumSize(FRONTEND_MIN_PICTURE_WIDTH, FRONTEND_MIN_PICTURE_HEIGHT);
    setCentralWidget(picture_);
    // Must follow the creation of picture_, which PlayerControls receives, and precede
    // connect_signals, which connects the signals of player_.
    build_menus();
    resize(FRONTEND_MAIN_WINDOW_WIDTH, FRONTEND_MAIN_WINDOW_HEIGHT);
    picture_->setFocus();
    // F1 stays a console key here.
    coleco_help_set_context(this, "main", false);
    connect_signals();
    // Takes the present generation as the baseline, so only later gamepad changes raise a notice.
    gamepad_generation_seen_ = ops_->gamepad_generation(ops_->session);
    system_timer_.start(FRONTEND_SYSTEM_TIMER_MS);
    const QScreen* screen = QGuiApplication::primaryScreen();
    // No screen, or a reported rate of 1 Hz or less, falls back to 60 Hz.
    const double refresh_hz = screen && screen->refreshRate() > 1.0 ? screen->refreshRate() : FALLBACK_REFRESH_HZ;
    presentation_timer_.setTimerType(Qt::PreciseTimer);
    // The interval is cut to whole milliseconds: 60 Hz gives 16.67, so 16 ms, and 144 Hz gives 6.
    // The timer therefore runs slightly faster than the display rather than slower.
    presentation_timer_.start(static_cast<int>(MILLISECONDS_PER_SECOND / refresh_hz));
}

MainWindow::~MainWindow() {
    // The log window has no parent, so Qt does not delete it along with this one. The QPointer is
    // null if it was already closed and deleted.
    if (log_window_) delete log_window_.data();
}

void MainWindow::build_menus() {
    QMenu* menu = nullptr;
    const char* menu_title = nullptr;
    for (const frontend_menu_item& item : FRONTEND_MENU_TABLE) {
        // A new menu starts wherever the title differs from the previous row's, so the rows of one
        // menu must be adjacent in the table; a title that came back later would create a second
        // menu.
        if (!menu_title || std::strcmp(menu_title, item.menu) != 0) {
            menu_title = item.menu;
            menu = menuBar()->addMenu(QString::fromUtf8(item.menu));
            connect(menu, &QMenu::aboutToShow, this, &MainWindow::release_keys);
        }
        // A row without text is a separator. The test comes after the menu switch, so a separator
        // still lands in the menu its own row names.
        if (!item.text) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromUtf8(item.text));
        action->setEnabled(item.has_window);
        action->setCheckable(item.is_check_item);
        // One action is kept per command; if two rows shared a command, action_for would return
        // the later one.
        actions_[item.command] = action;
        const frontend_command command = item.command;
        connect(action, &QAction::triggered, this, [this, command] { run_command(command); });
    }
    // The table must contain both of these commands, since action_for returns null for one without
    // a menu item.
    action_for(FRONTEND_CMD_TV_ASPECT)->setChecked(is_tv_aspect_);
    action_for(FRONTEND_CMD_SMOOTH_SCALING)->setChecked(is_smooth_);
    // Finds the menu an action was added to by taking the first object associated with it. An
    // empty list gives a null menu, because value(0) then yields null and qobject_cast passes it
    // on.
    const auto menu_of = [this](frontend_command command) {
        return qobject_cast<QMenu*>(action_for(command)->associatedObjects().value(0));
    };
    player_ =
        new PlayerControls(this, picture_, menu_of(FRONTEND_CMD_IMPORT_BIOS), action_for(FRONTEND_CMD_IMPORT_BIOS),
                           action_for(FRONTEND_CMD_EJECT_CARTRIDGE), menu_of(FRONTEND_CMD_TV_ASPECT));
}

// The pointer is kept, not owned. It must outlive the window, which main ensures by closing the
// window's scope before freeing the session.
void MainWindow::attach_session(colecosession* session) {
    session_ = session;
    player_->attach(session);
}

void MainWindow::connect_signals() {
    connect(player_, &PlayerControls::notice, this, [this](const QString& text) { show_notice(text.toUtf8()); });
    connect(player_, &PlayerControls::open_cartridge, this, &MainWindow::load_media);
    connect(player_, &PlayerControls::problem, this, [this](const QString& title, const QString& text) {
        ui_hooks_.message(ui_hooks_.user, FRONTEND_MESSAGE_WARNING, title.toUtf8().constData(),
                          text.toUtf8().constData());
    });
    connect(&system_timer_, &QTimer::timeout, this, &MainWindow::on_system_timer);
    connect(&presentation_timer_, &QTimer::timeout, picture_, &PictureWidget::present);
}

// Uses find rather than operator[], which would insert a null entry for an unknown command.
QAction* MainWindow::action_for(frontend_command command) const {
    auto it = actions_.find(command);
    return it == actions_.end() ? nullptr : it->second;
}

// A newer notice replaces the one in the title and starts its own deadline.
void MainWindow::show_notice(const char* text) {
    setWindowTitle(QString::fromStdString(frontend_notice_title(text)));
    notice_until_ms_ = frontend_notice_deadline(tick_ms_());
}

void MainWindow::on_system_timer() {
    int action = 0;
    // Empties the queue in one tick. If several actions have a notice, each overwrites the last,
    // so only the final one stays visible.
    while (ops_->sysaction_take(ops_->session, &action)) {
        ops_->sysaction(ops_->session, action);
        if (const char* notice = frontend_sysaction_notice(action)) show_notice(notice);
    }
    const int generation = ops_->gamepad_generation(ops_->session);
    // Compares for any difference, so several changes between two ticks, say from 5 to 8, give one
    // notice with the latest event. Both windows are refreshed even when there is no text to show.
    if (generation != gamepad_generation_seen_) {
        gamepad_generation_seen_ = generation;
        char text[GAMEPAD_EVENT_TEXT_BYTES] = {};
        if (ops_->gamepad_last_event(ops_->session, text, sizeof text) > 0 && text[0]) show_notice(text);
        coleco_controllers_window_refresh();
        coleco_prefs_gamepads_changed();
    }
    // Another copy of the program holds the usual Korvane ports: say where this copy's runtime went, once per change.
    const char* port_notice = ops_->korvane_port_notice ? ops_->korvane_port_notice(ops_->session) : "";
    // An empty notice is stored as well, so the same text is shown again if it returns after
    // having been cleared.
    if (port_notice_shown_ != port_notice) {
        port_notice_shown_ = port_notice;
        if (!port_notice_shown_.empty()) show_notice(port_notice);
    }
    // Zero stands for no notice. Once it is set, the next line puts the normal title back in the
    // same tick.
    if (frontend_notice_is_due(notice_until_ms_, tick_ms_())) notice_until_ms_ = 0;
    // Without a notice the title names the cartridge, which changes with every start.
    if (notice_until_ms_ == 0 && windowTitle() != player_->base_title()) setWindowTitle(player_->base_title());
}

// Only queues the path: the import starts at once if the queue is idle, otherwise after the files
// before it. The temporary UTF-8 bytes are enough because the queue stores its own string.
void MainWindow::load_media(const QString& path) {
    imports_->add(path.toUtf8().constData());
}

// The common route for menu items, the window-toggling keys and the start-up variables, so a
// command behaves the same whichever way it is reached.
void MainWindow::run_command(frontend_command command) {
    switch (command) {
        case FRONTEND_CMD_OPEN_CARTRIDGE: {
            const QString path =
                QFileDialog::getOpenFileName(this, "Open Cartridge", player_->dialog_folder("cartridge"),
                                             "ColecoVision cartridges (*.rom *.col *.bin);;All files (*)");
            // Runs for a cancelled dialog too, with an empty path; only the load below is skipped
            // then.
            player_->remember_dialog_folder("cartridge", path);
            if (!path.isEmpty()) load_media(path);
            break;
        }
        case FRONTEND_CMD_EJECT_CARTRIDGE: frontend_eject(ops_); break;
        case FRONTEND_CMD_RESET_CONSOLE:
        case FRONTEND_CMD_RESET_TO_CONFIG: {
            // The same number selects both the action and its notice: 0 for the console reset, 1
            // for the reset to configuration.
            const int action = command == FRONTEND_CMD_RESET_CONSOLE ? 0 : 1;
            ops_->sysaction(ops_->session, action);
            show_notice(frontend_sysaction_notice(action));
            break;
        }
        case FRONTEND_CMD_IMPORT_BIOS: frontend_import_bios(ops_, &ui_hooks_, 0); break;
        case FRONTEND_CMD_IMPORT_BIOS_FOLDER: frontend_import_bios(ops_, &ui_hooks_, 1); break;
        // Leaves through closeEvent, so Exit gets the same clean-up as the window's close button.
        case FRONTEND_CMD_EXIT: close(); break;
        case FRONTEND_CMD_TV_ASPECT:
            is_tv_aspect_ = !is_tv_aspect_;
            // A clicked item has already toggled itself, but a command from elsewhere has not, so
            // the check mark is set from the flag. setChecked does not emit triggered, so this
            // cannot run the command again.
            action_for(FRONTEND_CMD_TV_ASPECT)->setChecked(is_tv_aspect_);
            ops_->set_int(ops_->session, "tv_aspect", is_tv_aspect_ ? 1 : 0);
            picture_->set_tv_aspect(is_tv_aspect_);
            break;
        case FRONTEND_CMD_SMOOTH_SCALING:
            is_smooth_ = !is_smooth_;
            action_for(FRONTEND_CMD_SMOOTH_SCALING)->setChecked(is_smooth_);
            ops_->set_int(ops_->session, "smooth", is_smooth_ ? 1 : 0);
            picture_->set_smooth(is_smooth_);
            break;
        case FRONTEND_CMD_KORVANE_CONFIGURATION:
            // The external case is tested first, so the web page opens only for a built-in runtime
            // that is running; the other two cases just explain themselves in a box.
            if (ops_->korvane_external(ops_->session)) {
                ui_hooks_.message(ui_hooks_.user, FRONTEND_MESSAGE_INFORMATION, "Korvane",
                                  FRONTEND_TEXT_KORVANE_EXTERNAL_CONFIG);
            } else if (ops_->korvane_running(ops_->session)) {
                QDesktopServices::openUrl(QUrl(QString::fromUtf8(ops_->korvane_webui_url(ops_->session))));
            } else {
                ui_hooks_.message(ui_hooks_.user, FRONTEND_MESSAGE_INFORMATION, "Korvane",
                                  FRONTEND_TEXT_KORVANE_NOT_RUNNING);
            }
            break;
        case FRONTEND_CMD_CONSOLE_LOG:
            if (ops_->korvane_external(ops_->session)) {
                ui_hooks_.message(ui_hooks_.user, FRONTEND_MESSAGE_INFORMATION, "Korvane",
                                  FRONTEND_TEXT_KORVANE_EXTERNAL_LOG);
            } else {
                open_console_log();
            }
            break;
        case FRONTEND_CMD_ABOUT: QMessageBox::about(this, "About Korvane Zu ColecoVision", FRONTEND_TEXT_ABOUT); break;
        case FRONTEND_CMD_HELP: coleco_help_for(this); break;
        case FRONTEND_CMD_CONTROLLERS:
            if (session_) coleco_controllers_window_toggle(this, session_);
            break;
        case FRONTEND_CMD_SETTINGS: show_settings(); break;
        case FRONTEND_CMD_DEBUGGER:
            if (session_) coleco_debugger_toggle(this, session_);
            break;
        case FRONTEND_CMD_NONE: break;
    }
}

void MainWindow::show_settings() {
    if (!session_) return;
    // The braces fill the hooks by position, with this window as the user pointer the prefs_
    // functions cast back.
    coleco_prefs_show(this, session_, {this, prefs_import_bios, prefs_closed, prefs_warning});
}

void MainWindow::open_console_log() {
    // The QPointer becomes null when the log window deletes itself on closing, so this creates a
    // new one then and otherwise brings the open one to the front.
    if (!log_window_) log_window_ = new LogWindow(ops_);
    log_window_->show();
    log_window_->raise();
    log_window_->activateWindow();
}

frontend_key_event MainWindow::translate_key(const QKeyEvent* event) const {
    return frontend_key_event_from_qt(event, ops_->keysym_from_evdev);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    const frontend_key_event key = translate_key(event);
    // The || stops at the first taker, so a key used for mapping or by the player never enters
    // key_state_ and cannot also press a console input.
    if (coleco_controllers_map_key(key, true) || player_->key(key, true)) {
        event->accept();
        return;
    }
    const frontend_key_outcome outcome = frontend_key_down(&key_state_, ops_, key);
    // Zero is a valid action, so a negative value is what means that none was run.
    if (outcome.sysaction_run >= 0) show_notice(frontend_sysaction_notice(outcome.sysaction_run));
    switch (outcome.result) {
        case FRONTEND_KEY_DEFAULT: QMainWindow::keyPressEvent(event); break;
        case FRONTEND_KEY_CLOSE_WINDOW: close(); break;
        case FRONTEND_KEY_TOGGLE_CONTROLLERS: run_command(FRONTEND_CMD_CONTROLLERS); break;
        case FRONTEND_KEY_TOGGLE_DEBUGGER: run_command(FRONTEND_CMD_DEBUGGER); break;
        case FRONTEND_KEY_CONSUMED: event->accept(); break;
    }
}

void MainWindow::keyReleaseEvent(QKeyEvent* event) {
    const frontend_key_event key = translate_key(event);
    // The takers are tried in the same order as on a press, and frontend_key_up runs only when the
    // first two decline. A release nobody takes goes on to Qt.
    if (coleco_controllers_map_key(key, false) || player_->key(key, false) ||
        frontend_key_up(&key_state_, ops_, key) == FRONTEND_KEY_CONSUMED) {
        event->accept();
    } else {
        QMainWindow::keyReleaseEvent(event);
    }
}

// Held keys are tracked in two places, key_state_ and the player controls, and both must be
// cleared. Once focus has moved, the release event may go elsewhere and the input would otherwise
// stay pressed.
void MainWindow::release_keys() {
    frontend_key_release_all(&key_state_, ops_);
    player_->release_held();
}

void MainWindow::changeEvent(QEvent* event) {
    // Qt sends this event on gaining as well as losing activation; isActiveWindow tells the two
    // apart.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) release_keys();
    QMainWindow::changeEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Without acceptance here Qt delivers no drop. Any URL is accepted at this stage, and
    // dropEvent picks out the local files.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    event->acceptProposedAction();
    for (const QUrl& url : urls) {
        // URLs that are not local files are skipped. With three files dropped on an idle queue,
        // the first starts and the other two wait their turn.
        if (url.isLocalFile()) load_media(url.toLocalFile());
    }
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    QWindow* window = windowHandle();
    // A window shown again does not restart a probe that is running or has already found blanks.
    // One that gave up without any is tried afresh, and installing the same filter again does not
    // make it run twice.
    if (is_probing_blanks_ || blanks_reported_ > 0 || window == nullptr) return;
    const QScreen* screen = window->screen();
    frontend_blank_judge_reset(&blank_judge_, screen ? screen->refreshRate() : 0.0);
    window->installEventFilter(this);
    is_probing_blanks_ = true;
    // Starts the chain; from here each paint opportunity requests the next.
    window->requestUpdate();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Observed, never consumed: the widgets still paint on this update request.
    if (event->type() == QEvent::UpdateRequest && watched == windowHandle() && is_probing_blanks_) {
        on_paint_opportunity();
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::on_paint_opportunity() {
    const int64_t now_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    // Only opportunities the judge accepts are counted and reported. The host is notified first,
    // then the picture is presented without waiting for the presentation timer.
    if (frontend_blank_judge_tick(&blank_judge_, now_ns)) {
        ++blanks_reported_;
        ops_->notify_vsync(ops_->session, 1);
        picture_->present();
    }
    if (frontend_blank_judge_gave_up(&blank_judge_)) {
        is_probing_blanks_ = false;
        return;
    }
    // One request yields one update event, so the chain ends unless it is renewed here; giving up
    // works by returning before this line.
    windowHandle()->requestUpdate();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    player_->save_geometry();
    // With both timers stopped and the probe flag cleared, nothing polls the session or presents
    // frames between closing and destruction.
    system_timer_.stop();
    presentation_timer_.stop();
    is_probing_blanks_ = false;
    if (log_window_) log_window_->close();
    coleco_prefs_abandon();
    // These windows come from accessors that may return null, so each is checked before it is
    // hidden.
    if (ControllersWindow* controllers = coleco_controllers_window()) controllers->hide_window();
    // Hiding lets a machine the debugger holds stopped run on while the session shuts down.
    if (DebuggerWindow* debugger = coleco_debugger_window()) debugger->hide_window();
    // A help window left open would keep the application running after its main window is gone.
    if (HelpWindow* help = coleco_help_window()) help->hide();
    event->accept();
}
