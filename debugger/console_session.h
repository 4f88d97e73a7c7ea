// The console page's behaviour without its widgets: what Enter, the arrow keys and Tab do to the input line, the
// input history and the scrolling output. The debugger window's console page (and any other front end) keeps one
// colecoconsole and only draws it; the commands themselves are debugger/console.h.
//
// - Enter: the input loses leading spaces and tabs and trailing white space; an empty input does nothing. It joins
//   the history unless it equals the newest entry (64 entries of up to 255 characters, the oldest dropped). The
//   output gets "> input", the command's answer and a line feed if the answer lacks one. When the machine was stopped
//   before the command, Enter waits up to 40 ms for it to be stopped again, so the views refresh on a settled state.
// - Up / Down walk the history (Down past the newest gives an empty line).
// - Tab: one candidate replaces the word being typed and adds a space; several are listed in the output and the word
//   becomes their longest common prefix, or stays as typed when that prefix is shorter.
// - The output keeps at most 262,144 characters: past that the oldest text is cut at a line start, leaving about the
//   last 196,608.
//
// Checked against: tests/debugger/console_session_test.cpp.
#pragma once

#include <deque>
#include <string>

#include "debugger/debugger.h"

constexpr int COLECOCONSOLE_HISTORY_ENTRIES = 64;
constexpr size_t COLECOCONSOLE_HISTORY_CHARS = 255;
constexpr size_t COLECOCONSOLE_OUTPUT_MAX_CHARS = 262144;
constexpr size_t COLECOCONSOLE_OUTPUT_KEEP_CHARS = 196608;

struct colecoconsole {
    std::string output;
    std::deque<std::string> history;  // oldest first
    int history_position = -1;        // index while walking the history; -1 = not walking
};

// Runs the input line; → 1 when a command ran (the views should refresh), 0 for an empty input.
int colecoconsole_enter(colecoconsole* console, colecodebug* dbg, const std::string& input);
// The line to show after Up (older) or Down (newer); current is returned unchanged when there is nothing to walk to.
std::string colecoconsole_history_up(colecoconsole* console, const std::string& current);
std::string colecoconsole_history_down(colecoconsole* console, const std::string& current);
// The line after Tab; lists several candidates in the output.
std::string colecoconsole_complete(colecoconsole* console, colecodebug* dbg, const std::string& line);
// Appends text and trims the output to its limit (for front ends that add their own lines).
void colecoconsole_append(colecoconsole* console, const std::string& text);
