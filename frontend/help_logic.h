// Widget-free logic of the help window: the help-context registrations of the program's windows, the decision what a
// key press means to the help (the program-wide help keys and the help window's own keys), the texts of the search
// list and the search box's text as the search takes it.
//
// Contexts: eight registrations, each a window, its context name (at most 47 bytes; "main" when none is given) and
// whether F1 opens help in that window. A window registering again updates its entry; otherwise it takes the first
// entry that is empty or whose window has gone (QPointer notices the window's destruction); with eight live windows
// registered the ninth is dropped, and its Help opens "main".
//
// Keys, in order (only key presses are offered; the window concerned is the top-level window of the key's target):
//   1. Ctrl+Shift+H without Alt, in any window: an auto-repeat is swallowed; in the help window it focuses the search
//      box; elsewhere it opens the help for that window's context, or "main".
//   2. F1 without modifiers, in a window registered with F1: the same. Elsewhere F1 is not taken (the main window
//      lets it reach the console).
//   3. In the help window: Ctrl+F focuses the search box; Tab and Shift+Tab (without Ctrl or Alt) move the focus
//      search box → list → text → search box and back. In the search box: Escape empties it (taken even when empty),
//      Down moves into the list (showing its first row when none is selected), Return or Enter shows the first row of
//      search results (taken in any case). Anything else is not taken.
// Threads: the user-interface thread only.
#pragma once

#include <QPointer>
#include <array>
#include <string>

#include "help/help.h"

class QObject;

constexpr int FRONTEND_HELP_CONTEXT_SLOTS = 8;
constexpr int FRONTEND_HELP_CONTEXT_BYTES = 48;  // 47 and the terminator
constexpr int FRONTEND_HELP_SEARCH_CHARS = 256;
constexpr int FRONTEND_HELP_SEARCH_BYTES = 255;
constexpr int FRONTEND_HELP_RESULTS = 64;
constexpr const char* FRONTEND_HELP_TITLE = "Korvane Zu ColecoVision Help";
constexpr const char* FRONTEND_HELP_SEARCH_HINT = "Search Help";
constexpr const char* FRONTEND_HELP_NO_MATCHES = "No matches";
constexpr const char* FRONTEND_HELP_MAIN_CONTEXT = "main";

struct frontend_help_context {
    QPointer<QObject> window;
    char context[FRONTEND_HELP_CONTEXT_BYTES];
    bool is_f1;
};

struct frontend_help_contexts {
    std::array<frontend_help_context, FRONTEND_HELP_CONTEXT_SLOTS> entries{};
};

// Registers or updates the window's context (null or "" means "main"; longer names are cut to 47 bytes at a character
// boundary). → 0, or -1 when all eight entries hold other live windows (nothing changes).
int frontend_help_context_set(frontend_help_contexts* table, QObject* window, const char* context, bool is_f1);
// The window's entry, or null when it has none.
const frontend_help_context* frontend_help_context_of(const frontend_help_contexts* table, const QObject* window);
// The context name the Help button of this window opens: its own, or "main".
const char* frontend_help_context_name(const frontend_help_contexts* table, const QObject* window);

enum frontend_help_focus : int {
    FRONTEND_HELP_FOCUS_OTHER = 0,
    FRONTEND_HELP_FOCUS_SEARCH,
    FRONTEND_HELP_FOCUS_LIST,
    FRONTEND_HELP_FOCUS_TEXT,
};

struct frontend_help_key {
    int qt_key;  // Qt::Key
    bool is_ctrl;
    bool is_shift;
    bool is_alt;
    bool is_auto_repeat;
    bool is_in_help_window;     // the key's window is the help window
    bool is_f1_window;          // the key's window is registered with F1
    frontend_help_focus focus;  // inside the help window: which of its parts has the focus
};

enum frontend_help_key_action : int {
    FRONTEND_HELP_KEY_NOT_TAKEN = 0,
    FRONTEND_HELP_KEY_SWALLOW,          // taken, nothing to do
    FRONTEND_HELP_KEY_OPEN_FOR_WINDOW,  // open the help at the window's context
    FRONTEND_HELP_KEY_FOCUS_SEARCH,     // focus the search box and select its text
    FRONTEND_HELP_KEY_FOCUS_NEXT,
    FRONTEND_HELP_KEY_FOCUS_PREVIOUS,
    FRONTEND_HELP_KEY_CLEAR_SEARCH,
    FRONTEND_HELP_KEY_INTO_LIST,
    FRONTEND_HELP_KEY_SHOW_FIRST_RESULT,
};

frontend_help_key_action frontend_help_key_decide(const frontend_help_key& key);

// The search text: trimmed of spaces at both ends, at most 255 bytes (never cut inside a character).
std::string frontend_help_search_text(const std::string& box_text);
// A result row: the topic title for a topic's opening section, else "<section heading> · <topic title>".
std::string frontend_help_result_row(const colecohelp_result& result);
