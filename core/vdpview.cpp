// VDP describer, text half: the mode and table layout of a TMS9928A snapshot, register and status descriptions, the
// whole-chip report, the VRAM hex dump and the VRAM poke parser. The images are in vdpview_render.cpp.
//
// Registers described: R0 (M3, EXTVID), R1 (16K, display enable, IE, M1, M2, sprite size and magnification),
// R2-R6 (table bases), R7 (text foreground and backdrop), and the status byte (F, 5S, C, fifth-sprite number).
//
// Mode rule: the chip's data manual defines only one of M1, M2, M3 at a time. Where two or more are set the renderer
// (tms9928a.cpp) lets M1 win over M2 and M2 over M3, but the picture is then not what the real chip shows, so the
// describer calls such a mode "undefined" and lays its tables out as Graphics I.
//
// Timing: none. Pure functions over a snapshot, called by the inspector on demand.
//
// Checked against: TMS9918A/TMS9928A/TMS9929A data manual (SPPU004), section 2 (registers, table sizes, the Graphics
// II address masks formed from R3 and R4).
#include "core/vdpview.h"

#include <cstdarg>
#include <cstdio>

namespace {

constexpr uint8_t R0_M3 = 0x02;
constexpr uint8_t R0_EXTVID = 0x01;
constexpr uint8_t R1_16K = 0x80;
constexpr uint8_t R1_DISPLAY = 0x40;
constexpr uint8_t R1_IE = 0x20;
constexpr uint8_t R1_M1 = 0x10;
constexpr uint8_t R1_M2 = 0x08;
constexpr uint8_t R1_SIZE = 0x02;
constexpr uint8_t R1_MAG = 0x01;
constexpr uint8_t STATUS_F = 0x80;
constexpr uint8_t STATUS_5S = 0x40;
constexpr uint8_t STATUS_C = 0x20;
constexpr uint8_t STATUS_SPRITE_NUMBER = 0x1F;

constexpr uint16_t NAME_TABLE_BYTES = 768;       // 32 x 24 names
constexpr uint16_t TEXT_NAME_TABLE_BYTES = 960;  // 40 x 24 names
// Each byte colours eight consecutive patterns, so 32 bytes cover all 256.
constexpr uint16_t GRAPHICS_I_COLOR_BYTES = 32;
// 256 patterns of 8 bytes each.
constexpr uint16_t PATTERN_TABLE_BYTES = 2048;
constexpr uint16_t GRAPHICS_II_TABLE_BYTES = 6144;  // three 2 KiB banks, one per screen third
constexpr uint16_t MULTICOLOR_PATTERN_BYTES = 1536;
// 32 sprites of 4 bytes each.
constexpr uint16_t SPRITE_ATTRIBUTE_BYTES = 128;
constexpr uint16_t SPRITE_PATTERN_BYTES = 2048;
constexpr uint16_t VRAM_MASK = 0x3FFF;
constexpr int HEX_BYTES_PER_ROW = 16;

// Indexed by the mode value that mode_of returns, so the order must follow the COLECOVDP_ mode
// constants.
constexpr const char* MODE_NAMES[] = {"Graphics I", "Graphics II", "Multicolor", "Text", "undefined"};
constexpr const char* REGISTER_NAMES[] = {"Mode / EXTVID",     "Mode / control",    "Name table",      "Color table",
                                          "Pattern generator", "Sprite attributes", "Sprite patterns", "Colors"};
constexpr const char* COLOR_NAMES[] = {
    "Transparent", "Black",     "Medium Green", "Light Green",  "Dark Blue",  "Light Blue", "Dark Red", "Cyan",
    "Medium Red",  "Light Red", "Dark Yellow",  "Light Yellow", "Dark Green", "Magenta",    "Gray",     "White"};

// Appends formatted text to a caller's buffer, cutting at size - 1 and keeping it terminated.
struct text_out {
    // May be null, or size may be zero or less; text_add then writes nothing and length stays 0.
    char* buf;
    int size;
    // Characters written so far, without the terminator. It never exceeds size - 1, so buf +
    // length is where the next piece goes.
    int length;
};

// Terminates the buffer at once, so a describer that returns early on a null snapshot still leaves
// an empty string behind.
text_out text_begin(char* buf, int size) {
    text_out out{buf, size, 0};
    if (buf != nullptr && size > 0) buf[0] = '\0';
    return out;
}

// Appends at the current end and moves length by what really fitted. Once the buffer is full,
// further calls do nothing, so callers can chain calls without checking each one. The format
// attribute lets the compiler check arguments against the format string.
__attribute__((format(printf, 2, 3))) void text_add(text_out* out, const char* format, ...) {
    if (out->buf == nullptr || out->size <= 0 || out->length >= out->size - 1) return;
    // Counts the terminator's place too, as vsnprintf expects.
    const int room = out->size - out->length;
    va_list args;
    va_start(args, format);
    const int wanted = std::vsnprintf(out->buf + out->length, static_cast<size_t>(room), format, args);
    va_end(args);
    // vsnprintf reports an encoding error with a negative result; the text is cut back to what was
    // there before this call.
    if (wanted < 0) {
        out->buf[out->length] = '\0';
        return;
    }
    // vsnprintf returns the length it wanted, not the length it wrote. With size 10 and length 6,
    // room is 4: adding "hello" wants 5 but stores 3 characters, so length becomes 9, which is
    // full.
    out->length += wanted < room ? wanted : room - 1;
}

// Reduces a masked bit to exactly 0 or 1, so mode_of can add the results up and the reports can
// print them with %d.
int bit(uint8_t value, uint8_t mask) {
    return (value & mask) != 0 ? 1 : 0;
}

int mode_of(const uint8_t regs[8]) {
    const int m1 = bit(regs[1], R1_M1);
    const int m2 = bit(regs[1], R1_M2);
    const int m3 = bit(regs[0], R0_M3);
    // Must come before the single-bit tests, or a combination would be reported as its first
    // matching mode. R1 = $18 sets M1 and M2, the sum is 2, and the mode is undefined.
    if (m1 + m2 + m3 >= 2) return COLECOVDP_UNDEFINED;
    if (m1) return COLECOVDP_TEXT;
    if (m2) return COLECOVDP_MULTICOLOR;
    if (m3) return COLECOVDP_GRAPHICS_II;
    return COLECOVDP_GRAPHICS_I;
}

// "$%04X, %u bytes" with the Graphics II index mask when the table has one.
void add_table_text(text_out* out, const colecovdp_table& table) {
    text_add(out, "$%04X, %u bytes", table.base, table.size);
    // Zero stands for "no mask". A Graphics II mask can't be zero, because its low bits are always
    // ORed in.
    if (table.mask != 0) text_add(out, ", index mask $%03X", table.mask);
}

// The register still holds a base although the mode ignores it, so the base is shown without a
// size.
void add_unused_text(text_out* out, const colecovdp_table& table) {
    text_add(out, "$%04X (unused in this mode)", table.base);
}

// Takes decoded values from t and the raw mode bits from the snapshot; t must come from the same
// snapshot. An index outside 0 to 7 adds nothing.
void add_register_text(text_out* out, const colecovdp_snapshot* snap, const colecovdp_tables& t, int index) {
    const uint8_t* r = snap->regs;
    const bool text_mode = t.mode == COLECOVDP_TEXT;
    switch (index) {
        case 0: text_add(out, "M3=%d  EXTVID %s", bit(r[0], R0_M3), t.extvid ? "on" : "off"); break;
        case 1:
            text_add(out, "%s, display %s, VBlank IRQ %s, M1=%d M2=%d, ", t.vram_16k ? "16K" : "4K",
                     t.display_on ? "on" : "BLANKED", t.irq_enable ? "on" : "off", bit(r[1], R1_M1), bit(r[1], R1_M2));
            if (text_mode) {
                text_add(out, "no sprites in this mode");
            } else {
                text_add(out, "sprites %s%s", t.sprite_size ? "16x16" : "8x8", t.magnified ? ", magnified" : "");
            }
            break;
        case 2: add_table_text(out, t.name_table); break;
        case 3:
            // Size 0 marks a color table the mode doesn't use, which is the case in Multicolor and
            // Text.
            if (t.color_table.size == 0) {
                add_unused_text(out, t.color_table);
            } else {
                add_table_text(out, t.color_table);
            }
            break;
        case 4: add_table_text(out, t.pattern_generator); break;
        case 5:
            if (text_mode) {
                add_unused_text(out, t.sprite_attributes);
            } else {
                add_table_text(out, t.sprite_attributes);
            }
            break;
        case 6:
            if (text_mode) {
                add_unused_text(out, t.sprite_patterns);
            } else {
                add_table_text(out, t.sprite_patterns);
            }
            break;
        case 7:
            // The upper half of R7 is described only in Text mode, the one mode that draws with
            // it.
            if (text_mode) {
                text_add(out, "text FG %u (%s), backdrop %u (%s)", t.text_foreground,
                         colecovdp_color_name(t.text_foreground), t.backdrop, colecovdp_color_name(t.backdrop));
            } else {
                text_add(out, "backdrop %u (%s)", t.backdrop, colecovdp_color_name(t.backdrop));
            }
            break;
        default: break;
    }
}

void add_status_text(text_out* out, uint8_t status) {
    text_add(out, "F=%d (VBlank IRQ %s)  5S=%d  C=%d  5th/last sprite %u", bit(status, STATUS_F),
             bit(status, STATUS_F) ? "pending" : "clear", bit(status, STATUS_5S), bit(status, STATUS_C),
             static_cast<unsigned>(status & STATUS_SPRITE_NUMBER));
}

bool is_separator(char c) {
    return c == ' ' || c == '\t' || c == ',';
}

// Returns -1 for anything but a hex digit, the terminating zero included, so digit loops stop at
// the end of the string.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The terminating zero is not a separator, so this can't run past the end.
const char* skip_separators(const char* p) {
    while (is_separator(*p))
        ++p;
    return p;
}

}  // namespace

// Decodes the registers in two steps: first the bases and sizes common to the modes, then the
// switch overrides what the current mode changes. A size of 0 tells the report that a table is
// unused.
void colecovdp_get_tables(const colecovdp_snapshot* snap, colecovdp_tables* out) {
    if (out == nullptr) return;
    *out = colecovdp_tables{};
    // Set before the null check so that a missing snapshot still yields a printable mode name.
    out->mode_name = MODE_NAMES[COLECOVDP_GRAPHICS_I];
    if (snap == nullptr) return;
    const uint8_t* r = snap->regs;
    const int mode = mode_of(r);
    out->mode = mode;
    out->mode_name = MODE_NAMES[mode];

    // The masks keep each base inside 16 KiB: the largest name base is $0F * $400 = $3C00. R3
    // needs no mask, since $FF * $40 = $3FC0.
    const auto name_base = static_cast<uint16_t>((r[2] & 0x0F) * 0x400);
    const auto color_base = static_cast<uint16_t>(r[3] * 0x40);
    const auto pattern_base = static_cast<uint16_t>((r[4] & 7) * 0x800);
    const auto attribute_base = static_cast<uint16_t>((r[5] & 0x7F) * 0x80);
    const auto sprite_pattern_base = static_cast<uint16_t>((r[6] & 7) * 0x800);

    out->name_table = {name_base, NAME_TABLE_BYTES, 0};
    // Stays at size 0 unless a case below gives it one.
    out->color_table = {color_base, 0, 0};
    out->pattern_generator = {pattern_base, PATTERN_TABLE_BYTES, 0};
    out->sprite_attributes = {attribute_base, SPRITE_ATTRIBUTE_BYTES, 0};
    out->sprite_patterns = {sprite_pattern_base, SPRITE_PATTERN_BYTES, 0};
    switch (mode) {
        case COLECOVDP_GRAPHICS_II:
            // Only the top bit of R3 picks the base, $0000 or $2000; the other seven become index
            // mask bits. R3 = $FF gives base $2000 and mask $3FF, while R3 = $80 gives the same
            // base but mask $007.
            out->color_table = {static_cast<uint16_t>((r[3] & 0x80) * 0x40), GRAPHICS_II_TABLE_BYTES,
                                static_cast<uint16_t>(((r[3] * 8) & 0x3F8) | 7)};
            // Likewise bit 2 of R4 picks the base and bits 0 and 1 form the top of the mask. R4 =
            // $03 gives base $0000 and mask $3FF; R4 = $04 gives base $2000 and mask $0FF, so all
            // three screen thirds share the first bank.
            out->pattern_generator = {static_cast<uint16_t>((r[4] & 4) * 0x800), GRAPHICS_II_TABLE_BYTES,
                                      static_cast<uint16_t>(((r[4] * 256) & 0x300) | 0xFF)};
            break;
        case COLECOVDP_MULTICOLOR: out->pattern_generator.size = MULTICOLOR_PATTERN_BYTES; break;
        case COLECOVDP_TEXT:
            out->name_table.size = TEXT_NAME_TABLE_BYTES;
            // Text mode has no sprites. The bases are kept, because the register descriptions
            // still show them.
            out->sprite_attributes.size = 0;
            out->sprite_patterns.size = 0;
            break;
        default: out->color_table.size = GRAPHICS_I_COLOR_BYTES; break;  // Graphics I and undefined
    }
    out->display_on = bit(r[1], R1_DISPLAY);
    out->irq_enable = bit(r[1], R1_IE);
    out->vram_16k = bit(r[1], R1_16K);
    out->extvid = bit(r[0], R0_EXTVID);
    out->sprite_size = bit(r[1], R1_SIZE);
    out->magnified = bit(r[1], R1_MAG);
    out->backdrop = static_cast<uint8_t>(r[7] & 0x0F);
    out->text_foreground = static_cast<uint8_t>(r[7] >> 4);
}

const char* colecovdp_register_name(int index) {
    return index >= 0 && index < 8 ? REGISTER_NAMES[index] : "?";
}

const char* colecovdp_color_name(int index) {
    return index >= 0 && index < 16 ? COLOR_NAMES[index] : "?";
}

// Returns the length of the text as stored, after any cut, without the terminator; 0 for a null
// snapshot.
int colecovdp_describe_register(const colecovdp_snapshot* snap, int index, char* buf, int size) {
    text_out out = text_begin(buf, size);
    if (snap == nullptr) return 0;
    colecovdp_tables tables;
    colecovdp_get_tables(snap, &tables);
    add_register_text(&out, snap, tables, index);
    return out.length;
}

int colecovdp_describe_status(const colecovdp_snapshot* snap, char* buf, int size) {
    text_out out = text_begin(buf, size);
    if (snap == nullptr) return 0;
    add_status_text(&out, snap->status);
    return out.length;
}

// Decodes the tables once and reuses them for the heading, the table list and the register lines,
// so the three parts agree.
int colecovdp_format_state(const colecovdp_snapshot* snap, char* buf, int size) {
    text_out out = text_begin(buf, size);
    if (snap == nullptr) return 0;
    colecovdp_tables t;
    colecovdp_get_tables(snap, &t);
    text_add(&out, "Mode  %s%s\n", t.mode_name, t.display_on ? "" : "   (display blanked)");
    text_add(&out, "VRAM address counter $%04X    backdrop %u (%s)\n\n", snap->vram_address, t.backdrop,
             colecovdp_color_name(t.backdrop));

    // Points into the local t, so the rows show the sizes already adjusted for the mode.
    const struct {
        const char* label;
        const colecovdp_table* table;
    } rows[] = {{"Name table", &t.name_table},
                {"Color table", &t.color_table},
                {"Pattern generator", &t.pattern_generator},
                {"Sprite attributes", &t.sprite_attributes},
                {"Sprite patterns", &t.sprite_patterns}};
    text_add(&out, "Tables\n");
    for (const auto& row : rows) {
        if (row.table->size == 0) {
            text_add(&out, "  %-18s --     (not used in this mode)\n", row.label);
            continue;
        }
        text_add(&out, "  %-18s $%04X  %5u bytes", row.label, row.table->base, row.table->size);
        if (row.table->mask != 0) text_add(&out, "  index mask $%03X", row.table->mask);
        text_add(&out, "\n");
    }

    text_add(&out, "\nRegisters\n");
    for (int index = 0; index < 8; ++index) {
        text_add(&out, "  R%d $%02X  %-18s ", index, snap->regs[index], colecovdp_register_name(index));
        add_register_text(&out, snap, t, index);
        text_add(&out, "\n");
    }
    text_add(&out, "  ST $%02X  %-18s ", snap->status, "Status (read-only)");
    add_status_text(&out, snap->status);
    text_add(&out, "\n");
    return out.length;
}

// Each row holds an address, 16 hex bytes and the same bytes as text. Addresses wrap at the end of
// VRAM, and a row may be cut short when the buffer fills.
int colecovdp_format_hex(const uint8_t vram[COLECOVDP_VRAM_BYTES], uint16_t start, int rows, char* buf, int size) {
    text_out out = text_begin(buf, size);
    if (vram == nullptr) return 0;
    // Stops once the buffer is full, so a large row count doesn't keep formatting text that can't
    // be stored.
    for (int row = 0; row < rows && out.length < size - 1; ++row) {
        // With start $3FF8 the second row would be $4008, which wraps to $0008.
        const unsigned row_address = (start + static_cast<unsigned>(row) * HEX_BYTES_PER_ROW) & VRAM_MASK;
        text_add(&out, "%04X  ", row_address);
        for (int i = 0; i < HEX_BYTES_PER_ROW; ++i)
            text_add(&out, "%02X ", vram[(row_address + i) & VRAM_MASK]);
        char shown[HEX_BYTES_PER_ROW + 1];
        for (int i = 0; i < HEX_BYTES_PER_ROW; ++i) {
            // Masked per byte as well, since a row can itself cross the end: from $3FF8, the ninth
            // byte is read from $0000.
            const uint8_t byte = vram[(row_address + i) & VRAM_MASK];
            // Only printable ASCII passes. A zero byte becomes a dot too, otherwise it would end
            // the %s text early.
            shown[i] = (byte >= 32 && byte <= 126) ? static_cast<char>(byte) : '.';
        }
        shown[HEX_BYTES_PER_ROW] = '\0';
        text_add(&out, " %s\n", shown);
    }
    return out.length;
}

// Reads a hex address, then groups of hex digits, and returns the number of bytes. "$2000: 01 0203
// F" gives address $2000 and the bytes 01 02 03 0F, so 4. An address alone returns 0. On -1 the
// address and some leading bytes may already have been stored, so the caller must not use them.
int colecovdp_parse_poke(const char* text, uint16_t* address, uint8_t* bytes, int capacity) {
    if (text == nullptr) return -1;
    const char* p = skip_separators(text);
    if (*p == '$') {
        ++p;
    } else if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
    }
    unsigned parsed_address = 0;
    int digits = 0;
    while (hex_value(*p) >= 0) {
        parsed_address = parsed_address * 16 + static_cast<unsigned>(hex_value(*p));
        ++digits;
        ++p;
    }
    // Also rejects a bare "$" or "0x". An overlong number may wrap while it is summed, but its
    // digit count still gets it refused here.
    if (digits == 0 || digits > 4) return -1;
    // Addresses above the 16 KiB range wrap: $4000 becomes $0000.
    if (address != nullptr) *address = static_cast<uint16_t>(parsed_address & VRAM_MASK);

    p = skip_separators(p);
    // One ":" or "=" is optional; a second one fails in the loop below as an empty group.
    if (*p == ':' || *p == '=') p = skip_separators(p + 1);

    int count = 0;
    while (*p != '\0') {
        const char* group = p;
        while (hex_value(*p) >= 0)
            ++p;
        const long group_digits = p - group;
        if (group_digits == 0) return -1;  // a character that is neither a digit nor a separator
        // Refuses a group that runs into a foreign character, such as "12G".
        if (*p != '\0' && !is_separator(*p)) return -1;
        // A lone digit is one byte, but a longer odd group such as "123" can't be split into pairs
        // unambiguously.
        if (group_digits > 1 && group_digits % 2 != 0) return -1;
        const long group_bytes = group_digits == 1 ? 1 : group_digits / 2;
        // Checked for the whole group before storing any of it, so nothing is written past
        // capacity.
        if (count + group_bytes > capacity) return -1;
        for (long i = 0; i < group_bytes; ++i) {
            // Pairs are read high digit first: "0203" gives $02, then $03.
            const int value =
                group_digits == 1 ? hex_value(group[0]) : hex_value(group[2 * i]) * 16 + hex_value(group[2 * i + 1]);
            if (bytes != nullptr) bytes[count] = static_cast<uint8_t>(value);
            ++count;
        }
        // Consumes trailing separators too, so text ending in a blank ends the loop instead of
        // failing as an empty group.
        p = skip_separators(p);
    }
    return count;
}
