// The process-wide binding table, its settings text, the older form's migration, and target, button and key names
// (see bindings.h).
//
// The settings text names only what differs from the defaults, so a table equal to the defaults is stored as "" and a
// default changed in a later version reaches every user who never touched that target. Tokens that do not parse are
// skipped one by one: a damaged value costs the user only the damaged bindings.
//
// The older form kept one "bind.N" integer per target (its key). It is migrated once: when "bindings" is absent, the
// "bind.N" values that differ from the older defaults are applied with the usual conflict rule and the result is
// written as "bindings"; the older keys are left in place for an older version of the program.
//
// The players' actions (targets 38-47) came later than both forms. Their tokens are skipped by versions that do not
// know them, and a value without them means their defaults. Loading never clears conflicts, so a value written before
// they existed could bind F2 both to a console control and to Save State: there the stored binding wins and the new
// default yields, so the control the user chose keeps working as it did.
//
// Checked against: tests/input/bindings_test.cpp.
#include "input/bindings.h"

#include <array>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "input/controls.h"
#include "input/hid_keys.h"
#include "session/settings.h"

namespace {

constexpr const char* bindings_setting_key = "bindings";
constexpr int short_name_chars = 24;
constexpr int full_name_chars = 40;
constexpr int max_token_chars = 64;

constexpr uint32_t keysym_keypad_enter = 0xFF8D;
constexpr uint32_t keysym_return = 0xFF0D;
constexpr uint32_t keysym_keypad_0 = 0xFFB0;
constexpr uint32_t keysym_keypad_9 = 0xFFB9;
constexpr uint32_t keypad_to_digit_row_offset = 0xFF80;  // 0xFFB5 (Keypad 5) - 0xFF80 = 0x35 ("5")
constexpr uint32_t keysym_minus = 0x2D;
constexpr uint32_t keysym_equal = 0x3D;
constexpr uint32_t keysym_keypad_multiply = 0xFFAA;
constexpr uint32_t keysym_keypad_divide = 0xFFAF;

// A laptop has no numeric keypad, where * and # sit by default (Keypad * and Keypad /). The two keys right of the
// digit row stand in for those keypad keys while nothing is bound to them: "-" for Keypad *, "=" for Keypad /.
uint32_t keypad_stand_in(uint32_t folded) {
    return folded == keysym_minus ? keysym_keypad_multiply : folded == keysym_equal ? keysym_keypad_divide : 0;
}

struct binding_entry {
    uint32_t key;
    int32_t button;
};

struct default_binding {
    uint32_t key;
    int32_t button;
    uint32_t older_form_key;  // the default of the "bind.N" form
};

// Targets 0-37: keyboard key, pad button, key of the older form.
constexpr std::array<default_binding, COLECO_TARGET_COUNT> default_bindings = {{
    {0x30, -1, 0x30},      // 0 Keypad 0
    {0x31, 2, 0x31},       // 1 Keypad 1: X
    {0x32, 3, 0x32},       // 2 Keypad 2: Y
    {0x33, -1, 0x33},      // 3
    {0x34, -1, 0x34},      // 4
    {0x35, -1, 0x35},      // 5
    {0x36, -1, 0x36},      // 6
    {0x37, -1, 0x37},      // 7
    {0x38, -1, 0x38},      // 8
    {0x39, -1, 0x39},      // 9
    {0xFFAA, 9, 0x2A},     // 10 Keypad *: Keypad *, Left Shoulder (older form: the asterisk)
    {0xFFAF, 10, 0x23},    // 11 Keypad #: Keypad /, Right Shoulder (older form: the number sign)
    {0xFF52, 11, 0xFF52},  // 12 Up
    {0xFF54, 12, 0xFF54},  // 13 Down
    {0xFF51, 13, 0xFF51},  // 14 Left
    {0xFF53, 14, 0xFF53},  // 15 Right
    {0xFFE3, 0, 0xFFE3},   // 16 Left Fire: Left Ctrl, A
    {0xFFE9, 1, 0xFFE9},   // 17 Right Fire: Left Alt, B
    {0, -1, 0},            // 18 Controller 2 Keypad 0
    {0, 2, 0},             // 19
    {0, 3, 0},             // 20
    {0, -1, 0},            // 21
    {0, -1, 0},            // 22
    {0, -1, 0},            // 23
    {0, -1, 0},            // 24
    {0, -1, 0},            // 25
    {0, -1, 0},            // 26
    {0, -1, 0},            // 27
    {0, 9, 0},             // 28 Keypad *
    {0, 10, 0},            // 29 Keypad #
    {0x77, 11, 0x77},      // 30 Up: w
    {0x73, 12, 0x73},      // 31 Down: s
    {0x61, 13, 0x61},      // 32 Left: a
    {0x64, 14, 0x64},      // 33 Right: d
    {0xFFE1, 0, 0xFFE1},   // 34 Left Fire: Left Shift
    {0xFF09, 1, 0xFF09},   // 35 Right Fire: Tab
    {0xFFC2, -1, 0xFFC2},  // 36 Reset Console: F5
    {0xFFC3, -1, 0xFFC3},  // 37 Reset to CONFIG: F6
    // The players' actions. None of these keys is a console control's or a stand-in's ("-" and "=").
    {0xFFBF, -1, 0},  // 38 Save State: F2
    {0xFFC0, -1, 0},  // 39 Load State: F3
    {0xFF13, -1, 0},  // 40 Pause: the Pause key (F7 stays free, as a control's key or a reset's)
    {0x60, -1, 0},    // 41 Fast-Forward: ` (left of the digit row)
    {0xFF08, -1, 0},  // 42 Rewind: Backspace
    {0xFFC8, -1, 0},  // 43 Full Screen: F11
    {0xFFC5, -1, 0},  // 44 Screenshot: F8
    {0x5B, -1, 0},    // 45 Volume Down: [
    {0x5D, -1, 0},    // 46 Volume Up: ]
    {0x5C, -1, 0},    // 47 Mute: backslash
}};
constexpr int older_form_target_count = 38;  // the "bind.N" form knew the controllers and the two resets

constexpr std::array<const char*, 6> control_names = {"Up", "Down", "Left", "Right", "Left Fire", "Right Fire"};
constexpr std::array<const char*, COLECO_TARGET_COUNT - COLECO_CONTROLLER_TARGET_COUNT> system_target_names = {
    "Reset Console", "Reset to CONFIG", "Save State", "Load State",  "Pause",     "Fast-Forward",
    "Rewind",        "Full Screen",     "Screenshot", "Volume Down", "Volume Up", "Mute"};

constexpr std::array<const char*, 17> pad_button_names = {"A",
                                                          "B",
                                                          "X",
                                                          "Y",
                                                          "Back",
                                                          "Guide",
                                                          "Start",
                                                          "Left Stick",
                                                          "Right Stick",
                                                          "Left Shoulder",
                                                          "Right Shoulder",
                                                          "D-pad Up",
                                                          "D-pad Down",
                                                          "D-pad Left",
                                                          "D-pad Right",
                                                          "Left Trigger",
                                                          "Right Trigger"};

constexpr std::array<const char*, 8> hat_direction_names = {"Up",   "Up-Right",  "Right", "Down-Right",
                                                            "Down", "Down-Left", "Left",  "Up-Left"};
constexpr int hat_directions = 8;
constexpr int joystick_button_last = 127;
constexpr int pad_name_chars = 32;

struct binding_table {
    std::mutex lock;
    std::array<binding_entry, COLECO_TARGET_COUNT> current{};
    std::array<binding_entry, COLECO_TARGET_COUNT> defaults{};
    bool seeded = false;
    colecosession* store = nullptr;
};

binding_table table;

struct name_tables {
    char short_names[COLECO_TARGET_COUNT][short_name_chars];
    char full_names[COLECO_TARGET_COUNT][full_name_chars];
};

name_tables names;
std::once_flag names_once;

void build_names() {
    for (int target = 0; target < COLECO_TARGET_COUNT; ++target) {
        char* short_name = names.short_names[target];
        char* full_name = names.full_names[target];
        if (target >= COLECO_CONTROLLER_TARGET_COUNT) {
            std::snprintf(short_name, short_name_chars, "%s",
                          system_target_names[static_cast<size_t>(target - COLECO_CONTROLLER_TARGET_COUNT)]);
            std::snprintf(full_name, full_name_chars, "%s", short_name);
            continue;
        }
        int control = target % COLECO_CONTROLS_PER_CONTROLLER;
        if (control < COLECO_KEYPAD_KEY_COUNT)
            std::snprintf(short_name, short_name_chars, "Keypad %s", colecosession_keypad_label(control));
        else
            std::snprintf(short_name, short_name_chars, "%s",
                          control_names[static_cast<size_t>(control - COLECO_CONTROL_UP)]);
        std::snprintf(full_name, full_name_chars, "Controller %d: %s", target / COLECO_CONTROLS_PER_CONTROLLER + 1,
                      short_name);
    }
}

bool valid_target(int target) {
    return target >= 0 && target < COLECO_TARGET_COUNT;
}

bool is_system_target(int target) {
    return target >= COLECO_CONTROLLER_TARGET_COUNT;
}

void fill_defaults_locked() {
    for (size_t target = 0; target < default_bindings.size(); ++target)
        table.defaults[target] = {default_bindings[target].key, default_bindings[target].button};
}

void seed_locked() {
    if (table.seeded) return;
    fill_defaults_locked();
    table.current = table.defaults;
    table.seeded = true;
}

// Writes the differences from the defaults as "bindings" into the store, when there is one.
void write_store_locked() {
    if (table.store == nullptr) return;
    char text[COLECO_BINDINGS_TEXT_BYTES];
    text[0] = '\0';
    size_t length = 0;
    auto append = [&](const char* token) {
        size_t token_length = std::strlen(token);
        size_t separator = length > 0 ? 1 : 0;
        if (length + separator + token_length >= sizeof text) return false;
        if (separator) text[length++] = ' ';
        std::memcpy(text + length, token, token_length + 1);
        length += token_length;
        return true;
    };
    char token[max_token_chars];
    for (int target = 0; target < COLECO_TARGET_COUNT; ++target) {
        const binding_entry& entry = table.current[static_cast<size_t>(target)];
        const binding_entry& fallback = table.defaults[static_cast<size_t>(target)];
        if (entry.key != fallback.key) {
            std::snprintf(token, sizeof token, "%d.k:%" PRIu32, target, entry.key);
            if (!append(token)) break;
        }
        if (entry.button != fallback.button) {
            std::snprintf(token, sizeof token, "%d.b:%" PRId32, target, entry.button);
            if (!append(token)) break;
        }
    }
    colecosession_set_str(table.store, bindings_setting_key, text);
}

// One token of the "bindings" value: "T.k:VALUE" or "T.b:VALUE"; anything else is skipped.
void apply_token_locked(const char* token) {
    int target = -1;
    char letter = '\0';
    long value = 0;
    if (std::sscanf(token, "%d.%c:%ld", &target, &letter, &value) != 3 || !valid_target(target)) return;
    if (letter == 'k')
        table.current[static_cast<size_t>(target)].key = static_cast<uint32_t>(value);
    else if (letter == 'b')
        table.current[static_cast<size_t>(target)].button = static_cast<int32_t>(value);
}

// A players' action still on its default key yields it to a target that the stored value gave the same key.
void yield_new_defaults_locked() {
    for (int target = COLECO_PLAYER_TARGET_FIRST; target < COLECO_TARGET_COUNT; ++target) {
        binding_entry& entry = table.current[static_cast<size_t>(target)];
        if (entry.key == 0 || entry.key != table.defaults[static_cast<size_t>(target)].key) continue;
        for (int other = 0; other < COLECO_TARGET_COUNT; ++other) {
            const binding_entry& chosen = table.current[static_cast<size_t>(other)];
            if (other != target && chosen.key == entry.key &&
                chosen.key != table.defaults[static_cast<size_t>(other)].key) {
                entry.key = 0;
                break;
            }
        }
    }
}

void parse_bindings_locked(const char* text) {
    const char* cursor = text;
    while (*cursor != '\0') {
        const char* end = std::strchr(cursor, ' ');
        size_t length = end != nullptr ? static_cast<size_t>(end - cursor) : std::strlen(cursor);
        if (length > 0 && length < max_token_chars) {
            char token[max_token_chars];
            std::memcpy(token, cursor, length);
            token[length] = '\0';
            apply_token_locked(token);
        }
        cursor += length;
        if (*cursor == ' ') ++cursor;
    }
}

// The older form: "bind.N" = key of target N. → whether any of those settings exists.
bool migrate_older_form_locked(colecosession* session) {
    bool any_present = false;
    char name[max_token_chars];
    for (int target = 0; target < older_form_target_count; ++target) {
        std::snprintf(name, sizeof name, "bind.%d", target);
        if (colecosession_get_str(session, name, nullptr) == nullptr) continue;
        any_present = true;
        int value = colecosession_get_int(session, name, -1);
        if (value < 0 || static_cast<uint32_t>(value) == default_bindings[static_cast<size_t>(target)].older_form_key)
            continue;
        uint32_t key = bindings_fold_key(static_cast<uint32_t>(value));
        if (key != 0)
            for (int other = 0; other < COLECO_TARGET_COUNT; ++other)
                if (other != target && table.current[static_cast<size_t>(other)].key == key)
                    table.current[static_cast<size_t>(other)].key = 0;
        table.current[static_cast<size_t>(target)].key = key;
    }
    return any_present;
}

int targets_for_key_locked(uint32_t folded, int* targets, int capacity) {
    if (folded == 0 || capacity < 1) return 0;
    int count = 0;
    for (int target = 0; target < COLECO_TARGET_COUNT && count < capacity; ++target)
        if (table.current[static_cast<size_t>(target)].key == folded) targets[count++] = target;
    if (count > 0) return count;
    uint32_t stand_in = keypad_stand_in(folded);
    if (stand_in == 0 && folded >= keysym_keypad_0 && folded <= keysym_keypad_9)
        stand_in = folded - keypad_to_digit_row_offset;
    if (stand_in == 0) return 0;
    for (int target = 0; target < COLECO_TARGET_COUNT; ++target) {
        if (table.current[static_cast<size_t>(target)].key == stand_in) {
            targets[0] = target;
            return 1;
        }
    }
    return 0;
}

void write_loser_names(const int* losers, int loser_count, char* text, int size) {
    if (text == nullptr || size < 1) return;
    int length = 0;
    for (int index = 0; index < loser_count && length < size - 1; ++index) {
        int written = std::snprintf(text + length, static_cast<size_t>(size - length), "%s%s", index > 0 ? ", " : "",
                                    coleco_target_name(losers[index]));
        if (written < 0) break;
        length += written;
    }
}

}  // namespace

uint32_t bindings_fold_key(uint32_t keysym) {
    if (keysym >= 'A' && keysym <= 'Z') return keysym - 'A' + 'a';
    if (keysym == keysym_keypad_enter) return keysym_return;
    return keysym;
}

void bindings_init(colecosession* session) {
    std::lock_guard<std::mutex> lock(table.lock);
    fill_defaults_locked();
    table.current = table.defaults;
    table.seeded = true;
    table.store = session;
    if (session == nullptr) return;
    const char* stored = colecosession_get_str(session, bindings_setting_key, nullptr);
    if (stored != nullptr) {
        parse_bindings_locked(stored);
        yield_new_defaults_locked();
        return;
    }
    if (migrate_older_form_locked(session)) write_store_locked();
}

void bindings_shutdown(colecosession* session) {
    std::lock_guard<std::mutex> lock(table.lock);
    if (table.store == session) table.store = nullptr;
}

int colecosession_target_for_key(colecosession*, uint32_t keysym) {
    int target = -1;
    std::lock_guard<std::mutex> lock(table.lock);
    seed_locked();
    targets_for_key_locked(bindings_fold_key(keysym), &target, 1);
    return target;
}

int bindings_targets_for_key(uint32_t folded_keysym, int* targets, int capacity) {
    if (targets == nullptr) return 0;
    std::lock_guard<std::mutex> lock(table.lock);
    seed_locked();
    return targets_for_key_locked(folded_keysym, targets, capacity);
}

int colecosession_target_for_button(colecosession*, int controller, int button) {
    if (button == COLECO_PAD_BUTTON_NONE) return -1;
    if (controller != 1) controller = 0;
    std::lock_guard<std::mutex> lock(table.lock);
    seed_locked();
    int first = controller * COLECO_CONTROLS_PER_CONTROLLER;
    for (int target = first; target < first + COLECO_CONTROLS_PER_CONTROLLER; ++target)
        if (table.current[static_cast<size_t>(target)].button == button) return target;
    for (int target = COLECO_CONTROLLER_TARGET_COUNT; target < COLECO_TARGET_COUNT; ++target)
        if (table.current[static_cast<size_t>(target)].button == button) return target;
    return -1;
}

uint64_t colecosession_binding_get(colecosession*, int target) {
    binding_entry entry{0, COLECO_PAD_BUTTON_NONE};
    if (valid_target(target)) {
        std::lock_guard<std::mutex> lock(table.lock);
        seed_locked();
        entry = table.current[static_cast<size_t>(target)];
    }
    return (static_cast<uint64_t>(static_cast<uint32_t>(entry.button)) << 32) | entry.key;
}

void colecosession_binding_set_key(colecosession*, int target, uint32_t keysym, char* text, int size) {
    if (text != nullptr && size > 0) text[0] = '\0';
    if (!valid_target(target)) return;
    int losers[COLECO_TARGET_COUNT];
    int loser_count = 0;
    {
        std::lock_guard<std::mutex> lock(table.lock);
        uint32_t key = bindings_fold_key(keysym);
        seed_locked();
        if (key != 0) {
            for (int other = 0; other < COLECO_TARGET_COUNT; ++other) {
                if (other == target || table.current[static_cast<size_t>(other)].key != key) continue;
                table.current[static_cast<size_t>(other)].key = 0;
                losers[loser_count++] = other;
            }
        }
        table.current[static_cast<size_t>(target)].key = key;
        write_store_locked();
    }
    write_loser_names(losers, loser_count, text, size);
}

void colecosession_binding_set_button(colecosession*, int target, int button, char* text, int size) {
    if (text != nullptr && size > 0) text[0] = '\0';
    if (!valid_target(target)) return;
    int losers[COLECO_TARGET_COUNT];
    int loser_count = 0;
    {
        std::lock_guard<std::mutex> lock(table.lock);
        seed_locked();
        if (button != COLECO_PAD_BUTTON_NONE) {
            for (int other = 0; other < COLECO_TARGET_COUNT; ++other) {
                if (other == target || table.current[static_cast<size_t>(other)].button != button) continue;
                bool same_controller =
                    other / COLECO_CONTROLS_PER_CONTROLLER == target / COLECO_CONTROLS_PER_CONTROLLER;
                if (!same_controller && !is_system_target(other) && !is_system_target(target)) continue;
                table.current[static_cast<size_t>(other)].button = COLECO_PAD_BUTTON_NONE;
                losers[loser_count++] = other;
            }
        }
        table.current[static_cast<size_t>(target)].button = button;
        write_store_locked();
    }
    write_loser_names(losers, loser_count, text, size);
}

void colecosession_bindings_reset(colecosession*) {
    std::lock_guard<std::mutex> lock(table.lock);
    fill_defaults_locked();
    table.current = table.defaults;
    table.seeded = true;
    write_store_locked();
}

namespace {

// The first target of [first, end) holding the key, as an index from first; -1 when none.
int key_owner_in(uint32_t keysym, int first, int end) {
    uint32_t key = bindings_fold_key(keysym);
    if (key == 0) return -1;
    std::lock_guard<std::mutex> lock(table.lock);
    seed_locked();
    for (int target = first; target < end; ++target)
        if (table.current[static_cast<size_t>(target)].key == key) return target - first;
    return -1;
}

}  // namespace

int colecosession_key_sysaction(colecosession*, uint32_t keysym) {
    return key_owner_in(keysym, COLECO_TARGET_RESET_CONSOLE, COLECO_PLAYER_TARGET_FIRST);
}

int colecosession_key_player_action(colecosession*, uint32_t keysym) {
    return key_owner_in(keysym, COLECO_PLAYER_TARGET_FIRST, COLECO_TARGET_COUNT);
}

const char* coleco_target_name(int target) {
    if (!valid_target(target)) return "";
    std::call_once(names_once, build_names);
    return names.full_names[target];
}

const char* coleco_target_short_name(int target) {
    if (!valid_target(target)) return "";
    std::call_once(names_once, build_names);
    return names.short_names[target];
}

const char* coleco_pad_button_name(int button) {
    thread_local char formatted[pad_name_chars];
    if (button >= 0 && button < static_cast<int>(pad_button_names.size()))
        return pad_button_names[static_cast<size_t>(button)];
    if (button >= COLECO_PAD_BUTTON_JOYSTICK_FIRST && button <= joystick_button_last) {
        std::snprintf(formatted, sizeof formatted, "Button %d", button - COLECO_PAD_BUTTON_JOYSTICK_FIRST);
        return formatted;
    }
    if (button >= COLECO_PAD_BUTTON_HAT_FIRST && button < COLECO_PAD_BUTTON_COUNT) {
        int offset = button - COLECO_PAD_BUTTON_HAT_FIRST;
        std::snprintf(formatted, sizeof formatted, "Hat %d %s", offset / hat_directions,
                      hat_direction_names[static_cast<size_t>(offset % hat_directions)]);
        return formatted;
    }
    return "";
}

namespace {

struct key_name_row {
    uint32_t keysym;
    const char* name;
};

constexpr std::array<key_name_row, 33> key_names = {{
    {0x20, "Space"},
    {0xFF08, "Backspace"},
    {0xFF09, "Tab"},
    {0xFF0D, "Return"},
    {0xFF13, "Pause"},
    {0xFF14, "Scroll Lock"},
    {0xFF1B, "Escape"},
    {0xFF50, "Home"},
    {0xFF51, "Left"},
    {0xFF52, "Up"},
    {0xFF53, "Right"},
    {0xFF54, "Down"},
    {0xFF55, "Page Up"},
    {0xFF56, "Page Down"},
    {0xFF57, "End"},
    {0xFF61, "Print Screen"},
    {0xFF63, "Insert"},
    {0xFF7F, "Num Lock"},
    {0xFF8D, "Keypad Enter"},
    {0xFFAA, "Keypad *"},
    {0xFFAB, "Keypad +"},
    {0xFFAD, "Keypad -"},
    {0xFFAE, "Keypad ."},
    {0xFFAF, "Keypad /"},
    {0xFFE1, "Left Shift"},
    {0xFFE2, "Right Shift"},
    {0xFFE3, "Left Ctrl"},
    {0xFFE4, "Right Ctrl"},
    {0xFFE5, "Caps Lock"},
    {0xFFE9, "Left Alt"},
    {0xFFEA, "Right Alt"},
    {0xFFFF, "Delete"},
    {0, ""},
}};

constexpr uint32_t keysym_first_printable = 0x21;
constexpr uint32_t keysym_last_printable = 0x7E;
constexpr uint32_t keysym_f1 = 0xFFBE;
constexpr uint32_t keysym_f12 = 0xFFC9;

}  // namespace

int colecosession_keysym_name(uint32_t keysym, char* buffer, int size) {
    if (buffer == nullptr || size < 1) return 0;
    auto out = static_cast<size_t>(size);
    for (const key_name_row& row : key_names)
        if (row.keysym == keysym) return std::snprintf(buffer, out, "%s", row.name);
    if (keysym >= keysym_first_printable && keysym <= keysym_last_printable) {
        char shown = static_cast<char>(keysym >= 'a' && keysym <= 'z' ? keysym - 'a' + 'A' : keysym);
        return std::snprintf(buffer, out, "%c", shown);
    }
    if (keysym >= keysym_keypad_0 && keysym <= keysym_keypad_9)
        return std::snprintf(buffer, out, "Keypad %u", static_cast<unsigned>(keysym - keysym_keypad_0));
    if (keysym >= keysym_f1 && keysym <= keysym_f12)
        return std::snprintf(buffer, out, "F%u", static_cast<unsigned>(keysym - keysym_f1 + 1));
    if (keysym >= COLECO_KEYSYM_HID_BASE && keysym <= COLECO_KEYSYM_HID_BASE + COLECO_HID_USAGE_MAX) {
        int usage = static_cast<int>(keysym - COLECO_KEYSYM_HID_BASE);
        const char* name = coleco_hid_usage_name(usage);
        if (name != nullptr) return std::snprintf(buffer, out, "%s", name);
        return std::snprintf(buffer, out, "HID 0x%02X", static_cast<unsigned>(usage));
    }
    return std::snprintf(buffer, out, "Key 0x%X", static_cast<unsigned>(keysym));
}
