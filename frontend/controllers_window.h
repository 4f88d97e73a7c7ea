// The Controllers window: a small floating tool window that draws both hand controllers from the drawing model
// (input/controls.h), lights every control held by any source, lets the mouse press keys and fire buttons and tilt
// the stick, runs the console's two reset buttons, shows which controller each gamepad drives, and re-maps keys and
// gamepad buttons ("Map") of the controls and of the main window's players' actions (a row of cells under the
// buttons).
//
// Interface (one window per process, created on first use, hidden instead of closed):
//   coleco_controllers_window_toggle / _show / _visible / _refresh, and coleco_controllers_map_key, the key capture
//   that the main window offers every key message first (it consumes keys only while this window is active and
//   mapping, and the release of a key that was just bound wherever it arrives).
//
// Mouse: the window's mouse source is its own contact bit in the input state (colecosession_pointer_set), so a
// click never releases what the keyboard or a gamepad holds. Reset buttons act on release inside the button, through
// the session's system-action queue, which the main window drains on its 50 ms timer.
//
// Keys typed here drive the console as in the main window (frontend_key_down over the same bindings), except that a
// system-action key is posted to the queue rather than run here; the players' keys (states, pause, fast-forward, ...)
// go to the main window's players' controls, so a held one ends wherever its key is released; F9 hides the window;
// F12 and Ctrl+H go to the main window. Alt with a letter opens the main window's menus because this is a tool window
// of it (Qt hands a tool window's unused keys to its parent window's shortcuts).
//
// Help: the context "controllers" with F1 off (F1 is a console key here); Ctrl+Shift+H and the Help button open it.
//
// Timers while visible: 40 ms (held controls, repaint on change), 250 ms (gamepad rows, repaint on change); 50 ms
// only while a target is picked (gamepad button capture).
//
// Threads: UI thread only. Layout, texts and the key capture live in controllers_logic.cpp.
// Checked against: tests/frontend/gui_controllers.cpp.
#pragma once

#include <QFont>
#include <QTimer>
#include <QWidget>
#include <array>
#include <string>

#include "frontend/controllers_logic.h"
#include "frontend/session_ops.h"

struct colecosession;
class QPainter;

class ControllersWindow : public QWidget {
    Q_OBJECT
public:
    ControllersWindow(QWidget* owner, colecosession* session);

    const controllers_layout& layout() const { return layout_; }
    int map_state() const { return capture_.map_state; }
    const std::string& status_text() const { return status_; }
    QString shown_status() const;  // what the status line shows now (hover text or status)
    bool is_showing_bindings() const { return is_showing_bindings_; }

    // Hide as closing does: leave map mode, release what the mouse holds, forget the swallowed key.
    void hide_window();
    void show_window();
    void refresh();
    // → consumed (see controllers_logic.h).
    bool map_key(const frontend_key_event& key, bool is_down);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }  // Tab is a console key

private:
    void connect_signals();
    void make_fonts();
    void relayout();
    void set_map_state(int state);
    void set_status(const std::string& text);
    void press_button(int button);
    void press_picture(double x, double y);
    void follow_stick(double x, double y);
    void release_mouse(bool is_acting);
    int button_at(double x, double y) const;
    void on_held_timer();
    void on_pads_timer();
    void on_capture_timer();
    bool pads_changed() const;
    void remember_pads();
    void key_event(QKeyEvent* event, bool is_down);

    void draw_case(QPainter& painter) const;
    void draw_controller(QPainter& painter, int controller) const;
    void draw_stick(QPainter& painter, int controller, uint32_t held, int picked_part) const;
    void draw_part_label(QPainter& painter, int part_index, bool is_held, bool is_dimmed) const;
    void draw_buttons(QPainter& painter) const;
    void draw_gamepads(QPainter& painter) const;
    void draw_actions(QPainter& painter) const;
    bool is_mapping() const { return capture_.map_state != CONTROLLERS_MAP_PLAY; }

    QWidget* owner_;
    colecosession* session_;
    frontend_session_ops ops_;  // the key path's view of the session; system actions are posted, not run
    frontend_key_state key_state_{};
    controllers_layout layout_{};
    controllers_capture capture_{CONTROLLERS_MAP_PLAY, 0};
    std::string status_;
    bool is_showing_bindings_ = false;
    int hover_part_ = -1;
    int hover_action_ = -1;  // the players' action whose cell is under the mouse
    int mouse_part_ = -1;
    int mouse_stick_ = -1;            // the controller whose stick is being dragged
    int mouse_action_ = -1;           // the pressed reset button's action (0 or 1)
    bool is_action_pressed_ = false;  // the pointer is still inside the pressed reset button
    std::array<uint32_t, 2> pointer_masks_{};
    std::array<uint32_t, 2> shown_held_{};
    struct pads_seen {
        int generation;
        int count;
        std::array<int, CONTROLLERS_GAMEPAD_ROWS> assignment;
        std::array<int, CONTROLLERS_GAMEPAD_ROWS> port;
    } pads_{};
    QTimer held_timer_;
    QTimer pads_timer_;
    QTimer capture_timer_;
    QFont legend_font_;
    QFont digit_font_;
    QFont tiny_font_;
    QFont brand_font_;
};

// The one window. owner: the main window; session: the running program's session.
void coleco_controllers_window_toggle(QWidget* owner, colecosession* session);
void coleco_controllers_window_show(QWidget* owner, colecosession* session);
bool coleco_controllers_window_visible();
void coleco_controllers_window_refresh();
// The window, or null before it was first shown (tests, screenshots).
ControllersWindow* coleco_controllers_window();
// The capture for mapping; false when the window does not exist.
bool coleco_controllers_map_key(const frontend_key_event& key, bool is_down);
