// Debugger breakpoints and watchpoints (see debugger.h): the table, its sync into the core (execution bitmap, bus
// hook) and the watchpoint maps, the bus hook, and the condition checks at hit time.
//
// Cost model: execution breakpoints live in the core's own bitmap, so the core leaves its loop only at marked
// addresses and conditions are evaluated only there. Watchpoints are filtered by 64 Ki-bit read / write maps and
// 256-bit port maps before any lock is taken, and the bus hook is installed only while an enabled watchpoint exists.
#include <cstdio>
#include <cstring>

#include "debugger/debugger_internal.h"

// Keeps one table of breakpoints and turns it into the filters that are consulted while the
// machine runs. An edit that changes which addresses are covered alters only the table and raises
// DBG_FLAG_RESYNC; the filters keep their old contents until dbg_sync_core_locked rebuilds them. A
// filter match is then confirmed against the table, which holds the ranges, enabled states and
// conditions. An execution match returns its id directly, while a watchpoint hit is parked in
// bus_hit and announced with DBG_FLAG_BUS_HIT. Functions ending in _locked expect the caller to
// hold dbg->lock; the public ones take it themselves.
adamcore_exec_hook dbg_exec_hook_function();

namespace {

// The upper bits of the number pick a 64-bit word and the low six pick the bit in it: 70 lands in
// word 1, bit 6. The caller must keep the number within the map, since nothing is checked here.
void map_set(std::atomic<uint64_t>* map, unsigned bit) {
    map[bit >> 6].fetch_or(uint64_t{1} << (bit & 63), std::memory_order_relaxed);
}

// Runs without the lock on each bus access while the hook is installed. Relaxed order is enough
// because a set bit only leads to a second look at the table under the lock.
bool map_test(const std::atomic<uint64_t>* map, unsigned bit) {
    return (map[bit >> 6].load(std::memory_order_relaxed) >> (bit & 63)) & 1;
}

// Must follow each edit that adds, removes, enables or disables an entry. The flag requests a
// rebuild of the filters, and the new generation number marks the visible state as changed.
void table_changed_locked(colecodebug* dbg) {
    dbg->flags.fetch_or(DBG_FLAG_RESYNC);
    dbg->generation.fetch_add(1);
    dbg_engage_check_locked(dbg);
}

// The result points into the table, so it is good only while the lock is held and until a removal
// shifts the entries.
colecodebug_bp* find_locked(colecodebug* dbg, int id) {
    for (int i = 0; i < dbg->breakpoint_count; ++i)
        if (dbg->breakpoints[i].id == id) return &dbg->breakpoints[i];
    return nullptr;
}

// Closes the gap so the entries stay dense and in the order they were added. With 5 entries,
// removing index 1 moves 3 down; removing the last one moves 0 bytes.
void remove_at_locked(colecodebug* dbg, int index) {
    std::memmove(&dbg->breakpoints[index], &dbg->breakpoints[index + 1],
                 sizeof(colecodebug_bp) * static_cast<size_t>(dbg->breakpoint_count - index - 1));
    --dbg->breakpoint_count;
}

// A condition matches when empty, non-zero, or not evaluable (a broken condition stops rather than hides a hit).
bool condition_holds_locked(colecodebug* dbg, const colecodebug_bp& bp, const colecodebug_stop* access) {
    if (bp.condition[0] == '\0') return true;
    int32_t value = 0;
    // The machine counts as readable here because conditions are evaluated at hit time, on the
    // emulator thread itself. No error buffer is passed: the sign of the result is all that is
    // needed.
    if (dbg_eval_locked(dbg, bp.condition, access, true, false, &value, nullptr, 0) < 0) return true;
    return value != 0;
}

// Returns the new id, or -1 with a message in err. Every check comes before the table is touched,
// so a refused request leaves no half-filled entry.
int add_locked(colecodebug* dbg, int type, uint16_t lo, uint16_t hi, const char* cond, char* err, size_t size) {
    // The types are bits, and 6 (2 | 4) is the only combination accepted; a value such as 3 is
    // refused.
    if (type != 1 && type != 2 && type != 4 && type != 6 && type != 8 && type != 16) {
        std::snprintf(err, size, "unknown breakpoint type");
        return -1;
    }
    // An end below the start means a single address: lo $8000 with hi 0 becomes $8000-$8000. This
    // comes before the port check, so lo 300 with hi 0 becomes 300 and is refused as a port.
    if (hi < lo) hi = lo;
    if ((type == COLECODEBUG_BP_IN || type == COLECODEBUG_BP_OUT) && hi > 255) {
        std::snprintf(err, size, "ports are $00-$FF");
        return -1;
    }
    // Only checks the condition. No bus access exists yet, so the check-only mode lets value, addr
    // and old pass as known names.
    if (cond && cond[0] && dbg_eval_locked(dbg, cond, nullptr, false, true, nullptr, err, size) < 0) return -1;
    if (dbg->breakpoint_count == COLECODEBUG_MAX_BREAKPOINTS) {
        std::snprintf(err, size, "too many breakpoints");
        return -1;
    }
    colecodebug_bp& bp = dbg->breakpoints[dbg->breakpoint_count++];
    bp = colecodebug_bp{};
    // The counter only moves forward here, so removing an entry does not hand its id to the next
    // one.
    bp.id = dbg->next_breakpoint_id++;
    bp.type = type;
    bp.lo = lo;
    // Execution breakpoints cover one address; whatever end the caller gave is dropped.
    bp.hi = type == COLECODEBUG_BP_EXEC ? lo : hi;
    bp.enabled = 1;
    // The text goes through "%s" because a condition may itself contain a percent sign, which must
    // not be read as a format.
    std::snprintf(bp.condition, sizeof bp.condition, "%s", cond ? cond : "");
    table_changed_locked(dbg);
    return bp.id;
}

// Ignores the enabled state, so callers also find a disabled breakpoint at the address.
bool exec_covers(const colecodebug_bp& bp, uint16_t address) {
    return bp.type == COLECODEBUG_BP_EXEC && address >= bp.lo && address <= bp.hi;
}

}  // namespace

// Tells whether anything still needs the debugger attached: a pause, a pending step or run-to,
// tracing, history, a waiting callback, or an enabled breakpoint. A table with only disabled
// entries does not count.
bool dbg_engage_rule_locked(const colecodebug* dbg) {
    if (dbg->paused || dbg->step_count > 0 || dbg->run_to_armed || dbg->frame_stop || dbg->trace_on ||
        dbg->history_on || dbg->callback_pending)
        return true;
    for (int i = 0; i < dbg->breakpoint_count; ++i)
        if (dbg->breakpoints[i].enabled) return true;
    return false;
}

// Rebuilds the filters from nothing instead of patching them. Ranges may overlap, so clearing the
// bits of one removed entry could also drop addresses that another entry still watches.
void dbg_sync_core_locked(colecodebug* dbg) {
    adamcore* core = dbg->core;
    // Returns with DBG_FLAG_RESYNC still set, so the rebuild stays due until there is a core to
    // receive it.
    if (core == nullptr) return;
    for (auto& word : dbg->read_map) word.store(0, std::memory_order_relaxed);
    for (auto& word : dbg->write_map) word.store(0, std::memory_order_relaxed);
    for (auto& word : dbg->in_map) word.store(0, std::memory_order_relaxed);
    for (auto& word : dbg->out_map) word.store(0, std::memory_order_relaxed);
    adamcore_bp_clear_all(core);
    bool want_bus_hook = false;
    for (int i = 0; i < dbg->breakpoint_count; ++i) {
        const colecodebug_bp& bp = dbg->breakpoints[i];
        if (!bp.enabled) continue;
        if (bp.type & (COLECODEBUG_BP_READ | COLECODEBUG_BP_WRITE | COLECODEBUG_BP_IN | COLECODEBUG_BP_OUT))
            want_bus_hook = true;
        // The counter is wider than 16 bits on purpose. With hi at $FFFF a uint16_t would wrap to
        // 0 after the last address and the loop would not end.
        for (unsigned a = bp.lo; a <= bp.hi; ++a) {
            if (bp.type & COLECODEBUG_BP_EXEC) adamcore_bp_set(core, static_cast<uint16_t>(a));
            if (bp.type & COLECODEBUG_BP_READ) map_set(dbg->read_map, a);
            if (bp.type & COLECODEBUG_BP_WRITE) map_set(dbg->write_map, a);
            // The port maps hold 256 bits, so a larger number would write past their end.
            if ((bp.type & COLECODEBUG_BP_IN) && a <= 255) map_set(dbg->in_map, a);
            if ((bp.type & COLECODEBUG_BP_OUT) && a <= 255) map_set(dbg->out_map, a);
        }
    }
    // bus_hook_set describes the core that was synced last. A different core has not been given
    // the hook, so the flag is reset and the code below installs it again if it is wanted.
    if (dbg->synced_core != core) {
        dbg->synced_core = core;
        dbg->bus_hook_set = 0;
    }
    // The bus hook is touched only when the need for it changes, whereas the execution hook below
    // is set on every sync.
    if (want_bus_hook && !dbg->bus_hook_set) {
        adamcore_set_bus_hook(core, dbg_bus_hook, dbg);
        dbg->bus_hook_set = 1;
    } else if (!want_bus_hook && dbg->bus_hook_set) {
        adamcore_set_bus_hook(core, nullptr, dbg);
        dbg->bus_hook_set = 0;
    }
    adamcore_set_exec_hook(core, dbg_exec_hook_function(), dbg);
    dbg->flags.fetch_and(~DBG_FLAG_RESYNC);
}

// Returns the id of the first matching entry, or 0 for none. All matching entries count the hit:
// if ids 3 and 7 both match at this PC, both counters go up and 3 is returned. An entry whose
// condition is false counts nothing.
int dbg_exec_breakpoint_match_locked(colecodebug* dbg, uint16_t pc) {
    int first = 0;
    for (int i = 0; i < dbg->breakpoint_count; ++i) {
        colecodebug_bp& bp = dbg->breakpoints[i];
        if (!bp.enabled || !(bp.type & COLECODEBUG_BP_EXEC) || pc < bp.lo || pc > bp.hi) continue;
        if (!condition_holds_locked(dbg, bp, nullptr)) continue;
        ++bp.hits;
        if (first == 0) first = bp.id;
    }
    if (first) dbg->generation.fetch_add(1);
    return first;
}

// Called for bus accesses while the hook is installed. It does not stop the machine itself; it
// leaves a record in bus_hit and a flag. It takes the lock, so code holding the lock must not
// cause a hooked access.
void dbg_bus_hook(void* user, int kind, uint16_t address, uint8_t value) {
    colecodebug* dbg = static_cast<colecodebug*>(user);
    // Ports are matched on the low address byte alone: an access with $12BE on the bus is port
    // $BE.
    const uint8_t port = static_cast<uint8_t>(address);
    switch (kind) {
        case ADAMCORE_BUS_MEM_READ: if (!map_test(dbg->read_map, address)) return; break;
        case ADAMCORE_BUS_MEM_WRITE: if (!map_test(dbg->write_map, address)) return; break;
        case ADAMCORE_BUS_PORT_READ: if (!map_test(dbg->in_map, port)) return; break;
        case ADAMCORE_BUS_PORT_WRITE: if (!map_test(dbg->out_map, port)) return; break;
        default: return;
    }
    dbg_guard guard(dbg->lock);
    adamcore* core = dbg->core;
    if (core == nullptr) return;
    adamcore_regs regs;
    adamcore_get_regs(core, &regs);
    // Operand and opcode bytes are read at PC - 1 just after PC advanced past them: the instruction stream, not data.
    if (kind == ADAMCORE_BUS_MEM_READ && address == static_cast<uint16_t>(regs.pc - 1)) return;
    colecodebug_stop record{};
    record.value = value;
    // PC has already moved past the opcode by now, so the address recorded at execution time is
    // used to name the instruction.
    record.instruction_pc = dbg->last_exec_pc.load(std::memory_order_relaxed);
    int type_bit;
    switch (kind) {
        case ADAMCORE_BUS_MEM_READ:
            record.kind = COLECODEBUG_STOP_READ;
            record.address = address;
            record.old_value = value;
            type_bit = COLECODEBUG_BP_READ;
            break;
        case ADAMCORE_BUS_MEM_WRITE:
            record.kind = COLECODEBUG_STOP_WRITE;
            record.address = address;
            record.old_value = adamcore_peek(core, address);  // the write has not landed yet
            type_bit = COLECODEBUG_BP_WRITE;
            break;
        case ADAMCORE_BUS_PORT_READ:
            record.kind = COLECODEBUG_STOP_IN;
            record.address = port;
            record.old_value = value;
            type_bit = COLECODEBUG_BP_IN;
            break;
        // Only a port write can get here, since the first switch has already returned for unknown
        // kinds.
        default:
            record.kind = COLECODEBUG_STOP_OUT;
            record.address = port;
            record.old_value = COLECODEBUG_NONE;
            type_bit = COLECODEBUG_BP_OUT;
            break;
    }
    const unsigned where = (kind == ADAMCORE_BUS_PORT_READ || kind == ADAMCORE_BUS_PORT_WRITE) ? port : address;
    bool counted = false;
    // A set map bit says only that some entry covered the address at the last sync. The table
    // decides again, with current enabled states, ranges and conditions.
    for (int i = 0; i < dbg->breakpoint_count; ++i) {
        colecodebug_bp& bp = dbg->breakpoints[i];
        if (!bp.enabled || !(bp.type & type_bit) || where < bp.lo || where > bp.hi) continue;
        if (!condition_holds_locked(dbg, bp, &record)) continue;
        ++bp.hits;
        counted = true;
        // The first hit is kept until it has been collected; later ones, in this access or a
        // following one, raise their counters but do not overwrite the record.
        if (!dbg->bus_hit_pending) {
            dbg->bus_hit = record;
            dbg->bus_hit.breakpoint_id = bp.id;
            dbg->bus_hit_pending = 1;
            dbg->flags.fetch_or(DBG_FLAG_BUS_HIT);
        }
    }
    if (counted) dbg->generation.fetch_add(1);
}

// --- table operations ------------------------------------------------------------------------------------------------

int colecodebug_breakpoint_add(colecodebug* dbg, int type, uint16_t lo, uint16_t hi, const char* cond, char* err,
                               size_t size) {
    char scratch[8];
    // A small local buffer stands in for a missing one, so the code below can write messages
    // without testing err each time.
    if (err == nullptr || size == 0) {
        err = scratch;
        size = sizeof scratch;
    }
    err[0] = '\0';
    if (dbg == nullptr) return -1;
    dbg_guard guard(dbg->lock);
    return add_locked(dbg, type, lo, hi, cond, err, size);
}

// Returns 1 if a breakpoint was added. 0 means one was removed, or that none could be added
// because the table is full or there is no debugger. Only the first entry at the address is
// removed.
int colecodebug_breakpoint_toggle(colecodebug* dbg, uint16_t address) {
    if (dbg == nullptr) return 0;
    dbg_guard guard(dbg->lock);
    for (int i = 0; i < dbg->breakpoint_count; ++i) {
        if (exec_covers(dbg->breakpoints[i], address)) {
            remove_at_locked(dbg, i);
            table_changed_locked(dbg);
            return 0;
        }
    }
    char err[64];
    return add_locked(dbg, COLECODEBUG_BP_EXEC, address, address, nullptr, err, sizeof err) > 0 ? 1 : 0;
}

void colecodebug_breakpoint_remove(colecodebug* dbg, int id) {
    if (dbg == nullptr) return;
    dbg_guard guard(dbg->lock);
    for (int i = 0; i < dbg->breakpoint_count; ++i) {
        if (dbg->breakpoints[i].id == id) {
            remove_at_locked(dbg, i);
            table_changed_locked(dbg);
            return;
        }
    }
}

// An unknown id is ignored.
void colecodebug_breakpoint_enable(colecodebug* dbg, int id, int on) {
    if (dbg == nullptr) return;
    dbg_guard guard(dbg->lock);
    colecodebug_bp* bp = find_locked(dbg, id);
    // Any non-zero value becomes 1, so enabling an entry that is already enabled compares equal
    // and causes no resync.
    const int state = on ? 1 : 0;
    if (bp == nullptr || bp->enabled == state) return;
    bp->enabled = state;
    table_changed_locked(dbg);
}

// Returns 1 on success. A null or empty text removes the condition; a text that fails the check
// leaves the old one in place.
int colecodebug_breakpoint_set_condition(colecodebug* dbg, int id, const char* text, char* err, size_t size) {
    char scratch[8];
    if (err == nullptr || size == 0) {
        err = scratch;
        size = sizeof scratch;
    }
    err[0] = '\0';
    if (dbg == nullptr) return 0;
    dbg_guard guard(dbg->lock);
    colecodebug_bp* bp = find_locked(dbg, id);
    if (bp == nullptr) {
        std::snprintf(err, size, "no such breakpoint");
        return 0;
    }
    if (text && text[0] && dbg_eval_locked(dbg, text, nullptr, false, true, nullptr, err, size) < 0) return 0;
    std::snprintf(bp->condition, sizeof bp->condition, "%s", text ? text : "");
    // No resync is needed: the filters hold addresses only, and the condition is read from the
    // table at each hit.
    dbg->generation.fetch_add(1);
    return 1;
}

// Copies the entries out under the lock, so the caller gets a snapshot. Returns the number copied,
// at most max.
int colecodebug_breakpoint_list(colecodebug* dbg, colecodebug_bp* out, int max) {
    if (dbg == nullptr || out == nullptr) return 0;
    dbg_guard guard(dbg->lock);
    int n = 0;
    for (; n < dbg->breakpoint_count && n < max; ++n) out[n] = dbg->breakpoints[n];
    return n;
}

int colecodebug_breakpoint_check(colecodebug* dbg, uint16_t address) {
    if (dbg == nullptr) return 0;
    dbg_guard guard(dbg->lock);
    for (int i = 0; i < dbg->breakpoint_count; ++i)
        if (exec_covers(dbg->breakpoints[i], address)) return 1;
    return 0;
}

void colecodebug_breakpoint_clear(colecodebug* dbg) {
    if (dbg == nullptr) return;
    dbg_guard guard(dbg->lock);
    // Dropping the count is enough, since add_locked resets a slot before it is used again.
    dbg->breakpoint_count = 0;
    table_changed_locked(dbg);
}

void colecodebug_breakpoint_clear_hits(colecodebug* dbg) {
    if (dbg == nullptr) return;
    dbg_guard guard(dbg->lock);
    for (int i = 0; i < dbg->breakpoint_count; ++i) dbg->breakpoints[i].hits = 0;
    dbg->generation.fetch_add(1);
}

// Setting an address twice leaves one entry. Search and insertion share one hold of the lock, so
// no other thread can add the same address in between.
void colecodebug_bp_set(colecodebug* dbg, uint16_t address) {
    if (dbg == nullptr) return;
    dbg_guard guard(dbg->lock);
    for (int i = 0; i < dbg->breakpoint_count; ++i)
        if (exec_covers(dbg->breakpoints[i], address)) return;
    char err[64];
    add_locked(dbg, COLECODEBUG_BP_EXEC, address, address, nullptr, err, sizeof err);
}

void colecodebug_bp_clear(colecodebug* dbg, uint16_t address) {
    if (dbg == nullptr) return;
    dbg_guard guard(dbg->lock);
    bool changed = false;
    // The index stays put after a removal because the next entry has slid into the freed slot;
    // advancing would skip it when two duplicates are adjacent.
    for (int i = 0; i < dbg->breakpoint_count;) {
        if (dbg->breakpoints[i].type == COLECODEBUG_BP_EXEC && dbg->breakpoints[i].lo == address) {
            remove_at_locked(dbg, i);
            changed = true;
        } else {
            ++i;
        }
    }
    if (changed) table_changed_locked(dbg);
}

void colecodebug_bp_toggle(colecodebug* dbg, uint16_t address) {
    colecodebug_breakpoint_toggle(dbg, address);
}

void colecodebug_bp_clear_all(colecodebug* dbg) {
    colecodebug_breakpoint_clear(dbg);
}

int colecodebug_bp_is_set(colecodebug* dbg, uint16_t address) {
    return colecodebug_breakpoint_check(dbg, address);
}

// Lists addresses in table order, including disabled entries; an address that was added twice
// appears twice.
int colecodebug_bp_list(colecodebug* dbg, uint16_t* out, int max) {
    if (dbg == nullptr || out == nullptr) return 0;
    dbg_guard guard(dbg->lock);
    int n = 0;
    for (int i = 0; i < dbg->breakpoint_count && n < max; ++i)
        if (dbg->breakpoints[i].type == COLECODEBUG_BP_EXEC) out[n++] = dbg->breakpoints[i].lo;
    return n;
}
