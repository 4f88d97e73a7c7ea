// The console page's behaviour without its widgets (see console_session.h).
#include "debugger/console_session.h"

#include <chrono>
#include <thread>
#include <vector>

#include "debugger/console.h"

namespace {

// Holds the state of a console page: the transcript, the command history and the place in that
// history. Entering a line records it, runs it through colecodebug_command and appends the echo
// and reply to the transcript, which is cut at the top when it grows too long. The up and down
// calls share one history position, where -1 means not browsing, and entering a line resets it.
// Completion writes its list of candidates to the same transcript.
constexpr int settle_wait_ms = 40;
constexpr size_t answer_chars = 65536;
constexpr size_t completion_chars = 8192;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Drops only spaces and tabs in front but every kind of blank at the end, so the line feed of an
// entered line goes too.
std::string trimmed(const std::string& input) {
    size_t first = 0;
    while (first < input.size() && (input[first] == ' ' || input[first] == '\t'))
        ++first;
    size_t end = input.size();
    while (end > first && is_blank(input[end - 1]))
        --end;
    return input.substr(first, end - first);
}

}  // namespace

void colecoconsole_append(colecoconsole* console, const std::string& text) {
    std::string& out = console->output;
    out += text;
    if (out.size() <= COLECOCONSOLE_OUTPUT_MAX_CHARS) return;
    // Cut at the first line start inside the part to drop, so no half line is left at the top.
    size_t cut = out.size() - COLECOCONSOLE_OUTPUT_KEEP_CHARS;
    // Looks back for the last line feed before the cut, so slightly more than the kept size may
    // remain. With 100 characters, 60 to keep and a line feed at 35, the cut moves from 40 to 36.
    const size_t line_start = out.rfind('\n', cut > 0 ? cut - 1 : 0);
    cut = line_start == std::string::npos ? cut : line_start + 1;
    out.erase(0, cut);
}

int colecoconsole_enter(colecoconsole* console, colecodebug* dbg, const std::string& input) {
    const std::string line = trimmed(input);
    console->history_position = -1;
    if (line.empty()) return 0;
    const std::string entry = line.substr(0, COLECOCONSOLE_HISTORY_CHARS);
    // Only a repeat of the newest entry is skipped; the same command may appear again further
    // back.
    if (console->history.empty() || console->history.back() != entry) {
        console->history.push_back(entry);
        if (console->history.size() > COLECOCONSOLE_HISTORY_ENTRIES) console->history.pop_front();
    }
    // Must be read before the command runs, since the command may set the machine going.
    const bool was_stopped = colecodebug_is_paused(dbg) != 0;
    static std::vector<char> answer(answer_chars);  // the console page runs on the UI thread only
    colecodebug_command(dbg, line.c_str(), answer.data(), answer.size());
    std::string text = "> " + line + "\n" + answer.data();
    if (text.back() != '\n') text += '\n';
    colecoconsole_append(console, text);
    if (was_stopped) {
        // Gives a machine that the command set going a brief chance to stop again before
        // returning. After "run" the whole wait is usually spent, 40 sleeps of at least 1 ms.
        for (int waited = 0; waited < settle_wait_ms && !colecodebug_is_paused(dbg); ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 1;
}

std::string colecoconsole_history_up(colecoconsole* console, const std::string& current) {
    const int count = static_cast<int>(console->history.size());
    if (count == 0) return current;
    // The first call picks the newest entry, later ones step back and stay at the oldest: with
    // three entries, 2, 1, 0, 0.
    if (console->history_position < 0)
        console->history_position = count - 1;
    else if (console->history_position > 0)
        --console->history_position;
    return console->history[static_cast<size_t>(console->history_position)];
}

std::string colecoconsole_history_down(colecoconsole* console, const std::string& current) {
    if (console->history_position < 0) return current;
    // Going past the newest entry ends browsing and clears the input.
    if (console->history_position + 1 >= static_cast<int>(console->history.size())) {
        console->history_position = -1;
        return std::string();
    }
    return console->history[static_cast<size_t>(++console->history_position)];
}

std::string colecoconsole_complete(colecoconsole* console, colecodebug* dbg, const std::string& line) {
    static std::vector<char> list(completion_chars);
    const int count = colecodebug_completions(dbg, line.c_str(), list.data(), list.size());
    if (count <= 0) return line;
    std::vector<std::string> candidates;
    const std::string all(list.data());
    for (size_t at = 0; at < all.size();) {
        const size_t end = all.find('\n', at);
        candidates.push_back(all.substr(at, end - at));
        at = end == std::string::npos ? all.size() : end + 1;
    }
    const size_t space = line.rfind(' ');
    const std::string head = space == std::string::npos ? std::string() : line.substr(0, space + 1);
    const std::string word = space == std::string::npos ? line : line.substr(space + 1);
    // A sole match is final, so a blank is added for the next word.
    if (candidates.size() == 1) return head + candidates[0] + " ";
    colecoconsole_append(console, all);
    std::string prefix = candidates[0];
    // Shortens the prefix to what all candidates share: run and runto leave "run".
    for (const std::string& candidate : candidates) {
        size_t same = 0;
        while (same < prefix.size() && same < candidate.size() && prefix[same] == candidate[same])
            ++same;
        prefix.resize(same);
    }
    // Labels match in either case, so the shared prefix can be shorter than the typed word: start
    // and STOP share nothing, and "st" is kept.
    return head + (prefix.size() < word.size() ? word : prefix);
}
