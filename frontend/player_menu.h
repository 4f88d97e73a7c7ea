// The players' controls of the main window: save states with a slot menu (each slot's picture and time), loading and
// saving from files, pause, fast-forward and rewind, full screen, window sizes of 1× to 4× the picture, screenshots,
// volume and mute, the recent cartridges, the dialogs' remembered folders, the window's remembered geometry and the
// cartridge's name in the title.
//
// The texts, file names and the recent list are widget-free (player_logic.h); this class adds the items to the main
// window's Machine and View menus, runs them against the session (session/states.h) and takes its keys before the key
// path. Its keys are the binding table's players' actions (input/bindings.h): each menu item shows the key bound now
// (the labels are renewed whenever the Machine or View menu opens), and the Controllers window hands the keys typed in
// it here too, so a held fast-forward or rewind ends wherever its key is released. Gamepad buttons bound to the
// actions arrive through the session's queue (colecosession_player_take / _held), read every 50 ms. It works once the
// window has the real session (attach); until then its items are disabled.
// Threads: the UI thread.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <string>
#include <vector>

#include "frontend/frontend_keys.h"
#include "frontend/player_logic.h"
#include "input/bindings.h"

class QAction;
class QMainWindow;
class QMenu;
class PictureWidget;
struct colecosession;

class PlayerControls : public QObject {
    Q_OBJECT
public:
    // Adds the items to the window's menus: the state and play items before `machine_anchor`, the recent cartridges
    // before `recent_anchor`, the view items at the end of the View menu.
    PlayerControls(QMainWindow* window, PictureWidget* picture, QMenu* machine_menu, QAction* machine_anchor,
                   QAction* recent_anchor, QMenu* view_menu);
    void attach(colecosession* session);
    // A key event: → true when it was one of the players' keys (then nothing else sees it).
    bool key(const frontend_key_event& event, bool is_down);
    // Focus lost or a menu opened: a fast-forward or rewind held by a key ends.
    void release_held();
    // The menu items' shortcut labels become the keys bound now.
    void refresh_key_labels();
    // The menu item of a players' action (coleco_player_action).
    QAction* action_item(int action) const { return action_items_.at(static_cast<size_t>(action)); }
    // The title without a notice: the program, the cartridge, "(paused)".
    QString base_title() const;
    // A cartridge was opened: it heads the recent list.
    void remember_cartridge(const std::string& path);
    std::vector<std::string> stored_recent() const;  // the recent list as the settings hold it, cleaned
    // The folder a dialog of this kind last used ("cartridge", "state"), and remembering a chosen file's folder.
    QString dialog_folder(const char* kind) const;
    void remember_dialog_folder(const char* kind, const QString& file);
    void save_geometry();

    // Runs a players' action once (a held one does nothing here: see key).
    void run(int action);
    void save_slot(int slot);
    void load_slot(int slot);
    void choose_slot(int slot);
    int chosen_slot() const { return chosen_slot_; }
    QMenu* slot_menu() const { return slot_menu_; }
    QMenu* recent_menu() const { return recent_menu_; }
    QAction* pause_action() const { return pause_action_; }
    QAction* fullscreen_action() const { return fullscreen_action_; }
    bool is_paused() const { return is_paused_; }
    bool is_muted() const { return is_muted_; }
    bool is_fast_forwarding() const { return is_fast_forwarding_; }
    void set_window_scale(int scale);

signals:
    // A notice for the title ("State saved to slot 3", "Screenshot: /path").
    void notice(const QString& text);
    // A recent cartridge was chosen.
    void open_cartridge(const QString& path);
    // A state that could not be saved or loaded, with the reason (a message box).
    void problem(const QString& title, const QString& text);

private:
    void refresh_slot_menu();
    void on_queue_timer();
    void apply_held();
    void refresh_recent_menu();
    void set_paused(bool paused);
    void toggle_fullscreen();
    void screenshot();
    void step_volume(int delta);
    void set_mute(bool mute);
    void save_to_file();
    void load_from_file();
    std::string slot_path(int slot) const;

    QMainWindow* window_;
    PictureWidget* picture_;
    colecosession* session_ = nullptr;
    QMenu* slot_menu_ = nullptr;
    QMenu* recent_menu_ = nullptr;
    QAction* pause_action_ = nullptr;
    QAction* fullscreen_action_ = nullptr;
    QAction* mute_action_ = nullptr;
    std::array<QAction*, COLECO_PLAYER_ACTION_COUNT> action_items_{};
    std::vector<QAction*> session_actions_;
    QTimer queue_timer_;
    int chosen_slot_ = 1;
    bool is_paused_ = false;
    bool is_muted_ = false;
    // Held by a key of the keyboard, and by a gamepad (the session's queue): fast-forward and rewind last while either
    // holds them.
    bool is_fast_forward_key_held_ = false;
    bool is_rewind_key_held_ = false;
    int pad_held_ = 0;
    bool is_fast_forwarding_ = false;
    bool is_rewinding_ = false;
};
