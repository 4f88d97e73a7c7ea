// Gamepads: the remembered-assignment table, the pure stick and port rules, and the gamepad thread with its slots
// (see pad_assign.h). The device layer is reached only through gamepad_sdl.h.
//
// Checked against: tests/input/pad_assign_test.cpp and tests/input/gamepad_test.cpp.
#include "input/pad_assign.h"

#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

#include "input/gamepad_state.h"
#include "input/input.h"
#include "session/session_internal.h"
#include "session/settings.h"

namespace {

constexpr const char* pad_assign_setting_key = "pad_assign";
// Thirty-two hexadecimal digits spell a 16-byte device identifier; shorter ones are accepted, an
// empty one is not.
constexpr int identifier_max_digits = 32;
constexpr int standard_button_count = 15;  // south … d-pad right
constexpr int joystick_button_count = 64;  // raw joystick buttons 0-63 become pad buttons 64-127
constexpr int hat_directions = 8;
// Room for both triggers of all eight slots in one pass (8 x 2 = 16).
constexpr int max_queued_triggers = 16;
constexpr int assignment_limit = 2;  // "pad_assign" values 0 and 1
// Three digits keep the parsed number at 999 or less, so the decimal sum in decode_entry cannot
// overflow.
constexpr int max_assignment_digits = 3;
// A signed 16-bit axis reaches one step further below zero than above, so each side has its own
// divisor and both ends land exactly on -1.0 and 1.0.
constexpr float axis_negative_full_scale = 32768.0f;
constexpr float axis_positive_full_scale = 32767.0f;
constexpr uint8_t first_printable = 0x20;
constexpr uint8_t delete_byte = 0x7F;

// Gates identifiers before they are copied into fixed arrays: null, empty, over-long and non-hex
// text all fail. The cast to unsigned char matters because isxdigit is undefined for negative
// values, which a plain char can hold.
bool is_hex_identifier(const char* text) {
    if (text == nullptr) return false;
    size_t length = std::strlen(text);
    if (length < 1 || length > identifier_max_digits) return false;
    for (size_t index = 0; index < length; ++index)
        if (!std::isxdigit(static_cast<unsigned char>(text[index]))) return false;
    return true;
}

// Does no bounds check: the destination must hold the whole source and its terminator, so callers
// run is_hex_identifier first.
void lower_copy(char* destination, const char* source) {
    size_t index = 0;
    for (; source[index] != '\0'; ++index)
        destination[index] = static_cast<char>(std::tolower(static_cast<unsigned char>(source[index])));
    destination[index] = '\0';
}

bool same_identifier(const char* left, const char* right) {
    for (; *left != '\0' && *right != '\0'; ++left, ++right)
        if (std::tolower(static_cast<unsigned char>(*left)) != std::tolower(static_cast<unsigned char>(*right)))
            return false;
    // The loop stops at the first end of either string, so this is true only when both ended
    // together: "03a" against "03AB" compares the terminator with 'B' and fails.
    return *left == *right;
}

// Closes the gap by shifting later entries down rather than swapping in the last one. The table's
// order is its age, oldest first, and both the search and the eviction rely on it. The index must
// be a valid entry.
void erase_entry(coleco_pad_table* table, int index) {
    for (int later = index + 1; later < table->count; ++later)
        table->entries[later - 1] = table->entries[later];
    --table->count;
}

// Covers the four characters that structure the saved text, the escape sign itself and the control
// characters. Bytes from 0x80 up pass unchanged, so UTF-8 names stay readable. Zero needs no case
// because it ends the name.
bool needs_escape(uint8_t byte) {
    return (byte >= 1 && byte < first_printable) || byte == '%' || byte == ';' || byte == '=' || byte == '|' ||
           byte == delete_byte;
}

int hex_value(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

// Decodes one "id|name=N" entry of length bytes and adds it; malformed entries are skipped.
void decode_entry(coleco_pad_table* table, const char* entry, size_t length, int limit) {
    // The entry is a slice of a longer string with no terminator of its own, so every search here
    // is bounded by length. An empty slice, as between two semicolons, has no bar and is skipped.
    const char* bar = static_cast<const char*>(std::memchr(entry, '|', length));
    if (bar == nullptr) return;
    size_t id_length = static_cast<size_t>(bar - entry);
    if (id_length < 1 || id_length > identifier_max_digits) return;
    char identifier[COLECO_PAD_IDENTIFIER_CHARS];
    std::memcpy(identifier, entry, id_length);
    identifier[id_length] = '\0';
    if (!is_hex_identifier(identifier)) return;
    const char* end = entry + length;
    const char* cursor = bar + 1;
    // The first '=' ends the name, because the encoder writes an equals sign inside a name as %3D.
    const char* equals = static_cast<const char*>(std::memchr(cursor, '=', static_cast<size_t>(end - cursor)));
    if (equals == nullptr) return;
    char name[COLECO_PAD_NAME_CHARS];
    size_t name_length = 0;
    while (cursor < equals) {
        int byte = static_cast<unsigned char>(*cursor);
        // A bare bar cannot come from the encoder, so the entry counts as malformed.
        if (byte == '|') return;
        if (byte == '%') {
            // An escape needs its sign and two digits before the '='; without this test a cut-off
            // escape would read digits from beyond the name.
            if (equals - cursor < 3) return;
            int high = hex_value(cursor[1]);
            int low = hex_value(cursor[2]);
            // %00 is refused along with bad digits, since a zero byte would end the stored name
            // early. For a good one, %3B gives high 3 and low 11, so 3 * 16 + 11 = 59, the
            // semicolon.
            if (high < 0 || low < 0 || (high == 0 && low == 0)) return;
            byte = high * 16 + low;
            cursor += 3;
        } else {
            ++cursor;
        }
        // An over-long name drops the whole entry: a shortened name would not match the device's
        // own.
        if (name_length >= COLECO_PAD_NAME_CHARS - 1) return;
        name[name_length++] = static_cast<char>(byte);
    }
    name[name_length] = '\0';
    const char* digits = equals + 1;
    size_t digit_count = static_cast<size_t>(end - digits);
    if (digit_count < 1 || digit_count > max_assignment_digits) return;
    int assignment = 0;
    for (size_t index = 0; index < digit_count; ++index) {
        // Everything after the '=' must be a digit, so trailing text invalidates the entry instead
        // of being ignored.
        if (!std::isdigit(static_cast<unsigned char>(digits[index]))) return;
        assignment = assignment * 10 + (digits[index] - '0');
    }
    // The limit is exclusive: with 2, "=0" and "=1" are kept and "=2" is dropped.
    if (assignment >= limit) return;
    // Adding through coleco_pad_table_set applies the usual rules to saved text too: identifiers
    // become lower case, a later entry for the same device with another assignment replaces the
    // earlier one, and an overfull list loses its oldest entries.
    coleco_pad_table_set(table, identifier, name, assignment);
}

}  // namespace

// --- Remembered assignments ------------------------------------------------------------------------------------------

void coleco_pad_table_clear(coleco_pad_table* table) {
    if (table != nullptr) table->count = 0;
}

// Searches the whole table by identifier first and turns to the name only when that finds nothing,
// so an exact device beats a namesake wherever the two stand. Both passes run from the end, so the
// newest entry wins. Identifiers match in either case, names only exactly. A null or malformed
// identifier leaves the name search alone; a null name finds nothing.
int coleco_pad_table_find(const coleco_pad_table* table, const char* identifier, const char* name) {
    if (table == nullptr || name == nullptr) return -1;
    if (is_hex_identifier(identifier))
        for (int index = table->count - 1; index >= 0; --index)
            if (same_identifier(table->entries[index].identifier, identifier)) return index;
    for (int index = table->count - 1; index >= 0; --index)
        if (std::strcmp(table->entries[index].name, name) == 0) return index;
    return -1;
}

// Entries are keyed by identifier and name together. Returns 1 when the table changed, 0 when the
// same assignment was already there and -1 for unusable arguments; colecosession_gamepad_assign
// saves the settings only on 1. An unchanged entry keeps its place, a changed one is removed and
// added again at the end, where searches meet it first.
int coleco_pad_table_set(coleco_pad_table* table, const char* identifier, const char* name, int assignment) {
    if (table == nullptr || identifier == nullptr || name == nullptr || assignment < 0) return -1;
    // A name that does not fit is refused rather than cut, because the cut form would fail the
    // exact comparison in later searches.
    if (std::strlen(name) > COLECO_PAD_NAME_CHARS - 1 || !is_hex_identifier(identifier)) return -1;
    char lowered[COLECO_PAD_IDENTIFIER_CHARS];
    lower_copy(lowered, identifier);
    for (int index = 0; index < table->count; ++index) {
        coleco_pad_entry& entry = table->entries[index];
        if (std::strcmp(entry.identifier, lowered) != 0 || std::strcmp(entry.name, name) != 0) continue;
        if (entry.assignment == assignment) return 0;
        erase_entry(table, index);
        break;
    }
    // Tested after the replaced entry has gone, so changing an existing assignment in a full table
    // pushes nobody out; only a really new entry evicts the oldest.
    if (table->count == COLECO_PAD_TABLE_ENTRIES) erase_entry(table, 0);
    coleco_pad_entry& added = table->entries[table->count++];
    std::memcpy(added.identifier, lowered, sizeof lowered);
    std::snprintf(added.name, sizeof added.name, "%s", name);
    added.assignment = assignment;
    return 1;
}

// Forgets a device by erasing its best match again and again, since several entries may share its
// identifier or its name. It stops at the first match that one of the kept devices also resolves
// to, because erasing that would make the other device forget its controller. Returns 1 if at
// least one entry went. With two pads of the same identifier and one of them kept, the shared
// entry stays and the result is 0.
int coleco_pad_table_remove(coleco_pad_table* table, const char* identifier, const char* name, int keep_count,
                            const char* const* keep_identifiers, const char* const* keep_names) {
    int removed = 0;
    for (;;) {
        // Searched afresh each round, because an erasure shifts the indices and may expose an
        // older match or a match by name.
        int found = coleco_pad_table_find(table, identifier, name);
        if (found < 0) return removed;
        for (int keep = 0; keep < keep_count; ++keep)
            if (coleco_pad_table_find(table, keep_identifiers[keep], keep_names[keep]) == found) return removed;
        erase_entry(table, found);
        removed = 1;
    }
}

// Writes entries as "id|name=N" joined by semicolons and returns the length without the
// terminator. An empty or null table gives 0 and an empty string. Text that does not fit gives -1
// and an empty buffer, so a list cut off halfway is never handed out.
int coleco_pad_table_encode(const coleco_pad_table* table, char* buffer, int size) {
    if (buffer == nullptr || size < 1) return -1;
    buffer[0] = '\0';
    if (table == nullptr) return 0;
    size_t capacity = static_cast<size_t>(size);
    size_t length = 0;
    auto put = [&](char byte) {
        // Keeps one byte back for the terminator: a buffer of 5 takes 4 characters, and the fifth
        // is refused.
        if (length + 1 >= capacity) return false;
        buffer[length++] = byte;
        return true;
    };
    for (int index = 0; index < table->count; ++index) {
        const coleco_pad_entry& entry = table->entries[index];
        bool fits = index == 0 || put(';');
        for (const char* cursor = entry.identifier; fits && *cursor != '\0'; ++cursor)
            fits = put(*cursor);
        fits = fits && put('|');
        for (const char* cursor = entry.name; fits && *cursor != '\0'; ++cursor) {
            // Taken as unsigned, since a negative char shifted by 4 would index outside the digit
            // table.
            auto byte = static_cast<uint8_t>(*cursor);
            if (!needs_escape(byte)) {
                fits = put(*cursor);
                continue;
            }
            static constexpr char digits[] = "0123456789ABCDEF";
            // Two upper-case hexadecimal digits follow the sign: ';' is 0x3B and becomes %3B.
            fits = put('%') && put(digits[byte >> 4]) && put(digits[byte & 0xF]);
        }
        char number[16];
        std::snprintf(number, sizeof number, "=%d", entry.assignment);
        for (const char* cursor = number; fits && *cursor != '\0'; ++cursor)
            fits = put(*cursor);
        if (!fits) {
            buffer[0] = '\0';
            return -1;
        }
    }
    buffer[length] = '\0';
    return static_cast<int>(length);
}

// Replaces the table's contents with the entries of the text and returns how many are held at the
// end, which can be fewer than the text lists because malformed ones are skipped and duplicates
// merge. Null text leaves an empty table.
int coleco_pad_table_decode(coleco_pad_table* table, const char* text, int limit) {
    if (table == nullptr) return 0;
    coleco_pad_table_clear(table);
    if (text == nullptr) return 0;
    const char* cursor = text;
    while (*cursor != '\0') {
        const char* end = std::strchr(cursor, ';');
        size_t length = end != nullptr ? static_cast<size_t>(end - cursor) : std::strlen(cursor);
        decode_entry(table, cursor, length, limit);
        cursor += length;
        if (*cursor == ';') ++cursor;
    }
    return table->count;
}

// --- Pure rules ------------------------------------------------------------------------------------------------------

int coleco_pad_for_port(const int* assignments, int count, int port) {
    // Any port other than 0 and 1 has no pad.
    if (assignments == nullptr || (port != 0 && port != 1)) return -1;
    // An explicit choice beats automatic order, and of two slots assigned to the same port the
    // lower one drives it.
    for (int slot = 0; slot < count; ++slot)
        if (assignments[slot] == port) return slot;
    // Without an explicit holder, port 0 takes the first automatic slot and port 1 the second.
    // With assignments {1, -1}, port 0 finds no explicit slot and takes slot 1, the first
    // automatic one, while port 1 goes to slot 0 by choice.
    int automatic_seen = 0;
    for (int slot = 0; slot < count; ++slot) {
        if (assignments[slot] >= 0) continue;
        if (automatic_seen == port) return slot;
        ++automatic_seen;
    }
    return -1;
}

// Turns a stick position into direction bits with two thresholds, so a stick resting near one of
// them does not flicker. A direction starts at engage and then lasts until the value falls below
// release, which must be the smaller. With 0.5 and 0.4, a value of 0.45 keeps Right if it was held
// and gives nothing if it was not. Negative values mean left and up.
int coleco_dir_from_stick(float x, float y, int previous_bits, float engage, float release) {
    auto axis = [&](float value, int negative_bit, int positive_bit) {
        if (value <= -engage) return negative_bit;
        // Only this side's bit can survive in the band: a stick thrown from full left to slightly
        // right loses Left and does not gain Right.
        if (value <= -release) return previous_bits & negative_bit;
        if (value >= engage) return positive_bit;
        if (value >= release) return previous_bits & positive_bit;
        return 0;
    };
    return axis(x, COLECO_DIR_LEFT, COLECO_DIR_RIGHT) | axis(y, COLECO_DIR_UP, COLECO_DIR_DOWN);
}

// Opposite directions cancel, which can happen when a stick and a hat are combined: left and right
// together set neither bit, while up and left set both of theirs.
uint32_t coleco_acts_from_dir(int bits) {
    uint32_t mask = 0;
    bool up = bits & COLECO_DIR_UP;
    bool down = bits & COLECO_DIR_DOWN;
    bool left = bits & COLECO_DIR_LEFT;
    bool right = bits & COLECO_DIR_RIGHT;
    if (up != down) mask |= 1u << (up ? COLECO_CONTROL_UP : COLECO_CONTROL_DOWN);
    if (left != right) mask |= 1u << (left ? COLECO_CONTROL_LEFT : COLECO_CONTROL_RIGHT);
    return mask;
}

// The numbers are the same on both sides for 0 to 14; other SDL buttons give -1, which
// handle_event takes as a button to ignore.
int coleco_pad_button_from_sdl(int sdl_button) {
    return sdl_button >= 0 && sdl_button < standard_button_count ? sdl_button : -1;
}

int coleco_sdl_button_from_pad(int pad_button) {
    return pad_button >= 0 && pad_button < standard_button_count ? pad_button : -1;
}

float coleco_axis_unit(int value) {
    return value < 0 ? static_cast<float>(value) / axis_negative_full_scale
                     : static_cast<float>(value) / axis_positive_full_scale;
}

int coleco_gamepad_poll_interval_ms(int slot_count) {
    return slot_count > 0 ? COLECO_GAMEPAD_POLL_ACTIVE_MS : COLECO_GAMEPAD_POLL_IDLE_MS;
}

// --- The gamepad thread ----------------------------------------------------------------------------------------------

namespace {

// A press or release to hand to the session once the gamepad lock is released.
struct deferred_press {
    int pad_index;
    int target;
    int down;
};

// A pad button seen by the thread, dispatched after the pass's lock is released.
struct queued_button {
    int32_t instance;
    int button;
    int pressed;
};

// Numbers the eight positions clockwise from up, so diagonals are odd and count as buttons of
// their own. A centred hat, or a mix that is no real position, gives -1.
int hat_direction(int hat_bits) {
    switch (hat_bits) {
        case PADLAYER_HAT_UP: return 0;
        case PADLAYER_HAT_UP | PADLAYER_HAT_RIGHT: return 1;
        case PADLAYER_HAT_RIGHT: return 2;
        case PADLAYER_HAT_DOWN | PADLAYER_HAT_RIGHT: return 3;
        case PADLAYER_HAT_DOWN: return 4;
        case PADLAYER_HAT_DOWN | PADLAYER_HAT_LEFT: return 5;
        case PADLAYER_HAT_LEFT: return 6;
        case PADLAYER_HAT_UP | PADLAYER_HAT_LEFT: return 7;
        default: return -1;
    }
}

// Each hat owns eight consecutive pad buttons: right on hat 1 is the first hat button plus 8 * 1 +
// 2, an offset of 10.
int hat_pad_button(int hat, int direction) {
    return COLECO_PAD_BUTTON_HAT_FIRST + hat_directions * hat + direction;
}

// Stick direction bits of a hat (the hat of a raw joystick moves the stick too).
int hat_stick_bits(int hat_bits) {
    int bits = 0;
    if (hat_bits & PADLAYER_HAT_UP) bits |= COLECO_DIR_UP;
    if (hat_bits & PADLAYER_HAT_DOWN) bits |= COLECO_DIR_DOWN;
    if (hat_bits & PADLAYER_HAT_LEFT) bits |= COLECO_DIR_LEFT;
    if (hat_bits & PADLAYER_HAT_RIGHT) bits |= COLECO_DIR_RIGHT;
    return bits;
}

// The instance number identifies a device for as long as it is connected, while slot numbers move
// when an earlier slot closes. Events and queued buttons therefore carry the instance and are
// looked up again under the lock.
int slot_of_instance_locked(const colecogamepad* pads, int32_t instance) {
    for (int slot = 0; slot < pads->slot_count; ++slot)
        if (pads->slots[slot].instance == instance) return slot;
    return -1;
}

// Works the port out afresh from all slots' assignments, since a change to one pad can move
// another. A slot that wins neither port gets -1 and drives nothing.
int effective_port_locked(const colecogamepad* pads, int slot) {
    int assignments[COLECO_GAMEPAD_SLOTS];
    for (int index = 0; index < pads->slot_count; ++index)
        assignments[index] = pads->slots[index].assignment;
    if (coleco_pad_for_port(assignments, pads->slot_count, 0) == slot) return 0;
    if (coleco_pad_for_port(assignments, pads->slot_count, 1) == slot) return 1;
    return -1;
}

// Releases what the slot's stick and buttons hold (the input lock is taken inside the gamepad lock).
// A button's target that lasts while the button is held: a control of the console, or one of the players' actions
// (fast-forward and rewind act while held; the others act once per press).
void press_held_target(colecosession* session, int pad_index, int target, int down) {
    // Players' targets are renumbered from 0 for the player path. System targets must not reach
    // this function; dispatch_button posts them itself.
    if (target >= COLECO_PLAYER_TARGET_FIRST)
        colecosession_player_press(session, target - COLECO_PLAYER_TARGET_FIRST, down);
    else
        session_gamepad_press(session, pad_index, target, down);
}

// Uses the port stored in the slot, the one its stick contacts were pressed on, so it has to run
// before that port is changed. Button targets name their controller themselves and are released
// whatever the port. Each record is cleared as it is released, so a second call does nothing.
void release_slot_locked(colecogamepad* pads, coleco_pad_slot* slot) {
    if (slot->port >= 0) {
        for (int control = 0; control < COLECO_CONTROLS_PER_CONTROLLER; ++control) {
            if (!slot->stick_states[control]) continue;
            slot->stick_states[control] = 0;
            session_gamepad_stick(pads->session, slot->pad_index, slot->port, control, 0);
        }
    }
    for (uint16_t& hold : slot->button_holds) {
        if (hold == 0) continue;
        // A hold is stored as target + 1 so that 0 can mean nothing held; target 0 is kept as 1.
        press_held_target(pads->session, slot->pad_index, hold - 1, 0);
        hold = 0;
    }
}

// The remembered controller of a newly opened slot.
void apply_remembered_locked(colecogamepad* pads, int slot_number) {
    coleco_pad_slot& slot = pads->slots[slot_number];
    int found = coleco_pad_table_find(&pads->remembered, slot.identifier_text, slot.name);
    if (found < 0) return;
    const coleco_pad_entry& entry = pads->remembered.entries[found];
    // Other values leave the slot on automatic.
    if (entry.assignment != 0 && entry.assignment != 1) return;
    // The match came either from the identifier or only from the name, and the loop below ranks
    // the two differently.
    bool by_identifier = same_identifier(entry.identifier, slot.identifier_text);
    bool blocked = false;
    for (int other = 0; other < pads->slot_count; ++other) {
        coleco_pad_slot& holder = pads->slots[other];
        if (other == slot_number || holder.assignment < 0) continue;
        // Only pads that resolve to this same entry compete for it. A pad assigned to the same
        // port through another entry does not stand in the way.
        if (coleco_pad_table_find(&pads->remembered, holder.identifier_text, holder.name) != found) continue;
        // The earlier holder keeps the entry unless it matched by name and the new pad by
        // identifier. A second pad with the same identifier is thus blocked and stays automatic.
        if (!by_identifier || !holder.assigned_by_name) {
            blocked = true;
        } else {
            holder.assignment = -1;  // a device that only matched by name gives way to the real one
            holder.assigned_by_name = 0;
        }
    }
    if (blocked) return;
    slot.assignment = entry.assignment;
    slot.assigned_by_name = by_identifier ? 0 : 1;
}

void open_device_locked(colecogamepad* pads, int device_index) {
    int32_t instance = padlayer_device_instance(device_index);
    // SDL also announces devices that were present at start-up, so one opened by the first scan
    // can come again as an added event; the instance check keeps it from taking two slots.
    if (instance < 0 || pads->slot_count >= COLECO_GAMEPAD_SLOTS || slot_of_instance_locked(pads, instance) >= 0)
        return;
    padlayer_handles handles{};
    if (padlayer_open(device_index, &handles) != 0) return;
    bool used[COLECO_GAMEPAD_SLOTS] = {};
    for (int other = 0; other < pads->slot_count; ++other)
        used[pads->slots[other].pad_index] = true;
    // Takes the lowest number no open slot uses. At most seven are taken here, so the search ends
    // inside the array. Unlike the slot number it stays fixed while the pad is connected, and the
    // session uses it to tell the pads' contacts apart. If pads 0, 1 and 2 are open and pad 0
    // leaves, the others keep 1 and 2 and the next newcomer gets 0.
    int pad_index = 0;
    while (used[pad_index])
        ++pad_index;
    int slot_number = pads->slot_count++;
    coleco_pad_slot& slot = pads->slots[slot_number];
    slot = coleco_pad_slot{};
    slot.instance = instance;
    slot.pad_index = pad_index;
    slot.handles = handles;
    slot.assignment = -1;
    // With no port yet, the first pass of pass_slot_locked sees a change and moves the slot to its
    // port.
    slot.port = -1;
    padlayer_guid(&handles, slot.identifier, slot.identifier_text);
    padlayer_name(&handles, slot.name, sizeof slot.name);
    if (slot.name[0] == '\0') std::snprintf(slot.name, sizeof slot.name, "Gamepad");
    // Needs the identifier and name filled in above, and comes before the message so that the
    // controller shown already reflects the remembered choice.
    apply_remembered_locked(pads, slot_number);
    std::fprintf(stderr, "coleco gamepad: %s connected (%s)\n", slot.name,
                 handles.gamepad != nullptr ? "gamepad" : "raw joystick");
    // Pads found again after a restart are not news: no message is sent and the generation stays
    // as it was.
    if (pads->quiet_start) return;
    char text[SESSION_GAMEPAD_EVENT_CHARS];
    int port = effective_port_locked(pads, slot_number);
    if (port >= 0)
        std::snprintf(text, sizeof text, "Connected: %s (controller %d)", slot.name, port + 1);
    else
        std::snprintf(text, sizeof text, "Connected: %s", slot.name);
    ++pads->generation;
    session_gamepad_event(pads->session, text);
}

void close_slot_locked(colecogamepad* pads, int slot_number) {
    coleco_pad_slot& slot = pads->slots[slot_number];
    std::fprintf(stderr, "coleco gamepad: %s disconnected\n", slot.name);
    char text[SESSION_GAMEPAD_EVENT_CHARS];
    std::snprintf(text, sizeof text, "Disconnected: %s", slot.name);
    // Held controls are released while the slot still has its port and pad number; after the shift
    // below this position belongs to the next device or to none.
    release_slot_locked(pads, &slot);
    padlayer_close(&slot.handles);
    session_gamepad_event(pads->session, text);
    for (int later = slot_number + 1; later < pads->slot_count; ++later)
        pads->slots[later - 1] = pads->slots[later];
    --pads->slot_count;
    ++pads->generation;
}

// One pad button of a device: capture, or a press/release of the bound target.
void dispatch_button(colecogamepad* pads, int32_t instance, int button, int pressed) {
    // Filled under the lock and carried out after it, so the session call in the ordinary press
    // path runs without the gamepad lock.
    deferred_press action{-1, -1, 0};
    {
        std::lock_guard<std::mutex> lock(pads->lock);
        if (pads->capture_active) {
            // The first press wins and later ones are swallowed until it is collected. The test
            // comes before the slot and port lookups, so a pad that drives no controller can be
            // captured as well.
            if (pressed && !pads->captured) {
                pads->captured = 1;
                pads->captured_button = button;
            }
            return;
        }
        int slot_number = slot_of_instance_locked(pads, instance);
        if (slot_number < 0 || button < 0 || button >= COLECO_PAD_BUTTON_COUNT) return;
        coleco_pad_slot& slot = pads->slots[slot_number];
        int port = effective_port_locked(pads, slot_number);
        if (port < 0) return;
        if (pressed) {
            // Bindings belong to the controller, not the pad, so the same button can mean
            // something else after the pad changes port.
            int target = colecosession_target_for_button(pads->session, port, button);
            if (target >= COLECO_CONTROLLER_TARGET_COUNT && target < COLECO_PLAYER_TARGET_FIRST) {
                // A system action happens once per press. Nothing is recorded in button_holds, so
                // the matching release finds no hold and is ignored. Target 36 becomes action 0
                // and 37 becomes action 1.
                colecosession_sysaction_post(pads->session, target - COLECO_CONTROLLER_TARGET_COUNT);
                return;
            }
            if (target < 0) return;
            slot.button_holds[button] = static_cast<uint16_t>(target + 1);
            action = {slot.pad_index, target, 1};
        } else {
            // The target recorded at press time, so rebinding a held button cannot leave a control stuck.
            if (slot.button_holds[button] == 0) return;
            action = {slot.pad_index, slot.button_holds[button] - 1, 0};
            slot.button_holds[button] = 0;
        }
    }
    press_held_target(pads->session, action.pad_index, action.target, action.down);
}

void handle_event(colecogamepad* pads, const padlayer_event& event) {
    switch (event.kind) {
        case PADLAYER_EVENT_ADDED: {
            std::lock_guard<std::mutex> lock(pads->lock);
            open_device_locked(pads, event.device_index);
            return;
        }
        case PADLAYER_EVENT_REMOVED: {
            std::lock_guard<std::mutex> lock(pads->lock);
            int slot_number = slot_of_instance_locked(pads, event.instance);
            // A device that never got a slot, for example because all eight were taken, is simply
            // ignored here.
            if (slot_number >= 0) close_slot_locked(pads, slot_number);
            return;
        }
        case PADLAYER_EVENT_GAMEPAD_BUTTON: {
            int button = coleco_pad_button_from_sdl(event.number);
            if (button >= 0) dispatch_button(pads, event.instance, button, event.value);
            return;
        }
        case PADLAYER_EVENT_JOYSTICK_BUTTON: {
            if (event.number < 0 || event.number >= joystick_button_count) return;
            bool raw_joystick = false;
            {
                std::lock_guard<std::mutex> lock(pads->lock);
                int slot_number = slot_of_instance_locked(pads, event.instance);
                // SDL reports a recognised gamepad's buttons as raw joystick buttons too. Only
                // devices without a gamepad handle pass, otherwise one push would count as two
                // different buttons. The lock ends before the dispatch, which takes the same mutex
                // itself.
                raw_joystick = slot_number >= 0 && pads->slots[slot_number].handles.gamepad == nullptr;
            }
            if (raw_joystick)
                dispatch_button(pads, event.instance, COLECO_PAD_BUTTON_JOYSTICK_FIRST + event.number, event.value);
            return;
        }
        case PADLAYER_EVENT_JOYSTICK_HAT: {
            if (event.number < 0 || event.number >= COLECO_PAD_HATS) return;
            int previous = -1;
            {
                std::lock_guard<std::mutex> lock(pads->lock);
                int slot_number = slot_of_instance_locked(pads, event.instance);
                if (slot_number < 0 || pads->slots[slot_number].handles.gamepad != nullptr) return;
                uint8_t& stored = pads->slots[slot_number].hat_values[event.number];
                // The old position is read before it is overwritten; it is the only record of
                // which hat button has to be released.
                previous = hat_direction(stored);
                stored = static_cast<uint8_t>(event.value);
            }
            // The old direction is let go before the new one is pressed. Moving from up to
            // up-right releases direction 0 and presses direction 1.
            if (previous >= 0) dispatch_button(pads, event.instance, hat_pad_button(event.number, previous), 0);
            int current = hat_direction(event.value);
            if (current >= 0) dispatch_button(pads, event.instance, hat_pad_button(event.number, current), 1);
            return;
        }
        default: return;
    }
}

// One slot's controller change, stick and triggers; trigger changes are queued for dispatch after the lock.
void pass_slot_locked(colecogamepad* pads, int slot_number, queued_button* queue, int* queued) {
    coleco_pad_slot& slot = pads->slots[slot_number];
    int port = effective_port_locked(pads, slot_number);
    // Assignments are changed by another thread without touching what is held; the switch is made
    // here. Everything is released on the old port first. A stick still pushed past the engage
    // threshold is then pressed on the new port in this same pass, while a held button has to be
    // pressed again.
    if (port != slot.port) {
        release_slot_locked(pads, &slot);
        slot.port = port;
        slot.stick_bits = 0;
    }
    bool is_gamepad = slot.handles.gamepad != nullptr;
    if (port >= 0) {
        float x = coleco_axis_unit(padlayer_axis(&slot.handles, PADLAYER_AXIS_LEFT_X));
        float y = 0.0f;
        int hat_bits = 0;
        // A raw joystick with a single axis keeps y at 0, because it has no second axis to read.
        if (is_gamepad || padlayer_axis_count(&slot.handles) >= 2)
            y = coleco_axis_unit(padlayer_axis(&slot.handles, PADLAYER_AXIS_LEFT_Y));
        if (!is_gamepad && padlayer_hat_count(&slot.handles) > 0)
            hat_bits = hat_stick_bits(padlayer_hat(&slot.handles, 0));
        // The hat is left out of the remembered stick bits. Mixed in, a released hat direction
        // could be kept alive by a stick resting between the two thresholds.
        slot.stick_bits = coleco_dir_from_stick(x, y, slot.stick_bits, COLECO_STICK_ENGAGE, COLECO_STICK_RELEASE);
        uint32_t controls = coleco_acts_from_dir(slot.stick_bits | hat_bits);
        for (int control = 0; control < COLECO_CONTROLS_PER_CONTROLLER; ++control) {
            uint8_t held = (controls >> control) & 1u;
            // Only changes are sent on, so a steady stick causes no calls into the session.
            if (held == slot.stick_states[control]) continue;
            slot.stick_states[control] = held;
            session_gamepad_stick(pads->session, slot.pad_index, port, control, held);
        }
    }
    // Triggers are read even when the pad has no port, so that they can still be captured for a
    // binding.
    if (!is_gamepad) return;
    constexpr int trigger_axes[COLECO_PAD_TRIGGERS] = {PADLAYER_AXIS_TRIGGER_LEFT, PADLAYER_AXIS_TRIGGER_RIGHT};
    for (int trigger = 0; trigger < COLECO_PAD_TRIGGERS; ++trigger) {
        int pressed = coleco_axis_unit(padlayer_axis(&slot.handles, trigger_axes[trigger])) >= COLECO_TRIGGER_PRESS;
        // The state is updated only when the change is queued, so one that found the queue full
        // would be noticed again on the next pass.
        if (pressed == slot.trigger_states[trigger] || *queued >= max_queued_triggers) continue;
        slot.trigger_states[trigger] = pressed;
        queue[(*queued)++] = {slot.instance, COLECO_PAD_BUTTON_LEFT_TRIGGER + trigger, pressed};
    }
}

// A restarted session's thread: what is held on the devices already present is pressed again, without messages.
void press_held_at_quiet_start(colecogamepad* pads) {
    // Sized for the worst case, every slot a raw joystick with all 64 buttons and one direction on
    // each hat; a gamepad adds at most 15.
    queued_button held[COLECO_GAMEPAD_SLOTS * (joystick_button_count + COLECO_PAD_HATS)];
    int count = 0;
    {
        std::lock_guard<std::mutex> lock(pads->lock);
        pads->quiet_start = 0;
        for (int slot_number = 0; slot_number < pads->slot_count; ++slot_number) {
            coleco_pad_slot& slot = pads->slots[slot_number];
            // Sets the port now. Left at -1, the first ordinary pass would see a change of port
            // and release the buttons pressed here. Sticks and triggers are not collected, because
            // that pass finds them differing from their cleared state and presses them itself.
            slot.port = effective_port_locked(pads, slot_number);
            if (slot.handles.gamepad != nullptr) {
                for (int button = 0; button < standard_button_count; ++button)
                    if (padlayer_button(&slot.handles, coleco_sdl_button_from_pad(button)))
                        held[count++] = {slot.instance, button, 1};
                continue;
            }
            for (int button = 0; button < joystick_button_count; ++button)
                if (padlayer_button(&slot.handles, button))
                    held[count++] = {slot.instance, COLECO_PAD_BUTTON_JOYSTICK_FIRST + button, 1};
            int hats = padlayer_hat_count(&slot.handles);
            for (int hat = 0; hat < COLECO_PAD_HATS && hat < hats; ++hat) {
                int value = padlayer_hat(&slot.handles, hat);
                int direction = hat_direction(value);
                if (direction < 0) continue;
                // Stored so that the hat's next event knows which direction to release.
                slot.hat_values[hat] = static_cast<uint8_t>(value);
                held[count++] = {slot.instance, hat_pad_button(hat, direction), 1};
            }
        }
    }
    // dispatch_button takes the gamepad lock itself, so the presses wait until the scan has let go
    // of it.
    for (int index = 0; index < count; ++index)
        dispatch_button(pads, held[index].instance, held[index].button, held[index].pressed);
}

void gamepad_thread(colecogamepad* pads) {
    {
        std::lock_guard<std::mutex> lock(pads->lock);
        int devices = padlayer_device_count();
        for (int device = 0; device < devices; ++device)
            open_device_locked(pads, device);
    }
    if (pads->quiet_start) press_held_at_quiet_start(pads);
    while (!pads->stop_flag.load()) {
        int slots_at_start = pads->slot_count;  // written only by this thread
        padlayer_event event;
        // Events are drained before the sticks are read, so pads that came or went are settled
        // before ports are worked out for this pass.
        while (padlayer_next_event(&event))
            handle_event(pads, event);
        queued_button triggers[max_queued_triggers];
        int queued = 0;
        {
            std::lock_guard<std::mutex> lock(pads->lock);
            for (int slot = 0; slot < pads->slot_count; ++slot)
                pass_slot_locked(pads, slot, triggers, &queued);
        }
        // Each entry is looked up again by instance, and the lock is free by now, as
        // dispatch_button requires.
        for (int index = 0; index < queued; ++index)
            dispatch_button(pads, triggers[index].instance, triggers[index].button, triggers[index].pressed);
        // The wait sets the polling pace and also ends early on a stop request; the condition is
        // tested before sleeping, so a stop that was already asked for does not cost a full
        // interval.
        std::unique_lock<std::mutex> sleep(pads->wake_lock);
        pads->wake.wait_for(sleep, std::chrono::milliseconds(coleco_gamepad_poll_interval_ms(slots_at_start)),
                            [pads] { return pads->stop_flag.load() != 0; });
    }
    // The thread that opened the devices also closes them, after releasing what they hold so that
    // no control stays pressed once the pads are gone.
    std::lock_guard<std::mutex> lock(pads->lock);
    for (int slot = 0; slot < pads->slot_count; ++slot) {
        release_slot_locked(pads, &pads->slots[slot]);
        padlayer_close(&pads->slots[slot].handles);
    }
    pads->slot_count = 0;
}

// The front end's view of a running thread, or null.
colecogamepad* running_pads(colecosession* session) {
    return session != nullptr ? session->gamepad : nullptr;
}

}  // namespace

// Starting twice is harmless: a running thread gives 0 at once. Each failure undoes the steps
// before it, reports through session_set_error and returns -1, leaving session->gamepad null.
int gamepad_start(colecosession* session) {
    if (session == nullptr) return -1;
    if (session->gamepad != nullptr) return 0;
    char error[SESSION_ERROR_CHARS];
    if (padlayer_init(error, sizeof error) != 0) {
        session_set_error(session, "SDL gamepad init failed: %s", error);
        return -1;
    }
    auto* pads = new (std::nothrow) colecogamepad();
    if (pads == nullptr) {
        padlayer_quit();
        session_set_error(session, "gamepad thread could not start");
        return -1;
    }
    pads->session = session;
    // The count carries on from the last run, so a front end comparing generations does not see it
    // jump back to zero.
    pads->generation = session->gamepad_generation;
    pads->quiet_start = session->gamepad_started_before;
    coleco_pad_table_decode(&pads->remembered, colecosession_get_str(session, pad_assign_setting_key, ""),
                            assignment_limit);
    session->gamepad = pads;
    try {
        // The thread uses the record from its first line, so the fields above have to be filled in
        // before it is created.
        pads->thread = std::thread(gamepad_thread, pads);
    } catch (const std::system_error&) {
        session->gamepad = nullptr;
        delete pads;
        padlayer_quit();
        session_set_error(session, "gamepad thread could not start");
        return -1;
    }
    return 0;
}

// Does nothing when no thread runs. The order matters: the flag ends the loop, the join waits for
// the devices to be released and closed, and only then may the record be deleted and the device
// layer shut down.
void gamepad_stop(colecosession* session) {
    colecogamepad* pads = running_pads(session);
    if (pads == nullptr) return;
    {
        // Setting the flag under the wake lock keeps it from falling between the thread's test of
        // the condition and its sleep, where the notification would be lost and the stop would
        // wait out the interval.
        std::lock_guard<std::mutex> wake(pads->wake_lock);
        pads->stop_flag.exchange(1);
    }
    pads->wake.notify_all();
    pads->thread.join();
    // Read without the gamepad lock, which is fine once the thread that changes it has been
    // joined.
    session->gamepad_generation = pads->generation;
    session->gamepad_started_before = 1;
    session->gamepad = nullptr;
    delete pads;
    padlayer_quit();
}

int colecosession_gamepad_count(colecosession* session) {
    colecogamepad* pads = running_pads(session);
    if (pads == nullptr) return 0;
    std::lock_guard<std::mutex> lock(pads->lock);
    return pads->slot_count;
}

// Asks the device for its current name; slot.name keeps the one from connection, which the
// remembered table is keyed by. The result is the full length of the name, so a value of size or
// more means the text was cut. A bad slot gives 0 and an empty string.
int colecosession_gamepad_name(colecosession* session, int slot, char* buffer, int size) {
    if (buffer == nullptr || size < 1) return 0;
    buffer[0] = '\0';
    colecogamepad* pads = running_pads(session);
    if (pads == nullptr) return 0;
    std::lock_guard<std::mutex> lock(pads->lock);
    if (slot < 0 || slot >= pads->slot_count) return 0;
    char name[COLECO_PAD_NAME_CHARS];
    padlayer_name(&pads->slots[slot].handles, name, sizeof name);
    return std::snprintf(buffer, static_cast<size_t>(size), "%s", name[0] != '\0' ? name : "Gamepad");
}

// This is the choice made for the slot, with -1 for automatic; the controller it really drives
// comes from colecosession_gamepad_effective_port. A missing slot also gives -1.
int colecosession_gamepad_assignment(colecosession* session, int slot) {
    colecogamepad* pads = running_pads(session);
    if (pads == nullptr) return -1;
    std::lock_guard<std::mutex> lock(pads->lock);
    if (slot < 0 || slot >= pads->slot_count) return -1;
    return pads->slots[slot].assignment;
}

int colecosession_gamepad_effective_port(colecosession* session, int slot) {
    colecogamepad* pads = running_pads(session);
    if (pads == nullptr) return -1;
    std::lock_guard<std::mutex> lock(pads->lock);
    if (slot < 0 || slot >= pads->slot_count) return -1;
    return effective_port_locked(pads, slot);
}

// Choices 0 and 1 fix the controller, 2 and above return the pad to automatic, and negative ones
// are ignored. Only the assignment changes here: the gamepad thread notices the new port on its
// next pass and releases held controls there. The settings are written only when the remembered
// table changed.
void colecosession_gamepad_assign(colecosession* session, int slot_number, int choice) {
    colecogamepad* pads = running_pads(session);
    if (pads == nullptr || choice < 0) return;
    std::lock_guard<std::mutex> lock(pads->lock);
    if (slot_number < 0 || slot_number >= pads->slot_count) return;
    coleco_pad_slot& slot = pads->slots[slot_number];
    // A choice made by hand is as firm as a match by identifier, so a pad connected later cannot
    // take it over in apply_remembered_locked.
    slot.assigned_by_name = 0;
    if (choice <= 1) {
        slot.assignment = choice;
        if (coleco_pad_table_set(&pads->remembered, slot.identifier_text, slot.name, choice) != 1) return;
    } else {
        slot.assignment = -1;
        const char* keep_identifiers[COLECO_GAMEPAD_SLOTS];
        const char* keep_names[COLECO_GAMEPAD_SLOTS];
        int keep_count = 0;
        for (int other = 0; other < pads->slot_count; ++other) {
            // Only pads with a fixed controller protect their remembered entries; automatic ones
            // have nothing to lose.
            if (other == slot_number || pads->slots[other].assignment < 0) continue;
            keep_identifiers[keep_count] = pads->slots[other].identifier_text;
            keep_names[keep_count++] = pads->slots[other].name;
        }
        if (!coleco_pad_table_remove(&pads->remembered, slot.identifier_text, slot.name, keep_count, keep_identifiers,
                                     keep_names))
            return;
    }
    auto* text = new (std::nothrow) char[COLECO_PAD_ASSIGN_TEXT_BYTES];
    // Without memory for the text the choice still holds for this run, it is just not saved.
    if (text == nullptr) return;
    // Zero counts as success: when the last entry has been removed, the empty text must be stored
    // to clear the old setting.
    if (coleco_pad_table_encode(&pads->remembered, text, COLECO_PAD_ASSIGN_TEXT_BYTES) >= 0)
        colecosession_set_str(session, pad_assign_setting_key, text);
    delete[] text;
}

// A number that changes when a pad is connected or disconnected, so the front end can compare it
// with the last one seen instead of listing the pads each time. With no thread running it gives
// the value kept by gamepad_stop.
int colecosession_gamepad_generation(colecosession* session) {
    if (session == nullptr) return 0;
    colecogamepad* pads = running_pads(session);
    if (pads == nullptr) return session->gamepad_generation;
    std::lock_guard<std::mutex> lock(pads->lock);
    return pads->generation;
}

void colecosession_gamepad_capture_begin(colecosession* session) {
    colecogamepad* pads = running_pads(session);
    if (pads == nullptr) return;
    std::lock_guard<std::mutex> lock(pads->lock);
    pads->capture_active = 1;
    // Drops a button left from an earlier capture, so the next poll can only report a press made
    // from now on.
    pads->captured = 0;
}

// Returns 1 once per capture and ends it, after which buttons act on their bindings again. Until
// then it gives 0 and leaves *button untouched. The button pointer may be null.
int colecosession_gamepad_capture_poll(colecosession* session, int* button) {
    colecogamepad* pads = running_pads(session);
    if (pads == nullptr) return 0;
    std::lock_guard<std::mutex> lock(pads->lock);
    if (!pads->capture_active || !pads->captured) return 0;
    if (button != nullptr) *button = pads->captured_button;
    pads->capture_active = 0;
    pads->captured = 0;
    return 1;
}

void colecosession_gamepad_capture_cancel(colecosession* session) {
    colecogamepad* pads = running_pads(session);
    if (pads == nullptr) return;
    std::lock_guard<std::mutex> lock(pads->lock);
    pads->capture_active = 0;
    pads->captured = 0;
}
