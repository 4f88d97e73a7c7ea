// Z80 CPU core (NMOS behaviour): decoder, executor and interrupt acceptance.
//
// Interface: core/z80.h. `z80_step` (and `z80_run`, its loop form) runs one instruction, one interrupt/NMI acceptance
// or one halt cycle, and adds its T-states to the CPU's counter. Memory and ports are reached through the four
// callbacks of the record, except memory reads of the pages the record's read-page table maps (core/z80_ops.h).
//
// Decoder: one switch per prefix page (main, CB, ED, and the DD/FD CB path) on the opcode fields x = bits 7-6,
// y = bits 5-3 (p = y >> 1, q = y & 1) and z = bits 2-0. The regular blocks (LD r,r', the ALU on A, rotates, BIT,
// RES, SET) pick their register through a byte-offset table into the record; DD and FD only change which row of that
// table is used and which 16-bit register stands for HL, so there is one decoder for HL, IX and IY. Each page is
// reached through one case per opcode that inlines the decoder for that constant opcode, so the field decoding folds
// away; z80_run's plain instructions go through one handler per opcode that ends in its own deadline test, fetch and
// jump to the next handler (run_plain).
//
// Timing model: per instruction, from the tables of core/z80_tables.h (the Zilog UM0080 counts). All bus accesses of
// an instruction happen at once, in the order opcode/prefixes, displacement, immediates, data.
//
// Undocumented behaviour modelled because ZEXALL and the FUSE test set check it: flag bits 3 (X) and 5 (Y); MEMPTR
// (WZ), which shows through BIT n,(HL) and the block instructions; the Q latch that decides X/Y of SCF and CCF; the
// flags of the interrupted block I/O instructions; SLL; the DD CB register copies; the ED mirrors.
// Wait states: only the optional one per M1 cycle (`m1_wait_tstates`, counted in refresh_tick, since every M1 cycle
// refreshes one row, and paid with R's count in settle_m1). Not emulated: timing inside an instruction (contention),
// and IM 0 with a data byte other than an RST (it acts as RST 38h; the console's bus never supplies anything else).
//
// Checked against: ZEXDOC and ZEXALL (tests/core/z80_zex.cpp), the FUSE per-instruction tests
// (tests/core/z80_fuse.cpp), and the interrupt/timing cases of tests/core/z80_test.cpp.
#include "core/z80.h"

#include <utility>

#include "core/z80_ops.h"
#include "core/z80_tables.h"

namespace {

using namespace z80_internal;

// Everything that changes NMI pending, the IRQ line, IFF1, halted or the EI shadow calls this, so z80_run can test
// one byte. The EI shadow counts too: the step after EI takes the uncommon path, which clears the shadow, so the
// common path never has to.
inline void update_attention(z80_cpu* cpu) {
    cpu->attention =
        static_cast<uint8_t>(cpu->nmi_pending | (cpu->irq_line & cpu->iff1) | cpu->halted | cpu->ei_shadow);
    if (cpu->attention) cpu->plain_until = 0;
}

// ---- prefix pages ----

// Every page dispatches with one case per opcode, each inlining the page's decoder for that constant opcode: the
// compiler then folds the field decoding, the register-offset lookups, the flag a condition tests and the T-state
// table reads into constants, so an LD r,r' is a load and a store. The behaviour is the decoder's own, opcode by
// opcode; only the switch that reaches it is wider.
#define KZ_Z80_CASES_4(call, n) call(n) call(n + 1) call(n + 2) call(n + 3)
#define KZ_Z80_CASES_16(call, n) \
    KZ_Z80_CASES_4(call, n) KZ_Z80_CASES_4(call, n + 4) KZ_Z80_CASES_4(call, n + 8) KZ_Z80_CASES_4(call, n + 12)
#define KZ_Z80_CASES_64(call, n) \
    KZ_Z80_CASES_16(call, n) KZ_Z80_CASES_16(call, n + 16) KZ_Z80_CASES_16(call, n + 32) KZ_Z80_CASES_16(call, n + 48)
#define KZ_Z80_CASES_256(call) \
    KZ_Z80_CASES_64(call, 0x00) KZ_Z80_CASES_64(call, 0x40) KZ_Z80_CASES_64(call, 0x80) KZ_Z80_CASES_64(call, 0xC0)

// CB xx: rotates/shifts, BIT, RES, SET on r or (HL).
[[gnu::always_inline]] inline int execute_cb_op(z80_cpu* cpu, uint8_t op) {
    const int x = op >> 6;
    const int y = (op >> 3) & 7;
    const int z = op & 7;
    const bool is_memory = z == 6;
    const uint16_t hl = get_hl(cpu);
    const uint8_t value = is_memory ? mem_read(cpu, hl) : reg8(cpu, 0, z);
    uint8_t result;
    switch (x) {
        case 0: result = alu_rotate_shift(cpu, y, value); break;
        case 1:
            alu_bit(cpu, y, value, is_memory ? static_cast<uint8_t>(cpu->memptr >> 8) : value);
            return z80_cycles_cb[op];
        case 2: result = value & static_cast<uint8_t>(~(1u << y)); break;
        default: result = value | static_cast<uint8_t>(1u << y); break;
    }
    if (is_memory)
        mem_write(cpu, hl, result);
    else
        reg8(cpu, 0, z) = result;
    return z80_cycles_cb[op];
}

[[gnu::noinline]] int execute_cb(z80_cpu* cpu) {
    const uint8_t op = fetch_opcode(cpu);
#define KZ_Z80_CB_CASE(n) \
    case n: return execute_cb_op(cpu, n);
    switch (op) { KZ_Z80_CASES_256(KZ_Z80_CB_CASE) }
#undef KZ_Z80_CB_CASE
    __builtin_unreachable();  // every byte has its case
}

// DD CB d xx / FD CB d xx: the displacement comes before the opcode and neither fetch counts in R. Rotates, RES and
// SET store into memory and, when z is not 6, also into the plain register z (the undocumented copy forms).
// Returns the T-states after the index prefix.
[[gnu::noinline]] int execute_index_cb(z80_cpu* cpu, int index_select) {
    const auto displacement = static_cast<int8_t>(fetch_byte(cpu));
    const uint8_t op = fetch_byte(cpu);
    const auto address = static_cast<uint16_t>((index_select == 1 ? cpu->ix : cpu->iy) + displacement);
    cpu->memptr = address;
    const int x = op >> 6;
    const int y = (op >> 3) & 7;
    const int z = op & 7;
    const uint8_t value = mem_read(cpu, address);
    uint8_t result;
    switch (x) {
        case 0: result = alu_rotate_shift(cpu, y, value); break;
        case 1: alu_bit(cpu, y, value, static_cast<uint8_t>(address >> 8)); return z80_cycles_index_cb_bit - 4;
        case 2: result = value & static_cast<uint8_t>(~(1u << y)); break;
        default: result = value | static_cast<uint8_t>(1u << y); break;
    }
    mem_write(cpu, address, result);
    if (z != 6) reg8(cpu, 0, z) = result;
    return z80_cycles_index_cb_other - 4;
}

// ED xx. Index prefixes have no effect here; undefined opcodes are 8 T-state no-operations.
[[gnu::always_inline]] inline int execute_ed_op(z80_cpu* cpu, uint8_t op) {
    int cycles = z80_cycles_ed[op];
    const int x = op >> 6;
    const int y = (op >> 3) & 7;
    const int z = op & 7;
    const int p = y >> 1;
    const int q = y & 1;
    if (x == 1) {
        switch (z) {
            case 0: {  // IN r,(C); y = 6 is IN (C), flags only
                const uint16_t bc = get_bc(cpu);
                const uint8_t value = port_in(cpu, bc);
                cpu->memptr = static_cast<uint16_t>(bc + 1);
                if (y != 6) reg8(cpu, 0, y) = value;
                set_flags(cpu, static_cast<uint8_t>((cpu->f & flag_c) | szp[value]));
                break;
            }
            case 1: {  // OUT (C),r; y = 6 is OUT (C),0 (NMOS puts 0 on the bus)
                const uint16_t bc = get_bc(cpu);
                port_out(cpu, bc, y == 6 ? 0 : reg8(cpu, 0, y));
                cpu->memptr = static_cast<uint16_t>(bc + 1);
                break;
            }
            case 2:  // SBC HL,rp / ADC HL,rp
                if (q == 0)
                    alu_sbc16(cpu, get_rp(cpu, p, 0));
                else
                    alu_adc16(cpu, get_rp(cpu, p, 0));
                break;
            case 3: {  // LD (nn),rp / LD rp,(nn)
                const uint16_t address = fetch_word(cpu);
                if (q == 0)
                    write_word(cpu, address, get_rp(cpu, p, 0));
                else
                    set_rp(cpu, p, 0, read_word(cpu, address));
                cpu->memptr = static_cast<uint16_t>(address + 1);
                break;
            }
            case 4: {  // NEG and its mirrors
                const uint8_t value = cpu->a;
                cpu->a = 0;
                alu_sub(cpu, value, 0);
                break;
            }
            case 5:  // RETN, RETI and their mirrors: all copy IFF2 into IFF1
                cpu->iff1 = cpu->iff2;
                update_attention(cpu);
                cpu->pc = pop_word(cpu);
                cpu->memptr = cpu->pc;
                break;
            case 6: cpu->im = im_table[y]; break;
            default:
                switch (y) {
                    case 0: cpu->i = cpu->a; break;  // LD I,A
                    case 1:                          // LD R,A: the fetches so far counted first, then overwritten
                        settle_m1(cpu);
                        cpu->r = cpu->a;
                        break;
                    case 2:  // LD A,I
                    case 3:  // LD A,R
                        settle_m1(cpu);
                        cpu->a = (y == 2) ? cpu->i : cpu->r;
                        set_flags(cpu,
                                  static_cast<uint8_t>((cpu->f & flag_c) | sz53[cpu->a] | (cpu->iff2 ? flag_pv : 0)));
                        break;
                    case 4:    // RRD
                    case 5: {  // RLD
                        const uint16_t hl = get_hl(cpu);
                        const uint8_t value = mem_read(cpu, hl);
                        const uint8_t a = cpu->a;
                        if (y == 4) {
                            mem_write(cpu, hl, static_cast<uint8_t>((a << 4) | (value >> 4)));
                            cpu->a = static_cast<uint8_t>((a & 0xF0) | (value & 0x0F));
                        } else {
                            mem_write(cpu, hl, static_cast<uint8_t>((value << 4) | (a & 0x0F)));
                            cpu->a = static_cast<uint8_t>((a & 0xF0) | (value >> 4));
                        }
                        cpu->memptr = static_cast<uint16_t>(hl + 1);
                        set_flags(cpu, static_cast<uint8_t>((cpu->f & flag_c) | szp[cpu->a]));
                        break;
                    }
                    default: break;  // ED 77, ED 7F: no-operations
                }
                break;
        }
    } else if (x == 2 && y >= 4 && z <= 3) {
        switch (z) {
            case 0: cycles += block_load(cpu, y); break;
            case 1: cycles += block_compare(cpu, y); break;
            case 2: cycles += block_in(cpu, y); break;
            default: cycles += block_out(cpu, y); break;
        }
    }
    return cycles;
}

[[gnu::noinline]] int execute_ed(z80_cpu* cpu) {
    const uint8_t op = fetch_opcode(cpu);
#define KZ_Z80_ED_CASE(n) \
    case n: return execute_ed_op(cpu, n);
    switch (op) { KZ_Z80_CASES_256(KZ_Z80_ED_CASE) }
#undef KZ_Z80_ED_CASE
    __builtin_unreachable();  // every byte has its case
}

// Opcode fields, recomputed from the opcode where used: keeping them in variables makes the compiler hold them in
// saved registers across the bus callbacks, which costs more than the shift and mask.
constexpr int field_y(uint8_t op) {
    return (op >> 3) & 7;
}
constexpr int field_p(uint8_t op) {
    return (op >> 4) & 3;
}

int execute_indexed(z80_cpu* cpu, uint8_t op);

// The main page with HL (index_select 0), IX (1) or IY (2) standing for HL; one instantiation per choice, so the
// unprefixed path carries no index tests. `prefix_cycles` holds the DD/FD fetches already made.
template <int index_select>
[[gnu::always_inline]] inline int execute_main(z80_cpu* cpu, uint8_t op, int prefix_cycles) {
    // Q as the previous instruction left it (an index page's instruction follows its prefix, which computed no
    // flags). Read here rather than before the dispatch, so only the cases that use it (SCF, CCF) load it.
    const uint8_t previous_q = index_select == 0 ? cpu->q : 0;
    cpu->q = 0;
    int taken_extra_cycles = 0;
    switch (op) {
        case 0xCB:
            if constexpr (index_select == 0)
                return execute_cb(cpu);
            else
                return prefix_cycles + execute_index_cb(cpu, index_select);
        case 0xED:
            return prefix_cycles + execute_ed(cpu);  // an index prefix has no effect on the ED page
        // ---- x = 0 ----
        case 0x00: break;  // NOP
        case 0x08: {       // EX AF,AF'
            const uint8_t a = cpu->a, f = cpu->f;
            cpu->a = cpu->alt_a;
            cpu->f = cpu->alt_f;
            cpu->alt_a = a;
            cpu->alt_f = f;
            break;
        }
        case 0x10: {  // DJNZ e
            const auto displacement = static_cast<int8_t>(fetch_byte(cpu));
            if (--cpu->b != 0) {
                cpu->pc = static_cast<uint16_t>(cpu->pc + displacement);
                cpu->memptr = cpu->pc;
                taken_extra_cycles = z80_cycles_taken_extra[op];
            }
            break;
        }
        case 0x18: {  // JR e
            const auto displacement = static_cast<int8_t>(fetch_byte(cpu));
            cpu->pc = static_cast<uint16_t>(cpu->pc + displacement);
            cpu->memptr = cpu->pc;
            break;
        }
        case 0x20:
        case 0x28:
        case 0x30:
        case 0x38: {  // JR cc,e (cc = y - 4)
            const auto displacement = static_cast<int8_t>(fetch_byte(cpu));
            if (condition_holds(cpu->f, field_y(op) - 4)) {
                cpu->pc = static_cast<uint16_t>(cpu->pc + displacement);
                cpu->memptr = cpu->pc;
                taken_extra_cycles = z80_cycles_taken_extra[op];
            }
            break;
        }
        case 0x01:
        case 0x11:
        case 0x21:
        case 0x31:  // LD rp,nn
            set_rp(cpu, field_p(op), index_select, fetch_word(cpu));
            break;
        case 0x09:
        case 0x19:
        case 0x29:
        case 0x39:  // ADD HL,rp
            alu_add16(cpu, index_select, get_rp(cpu, field_p(op), index_select));
            break;
        case 0x02:
        case 0x12: {  // LD (BC),A / LD (DE),A
            const uint16_t address = field_p(op) == 0 ? get_bc(cpu) : get_de(cpu);
            mem_write(cpu, address, cpu->a);
            cpu->memptr = static_cast<uint16_t>((cpu->a << 8) | ((address + 1) & 0xFF));
            break;
        }
        case 0x0A:
        case 0x1A: {  // LD A,(BC) / LD A,(DE)
            const uint16_t address = field_p(op) == 0 ? get_bc(cpu) : get_de(cpu);
            cpu->a = mem_read(cpu, address);
            cpu->memptr = static_cast<uint16_t>(address + 1);
            break;
        }
        case 0x22: {  // LD (nn),HL
            const uint16_t address = fetch_word(cpu);
            write_word(cpu, address, get_hlx(cpu, index_select));
            cpu->memptr = static_cast<uint16_t>(address + 1);
            break;
        }
        case 0x2A: {  // LD HL,(nn)
            const uint16_t address = fetch_word(cpu);
            set_hlx(cpu, index_select, read_word(cpu, address));
            cpu->memptr = static_cast<uint16_t>(address + 1);
            break;
        }
        case 0x32: {  // LD (nn),A
            const uint16_t address = fetch_word(cpu);
            mem_write(cpu, address, cpu->a);
            cpu->memptr = static_cast<uint16_t>((cpu->a << 8) | ((address + 1) & 0xFF));
            break;
        }
        case 0x3A: {  // LD A,(nn)
            const uint16_t address = fetch_word(cpu);
            cpu->a = mem_read(cpu, address);
            cpu->memptr = static_cast<uint16_t>(address + 1);
            break;
        }
        case 0x03:
        case 0x13:
        case 0x23:
        case 0x33:  // INC rp
            set_rp(cpu, field_p(op), index_select, static_cast<uint16_t>(get_rp(cpu, field_p(op), index_select) + 1));
            break;
        case 0x0B:
        case 0x1B:
        case 0x2B:
        case 0x3B:  // DEC rp
            set_rp(cpu, field_p(op), index_select, static_cast<uint16_t>(get_rp(cpu, field_p(op), index_select) - 1));
            break;
        case 0x04:
        case 0x0C:
        case 0x14:
        case 0x1C:
        case 0x24:
        case 0x2C:
        case 0x3C: {  // INC r
            uint8_t& target = reg8(cpu, index_select, field_y(op));
            target = alu_inc(cpu, target);
            break;
        }
        case 0x05:
        case 0x0D:
        case 0x15:
        case 0x1D:
        case 0x25:
        case 0x2D:
        case 0x3D: {  // DEC r
            uint8_t& target = reg8(cpu, index_select, field_y(op));
            target = alu_dec(cpu, target);
            break;
        }
        case 0x34:
        case 0x35: {  // INC (HL) / DEC (HL): one read, one write
            const uint16_t address = operand_address(cpu, index_select);
            const uint8_t value = mem_read(cpu, address);
            mem_write(cpu, address, op == 0x34 ? alu_inc(cpu, value) : alu_dec(cpu, value));
            break;
        }
        case 0x06:
        case 0x0E:
        case 0x16:
        case 0x1E:
        case 0x26:
        case 0x2E:
        case 0x3E:  // LD r,n
            reg8(cpu, index_select, field_y(op)) = fetch_byte(cpu);
            break;
        case 0x36: {  // LD (HL),n: displacement before the immediate
            const uint16_t address = operand_address(cpu, index_select);
            mem_write(cpu, address, fetch_byte(cpu));
            break;
        }
        case 0x07: {  // RLCA
            const uint8_t a = cpu->a;
            cpu->a = static_cast<uint8_t>((a << 1) | (a >> 7));
            set_flags(cpu, static_cast<uint8_t>((cpu->f & flags_szpv) | (cpu->a & (flags_xy | flag_c))));
            break;
        }
        case 0x0F: {  // RRCA
            const uint8_t a = cpu->a;
            cpu->a = static_cast<uint8_t>((a >> 1) | (a << 7));
            set_flags(cpu, static_cast<uint8_t>((cpu->f & flags_szpv) | (a & flag_c) | (cpu->a & flags_xy)));
            break;
        }
        case 0x17: {  // RLA
            const uint8_t a = cpu->a;
            cpu->a = static_cast<uint8_t>((a << 1) | (cpu->f & flag_c));
            set_flags(cpu, static_cast<uint8_t>((cpu->f & flags_szpv) | (a >> 7) | (cpu->a & flags_xy)));
            break;
        }
        case 0x1F: {  // RRA
            const uint8_t a = cpu->a;
            cpu->a = static_cast<uint8_t>((a >> 1) | (cpu->f << 7));
            set_flags(cpu, static_cast<uint8_t>((cpu->f & flags_szpv) | (a & flag_c) | (cpu->a & flags_xy)));
            break;
        }
        case 0x27: alu_daa(cpu); break;
        case 0x2F:  // CPL
            cpu->a = static_cast<uint8_t>(~cpu->a);
            set_flags(cpu,
                      static_cast<uint8_t>((cpu->f & (flags_szpv | flag_c)) | flag_h | flag_n | (cpu->a & flags_xy)));
            break;
        case 0x37:  // SCF
            set_flags(cpu, static_cast<uint8_t>((cpu->f & flags_szpv) | flag_c | scf_ccf_xy(cpu, previous_q)));
            break;
        case 0x3F:  // CCF: H takes the old carry
            set_flags(cpu, static_cast<uint8_t>((cpu->f & flags_szpv) | ((cpu->f & flag_c) ? flag_h : flag_c) |
                                                scf_ccf_xy(cpu, previous_q)));
            break;

        // ---- x = 3 ----
        case 0xC0:
        case 0xC8:
        case 0xD0:
        case 0xD8:
        case 0xE0:
        case 0xE8:
        case 0xF0:
        case 0xF8:  // RET cc
            if (condition_holds(cpu->f, field_y(op))) {
                cpu->pc = pop_word(cpu);
                cpu->memptr = cpu->pc;
                taken_extra_cycles = z80_cycles_taken_extra[op];
            }
            break;
        case 0xC1:
        case 0xD1:
        case 0xE1:  // POP rp2 (BC, DE, HL)
            set_rp(cpu, field_p(op), index_select, pop_word(cpu));
            break;
        case 0xF1: {  // POP AF
            const uint16_t value = pop_word(cpu);
            set_pair(cpu->a, cpu->f, value);
            break;
        }
        case 0xC9:  // RET
            cpu->pc = pop_word(cpu);
            cpu->memptr = cpu->pc;
            break;
        case 0xD9:  // EXX
            std::swap(cpu->b, cpu->alt_b);
            std::swap(cpu->c, cpu->alt_c);
            std::swap(cpu->d, cpu->alt_d);
            std::swap(cpu->e, cpu->alt_e);
            std::swap(cpu->h, cpu->alt_h);
            std::swap(cpu->l, cpu->alt_l);
            break;
        case 0xE9: cpu->pc = get_hlx(cpu, index_select); break;  // JP (HL)
        case 0xF9: cpu->sp = get_hlx(cpu, index_select); break;  // LD SP,HL
        case 0xC2:
        case 0xCA:
        case 0xD2:
        case 0xDA:
        case 0xE2:
        case 0xEA:
        case 0xF2:
        case 0xFA: {  // JP cc,nn
            const uint16_t target = fetch_word(cpu);
            cpu->memptr = target;
            if (condition_holds(cpu->f, field_y(op))) cpu->pc = target;
            break;
        }
        case 0xC3:  // JP nn
            cpu->pc = fetch_word(cpu);
            cpu->memptr = cpu->pc;
            break;
        case 0xD3: {  // OUT (n),A
            const uint8_t n = fetch_byte(cpu);
            port_out(cpu, static_cast<uint16_t>((cpu->a << 8) | n), cpu->a);
            cpu->memptr = static_cast<uint16_t>((cpu->a << 8) | ((n + 1) & 0xFF));
            break;
        }
        case 0xDB: {  // IN A,(n)
            const auto port = static_cast<uint16_t>((cpu->a << 8) | fetch_byte(cpu));
            cpu->a = port_in(cpu, port);
            cpu->memptr = static_cast<uint16_t>(port + 1);
            break;
        }
        case 0xE3: {  // EX (SP),HL: both reads, then low byte written first
            const uint16_t value = read_word(cpu, cpu->sp);
            write_word(cpu, cpu->sp, get_hlx(cpu, index_select));
            set_hlx(cpu, index_select, value);
            cpu->memptr = value;
            break;
        }
        case 0xEB: {  // EX DE,HL (never IX/IY)
            const uint8_t d = cpu->d, e = cpu->e;
            cpu->d = cpu->h;
            cpu->e = cpu->l;
            cpu->h = d;
            cpu->l = e;
            break;
        }
        case 0xF3:  // DI
            cpu->iff1 = cpu->iff2 = 0;
            update_attention(cpu);
            break;
        case 0xFB:  // EI: interrupts wait one more instruction
            cpu->iff1 = cpu->iff2 = 1;
            cpu->ei_shadow = 1;
            update_attention(cpu);
            break;
        case 0xC4:
        case 0xCC:
        case 0xD4:
        case 0xDC:
        case 0xE4:
        case 0xEC:
        case 0xF4:
        case 0xFC: {  // CALL cc,nn
            const uint16_t target = fetch_word(cpu);
            cpu->memptr = target;
            if (condition_holds(cpu->f, field_y(op))) {
                push_word(cpu, cpu->pc);
                cpu->pc = target;
                taken_extra_cycles = z80_cycles_taken_extra[op];
            }
            break;
        }
        case 0xC5:
        case 0xD5:
        case 0xE5:  // PUSH rp2 (BC, DE, HL)
            push_word(cpu, get_rp(cpu, field_p(op), index_select));
            break;
        case 0xF5:  // PUSH AF
            push_word(cpu, pair(cpu->a, cpu->f));
            break;
        case 0xCD: {  // CALL nn
            const uint16_t target = fetch_word(cpu);
            push_word(cpu, cpu->pc);
            cpu->pc = target;
            cpu->memptr = target;
            break;
        }
        case 0xC6:
        case 0xCE:
        case 0xD6:
        case 0xDE:
        case 0xE6:
        case 0xEE:
        case 0xF6:
        case 0xFE:  // ALU A,n
            alu_operation(cpu, field_y(op), fetch_byte(cpu));
            break;
        case 0xC7:
        case 0xCF:
        case 0xD7:
        case 0xDF:
        case 0xE7:
        case 0xEF:
        case 0xF7:
        case 0xFF:  // RST y*8
            push_word(cpu, cpu->pc);
            cpu->pc = static_cast<uint16_t>(field_y(op) * 8);
            cpu->memptr = cpu->pc;
            break;
        case 0xDD:
        case 0xFD:
            // Prefixes: decoded here rather than tested before the switch, which would cost every instruction a
            // compare. A prefix after a prefix never reaches an index page (execute_indexed consumes the run).
            if constexpr (index_select == 0) return execute_indexed(cpu, op);
            break;
        default: {
            // x = 1 (LD r,r' and HALT) and x = 2 (ALU A,r): every opcode from 0x40 to 0xBF.
            const int z = op & 7;
            if (op < 0x80) {
                // With an index prefix an (IX+d) operand pairs with the plain H and L.
                if (op == 0x76) {
                    cpu->halted = 1;
                    cpu->attention = 1;
                    cpu->plain_until = 0;
                } else if (z == 6) {
                    const uint16_t address = operand_address(cpu, index_select);
                    reg8(cpu, 0, field_y(op)) = mem_read(cpu, address);
                } else if (field_y(op) == 6) {
                    const uint16_t address = operand_address(cpu, index_select);
                    mem_write(cpu, address, reg8(cpu, 0, z));
                } else {
                    reg8(cpu, index_select, field_y(op)) = reg8(cpu, index_select, z);
                }
            } else {
                const uint8_t value =
                    z == 6 ? mem_read(cpu, operand_address(cpu, index_select)) : reg8(cpu, index_select, z);
                alu_operation(cpu, field_y(op), value);
            }
            break;
        }
    }
    return prefix_cycles + (index_select ? z80_cycles_index[op] - 4 : z80_cycles_main[op]) + taken_extra_cycles;
}

// The DD or FD page after its prefixes, one case per opcode as on the main page.
template <int index_select>
[[gnu::always_inline]] inline int execute_index_page(z80_cpu* cpu, uint8_t op, int prefix_cycles) {
#define KZ_Z80_INDEX_CASE(n) \
    case n: return execute_main<index_select>(cpu, n, prefix_cycles);
    switch (op) { KZ_Z80_CASES_256(KZ_Z80_INDEX_CASE) }
#undef KZ_Z80_INDEX_CASE
    __builtin_unreachable();  // every byte has its case
}

// DD/FD prefixes: the last one decides. Each prefix costs a fetch and counts as an instruction that computed no
// flags, so SCF/CCF after a prefix see Q = 0.
[[gnu::noinline]] int execute_indexed(z80_cpu* cpu, uint8_t op) {
    int index_select;
    int prefix_cycles = 0;
    do {
        index_select = (op == 0xDD) ? 1 : 2;
        prefix_cycles += 4;
        op = fetch_opcode(cpu);
    } while ((op & 0xDF) == 0xDD);
    return index_select == 1 ? execute_index_page<1>(cpu, op, prefix_cycles)
                             : execute_index_page<2>(cpu, op, prefix_cycles);
}

// One instruction from the opcode fetch on; returns its T-states. z80_step, the uncommon path and the console-timing
// loop of z80_run share this one copy of the main page (run_plain has its own): each copy of several hundred inlined
// cases costs seconds of compile time, and minutes in the sanitizer build.
[[gnu::noinline]] int execute_instruction(z80_cpu* cpu) {
    const uint8_t op = fetch_opcode(cpu);
#define KZ_Z80_MAIN_CASE(n) \
    case n: return execute_main<0>(cpu, n, 0);
    switch (op) { KZ_Z80_CASES_256(KZ_Z80_MAIN_CASE) }
#undef KZ_Z80_MAIN_CASE
    __builtin_unreachable();  // every byte has its case
}

#undef KZ_Z80_CASES_256
#undef KZ_Z80_CASES_64
#undef KZ_Z80_CASES_16
#undef KZ_Z80_CASES_4

// Accepts the maskable interrupt in the current mode; returns its T-states.
int accept_interrupt(z80_cpu* cpu) {
    cpu->halted = 0;
    cpu->iff1 = cpu->iff2 = 0;
    update_attention(cpu);
    refresh_tick(cpu);
    push_word(cpu, cpu->pc);
    int cycles;
    switch (cpu->im) {
        case 2: {
            const auto vector_address = static_cast<uint16_t>((cpu->i << 8) | cpu->irq_data);
            cpu->pc = read_word(cpu, vector_address);
            cycles = z80_cycles_irq_im2;
            break;
        }
        case 1:
            cpu->pc = im1_vector_address;
            cycles = z80_cycles_irq_im1;
            break;
        default:
            // Only RST opcodes are executed from the bus; anything else behaves as RST 38h (0xFF, a floating bus).
            cpu->pc =
                (cpu->irq_data & rst_opcode_mask) == rst_opcode_mask ? (cpu->irq_data & 0x38) : im1_vector_address;
            cycles = z80_cycles_irq_im0;
            break;
    }
    cpu->memptr = cpu->pc;
    cpu->q = 0;
    return cycles;
}

int accept_nmi(z80_cpu* cpu) {
    cpu->nmi_pending = 0;
    cpu->halted = 0;
    cpu->iff1 = 0;  // IFF2 keeps the pre-NMI state for RETN
    update_attention(cpu);
    refresh_tick(cpu);
    push_word(cpu, cpu->pc);
    cpu->pc = nmi_vector_address;
    cpu->memptr = nmi_vector_address;
    cpu->q = 0;
    return z80_cycles_nmi;
}

int halt_cycle(z80_cpu* cpu) {
    refresh_tick(cpu);
    cpu->q = 0;
    return z80_cycles_halt;
}

// The uncommon path of z80_step: an NMI is latched, the IRQ line is up with interrupts enabled, or the CPU is
// halted.
[[gnu::noinline]] int step_uncommon(z80_cpu* cpu) {
    if (cpu->nmi_pending) return accept_nmi(cpu);  // the EI shadow does not delay an NMI and is kept
    if ((cpu->irq_line & cpu->iff1) && !cpu->ei_shadow) return accept_interrupt(cpu);
    cpu->ei_shadow = 0;
    update_attention(cpu);
    return cpu->halted ? halt_cycle(cpu) : execute_instruction(cpu);
}

}  // namespace

void z80_reset(z80_cpu* cpu) {
    if (!tables_ready) build_tables();
    settle_m1(cpu);  // M1 cycles already made still owe their wait states
    cpu->a = cpu->f = 0xFF;
    cpu->sp = 0xFFFF;
    cpu->pc = 0;
    cpu->memptr = 0;
    cpu->i = cpu->r = 0;
    cpu->iff1 = cpu->iff2 = 0;
    cpu->im = 0;
    cpu->q = 0;
    cpu->halted = 0;
    cpu->ei_shadow = 0;
    cpu->irq_line = 0;
    cpu->nmi_pending = 0;
    cpu->attention = 0;
}

void z80_nmi(z80_cpu* cpu) {
    cpu->nmi_pending = 1;
    cpu->attention = 1;
    cpu->plain_until = 0;
}

void z80_set_irq(z80_cpu* cpu, int level, uint8_t data) {
    cpu->irq_line = level != 0 ? 1 : 0;
    cpu->irq_data = data;
    update_attention(cpu);
}

int z80_step(z80_cpu* cpu) {
    if (!tables_ready) [[unlikely]]
        build_tables();
    const uint64_t start_tstates = cpu->tstates;
    int cycles;
    // One combined test: in the common case there is nothing to accept and no halt to idle through.
    if ((cpu->nmi_pending | (cpu->irq_line & cpu->iff1) | cpu->halted) == 0) [[likely]] {
        cpu->ei_shadow = 0;
        cycles = execute_instruction(cpu);
    } else {
        cycles = step_uncommon(cpu);
    }
    cpu->tstates += static_cast<uint64_t>(cycles);
    settle_m1(cpu);
    return static_cast<int>(cpu->tstates - start_tstates);  // with the M1 wait states of the step
}

namespace {

// The loop of z80_run. The M1 cycles counted but not yet settled change R only when they carry no wait states, so
// then the deadline test ignores them; with wait states it adds what they owe, so the loop stops after the same
// instruction as one that paid them at every fetch. One instantiation each keeps the common case free of the
// multiplication.
//
// Each step is the one z80_step would take: a plain instruction while `attention` is clear, the uncommon path
// otherwise. The inner loop runs plain instructions to `plain_until`, which anything raising `attention` (the
// instruction itself, or a callback through z80_nmi / z80_set_irq) sets to 0: the instruction that raised it
// finishes, the inner loop ends, and the next step goes the uncommon way, as a test before every instruction would
// have sent it.
// Every opcode byte as two hex digits, for the handler labels of run_plain.
// clang-format off
#define KZ_Z80_OPCODES(X) \
    X(00) X(01) X(02) X(03) X(04) X(05) X(06) X(07) X(08) X(09) X(0A) X(0B) X(0C) X(0D) X(0E) X(0F) \
    X(10) X(11) X(12) X(13) X(14) X(15) X(16) X(17) X(18) X(19) X(1A) X(1B) X(1C) X(1D) X(1E) X(1F) \
    X(20) X(21) X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(29) X(2A) X(2B) X(2C) X(2D) X(2E) X(2F) \
    X(30) X(31) X(32) X(33) X(34) X(35) X(36) X(37) X(38) X(39) X(3A) X(3B) X(3C) X(3D) X(3E) X(3F) \
    X(40) X(41) X(42) X(43) X(44) X(45) X(46) X(47) X(48) X(49) X(4A) X(4B) X(4C) X(4D) X(4E) X(4F) \
    X(50) X(51) X(52) X(53) X(54) X(55) X(56) X(57) X(58) X(59) X(5A) X(5B) X(5C) X(5D) X(5E) X(5F) \
    X(60) X(61) X(62) X(63) X(64) X(65) X(66) X(67) X(68) X(69) X(6A) X(6B) X(6C) X(6D) X(6E) X(6F) \
    X(70) X(71) X(72) X(73) X(74) X(75) X(76) X(77) X(78) X(79) X(7A) X(7B) X(7C) X(7D) X(7E) X(7F) \
    X(80) X(81) X(82) X(83) X(84) X(85) X(86) X(87) X(88) X(89) X(8A) X(8B) X(8C) X(8D) X(8E) X(8F) \
    X(90) X(91) X(92) X(93) X(94) X(95) X(96) X(97) X(98) X(99) X(9A) X(9B) X(9C) X(9D) X(9E) X(9F) \
    X(A0) X(A1) X(A2) X(A3) X(A4) X(A5) X(A6) X(A7) X(A8) X(A9) X(AA) X(AB) X(AC) X(AD) X(AE) X(AF) \
    X(B0) X(B1) X(B2) X(B3) X(B4) X(B5) X(B6) X(B7) X(B8) X(B9) X(BA) X(BB) X(BC) X(BD) X(BE) X(BF) \
    X(C0) X(C1) X(C2) X(C3) X(C4) X(C5) X(C6) X(C7) X(C8) X(C9) X(CA) X(CB) X(CC) X(CD) X(CE) X(CF) \
    X(D0) X(D1) X(D2) X(D3) X(D4) X(D5) X(D6) X(D7) X(D8) X(D9) X(DA) X(DB) X(DC) X(DD) X(DE) X(DF) \
    X(E0) X(E1) X(E2) X(E3) X(E4) X(E5) X(E6) X(E7) X(E8) X(E9) X(EA) X(EB) X(EC) X(ED) X(EE) X(EF) \
    X(F0) X(F1) X(F2) X(F3) X(F4) X(F5) X(F6) X(F7) X(F8) X(F9) X(FA) X(FB) X(FC) X(FD) X(FE) X(FF)
// clang-format on

// Plain instructions while the T-state counter is below `plain_until` (no wait states: the console-timing loop in
// run_until uses execute_instruction, keeping this large function to one copy). Each opcode's
// handler is execute_main for that opcode followed by its own deadline test, fetch and jump to the next handler
// (GCC and Clang's labels as values), so the host's branch predictor sees every opcode's successor separately and
// no instruction passes through a shared loop head. The steps are those of the loop `while (before deadline)
// execute_instruction()`.
#if defined(__GNUC__)
[[gnu::noinline]] void run_plain(z80_cpu* cpu) {
#define KZ_Z80_HANDLER_ADDRESS(hex) &&opcode_##hex,
    static const void* const handlers[256] = {KZ_Z80_OPCODES(KZ_Z80_HANDLER_ADDRESS)};
#undef KZ_Z80_HANDLER_ADDRESS
#define KZ_Z80_NEXT()                             \
    if (cpu->tstates >= cpu->plain_until) return; \
    goto* handlers[fetch_opcode(cpu)]
    KZ_Z80_NEXT();
#define KZ_Z80_HANDLER(hex)                                                                 \
    opcode_##hex : cpu->tstates += static_cast<uint64_t>(execute_main<0>(cpu, 0x##hex, 0)); \
    KZ_Z80_NEXT();
    KZ_Z80_OPCODES(KZ_Z80_HANDLER)
#undef KZ_Z80_HANDLER
#undef KZ_Z80_NEXT
}
#else
// Compilers without labels as values (MSVC) run the same steps through the switch decoder's loop.
void run_plain(z80_cpu* cpu) {
    while (cpu->tstates < cpu->plain_until)
        cpu->tstates += static_cast<uint64_t>(execute_instruction(cpu));
}
#endif

#undef KZ_Z80_OPCODES

template <bool has_m1_waits>
[[gnu::always_inline]] inline void run_until(z80_cpu* cpu, uint64_t until_tstates) {
    const uint64_t wait = cpu->m1_wait_tstates;
    while (cpu->tstates + (has_m1_waits ? cpu->m1_unsettled * wait : 0) < until_tstates) {
        if (cpu->attention != 0) {
            cpu->tstates += static_cast<uint64_t>(step_uncommon(cpu));
            continue;
        }
        cpu->plain_until = until_tstates;
        if constexpr (has_m1_waits) {
            do {
                cpu->tstates += static_cast<uint64_t>(execute_instruction(cpu));
            } while (cpu->tstates + cpu->m1_unsettled * wait < cpu->plain_until);
        } else {
            run_plain(cpu);
        }
    }
}

}  // namespace

uint64_t z80_run(z80_cpu* cpu, uint64_t until_tstates) {
    if (!tables_ready) [[unlikely]]
        build_tables();
    const uint64_t start_tstates = cpu->tstates;
    update_attention(cpu);  // the fields may have been written directly (debugger, tests) since the last run
    if (cpu->m1_wait_tstates == 0)
        run_until<false>(cpu, until_tstates);
    else
        run_until<true>(cpu, until_tstates);
    settle_m1(cpu);
    return cpu->tstates - start_tstates;
}
