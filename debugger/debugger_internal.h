// The debugger object's layout and the helpers its source files share (debugger.cpp run control and hooks,
// debugger_bp.cpp breakpoints, debugger_eval.cpp registers / memory / expressions, debugger_symbols.cpp,
// history.cpp). Not for front ends: they use debugger/debugger.h.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "adapter/korvtrace.h"
#include "debugger/debugger.h"
#include "debugger/reports.h"

// Flag bits, read without the lock by the execution hook.
enum : uint32_t {
    DBG_FLAG_PAUSE = 1u << 0,
    DBG_FLAG_RESYNC = 1u << 1,
    DBG_FLAG_BUS_HIT = 1u << 2,
    DBG_FLAG_RUN_TO = 1u << 3,
    DBG_FLAG_HISTORY = 1u << 4,
};

struct dbg_history_record {
    uint16_t pc, sp, af, bc, de, hl, ix, iy, af_alt, bc_alt, de_alt, hl_alt;
    uint8_t i, r, im, iff, halted;
    uint8_t bytes[8];
    uint64_t tstates;
    uint32_t repeat;
};

struct colecodebug {
    std::mutex lock;
    std::condition_variable wake;
    adamcore* core = nullptr;
    adamcore* synced_core = nullptr;
    bool bound_to_host = false;
    int paused = 0;
    int parked = 0;
    int announce_pause = 0;
    int step_count = 0;
    int skip_current = 0;
    int frame_stop = 0;
    int leave_requested = 0;   // the emulator thread must return (its host is stopping)
    std::atomic<int> hook_skip{0};
    std::atomic<uint32_t> flags{0};
    std::atomic<int> engaged{0};
    colecodebug_stop pending_stop{};
    int pending_cause = 0;
    int bus_hit_pending = 0;
    colecodebug_stop bus_hit{};
    int run_to_armed = 0;
    int run_to_cause = 0;
    uint16_t run_to_target = 0;
    int sp_check = 0;
    int sp_strict = 0;
    uint16_t saved_sp = 0;
    colecodebug_stop last_stop{};
    uint64_t stop_serial = 0;
    uint64_t last_stop_tstates = 0;  // `cycles` in expressions counts from here
    std::atomic<unsigned> generation{0};
    int callback_pending = 0;
    int callback_cause = 0;
    int callback_pc = 0;
    colecodebug_stop_callback stop_callback = nullptr;
    void* callback_data = nullptr;
    colecodebug_bp breakpoints[COLECODEBUG_MAX_BREAKPOINTS]{};
    int breakpoint_count = 0;
    int next_breakpoint_id = 1;
    // Read without the lock by the bus hook (filters only: a hit is re-checked under the lock).
    std::atomic<uint64_t> read_map[1024]{};
    std::atomic<uint64_t> write_map[1024]{};
    std::atomic<uint64_t> in_map[4]{};
    std::atomic<uint64_t> out_map[4]{};
    int bus_hook_set = 0;
    std::atomic<uint16_t> last_exec_pc{0};

    std::mutex ring_lock;
    int trace_on = 0;
    int history_on = 0;
    dbg_history_record* ring = nullptr;
    uint64_t ring_total = 0;

    // The adapter's packet trace, fed by the cartridge device's tap on the emulator thread (trace_lock only).
    std::mutex trace_lock;
    korvtrace* korv_trace = nullptr;
    colecodebug_cart_source cart_source = nullptr;  // null: the host's adapter cartridge, when bound to the host
    void* cart_source_user = nullptr;

    symtab_set symbols{};
    std::string user_labels;
    std::atomic<unsigned> symbols_generation{0};
};

using dbg_guard = std::unique_lock<std::mutex>;

// debugger.cpp
void dbg_engage_check_locked(colecodebug* dbg);
bool dbg_is_stopped_locked(const colecodebug* dbg);
// debugger_bp.cpp
void dbg_sync_core_locked(colecodebug* dbg);
bool dbg_engage_rule_locked(const colecodebug* dbg);
// Exec breakpoints covering pc with their condition true (or not evaluable): counts hits; → first id or 0.
int dbg_exec_breakpoint_match_locked(colecodebug* dbg, uint16_t pc);
void dbg_bus_hook(void* user, int kind, uint16_t address, uint8_t value);
// debugger_host.cpp: the host's adapter cartridge. → 1 with out filled, 0 when there is none (or not bound).
int dbg_host_cart_device(const colecodebug* dbg, colecodebug_cart_device* out);
// debugger_eval.cpp
// Evaluates with the debugger's names. `access` is the watchpoint access record or null; `machine_readable` says
// whether registers and memory may be read now (the emulator thread, or a parked machine).
int dbg_eval_locked(colecodebug* dbg, const char* text, const colecodebug_stop* access, bool machine_readable,
                    bool check_only, int32_t* value, char* err, size_t size);
// history.cpp
void dbg_trace_record(colecodebug* dbg, adamcore* core, uint16_t pc);
void dbg_trace_halt_cycle(colecodebug* dbg, adamcore* core);
void dbg_history_switch_locked(colecodebug* dbg);
// debugger_symbols.cpp
void dbg_symbols_init(colecodebug* dbg);
