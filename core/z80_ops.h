// Z80 core internals: flag tables, bus and register helpers, and the ALU, flag and block-instruction operations that
// the decoder in core/z80.cpp shares between its prefix pages. Included only by core/z80.cpp.
//
// Flag rules follow the Zilog Z80 CPU User Manual (UM0080) for documented bits; bits 3 (X) and 5 (Y), MEMPTR and the
// block-instruction details follow measurements of NMOS Z80s as checked by ZEXALL and the FUSE test set.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/z80.h"
#include "core/z80_tables.h"

namespace z80_internal {

// The helpers the decoder's cases use are always inlined: a case folds its opcode fields into constants only inside
// its own copy, and with several hundred cases the compiler would otherwise call one shared out-of-line copy.

static_assert(std::endian::native == std::endian::little, "IXH/IXL are addressed as bytes of the 16-bit IX field");

constexpr uint8_t flag_c = 0x01;
constexpr uint8_t flag_n = 0x02;
constexpr uint8_t flag_pv = 0x04;
constexpr uint8_t flag_x = 0x08;  // undocumented bit 3
constexpr uint8_t flag_h = 0x10;
constexpr uint8_t flag_y = 0x20;  // undocumented bit 5
constexpr uint8_t flag_z = 0x40;
constexpr uint8_t flag_s = 0x80;
constexpr uint8_t flags_xy = flag_x | flag_y;
constexpr uint8_t flags_szpv = flag_s | flag_z | flag_pv;

constexpr uint16_t nmi_vector_address = 0x0066;
constexpr uint16_t im1_vector_address = 0x0038;
constexpr uint8_t rst_opcode_mask = 0xC7;  // 11ppp111: the RST n opcodes, p selecting n = 8 * p

// S, Z, bits 5 and 3 and even parity of a result byte; sz53 is the same without parity.
inline uint8_t szp[256];
inline uint8_t sz53[256];
// All flags of INC r and DEC r except the kept C, by result: H when the low nibble carried (INC, result nibble 0)
// or borrowed (DEC, result nibble F), P/V when the result crossed 7Fh/80h.
inline uint8_t inc_flags[256];
inline uint8_t dec_flags[256];
inline bool tables_ready = false;

// H, P/V (overflow) and C of an addition or subtraction, from its carry bits. For x = first ^ operand ^ result, the
// operands and the (unmasked) result widened, bit 4 of x is the carry or borrow into bit 4, bit 7 the one into bit 7
// and bit 8 the one out of bit 7; the result overflowed when the carry into bit 7 differs from the carry out. A
// 16-bit operation gives the same from bits 12, 15 and 16 (x >> 8). One table lookup replaces the separate
// half-carry, overflow and carry terms.
constexpr int carry_bits_shift = 4;
constexpr std::array<uint8_t, 32> make_carry_flags() {
    std::array<uint8_t, 32> flags{};
    for (int index = 0; index < 32; ++index) {
        const bool into_bit4 = index & 0x01, into_bit7 = index & 0x08, out_of_bit7 = index & 0x10;
        flags[index] = static_cast<uint8_t>((into_bit4 ? flag_h : 0) | (into_bit7 != out_of_bit7 ? flag_pv : 0) |
                                            (out_of_bit7 ? flag_c : 0));
    }
    return flags;
}
inline constexpr std::array<uint8_t, 32> carry_flags = make_carry_flags();

[[gnu::always_inline]] inline uint8_t carry_flags_of(unsigned carry_bits) {
    return carry_flags[(carry_bits >> carry_bits_shift) & 0x1F];
}

// Interrupt mode set by ED 46, 4E, 56, 5E, 66, 6E, 76, 7E (indexed by y).
constexpr uint8_t im_table[8] = {0, 0, 1, 2, 0, 0, 1, 2};

inline void build_tables() {
    for (int value = 0; value < 256; ++value) {
        uint8_t flags = static_cast<uint8_t>(value & (flag_s | flags_xy));
        if (value == 0) flags |= flag_z;
        if (std::popcount(static_cast<unsigned>(value)) % 2 == 0) flags |= flag_pv;
        szp[value] = flags;
        sz53[value] = flags & static_cast<uint8_t>(~flag_pv);
    }
    for (int result = 0; result < 256; ++result) {
        inc_flags[result] =
            static_cast<uint8_t>(sz53[result] | ((result & 0x0F) == 0 ? flag_h : 0) | (result == 0x80 ? flag_pv : 0));
        dec_flags[result] = static_cast<uint8_t>(flag_n | sz53[result] | ((result & 0x0F) == 0x0F ? flag_h : 0) |
                                                 (result == 0x7F ? flag_pv : 0));
    }
    tables_ready = true;
}

// Register operands by the 3-bit r field (B C D E H L (HL) A), as byte offsets into the record. Row 0 is plain,
// rows 1 and 2 put IXH/IXL or IYH/IYL in place of H and L for DD and FD. Field 6 is never looked up here.
constexpr uint8_t ixh_offset = offsetof(z80_cpu, ix) + 1;
constexpr uint8_t ixl_offset = offsetof(z80_cpu, ix);
constexpr uint8_t iyh_offset = offsetof(z80_cpu, iy) + 1;
constexpr uint8_t iyl_offset = offsetof(z80_cpu, iy);
constexpr uint8_t register_offset[3][8] = {
    {offsetof(z80_cpu, b), offsetof(z80_cpu, c), offsetof(z80_cpu, d), offsetof(z80_cpu, e), offsetof(z80_cpu, h),
     offsetof(z80_cpu, l), 0, offsetof(z80_cpu, a)},
    {offsetof(z80_cpu, b), offsetof(z80_cpu, c), offsetof(z80_cpu, d), offsetof(z80_cpu, e), ixh_offset, ixl_offset, 0,
     offsetof(z80_cpu, a)},
    {offsetof(z80_cpu, b), offsetof(z80_cpu, c), offsetof(z80_cpu, d), offsetof(z80_cpu, e), iyh_offset, iyl_offset, 0,
     offsetof(z80_cpu, a)},
};

[[gnu::always_inline]] inline uint8_t& reg8(z80_cpu* cpu, int index_select, int field) {
    return reinterpret_cast<uint8_t*>(cpu)[register_offset[index_select][field]];
}

// ---- bus ----

// Adds the M1 cycles counted since the last call to R (low 7 bits, bit 7 kept) and their wait states to the T-state
// counter. The result is the same as adding one at every fetch: R's 7-bit count wraps modulo 128 either way, and the
// wait states are a plain sum.
inline void settle_m1(z80_cpu* cpu) {
    const uint32_t count = cpu->m1_unsettled;
    cpu->m1_unsettled = 0;
    cpu->r = static_cast<uint8_t>((cpu->r & 0x80) | ((cpu->r + count) & 0x7F));
    cpu->tstates += static_cast<uint64_t>(count) * cpu->m1_wait_tstates;
}

// Every callback sees R and the T-state counter exact, as if they were updated at every fetch.
[[gnu::noinline]] inline uint8_t mem_read_callback(z80_cpu* cpu, uint16_t address) {
    settle_m1(cpu);
    return cpu->read(cpu->user, address);
}

// A page in the table holds the very bytes the callback would return, so reading it directly gives the same result.
// The address is widened first: shifting the 16-bit value makes the compiler mask the page number again.
[[gnu::always_inline]] inline uint8_t mem_read(z80_cpu* cpu, uint16_t address) {
    const unsigned wide_address = address;
    const uintptr_t origin = cpu->read_pages[wide_address >> Z80_READ_PAGE_SHIFT];
    if (origin != 0) [[likely]]
        return *reinterpret_cast<const uint8_t*>(origin + wide_address);
    return mem_read_callback(cpu, address);
}
[[gnu::noinline]] inline void mem_write(z80_cpu* cpu, uint16_t address, uint8_t value) {
    settle_m1(cpu);
    cpu->write(cpu->user, address, value);
}
[[gnu::noinline]] inline uint8_t port_in(z80_cpu* cpu, uint16_t port) {
    settle_m1(cpu);
    return cpu->in(cpu->user, port);
}
[[gnu::noinline]] inline void port_out(z80_cpu* cpu, uint16_t port, uint8_t value) {
    settle_m1(cpu);
    cpu->out(cpu->user, port, value);
}

// R counts opcode fetches in its low 7 bits; bit 7 is only ever set by LD R,A. Every M1 cycle refreshes one row, so
// this is also where an M1 wait state is owed. Both are only counted here and added up in settle_m1.
inline void refresh_tick(z80_cpu* cpu) {
    ++cpu->m1_unsettled;
}

// mem_read's two paths, each widening its byte itself: the opcode then indexes a jump table without another
// zero extension.
[[gnu::always_inline]] inline unsigned fetch_opcode(z80_cpu* cpu) {
    refresh_tick(cpu);
    const unsigned address = cpu->pc++;
    const uintptr_t origin = cpu->read_pages[address >> Z80_READ_PAGE_SHIFT];
    if (origin != 0) [[likely]]
        return *reinterpret_cast<const uint8_t*>(origin + address);
    return mem_read_callback(cpu, static_cast<uint16_t>(address));
}

[[gnu::always_inline]] inline uint8_t fetch_byte(z80_cpu* cpu) {
    return mem_read(cpu, cpu->pc++);
}

[[gnu::always_inline]] inline uint16_t fetch_word(z80_cpu* cpu) {
    const uint8_t low = fetch_byte(cpu);
    const uint8_t high = fetch_byte(cpu);
    return static_cast<uint16_t>(low | (high << 8));
}

[[gnu::always_inline]] inline uint16_t read_word(z80_cpu* cpu, uint16_t address) {
    const uint8_t low = mem_read(cpu, address);
    const uint8_t high = mem_read(cpu, static_cast<uint16_t>(address + 1));
    return static_cast<uint16_t>(low | (high << 8));
}

[[gnu::always_inline]] inline void write_word(z80_cpu* cpu, uint16_t address, uint16_t value) {
    mem_write(cpu, address, static_cast<uint8_t>(value));
    mem_write(cpu, static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8));
}

[[gnu::always_inline]] inline void push_word(z80_cpu* cpu, uint16_t value) {
    mem_write(cpu, --cpu->sp, static_cast<uint8_t>(value >> 8));
    mem_write(cpu, --cpu->sp, static_cast<uint8_t>(value));
}

[[gnu::always_inline]] inline uint16_t pop_word(z80_cpu* cpu) {
    const uint16_t value = read_word(cpu, cpu->sp);
    cpu->sp = static_cast<uint16_t>(cpu->sp + 2);
    return value;
}

// ---- register pairs ----

inline uint16_t pair(uint8_t high, uint8_t low) {
    return static_cast<uint16_t>((high << 8) | low);
}
inline void set_pair(uint8_t& high, uint8_t& low, uint16_t value) {
    high = static_cast<uint8_t>(value >> 8);
    low = static_cast<uint8_t>(value);
}
inline uint16_t get_bc(const z80_cpu* cpu) {
    return pair(cpu->b, cpu->c);
}
inline uint16_t get_de(const z80_cpu* cpu) {
    return pair(cpu->d, cpu->e);
}
inline uint16_t get_hl(const z80_cpu* cpu) {
    return pair(cpu->h, cpu->l);
}
inline void set_bc(z80_cpu* cpu, uint16_t value) {
    set_pair(cpu->b, cpu->c, value);
}
inline void set_de(z80_cpu* cpu, uint16_t value) {
    set_pair(cpu->d, cpu->e, value);
}
inline void set_hl(z80_cpu* cpu, uint16_t value) {
    set_pair(cpu->h, cpu->l, value);
}

// HL, IX or IY as selected by the prefix (0 none, 1 DD, 2 FD).
[[gnu::always_inline]] inline uint16_t get_hlx(const z80_cpu* cpu, int index_select) {
    return index_select == 0 ? get_hl(cpu) : (index_select == 1 ? cpu->ix : cpu->iy);
}
[[gnu::always_inline]] inline void set_hlx(z80_cpu* cpu, int index_select, uint16_t value) {
    if (index_select == 0)
        set_hl(cpu, value);
    else if (index_select == 1)
        cpu->ix = value;
    else
        cpu->iy = value;
}

// The rp field: BC, DE, HL (or IX/IY), SP.
[[gnu::always_inline]] inline uint16_t get_rp(const z80_cpu* cpu, int p, int index_select) {
    switch (p) {
        case 0: return get_bc(cpu);
        case 1: return get_de(cpu);
        case 2: return get_hlx(cpu, index_select);
        default: return cpu->sp;
    }
}
[[gnu::always_inline]] inline void set_rp(z80_cpu* cpu, int p, int index_select, uint16_t value) {
    switch (p) {
        case 0: set_bc(cpu, value); break;
        case 1: set_de(cpu, value); break;
        case 2: set_hlx(cpu, index_select, value); break;
        default: cpu->sp = value; break;
    }
}

// The address of the (HL) operand: HL, or IX+d / IY+d with d read from the instruction stream (which also sets
// MEMPTR).
[[gnu::always_inline]] inline uint16_t operand_address(z80_cpu* cpu, int index_select) {
    if (index_select == 0) return get_hl(cpu);
    const auto displacement = static_cast<int8_t>(fetch_byte(cpu));
    const auto address = static_cast<uint16_t>((index_select == 1 ? cpu->ix : cpu->iy) + displacement);
    cpu->memptr = address;
    return address;
}

// Every instruction that computes flags also latches them into Q (SCF and CCF read it).
[[gnu::always_inline]] inline void set_flags(z80_cpu* cpu, uint8_t flags) {
    cpu->f = flags;
    cpu->q = flags;
}

[[gnu::always_inline]] inline bool condition_holds(uint8_t flags, int y) {
    static constexpr uint8_t condition_flag[4] = {flag_z, flag_c, flag_pv, flag_s};  // NZ/Z, NC/C, PO/PE, P/M
    const bool is_set = (flags & condition_flag[y >> 1]) != 0;
    return (y & 1) ? is_set : !is_set;
}

inline uint8_t parity_flag(uint8_t value) {
    return szp[value] & flag_pv;
}

// ---- 8-bit ALU ----

[[gnu::always_inline]] inline void alu_add(z80_cpu* cpu, uint8_t value, int carry_in) {
    const uint8_t a = cpu->a;
    const unsigned sum = a + value + carry_in;
    const auto result = static_cast<uint8_t>(sum);
    cpu->a = result;
    set_flags(cpu, sz53[result] | carry_flags_of(a ^ value ^ sum));
}

[[gnu::always_inline]] inline uint8_t alu_subtract_flags(uint8_t a, uint8_t value, int carry_in, uint8_t& result) {
    const unsigned difference = a - value - carry_in;  // bit 8 and up set on a borrow
    result = static_cast<uint8_t>(difference);
    return flag_n | carry_flags_of(a ^ value ^ difference);
}

[[gnu::always_inline]] inline void alu_sub(z80_cpu* cpu, uint8_t value, int carry_in) {
    uint8_t result;
    const uint8_t flags = alu_subtract_flags(cpu->a, value, carry_in, result);
    cpu->a = result;
    set_flags(cpu, flags | sz53[result]);
}

// CP takes bits 3 and 5 from the operand, not from the (discarded) difference.
[[gnu::always_inline]] inline void alu_cp(z80_cpu* cpu, uint8_t value) {
    uint8_t result;
    const uint8_t flags = alu_subtract_flags(cpu->a, value, 0, result);
    set_flags(cpu, flags | (sz53[result] & (flag_s | flag_z)) | (value & flags_xy));
}

[[gnu::always_inline]] inline void alu_operation(z80_cpu* cpu, int y, uint8_t value) {
    switch (y) {
        case 0: alu_add(cpu, value, 0); break;
        case 1: alu_add(cpu, value, cpu->f & flag_c); break;
        case 2: alu_sub(cpu, value, 0); break;
        case 3: alu_sub(cpu, value, cpu->f & flag_c); break;
        case 4:
            cpu->a &= value;
            set_flags(cpu, szp[cpu->a] | flag_h);
            break;
        case 5:
            cpu->a ^= value;
            set_flags(cpu, szp[cpu->a]);
            break;
        case 6:
            cpu->a |= value;
            set_flags(cpu, szp[cpu->a]);
            break;
        default: alu_cp(cpu, value); break;
    }
}

[[gnu::always_inline]] inline uint8_t alu_inc(z80_cpu* cpu, uint8_t value) {
    const auto result = static_cast<uint8_t>(value + 1);
    set_flags(cpu, (cpu->f & flag_c) | inc_flags[result]);
    return result;
}

[[gnu::always_inline]] inline uint8_t alu_dec(z80_cpu* cpu, uint8_t value) {
    const auto result = static_cast<uint8_t>(value - 1);
    set_flags(cpu, (cpu->f & flag_c) | dec_flags[result]);
    return result;
}

// CB-page rotates and shifts by y: RLC RRC RL RR SLA SRA SLL SRL. SLL shifts a 1 into bit 0 (undocumented).
[[gnu::always_inline]] inline uint8_t alu_rotate_shift(z80_cpu* cpu, int y, uint8_t value) {
    uint8_t result;
    uint8_t carry;
    switch (y) {
        case 0:
            carry = value >> 7;
            result = static_cast<uint8_t>((value << 1) | carry);
            break;
        case 1:
            carry = value & 1;
            result = static_cast<uint8_t>((value >> 1) | (carry << 7));
            break;
        case 2:
            carry = value >> 7;
            result = static_cast<uint8_t>((value << 1) | (cpu->f & flag_c));
            break;
        case 3:
            carry = value & 1;
            result = static_cast<uint8_t>((value >> 1) | ((cpu->f & flag_c) << 7));
            break;
        case 4:
            carry = value >> 7;
            result = static_cast<uint8_t>(value << 1);
            break;
        case 5:
            carry = value & 1;
            result = static_cast<uint8_t>((value >> 1) | (value & 0x80));
            break;
        case 6:
            carry = value >> 7;
            result = static_cast<uint8_t>((value << 1) | 1);
            break;
        default:
            carry = value & 1;
            result = static_cast<uint8_t>(value >> 1);
            break;
    }
    set_flags(cpu, szp[result] | carry);
    return result;
}

// BIT n: Z and P/V = bit clear, S = bit 7 tested and set, H = 1, C kept; X/Y come from `xy_source`, which is the
// register, the high byte of MEMPTR for (HL), or the high byte of IX+d.
[[gnu::always_inline]] inline void alu_bit(z80_cpu* cpu, int bit, uint8_t value, uint8_t xy_source) {
    const uint8_t tested = value & static_cast<uint8_t>(1u << bit);
    set_flags(cpu,
              static_cast<uint8_t>((cpu->f & flag_c) | flag_h | (szp[tested] & flags_szpv) | (xy_source & flags_xy)));
}

// ---- 16-bit ALU ----

[[gnu::always_inline]] inline void alu_add16(z80_cpu* cpu, int index_select, uint16_t value) {
    const uint16_t first = get_hlx(cpu, index_select);
    const unsigned sum = first + value;
    cpu->memptr = static_cast<uint16_t>(first + 1);
    set_hlx(cpu, index_select, static_cast<uint16_t>(sum));
    set_flags(cpu, static_cast<uint8_t>((cpu->f & flags_szpv) | ((sum >> 16) & flag_c) | ((sum >> 8) & flags_xy) |
                                        (((first ^ value ^ sum) >> 8) & flag_h)));
}

[[gnu::always_inline]] inline void alu_adc16(z80_cpu* cpu, uint16_t value) {
    const uint16_t first = get_hl(cpu);
    const unsigned sum = first + value + (cpu->f & flag_c);
    const auto result = static_cast<uint16_t>(sum);
    cpu->memptr = static_cast<uint16_t>(first + 1);
    set_hl(cpu, result);
    set_flags(cpu, static_cast<uint8_t>(((result >> 8) & (flag_s | flags_xy)) | (result == 0 ? flag_z : 0) |
                                        carry_flags_of((first ^ value ^ sum) >> 8)));
}

[[gnu::always_inline]] inline void alu_sbc16(z80_cpu* cpu, uint16_t value) {
    const uint16_t first = get_hl(cpu);
    const unsigned difference = first - value - (cpu->f & flag_c);
    const auto result = static_cast<uint16_t>(difference);
    cpu->memptr = static_cast<uint16_t>(first + 1);
    set_hl(cpu, result);
    set_flags(cpu, static_cast<uint8_t>(flag_n | ((result >> 8) & (flag_s | flags_xy)) | (result == 0 ? flag_z : 0) |
                                        carry_flags_of((first ^ value ^ difference) >> 8)));
}

// ---- accumulator and flag specials ----

inline void alu_daa(z80_cpu* cpu) {
    const uint8_t a = cpu->a;
    const uint8_t flags = cpu->f;
    uint8_t correction = 0;
    uint8_t carry = flags & flag_c;
    if ((flags & flag_h) || (a & 0x0F) > 9) correction = 0x06;
    if (carry || a > 0x99) {
        correction |= 0x60;
        carry = flag_c;
    }
    uint8_t half;
    if (flags & flag_n) {
        half = ((flags & flag_h) && (a & 0x0F) < 6) ? flag_h : 0;
        cpu->a = static_cast<uint8_t>(a - correction);
    } else {
        half = (a & 0x0F) > 9 ? flag_h : 0;
        cpu->a = static_cast<uint8_t>(a + correction);
    }
    set_flags(cpu, static_cast<uint8_t>(szp[cpu->a] | half | (flags & flag_n) | carry));
}

// SCF and CCF: X/Y = bits of ((Q XOR F) OR A), where Q is what the previous instruction latched. After a flag-setting
// instruction this is A alone; otherwise F OR A (measured on NMOS Z80s; FUSE tests 37_1..3, ZEXALL).
inline uint8_t scf_ccf_xy(const z80_cpu* cpu, uint8_t previous_q) {
    return static_cast<uint8_t>(((previous_q ^ cpu->f) | cpu->a) & flags_xy);
}

// ---- block instructions (ED A0-A3, A8-AB, B0-B3, B8-BB) ----

// A repeating iteration steps PC back onto the instruction and shows PC's high byte in X/Y (the CPU reuses the
// internal address latch for the jump back).
inline uint8_t block_repeat(z80_cpu* cpu, uint8_t flags) {
    cpu->pc = static_cast<uint16_t>(cpu->pc - 2);
    cpu->memptr = static_cast<uint16_t>(cpu->pc + 1);
    return static_cast<uint8_t>((flags & ~flags_xy) | ((cpu->pc >> 8) & flags_xy));
}

// y = 4 LDI, 5 LDD, 6 LDIR, 7 LDDR.
inline int block_load(z80_cpu* cpu, int y) {
    const int step = (y & 1) ? -1 : 1;
    const uint16_t hl = get_hl(cpu);
    const uint16_t de = get_de(cpu);
    const uint8_t value = mem_read(cpu, hl);
    mem_write(cpu, de, value);
    set_hl(cpu, static_cast<uint16_t>(hl + step));
    set_de(cpu, static_cast<uint16_t>(de + step));
    const auto bc = static_cast<uint16_t>(get_bc(cpu) - 1);
    set_bc(cpu, bc);
    const auto n = static_cast<uint8_t>(value + cpu->a);
    uint8_t flags = static_cast<uint8_t>((cpu->f & (flag_s | flag_z | flag_c)) | (bc != 0 ? flag_pv : 0) |
                                         (n & flag_x) | ((n & 0x02) << 4));
    int extra_cycles = 0;
    if (y >= 6 && bc != 0) {
        flags = block_repeat(cpu, flags);
        extra_cycles = z80_cycles_block_repeat_extra;
    }
    set_flags(cpu, flags);
    return extra_cycles;
}

// y = 4 CPI, 5 CPD, 6 CPIR, 7 CPDR.
inline int block_compare(z80_cpu* cpu, int y) {
    const int step = (y & 1) ? -1 : 1;
    const uint16_t hl = get_hl(cpu);
    const uint8_t value = mem_read(cpu, hl);
    set_hl(cpu, static_cast<uint16_t>(hl + step));
    const auto bc = static_cast<uint16_t>(get_bc(cpu) - 1);
    set_bc(cpu, bc);
    cpu->memptr = static_cast<uint16_t>(cpu->memptr + step);
    const auto result = static_cast<uint8_t>(cpu->a - value);
    const uint8_t half = (cpu->a ^ value ^ result) & flag_h;
    const auto n = static_cast<uint8_t>(result - (half ? 1 : 0));
    uint8_t flags = static_cast<uint8_t>((cpu->f & flag_c) | flag_n | (sz53[result] & (flag_s | flag_z)) | half |
                                         (bc != 0 ? flag_pv : 0) | (n & flag_x) | ((n & 0x02) << 4));
    int extra_cycles = 0;
    if (y >= 6 && bc != 0 && result != 0) {
        flags = block_repeat(cpu, flags);
        extra_cycles = z80_cycles_block_repeat_extra;
    }
    set_flags(cpu, flags);
    return extra_cycles;
}

// Flags of INI/IND/OUTI/OUTD and their repeating forms (B already decremented). `k` is the byte plus C+-1 (input)
// or plus L (output). The repeating forms also disturb H and P/V through the internal B+-1 the CPU computes while
// it steps PC back (David Banks' and others' measurements of NMOS Z80s).
inline int block_io_flags(z80_cpu* cpu, uint8_t value, unsigned k, bool is_repeating) {
    const uint8_t b = cpu->b;
    uint8_t flags = static_cast<uint8_t>(sz53[b] | ((value & 0x80) ? flag_n : 0) | (k > 255 ? (flag_h | flag_c) : 0) |
                                         parity_flag(static_cast<uint8_t>((k & 7) ^ b)));
    if (!is_repeating || b == 0) {
        set_flags(cpu, flags);
        return 0;
    }
    flags = block_repeat(cpu, flags);
    uint8_t parity = flags & flag_pv;
    uint8_t half = 0;
    if (flags & flag_c) {
        if (value & 0x80) {
            half = (b & 0x0F) == 0 ? flag_h : 0;
            parity ^= parity_flag(static_cast<uint8_t>((b - 1) & 7));
        } else {
            half = (b & 0x0F) == 0x0F ? flag_h : 0;
            parity ^= parity_flag(static_cast<uint8_t>((b + 1) & 7));
        }
    } else {
        parity ^= parity_flag(b & 7);
    }
    parity ^= flag_pv;
    set_flags(cpu, static_cast<uint8_t>((flags & ~(flag_h | flag_pv)) | half | parity));
    return z80_cycles_block_repeat_extra;
}

// y = 4 INI, 5 IND, 6 INIR, 7 INDR. The port is read before memory is written.
inline int block_in(z80_cpu* cpu, int y) {
    const int step = (y & 1) ? -1 : 1;
    const uint16_t bc = get_bc(cpu);
    const uint8_t value = port_in(cpu, bc);
    cpu->memptr = static_cast<uint16_t>(bc + step);
    const uint16_t hl = get_hl(cpu);
    mem_write(cpu, hl, value);
    set_hl(cpu, static_cast<uint16_t>(hl + step));
    cpu->b = static_cast<uint8_t>(cpu->b - 1);
    const unsigned k = value + static_cast<uint8_t>(cpu->c + step);
    return block_io_flags(cpu, value, k, y >= 6);
}

// y = 4 OUTI, 5 OUTD, 6 OTIR, 7 OTDR. B is decremented before BC goes on the port address.
inline int block_out(z80_cpu* cpu, int y) {
    const int step = (y & 1) ? -1 : 1;
    const uint16_t hl = get_hl(cpu);
    const uint8_t value = mem_read(cpu, hl);
    cpu->b = static_cast<uint8_t>(cpu->b - 1);
    const uint16_t bc = get_bc(cpu);
    port_out(cpu, bc, value);
    cpu->memptr = static_cast<uint16_t>(bc + step);
    set_hl(cpu, static_cast<uint16_t>(hl + step));
    const unsigned k = value + cpu->l;
    return block_io_flags(cpu, value, k, y >= 6);
}

}  // namespace z80_internal
