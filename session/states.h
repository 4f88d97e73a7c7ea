// Save states, slots and rewind of the running session.
//
// A session state is the file of core/savestate.h composed of the state information (which cartridge: the file the
// user chose, or the adapter's CONFIG client; when; which frame), the machine's sections and, when the adapter
// cartridge device is plugged in, its section (so a game booted through the adapter resumes from the state alone).
// States are made and loaded on the emulator thread between two frames (coleco_host_call_between_frames), written
// atomically (FILE.tmp, flushed, renamed) and loaded all-or-nothing: a damaged state, one from a newer version or one
// for another cartridge is refused with a reason and the machine runs on untouched.
//
// Slots 1-9 are files <data>/states/<cartridge>.<slot>.kzstate; the slot menu shows each one's picture and time
// (colecosession_state_peek) without loading it.
//
// Rewind: after every 10th frame the host keeps a snapshot (a state without the information section) in a ring of at
// most SESSION_REWIND_BUDGET_BYTES (48 MiB: about 190 snapshots of 0.26 MiB, 31 seconds of play); holding the rewind
// key steps back one snapshot at a time. The oldest snapshot goes first when the budget is full. The ring never keeps
// fewer than 120 snapshots (20 seconds): with a large banked image served through the adapter (part of every
// snapshot) the budget grows to 120 snapshots' worth.
//
// Threads: colecosession_* functions on the UI thread; session_rewind_* on the emulator thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "core/adamcore.h"
#include "core/savestate.h"

struct colecosession;
struct coleco_cart;

constexpr int SESSION_STATE_SLOTS = 9;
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

// --- The session's operations (UI thread) ---

// → 0, or -1 with the reason in colecosession_last_error (the machine not running, the write failed).
int colecosession_state_save(colecosession* session, const char* path);
int colecosession_state_load(colecosession* session, const char* path);
// The slot's file name for the running cartridge; → 0, or -1 for a slot outside 1-9.
int colecosession_state_slot_path(colecosession* session, int slot, char* buffer, int size);
// Reads a state file's information and, when picture is not null, its 256 × 212 RGB565 frame. → 0, or -1 when the
// file is missing or not a sound state.
int colecosession_state_peek(const char* path, savestate_info* info, uint16_t* picture);

// At every start (session.cpp): the running cartridge's identity for the state information and the slot names (the
// file's base name, or "CONFIG client" when the adapter serves its own), the players' controls back to plain play,
// and the volume setting applied.
void session_states_after_start(colecosession* session, const uint8_t* cart_image, int cart_size,
                                const char* cart_path, int has_adapter);

void colecosession_set_paused(colecosession* session, int paused);
int colecosession_is_paused(colecosession* session);
void colecosession_set_fast_forward(colecosession* session, int on);
void colecosession_set_rewinding(colecosession* session, int on);
// 0-100 %; kept in the setting "volume" and applied at every start.
void colecosession_set_volume(colecosession* session, int percent);
void colecosession_set_mute(colecosession* session, int mute);
