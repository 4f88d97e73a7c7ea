// Z80 CPU core (NMOS behaviour): decoder, executor and interrupt acceptance.
//
// Interface: core/z80.h. `z80_step` runs one instruction, one interrupt/NMI acceptance or one halt cycle, and adds
// its T-states to the CPU's counter. Memory and ports are reached only through the four callbacks of the record.
//
// Decoder: one switch per prefix page (main, CB, ED, and the DD/FD CB path) on the opcode fields x = bits 7-6,
// y = bits 5-3 (p = y >> 1, q = y & 1) and z = bits 2-0. The regular blocks (LD r,r', the ALU on A, rotates, BIT,
// RES, SET) pick their register through a byte-offset table into the record; DD and FD only change which row of that
// table is used and which 16-bit register stands for HL, so there is one decoder for HL, IX and IY.
//
// Timing model: per instruction, from the tables of core/z80_tables.h (the Zilog UM0080 counts). All bus accesses of
// an instruction happen at once, in the order opcode/prefixes, displacement, immediates, data.
//
// Undocumented behaviour modelled because ZEXALL and the FUSE test set check it: flag bits 3 (X) and 5 (Y); MEMPTR
// (WZ), which shows through BIT n,(HL) and the block instructions; the Q latch that decides X/Y of SCF and CCF; the
// flags of the interrupted block I/O instructions; SLL; the DD CB register copies; the ED mirrors.
// Not emulated: timing inside an instruction (contention, wait states), and IM 0 with a data byte other than an RST
// (it acts as RST 38h; the console's bus never supplies anything else).
//
// Checked against: ZEXDOC and ZEXALL (tests/core/z80_zex.cpp), the FUSE per-instruction tests
// (tests/core/z80_fuse.cpp), and the interrupt/timing cases of tests/core/z80_test.cpp.
#include "core/z80.h"

#include <bit>
#include <cstddef>
#include <utility>

#include "core/z80_tables.h"

static_assert(std::endian::native == std::endian::little, "IXH/IXL are addressed as bytes of the 16-bit IX field");

namespace {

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
uint8_t szp[256];
uint8_t sz53[256];
bool tables_ready = false;

// Interrupt mode set by ED 46, 4E, 56, 5E, 66, 6E, 76, 7E (indexed by y).
constexpr uint8_t im_table[8] = {0, 0, 1, 2, 0, 0, 1, 2};

void build_tables() {
    for (int value = 0; value < 256; ++value) {
        uint8_t flags = static_cast<uint8_t>(value & (flag_s | flags_xy));
        if (value == 0) flags |= flag_z;
        if (std::popcount(static_cast<unsigned>(value)) % 2 == 0) flags |= flag_pv;
        szp[value] = flags;
        sz53[value] = flags & static_cast<uint8_t>(~flag_pv);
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

inline uint8_t& reg8(z80_cpu* cpu, int index_select, int field) {
    return reinterpret_cast<uint8_t*>(cpu)[register_offset[index_select][field]];
}

// ---- bus ----

inline uint8_t mem_read(z80_cpu* cpu, uint16_t address) {
    return cpu->read(cpu->user, address);
}
inline void mem_write(z80_cpu* cpu, uint16_t address, uint8_t value) {
    cpu->write(cpu->user, address, value);
}
inline uint8_t port_in(z80_cpu* cpu, uint16_t port) {
    return cpu->in(cpu->user, port);
}
inline void port_out(z80_cpu* cpu, uint16_t port, uint8_t value) {
    cpu->out(cpu->user, port, value);
}

// R counts opcode fetches in its low 7 bits; bit 7 is only ever set by LD R,A.
inline void refresh_tick(z80_cpu* cpu) {
    cpu->r = static_cast<uint8_t>((cpu->r & 0x80) | ((cpu->r + 1) & 0x7F));
}

inline uint8_t fetch_opcode(z80_cpu* cpu) {
    refresh_tick(cpu);
    return mem_read(cpu, cpu->pc++);
}

inline uint8_t fetch_byte(z80_cpu* cpu) {
    return mem_read(cpu, cpu->pc++);
}

inline uint16_t fetch_word(z80_cpu* cpu) {
    const uint8_t low = fetch_byte(cpu);
    const uint8_t high = fetch_byte(cpu);
    return static_cast<uint16_t>(low | (high << 8));
}

inline uint16_t read_word(z80_cpu* cpu, uint16_t address) {
    const uint8_t low = mem_read(cpu, address);
    const uint8_t high = mem_read(cpu, static_cast<uint16_t>(address + 1));
    return static_cast<uint16_t>(low | (high << 8));
}

inline void write_word(z80_cpu* cpu, uint16_t address, uint16_t value) {
    mem_write(cpu, address, static_cast<uint8_t>(value));
    mem_write(cpu, static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8));
}

inline void push_word(z80_cpu* cpu, uint16_t value) {
    mem_write(cpu, --cpu->sp, static_cast<uint8_t>(value >> 8));
    mem_write(cpu, --cpu->sp, static_cast<uint8_t>(value));
}

inline uint16_t pop_word(z80_cpu* cpu) {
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
inline uint16_t get_hlx(const z80_cpu* cpu, int index_select) {
    return index_select == 0 ? get_hl(cpu) : (index_select == 1 ? cpu->ix : cpu->iy);
}
inline void set_hlx(z80_cpu* cpu, int index_select, uint16_t value) {
    if (index_select == 0)
        set_hl(cpu, value);
    else if (index_select == 1)
        cpu->ix = value;
    else
        cpu->iy = value;
}

// The rp field: BC, DE, HL (or IX/IY), SP.
inline uint16_t get_rp(const z80_cpu* cpu, int p, int index_select) {
    switch (p) {
        case 0: return get_bc(cpu);
        case 1: return get_de(cpu);
        case 2: return get_hlx(cpu, index_select);
        default: return cpu->sp;
    }
}
inline void set_rp(z80_cpu* cpu, int p, int index_select, uint16_t value) {
    switch (p) {
        case 0: set_bc(cpu, value); break;
        case 1: set_de(cpu, value); break;
        case 2: set_hlx(cpu, index_select, value); break;
        default: cpu->sp = value; break;
    }
}

// The address of the (HL) operand: HL, or IX+d / IY+d with d read from the instruction stream (which also sets
// MEMPTR).
inline uint16_t operand_address(z80_cpu* cpu, int index_select) {
    if (index_select == 0) return get_hl(cpu);
    const auto displacement = static_cast<int8_t>(fetch_byte(cpu));
    const auto address = static_cast<uint16_t>((index_select == 1 ? cpu->ix : cpu->iy) + displacement);
    cpu->memptr = address;
    return address;
}

// Every instruction that computes flags also latches them into Q (SCF and CCF read it).
inline void set_flags(z80_cpu* cpu, uint8_t flags) {
    cpu->f = flags;
    cpu->q = flags;
}

inline bool condition_holds(uint8_t flags, int y) {
    static constexpr uint8_t condition_flag[4] = {flag_z, flag_c, flag_pv, flag_s};  // NZ/Z, NC/C, PO/PE, P/M
    const bool is_set = (flags & condition_flag[y >> 1]) != 0;
    return (y & 1) ? is_set : !is_set;
}

inline uint8_t parity_flag(uint8_t value) {
    return szp[value] & flag_pv;
}

// ---- 8-bit ALU ----

inline void alu_add(z80_cpu* cpu, uint8_t value, int carry_in) {
    const uint8_t a = cpu->a;
    const unsigned sum = a + value + carry_in;
    const auto result = static_cast<uint8_t>(sum);
    cpu->a = result;
    set_flags(cpu, static_cast<uint8_t>(sz53[result] | ((sum >> 8) & flag_c) | ((a ^ value ^ result) & flag_h) |
                                        ((((a ^ ~value) & (a ^ result)) & 0x80) >> 5)));
}

inline uint8_t alu_subtract_flags(uint8_t a, uint8_t value, int carry_in, uint8_t& result) {
    const unsigned difference = a - value - carry_in;
    result = static_cast<uint8_t>(difference);
    return static_cast<uint8_t>(flag_n | ((difference >> 8) & flag_c) | ((a ^ value ^ result) & flag_h) |
                                ((((a ^ value) & (a ^ result)) & 0x80) >> 5));
}

inline void alu_sub(z80_cpu* cpu, uint8_t value, int carry_in) {
    uint8_t result;
    const uint8_t flags = alu_subtract_flags(cpu->a, value, carry_in, result);
    cpu->a = result;
    set_flags(cpu, flags | sz53[result]);
}

// CP takes bits 3 and 5 from the operand, not from the (discarded) difference.
inline void alu_cp(z80_cpu* cpu, uint8_t value) {
    uint8_t result;
    const uint8_t flags = alu_subtract_flags(cpu->a, value, 0, result);
    set_flags(cpu, flags | (sz53[result] & (flag_s | flag_z)) | (value & flags_xy));
}

inline void alu_operation(z80_cpu* cpu, int y, uint8_t value) {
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

inline uint8_t alu_inc(z80_cpu* cpu, uint8_t value) {
    const auto result = static_cast<uint8_t>(value + 1);
    set_flags(cpu, static_cast<uint8_t>((cpu->f & flag_c) | sz53[result] | ((result & 0x0F) == 0 ? flag_h : 0) |
                                        (result == 0x80 ? flag_pv : 0)));
    return result;
}

inline uint8_t alu_dec(z80_cpu* cpu, uint8_t value) {
    const auto result = static_cast<uint8_t>(value - 1);
    set_flags(cpu, static_cast<uint8_t>((cpu->f & flag_c) | flag_n | sz53[result] | ((value & 0x0F) == 0 ? flag_h : 0) |
                                        (value == 0x80 ? flag_pv : 0)));
    return result;
}

// CB-page rotates and shifts by y: RLC RRC RL RR SLA SRA SLL SRL. SLL shifts a 1 into bit 0 (undocumented).
inline uint8_t alu_rotate_shift(z80_cpu* cpu, int y, uint8_t value) {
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
inline void alu_bit(z80_cpu* cpu, int bit, uint8_t value, uint8_t xy_source) {
    const uint8_t tested = value & static_cast<uint8_t>(1u << bit);
    set_flags(cpu,
              static_cast<uint8_t>((cpu->f & flag_c) | flag_h | (szp[tested] & flags_szpv) | (xy_source & flags_xy)));
}

// ---- 16-bit ALU ----

inline void alu_add16(z80_cpu* cpu, int index_select, uint16_t value) {
    const uint16_t first = get_hlx(cpu, index_select);
    const unsigned sum = first + value;
    cpu->memptr = static_cast<uint16_t>(first + 1);
    set_hlx(cpu, index_select, static_cast<uint16_t>(sum));
    set_flags(cpu, static_cast<uint8_t>((cpu->f & flags_szpv) | ((sum >> 16) & flag_c) | ((sum >> 8) & flags_xy) |
                                        (((first ^ value ^ sum) >> 8) & flag_h)));
}

inline void alu_adc16(z80_cpu* cpu, uint16_t value) {
    const uint16_t first = get_hl(cpu);
    const unsigned sum = first + value + (cpu->f & flag_c);
    const auto result = static_cast<uint16_t>(sum);
    cpu->memptr = static_cast<uint16_t>(first + 1);
    set_hl(cpu, result);
    set_flags(cpu, static_cast<uint8_t>(((result >> 8) & (flag_s | flags_xy)) | (result == 0 ? flag_z : 0) |
                                        ((sum >> 16) & flag_c) | (((first ^ value ^ sum) >> 8) & flag_h) |
                                        (((~(first ^ value) & (first ^ result)) & 0x8000) >> 13)));
}

inline void alu_sbc16(z80_cpu* cpu, uint16_t value) {
    const uint16_t first = get_hl(cpu);
    const unsigned difference = first - value - (cpu->f & flag_c);
    const auto result = static_cast<uint16_t>(difference);
    cpu->memptr = static_cast<uint16_t>(first + 1);
    set_hl(cpu, result);
    set_flags(cpu, static_cast<uint8_t>(flag_n | ((result >> 8) & (flag_s | flags_xy)) | (result == 0 ? flag_z : 0) |
                                        ((difference >> 16) & flag_c) | (((first ^ value ^ result) >> 8) & flag_h) |
                                        ((((first ^ value) & (first ^ result)) & 0x8000) >> 13)));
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

// ---- prefix pages ----

// CB xx: rotates/shifts, BIT, RES, SET on r or (HL).
int execute_cb(z80_cpu* cpu) {
    const uint8_t op = fetch_opcode(cpu);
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

// DD CB d xx / FD CB d xx: the displacement comes before the opcode and neither fetch counts in R. Rotates, RES and
// SET store into memory and, when z is not 6, also into the plain register z (the undocumented copy forms).
// Returns the T-states after the index prefix.
int execute_index_cb(z80_cpu* cpu, int index_select) {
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
int execute_ed(z80_cpu* cpu) {
    const uint8_t op = fetch_opcode(cpu);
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
                cpu->pc = pop_word(cpu);
                cpu->memptr = cpu->pc;
                break;
            case 6: cpu->im = im_table[y]; break;
            default:
                switch (y) {
                    case 0: cpu->i = cpu->a; break;  // LD I,A
                    case 1: cpu->r = cpu->a; break;  // LD R,A
                    case 2:                          // LD A,I
                    case 3:                          // LD A,R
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

// One instruction from the opcode fetch on; returns its T-states.
int execute_instruction(z80_cpu* cpu) {
    uint8_t previous_q = cpu->q;
    cpu->q = 0;
    uint8_t op = fetch_opcode(cpu);
    int index_select = 0;
    int cycles = 0;
    // DD/FD: the last prefix decides. Each extra prefix costs a fetch and computes no flags.
    while (op == 0xDD || op == 0xFD)
        [[unlikely]] {
            index_select = (op == 0xDD) ? 1 : 2;
            cycles += 4;
            previous_q = 0;
            op = fetch_opcode(cpu);
        }
    if (op == 0xCB) {
        if (index_select == 0) return execute_cb(cpu);
        return cycles + execute_index_cb(cpu, index_select);
    }
    if (op == 0xED) return cycles + execute_ed(cpu);
    cycles += index_select ? z80_cycles_index[op] - 4 : z80_cycles_main[op];

    const int y = (op >> 3) & 7;
    const int z = op & 7;

    // x = 1: LD r,r' and HALT. With an index prefix an (IX+d) operand pairs with the plain H/L.
    if ((op & 0xC0) == 0x40) {
        if (op == 0x76) {
            cpu->halted = 1;
        } else if (z == 6) {
            const uint16_t address = operand_address(cpu, index_select);
            reg8(cpu, 0, y) = mem_read(cpu, address);
        } else if (y == 6) {
            const uint16_t address = operand_address(cpu, index_select);
            mem_write(cpu, address, reg8(cpu, 0, z));
        } else {
            reg8(cpu, index_select, y) = reg8(cpu, index_select, z);
        }
        return cycles;
    }
    // x = 2: ALU A,r.
    if ((op & 0xC0) == 0x80) {
        const uint8_t value = z == 6 ? mem_read(cpu, operand_address(cpu, index_select)) : reg8(cpu, index_select, z);
        alu_operation(cpu, y, value);
        return cycles;
    }

    const int p = y >> 1;
    switch (op) {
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
                cycles += z80_cycles_taken_extra[op];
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
            if (condition_holds(cpu->f, y - 4)) {
                cpu->pc = static_cast<uint16_t>(cpu->pc + displacement);
                cpu->memptr = cpu->pc;
                cycles += z80_cycles_taken_extra[op];
            }
            break;
        }
        case 0x01:
        case 0x11:
        case 0x21:
        case 0x31:  // LD rp,nn
            set_rp(cpu, p, index_select, fetch_word(cpu));
            break;
        case 0x09:
        case 0x19:
        case 0x29:
        case 0x39:  // ADD HL,rp
            alu_add16(cpu, index_select, get_rp(cpu, p, index_select));
            break;
        case 0x02:
        case 0x12: {  // LD (BC),A / LD (DE),A
            const uint16_t address = p == 0 ? get_bc(cpu) : get_de(cpu);
            mem_write(cpu, address, cpu->a);
            cpu->memptr = static_cast<uint16_t>((cpu->a << 8) | ((address + 1) & 0xFF));
            break;
        }
        case 0x0A:
        case 0x1A: {  // LD A,(BC) / LD A,(DE)
            const uint16_t address = p == 0 ? get_bc(cpu) : get_de(cpu);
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
            set_rp(cpu, p, index_select, static_cast<uint16_t>(get_rp(cpu, p, index_select) + 1));
            break;
        case 0x0B:
        case 0x1B:
        case 0x2B:
        case 0x3B:  // DEC rp
            set_rp(cpu, p, index_select, static_cast<uint16_t>(get_rp(cpu, p, index_select) - 1));
            break;
        case 0x04:
        case 0x0C:
        case 0x14:
        case 0x1C:
        case 0x24:
        case 0x2C:
        case 0x3C: {  // INC r
            uint8_t& target = reg8(cpu, index_select, y);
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
            uint8_t& target = reg8(cpu, index_select, y);
            target = alu_dec(cpu, target);
            break;
        }
        case 0x34:
        case 0x35: {  // INC (HL) / DEC (HL): one read, one write
            const uint16_t address = operand_address(cpu, index_select);
            const uint8_t value = mem_read(cpu, address);
            mem_write(cpu, address, z == 4 ? alu_inc(cpu, value) : alu_dec(cpu, value));
            break;
        }
        case 0x06:
        case 0x0E:
        case 0x16:
        case 0x1E:
        case 0x26:
        case 0x2E:
        case 0x3E:  // LD r,n
            reg8(cpu, index_select, y) = fetch_byte(cpu);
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
            if (condition_holds(cpu->f, y)) {
                cpu->pc = pop_word(cpu);
                cpu->memptr = cpu->pc;
                cycles += z80_cycles_taken_extra[op];
            }
            break;
        case 0xC1:
        case 0xD1:
        case 0xE1:  // POP rp2 (BC, DE, HL)
            set_rp(cpu, p, index_select, pop_word(cpu));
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
            if (condition_holds(cpu->f, y)) cpu->pc = target;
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
            break;
        case 0xFB:  // EI: interrupts wait one more instruction
            cpu->iff1 = cpu->iff2 = 1;
            cpu->ei_shadow = 1;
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
            if (condition_holds(cpu->f, y)) {
                push_word(cpu, cpu->pc);
                cpu->pc = target;
                cycles += z80_cycles_taken_extra[op];
            }
            break;
        }
        case 0xC5:
        case 0xD5:
        case 0xE5:  // PUSH rp2 (BC, DE, HL)
            push_word(cpu, get_rp(cpu, p, index_select));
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
            alu_operation(cpu, y, fetch_byte(cpu));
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
            cpu->pc = static_cast<uint16_t>(y * 8);
            cpu->memptr = cpu->pc;
            break;
        default: break;  // every opcode is covered above; prefixes were handled before the switch
    }
    return cycles;
}

// Accepts the maskable interrupt in the current mode; returns its T-states.
int accept_interrupt(z80_cpu* cpu) {
    cpu->halted = 0;
    cpu->iff1 = cpu->iff2 = 0;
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

// The uncommon path of z80_step: an NMI is latched or the IRQ line is up with interrupts enabled.
int step_with_interrupt_request(z80_cpu* cpu) {
    if (cpu->nmi_pending) return accept_nmi(cpu);
    if (!cpu->ei_shadow) return accept_interrupt(cpu);
    cpu->ei_shadow = 0;
    return cpu->halted ? halt_cycle(cpu) : execute_instruction(cpu);
}

}  // namespace

void z80_reset(z80_cpu* cpu) {
    if (!tables_ready) build_tables();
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
}

void z80_nmi(z80_cpu* cpu) {
    cpu->nmi_pending = 1;
}

void z80_set_irq(z80_cpu* cpu, int level, uint8_t data) {
    cpu->irq_line = level != 0 ? 1 : 0;
    cpu->irq_data = data;
}

int z80_step(z80_cpu* cpu) {
    if (!tables_ready) [[unlikely]]
        build_tables();
    int cycles;
    // One combined test: nothing to accept in the common case.
    if ((cpu->nmi_pending | (cpu->irq_line & cpu->iff1)) == 0) [[likely]] {
        cpu->ei_shadow = 0;
        cycles = cpu->halted ? halt_cycle(cpu) : execute_instruction(cpu);
    } else {
        cycles = step_with_interrupt_request(cpu);
    }
    cpu->tstates += static_cast<uint64_t>(cycles);
    return cycles;
}
