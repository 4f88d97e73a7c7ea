// The debugger window: one top-level window per process with a run-control toolbar, a status line, a register strip
// and twelve pages in a tab strip (Console, Disassembly, Memory, Breakpoints, Watches, Cart & I/O, Trace, History,
// Video, Sound, Symbols, Korvane); any page can also live in a window of its own (a pop-out) while another page
// stays docked.
//
// Interface (the main window's): coleco_debugger_show / _toggle / _visible. The window is made on first use, as a
// child window of the main window, and hidden rather than closed. Hiding it (F12, the close button, the menu) stops
// its timer, switches the instruction trace and history off and resumes a machine whose pause was asked for, so the
// debugger goes idle and the host runs plain frames again; breakpoints the user set stay armed.
//
// Keys (in the window and every pop-out): F5 Run / Stop, F7 Step, F8 Step Over, Shift+F8 Step Out, Shift+F7 Frame,
// F9 a breakpoint at the selected disassembly line, F12 hide.
//
// Everything shown comes from the debugger's operations (debugger/*.h), which take the debugger lock themselves: the
// window never holds it, and its waits after run-control commands are at most 40 ms. Machine changes (pokes,
// registers, flags, searches) happen only while the machine is stopped; otherwise the window says so.
//
// Timer (100 ms, only while visible): see debugger_logic.h. Object names follow the window classes:
// KorvaneZuColecoDebugger (this window), KorvaneZuColecoDisasm (the disassembly view), KorvaneZuColecoDbgPage (each
// page's container), KorvaneZuColecoDbgPop (a pop-out).
//
// Files: debugger_window.cpp (frame, toolbar, register strip, timer, pop-outs, entry points),
// debugger_window_pages.cpp (Console, Memory, Breakpoints, Watches, Symbols), debugger_window_reports.cpp (Cart & I/O,
// Trace, History, Sound, Korvane), debugger_window_disasm.cpp (the Disassembly page and its view).
// Threads: the user-interface thread only. Checked against: tests/frontend/gui_debugger_window*.cpp.
#pragma once

#include <QFont>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "debugger/console_session.h"
#include "debugger/listing.h"
#include "frontend/debugger_logic.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
struct colecosession;
class DebuggerWindow;

// The Disassembly page's owner-drawn view: rows from the window's line records, the PC row filled blue, the selected
// row in the highlight colours, breakpoints as circles in the gutter.
class DisasmView : public QWidget {
    Q_OBJECT
public:
    DisasmView(DebuggerWindow* window, QWidget* parent);
    int visible_rows() const;
    int row_at(int y) const;
    int row_height() const;
    static int gutter_width();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    DebuggerWindow* window_;
    int wheel_remainder_ = 0;
};

class DebuggerWindow : public QWidget {
    Q_OBJECT
public:
    DebuggerWindow(QWidget* owner, colecosession* session, colecodebug* debugger);
    ~DebuggerWindow() override;

    colecodebug* debugger() const { return debugger_; }
    void show_window();
    void hide_window();

    // Run control, as the toolbar and keys do it.
    void run_or_stop();
    void step_into();
    void step_over();
    void step_out();
    void run_to_cursor();
    void run_frame();
    void toggle_selected_breakpoint();
    // What Symbols... and Save... do once their dialogs named a file (kind: 0 disassembly, 1 memory, 2 VRAM,
    // 3 registers).
    void load_symbols_from(const QString& path);
    void save_to(int kind, const QString& path);

    // Pages.
    int current_page() const;
    void set_current_page(int page);
    bool pop_out(int page);  // false when it is the last docked page (or already out)
    void dock(int page);
    bool is_popped_out(int page) const { return popouts_[page] != nullptr; }
    QWidget* popout_window(int page) const { return popouts_[page]; }
    QWidget* page_container(int page) const { return containers_[page]; }
    QTabWidget* tabs() const { return tabs_; }

    // One timer tick, as the 100 ms timer runs it; resync redoes everything shown.
    void tick();
    void resync();
    void set_toast(const std::string& text);
    QString status_text() const;
    const std::string& toast() const { return toast_; }

    // The Disassembly page's state, for its view.
    const std::vector<colecodebug_line>& lines() const { return lines_; }
    int selected_line() const { return selected_line_; }
    uint16_t disasm_top() const { return disasm_top_; }
    bool is_following_pc() const;
    void select_line(int row);
    void scroll_disasm(int rows);
    void toggle_breakpoint_at_row(int row);
    DisasmView* disasm_view() const { return disasm_view_; }
    // The Memory page's base.
    uint16_t memory_base() const { return memory_base_; }
    // The console page's model.
    const colecoconsole& console() const { return console_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class DisasmView;
    // Frame and common parts (debugger_window.cpp).
    void build_toolbar();
    void build_registers();
    void add_shortcuts(QWidget* top);
    void focus_page_input();
    void apply_environment();
    void settle(uint64_t serial);
    void refresh_status();
    void refresh_registers();
    void set_register_from_field(int field);
    void set_flag_from_box(int box);
    uint32_t shown_pages() const;
    void refresh_page(int page, bool is_forced);
    void load_symbols();
    void save_kind(int kind);
    void open_help();
    bool parse_address(const QString& text, uint16_t* address);
    void note_console(const std::string& text);

    // Pages (debugger_window_pages.cpp).
    QWidget* build_console_page();
    QWidget* build_memory_page();
    QWidget* build_breakpoints_page();
    QWidget* build_watches_page();
    QWidget* build_symbols_page();
    void console_enter();
    void refresh_console();
    void refresh_memory();
    void memory_goto();
    void memory_poke();
    void memory_find(bool is_backwards);
    void refresh_breakpoints();
    void breakpoint_add();
    void breakpoint_remove();
    void breakpoint_item_changed(QTreeWidgetItem* item, int column);
    void refresh_watches();
    void watch_add();
    void watch_show_in_memory();
    void watch_break_on_change();
    void watch_remove();
    bool selected_watch_range(uint16_t* lo, uint16_t* hi);
    void refresh_symbols();

    // Reports (debugger_window_reports.cpp).
    QWidget* build_cart_page();
    QWidget* build_trace_page(bool is_history);
    QWidget* build_sound_page();
    QWidget* build_korvane_page();
    void refresh_cart(bool is_forced);
    void refresh_trace(bool is_history);
    void refresh_sound();
    void refresh_korvane();

    // Disassembly (debugger_window_disasm.cpp).
    QWidget* build_disasm_page();
    void refresh_disasm();
    void disasm_jump_to();
    void disasm_break_at();

    QWidget* owner_;
    colecosession* session_;
    colecodebug* debugger_;
    QFont fixed_font_;
    QTimer timer_;
    unsigned tick_count_ = 0;
    dbgwin_tick_state seen_{~0u, ~uint64_t{0}, false};
    std::string toast_;
    int64_t toast_until_ms_ = 0;
    std::string stop_text_;
    bool is_stopped_ = false;

    QTabWidget* tabs_ = nullptr;
    std::array<QWidget*, DBGWIN_PAGE_COUNT> containers_{};
    std::array<QPointer<QWidget>, DBGWIN_PAGE_COUNT> popouts_{};
    QLabel* status_ = nullptr;
    QPushButton* run_button_ = nullptr;
    std::vector<QLineEdit*> register_fields_;
    std::vector<QCheckBox*> flag_boxes_;

    // Console.
    colecoconsole console_;
    QPlainTextEdit* console_output_ = nullptr;
    QLineEdit* console_input_ = nullptr;
    size_t console_shown_chars_ = 0;
    std::string console_shown_head_;
    uint64_t console_noted_serial_ = 0;

    // Disassembly.
    DisasmView* disasm_view_ = nullptr;
    QCheckBox* follow_pc_ = nullptr;
    QLineEdit* jump_field_ = nullptr;
    QLineEdit* break_field_ = nullptr;
    std::vector<colecodebug_line> lines_;
    uint16_t disasm_top_ = 0;
    int selected_line_ = -1;       // row index into lines_
    int selected_address_ = -1;    // the address of the selected row

    // Memory.
    QLineEdit* memory_goto_ = nullptr;
    QLineEdit* memory_poke_ = nullptr;
    QComboBox* search_mode_ = nullptr;
    QLineEdit* search_field_ = nullptr;
    QPlainTextEdit* memory_view_ = nullptr;
    uint16_t memory_base_ = 0;
    int memory_select_lo_ = -1;
    int memory_select_hi_ = -1;
    int last_found_ = -1;
    std::string memory_text_;

    // Breakpoints.
    QTreeWidget* breakpoint_list_ = nullptr;
    QLabel* breakpoint_empty_ = nullptr;
    QLabel* breakpoint_stop_line_ = nullptr;
    QComboBox* breakpoint_type_ = nullptr;
    QLineEdit* breakpoint_start_ = nullptr;
    QLineEdit* breakpoint_end_ = nullptr;
    QLineEdit* breakpoint_condition_ = nullptr;
    std::string breakpoint_signature_;
    bool is_filling_breakpoints_ = false;

    // Watches.
    QLineEdit* watch_field_ = nullptr;
    QListWidget* watch_list_ = nullptr;

    // Cart & I/O, Trace, History, Sound, Symbols, Korvane.
    QPlainTextEdit* cart_text_ = nullptr;
    QPlainTextEdit* io_text_ = nullptr;
    int64_t cart_built_ms_ = -DBGWIN_CART_REBUILD_MS;
    struct trace_page {
        QCheckBox* record = nullptr;
        QComboBox* filter = nullptr;
        QLineEdit* range = nullptr;
        QLabel* count = nullptr;
        QPlainTextEdit* lines = nullptr;
        std::string shown;
    };
    trace_page trace_;
    trace_page history_;
    QPlainTextEdit* sound_text_ = nullptr;
    QLineEdit* symbol_filter_ = nullptr;
    QLabel* symbol_count_ = nullptr;
    QPlainTextEdit* symbol_list_ = nullptr;
    unsigned symbols_shown_generation_ = ~0u;
    std::string symbols_shown_filter_;
    QLabel* korvane_header_ = nullptr;
    QPlainTextEdit* korvane_status_ = nullptr;
    QPlainTextEdit* korvane_packets_ = nullptr;
    std::string korvane_shown_;
    QWidget* video_page_ = nullptr;
};

// The one window. owner: the main window; session: the running program's session. Show makes the window on first
// use (a box "Debugger Unavailable" when the session has no debugger) and brings it to the front.
void coleco_debugger_show(QWidget* owner, colecosession* session);
void coleco_debugger_toggle(QWidget* owner, colecosession* session);
bool coleco_debugger_visible();
// The window, or null before it was first shown (tests, screenshots).
DebuggerWindow* coleco_debugger_window();
// Deletes the window (tests that make it anew).
void coleco_debugger_destroy();
