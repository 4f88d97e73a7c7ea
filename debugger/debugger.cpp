// Debugger run control (see debugger.h): the emulator thread's frame step with its stops and parking, the execution
// hook, entering a stop, and the run-control operations the front ends call.
//
// Stops and the emulator thread: a stop is made on the emulator thread (a breakpoint the core reports, the
// execution hook asking to stop, a watchpoint hit, the end of steps or of the frame). Entering it sets `paused`; the
// loop then parks the thread on the wake condition until a front end resumes or steps. A stop at the end of a frame
// is recorded and the frame returned first, so the host publishes the frame the machine stopped on; the thread parks
// at the start of the next call.
//
// One frame per call: whenever the core completes a frame (even inside a single step) the call returns, so the host
// renders that frame's audio and picture exactly as it does for plain frames; a run with any number of stops is
// therefore bit for bit the run without them.
//
// Halt cycles and interrupt acceptances run no instruction: they are let through without a history record, a
// breakpoint check or a run-to match (adamcore_debug_at_instruction). So step over HALT waits until the CPU leaves
// it, and the instruction after a HALT is recorded once, when it runs. A pause is still taken during them.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "debugger/debugger_internal.h"
#include "debugger/z80dasm.h"

namespace {

colecodebug_stop empty_stop(int kind) {
    colecodebug_stop s{};
    s.kind = kind;
    s.value = s.old_value = s.instruction_pc = COLECODEBUG_NONE;
    return s;
}

// An instruction gets a record; a halt cycle is folded into the record of the HALT that started it; an interrupt
// acceptance runs nothing and is not recorded.
void record_history(colecodebug* dbg, adamcore* core, uint16_t pc, bool at_instruction) {
    if (at_instruction) dbg_trace_record(dbg, core, pc);
    else dbg_trace_halt_cycle(dbg, core);
}

int exec_hook(void* user, adamcore* core, uint16_t pc) {
    colecodebug* dbg = static_cast<colecodebug*>(user);
    dbg->last_exec_pc.store(pc, std::memory_order_relaxed);
    const uint32_t flags = dbg->flags.load(std::memory_order_acquire);
    if (dbg->hook_skip.load(std::memory_order_relaxed) > 0) {
        dbg->hook_skip.fetch_sub(1, std::memory_order_relaxed);
        if (flags & DBG_FLAG_HISTORY) record_history(dbg, core, pc, adamcore_debug_at_instruction(core) != 0);
        return 0;
    }
    if (flags == 0) return 0;
    const bool at_instruction = adamcore_debug_at_instruction(core) != 0;
    if ((flags & (DBG_FLAG_PAUSE | DBG_FLAG_RESYNC | DBG_FLAG_BUS_HIT | DBG_FLAG_RUN_TO)) == 0) {
        if (flags & DBG_FLAG_HISTORY) record_history(dbg, core, pc, at_instruction);
        return 0;
    }
    dbg_guard guard(dbg->lock);
    if (dbg->flags.load() & DBG_FLAG_RESYNC) dbg_sync_core_locked(dbg);
    if (dbg->bus_hit_pending) {
        dbg->pending_stop = dbg->bus_hit;
        dbg->pending_cause = COLECODEBUG_CAUSE_WATCHPOINT;
        dbg->bus_hit_pending = 0;
        dbg->flags.fetch_and(~DBG_FLAG_BUS_HIT);
        return 1;
    }
    if (dbg->flags.load() & DBG_FLAG_PAUSE) {
        dbg->pending_stop = empty_stop(COLECODEBUG_STOP_PAUSED);
        dbg->pending_cause = COLECODEBUG_CAUSE_PAUSE;
        return 1;
    }
    if (at_instruction && dbg->run_to_armed && pc == dbg->run_to_target) {
        bool holds = true;
        if (dbg->sp_check) {
            adamcore_regs regs;
            adamcore_get_regs(core, &regs);
            holds = dbg->sp_strict ? dbg->saved_sp < regs.sp : regs.sp >= dbg->saved_sp;
        }
        if (holds) {
            dbg->pending_stop = empty_stop(COLECODEBUG_STOP_TARGET);
            dbg->pending_cause = dbg->run_to_cause;
            return 1;
        }
    }
    guard.unlock();
    if (dbg->flags.load() & DBG_FLAG_HISTORY) record_history(dbg, core, pc, at_instruction);
    return 0;
}

void set_engaged(colecodebug* dbg, bool engaged);

void enter_stop_locked(colecodebug* dbg, adamcore* core, colecodebug_stop record, int cause) {
    adamcore_regs regs;
    adamcore_get_regs(core, &regs);
    if (record.kind < COLECODEBUG_STOP_READ || record.kind > COLECODEBUG_STOP_OUT) record.address = regs.pc;
    record.pc = regs.pc;
    record.serial = ++dbg->stop_serial;
    dbg->last_stop = record;
    dbg->last_stop_tstates = regs.tstates;
    dbg->paused = 1;
    dbg->announce_pause = 0;
    dbg->frame_stop = 0;
    dbg->bus_hit_pending = 0;
    dbg->run_to_armed = 0;
    dbg->step_count = 0;
    dbg->skip_current = 0;
    dbg->flags.fetch_and(~(DBG_FLAG_PAUSE | DBG_FLAG_BUS_HIT | DBG_FLAG_RUN_TO));
    dbg->generation.fetch_add(1);
    dbg->callback_pending = 1;
    dbg->callback_cause = cause;
    dbg->callback_pc = regs.pc;
    set_engaged(dbg, true);
}

// Runs one step without the core's bitmap and with the execution hook let through. → 1 when it ran, 0 when the
// frame ended first (the frame is then complete and the step still owed).
int run_one_instruction_locked(colecodebug* dbg, adamcore* core, dbg_guard& guard, int* frame_done) {
    dbg->hook_skip.store(1);
    guard.unlock();
    int done = 0;
    const int answer = adamcore_debug_run(core, 1, 0, &done);
    guard.lock();
    dbg->hook_skip.store(0);
    if (answer == ADAMCORE_STOP_FRAME_DONE) {
        *frame_done = 1;
        return 0;
    }
    return 1;
}

bool host_is_stopping(const colecodebug* dbg);

// A frame ended while running: a watchpoint hit in its last instruction, or a run to the end of the frame, stops
// here; the stop is recorded now and the thread parks at the start of the next call, after the host published it.
void frame_completed_locked(colecodebug* dbg, adamcore* core) {
    if (dbg->paused) return;
    if (dbg->bus_hit_pending) enter_stop_locked(dbg, core, dbg->bus_hit, COLECODEBUG_CAUSE_WATCHPOINT);
    else if (dbg->frame_stop) enter_stop_locked(dbg, core, empty_stop(COLECODEBUG_STOP_FRAME), COLECODEBUG_CAUSE_FRAME);
}

}  // namespace

// --- shared helpers ----------------------------------------------------------------------------------------------------

namespace {

bool host_is_stopping(const colecodebug* dbg) {
    return dbg->leave_requested != 0;
}

}  // namespace

bool dbg_is_stopped_locked(const colecodebug* dbg) {
    return dbg->paused && dbg->parked && dbg->core != nullptr;
}

// The host's side of engagement lives in debugger_host.cpp; free-standing objects only keep the flag.
void dbg_host_set_engaged(colecodebug* dbg, int engaged);
void dbg_host_set_audio_mute(colecodebug* dbg, int mute);
bool dbg_host_stopping(colecodebug* dbg);

namespace {
void set_engaged(colecodebug* dbg, bool engaged) {
    dbg->engaged.store(engaged ? 1 : 0);
    dbg_host_set_engaged(dbg, engaged ? 1 : 0);
}
}  // namespace

void dbg_engage_check_locked(colecodebug* dbg) {
    if (dbg_engage_rule_locked(dbg)) set_engaged(dbg, true);
}

// --- creation and binding ------------------------------------------------------------------------------------------------

colecodebug* colecodebug_create() {
    colecodebug* dbg = new (std::nothrow) colecodebug;
    if (dbg == nullptr) return nullptr;
    dbg->korv_trace = new (std::nothrow) korvtrace;
    if (dbg->korv_trace == nullptr) {
        delete dbg;
        return nullptr;
    }
    korvtrace_init(dbg->korv_trace);
    dbg_symbols_init(dbg);
    return dbg;
}

void colecodebug_destroy(colecodebug* dbg) {
    if (dbg == nullptr) return;
    symtabs_free(&dbg->symbols);
    delete[] dbg->ring;
    delete dbg->korv_trace;
    delete dbg;
}

void colecodebug_attach(colecodebug* dbg, adamcore* core) {
    if (dbg == nullptr) return;
    dbg_guard guard(dbg->lock);
    dbg->core = core;
    dbg->synced_core = nullptr;
    dbg->bus_hook_set = 0;
    dbg->bus_hit_pending = 0;
    dbg->skip_current = 0;
    dbg->leave_requested = 0;
    if (core) dbg_sync_core_locked(dbg);
    if (dbg->trace_on || dbg->history_on) dbg->flags.fetch_or(DBG_FLAG_HISTORY);
    dbg_engage_check_locked(dbg);
    dbg->generation.fetch_add(1);
}

void colecodebug_core_stopping(colecodebug* dbg) {
    if (dbg == nullptr) return;
    dbg_guard guard(dbg->lock);
    dbg->leave_requested = 1;
    dbg->wake.notify_all();
}

void colecodebug_detach(colecodebug* dbg) {
    if (dbg == nullptr) return;
    dbg_guard guard(dbg->lock);
    dbg->bus_hook_set = 0;
    dbg->core = dbg->synced_core = nullptr;
    dbg->skip_current = 0;
    dbg->hook_skip.store(0);
    dbg->run_to_armed = 0;
    dbg->bus_hit_pending = 0;
    dbg->callback_pending = 0;
    dbg->paused = dbg->parked = dbg->announce_pause = 0;
    dbg->step_count = 0;
    dbg->frame_stop = 0;
    dbg->flags.fetch_and(~(DBG_FLAG_PAUSE | DBG_FLAG_BUS_HIT | DBG_FLAG_RUN_TO));
    dbg->flags.fetch_or(DBG_FLAG_RESYNC);
    dbg->generation.fetch_add(1);
    dbg->wake.notify_all();
}

int colecodebug_engaged(colecodebug* dbg) {
    return dbg ? dbg->engaged.load() : 0;
}

void colecodebug_lock(colecodebug* dbg) {
    if (dbg) dbg->lock.lock();
}

void colecodebug_unlock(colecodebug* dbg) {
    if (dbg) dbg->lock.unlock();
}

adamcore* colecodebug_core_locked(colecodebug* dbg) {
    return dbg ? dbg->core : nullptr;
}

// --- the emulator thread's frame ---------------------------------------------------------------------------------------

int colecodebug_run_frame(colecodebug* dbg, adamcore* core) {
    if (dbg == nullptr) {
        if (core == nullptr) return 0;
        adamcore_run_frame(core);
        return 1;
    }
    if (core == nullptr) return 0;
    dbg_guard guard(dbg->lock);
    if (dbg->core != core) {
        dbg->core = core;
        dbg->synced_core = nullptr;
        dbg_sync_core_locked(dbg);
    } else if (dbg->synced_core != core || (dbg->flags.load() & DBG_FLAG_RESYNC)) {
        dbg_sync_core_locked(dbg);
    }
    if (dbg->trace_on || dbg->history_on) dbg->flags.fetch_or(DBG_FLAG_HISTORY);
    int result = 0;
    while (!host_is_stopping(dbg) && !dbg_host_stopping(dbg)) {
        if (dbg->paused) {
            if (dbg->announce_pause) {
                enter_stop_locked(dbg, core, empty_stop(COLECODEBUG_STOP_PAUSED), COLECODEBUG_CAUSE_PAUSE);
                continue;
            }
            if (dbg->callback_pending) {
                dbg->callback_pending = 0;
                const colecodebug_stop_callback callback = dbg->stop_callback;
                void* data = dbg->callback_data;
                const int cause = dbg->callback_cause, pc = dbg->callback_pc;
                if (callback) {
                    guard.unlock();
                    callback(data, cause, pc);
                    guard.lock();
                }
                continue;
            }
            if (dbg->step_count == 0) {
                dbg_host_set_audio_mute(dbg, 1);
                dbg->parked = 1;
                dbg->wake.notify_all();
                dbg->wake.wait(guard);
                dbg->parked = 0;
                continue;
            }
            bool stopped = false;
            while (dbg->step_count > 0) {
                if (!run_one_instruction_locked(dbg, core, guard, &result)) break;
                --dbg->step_count;
                if (dbg->bus_hit_pending) {
                    enter_stop_locked(dbg, core, dbg->bus_hit, COLECODEBUG_CAUSE_WATCHPOINT);
                    stopped = true;
                    break;
                }
            }
            if (result) break;  // the frame ended inside the steps: return it, the rest of the steps stays owed
            if (!stopped) enter_stop_locked(dbg, core, empty_stop(COLECODEBUG_STOP_STEP), COLECODEBUG_CAUSE_STEP);
            continue;
        }
        dbg_host_set_audio_mute(dbg, 0);
        if (dbg->flags.load() & DBG_FLAG_RESYNC) dbg_sync_core_locked(dbg);
        if (dbg->skip_current) {
            if (!run_one_instruction_locked(dbg, core, guard, &result)) {
                frame_completed_locked(dbg, core);
                break;
            }
            dbg->skip_current = 0;
            if (dbg->bus_hit_pending && !dbg->paused)
                enter_stop_locked(dbg, core, dbg->bus_hit, COLECODEBUG_CAUSE_WATCHPOINT);
            continue;
        }
        guard.unlock();
        int done = 0;
        const int answer = adamcore_debug_run(core, 0, 1, &done);
        guard.lock();
        if (answer == ADAMCORE_STOP_FRAME_DONE) {
            result = 1;
            frame_completed_locked(dbg, core);
            break;
        }
        if (answer == ADAMCORE_STOP_BREAKPOINT) {
            adamcore_regs regs;
            adamcore_get_regs(core, &regs);
            const int id = dbg_exec_breakpoint_match_locked(dbg, regs.pc);
            if (dbg->bus_hit_pending) {
                enter_stop_locked(dbg, core, dbg->bus_hit, COLECODEBUG_CAUSE_WATCHPOINT);
            } else if (id == 0) {
                dbg->skip_current = 1;
            } else {
                colecodebug_stop record = empty_stop(COLECODEBUG_STOP_EXEC);
                record.breakpoint_id = id;
                enter_stop_locked(dbg, core, record, COLECODEBUG_CAUSE_BREAKPOINT);
            }
        } else if (answer == ADAMCORE_STOP_HOOK) {
            // The hook asked for this stop with the lock held, but a resume may have come between its return and
            // this thread taking the lock again: a pause or run-to target it withdrew is not entered, or the resume
            // would be lost and the machine left stopped.
            const bool is_withdrawn =
                (dbg->pending_cause == COLECODEBUG_CAUSE_PAUSE && !dbg->paused) ||
                (dbg->pending_stop.kind == COLECODEBUG_STOP_TARGET && !dbg->run_to_armed);
            if (!is_withdrawn) enter_stop_locked(dbg, core, dbg->pending_stop, dbg->pending_cause);
        }
    }
    dbg_host_set_audio_mute(dbg, 0);
    if (!dbg_engage_rule_locked(dbg)) {
        adamcore_bp_clear_all(core);
        adamcore_set_exec_hook(core, nullptr, nullptr);
        if (dbg->bus_hook_set) adamcore_set_bus_hook(core, nullptr, nullptr);
        dbg->bus_hook_set = 0;
        dbg->synced_core = nullptr;
        dbg->flags.fetch_or(DBG_FLAG_RESYNC);
        set_engaged(dbg, false);
    }
    return result;
}

// --- run control ---------------------------------------------------------------------------------------------------------

namespace {

void resume_locked(colecodebug* dbg) {
    if (dbg->paused) dbg->skip_current = 1;
    dbg->paused = 0;
    dbg->announce_pause = 0;
    dbg->flags.fetch_and(~DBG_FLAG_PAUSE);
    dbg->generation.fetch_add(1);
    dbg_engage_check_locked(dbg);
    dbg->wake.notify_all();
}

void arm_target_locked(colecodebug* dbg, uint16_t target, int cause, int sp_check, int sp_strict, uint16_t sp) {
    dbg->run_to_target = target;
    dbg->run_to_cause = cause;
    dbg->sp_check = sp_check;
    dbg->sp_strict = sp_strict;
    dbg->saved_sp = sp;
    dbg->run_to_armed = 1;
    dbg->flags.fetch_or(DBG_FLAG_RUN_TO);
}

}  // namespace

void colecodebug_pause(colecodebug* dbg) {
    if (dbg == nullptr) return;
    dbg_guard guard(dbg->lock);
    if (!dbg->paused) {
        dbg->paused = 1;
        dbg->announce_pause = 1;
        dbg->run_to_armed = 0;
        dbg->frame_stop = 0;
        dbg->flags.fetch_and(~DBG_FLAG_RUN_TO);
        dbg->flags.fetch_or(DBG_FLAG_PAUSE);
        dbg->generation.fetch_add(1);
        set_engaged(dbg, true);
    }
    dbg->wake.notify_all();
}

void colecodebug_resume(colecodebug* dbg) {
    if (dbg == nullptr) return;
    dbg_guard guard(dbg->lock);
    dbg->frame_stop = 0;
    dbg->run_to_armed = 0;
    dbg->flags.fetch_and(~DBG_FLAG_RUN_TO);
    resume_locked(dbg);
}

void colecodebug_step_into(colecodebug* dbg) {
    if (dbg == nullptr) return;
    dbg_guard guard(dbg->lock);
    if (!dbg->paused) return;
    dbg->step_count = 1;
    dbg_engage_check_locked(dbg);
    dbg->wake.notify_all();
}

int colecodebug_step_over(colecodebug* dbg) {
    if (dbg == nullptr) return 0;
    dbg_guard guard(dbg->lock);
    if (!dbg_is_stopped_locked(dbg)) return 0;
    adamcore_regs regs;
    adamcore_get_regs(dbg->core, &regs);
    uint8_t window[Z80DASM_MAX_BYTES * 2];
    adamcore_peek_block(dbg->core, regs.pc, window, static_cast<int>(sizeof window));
    z80dasm_insn insn;
    z80_disassemble_n(&insn, regs.pc, window, static_cast<int>(sizeof window));
    if (insn.flags & (Z80DASM_CALL | Z80DASM_BLOCK_REPEAT | Z80DASM_HALT)) {
        arm_target_locked(dbg, static_cast<uint16_t>(regs.pc + insn.length), COLECODEBUG_CAUSE_STEP, 1, 0, regs.sp);
        resume_locked(dbg);
    } else {
        dbg->step_count = 1;
        dbg_engage_check_locked(dbg);
        dbg->wake.notify_all();
    }
    return 1;
}

int colecodebug_step_out(colecodebug* dbg) {
    if (dbg == nullptr) return 0;
    dbg_guard guard(dbg->lock);
    if (!dbg_is_stopped_locked(dbg)) return 0;
    adamcore_regs regs;
    adamcore_get_regs(dbg->core, &regs);
    const uint16_t target = static_cast<uint16_t>(adamcore_peek(dbg->core, regs.sp) |
                                                  adamcore_peek(dbg->core, static_cast<uint16_t>(regs.sp + 1)) << 8);
    arm_target_locked(dbg, target, COLECODEBUG_CAUSE_STEP, 1, 1, regs.sp);
    resume_locked(dbg);
    return 1;
}

void colecodebug_run_to(colecodebug* dbg, uint16_t address) {
    if (dbg == nullptr) return;
    dbg_guard guard(dbg->lock);
    arm_target_locked(dbg, address, COLECODEBUG_CAUSE_RUN_TO, 0, 0, 0);
    resume_locked(dbg);
}

void colecodebug_frame(colecodebug* dbg) {
    if (dbg == nullptr) return;
    dbg_guard guard(dbg->lock);
    dbg->run_to_armed = 0;
    dbg->flags.fetch_and(~DBG_FLAG_RUN_TO);
    dbg->frame_stop = 1;
    resume_locked(dbg);
}

int colecodebug_is_paused(colecodebug* dbg) {
    if (dbg == nullptr) return 0;
    dbg_guard guard(dbg->lock);
    return dbg->paused && dbg->parked ? 1 : 0;
}

int colecodebug_pause_requested(colecodebug* dbg) {
    if (dbg == nullptr) return 0;
    dbg_guard guard(dbg->lock);
    return dbg->paused;
}

void colecodebug_set_stop_callback(colecodebug* dbg, colecodebug_stop_callback callback, void* data) {
    if (dbg == nullptr) return;
    dbg_guard guard(dbg->lock);
    dbg->stop_callback = callback;
    dbg->callback_data = data;
}

unsigned colecodebug_generation(colecodebug* dbg) {
    return dbg ? dbg->generation.load() : 0;
}

void colecodebug_touch(colecodebug* dbg) {
    if (dbg) dbg->generation.fetch_add(1);
}

int colecodebug_format_stop(const colecodebug_stop* s, char* buf, size_t size) {
    if (buf == nullptr || size == 0) return 0;
    char value_part[16] = "", old_part[16] = "";
    if (s->value >= 0) std::snprintf(value_part, sizeof value_part, " = $%02X", s->value & 0xFF);
    if (s->old_value >= 0 && s->kind == COLECODEBUG_STOP_WRITE)
        std::snprintf(old_part, sizeof old_part, " (was $%02X)", s->old_value & 0xFF);
    const int pc = s->pc & 0xFFFF, address = s->address & 0xFFFF;
    int n;
    switch (s->kind) {
        case COLECODEBUG_STOP_PAUSED: n = std::snprintf(buf, size, "paused at $%04X", pc); break;
        case COLECODEBUG_STOP_STEP: n = std::snprintf(buf, size, "step at $%04X", pc); break;
        case COLECODEBUG_STOP_EXEC: n = std::snprintf(buf, size, "breakpoint: exec $%04X", pc); break;
        case COLECODEBUG_STOP_READ: n = std::snprintf(buf, size, "read $%04X%s at $%04X", address, value_part, pc); break;
        case COLECODEBUG_STOP_WRITE:
            n = std::snprintf(buf, size, "wrote $%04X%s%s at $%04X", address, value_part, old_part, pc);
            break;
        case COLECODEBUG_STOP_IN: n = std::snprintf(buf, size, "in $%02X%s at $%04X", address & 0xFF, value_part, pc); break;
        case COLECODEBUG_STOP_OUT:
            n = std::snprintf(buf, size, "out $%02X%s at $%04X", address & 0xFF, value_part, pc);
            break;
        case COLECODEBUG_STOP_FRAME: n = std::snprintf(buf, size, "frame at $%04X", pc); break;
        default: n = std::snprintf(buf, size, "stopped at $%04X", pc); break;
    }
    if (n < 0) return 0;
    return n < static_cast<int>(size) ? n : static_cast<int>(size) - 1;
}

int colecodebug_stop_text(colecodebug* dbg, char* buf, size_t size, int* pc) {
    colecodebug_stopinfo info;
    colecodebug_stop_snapshot(dbg, &info);
    if (pc) *pc = info.pc;
    if (buf == nullptr || size == 0) return 0;
    const int n = std::snprintf(buf, size, "%s", dbg ? info.text : "");
    return n < static_cast<int>(size) ? n : static_cast<int>(size) - 1;
}

int colecodebug_last_stop(colecodebug* dbg, colecodebug_stop* out) {
    if (dbg == nullptr) return 0;
    dbg_guard guard(dbg->lock);
    if (out) *out = dbg->last_stop;
    return dbg->paused && dbg->parked ? 1 : 0;
}

uint64_t colecodebug_stop_serial(colecodebug* dbg) {
    if (dbg == nullptr) return 0;
    dbg_guard guard(dbg->lock);
    return dbg->stop_serial;
}

int colecodebug_stop_snapshot(colecodebug* dbg, colecodebug_stopinfo* out) {
    std::memset(out, 0, sizeof *out);
    out->pc = -1;
    if (dbg == nullptr) return 0;
    dbg_guard guard(dbg->lock);
    out->stopped = dbg->paused && dbg->parked ? 1 : 0;
    out->serial = dbg->stop_serial;
    out->last = dbg->last_stop;
    if (out->stopped) {
        colecodebug_format_stop(&dbg->last_stop, out->text, sizeof out->text);
        out->pc = dbg->last_stop.pc;
    } else {
        std::snprintf(out->text, sizeof out->text, "running");
    }
    return out->stopped;
}

int colecodebug_wait_stop(colecodebug* dbg, uint64_t serial, int ms) {
    if (dbg == nullptr) return 0;
    dbg_guard guard(dbg->lock);
    const auto condition = [&] { return dbg->paused && dbg->parked && dbg->stop_serial != serial; };
    if (dbg->wake.wait_for(guard, std::chrono::milliseconds(ms < 0 ? 0 : ms), condition)) return 1;
    return condition() ? 1 : 0;
}

// The execution hook is installed by the sync in debugger_bp.cpp.
adamcore_exec_hook dbg_exec_hook_function() {
    return exec_hook;
}
