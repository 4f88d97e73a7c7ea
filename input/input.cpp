// The controller model of a session (see input.h) and the input layer's registration with the session library.
//
// Word computation follows the console's wiring: the stick's four switches and the two fire buttons pull their data
// lines low; the keypad's matrix encodes one key as a 4-bit code, which the core turns into the keypad's wire code.
// Opposite directions are cancelled here rather than in the core, so the drawn controllers
// (colecosession_buttons_held) show exactly what the game reads.
//
// Checked against: tests/input/input_test.cpp.
#include "input/input.h"

#include <cstddef>
#include <mutex>
#include <new>

#include "input/bindings.h"
#include "input/input_state.h"
#include "input/pad_assign.h"
#include "session/host.h"
#include "session/session.h"
#include "session/session_internal.h"

namespace {

// Bit 8 starts clear while the other switch bits (6, 9, 10, 11 and 14) start set, so
// coleco_controller_encode sets Up's bit when Up is open and clears the others when their switch
// is closed. With nothing held the result is 0x7E7F | 0x0100 = 0x7F7F.
constexpr uint16_t word_base = 0x7E7F;  // the always-1 bits and every switch open, Up's bit still to be decided
constexpr uint16_t word_bit_right_fire = 1u << 6;
constexpr uint16_t word_bit_up = 1u << 8;
constexpr uint16_t word_bit_right = 1u << 9;
constexpr uint16_t word_bit_down = 1u << 10;
constexpr uint16_t word_bit_left = 1u << 11;
constexpr uint16_t word_bit_left_fire = 1u << 14;
constexpr uint16_t word_keypad_mask = 0x000F;
constexpr int keypad_none = 15;
// Relies on the keypad keys being the lowest-numbered controls, from 0 up, so that bit n of a held
// mask is also keypad index n. Directions and fire buttons must stay above them.
constexpr uint32_t keypad_controls_mask = (1u << COLECO_KEYPAD_KEY_COUNT) - 1;
constexpr uint32_t control_bit_up = 1u << COLECO_CONTROL_UP;
constexpr uint32_t control_bit_down = 1u << COLECO_CONTROL_DOWN;
constexpr uint32_t control_bit_left = 1u << COLECO_CONTROL_LEFT;
constexpr uint32_t control_bit_right = 1u << COLECO_CONTROL_RIGHT;
constexpr uint32_t control_bit_left_fire = 1u << COLECO_CONTROL_LEFT_FIRE;
constexpr uint32_t control_bit_right_fire = 1u << COLECO_CONTROL_RIGHT_FIRE;
constexpr uint32_t all_controls_mask = (1u << COLECO_CONTROLS_PER_CONTROLLER) - 1;

bool valid_controller(int controller) {
    return controller == 0 || controller == 1;
}

// The held controls after cancelling opposite directions and keeping only the lowest keypad key.
uint32_t effective_controls_locked(const colecoinput* input, int controller) {
    uint32_t held = 0;
    // Each contact is a set of source bits (keyboard, mouse, and a button and a stick bit per
    // gamepad slot). A control is held while at least one source holds it, so one source letting
    // go does not release what another still presses.
    for (int control = 0; control < COLECO_CONTROLS_PER_CONTROLLER; ++control)
        if (input->contacts[controller][control] != 0) held |= 1u << control;
    // A cancelled pair leaves neither direction, while the other axis is untouched: Up + Down +
    // Left gives Left alone.
    if ((held & (control_bit_up | control_bit_down)) == (control_bit_up | control_bit_down))
        held &= ~(control_bit_up | control_bit_down);
    if ((held & (control_bit_left | control_bit_right)) == (control_bit_left | control_bit_right))
        held &= ~(control_bit_left | control_bit_right);
    // A value ANDed with its two's complement negation keeps just its lowest set bit: keys 2 and 4
    // give 0b10100, which becomes 0b00100, so key 2 wins. Zero stays zero.
    uint32_t keys = held & keypad_controls_mask;
    return (held & ~keypad_controls_mask) | (keys & (~keys + 1));  // lowest set key only
}

// The caller must hold input_lock. The word is stored and passed to the host under that same lock,
// so two threads changing contacts cannot deliver their words in a different order from the one
// stored in words.
void send_word_locked(colecoinput* input, int controller) {
    uint32_t held = effective_controls_locked(input, controller);
    int keypad_index = keypad_none;
    for (int key = 0; key < COLECO_KEYPAD_KEY_COUNT; ++key) {
        if (held & (1u << key)) {
            keypad_index = key;
            break;
        }
    }
    uint16_t word = coleco_controller_encode((held & control_bit_up) != 0, (held & control_bit_down) != 0,
                                             (held & control_bit_left) != 0, (held & control_bit_right) != 0,
                                             (held & control_bit_left_fire) != 0, (held & control_bit_right_fire) != 0,
                                             keypad_index);
    input->words[controller] = word;
    coleco_host_joystick(controller, word);
}

// Touches the one source bit it is given, then recomputes the whole word, because a single contact
// can change the result for other controls: releasing Down while Up is held makes Up count again.
// The caller holds input_lock and has checked both indices.
void set_contact_locked(colecoinput* input, int controller, int control, uint32_t bit, int down) {
    if (down)
        input->contacts[controller][control] |= bit;
    else
        input->contacts[controller][control] &= ~bit;
    send_word_locked(input, controller);
}

// Controller targets are numbered controller by controller. With N controls per controller, target
// N + 2 is controller 1, control 2; control_of gives the remainder.
int controller_of(int target) {
    return target / COLECO_CONTROLS_PER_CONTROLLER;
}

int control_of(int target) {
    return target % COLECO_CONTROLS_PER_CONTROLLER;
}

// The entries are matched to the fields of session_input_ops by position, so their order must
// follow that struct's declaration.
const session_input_ops input_ops = {
    input_init,    input_destroy,     input_clear,   input_after_power_cycle,
    bindings_init, bindings_shutdown, gamepad_start, gamepad_stop,
};

// The front end reaches the input layer through its own calls (colecosession_key, …), which link this file; the
// session then finds the hooks without the front end having to register them.
const bool registered_at_load = (input_register(), true);

}  // namespace

void input_register() {
    (void)registered_at_load;
    // Only a pointer is handed over, which is why the table has static storage. Calling this again
    // passes the same table.
    session_set_input_ops(&input_ops);
}

void input_init(colecosession* session) {
    if (session == nullptr) return;
    // An existing input object is kept and only its words are reset. If the allocation fails,
    // input stays null and the calls that work on contacts return early instead of failing.
    if (session->input == nullptr) session->input = new (std::nothrow) colecoinput{};
    if (session->input == nullptr) return;
    for (uint16_t& word : session->input->words)
        word = COLECO_WORD_IDLE;
}

// Takes no input_lock, so no other thread may be inside an input call on this session. Setting the
// pointer to null turns later calls into no-ops and lets input_init allocate again.
void input_destroy(colecosession* session) {
    if (session == nullptr) return;
    delete session->input;
    session->input = nullptr;
}

void input_clear(colecosession* session) {
    if (session == nullptr || session->input == nullptr) return;
    std::lock_guard<std::mutex> lock(session->input_lock);
    *session->input = colecoinput{};
    // The cleared state must also be sent, or the host would keep the last pressed word. Key
    // holders are gone too, so a key-up that arrives later finds nothing to release.
    for (int controller = 0; controller < COLECO_CONTROLLER_COUNT; ++controller)
        send_word_locked(session->input, controller);
}

// Contacts are kept, unlike in input_clear: the current words are sent again, so a control held
// across the power cycle is still held afterwards.
void input_after_power_cycle(colecosession* session) {
    if (session == nullptr || session->input == nullptr) return;
    std::lock_guard<std::mutex> lock(session->input_lock);
    for (int controller = 0; controller < COLECO_CONTROLLER_COUNT; ++controller)
        send_word_locked(session->input, controller);
}

int colecosession_key(colecosession* session, uint32_t keysym, int down) {
    uint32_t folded = bindings_fold_key(keysym);
    if (session == nullptr || folded == 0) return 0;
    // Release looks up the targets this key actually holds instead of its bindings, so a key
    // rebound while down still lets go of what it pressed. Press and release both use the folded
    // keysym, since the holders are compared with it.
    if (!down) return input_key_release(session, folded) > 0 ? 1 : 0;
    int targets[COLECO_TARGET_COUNT];
    int count = bindings_targets_for_key(folded, targets, COLECO_TARGET_COUNT);
    int handled = 0;
    for (int index = 0; index < count; ++index) {
        // System and player targets are skipped here. A key bound to nothing but those returns 0,
        // which tells the caller it was not handled.
        if (targets[index] >= COLECO_CONTROLLER_TARGET_COUNT) continue;
        input_key_hold(session, targets[index], folded);
        handled = 1;
    }
    return handled;
}

void colecosession_press(colecosession* session, int target, int down) {
    if (session == nullptr || target < 0) return;
    // Target numbers run from controller controls through system actions to player actions. The
    // player range is tested first because it also lies above COLECO_CONTROLLER_TARGET_COUNT.
    if (target >= COLECO_PLAYER_TARGET_FIRST) {
        if (target < COLECO_TARGET_COUNT)
            colecosession_player_press(session, target - COLECO_PLAYER_TARGET_FIRST, down);
        return;
    }
    if (target >= COLECO_CONTROLLER_TARGET_COUNT) {
        // System actions fire on the press; the release is ignored.
        if (down) colecosession_sysaction(session, target - COLECO_CONTROLLER_TARGET_COUNT);
        return;
    }
    if (session->input == nullptr) return;
    std::lock_guard<std::mutex> lock(session->input_lock);
    // Uses the keyboard contact bit but records no key holder, so input_key_release finds no entry
    // for this press.
    set_contact_locked(session->input, controller_of(target), control_of(target), COLECO_CONTACT_KEYBOARD, down);
}

void input_key_hold(colecosession* session, int target, uint32_t keysym) {
    if (session == nullptr || session->input == nullptr || target < 0 || target >= COLECO_CONTROLLER_TARGET_COUNT)
        return;
    std::lock_guard<std::mutex> lock(session->input_lock);
    colecoinput* input = session->input;
    // Auto-repeat of the holding key stops here without sending another word. A different key
    // takes the target over: after A then B on one target, releasing A does nothing and releasing
    // B opens the contact.
    if (input->key_holders[target] == keysym) return;
    input->key_holders[target] = keysym;
    set_contact_locked(input, controller_of(target), control_of(target), COLECO_CONTACT_KEYBOARD, 1);
}

int input_key_release(colecosession* session, uint32_t keysym) {
    // Keysym 0 marks a target without a holder, so letting it through would match every free
    // target.
    if (session == nullptr || session->input == nullptr || keysym == 0) return 0;
    std::lock_guard<std::mutex> lock(session->input_lock);
    colecoinput* input = session->input;
    int released = 0;
    // The scan does not stop at the first match because one key may hold several targets. The
    // return value is how many were released.
    for (int target = 0; target < COLECO_CONTROLLER_TARGET_COUNT; ++target) {
        if (input->key_holders[target] != keysym) continue;
        input->key_holders[target] = 0;
        set_contact_locked(input, controller_of(target), control_of(target), COLECO_CONTACT_KEYBOARD, 0);
        ++released;
    }
    return released;
}

// Drops keyboard contacts and their holders but leaves mouse and gamepad bits, so a control held
// on a pad stays pressed in the word sent here.
void colecosession_release_all(colecosession* session) {
    if (session == nullptr || session->input == nullptr) return;
    std::lock_guard<std::mutex> lock(session->input_lock);
    colecoinput* input = session->input;
    for (uint32_t& holder : input->key_holders)
        holder = 0;
    for (int controller = 0; controller < COLECO_CONTROLLER_COUNT; ++controller) {
        for (uint32_t& contact : input->contacts[controller])
            contact &= ~COLECO_CONTACT_KEYBOARD;
        send_word_locked(input, controller);
    }
}

void session_gamepad_press(colecosession* session, int slot, int target, int down) {
    if (session == nullptr || session->input == nullptr || slot < 0 || slot >= COLECO_GAMEPAD_SLOTS || target < 0 ||
        target >= COLECO_CONTROLLER_TARGET_COUNT)
        return;
    std::lock_guard<std::mutex> lock(session->input_lock);
    // Every slot has its own button bit, so two pads pressing the same control do not release each
    // other.
    set_contact_locked(session->input, controller_of(target), control_of(target),
                       1u << (COLECO_CONTACT_GAMEPAD_BUTTON_BIT + slot), down);
}

void session_gamepad_stick(colecosession* session, int slot, int controller, int control, int down) {
    if (session == nullptr || session->input == nullptr || slot < 0 || slot >= COLECO_GAMEPAD_SLOTS ||
        !valid_controller(controller) || control < 0 || control >= COLECO_CONTROLS_PER_CONTROLLER)
        return;
    std::lock_guard<std::mutex> lock(session->input_lock);
    // The stick has a bit separate from the slot's buttons: if a button and the stick both give
    // Left, centring the stick leaves Left held.
    set_contact_locked(session->input, controller, control, 1u << (COLECO_CONTACT_GAMEPAD_STICK_BIT + slot), down);
}

// The mask replaces the controller's whole set of mouse contacts: bit n is control n, a missing
// bit releases it, and 0 releases them all. The word is sent once, after the loop, so the host
// sees no half-applied mask.
void colecosession_pointer_set(colecosession* session, int controller, uint32_t mask) {
    if (session == nullptr || session->input == nullptr || !valid_controller(controller)) return;
    std::lock_guard<std::mutex> lock(session->input_lock);
    colecoinput* input = session->input;
    for (int control = 0; control < COLECO_CONTROLS_PER_CONTROLLER; ++control) {
        if (mask & (1u << control))
            input->contacts[controller][control] |= COLECO_CONTACT_MOUSE;
        else
            input->contacts[controller][control] &= ~COLECO_CONTACT_MOUSE;
    }
    send_word_locked(input, controller);
}

uint32_t colecosession_buttons_held(colecosession* session, int controller) {
    if (session == nullptr || session->input == nullptr || !valid_controller(controller)) return 0;
    std::lock_guard<std::mutex> lock(session->input_lock);
    return effective_controls_locked(session->input, controller) & all_controls_mask;
}

uint16_t colecosession_controller_word(colecosession* session, int controller) {
    if (session == nullptr || session->input == nullptr || !valid_controller(controller)) return COLECO_WORD_IDLE;
    std::lock_guard<std::mutex> lock(session->input_lock);
    // This is the word last stored, not a fresh computation; each contact change refreshes it
    // before dropping the lock.
    return session->input->words[controller];
}

// Switches are active low. Up, left fire and keypad index 3 together: bit 8 stays clear, clearing
// bit 14 turns 0x7E7F into 0x3E7F, and the low four bits become 3, giving 0x3E73.
uint16_t coleco_controller_encode(int up, int down, int left, int right, int left_fire, int right_fire,
                                  int keypad_index) {
    uint16_t word = word_base;
    if (!up) word |= word_bit_up;
    if (right) word &= static_cast<uint16_t>(~word_bit_right);
    if (down) word &= static_cast<uint16_t>(~word_bit_down);
    if (left) word &= static_cast<uint16_t>(~word_bit_left);
    if (left_fire) word &= static_cast<uint16_t>(~word_bit_left_fire);
    if (right_fire) word &= static_cast<uint16_t>(~word_bit_right_fire);
    // An index outside the keypad becomes 15, no key, so it cannot spill into the switch bits.
    int key = keypad_index >= 0 && keypad_index < COLECO_KEYPAD_KEY_COUNT ? keypad_index : keypad_none;
    return static_cast<uint16_t>((word & ~word_keypad_mask) | static_cast<uint16_t>(key));
}

void colecosession_sysaction_post(colecosession* session, int action) {
    if (session == nullptr ||
        (action != COLECOSESSION_ACTION_RESET_CONSOLE && action != COLECOSESSION_ACTION_RESET_TO_CONFIG))
        return;
    std::lock_guard<std::mutex> lock(session->sysaction_lock);
    // Pending actions are bits, not a queue: posting the same reset twice before it is taken
    // yields one reset.
    session->sysaction_pending |= 1 << action;
}

int colecosession_sysaction_take(colecosession* session, int* action) {
    if (session == nullptr) return 0;
    std::lock_guard<std::mutex> lock(session->sysaction_lock);
    // Hands out one action per call, the console reset first when both are pending, so a caller
    // drains them by repeating until 0. The bit is cleared even when action is null.
    for (int candidate : {COLECOSESSION_ACTION_RESET_CONSOLE, COLECOSESSION_ACTION_RESET_TO_CONFIG}) {
        if (session->sysaction_pending & (1 << candidate)) {
            session->sysaction_pending &= ~(1 << candidate);
            if (action != nullptr) *action = candidate;
            return 1;
        }
    }
    return 0;
}

void colecosession_player_press(colecosession* session, int action, int down) {
    if (session == nullptr || action < 0 || action >= COLECO_PLAYER_ACTION_COUNT) return;
    std::lock_guard<std::mutex> lock(session->sysaction_lock);
    // Held actions follow the key as a level in player_held. The others are latched once per press
    // in player_pending until colecosession_player_take collects them, and their release is
    // ignored.
    if (coleco_player_action_is_held(action)) {
        if (down)
            session->player_held |= 1 << action;
        else
            session->player_held &= ~(1 << action);
        return;
    }
    if (down) session->player_pending |= 1 << action;
}

int colecosession_player_take(colecosession* session, int* action) {
    if (session == nullptr) return 0;
    std::lock_guard<std::mutex> lock(session->sysaction_lock);
    // Takes the lowest-numbered pending action, not the oldest; presses of one action between two
    // takes merge into one.
    for (int candidate = 0; candidate < COLECO_PLAYER_ACTION_COUNT; ++candidate) {
        if (session->player_pending & (1 << candidate)) {
            session->player_pending &= ~(1 << candidate);
            if (action != nullptr) *action = candidate;
            return 1;
        }
    }
    return 0;
}

int colecosession_player_held(colecosession* session) {
    if (session == nullptr) return 0;
    std::lock_guard<std::mutex> lock(session->sysaction_lock);
    // Bit n is player action n. Reading does not clear it; the bit goes when the action is
    // released.
    return session->player_held;
}
