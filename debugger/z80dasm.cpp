// Z80 disassembler (see z80dasm.h). Decoding follows the x/y/z/p/q fields of the opcode, as the CPU's own decoder
// does (core/z80.cpp): x = bits 7-6, y = bits 5-3, z = bits 2-0, p = y >> 1, q = y & 1.
//
// Prefix runs: the CPU takes DD DD 21 nn nn as one 18-T-state LD IX,nn and FD DD 21 nn nn as LD IX,nn too (the last
// prefix decides), and DD ED xx as the ED instruction. Showing the extra prefix as a one-byte "NOP*" would put the listing's instruction
// boundaries where the CPU has none, so the whole run is one instruction here and the ignored prefixes follow the text.
#include "debugger/z80dasm.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// Turns the bytes at an address into one instruction's text, length, target and flags.
// z80_disassemble_n consumes the prefix run and hands the opcode to one of four page methods of a
// decoder, which fetch operands through next() and leave their result in text, target and flags.
// They share pos, which ends up as the instruction length, and index, which must be set before a
// page method runs because the operand helpers choose HL, IX or IY from it. The record is filled
// last, with any ignored prefixes named after the text.
constexpr const char* reg8_names[8] = {"B", "C", "D", "E", "H", "L", "(HL)", "A"};
constexpr const char* pair_names[4] = {"BC", "DE", "HL", "SP"};
constexpr const char* pair2_names[4] = {"BC", "DE", "HL", "AF"};
constexpr const char* condition_names[8] = {"NZ", "Z", "NC", "C", "PO", "PE", "P", "M"};
// The separator is part of the entry, so the operand follows directly: C6 05 gives "ADD A," plus
// "$05", FE 05 gives "CP " plus "$05".
constexpr const char* alu_names[8] = {"ADD A,", "ADC A,", "SUB ", "SBC A,", "AND ", "XOR ", "OR ", "CP "};
constexpr const char* rotate_names[8] = {"RLC", "RRC", "RL", "RR", "SLA", "SRA", "SLL", "SRL"};
constexpr const char* accumulator_names[8] = {"RLCA", "RRCA", "RLA", "RRA", "DAA", "CPL", "SCF", "CCF"};
constexpr const char* im_names[8] = {"0", "0/1", "1", "2", "0", "0/1", "1", "2"};
constexpr const char* block_names[16] = {"LDI",  "CPI",  "INI",  "OUTI", "LDD",  "CPD",  "IND",  "OUTD",
                                         "LDIR", "CPIR", "INIR", "OTIR", "LDDR", "CPDR", "INDR", "OTDR"};

bool is_index_prefix(uint8_t b) { return b == 0xDD || b == 0xFD; }

// Good for one instruction: pos, index and the displacement are never reset, so the next
// instruction needs a new object.
struct decoder {
    const uint8_t* bytes;
    int count;
    int pos = 0;
    int index = 0;          // 0 HL, 1 IX, 2 IY
    bool has_displacement = false;
    int8_t displacement = 0;
    char text[64] = {};
    uint16_t target = 0;
    uint8_t flags = 0;

    // Past the window this yields 0 but still advances pos, so the length counts the bytes the
    // instruction needs. The single byte 21 gives LD HL,$0000 with length 3.
    uint8_t next() {
        const uint8_t b = pos < count ? bytes[pos] : 0;
        ++pos;
        return b;
    }
    // The low byte has its own statement because the operands of | have no fixed evaluation order.
    // Bytes 34 12 give $1234.
    uint16_t next_word() {
        const uint8_t lo = next();
        return static_cast<uint16_t>(lo | next() << 8);
    }
    void put(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
    }
    const char* hl() const { return index == 0 ? "HL" : index == 1 ? "IX" : "IY"; }
    // The indexed operand text; the displacement byte is read once, where the CPU fetches it.
    const char* indexed(char* buffer, size_t size) {
        // The first call consumes the next byte as d and later calls reuse it. Callers must
        // therefore ask for this operand before they fetch an immediate or the opcode of an
        // indexed CB instruction.
        if (!has_displacement) {
            displacement = static_cast<int8_t>(next());
            has_displacement = true;
        }
        // %+d writes the sign itself: 05 gives (IX+5), FB gives (IX-5).
        std::snprintf(buffer, size, "(I%c%+d)", index == 1 ? 'X' : 'Y', displacement);
        return buffer;
    }
    // r[i] under the index substitutions; `plain_hl` keeps H and L when the instruction also has an (IX+d) operand.
    const char* reg8(int i, char* buffer, size_t size, bool plain_hl = false) {
        // Codes 4, 5 and 6 are H, L and (HL), the ones an index prefix changes. Table names leave
        // the buffer unwritten, so callers must use the returned pointer.
        if (index == 0 || (i != 4 && i != 5 && i != 6)) return reg8_names[i];
        if (i == 6) return indexed(buffer, size);
        if (plain_hl) return reg8_names[i];
        std::snprintf(buffer, size, "I%c%c", index == 1 ? 'X' : 'Y', i == 4 ? 'H' : 'L');
        return buffer;
    }
    const char* pair(int p) const { return p == 2 ? hl() : pair_names[p]; }
    const char* pair2(int p) const { return p == 2 ? hl() : pair2_names[p]; }
    // next() runs first, so pos already covers prefixes, opcode and displacement, and address +
    // pos is the following instruction. At $8000, bytes 18 FE give pos 2 and d = -2, so the target
    // is $8000; the cast wraps at 64K.
    uint16_t relative_target(uint16_t address) {
        const int8_t d = static_cast<int8_t>(next());
        return static_cast<uint16_t>(address + pos + d);
    }

    void main_page(uint16_t address, uint8_t op);
    void cb_page();
    void index_cb_page();
    void ed_page();
};

void decoder::main_page(uint16_t address, uint8_t op) {
    const int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
    char a[24], b[24];
    switch (x) {
        case 0:
            switch (z) {
                case 0:
                    if (y == 0) put("NOP");
                    else if (y == 1) put("EX AF,AF'");
                    else {
                        target = relative_target(address);
                        if (y == 2) {
                            flags = Z80DASM_JUMP | Z80DASM_CONDITIONAL | Z80DASM_RELATIVE;
                            put("DJNZ $%04X", target);
                        } else if (y == 3) {
                            flags = Z80DASM_JUMP | Z80DASM_RELATIVE;
                            put("JR $%04X", target);
                        } else {
                            // Relative jumps can test just the first four conditions, hence y - 4:
                            // opcode 28 has y = 5 and gives JR Z.
                            flags = Z80DASM_JUMP | Z80DASM_CONDITIONAL | Z80DASM_RELATIVE;
                            put("JR %s,$%04X", condition_names[y - 4], target);
                        }
                    }
                    return;
                case 1:
                    if (q == 0) put("LD %s,$%04X", pair(p), next_word());
                    else put("ADD %s,%s", hl(), pair(p));
                    return;
                case 2:
                    switch (y) {
                        case 0: put("LD (BC),A"); return;
                        case 1: put("LD A,(BC)"); return;
                        case 2: put("LD (DE),A"); return;
                        case 3: put("LD A,(DE)"); return;
                        case 4: put("LD ($%04X),%s", next_word(), hl()); return;
                        case 5: { const uint16_t nn = next_word(); put("LD %s,($%04X)", hl(), nn); return; }
                        case 6: put("LD ($%04X),A", next_word()); return;
                        default: put("LD A,($%04X)", next_word()); return;
                    }
                case 3: put("%s %s", q == 0 ? "INC" : "DEC", pair(p)); return;
                case 4: put("INC %s", reg8(y, a, sizeof a)); return;
                case 5: put("DEC %s", reg8(y, a, sizeof a)); return;
                case 6: {
                    const char* destination = reg8(y, a, sizeof a);  // (IX+d): d comes before n
                    put("LD %s,$%02X", destination, next());
                    return;
                }
                default: put("%s", accumulator_names[y]); return;
            }
        case 1:
            // This slot would be LD (HL),(HL). It must be tested first, since under a prefix reg8
            // would consume a displacement byte that HALT does not have.
            if (y == 6 && z == 6) {
                flags = Z80DASM_HALT;
                put("HALT");
            } else {
                // With a memory operand the prefix changes that operand alone: DD 66 05 is LD
                // H,(IX+5). Without one both sides change, so DD 65 is LD IXH,IXL, and two buffers
                // keep the names apart.
                const bool has_memory = y == 6 || z == 6;
                const char* destination = reg8(y, a, sizeof a, has_memory);
                const char* source = reg8(z, b, sizeof b, has_memory);
                put("LD %s,%s", destination, source);
            }
            return;
        case 2: put("%s%s", alu_names[y], reg8(z, a, sizeof a)); return;
        default: break;
    }
    switch (z) {
        case 0:
            flags = Z80DASM_RETURN | Z80DASM_CONDITIONAL;
            put("RET %s", condition_names[y]);
            return;
        case 1:
            // JP (HL) is flagged as a jump but leaves target 0, because its address is in a
            // register.
            if (q == 0) put("POP %s", pair2(p));
            else if (p == 0) { flags = Z80DASM_RETURN; put("RET"); }
            else if (p == 1) put("EXX");
            else if (p == 2) { flags = Z80DASM_JUMP; put("JP (%s)", hl()); }
            else put("LD SP,%s", hl());
            return;
        case 2:
            target = next_word();
            flags = Z80DASM_JUMP | Z80DASM_CONDITIONAL;
            put("JP %s,$%04X", condition_names[y], target);
            return;
        case 3:
            switch (y) {
                case 0: target = next_word(); flags = Z80DASM_JUMP; put("JP $%04X", target); return;
                case 2: put("OUT ($%02X),A", next()); return;
                case 3: put("IN A,($%02X)", next()); return;
                case 4: put("EX (SP),%s", hl()); return;
                // Index prefixes do not affect this opcode on the Z80, so HL is written out
                // instead of hl().
                case 5: put("EX DE,HL"); return;
                case 6: put("DI"); return;
                case 7: put("EI"); return;
                default: return;  // CB: handled before
            }
        case 4:
            target = next_word();
            flags = Z80DASM_CALL | Z80DASM_CONDITIONAL;
            put("CALL %s,$%04X", condition_names[y], target);
            return;
        case 5:
            if (q == 0) put("PUSH %s", pair2(p));
            else { target = next_word(); flags = Z80DASM_CALL; put("CALL $%04X", target); }  // only p = 0 reaches here
            return;
        case 6: put("%s$%02X", alu_names[y], next()); return;
        default:
            // The restart address is y times 8: FF has y = 7 and gives RST $38. It counts as a
            // call because it pushes a return address.
            target = static_cast<uint16_t>(y * 8);
            flags = Z80DASM_CALL;
            put("RST $%02X", y * 8);
            return;
    }
}

void decoder::cb_page() {
    const uint8_t op = next();
    const int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
    if (x == 0) put("%s %s", rotate_names[y], reg8_names[z]);
    else put("%s %d,%s", x == 1 ? "BIT" : x == 2 ? "RES" : "SET", y, reg8_names[z]);
}

// DD CB d op / FD CB d op: the displacement comes before the opcode.
void decoder::index_cb_page() {
    char operand[24];
    indexed(operand, sizeof operand);
    const uint8_t op = next();
    const int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
    // The operation works on memory in either case. With z other than 6 the result is also copied
    // to that register, shown last: after DD CB 05, opcode 00 gives RLC (IX+5),B and 06 gives RLC
    // (IX+5).
    if (x == 0) {
        if (z == 6) put("%s %s", rotate_names[y], operand);
        else put("%s %s,%s", rotate_names[y], operand, reg8_names[z]);
    } else if (x == 1) {
        // BIT writes nothing back, so z makes no difference and is not shown.
        put("BIT %d,%s", y, operand);
    } else {
        const char* name = x == 2 ? "RES" : "SET";
        if (z == 6) put("%s %d,%s", name, y, operand);
        else put("%s %d,%s,%s", name, y, operand, reg8_names[z]);
    }
}

void decoder::ed_page() {
    const uint8_t op = next();
    const int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
    if (x == 1) {
        switch (z) {
            // Register code 6 does not mean (HL) on this page, so both directions need their own
            // text.
            case 0: if (y == 6) put("IN (C)"); else put("IN %s,(C)", reg8_names[y]); return;
            case 1: if (y == 6) put("OUT (C),0"); else put("OUT (C),%s", reg8_names[y]); return;
            case 2: put("%s HL,%s", q ? "ADC" : "SBC", pair_names[p]); return;
            case 3: {
                const uint16_t nn = next_word();
                if (q) put("LD %s,($%04X)", pair_names[p], nn);
                else put("LD ($%04X),%s", nn, pair_names[p]);
                return;
            }
            case 4: put("NEG"); return;
            case 5: flags = Z80DASM_RETURN; put(y == 1 ? "RETI" : "RETN"); return;
            case 6: put("IM %s", im_names[y]); return;
            default: {
                constexpr const char* names[8] = {"LD I,A", "LD R,A", "LD A,I", "LD A,R", "RRD", "RLD", "NOP*", "NOP*"};
                put("%s", names[y]);
                return;
            }
        }
    }
    // ED B0 has x = 2, y = 6, z = 0, which gives index 8, LDIR. Rows y = 6 and 7 are the repeating
    // forms.
    if (x == 2 && y >= 4 && z <= 3) {
        if (y >= 6) flags = Z80DASM_BLOCK_REPEAT;
        put("%s", block_names[(y - 4) * 4 + z]);
        return;
    }
    put("NOP*");
}

int count_prefixes(const uint8_t* bytes, int count) {
    int n = 0;
    while (n < count && is_index_prefix(bytes[n])) ++n;
    return n;
}

}  // namespace

// At most four bytes follow the prefixes, as in ED 43 nn nn. DD DD 21 34 gives 6. If the given
// bytes are all prefixes the run may go on, so ask again with more bytes until the answer no
// longer exceeds count.
int z80dasm_window_needed(const uint8_t* bytes, int count) {
    return 4 + count_prefixes(bytes, count);
}

int z80_disassemble_n(z80dasm_insn* out, uint16_t address, const uint8_t* bytes, int count) {
    decoder d{bytes, count < 0 ? 0 : count};
    int prefixes = 0;
    uint8_t last_prefix = 0;
    // Looks before consuming; the end of the window reads as 0, which is no prefix, so the loop
    // stops there at the latest.
    while (is_index_prefix(d.pos < d.count ? d.bytes[d.pos] : 0)) {
        last_prefix = d.next();
        ++prefixes;
    }
    int ignored = prefixes > 0 ? prefixes - 1 : 0;
    const uint8_t op = d.next();
    if (prefixes > 0 && op != 0xED) d.index = last_prefix == 0xDD ? 1 : 2;
    if (op == 0xCB) {
        if (d.index) d.index_cb_page();
        else d.cb_page();
    } else if (op == 0xED) {
        ignored = prefixes;  // the ED page ignores index prefixes
        d.ed_page();
    } else {
        d.main_page(address, op);
    }

    std::memset(out, 0, sizeof *out);
    out->address = address;
    // Saturates because the field is one byte: a length of 256 would wrap to 0 and stall a caller
    // that steps by it.
    out->length = static_cast<uint8_t>(d.pos > 255 ? 255 : d.pos);
    for (int i = 0; i < Z80DASM_MAX_BYTES && i < d.pos; ++i) out->bytes[i] = i < d.count ? d.bytes[i] : 0;
    out->target = d.target;
    out->flags = d.flags;
    char suffix[24] = "";
    // A single ignored prefix is necessarily the first byte, so bytes[0] names it: FD DD 21 nn nn
    // ends in " (+FD)".
    if (ignored == 1) std::snprintf(suffix, sizeof suffix, " (+%02X)", bytes[0]);
    else if (ignored > 1) std::snprintf(suffix, sizeof suffix, " (+%d prefixes)", ignored);
    // Truncation is by hand: every text fits in 31 characters, but the compiler cannot see that.
    size_t length = 0;
    for (const char* part : {static_cast<const char*>(d.text), static_cast<const char*>(suffix)})
        for (; *part && length + 1 < sizeof out->text; ++part) out->text[length++] = *part;
    out->text[length] = '\0';
    return out->length;
}

int z80_disassemble(z80dasm_insn* out, uint16_t address, const uint8_t bytes[4]) {
    return z80_disassemble_n(out, address, bytes, 4);
}
