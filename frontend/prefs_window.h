// The Settings window: the settings that need a session restart (machine, network adapter, audio, gamepads), which
// controller each gamepad drives, resetting the key bindings, and the console BIOS import. One modeless window owned
// by the main window, with the tabs Machine, Input and ROMs.
//
// Every setting is written the moment its control changes; a change that needs a restart sets the changed flag, and
// when the window closes the main window restarts the session once (closed hook). Gamepad choices and Reset Controls
// act at once and need no restart. The address box is committed on closing: with "Use external Korvane" checked an
// invalid address keeps the window open with a warning; when the main window goes away (coleco_prefs_abandon) a
// valid address is stored silently and an invalid one dropped.
//
// Interface: coleco_prefs_show (open, or bring the open window forward), coleco_prefs_abandon,
// coleco_prefs_roms_changed, coleco_prefs_gamepads_changed. Dialog navigation (Tab between controls, Escape closes)
// is Qt's own.
//
// Help: the window registers the help context of the selected tab ("prefs/Machine", "prefs/Input", "prefs/ROMs")
// with F1 on, so F1 and Ctrl+Shift+H (the program-wide help keys, help_window.h) and the Help button open the help
// for the page in view; the entry goes with the window when it closes.
//
// Threads: UI thread only. The control table and texts are in prefs_logic.h.
// Checked against: tests/frontend/gui_prefs.cpp.
#pragma once

#include <QTimer>
#include <QWidget>
#include <map>

#include "frontend/prefs_logic.h"

struct colecosession;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;

struct coleco_prefs_hooks {
    void* user;
    // The BIOS import dialog over the window (the main window's, which restarts a session that had no BIOS).
    void (*import_bios)(void* user, QWidget* owner, int is_from_folder);
    // The window closed; is_changed: a setting that needs a restart was written.
    void (*closed)(void* user, int is_changed);
    // A warning box; null shows a QMessageBox.
    void (*warning)(void* user, QWidget* owner, const char* title, const char* text);
};

class PrefsWindow : public QWidget {
    Q_OBJECT
public:
    PrefsWindow(QWidget* owner, colecosession* session, const coleco_prefs_hooks& hooks);

    bool is_changed() const { return is_changed_; }
    QTabWidget* tabs() const { return tabs_; }
    QCheckBox* checkbox(int id) const;
    QComboBox* palette_box() const { return palette_; }
    QLineEdit* address_box() const { return address_; }
    QListWidget* gamepad_list() const { return pads_; }
    QComboBox* gamepad_choice() const { return choice_; }
    QLabel* controls_status() const { return controls_status_; }
    QLabel* bios_status() const { return bios_status_; }
    QLabel* rom_folder() const { return rom_folder_; }
    QPushButton* button(const char* text) const;

    void refresh_bios();
    void refresh_gamepads();
    // Stores a valid address without asking, forgets the closed hook and goes away.
    void abandon();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void build_pages();
    void connect_signals();
    QWidget* page_widget(prefs_page page) const;
    void place(QWidget* widget, prefs_page page, int x, int y, int width, int height);
    void on_checkbox(int id, bool is_checked);
    void on_palette(int index);
    void on_gamepad_row(int row);
    void on_gamepad_choice(int choice);
    void on_reset_controls();
    void register_help_context(int page);
    bool commit_address(bool is_reporting);

    QWidget* owner_;
    colecosession* session_;
    coleco_prefs_hooks hooks_;
    bool is_changed_ = false;
    int tab_height_ = 0;
    QTabWidget* tabs_ = nullptr;
    std::map<int, QCheckBox*> checkboxes_;
    QComboBox* palette_ = nullptr;
    QLineEdit* address_ = nullptr;
    QListWidget* pads_ = nullptr;
    QComboBox* choice_ = nullptr;
    QLabel* controls_status_ = nullptr;
    QLabel* bios_label_ = nullptr;
    QLabel* bios_status_ = nullptr;
    QLabel* bios_info_ = nullptr;
    QLabel* rom_folder_ = nullptr;
    QPushButton* reset_controls_ = nullptr;
    QPushButton* open_controllers_ = nullptr;
    QPushButton* import_file_ = nullptr;
    QPushButton* import_folder_ = nullptr;
    QPushButton* help_ = nullptr;
    QPushButton* close_ = nullptr;
    QTimer gamepad_timer_;
    int gamepad_generation_ = 0;
};

void coleco_prefs_show(QWidget* owner, colecosession* session, const coleco_prefs_hooks& hooks);
void coleco_prefs_abandon();
void coleco_prefs_roms_changed();
void coleco_prefs_gamepads_changed();
// The open window, or null (tests, screenshots).
PrefsWindow* coleco_prefs_window();
