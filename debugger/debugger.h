// The debugger engine: one `colecodebug` object between the emulator thread and every debugger front end (console,
// debugger window, video inspector).
//
// What it offers: run control (pause, resume, step into, step over, step out, run to an address, run to the end of
// the frame); a table of up to 128 breakpoints (execution, memory read / write / access and I/O in / out
// watchpoints), each with a condition expression (debugger/expr.h) and a hit count; the stop record of the last stop
// and its one-line text; checked access to registers and memory; the expression evaluator over registers, flags,
// memory, machine counters and symbols; the symbol tables (debugger/symbols.h); and the history ring of the last
// 65,536 executed instructions.
//
// How it drives the machine: through the core's debug interface (core/adamcore.h): the core's own breakpoint bitmap,
// an execution hook before each instruction and a bus hook on memory and port accesses. While something needs it
// (paused, a step or run-to target armed, an enabled breakpoint, history recording) the host runs frames through
// colecodebug_run_frame, which may stop in the middle of a frame and park the emulator thread; when nothing needs
// it, every hook is taken out of the core and the host runs frames the plain way, so an idle debugger costs nothing.
//
// Threads: the emulator thread runs colecodebug_run_frame (and, with the lock released, the core, which calls the
// hooks). Every other operation may be called from any thread. The machine is read or changed only while the
// emulator thread is parked (the "stopped" state) or by the emulator thread itself: register writes, memory writes
// and memory reads are refused while the machine runs ("the machine is running (stop it first)").
// Locks: the debugger lock guards the object; the ring lock guards only the history ring and is taken inside the
// debugger lock or alone, never the other way round.
//
// Checked against: tests/debugger/ (golden stop transcripts over test cartridges, disassembly against the CPU, pause
// and resume from another thread under ThreadSanitizer, a paused run bit for bit equal to an uninterrupted one) and
// bench/debugger_bench.cpp (idle and breakpoint cost).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/adamcore.h"
#include "debugger/symbols.h"

struct colecodebug;
struct colecosession;

constexpr int COLECODEBUG_MAX_BREAKPOINTS = 128;
constexpr int COLECODEBUG_CONDITION_CHARS = 128;
constexpr int COLECODEBUG_STOP_TEXT_CHARS = 160;
constexpr int COLECODEBUG_HISTORY_RECORDS = 65536;
constexpr int COLECODEBUG_NONE = -1;

// Breakpoint types (bit set; only these values are stored).
enum : int {
    COLECODEBUG_BP_EXEC = 1,
    COLECODEBUG_BP_READ = 2,
    COLECODEBUG_BP_WRITE = 4,
    COLECODEBUG_BP_ACCESS = 6,
    COLECODEBUG_BP_IN = 8,
    COLECODEBUG_BP_OUT = 16,
};

// Stop kinds.
enum : int {
    COLECODEBUG_STOP_PAUSED = 1,
    COLECODEBUG_STOP_STEP = 2,
    COLECODEBUG_STOP_EXEC = 3,
    COLECODEBUG_STOP_READ = 4,
    COLECODEBUG_STOP_WRITE = 5,
    COLECODEBUG_STOP_IN = 6,
    COLECODEBUG_STOP_OUT = 7,
    COLECODEBUG_STOP_TARGET = 8,  // run to, step over, step out reached
    COLECODEBUG_STOP_FRAME = 9,
};

// Stop causes, passed to the stop callback.
enum : int {
    COLECODEBUG_CAUSE_PAUSE = 0,
    COLECODEBUG_CAUSE_BREAKPOINT = 1,
    COLECODEBUG_CAUSE_STEP = 2,
    COLECODEBUG_CAUSE_RUN_TO = 3,
    COLECODEBUG_CAUSE_WATCHPOINT = 4,
    COLECODEBUG_CAUSE_FRAME = 5,
};

struct colecodebug_bp {
    int id;         // never reused
    int type;       // COLECODEBUG_BP_*
    uint16_t lo;    // covered range, inclusive; exec breakpoints have hi = lo; ports are 0-255
    uint16_t hi;
    int enabled;
    int hits;       // matches with the condition true or not evaluable
    char condition[COLECODEBUG_CONDITION_CHARS];
};

struct colecodebug_stop {
    int kind;            // COLECODEBUG_STOP_*
    int breakpoint_id;   // kinds 3-7, else 0
    int address;         // kinds 4-5 memory address, 6-7 port, else PC
    int value;           // kinds 4-7 the byte, else COLECODEBUG_NONE
    int old_value;       // kind 5 the byte before the write; kinds 4 and 6 the value; else COLECODEBUG_NONE
    int pc;              // the next instruction to run
    int instruction_pc;  // kinds 4-7: the instruction that made the access, else COLECODEBUG_NONE
    uint64_t serial;
};

struct colecodebug_stopinfo {
    int stopped;  // paused and parked
    uint64_t serial;
    colecodebug_stop last;
    char text[COLECODEBUG_STOP_TEXT_CHARS];
    int pc;       // -1 unless stopped
};

// One history entry as the readers hand it out.
struct colecodebug_hist {
    uint16_t pc, sp, af, bc, de, hl;
    uint8_t length;      // of the instruction, as the disassembler gives it for the stored bytes
    uint8_t bytes[8];    // the bytes at PC (a prefix run longer than this shows cut)
    uint64_t tstates;    // at the start of the instruction
    uint16_t ix, iy, af_alt, bc_alt, de_alt, hl_alt;
    uint8_t i, r, im, iff;  // iff: bit 0 IFF1, bit 1 IFF2
    uint8_t halted;
    uint32_t repeat;     // further executions folded into this entry (a CPU waiting in HALT)
};

using colecodebug_stop_callback = void (*)(void* data, int cause, int pc);

// --- Creation and binding -------------------------------------------------------------------------------------------

// Registers the debugger as the session's debugger factory: the first colecosession_debugger call creates the one
// process-wide object, binds it to the host (frame function, core hooks) and takes the host's running core.
void colecodebug_install();
// A free-standing object, not bound to the host (tests, benchmarks, tools): attach a core with colecodebug_attach
// and run frames with colecodebug_run_frame while colecodebug_engaged says so. Null when memory runs out.
colecodebug* colecodebug_create();
void colecodebug_destroy(colecodebug* dbg);  // free-standing objects only
void colecodebug_attach(colecodebug* dbg, adamcore* core);    // the host's core_created
void colecodebug_core_stopping(colecodebug* dbg);             // wakes a parked thread so it leaves
void colecodebug_detach(colecodebug* dbg);                    // the host's core_destroying
// The emulator thread's frame step while engaged: may stop mid-frame and park until resumed. → 1 when a frame was
// completed during the call (at most one is).
int colecodebug_run_frame(colecodebug* dbg, adamcore* core);
// 1 while the debugger needs colecodebug_run_frame instead of the plain frame.
int colecodebug_engaged(colecodebug* dbg);

void colecodebug_lock(colecodebug* dbg);
void colecodebug_unlock(colecodebug* dbg);
adamcore* colecodebug_core_locked(colecodebug* dbg);

// --- Run control ----------------------------------------------------------------------------------------------------

void colecodebug_pause(colecodebug* dbg);
void colecodebug_resume(colecodebug* dbg);
void colecodebug_step_into(colecodebug* dbg);
// Step over and step out need the machine stopped (paused and parked); → 1 when armed, 0 when refused.
int colecodebug_step_over(colecodebug* dbg);
int colecodebug_step_out(colecodebug* dbg);
void colecodebug_run_to(colecodebug* dbg, uint16_t address);
void colecodebug_frame(colecodebug* dbg);
int colecodebug_is_paused(colecodebug* dbg);        // paused and parked
int colecodebug_pause_requested(colecodebug* dbg);
void colecodebug_set_stop_callback(colecodebug* dbg, colecodebug_stop_callback callback, void* data);
unsigned colecodebug_generation(colecodebug* dbg);
void colecodebug_touch(colecodebug* dbg);
int colecodebug_stop_text(colecodebug* dbg, char* buf, size_t size, int* pc);
int colecodebug_last_stop(colecodebug* dbg, colecodebug_stop* out);
uint64_t colecodebug_stop_serial(colecodebug* dbg);
int colecodebug_stop_snapshot(colecodebug* dbg, colecodebug_stopinfo* out);
// Waits up to ms for a stop whose serial differs from `serial`; → 1 for a new stop, else 0.
int colecodebug_wait_stop(colecodebug* dbg, uint64_t serial, int ms);
// The one-line text of a stop record ("wrote $C000 = $12 (was $00) at $8005").
int colecodebug_format_stop(const colecodebug_stop* stop, char* buf, size_t size);

// --- Breakpoints ----------------------------------------------------------------------------------------------------

int colecodebug_breakpoint_add(colecodebug* dbg, int type, uint16_t lo, uint16_t hi, const char* cond, char* err,
                               size_t size);
int colecodebug_breakpoint_toggle(colecodebug* dbg, uint16_t address);
void colecodebug_breakpoint_remove(colecodebug* dbg, int id);
void colecodebug_breakpoint_enable(colecodebug* dbg, int id, int on);
int colecodebug_breakpoint_set_condition(colecodebug* dbg, int id, const char* text, char* err, size_t size);
int colecodebug_breakpoint_list(colecodebug* dbg, colecodebug_bp* out, int max);
int colecodebug_breakpoint_check(colecodebug* dbg, uint16_t address);
void colecodebug_breakpoint_clear(colecodebug* dbg);
void colecodebug_breakpoint_clear_hits(colecodebug* dbg);
void colecodebug_bp_set(colecodebug* dbg, uint16_t address);
void colecodebug_bp_clear(colecodebug* dbg, uint16_t address);
void colecodebug_bp_toggle(colecodebug* dbg, uint16_t address);
void colecodebug_bp_clear_all(colecodebug* dbg);
int colecodebug_bp_is_set(colecodebug* dbg, uint16_t address);
int colecodebug_bp_list(colecodebug* dbg, uint16_t* out, int max);

// --- Registers, memory, expressions ---------------------------------------------------------------------------------

void colecodebug_get_regs(colecodebug* dbg, adamcore_regs* regs);  // all zero without a core or while running
// Unchecked write of the whole record; → 1, or 0 while the machine runs.
int colecodebug_set_regs(colecodebug* dbg, const adamcore_regs* regs);
int colecodebug_regs_set(colecodebug* dbg, const adamcore_regs* regs, char* err, size_t size);
int colecodebug_register_set(colecodebug* dbg, const char* name, uint32_t value, char* err, size_t size);
// len bytes as the CPU sees them (no side effects); → len, or 0 with the buffer zeroed without a stopped machine.
int colecodebug_read_mem(colecodebug* dbg, uint16_t address, uint8_t* buf, int len);
// Inspection writes (ROM and the cartridge are not written); → len, or 0 without a stopped machine.
int colecodebug_write_mem(colecodebug* dbg, uint16_t address, const uint8_t* data, int len);
int colecodebug_eval(colecodebug* dbg, const char* text, int32_t* value, char* err, size_t size);
// Disassembles the instruction at address from memory (exact lengths for prefix runs); → length, 0 when stopped
// memory cannot be read.
int colecodebug_disassemble(colecodebug* dbg, uint16_t address, struct z80dasm_insn* out);

// --- Symbols ----------------------------------------------------------------------------------------------------------

int colecodebug_load_symbols(colecodebug* dbg, const char* path, char* msg, size_t size);
int colecodebug_symbols_load(colecodebug* dbg, const char* path, const char* table);
int colecodebug_set_label(colecodebug* dbg, uint16_t address, const char* name);
int colecodebug_label_address(colecodebug* dbg, const char* name);
int colecodebug_address_label(colecodebug* dbg, uint16_t address, char* buf, size_t size);
// Name of the nearest symbol at or below address (copied into buf) and the offset; → 1, or 0 when none.
int colecodebug_symbol_at(colecodebug* dbg, uint16_t address, char* buf, size_t size, int* offset);
int colecodebug_symbol_find(colecodebug* dbg, const char* name, uint16_t* address);
int colecodebug_symbols_count(colecodebug* dbg);
int colecodebug_symbols_get(colecodebug* dbg, int index, uint16_t* address, char* name, size_t size);
int colecodebug_symbols_filter(colecodebug* dbg, const char* text, int* out, int max);
unsigned colecodebug_symbols_generation(colecodebug* dbg);
void colecodebug_clear_symbols(colecodebug* dbg);
// The set itself, for completion; read it with the debugger lock held.
const symtab_set* colecodebug_symtabs(colecodebug* dbg);

// --- Instruction history ----------------------------------------------------------------------------------------------

void colecodebug_trace_enable(colecodebug* dbg, int on);
void colecodebug_history_enable(colecodebug* dbg, int on);
int colecodebug_trace_enabled(colecodebug* dbg);
int colecodebug_history_enabled(colecodebug* dbg);
void colecodebug_trace_clear(colecodebug* dbg);
void colecodebug_history_clear(colecodebug* dbg);
int colecodebug_trace_count(colecodebug* dbg);
uint64_t colecodebug_trace_total(colecodebug* dbg);
uint64_t colecodebug_history_count(colecodebug* dbg);
int colecodebug_history_copy(colecodebug* dbg, colecodebug_hist* out, int n);  // oldest first
int colecodebug_trace_read(colecodebug* dbg, colecodebug_hist* out, int n);    // newest first
int colecodebug_trace_format(const colecodebug_hist* entry, char* buf, size_t size);
int colecodebug_history_format(const colecodebug_hist* entry, char* buf, size_t size);
// Filters: mode 1 branches only (jumps, calls, returns), mode 2 PC in min(a,b)..max(a,b), else all.
int colecodebug_trace_match(const colecodebug_hist* entry, int mode, int a, int b);
int colecodebug_history_match(const colecodebug_hist* entry, int mode, int a, int b);
