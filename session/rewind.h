// The composition of a session state (the machine and its adapter cartridge) and the rewind ring of snapshots; the
// emulator thread's side of session/states.h, kept apart so the host and its benchmark need nothing of the session.
//
// Rewind: after every 10th frame the host keeps a snapshot (a state without the information section) in a ring of at
// most SESSION_REWIND_BUDGET_BYTES (48 MiB: about 190 snapshots of 0.26 MiB, 31 seconds of play); holding the rewind
// key steps back one snapshot at a time. The oldest snapshot goes first when the budget is full. The ring never keeps
// fewer than 120 snapshots (20 seconds): with a large banked image served through the adapter (part of every
// snapshot) the budget grows to 120 snapshots' worth.
//
// Threads: the emulator thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "core/adamcore.h"
#include "core/savestate.h"

struct coleco_cart;

constexpr size_t SESSION_REWIND_BUDGET_BYTES = 48u * 1024 * 1024;
constexpr int SESSION_REWIND_INTERVAL_FRAMES = 10;
constexpr size_t SESSION_REWIND_MIN_SNAPSHOTS = 120;  // 20 seconds at one snapshot every 10 frames

// Composes a state of the machine and its adapter cartridge (null: none). → 0, or -1 while the debugger holds the
// machine mid-frame.
int session_state_compose(adamcore* core, coleco_cart* cart, const savestate_info* info, std::vector<uint8_t>* out);
// Loads a state all-or-nothing. current: the running cartridge's identity, or null to skip that check (rewind).
// → 0 with the state's information in *loaded (may be null), or -1 with the reason.
int session_state_apply(adamcore* core, coleco_cart* cart, const savestate_info* current, const uint8_t* bytes,
                        size_t length, savestate_info* loaded, char* reason, size_t reason_size);

struct session_rewind {
    std::deque<std::vector<uint8_t>> snapshots;  // oldest first
    size_t bytes = 0;
    size_t budget_bytes = SESSION_REWIND_BUDGET_BYTES;
    int frames_since_snapshot = 0;
};
void session_rewind_clear(session_rewind* rewind);
// After a frame: every SESSION_REWIND_INTERVAL_FRAMES frames, a snapshot of the machine as it is now.
void session_rewind_after_frame(session_rewind* rewind, adamcore* core, coleco_cart* cart);
// Loads the newest snapshot and drops it. → 0, or -1 when there is none left.
int session_rewind_step_back(session_rewind* rewind, adamcore* core, coleco_cart* cart);
