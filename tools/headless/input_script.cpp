// Controller script parsing and the controller words it drives (see input_script.h).
#include "tools/headless/input_script.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

namespace {

// Parses a controller script into events sorted by frame, and applies such events one at a time to
// the controller words. CONTROL_TABLE serves both halves: parsing looks rows up by name, applying
// looks them up by control value. Directions and fire buttons each own one bit that is clear while
// pressed, whereas the keypad shares a four-bit index that can show one key only. A separate mask
// of held keys makes up for that, and input_controllers_init has to run before the first event is
// applied.
constexpr uint16_t CONTROLLER_IDLE_WORD = 0x7F7F;
constexpr uint16_t KEY_INDEX_MASK = 0x000F;
// Equal to the mask, so no key means all four index bits set, as in the idle word.
constexpr uint16_t KEY_INDEX_NONE = 0x000F;
// The search for a key still held covers the values 0 to 11, so every keypad control has to be
// numbered in that range.
constexpr int KEY_COUNT = 12;
constexpr int64_t MAX_FRAME = 100000000;

struct control_row {
    std::string_view name;
    uint8_t control;
    uint16_t word_bit;  // 0 for the keys, which set the key index instead
};

// Bits from the console's controller port layout: joystick half in the high byte, keypad half in the low byte.
constexpr control_row CONTROL_TABLE[] = {
    {"up", INPUT_UP, 1u << 8},
    {"right", INPUT_RIGHT, 1u << 9},
    {"down", INPUT_DOWN, 1u << 10},
    {"left", INPUT_LEFT, 1u << 11},
    {"left_fire", INPUT_LEFT_FIRE, 1u << 14},
    {"right_fire", INPUT_RIGHT_FIRE, 1u << 6},
    {"key0", INPUT_KEY0 + 0, 0},
    {"key1", INPUT_KEY0 + 1, 0},
    {"key2", INPUT_KEY0 + 2, 0},
    {"key3", INPUT_KEY0 + 3, 0},
    {"key4", INPUT_KEY0 + 4, 0},
    {"key5", INPUT_KEY0 + 5, 0},
    {"key6", INPUT_KEY0 + 6, 0},
    {"key7", INPUT_KEY0 + 7, 0},
    {"key8", INPUT_KEY0 + 8, 0},
    {"key9", INPUT_KEY0 + 9, 0},
    {"star", INPUT_STAR, 0},
    {"hash", INPUT_HASH, 0},
};

const control_row* find_control(uint8_t control) {
    for (const control_row& row : CONTROL_TABLE) {
        if (row.control == control) return &row;
    }
    return nullptr;
}

// Counting the carriage return as blank lets scripts with Windows line ends parse.
bool is_blank(char character) {
    return character == ' ' || character == '\t' || character == '\r';
}

// The fields are views into the line and are valid only as long as the script text is.
std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t position = 0;
    while (position < line.size()) {
        while (position < line.size() && is_blank(line[position]))
            ++position;
        const size_t start = position;
        while (position < line.size() && !is_blank(line[position]))
            ++position;
        // Trailing blanks leave position equal to start; the test keeps them from adding an empty
        // field.
        if (position > start) fields.push_back(line.substr(start, position - start));
    }
    return fields;
}

int fail_line(char* error, size_t error_size, int line_number, const char* reason, std::string_view subject) {
    if (error && error_size > 0) {
        std::snprintf(error, error_size, "line %d: %s '%.*s'", line_number, reason, static_cast<int>(subject.size()),
                      subject.data());
    }
    return -1;
}

// Adds one event for a complete line and none for an empty or comment-only line, which still
// returns 0. The event is appended last, so a refused line adds nothing.
int parse_line(std::string_view line, int line_number, std::vector<input_event>* events, char* error,
               size_t error_size) {
    // Cut before splitting, so a comment may follow an event on the same line. It does not count
    // towards the three fields.
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    const std::vector<std::string_view> fields = split_fields(line);
    if (fields.empty()) return 0;
    if (fields.size() != 3) {
        return fail_line(error, error_size, line_number, "expected '<frame> press|release <control>', got", line);
    }
    input_event event{};
    const std::string_view frame_text = fields[0];
    const auto [end, status] = std::from_chars(frame_text.data(), frame_text.data() + frame_text.size(), event.frame);
    // "5x" fails because end stops at the "x", and "-1" parses but fails the sign test.
    if (status != std::errc{} || end != frame_text.data() + frame_text.size() || event.frame < 0 ||
        event.frame > MAX_FRAME) {
        return fail_line(error, error_size, line_number, "bad frame number", frame_text);
    }
    if (fields[1] == "press") {
        event.is_press = true;
    } else if (fields[1] == "release") {
        event.is_press = false;
    } else {
        return fail_line(error, error_size, line_number, "expected press or release, got", fields[1]);
    }
    const std::string_view control = fields[2];
    // The prefix selects the controller index and is three characters long, which is what
    // substr(3) removes: "p2.up" means controller 1 and the name "up".
    if (control.starts_with("p1.")) {
        event.controller = 0;
    } else if (control.starts_with("p2.")) {
        event.controller = 1;
    } else {
        return fail_line(error, error_size, line_number, "unknown control", control);
    }
    const control_row* found = nullptr;
    for (const control_row& row : CONTROL_TABLE) {
        if (row.name == control.substr(3)) found = &row;
    }
    if (!found) return fail_line(error, error_size, line_number, "unknown control", control);
    event.control = found->control;
    events->push_back(event);
    return 0;
}

}  // namespace

int input_script_parse(std::string_view text, std::vector<input_event>* events, char* error, size_t error_size) {
    events->clear();
    int line_number = 0;
    size_t position = 0;
    // The "<=" allows one last empty line, as after a final newline or for an empty text;
    // parse_line accepts it and the break then ends the loop.
    while (position <= text.size()) {
        const size_t newline = text.find('\n', position);
        const size_t end = newline == std::string_view::npos ? text.size() : newline;
        ++line_number;
        if (parse_line(text.substr(position, end - position), line_number, events, error, error_size) != 0) {
            // Drops the events of earlier lines, so a caller never sees half a script.
            events->clear();
            return -1;
        }
        if (newline == std::string_view::npos) break;
        position = newline + 1;
    }
    // Must be stable: a press and a release of the same control in one frame have to keep their
    // script order, or the control could end in the wrong state.
    std::stable_sort(events->begin(), events->end(),
                     [](const input_event& left, const input_event& right) { return left.frame < right.frame; });
    return 0;
}

void input_controllers_init(input_controllers* controllers) {
    controllers->words[0] = controllers->words[1] = CONTROLLER_IDLE_WORD;
    controllers->held_keys[0] = controllers->held_keys[1] = 0;
}

void input_controllers_apply(input_controllers* controllers, const input_event& event) {
    const control_row* row = find_control(event.control);
    // An unknown control or a controller above 1 is ignored; the second test also keeps the array
    // indexes in range.
    if (!row || event.controller > 1) return;
    uint16_t& word = controllers->words[event.controller];
    // Pressing "up" clears bit 8 and turns 0x7F7F into 0x7E7F; releasing sets it again. Presses
    // are not counted, so one release undoes any number of them.
    if (row->word_bit != 0) {
        word =
            event.is_press ? static_cast<uint16_t>(word & ~row->word_bit) : static_cast<uint16_t>(word | row->word_bit);
        return;
    }
    uint16_t& held = controllers->held_keys[event.controller];
    // The control value is used directly as the bit number and, below, as the key index.
    const uint16_t key_bit = static_cast<uint16_t>(1u << event.control);
    uint16_t shown = word & KEY_INDEX_MASK;
    if (event.is_press) {
        held |= key_bit;
        // The key pressed last is the one shown, even while others are held.
        shown = event.control;
    } else {
        held &= static_cast<uint16_t>(~key_bit);
        // Releasing a key that is not the one shown only updates the mask. If the shown key goes,
        // the lowest-numbered key still held takes its place: hold 3, press 5, release 5, and the
        // index returns to 3.
        if (shown == event.control) {
            shown = KEY_INDEX_NONE;
            for (int key = 0; key < KEY_COUNT; ++key) {
                if (held & (1u << key)) {
                    shown = static_cast<uint16_t>(key);
                    break;
                }
            }
        }
    }
    // Replaces the low four bits only, so directions and fire buttons keep their state. Control
    // value 5 turns 0x7F7F into 0x7F75.
    word = static_cast<uint16_t>((word & ~KEY_INDEX_MASK) | shown);
}
