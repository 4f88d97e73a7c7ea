// Debugger listings and save files (see listing.h).
#include "debugger/listing.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "debugger/debugger_internal.h"
#include "debugger/z80dasm.h"

namespace {

// Turns a stopped machine's memory, registers and video RAM into records, text and files.
// Disassembly repeats one cycle: read a window of bytes, decode one instruction, fill a line, move
// on by the decoded length. colecodebug_save sits on top of the reading calls and holds no lock
// itself; each of those takes the debugger lock for its own duration. Their short or zero answer
// leaves the data empty, which ends the save before a file is opened. Writing video RAM is the one
// operation here that changes the machine.
constexpr int vram_bytes = 16384;
constexpr int window_bytes = 16;
constexpr int lines_per_batch = 256;

// The caller holds the debugger lock, since the symbols and breakpoints are read here, and passes
// bytes that start at the given address.
void fill_line_locked(colecodebug* dbg, colecodebug_line* line, uint16_t address, const uint8_t* bytes, int count,
                      uint16_t pc) {
    // Clearing first means an absent label, target or breakpoint needs no code of its own: those
    // fields stay empty or 0.
    std::memset(line, 0, sizeof *line);
    z80dasm_insn insn;
    z80_disassemble_n(&insn, address, bytes, count);
    line->address = address;
    line->is_pc = address == pc;
    line->length = insn.length;
    // Each byte takes three characters, so byte 2 starts at offset 6 and overwrites the terminator
    // of the one before. A prefix run longer than the bound is cut in the text, while line->length
    // keeps its full length.
    for (int i = 0; i < insn.length && i < Z80DASM_MAX_BYTES; ++i)
        std::snprintf(line->bytes_text + 3 * i, sizeof line->bytes_text - 3 * static_cast<size_t>(i), "%02X ",
                      insn.bytes[i]);
    std::snprintf(line->text, sizeof line->text, "%s", insn.text);
    int offset = 0;
    const char* label = symtabs_at(&dbg->symbols, address, &offset);
    if (label && offset == 0) std::snprintf(line->label, sizeof line->label, "%s", label);
    // Ranges include both ends: one from 8000 to 8002 marks three addresses. The search stops at
    // the first match, so an overlapping later breakpoint has no effect on the line.
    for (int i = 0; i < dbg->breakpoint_count; ++i) {
        const colecodebug_bp& bp = dbg->breakpoints[i];
        if (bp.type == COLECODEBUG_BP_EXEC && address >= bp.lo && address <= bp.hi) {
            line->has_breakpoint = 1;
            line->breakpoint_enabled = bp.enabled;
            break;
        }
    }
    if (insn.flags & (Z80DASM_JUMP | Z80DASM_CALL)) {
        const char* target = symtabs_at(&dbg->symbols, insn.target, &offset);
        if (target && offset == 0) std::snprintf(line->target_label, sizeof line->target_label, "%s", target);
    }
}

// The bytes of one instruction window at address, as far as a prefix run needs.
int read_window_locked(colecodebug* dbg, uint16_t address, uint8_t* window, int capacity) {
    int count = window_bytes < capacity ? window_bytes : capacity;
    adamcore_peek_block(dbg->core, address, window, count);
    // The window doubles while the decoder wants more than it holds and the double still fits: 16,
    // 32, 64, 128, 256 for a 256-byte buffer. The address cast lets a window run past FFFF into
    // 0000.
    while (z80dasm_window_needed(window, count) > count && count * 2 <= capacity) {
        adamcore_peek_block(dbg->core, static_cast<uint16_t>(address + count), window + count, count);
        count *= 2;
    }
    return count;
}

// Writes `data` to path through a temporary file beside it; false on any failure, the target untouched.
bool write_atomically(const std::string& path, const std::string& data) {
    // Only regular files are replaced: renaming over /dev/full or a pipe would put a file where a device was.
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // A path that does not exist yet passes this test; the rename then creates it.
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return false;
    // Being in the same directory keeps the rename within one file system. Opening with "wb"
    // empties any leftover file of this name.
    const std::string temporary = path + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), file) == data.size();
    // The call stands before "&& ok" so that flush and close run even after a failed write. The
    // handle is freed either way, and an error that shows up late, such as a full disk, still
    // counts.
    ok = std::fflush(file) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    // A successful rename clears error, so whatever the status query left in it for a new path is
    // not taken for a failure.
    if (ok) std::filesystem::rename(temporary, path, error);
    if (!ok || error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

}  // namespace

int colecodebug_disassemble_lines(colecodebug* dbg, uint16_t address, colecodebug_line* lines, int count, int* pc_row) {
    // Set ahead of the checks, so a refused call also leaves -1 and not an old row.
    if (pc_row) *pc_row = -1;
    if (dbg == nullptr || lines == nullptr || count <= 0) return 0;
    dbg_guard guard(dbg->lock);
    if (!dbg_is_stopped_locked(dbg)) return 0;
    adamcore_regs regs;
    adamcore_get_regs(dbg->core, &regs);
    for (int i = 0; i < count; ++i) {
        uint8_t window[256];
        const int got = read_window_locked(dbg, address, window, sizeof window);
        fill_line_locked(dbg, &lines[i], address, window, got, regs.pc);
        if (lines[i].is_pc && pc_row) *pc_row = i;
        // The cast wraps past FFFF to 0000, so a listing near the top of memory still fills every
        // line asked for.
        address = static_cast<uint16_t>(address + lines[i].length);
    }
    return count;
}

uint16_t colecodebug_row_address(colecodebug* dbg, uint16_t address, int rows) {
    if (rows == 0 || dbg == nullptr) return address;
    dbg_guard guard(dbg->lock);
    const bool readable = dbg_is_stopped_locked(dbg);
    if (rows > 0) {
        for (int i = 0; i < rows; ++i) {
            uint8_t window[256] = {};
            // While the machine runs the window stays all zero, and 00 is the one-byte NOP, so
            // each row then moves one address.
            const int got = readable ? read_window_locked(dbg, address, window, sizeof window) : window_bytes;
            z80dasm_insn insn;
            address = static_cast<uint16_t>(address + z80_disassemble_n(&insn, address, window, got));
        }
        return address;
    }
    // Backwards: decode forward from a point far enough before, and take the boundaries that land on the address.
    const int n = -rows;
    // The starting distance grows with the rows: 10 rows go back 36 bytes. From 165 rows on, where
    // the sum would be 501, it stays at 500.
    const int back = 6 + 3 * n > 500 ? 500 : 6 + 3 * n;
    const int start = address - back < 0 ? 0 : address - back;
    // The eight bytes past the address let an instruction that begins just before it be decoded
    // whole.
    int length = address - start + 8;
    if (length > 520) length = 520;
    std::vector<uint8_t> bytes(static_cast<size_t>(length) + window_bytes, 0);
    if (readable) adamcore_peek_block(dbg->core, static_cast<uint16_t>(start), bytes.data(), length);
    std::vector<int> starts;
    int at = start;
    // Decoding may step over the address when it began in the middle of an instruction, or stop at
    // 256 starts before reaching it. In both cases at differs from address and the fallback below
    // answers.
    while (at < address && static_cast<int>(starts.size()) < 256) {
        starts.push_back(at);
        z80dasm_insn insn;
        const int offset = at - start;
        at += z80_disassemble_n(&insn, static_cast<uint16_t>(at), bytes.data() + offset, length - offset);
    }
    // With starts 8000, 8002, 8003 and address 8005, two rows back is index 3 - 2 = 1, thus 8002.
    // Too few starts, as near 0000, also lead to the fallback of one byte per row, which wraps:
    // 0001 minus 5 is FFFC.
    if (at == address && static_cast<int>(starts.size()) >= n) return static_cast<uint16_t>(starts[starts.size() - n]);
    return static_cast<uint16_t>(address - n);
}

int colecodebug_regs_text(colecodebug* dbg, char* buf, size_t size) {
    if (buf == nullptr || size == 0) return 0;
    buf[0] = '\0';
    if (dbg == nullptr) return 0;
    dbg_guard guard(dbg->lock);
    if (!dbg_is_stopped_locked(dbg)) return 0;
    adamcore_regs r;
    adamcore_get_regs(dbg->core, &r);
    // Bits 5 and 3 of F are left out of the flags line. F = 41 prints as "-Z---C".
    const auto flag = [&r](int bit, char name) { return (r.f >> bit) & 1 ? name : '-'; };
    const int n = std::snprintf(
        buf, size,
        "AF=%04X BC=%04X DE=%04X HL=%04X IX=%04X IY=%04X SP=%04X PC=%04X\nAF'=%04X BC'=%04X DE'=%04X HL'=%04X  "
        "I=%02X R=%02X IM=%d IFF1=%d IFF2=%d%s\nflags: %c%c%c%c%c%c\n",
        r.a << 8 | r.f, r.b << 8 | r.c, r.d << 8 | r.e, r.h << 8 | r.l, r.ix, r.iy, r.sp, r.pc,
        r.alt_a << 8 | r.alt_f, r.alt_b << 8 | r.alt_c, r.alt_d << 8 | r.alt_e, r.alt_h << 8 | r.alt_l, r.i, r.r, r.im,
        r.iff1, r.iff2, r.halted ? " HALT" : "", flag(7, 'S'), flag(6, 'Z'), flag(4, 'H'), flag(2, 'P'), flag(1, 'N'),
        flag(0, 'C'));
    return n < static_cast<int>(size) ? n : static_cast<int>(size) - 1;
}

int colecodebug_save(colecodebug* dbg, const char* kind, const char* path, char* msg, size_t size) {
    char scratch[8];
    // A caller that wants no message gets this small buffer instead, so the later writes to msg
    // need no check.
    if (msg == nullptr || size == 0) {
        msg = scratch;
        size = sizeof scratch;
    }
    msg[0] = '\0';
    std::error_code error;
    const std::string full = path && path[0] ? std::filesystem::absolute(path, error).string() : std::string();
    const std::string shown = full.empty() ? (path ? path : "") : full;
    const std::string k = kind ? kind : "";
    // Refusing unknown kinds here is what lets the last branch below assume "dis".
    if (k != "dis" && k != "mem" && k != "vram" && k != "regs") {
        std::snprintf(msg, size, "could not save %s", shown.c_str());
        return -1;
    }
    // Also reached when the absolute path cannot be formed, since the result is then empty; the
    // message falls back to the path as given.
    if (full.empty()) {
        std::snprintf(msg, size, "could not write %s", shown.c_str());
        return -1;
    }
    std::string data;
    if (k == "mem") {
        data.resize(65536);
        if (colecodebug_read_mem(dbg, 0, reinterpret_cast<uint8_t*>(data.data()), 65536) != 65536) data.clear();
    } else if (k == "vram") {
        data.resize(vram_bytes);
        // colecodebug_vdp_read zeroes the buffer even when it refuses, so without the clear a file
        // full of zeros would be saved.
        if (colecodebug_vdp_read(dbg, 0, reinterpret_cast<uint8_t*>(data.data()), vram_bytes) != vram_bytes) data.clear();
    } else if (k == "regs") {
        char text[1024];
        if (colecodebug_regs_text(dbg, text, sizeof text) > 0) data = text;
    } else {
        // Wider than 16 bits on purpose: the loop ends when the address reaches 10000, where a
        // uint16_t would wrap to 0000 and never finish.
        unsigned address = 0;
        while (address <= 0xFFFF) {
            colecodebug_line lines[lines_per_batch];
            // The lock is released between batches, so the machine may start running halfway. The
            // text gathered so far is then dropped, not saved as a partial listing.
            if (colecodebug_disassemble_lines(dbg, static_cast<uint16_t>(address), lines, lines_per_batch, nullptr) == 0) {
                data.clear();
                break;
            }
            // The final batch usually wraps to 0000 and lists low memory again. The address test
            // drops those extra lines.
            for (int i = 0; i < lines_per_batch && address <= 0xFFFF; ++i) {
                char text[160];
                if (lines[i].label[0]) {
                    std::snprintf(text, sizeof text, "%s:\n", lines[i].label);
                    data += text;
                }
                std::snprintf(text, sizeof text, "  %04X  %-12s %s\n", lines[i].address, lines[i].bytes_text,
                              lines[i].text);
                data += text;
                address += static_cast<unsigned>(lines[i].length);
            }
        }
    }
    if (data.empty()) {
        std::snprintf(msg, size, "nothing to save: the machine is not stopped");
        return -1;
    }
    if (!write_atomically(full, data)) {
        std::snprintf(msg, size, "could not write %s", shown.c_str());
        return -1;
    }
    std::snprintf(msg, size, "saved %s", shown.c_str());
    return 0;
}

int colecodebug_vdp_snapshot(colecodebug* dbg, colecodebug_vdp_snapshot_record* out) {
    // The record must exist, for it is cleared before any check; a refused call thus leaves zeros.
    std::memset(out, 0, sizeof *out);
    if (dbg == nullptr) return 0;
    dbg_guard guard(dbg->lock);
    if (!dbg_is_stopped_locked(dbg)) return 0;
    std::memcpy(out->vram, adamcore_vdp_vram(dbg->core), sizeof out->vram);
    adamcore_vdp_state(dbg->core, out->registers, &out->status, &out->address);
    std::memcpy(out->palette565, adamcore_palette565(dbg->core), sizeof out->palette565);
    return 1;
}

int colecodebug_vdp_read(colecodebug* dbg, uint16_t address, uint8_t* out, int len) {
    if (out == nullptr || len <= 0) return 0;
    std::memset(out, 0, static_cast<size_t>(len));
    if (dbg == nullptr) return 0;
    dbg_guard guard(dbg->lock);
    if (!dbg_is_stopped_locked(dbg)) return 0;
    const uint8_t* vram = adamcore_vdp_vram(dbg->core);
    // Reading wraps at 16 KiB: two bytes from 3FFF are those at 3FFF and 0000.
    for (int i = 0; i < len; ++i) out[i] = vram[(address + i) % vram_bytes];
    return len;
}

int colecodebug_vdp_write(colecodebug* dbg, uint16_t address, const uint8_t* data, int len) {
    // A refused or empty write returns before the generation moves, so it makes no view refill.
    if (dbg == nullptr || data == nullptr || len <= 0) return 0;
    dbg_guard guard(dbg->lock);
    if (!dbg_is_stopped_locked(dbg)) return 0;
    // The core hands out its video RAM read-only; the stopped machine is this thread's to change.
    uint8_t* vram = const_cast<uint8_t*>(adamcore_vdp_vram(dbg->core));
    for (int i = 0; i < len; ++i) vram[(address + i) % vram_bytes] = data[i];
    dbg->generation.fetch_add(1);
    return len;
}
