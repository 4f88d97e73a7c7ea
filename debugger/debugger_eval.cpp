// Debugger access to registers and memory, and expressions with the debugger's names (see debugger.h, expr.h).
//
// Reads and writes of the machine happen only where they are safe: on the emulator thread (conditions at hit time)
// or while it is parked. A front end asking while the machine runs gets "the machine is running (stop it first)"
// instead of a read racing the emulator thread (a cartridge swap frees the image a racing read would use).
// Writes go through the inspection path (adamcore_poke): the CPU's write path would run into the bus hook, which
// takes the debugger lock the writer already holds, record a false watchpoint hit, and could switch banks.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "debugger/debugger_internal.h"
#include "debugger/expr.h"
#include "debugger/z80dasm.h"

namespace {

// Shared by expression evaluation and the register setters, so each refusal reads the same.
constexpr const char* running_text = "the machine is running (stop it first)";

// State of a single evaluation, handed to the resolver callbacks as their data pointer. Registers
// are fetched once at most, so all names in one expression see the same values. dbg_eval_locked
// fills the fields by position, so their order here must match the initializer there.
struct eval_context {
    colecodebug* dbg;
    adamcore* core;
    bool registers_loaded;
    adamcore_regs regs;
    const colecodebug_stop* access;
    bool dry_run;
    bool machine_readable;
    bool refused;  // a name needed the machine while it runs
};

// Returns false only while the machine may not be read. Without a core the registers are zero and
// the call still succeeds.
bool load_registers(eval_context* c) {
    if (!c->machine_readable) {
        c->refused = true;
        return false;
    }
    if (!c->registers_loaded) {
        if (c->core) adamcore_get_regs(c->core, &c->regs);
        else std::memset(&c->regs, 0, sizeof c->regs);
        c->registers_loaded = true;
    }
    return true;
}

// Gives -1 when there is no byte to deliver. The refused flag tells a running machine apart from a
// missing core.
int eval_read_byte(void* data, uint16_t address) {
    eval_context* c = static_cast<eval_context*>(data);
    if (!c->machine_readable) {
        c->refused = true;
        return -1;
    }
    if (c->core == nullptr) return -1;
    return adamcore_peek(c->core, address);
}

// Register names in the order of the register-set operation; `width` 8 or 16, or 1 for a flag bit.
struct register_name {
    const char* name;
    int width;
};
// The position in this table is the number used by register_value, set_register_value and the IM
// check in colecodebug_register_set, so a new name in the middle would shift all of them. The
// flags sit at 29 to 36 in the order of their bits in F, from bit 7 down to bit 0.
constexpr register_name register_names[] = {
    {"a", 8},    {"f", 8},    {"b", 8},    {"c", 8},    {"d", 8},    {"e", 8},    {"h", 8},    {"l", 8},
    {"af", 16},  {"bc", 16},  {"de", 16},  {"hl", 16},  {"ix", 16},  {"iy", 16},  {"sp", 16},  {"pc", 16},
    {"af'", 16}, {"bc'", 16}, {"de'", 16}, {"hl'", 16}, {"ixh", 8},  {"ixl", 8},  {"iyh", 8},  {"iyl", 8},
    {"i", 8},    {"r", 8},    {"im", 8},   {"iff1", 1}, {"iff2", 1}, {"sf", 1},   {"zf", 1},   {"yf", 1},
    {"hf", 1},   {"xf", 1},   {"pf", 1},   {"nf", 1},   {"cf", 1},
};

// The comparison is exact, so the caller must lower the case first. Returns -1 for an unknown
// name.
int register_index(const char* lower) {
    for (int i = 0; i < static_cast<int>(sizeof register_names / sizeof register_names[0]); ++i)
        if (std::strcmp(register_names[i].name, lower) == 0) return i;
    return -1;
}

uint32_t register_value(const adamcore_regs& r, int index) {
    // The first register is the high byte: A $12 with F $34 reads as AF $1234.
    auto pair = [](uint8_t hi, uint8_t lo) { return static_cast<uint32_t>(hi << 8 | lo); };
    switch (index) {
        case 0: return r.a;
        case 1: return r.f;
        case 2: return r.b;
        case 3: return r.c;
        case 4: return r.d;
        case 5: return r.e;
        case 6: return r.h;
        case 7: return r.l;
        case 8: return pair(r.a, r.f);
        case 9: return pair(r.b, r.c);
        case 10: return pair(r.d, r.e);
        case 11: return pair(r.h, r.l);
        case 12: return r.ix;
        case 13: return r.iy;
        case 14: return r.sp;
        case 15: return r.pc;
        case 16: return pair(r.alt_a, r.alt_f);
        case 17: return pair(r.alt_b, r.alt_c);
        case 18: return pair(r.alt_d, r.alt_e);
        case 19: return pair(r.alt_h, r.alt_l);
        case 20: return r.ix >> 8;
        case 21: return r.ix & 0xFF;
        case 22: return r.iy >> 8;
        case 23: return r.iy & 0xFF;
        case 24: return r.i;
        case 25: return r.r;
        case 26: return r.im;
        case 27: return r.iff1;
        case 28: return r.iff2;
        // Turns the table position into a bit of F. For zf, index 30, the shift is 7 - 1 = 6; for
        // cf, index 36, it is 0.
        default: return (r.f >> (7 - (index - 29))) & 1;
    }
}

// Changes only the given copy of the registers; the caller must write it back to the core. Bits
// beyond the register's width are dropped, so $1FF stored in A becomes $FF.
void set_register_value(adamcore_regs& r, int index, uint32_t v) {
    const uint8_t lo = static_cast<uint8_t>(v), hi = static_cast<uint8_t>(v >> 8);
    const uint16_t word = static_cast<uint16_t>(v);
    switch (index) {
        case 0: r.a = lo; break;
        case 1: r.f = lo; break;
        case 2: r.b = lo; break;
        case 3: r.c = lo; break;
        case 4: r.d = lo; break;
        case 5: r.e = lo; break;
        case 6: r.h = lo; break;
        case 7: r.l = lo; break;
        case 8: r.a = hi; r.f = lo; break;
        case 9: r.b = hi; r.c = lo; break;
        case 10: r.d = hi; r.e = lo; break;
        case 11: r.h = hi; r.l = lo; break;
        case 12: r.ix = word; break;
        case 13: r.iy = word; break;
        case 14: r.sp = word; break;
        case 15: r.pc = word; break;
        case 16: r.alt_a = hi; r.alt_f = lo; break;
        case 17: r.alt_b = hi; r.alt_c = lo; break;
        case 18: r.alt_d = hi; r.alt_e = lo; break;
        case 19: r.alt_h = hi; r.alt_l = lo; break;
        // Replaces one half and keeps the other: with IX at $1234, setting ixh to $AB gives $AB34.
        case 20: r.ix = static_cast<uint16_t>((r.ix & 0x00FF) | lo << 8); break;
        case 21: r.ix = static_cast<uint16_t>((r.ix & 0xFF00) | lo); break;
        case 22: r.iy = static_cast<uint16_t>((r.iy & 0x00FF) | lo << 8); break;
        case 23: r.iy = static_cast<uint16_t>((r.iy & 0xFF00) | lo); break;
        case 24: r.i = lo; break;
        case 25: r.r = lo; break;
        case 26: r.im = lo; break;
        case 27: r.iff1 = v ? 1 : 0; break;
        case 28: r.iff2 = v ? 1 : 0; break;
        default: {
            // The reverse of the flag shift in register_value. Only this bit of F changes, and any
            // non-zero value sets it.
            const uint8_t bit = static_cast<uint8_t>(0x80 >> (index - 29));
            r.f = v ? static_cast<uint8_t>(r.f | bit) : static_cast<uint8_t>(r.f & ~bit);
        }
    }
}

// Cuts the text to fit and always ends it, so size must be at least 1. The cast matters because
// tolower is undefined for negative char values.
void to_lower(const char* in, char* out, size_t size) {
    size_t i = 0;
    for (; in[i] && i + 1 < size; ++i) out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(in[i])));
    out[i] = '\0';
}

// Resolver callback: returns 1 with a value for a known name, 0 for an unknown one. The order
// decides clashes: access names come first, then registers, counters and video state, and symbols
// last, so a symbol called "a" is hidden by the register.
int eval_name(void* data, const char* name, int32_t* value) {
    eval_context* c = static_cast<eval_context*>(data);
    char lower[COLECOEXPR_MAX_NAME_CHARS + 1];
    to_lower(name, lower, sizeof lower);
    if (!std::strcmp(lower, "value") || !std::strcmp(lower, "addr") || !std::strcmp(lower, "old")) {
        // When a condition is only being checked there is no access to describe, yet the names
        // must be accepted or a text such as "value == 5" could not be stored.
        if (c->dry_run) {
            *value = 0;
            return 1;
        }
        const colecodebug_stop* a = c->access;
        // The range test relies on the read, write, in and out kinds being consecutive, from
        // STOP_READ to STOP_OUT. For other stops these names are unknown.
        if (a == nullptr || a->kind < COLECODEBUG_STOP_READ || a->kind > COLECODEBUG_STOP_OUT) return 0;
        // The first letter is enough to tell the three names apart. A negative number in the
        // record stands for no value: old then falls back to the accessed value, and to 0 if that
        // is missing too.
        if (lower[0] == 'v') *value = a->value >= 0 ? a->value : 0;
        else if (lower[0] == 'a') *value = a->address;
        else *value = a->old_value >= 0 ? a->old_value : (a->value >= 0 ? a->value : 0);
        return 1;
    }
    const int index = register_index(lower);
    // A register name stays known even when the machine may not be read. It yields 0 and leaves
    // the refused flag behind, so that dbg_eval_locked can report the real reason.
    if (index >= 0) {
        *value = load_registers(c) ? static_cast<int32_t>(register_value(c->regs, index)) : 0;
        return 1;
    }
    if (!std::strcmp(lower, "cycles")) {
        // Counted from the last stop: a signed 32-bit count of machine time since power-on would turn negative
        // after ten minutes. Capped at the largest positive value.
        if (!load_registers(c)) {
            *value = 0;
            return 1;
        }
        // If the counter is below the one noted at the last stop, the result is 0. A plain
        // unsigned subtraction, say 100 - 500, would wrap to a huge number and show up as the
        // capped maximum.
        const uint64_t since = c->regs.tstates >= c->dbg->last_stop_tstates ? c->regs.tstates - c->dbg->last_stop_tstates : 0;
        *value = static_cast<int32_t>(since > 0x7FFFFFFFu ? 0x7FFFFFFFu : since);
        return 1;
    }
    if (!std::strcmp(lower, "vdpaddr") || !std::strcmp(lower, "vdpsecond") || !std::strcmp(lower, "frame") ||
        !std::strcmp(lower, "vline")) {
        *value = 0;
        if (!c->machine_readable) {
            c->refused = true;
            return 1;
        }
        if (c->core == nullptr) return 1;
        // "vd" separates the two VDP names from vline, and the fourth letter separates vdpaddr
        // from vdpsecond, which is bit 8 of the latch word.
        if (lower[0] == 'v' && lower[1] == 'd') {
            uint16_t address = 0;
            uint32_t latch = 0;
            adamcore_vdp_state(c->core, nullptr, nullptr, &address);
            adamcore_vdp_latch_state(c->core, &latch);
            *value = lower[3] == 'a' ? address : static_cast<int32_t>((latch >> 8) & 1);
        } else {
            int line = 0;
            // The frame count is cut to its low 32 bits and stored signed, so counts from
            // $80000000 on read as negative.
            uint64_t frames = 0;
            adamcore_debug_beam(c->core, &line, &frames);
            *value = lower[0] == 'f' ? static_cast<int32_t>(frames & 0xFFFFFFFFu) : line;
        }
        return 1;
    }
    uint16_t address = 0;
    // Looked up with the original spelling, not the lowered copy. Symbols do not need the machine,
    // so they resolve while it runs.
    if (symtabs_find(&c->dbg->symbols, name, &address)) {
        *value = address;
        return 1;
    }
    return 0;
}

}  // namespace

// Returns a negative number on failure, and *value must then be ignored. With check_only the text
// is only checked, which is why callers may pass a null value.
int dbg_eval_locked(colecodebug* dbg, const char* text, const colecodebug_stop* access, bool machine_readable,
                    bool check_only, int32_t* value, char* err, size_t size) {
    eval_context context{dbg, dbg->core, false, {}, access, check_only, machine_readable, false};
    const colecoexpr_resolver resolver{eval_name, eval_read_byte, &context};
    const int result = check_only ? colecoexpr_check(text, &resolver, err, size)
                                  : colecoexpr_eval(text, &resolver, value, err, size);
    // Turns an evaluation that relied on placeholder zeros into an error. For "a + 1" on a running
    // machine, a gives 0 and the evaluator succeeds with 1, which must not reach the user. An
    // error from the evaluator itself keeps its own message, and a mere check may pass while the
    // machine runs.
    if (result == 0 && context.refused && !check_only) {
        if (err && size) std::snprintf(err, size, "%s", running_text);
        return -1;
    }
    return result;
}

int colecodebug_eval(colecodebug* dbg, const char* text, int32_t* value, char* err, size_t size) {
    if (dbg == nullptr) {
        if (err && size) std::snprintf(err, size, "no debugger");
        return -1;
    }
    dbg_guard guard(dbg->lock);
    const bool stopped = dbg_is_stopped_locked(dbg);
    // While stopped, value, addr and old describe the last stop, if that stop was a bus access.
    const colecodebug_stop* access = stopped ? &dbg->last_stop : nullptr;
    // Without a machine there is nothing to race with: registers read as zero, memory as 255.
    const bool readable = stopped || dbg->core == nullptr;
    return dbg_eval_locked(dbg, text, access, readable, false, value, err, size);
}

// The result is cleared first, so a running machine gives all zeros. Nothing tells the caller this
// apart from real zero registers.
void colecodebug_get_regs(colecodebug* dbg, adamcore_regs* regs) {
    std::memset(regs, 0, sizeof *regs);
    if (dbg == nullptr) return;
    dbg_guard guard(dbg->lock);
    if (dbg_is_stopped_locked(dbg)) adamcore_get_regs(dbg->core, regs);
}

// Writes the registers as given, without the range checks of colecodebug_regs_set. Returns 0
// unless the machine is stopped.
int colecodebug_set_regs(colecodebug* dbg, const adamcore_regs* regs) {
    if (dbg == nullptr) return 0;
    dbg_guard guard(dbg->lock);
    if (!dbg_is_stopped_locked(dbg)) return 0;
    adamcore_set_regs(dbg->core, regs);
    dbg->generation.fetch_add(1);
    return 1;
}

// Returns 1 when the registers were written. A non-empty err is then a note, not a failure, so
// callers must go by the return value.
int colecodebug_regs_set(colecodebug* dbg, const adamcore_regs* regs, char* err, size_t size) {
    char scratch[8];
    if (err == nullptr || size == 0) {
        err = scratch;
        size = sizeof scratch;
    }
    err[0] = '\0';
    // Range checks come before the stop check, so a bad value is reported as such even while the
    // machine runs.
    if (regs->im > 2) {
        std::snprintf(err, size, "IM is 0, 1 or 2");
        return 0;
    }
    if (regs->iff1 > 1 || regs->iff2 > 1 || regs->halted > 1) {
        std::snprintf(err, size, "IFF1, IFF2 and HALT are 0 or 1");
        return 0;
    }
    if (dbg == nullptr) return 0;
    dbg_guard guard(dbg->lock);
    if (!dbg_is_stopped_locked(dbg)) {
        std::snprintf(err, size, "%s", running_text);
        return 0;
    }
    // The old registers have to be fetched before the write, as the note below depends on whether
    // PC really moved.
    adamcore_regs old;
    adamcore_get_regs(dbg->core, &old);
    adamcore_set_regs(dbg->core, regs);
    dbg->generation.fetch_add(1);
    if (regs->halted == 1 && regs->pc != old.pc)
        std::snprintf(err, size,
                      "PC changed while the CPU is halted: it stays halted until HALT is cleared or an interrupt "
                      "arrives");
    return 1;
}

// Changes one register by reading the whole set, altering it and writing it back through
// colecodebug_regs_set, which supplies the remaining checks and the generation step.
int colecodebug_register_set(colecodebug* dbg, const char* name, uint32_t value, char* err, size_t size) {
    char scratch[8];
    if (err == nullptr || size == 0) {
        err = scratch;
        size = sizeof scratch;
    }
    err[0] = '\0';
    // Longer names are cut to 15 characters, which cannot create a false match because the longest
    // register name has four.
    char lower[16];
    to_lower(name ? name : "", lower, sizeof lower);
    const int index = register_index(lower);
    if (index < 0) {
        std::snprintf(err, size, "unknown register '%s'", name ? name : "");
        return 0;
    }
    // IM has to be tested on the full value here. set_register_value keeps only the low byte, so
    // 256 would turn into 0 and pass the later check.
    if (index == 26 && value > 2) {
        std::snprintf(err, size, "IM is 0, 1 or 2");
        return 0;
    }
    if (dbg == nullptr) return 0;
    adamcore_regs regs{};
    {
        // The guard ends with this block because colecodebug_regs_set takes the same lock itself
        // and checks again that the machine is stopped.
        dbg_guard guard(dbg->lock);
        if (!dbg_is_stopped_locked(dbg)) {
            std::snprintf(err, size, "%s", running_text);
            return 0;
        }
        adamcore_get_regs(dbg->core, &regs);
    }
    set_register_value(regs, index, value);
    return colecodebug_regs_set(dbg, &regs, err, size);
}

// Returns len, or 0 if nothing was read. The buffer is zeroed before the debugger is looked at, so
// a refused read leaves zeros instead of old contents.
int colecodebug_read_mem(colecodebug* dbg, uint16_t address, uint8_t* buf, int len) {
    if (buf == nullptr || len <= 0) return 0;
    std::memset(buf, 0, static_cast<size_t>(len));
    if (dbg == nullptr) return 0;
    dbg_guard guard(dbg->lock);
    if (!dbg_is_stopped_locked(dbg)) return 0;
    adamcore_peek_block(dbg->core, address, buf, len);
    return len;
}

int colecodebug_write_mem(colecodebug* dbg, uint16_t address, const uint8_t* data, int len) {
    if (dbg == nullptr || data == nullptr || len <= 0) return 0;
    dbg_guard guard(dbg->lock);
    if (!dbg_is_stopped_locked(dbg)) return 0;
    // The cast wraps the address: two bytes written at $FFFF go to $FFFF and $0000.
    for (int i = 0; i < len; ++i) adamcore_poke(dbg->core, static_cast<uint16_t>(address + i), data[i]);
    dbg->generation.fetch_add(1);
    return len;
}

// Returns 0 with a cleared result unless the machine is stopped; otherwise it returns what the
// disassembler reports.
int colecodebug_disassemble(colecodebug* dbg, uint16_t address, z80dasm_insn* out) {
    std::memset(out, 0, sizeof *out);
    if (dbg == nullptr) return 0;
    dbg_guard guard(dbg->lock);
    if (!dbg_is_stopped_locked(dbg)) return 0;
    // Read as far as the prefix run needs: the CPU takes any run of DD/FD bytes as one instruction.
    uint8_t window[256];
    // The window starts at 16 bytes and doubles: 32, 64, 128, 256. It must fill the buffer
    // exactly, so the buffer size has to stay 16 times a power of two; with 200 bytes, the step
    // from 128 would write past the end.
    int count = 16;
    adamcore_peek_block(dbg->core, address, window, count);
    while (z80dasm_window_needed(window, count) > count && count < static_cast<int>(sizeof window)) {
        const int more = count;
        // Only the new half is fetched, placed behind the bytes already read. The address wraps
        // past $FFFF to the start of memory.
        adamcore_peek_block(dbg->core, static_cast<uint16_t>(address + count), window + count, more);
        count += more;
    }
    return z80_disassemble_n(out, address, window, count);
}
