// The help window: the compiled-in help (help/help.h) as formatted text, with a search box and a list of topics or of
// search results on the left and the topic on the right, the search words highlighted. Every window of the program
// registers a help context; Ctrl+Shift+H (and F1 where the window allows it) and the windows' Help buttons open the
// help there. The window is created on first use and afterwards only hidden and shown; closing it hides it and brings
// back the window it was opened for.
//
// Layout (logical pixels): 980 x 720, placed at the owner's top-left corner plus (80, 60); a left pane 250 wide with
// the search box at (8, 8), 238 x 24, and the list from (8, 38) down to 8 above the bottom; the text from 254 to the
// right edge, full height. A resize keeps the text that was at the top of the view at the top.
//
// Showing a name: "?words" runs a search and shows its best result; otherwise the name is looked up as a topic id,
// section anchor or context ("#" allowed), and a name nothing carries shows the first topic. Links inside the help
// ("#...") show their topic or section here; any other link goes to the system's browser.
//
// Keys: an application-wide event filter (installed by coleco_help_install_keys) applies help_logic.h's rules before
// any window sees the key, so Ctrl+Shift+H works from every window and F1 only where a window asked for it.
// Threads: the user-interface thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <string>
#include <vector>

#include "frontend/help_logic.h"
#include "frontend/help_render.h"

class QApplication;
class QLineEdit;
class QListWidget;
class QTextBrowser;
class QUrl;

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    HelpWindow();

    // The name forms of coleco_help_show; owner: the top-level window the help was opened for.
    void show_name(QWidget* owner, const char* name);
    void focus_search();
    void apply_key(frontend_help_key_action action);
    frontend_help_focus focus_part() const;

    QLineEdit* search_box() const { return search_box_; }
    QListWidget* list() const { return list_; }
    QTextBrowser* text_view() const { return text_view_; }
    int current_topic() const { return current_topic_; }
    int current_block() const { return current_block_; }
    const std::string& highlight_query() const { return highlight_query_; }
    bool is_search_mode() const { return is_search_mode_; }
    int result_count() const { return static_cast<int>(results_.size()); }
    // The block at the top of the view: its first line is the view's first visible line.
    int block_position(int block) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void connect_signals();
    void make_styles();
    void lay_out();
    void on_search_changed();
    void on_row_chosen(int row);
    void on_link(const QUrl& url);
    void show_topic(int topic, const std::string& highlight);
    void render();
    void scroll_to_block();
    void place_current_block();
    void select_topic_row();
    void bring_up();

    QLineEdit* search_box_;
    QListWidget* list_;
    QTextBrowser* text_view_;
    QPointer<QWidget> owner_;
    frontend_help_styles styles_{};
    int current_topic_ = -1;
    int current_block_ = -1;
    std::string highlight_query_;
    bool is_search_mode_ = false;
    std::string search_text_;
    std::vector<colecohelp_result> results_;
    std::vector<int> block_positions_;
    bool is_updating_list_ = false;
    // The view lays a topic out in steps, moving blocks down as the ones above them are laid out: until the user
    // scrolls, every change of the scroll range puts the current block back at the top.
    bool is_block_scroll_pending_ = false;
};

// Registers or updates a window's help context (null or "" is "main"); F1 opens the help there when is_f1.
void coleco_help_set_context(QWidget* window, const char* context, bool is_f1);
// Opens the help (creating it on first use) at a context, anchor or topic id, or searches for "?words".
HelpWindow* coleco_help_show(QWidget* window, const char* name);
// A Help button: the help at the window's registered context, or "main"; inside the help window, the search box.
HelpWindow* coleco_help_for(QWidget* window);
// The help window if it was created (tests).
HelpWindow* coleco_help_window();
// Deletes the help window (done by itself when the application is about to quit; tests call it between cases).
void coleco_help_destroy();
// Installs the program-wide help keys on the application. Once per application.
void coleco_help_install_keys(QApplication* application);
