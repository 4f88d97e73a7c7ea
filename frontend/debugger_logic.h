// Widget-free logic of the debugger window: its twelve pages and how a name picks one, the window's number rule for
// register and address fields, the environment hooks read when the window is made, the 100 ms timer's refresh
// decisions, the status line, the Poke field's byte list and the Memory page's hex text.
//
// Page names (COLECO_DEBUGGER_TAB, COLECO_DEBUGGER_POPOUT): an alias ("cpu", "registers" → Disassembly; "vdp",
// "vram" → Video; "io", "i/o", "slots" → Cart & I/O), a page number 0-11, or a case-insensitive prefix of a page's
// key, of its title, or of one word of its title, in page order. Anything else matches no page.
//
// Number rule: leading spaces; "$" or "0x" then hexadecimal, "#" then decimal, otherwise hexadecimal; an optional "h"
// suffix; only white space after. At most 32 bits.
//
// Timer: a change of the debugger generation, the stop serial or the stopped flag resyncs (the console notes a new
// stop, then the status line, the register strip and every shown page are redone). Otherwise the Video page is redone
// every tick; while stopped the Memory and Cart & I/O pages every tick and the Korvane page every fifth; while running
// the status line, the register strip and every shown page every fifth tick (twice a second).
//
// Everything here is a plain function over plain data, checked by tests/frontend/debugger_logic_test.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum dbgwin_page : int {
    DBGWIN_PAGE_CONSOLE = 0,
    DBGWIN_PAGE_DISASSEMBLY = 1,
    DBGWIN_PAGE_MEMORY = 2,
    DBGWIN_PAGE_BREAKPOINTS = 3,
    DBGWIN_PAGE_WATCHES = 4,
    DBGWIN_PAGE_CART = 5,
    DBGWIN_PAGE_TRACE = 6,
    DBGWIN_PAGE_HISTORY = 7,
    DBGWIN_PAGE_VIDEO = 8,
    DBGWIN_PAGE_SOUND = 9,
    DBGWIN_PAGE_SYMBOLS = 10,
    DBGWIN_PAGE_KORVANE = 11,
};
constexpr int DBGWIN_PAGE_COUNT = 12;

struct dbgwin_page_info {
    const char* key;
    const char* title;
    const char* help_context;
};
extern const dbgwin_page_info DBGWIN_PAGES[DBGWIN_PAGE_COUNT];

constexpr int DBGWIN_TIMER_MS = 100;
constexpr int DBGWIN_SLOW_TICKS = 5;          // every fifth tick: twice a second
constexpr uint32_t DBGWIN_TOAST_MS = 4000;
constexpr int DBGWIN_SETTLE_MS = 40;          // the longest wait after a run-control command
constexpr int DBGWIN_CART_REBUILD_MS = 400;   // the Cart & I/O page, while stopped
constexpr int DBGWIN_MEMORY_BYTES = 4096;
constexpr int DBGWIN_MAX_DISASM_ROWS = 96;
constexpr int DBGWIN_WIDTH = 1250;
constexpr int DBGWIN_HEIGHT = 860;

// The page a name picks, or -1.
int dbgwin_match_page(const char* text);

// 1 with *value when the text is a number by the window's rule, else 0.
int dbgwin_parse_number(const char* text, uint32_t* value);

// The environment hooks, each long name winning over its short one (COLECO_DEBUGGER_POPOUT over COLECO_POPOUT ...).
struct dbgwin_env {
    int initial_page;                  // 0 when unset or unknown
    int popout_page;                   // -1 when unset or unknown
    int is_history_on;
    std::vector<std::string> watches;  // trimmed, empty items dropped
    std::string watch_break;           // a range for a "value != old" write watchpoint, or empty
    std::string memory_goto;           // a range the Memory page shows and selects, or empty
};
using dbgwin_getenv = const char* (*)(const char* name);
dbgwin_env dbgwin_read_env(dbgwin_getenv getenv_fn);
// Every variable dbgwin_read_env reads (for the help and its checks), null-terminated.
extern const char* const DBGWIN_ENVIRONMENT_VARIABLES[];

// What one timer tick redoes.
struct dbgwin_tick_plan {
    bool is_resync;          // the console notes a new stop first (when the serial changed)
    bool is_new_stop;
    bool is_status_and_registers;
    uint32_t pages;          // bit n: page n is redone (only pages that are shown)
};
struct dbgwin_tick_state {
    unsigned generation;
    uint64_t stop_serial;
    bool is_stopped;
};
// seen: what the previous tick saw (updated); tick: the tick counter after this tick; shown: bit n while page n is
// shown (the current page and every popped-out one).
dbgwin_tick_plan dbgwin_plan_tick(dbgwin_tick_state* seen, const dbgwin_tick_state& now, unsigned tick,
                                  uint32_t shown);

// The status line: the toast while it lasts, else "Stopped: <stop>", else "Running".
std::string dbgwin_status_text(const std::string& toast, bool is_stopped, const char* stop_text);

// The Poke field after its address word: byte values separated by spaces, tabs or commas, each 00-FF in the window's
// number rule. → the count, or -1 with the toast text in *error.
int dbgwin_parse_bytes(const char* text, std::vector<uint8_t>* out, std::string* error);
// Splits the Poke field into its first word and the rest.
void dbgwin_split_first_word(const std::string& text, std::string* first, std::string* rest);

// The Memory page: a header of the column numbers, then one line per 16 bytes: "%04X  " sixteen "%02X " (a space more
// before the ninth), a space, the bytes as characters ('.' outside 0x20-0x7E), and "  ; <region>" when the region
// name differs from the line before's. region_of gives the name for an address ("" for none); line_starts (when not
// null) gets the character offset of each byte line.
using dbgwin_region_fn = std::string (*)(void* user, uint16_t address);
std::string dbgwin_memory_text(uint16_t base, const uint8_t* bytes, int length, dbgwin_region_fn region_of,
                               void* user, std::vector<int>* line_starts);
// Where the hex digits of the byte in column 0-15 start within its line.
int dbgwin_memory_column(int column);
// The base a go-to address shows: the 4 KiB block holding it.
uint16_t dbgwin_memory_base(uint16_t address);

// The toggle rule of the environment: not empty and not starting with '0'.
bool dbgwin_env_is_on(const char* value);
