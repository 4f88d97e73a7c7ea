// The debugger console (see console.h).
#include "debugger/console.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "debugger/korvane_status.h"
#include "debugger/listing.h"
#include "debugger/memtools.h"
#include "debugger/reports.h"
#include "debugger/video_text.h"

namespace {

// Runs one typed debugger command and returns its whole reply as text. colecodebug_command bounds
// the input and hands it to run_command, which splits off the command word, walks an if chain to
// the engine call and lets the helpers append to one shared answer, copied to the caller's buffer
// at the end. Commands that wait for a stop read the stop serial before they set the machine
// going, then wait on that serial. Completion is a separate path with its own name tables plus the
// symbol table. Some large reply buffers are static, so calls must not overlap.
constexpr int stop_wait_ms = 1500;
constexpr size_t max_line_chars = 511;

const char* const help_text =
    "step [n]            one instruction (F7)\n"
    "over / out          step over a CALL (F8) / out to the RET (Shift+F8)\n"
    "run / stop          let it go (F5) / stop it\n"
    "frame               run to the end of the frame\n"
    "runto <addr>        run until PC == addr\n"
    "break <addr> [cond] execute breakpoint\n"
    "bpr | bpw | bpa <addr>[-<end>] [cond]   read / write / read-or-write watchpoint\n"
    "bpin | bpout <port>[-<end>] [cond]      I/O port watchpoint\n"
    "delete <id|addr>, enable <id>, disable <id>, clear, breaks, hits [clear]\n"
    "print <expr>        e.g. print hl, print [$6000], print {sp}\n"
    "regs, set <reg> <expr>   the CPU registers; e.g. set pc $0038, set zf 1\n"
    "mem <addr> [len]    hex dump;  poke <addr> <val...>\n"
    "disasm [addr] [n]   disassemble\n"
    "trace [on|off|clear|n]   record / show the last n instructions\n"
    "watch [expr|lo-hi], unwatch <n|all>   the watch list\n"
    "find [hex] <bytes> | find text <string>   search memory (stopped)\n"
    "symbols [text]      the labels, filtered;  label <addr> <name>, labels [file]\n"
    "map, io, cart, sound   the memory map, controllers/VDP/CPU, cartridge, sound chips\n"
    "video [section]     the Video tab as text\n"
    "korvane [trace [n]|clear]   the adapter's status / its last n KorvBus packets\n"
    "save <dis|mem|vram|regs> <file>\n"
    // 0C000h, not C000h: a word that starts with a letter is a name.
    "Expressions: $C000 0xC000 0C000h 49152 %1010; a..l af bc de hl ix iy sp pc i r\n"
    "af' ...; flags cf zf sf hf pf nf; [addr] byte, {addr} word; labels; frame cycles\n"
    "vline; in a condition value, old and addr; C operators. Tab completes.\n";

// Collects the reply piece by piece. One print call adds at most 1,023 characters and drops the
// rest, so text that may be longer, such as the help or the video state, is appended to the text
// member directly.
struct answer {
    std::string text;
    // The format is argument 2 for the attribute because the hidden object pointer counts as
    // argument 1.
    void print(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char buffer[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        text += buffer;
    }
};

std::string trim_left(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    // For an all-blank string i equals the size here, and substr then gives an empty string
    // instead of throwing.
    return s.substr(i);
}

// Splits at white space only; there is no quoting. "  $6000  16 " gives "$6000" and "16".
std::vector<std::string> words_of(const std::string& s) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        const size_t start = i;
        while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        // Trailing blanks bring the outer loop round once more with start at the end of the
        // string; this test keeps that pass from adding an empty word.
        if (i > start) words.push_back(s.substr(start, i - start));
    }
    return words;
}

// The text after the first word.
std::string rest_after_first(const std::string& s) {
    // Leading blanks go first, or the scan would stop at once and return the first word itself.
    // Blanks inside the remainder survive: "text A  B" gives "A  B".
    const std::string t = trim_left(s);
    size_t i = 0;
    while (i < t.size() && !std::isspace(static_cast<unsigned char>(t[i]))) ++i;
    return trim_left(t.substr(i));
}

// Evaluates an expression and, on failure, writes the engine's message into the answer, so a
// caller only has to return. err is read only on that path.
bool number(colecodebug* dbg, const std::string& text, int32_t* value, answer& out) {
    char err[128];
    if (colecodebug_eval(dbg, text.c_str(), value, err, sizeof err) != 0) {
        out.print("error: %s\n", err);
        return false;
    }
    return true;
}

// Like number, but for a 16-bit address, and it also reports its own failure, so callers print
// nothing more.
bool address(colecodebug* dbg, const std::string& text, uint16_t* value, answer& out) {
    if (colecomem_eval_addr(dbg, text.c_str(), text.size(), value)) return true;
    char err[128];
    int32_t ignored;
    // The address evaluator gives no message, so the text is evaluated a second time just to
    // obtain one. If that succeeds, the expression is well formed but not usable as an address,
    // hence the general wording.
    if (colecodebug_eval(dbg, text.c_str(), &ignored, err, sizeof err) != 0) out.print("error: %s\n", err);
    else out.print("error: bad address\n");
    return false;
}

void where_line(colecodebug* dbg, answer& out) {
    adamcore_regs regs;
    colecodebug_get_regs(dbg, &regs);
    colecodebug_line line;
    // With no line to show the position is left out silently, so callers may call this without
    // checking the machine's state.
    if (colecodebug_disassemble_lines(dbg, regs.pc, &line, 1, nullptr) != 1) return;
    out.print("$%04X  %-12s %s%s%s\n", regs.pc, line.bytes_text, line.text, line.label[0] ? "   ; " : "", line.label);
}

// The serial must have been read before the command that set the machine going. Read afterwards,
// it could already include the stop being waited for.
void stop_report(colecodebug* dbg, uint64_t serial, const char* progress, answer& out) {
    if (!colecodebug_wait_stop(dbg, serial, stop_wait_ms)) {
        // Running out of time is not an error: the machine is still on its way, and the reply only
        // says what it is doing.
        out.print("%s\n", progress);
        return;
    }
    char text[COLECODEBUG_STOP_TEXT_CHARS];
    colecodebug_stop_text(dbg, text, sizeof text, nullptr);
    out.print("%s\n", text);
    where_line(dbg, out);
}

const char* type_name(int type) {
    switch (type) {
        case COLECODEBUG_BP_EXEC: return "exec";
        case COLECODEBUG_BP_READ: return "read";
        case COLECODEBUG_BP_WRITE: return "write";
        case COLECODEBUG_BP_ACCESS: return "access";
        case COLECODEBUG_BP_IN: return "in";
        // The OUT watchpoint type has no case of its own and lands here, as would any unknown
        // value.
        default: return "out";
    }
}

void breakpoint_list(colecodebug* dbg, answer& out) {
    colecodebug_bp list[COLECODEBUG_MAX_BREAKPOINTS];
    const int n = colecodebug_breakpoint_list(dbg, list, COLECODEBUG_MAX_BREAKPOINTS);
    if (n == 0) {
        out.print("no breakpoints\n");
        return;
    }
    for (int i = 0; i < n; ++i) {
        out.print("%d %s $%04X", list[i].id, type_name(list[i].type), list[i].lo);
        // A breakpoint on a single address has hi equal to lo and prints as "$6000"; a range
        // prints as "$6000-$60FF".
        if (list[i].hi > list[i].lo) out.print("-$%04X", list[i].hi);
        out.print(" %s hits %u%s%s\n", list[i].enabled ? "on" : "off", static_cast<unsigned>(list[i].hits),
                  list[i].condition[0] ? "  if " : "", list[i].condition);
    }
}

// The first word is the address or range and everything after it is the condition. "$6000-$60FF
// value == 3" gives lo $6000, hi $60FF and the condition "value == 3". The range itself cannot
// contain blanks.
void add_breakpoint(colecodebug* dbg, int type, const std::string& args, answer& out) {
    const std::vector<std::string> words = words_of(args);
    if (words.empty()) {
        out.print("usage: <addr>[-<end>] [condition]\n");
        return;
    }
    const std::string& range = words[0];
    uint16_t lo = 0, hi = 0;
    // The search starts at the second character, so a leading minus stays part of the expression.
    // In "$6000-$60FF" the dash is found at index 5. The first later minus always splits the
    // range, so the lower bound cannot hold a subtraction.
    const size_t dash = range.size() > 1 ? range.find('-', 1) : std::string::npos;
    if (dash != std::string::npos) {
        if (!address(dbg, range.substr(0, dash), &lo, out) || !address(dbg, range.substr(dash + 1), &hi, out)) return;
    } else {
        if (!address(dbg, range, &lo, out)) return;
        // A single address is stored as a range of one, so the port check and the engine call
        // below need no special case.
        hi = lo;
    }
    // Addresses are evaluated as 16-bit values, so both ends need this extra limit for ports: $FF
    // passes, $100 is refused.
    if ((type == COLECODEBUG_BP_IN || type == COLECODEBUG_BP_OUT) && (lo > 255 || hi > 255)) {
        out.print("error: ports are 0-255\n");
        return;
    }
    // Taken from the raw arguments, not rebuilt from the words, so the spacing inside the
    // condition is kept.
    const std::string condition = rest_after_first(args);
    char err[128];
    const int id = colecodebug_breakpoint_add(dbg, type, lo, hi, condition.c_str(), err, sizeof err);
    if (id < 0) out.print("error: %s\n", err);
    else out.print("breakpoint %d set\n", id);
}

// Needs a positive length; the mem command clamps it to 1-512 before calling.
void hex_dump(colecodebug* dbg, uint16_t at, int length, answer& out) {
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    // All or nothing: a count other than the one asked for is taken as a running machine, and no
    // partial dump is printed.
    if (colecodebug_read_mem(dbg, at, bytes.data(), length) != length) {
        out.print("stop the machine first\n");
        return;
    }
    for (int row = 0; row < length; row += 16) {
        // The cast wraps the row address at 64K: a dump from $FFF8 labels its second row $0008.
        out.print("%04X: ", static_cast<uint16_t>(at + row));
        for (int i = 0; i < 16; ++i) {
            // Cells past the end are filled with three blanks to keep the character column
            // aligned. A length of 20 gives a second row of 4 bytes and 12 blank cells.
            if (row + i < length) out.print("%02X ", bytes[static_cast<size_t>(row + i)]);
            else out.print("   ");
        }
        out.print(" ");
        for (int i = 0; i < 16 && row + i < length; ++i) {
            const uint8_t b = bytes[static_cast<size_t>(row + i)];
            // Bytes outside printable ASCII ($20-$7E) show as dots, so control codes cannot upset
            // the console text.
            out.print("%c", b < 0x20 || b > 0x7E ? '.' : static_cast<char>(b));
        }
        out.print("\n");
    }
}

// Out-of-range counts are pulled to the nearest limit, not refused: "step 5000" asks for 1,000
// steps and "mem $6000 0" shows one byte.
int clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

// The core pointer is looked at only under the lock, and only the result of the null test leaves
// it. The map command uses this to choose between its two messages.
bool has_core(colecodebug* dbg) {
    colecodebug_lock(dbg);
    const bool present = colecodebug_core_locked(dbg) != nullptr;
    colecodebug_unlock(dbg);
    return present;
}

// korvane: the status text; korvane trace [n]: the newest n packets (default 16, 1-512); korvane clear.
void korvane_command(colecodebug* dbg, const std::vector<std::string>& words, answer& out) {
    if (words.empty()) {
        // Static, so this buffer is not on the stack; its contents are copied into the answer
        // before the next call can overwrite them.
        static char text[4096];
        colecodebug_korvane_state(dbg, text, sizeof text);
        out.text += text;
        return;
    }
    if (words[0] == "clear" && words.size() == 1) {
        colecodebug_korvane_trace_clear(dbg);
        out.print("trace cleared\n");
        return;
    }
    if (words[0] != "trace" || words.size() > 2) {
        out.print("usage: korvane [trace [n] | clear]\n");
        return;
    }
    int32_t n = 16;
    if (words.size() == 2 && !number(dbg, words[1], &n, out)) return;
    // The upper limit is also the size of the array below, so the copy cannot run past it. Keep
    // the two tied to the same constant.
    n = clamp(n, 1, KORVTRACE_RING_ENTRIES);
    static korvtrace_entry entries[KORVTRACE_RING_ENTRIES];
    const int count = colecodebug_korvane_trace(dbg, entries, n);
    if (count == 0) out.print("(no KorvBus packets since the trace was cleared)\n");
    for (int i = 0; i < count; ++i) {
        const korvtrace_entry& e = entries[i];
        out.print("%s\n    ", e.text);
        // At most 16 bytes of a packet are listed. A 20-byte packet shows 16 followed by " ...".
        const int shown = e.length < 16 ? e.length : 16;
        for (int b = 0; b < shown; ++b) out.print(" %02X", e.bytes[b]);
        out.print("%s\n", e.length > shown ? " ..." : "");
    }
}

// Finds the command word and dispatches on it. A branch that fails writes its message into out and
// returns, so whatever was added before the failure stays in the reply.
void run_command(colecodebug* dbg, const std::string& line, answer& out) {
    const std::string trimmed = trim_left(line);
    if (trimmed.empty()) return;
    size_t end = 0;
    while (end < trimmed.size() && !std::isspace(static_cast<unsigned char>(trimmed[end]))) ++end;
    std::string command = trimmed.substr(0, end);
    // Only the command word is lowered, so "MEM" works like "mem". The arguments keep their case
    // because they may hold labels, search text or file names.
    for (char& c : command) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Exactly one separator is skipped, so args can still begin with blanks; branches that use it
    // as raw text trim it first.
    const std::string args = end < trimmed.size() ? trimmed.substr(end + 1) : std::string();
    const std::vector<std::string> words = words_of(args);
    colecodebug_touch(dbg);

    if (command == "help" || command == "?") {
        out.text += help_text;
    } else if (command == "step" || command == "s") {
        if (!colecodebug_is_paused(dbg)) {
            out.print("not stopped\n");
            return;
        }
        int32_t n = 1;
        // The whole argument text is evaluated, not just the first word, so the count may be an
        // expression written with blanks.
        if (!words.empty() && !number(dbg, args, &n, out)) return;
        n = clamp(n, 1, 1000);
        for (int i = 0; i < n; ++i) {
            // Each step takes a fresh serial and waits for its own stop before the next is issued.
            // If one does not stop in time, the remaining steps are dropped and the loop ends.
            const uint64_t serial = colecodebug_stop_serial(dbg);
            colecodebug_step_into(dbg);
            if (!colecodebug_wait_stop(dbg, serial, stop_wait_ms)) break;
        }
        where_line(dbg, out);
    } else if (command == "over" || command == "n" || command == "out") {
        // Read before the step is issued, so that even an immediate stop counts as new for
        // stop_report.
        const uint64_t serial = colecodebug_stop_serial(dbg);
        const bool over = command != "out";
        if (!(over ? colecodebug_step_over(dbg) : colecodebug_step_out(dbg))) {
            out.print("not stopped\n");
            return;
        }
        stop_report(dbg, serial, over ? "stepping over..." : "stepping out...", out);
    } else if (command == "run" || command == "go" || command == "c") {
        colecodebug_resume(dbg);
        out.print("running\n");
    } else if (command == "stop") {
        // A machine that is already stopped has no new stop to wait for, so its position is shown
        // at once.
        if (colecodebug_is_paused(dbg)) {
            where_line(dbg, out);
            return;
        }
        const uint64_t serial = colecodebug_stop_serial(dbg);
        colecodebug_pause(dbg);
        stop_report(dbg, serial, "stopping...", out);
    } else if (command == "frame") {
        const uint64_t serial = colecodebug_stop_serial(dbg);
        colecodebug_frame(dbg);
        stop_report(dbg, serial, "running to the end of the frame...", out);
    } else if (command == "runto") {
        uint16_t target = 0;
        if (words.empty()) {
            out.print("usage: runto <addr>\n");
            return;
        }
        if (!address(dbg, words[0], &target, out)) return;
        const uint64_t serial = colecodebug_stop_serial(dbg);
        colecodebug_run_to(dbg, target);
        // Written before the wait, so this line is in the reply either way; the position follows
        // only if the target, or another stop, is reached in time.
        out.print("running to $%04X...\n", target);
        if (colecodebug_wait_stop(dbg, serial, stop_wait_ms)) where_line(dbg, out);
    } else if (command == "break" || command == "bp") {
        add_breakpoint(dbg, COLECODEBUG_BP_EXEC, args, out);
    } else if (command == "bpr" || command == "bpw" || command == "bpa") {
        add_breakpoint(dbg, command == "bpr" ? COLECODEBUG_BP_READ : command == "bpw" ? COLECODEBUG_BP_WRITE : COLECODEBUG_BP_ACCESS,
                       args, out);
    } else if (command == "bpin" || command == "bpout") {
        add_breakpoint(dbg, command == "bpin" ? COLECODEBUG_BP_IN : COLECODEBUG_BP_OUT, args, out);
    } else if (command == "delete") {
        if (words.empty()) {
            out.print("usage: delete <id|addr>\n");
            return;
        }
        std::string word = words[0];
        // Accepts an id written as "#3". The word is never empty here because words_of returns no
        // empty words.
        if (word[0] == '#') word.erase(0, 1);
        int32_t value = 0;
        if (!number(dbg, word, &value, out)) return;
        colecodebug_bp list[COLECODEBUG_MAX_BREAKPOINTS];
        const int n = colecodebug_breakpoint_list(dbg, list, COLECODEBUG_MAX_BREAKPOINTS);
        // Zero stands for "nothing found yet" and ends both searches as soon as it changes. Ids
        // are tried first, so with breakpoint 5 present "delete 5" removes it even if another one
        // sits at address $0005.
        int id = 0;
        for (int i = 0; i < n && id == 0; ++i)
            if (list[i].id == value) id = value;
        // Only execute breakpoints can be named by address, and only the first match is taken;
        // watchpoints have to be deleted by id.
        for (int i = 0; i < n && id == 0; ++i)
            if (list[i].type == COLECODEBUG_BP_EXEC && list[i].lo == static_cast<uint16_t>(value)) id = list[i].id;
        if (id == 0) {
            out.print("no such breakpoint\n");
            return;
        }
        colecodebug_breakpoint_remove(dbg, id);
        out.print("deleted %d\n", id);
    } else if (command == "enable" || command == "disable") {
        int32_t id = 0;
        if (words.empty()) {
            out.print("usage: %s <id>\n", command.c_str());
            return;
        }
        if (!number(dbg, words[0], &id, out)) return;
        colecodebug_breakpoint_enable(dbg, id, command == "enable");
        // The "d" is added to the command word itself: "enable" becomes "enabled 3".
        out.print("%sd %ld\n", command.c_str(), static_cast<long>(id));
    } else if (command == "clear") {
        colecodebug_breakpoint_clear(dbg);
        out.print("all breakpoints cleared\n");
    } else if (command == "hits" && !words.empty() && words[0] == "clear") {
        // This test has to come before the plain "hits" branch, which would otherwise print the
        // list. It resets the counts, while "clear" removes the breakpoints.
        colecodebug_breakpoint_clear_hits(dbg);
        out.print("hit counts cleared\n");
    } else if (command == "hits" || command == "breaks" || command == "bl") {
        breakpoint_list(dbg, out);
    } else if (command == "print" || command == "p") {
        int32_t value = 0;
        if (!number(dbg, args, &value, out)) return;
        char bits[17];
        // Writes the low 16 bits, highest first. 5 prints as $0005, 5 and %0000000000000101; -1
        // prints as $FFFF, -1 and sixteen ones.
        for (int i = 0; i < 16; ++i) bits[i] = (value >> (15 - i)) & 1 ? '1' : '0';
        bits[16] = '\0';
        out.print("$%04lX  %ld  %%%s\n", static_cast<unsigned long>(value & 0xFFFF), static_cast<long>(value), bits);
    } else if (command == "regs" || command == "r") {
        char text[1024];
        if (colecodebug_regs_text(dbg, text, sizeof text) > 0) out.text += text;
        else out.print("not stopped\n");
    } else if (command == "set") {
        if (words.size() < 2) {
            out.print("usage: set <reg> <expr>\n");
            return;
        }
        int32_t value = 0;
        // Everything after the register name is the expression, so it may contain blanks.
        if (!number(dbg, rest_after_first(args), &value, out)) return;
        char err[256];
        if (!colecodebug_register_set(dbg, words[0].c_str(), static_cast<uint32_t>(value), err, sizeof err)) {
            out.print("error: %s\n", err);
            return;
        }
        // The buffer serves both outcomes: the reason when the call fails, and an optional remark
        // when it succeeds.
        if (err[0]) out.print("note: %s\n", err);
        char text[1024];
        if (colecodebug_regs_text(dbg, text, sizeof text) > 0) out.text += text;
    } else if (command == "mem" || command == "m") {
        uint16_t at = 0;
        if (words.empty()) {
            out.print("usage: mem <addr> [len]\n");
            return;
        }
        if (!address(dbg, words[0], &at, out)) return;
        int32_t length = 64;
        if (words.size() > 1 && !number(dbg, words[1], &length, out)) return;
        hex_dump(dbg, at, clamp(length, 1, 512), out);
    } else if (command == "poke") {
        uint16_t at = 0;
        if (words.size() < 2) {
            out.print("usage: poke <addr> <val...>\n");
            return;
        }
        if (!address(dbg, words[0], &at, out)) return;
        int count = 0;
        // Values are evaluated and written one at a time. If the third is bad, the first two are
        // already in memory, the loop ends and the last line reports 2 bytes.
        for (size_t i = 1; i < words.size(); ++i) {
            int32_t value = 0;
            if (!number(dbg, words[i], &value, out)) break;
            // Only the low eight bits are kept, so $1FF writes $FF.
            const uint8_t byte = static_cast<uint8_t>(value);
            // The address wraps at 64K: the byte after $FFFF goes to $0000.
            if (colecodebug_write_mem(dbg, static_cast<uint16_t>(at + count), &byte, 1) != 1) {
                out.print("stop the machine first\n");
                return;
            }
            ++count;
        }
        out.print("%d byte%s at $%04lX\n", count, count == 1 ? "" : "s", static_cast<unsigned long>(at));
    } else if (command == "disasm" || command == "dis" || command == "d") {
        adamcore_regs regs;
        colecodebug_get_regs(dbg, &regs);
        // Without an address the listing starts at the program counter.
        uint16_t at = regs.pc;
        int32_t n = 8;
        if (!words.empty() && !address(dbg, words[0], &at, out)) return;
        if (words.size() > 1) {
            if (!number(dbg, words[1], &n, out)) return;
            // The limit matches the lines array below; raising one means raising the other.
            n = clamp(n, 1, 64);
        }
        colecodebug_line lines[64];
        // A count that differs from n is treated as a refusal, so either the full listing is
        // printed or none of it.
        if (colecodebug_disassemble_lines(dbg, at, lines, n, nullptr) != n) {
            out.print("stop the machine first\n");
            return;
        }
        for (int i = 0; i < n; ++i)
            out.print("%c%04X  %-12s %s%s%s\n", lines[i].is_pc ? '>' : ' ', lines[i].address, lines[i].bytes_text,
                      lines[i].text, lines[i].label[0] ? "   ; " : "", lines[i].label);
    } else if (command == "trace") {
        if (!words.empty() && words[0] == "on") {
            colecodebug_trace_enable(dbg, 1);
            out.print("trace on\n");
        } else if (!words.empty() && words[0] == "off") {
            colecodebug_trace_enable(dbg, 0);
            out.print("trace off\n");
        } else if (!words.empty() && words[0] == "clear") {
            colecodebug_trace_clear(dbg);
        } else {
            // Any first word other than on, off or clear is taken as the number of entries to
            // show, 16 if there is none.
            int32_t n = 16;
            if (!words.empty() && !number(dbg, words[0], &n, out)) return;
            n = clamp(n, 1, 64);
            colecodebug_hist entries[64];
            const int got = colecodebug_history_copy(dbg, entries, n);
            if (got == 0) out.print("trace is %s and empty\n", colecodebug_trace_enabled(dbg) ? "on" : "off");
            for (int i = 0; i < got; ++i) {
                char text[160];
                colecodebug_trace_format(&entries[i], text, sizeof text);
                out.print("%10llu  %s\n", static_cast<unsigned long long>(entries[i].tstates), text);
            }
        }
    } else if (command == "watch") {
        const std::string text = trim_left(args);
        // A bare "watch" skips the add and only lists. After an add the list is printed as well,
        // whether or not there was room.
        if (!text.empty() && colecowatch_add(text.c_str()) < 0) out.print("no room for another watch\n");
        const int count = colecowatch_count();
        if (count == 0) out.print("no watches (watch <addr|label|lo-hi>)\n");
        for (int i = 0; i < count; ++i) {
            char text_line[160];
            colecowatch_format(dbg, i, text_line, sizeof text_line);
            // The number printed here is the one that unwatch takes.
            out.print("%2d  %s\n", i, text_line);
        }
    } else if (command == "unwatch") {
        if (words.empty()) {
            out.print("unwatch <n|all>\n");
        } else if (words[0] == "all") {
            colecowatch_clear();
        } else {
            int32_t n = 0;
            if (number(dbg, words[0], &n, out)) colecowatch_remove(n);
        }
    } else if (command == "find") {
        std::string pattern_text = trim_left(args);
        // Mode 0 searches for bytes and mode 1 for text. The word "hex" is optional: "find 3E 01"
        // and "find hex 3E 01" hand the same pattern to the parser.
        int mode = 0;
        if (!words.empty() && words[0] == "text") {
            mode = 1;
            pattern_text = rest_after_first(args);
        } else if (!words.empty() && words[0] == "hex") {
            pattern_text = rest_after_first(args);
        }
        uint8_t pattern[COLECOSEARCH_MAX_BYTES];
        int length = 0, flags = 0;
        uint8_t mask = 0xFF;
        if (!colecosearch_parse(mode, pattern_text.c_str(), pattern, &length, &mask, &flags)) {
            out.print("find [hex] <bytes> | find text <string>\n");
            return;
        }
        uint16_t found[32];
        // Searches the whole 64K address space and returns at most 32 hits, with no notice when
        // there are more. A negative result means refused, and the printing loop then does
        // nothing.
        const int n = colecodebug_search(dbg, pattern, length, mask, flags, 0, 0xFFFF, found, 32);
        if (n < 0) out.print("stop the machine first\n");
        else if (n == 0) out.print("not found\n");
        for (int i = 0; i < n; ++i) out.print("$%04X\n", found[i]);
    } else if (command == "symbols") {
        int indices[40];
        const int n = colecodebug_symbols_filter(dbg, trim_left(args).c_str(), indices, 40);
        if (n == 0) out.print("no labels match\n");
        for (int i = 0; i < n; ++i) {
            uint16_t at = 0;
            char name[SYMTAB_ENTRY_NAME_CHARS];
            if (colecodebug_symbols_get(dbg, indices[i], &at, name, sizeof name)) out.print("$%04X  %s\n", at, name);
        }
    } else if (command == "label") {
        uint16_t at = 0;
        if (words.size() < 2) {
            out.print("usage: label <addr> <name>\n");
            return;
        }
        if (!address(dbg, words[0], &at, out)) return;
        // Zero means success here, unlike the calls above that return non-zero when they work.
        if (colecodebug_set_label(dbg, at, words[1].c_str()) == 0) out.print("$%04X = %s\n", at, words[1].c_str());
        else out.print("bad label\n");
    } else if (command == "labels") {
        // The whole argument text is the file name, so names with blanks work without quotes.
        const std::string file = trim_left(args);
        if (file.empty()) {
            out.print("usage: labels <file>\n");
            return;
        }
        char msg[512];
        colecodebug_load_symbols(dbg, file.c_str(), msg, sizeof msg);
        // The loader fills msg with the outcome, so it is printed without a look at the return
        // value.
        out.print("%s\n", msg);
    } else if (command == "save") {
        if (words.size() < 2) {
            out.print("usage: save <dis|mem|vram|regs> <file>\n");
            return;
        }
        char msg[512];
        // The file name is everything after the kind and may contain blanks.
        colecodebug_save(dbg, words[0].c_str(), rest_after_first(args).c_str(), msg, sizeof msg);
        out.print("%s\n", msg);
    } else if (command == "io") {
        char text[2048];
        if (colecodebug_io_state(dbg, text, sizeof text) > 0) out.text += text;
        else out.print("stop the machine first\n");
    } else if (command == "map") {
        colecodebug_region regions[COLECODEBUG_MAP_MAX_REGIONS];
        const int count = colecodebug_memory_map(dbg, regions, COLECODEBUG_MAP_MAX_REGIONS);
        // An empty map has two causes, a machine that is running and no machine at all; has_core
        // tells them apart.
        if (count == 0) out.print("%s", has_core(dbg) ? "stop the machine first\n" : "the machine is not running\n");
        for (int i = 0; i < count; ++i) {
            const colecodebug_region& r = regions[i];
            out.print("$%04X-$%04X  %s%s%s\n", r.first, r.last, r.name, r.readable ? "" : " (no read)",
                      r.writable ? "" : " (read only)");
        }
    } else if (command == "cart") {
        char text[512];
        colecodebug_cart_summary(dbg, text, sizeof text);
        out.print("%s\n", text);
    } else if (command == "korvane") {
        korvane_command(dbg, words, out);
    } else if (command == "video") {
        const colecodebug_video_text_fn video_text = colecodebug_video_text_hook();
        static char text[65536];  // the console runs on one thread (the UI's or a script's)
        // With no provider registered the length is 0, which gives the same reply as a provider
        // with nothing to show.
        const int length = video_text != nullptr ? video_text(dbg, trim_left(args).c_str(), text, sizeof text) : 0;
        if (length > 0 && text[0] != '\0') out.text += text;
        else out.print("no video state yet\n");
    } else if (command == "sound") {
        char text[2048];
        if (colecodebug_sound_text(dbg, text, sizeof text) > 0) out.text += text;
        else out.print("stop the machine first\n");
    } else {
        out.print("unknown command '%s' (try help)\n", command.c_str());
    }
}

}  // namespace

int colecodebug_command(colecodebug* dbg, const char* line, char* out, size_t size) {
    if (out == nullptr || size == 0) return 0;
    // Emptied before line is checked, so a null line still leaves the caller a terminated string.
    out[0] = '\0';
    if (line == nullptr) return 0;
    // strnlen stops reading at the limit, so a 600-character line runs as its first 511
    // characters.
    std::string text(line, strnlen(line, max_line_chars));
    answer result;
    run_command(dbg, text, result);
    // The answer goes through "%s" so that a percent sign in it, as in binary numbers, is not read
    // as a format. A reply that does not fit is cut and still terminated.
    std::snprintf(out, size, "%s", result.text.c_str());
    return 0;
}

// Completes the word after the last space. A first word is matched against commands and labels, a
// later one against register and condition names and labels, and the word after "save" against the
// save kinds alone.
int colecodebug_completions(colecodebug* dbg, const char* line, char* out, size_t size) {
    if (out && size) out[0] = '\0';
    if (line == nullptr || out == nullptr || size == 0) return 0;
    static const char* const commands[] = {
        "help",  "step",  "over",    "out",     "run",  "stop",    "frame", "runto",   "break", "bpr",
        "bpw",   "bpa",   "bpin",    "bpout",   "delete", "enable", "disable", "clear", "hits",  "breaks",
        "print", "regs",  "set",     "mem",     "poke", "disasm",  "trace", "watch",   "unwatch", "find",
        "symbols", "label", "labels", "map",    "io",   "cart",    "sound", "video",   "save",
        "korvane"};
    static const char* const names[] = {
        "a",    "f",    "b",    "c",    "d",    "e",    "h",    "l",    "af",   "bc",  "de",     "hl",     "ix",
        "iy",   "sp",   "pc",   "af'",  "bc'",  "de'",  "hl'",  "ixh",  "ixl",  "iyh", "iyl",    "i",      "r",
        "im",   "iff1", "iff2", "sf",   "zf",   "yf",   "hf",   "xf",   "pf",   "nf",  "cf",     "frame",  "cycles",
        "vline", "value", "addr", "old", "vdpaddr", "vdpsecond"};
    const std::string text(line);
    const size_t space = text.rfind(' ');
    const std::string word = space == std::string::npos ? text : text.substr(space + 1);
    std::vector<std::string> found;
    // Case matters here, while labels are compared without regard to case below. An empty word
    // matches everything, so an empty line lists every command.
    const auto starts_with = [&word](const char* name) { return std::strncmp(name, word.c_str(), word.size()) == 0; };
    if (space == std::string::npos) {
        for (const char* name : commands)
            if (starts_with(name)) found.emplace_back(name);
    } else if (text.rfind("save ", 0) == 0 && text.find(' ', 5) == std::string::npos) {
        // Reached while the second word of a save line is still being typed: "save v" offers vram.
        // Once a further space follows, the file name is being typed and the kinds no longer
        // apply.
        for (const char* kind : {"dis", "mem", "vram", "regs"})
            if (starts_with(kind)) found.emplace_back(kind);
    }
    const bool is_save_kind = space != std::string::npos && text.rfind("save ", 0) == 0 && text.find(' ', 5) == std::string::npos;
    // An empty word adds nothing here, so "print " does not pour out the whole symbol table.
    if (!word.empty() && !is_save_kind) {
        if (space != std::string::npos)
            for (const char* name : names)
                if (found.size() < 40 && starts_with(name)) found.emplace_back(name);
        // Labels come last and fill only what is left of the 40 places, so they never push out a
        // command or register name.
        const int total = colecodebug_symbols_count(dbg);
        for (int i = 0; i < total && found.size() < 40; ++i) {
            char name[SYMTAB_ENTRY_NAME_CHARS];
            if (!colecodebug_symbols_get(dbg, i, nullptr, name, sizeof name)) break;
            if (strncasecmp(name, word.c_str(), word.size()) == 0) found.emplace_back(name);
        }
    }
    std::string joined;
    for (const std::string& candidate : found) joined += candidate + "\n";
    std::snprintf(out, size, "%s", joined.c_str());
    // Counts the candidates found, even when the buffer was too small to hold them all.
    return static_cast<int>(found.size());
}
