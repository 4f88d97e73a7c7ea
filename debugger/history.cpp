// Instruction history (see debugger.h): the ring of the last 65,536 executed instructions with their registers, its
// readers, the trace and history line formats and the filters.
//
// The execution hook records while flag bit 4 is set (trace or history on), on the emulator thread, with one short
// hold of the ring lock per instruction. A CPU waiting in HALT fills one record whose repeat count grows. The ring is
// allocated the first time either switch is turned on and kept until the object goes. Halt cycles are not
// instructions: they fold into the HALT's own record, which then shows " HALT" and " x<n>" (n = 1 + the halt
// cycles), so a CPU waiting for its interrupt does not flush the ring.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "debugger/debugger_internal.h"
#include "debugger/z80dasm.h"

namespace {

// The length is decoded from the bytes saved with the record, not from present memory, so it fits
// what was recorded even if the code has since been overwritten.
colecodebug_hist to_entry(const dbg_history_record& r) {
    colecodebug_hist e{};
    e.pc = r.pc;
    e.sp = r.sp;
    e.af = r.af;
    e.bc = r.bc;
    e.de = r.de;
    e.hl = r.hl;
    std::memcpy(e.bytes, r.bytes, sizeof e.bytes);
    z80dasm_insn insn;
    e.length = static_cast<uint8_t>(z80_disassemble_n(&insn, r.pc, r.bytes, sizeof r.bytes));
    e.tstates = r.tstates;
    e.ix = r.ix;
    e.iy = r.iy;
    e.af_alt = r.af_alt;
    e.bc_alt = r.bc_alt;
    e.de_alt = r.de_alt;
    e.hl_alt = r.hl_alt;
    e.i = r.i;
    e.r = r.r;
    e.im = r.im;
    e.iff = r.iff;
    e.halted = r.halted;
    e.repeat = r.repeat;
    return e;
}

// The newest min(n, total, ring size) records, oldest first.
int ring_newest(colecodebug* dbg, colecodebug_hist* out, int n) {
    if (dbg == nullptr || out == nullptr || n <= 0) return 0;
    // Held for the whole copy, so the emulator thread cannot overwrite a slot while it is being
    // converted.
    std::lock_guard<std::mutex> guard(dbg->ring_lock);
    if (dbg->ring == nullptr) return 0;
    const uint64_t available = std::min<uint64_t>(dbg->ring_total, COLECODEBUG_HISTORY_RECORDS);
    const int count = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(n), available));
    // ring_total counts upwards and the slot is the count modulo the ring size. With 65,540
    // records written and n = 3, records 65,537 to 65,539 come from slots 1, 2 and 3.
    for (int i = 0; i < count; ++i)
        out[i] = to_entry(dbg->ring[(dbg->ring_total - static_cast<uint64_t>(count) + static_cast<uint64_t>(i)) %
                                    COLECODEBUG_HISTORY_RECORDS]);
    return count;
}

// Both callers hold dbg->lock and have already stored the new switch value, which the two calls
// here work from.
void switch_changed(colecodebug* dbg) {
    dbg_history_switch_locked(dbg);
    dbg_engage_check_locked(dbg);
    dbg->generation.fetch_add(1);
}

}  // namespace

// Either switch keeps recording on, so turning trace off while history is on changes nothing here.
// Turning both off clears the flag but leaves the ring and its records readable.
void dbg_history_switch_locked(colecodebug* dbg) {
    if (dbg->trace_on || dbg->history_on) {
        {
            // The emulator thread reads the ring pointer under this lock. It is taken inside
            // dbg->lock here, so code that holds ring_lock must not then ask for dbg->lock, or the
            // two threads could deadlock.
            std::lock_guard<std::mutex> guard(dbg->ring_lock);
            if (dbg->ring == nullptr)
                dbg->ring = new (std::nothrow) dbg_history_record[COLECODEBUG_HISTORY_RECORDS]();
        }
        // Set even if the allocation failed; the recorder and the readers treat a null ring as
        // empty.
        dbg->flags.fetch_or(DBG_FLAG_HISTORY);
    } else {
        dbg->flags.fetch_and(~DBG_FLAG_HISTORY);
    }
}

void dbg_trace_record(colecodebug* dbg, adamcore* core, uint16_t pc) {
    adamcore_regs regs;
    adamcore_get_regs(core, &regs);
    dbg_history_record r{};
    r.pc = pc;
    r.sp = regs.sp;
    // The first register of a pair is the high byte: A = $12 and F = $40 give $1240.
    r.af = static_cast<uint16_t>(regs.a << 8 | regs.f);
    r.bc = static_cast<uint16_t>(regs.b << 8 | regs.c);
    r.de = static_cast<uint16_t>(regs.d << 8 | regs.e);
    r.hl = static_cast<uint16_t>(regs.h << 8 | regs.l);
    r.ix = regs.ix;
    r.iy = regs.iy;
    r.af_alt = static_cast<uint16_t>(regs.alt_a << 8 | regs.alt_f);
    r.bc_alt = static_cast<uint16_t>(regs.alt_b << 8 | regs.alt_c);
    r.de_alt = static_cast<uint16_t>(regs.alt_d << 8 | regs.alt_e);
    r.hl_alt = static_cast<uint16_t>(regs.alt_h << 8 | regs.alt_l);
    r.i = regs.i;
    r.r = regs.r;
    r.im = regs.im;
    // Bit 0 is iff1 and bit 1 is iff2, so 3 means both are set.
    r.iff = static_cast<uint8_t>(regs.iff1 | regs.iff2 << 1);
    r.halted = regs.halted;
    adamcore_peek_block(core, pc, r.bytes, sizeof r.bytes);
    r.tstates = regs.tstates;
    // Registers and code bytes are gathered before the lock is taken, which leaves just the ring
    // update inside it.
    std::lock_guard<std::mutex> guard(dbg->ring_lock);
    if (dbg->ring == nullptr) return;
    if (r.halted && dbg->ring_total > 0) {
        dbg_history_record& previous = dbg->ring[(dbg->ring_total - 1) % COLECODEBUG_HISTORY_RECORDS];
        // A halted CPU seen again at the same pc adds to the last record instead of using a new
        // slot. A different pc starts a new record.
        if (previous.halted && previous.pc == r.pc) {
            ++previous.repeat;
            return;
        }
    }
    // Once the ring is full this overwrites the oldest record. The count goes up only after the
    // slot is filled, and both happen under the lock.
    dbg->ring[dbg->ring_total % COLECODEBUG_HISTORY_RECORDS] = r;
    ++dbg->ring_total;
}

void dbg_trace_halt_cycle(colecodebug* dbg, adamcore* core) {
    adamcore_regs regs;
    adamcore_get_regs(core, &regs);
    adamcore_cpu_aux_info aux;
    adamcore_cpu_aux(core, &aux);
    const bool nmi_pending = (aux.flags >> 24) & 1, irq_line = (aux.flags >> 16) & 1, ei_shadow = (aux.flags >> 8) & 1;
    // A non-maskable interrupt is taken whatever iff1 says; a maskable one needs iff1 set and must
    // not fall in the delay after EI. A cycle in which the CPU is about to leave HALT is not
    // counted as waiting.
    const bool accepting = nmi_pending || (irq_line && regs.iff1 && !ei_shadow);
    if (!regs.halted || accepting) return;
    std::lock_guard<std::mutex> guard(dbg->ring_lock);
    if (dbg->ring == nullptr || dbg->ring_total == 0) return;
    dbg_history_record& previous = dbg->ring[(dbg->ring_total - 1) % COLECODEBUG_HISTORY_RECORDS];
    // 0x76 is the Z80 HALT opcode. Without this test the wait would be added to an unrelated
    // instruction.
    if (previous.bytes[0] != 0x76) return;  // recording began while the CPU was already halted
    // The record was taken before the HALT executed, so its halted field can still be 0. The first
    // waiting cycle raises repeat from 0 to 1, which is shown as x2.
    previous.halted = 1;
    ++previous.repeat;
}

void colecodebug_trace_enable(colecodebug* dbg, int on) {
    if (dbg == nullptr) return;
    dbg_guard guard(dbg->lock);
    // Stored as 0 or 1 because colecodebug_trace_enabled returns the field as it is.
    dbg->trace_on = on ? 1 : 0;
    switch_changed(dbg);
}

void colecodebug_history_enable(colecodebug* dbg, int on) {
    if (dbg == nullptr) return;
    dbg_guard guard(dbg->lock);
    dbg->history_on = on ? 1 : 0;
    switch_changed(dbg);
}

int colecodebug_trace_enabled(colecodebug* dbg) {
    if (dbg == nullptr) return 0;
    dbg_guard guard(dbg->lock);
    return dbg->trace_on;
}

int colecodebug_history_enabled(colecodebug* dbg) {
    if (dbg == nullptr) return 0;
    dbg_guard guard(dbg->lock);
    return dbg->history_on;
}

void colecodebug_trace_clear(colecodebug* dbg) {
    if (dbg == nullptr) return;
    {
        std::lock_guard<std::mutex> guard(dbg->ring_lock);
        // Resetting the count is enough: readers do not look past ring_total, so old slots are
        // unreachable until overwritten. The ring stays allocated and recording carries on if it
        // was on.
        dbg->ring_total = 0;
    }
    dbg->generation.fetch_add(1);
}

// Trace and history share one ring, so clearing either empties both.
void colecodebug_history_clear(colecodebug* dbg) {
    colecodebug_trace_clear(dbg);
}

// The number of records that can still be read, capped at the ring size, whereas
// colecodebug_trace_total keeps growing. After 70,000 records they return 65,536 and 70,000.
int colecodebug_trace_count(colecodebug* dbg) {
    if (dbg == nullptr) return 0;
    std::lock_guard<std::mutex> guard(dbg->ring_lock);
    return static_cast<int>(std::min<uint64_t>(dbg->ring_total, COLECODEBUG_HISTORY_RECORDS));
}

uint64_t colecodebug_trace_total(colecodebug* dbg) {
    if (dbg == nullptr) return 0;
    std::lock_guard<std::mutex> guard(dbg->ring_lock);
    return dbg->ring_total;
}

uint64_t colecodebug_history_count(colecodebug* dbg) {
    return colecodebug_trace_total(dbg);
}

int colecodebug_history_copy(colecodebug* dbg, colecodebug_hist* out, int n) {
    return ring_newest(dbg, out, n);
}

int colecodebug_trace_read(colecodebug* dbg, colecodebug_hist* out, int n) {
    const int count = ring_newest(dbg, out, n);
    // ring_newest delivers oldest first and this view wants newest first; colecodebug_history_copy
    // keeps the original order. A count of 0 makes the reversal do nothing, even with a null out.
    std::reverse(out, out + count);
    return count;
}

int colecodebug_trace_format(const colecodebug_hist* e, char* buf, size_t size) {
    if (buf == nullptr || size == 0) return 0;
    z80dasm_insn insn;
    z80_disassemble_n(&insn, e->pc, e->bytes, sizeof e->bytes);
    const int n = std::snprintf(buf, size, "%04X  %-18s AF=%04X BC=%04X DE=%04X HL=%04X SP=%04X", e->pc, insn.text,
                                e->af, e->bc, e->de, e->hl, e->sp);
    // Reports the characters actually stored: a line cut to fit a buffer of 10 returns 9.
    return n < static_cast<int>(size) ? n : static_cast<int>(size) - 1;
}

int colecodebug_history_format(const colecodebug_hist* e, char* buf, size_t size) {
    if (buf == nullptr || size == 0) return 0;
    z80dasm_insn insn;
    z80_disassemble_n(&insn, e->pc, e->bytes, sizeof e->bytes);
    char flags[9];
    const char* letters = "SZYHXPNC";
    // Walks F from bit 7 down, so the letters appear in the order of the bits. F = $41 has bits 6
    // and 0 set and prints as ".Z.....C".
    for (int bit = 7; bit >= 0; --bit) flags[7 - bit] = (e->af >> bit) & 1 ? letters[7 - bit] : '.';
    flags[8] = '\0';
    int n = std::snprintf(buf, size, "%04X  %-18s AF=%04X BC=%04X DE=%04X HL=%04X IX=%04X IY=%04X SP=%04X  %s%s",
                          e->pc, insn.text, e->af, e->bc, e->de, e->hl, e->ix, e->iy, e->sp, flags,
                          e->halted ? " HALT" : "");
    if (n < 0) return 0;
    // When the line was already cut, n is at least size; writing at buf + n would then be out of
    // bounds and the remaining size would wrap. A repeat of 4 prints as x5, counting the HALT
    // itself.
    if (n < static_cast<int>(size) && e->repeat > 0) {
        const int more = std::snprintf(buf + n, size - static_cast<size_t>(n), " x%u", e->repeat + 1);
        if (more > 0) n += more;
    }
    return n < static_cast<int>(size) ? n : static_cast<int>(size) - 1;
}

int colecodebug_trace_match(const colecodebug_hist* e, int mode, int a, int b) {
    // The range includes both ends and they may come in either order: $8100 and $8000 select the
    // same records as $8000 and $8100.
    if (mode == 2) return e->pc >= std::min(a, b) && e->pc <= std::max(a, b) ? 1 : 0;
    if (mode == 1) {
        z80dasm_insn insn;
        z80_disassemble_n(&insn, e->pc, e->bytes, sizeof e->bytes);
        // Mode 1 keeps instructions that the disassembler marks as a jump, call or return, whether
        // or not a conditional one was taken. Modes other than 1 and 2 accept the record.
        return insn.flags & (Z80DASM_JUMP | Z80DASM_CALL | Z80DASM_RETURN) ? 1 : 0;
    }
    return 1;
}

int colecodebug_history_match(const colecodebug_hist* e, int mode, int a, int b) {
    return colecodebug_trace_match(e, mode, a, b);
}
