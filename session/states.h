// Save states, slots, pause, fast-forward, rewind and volume of the running session.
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
// Rewind snapshots and the composition of a state: session/rewind.h.
//
// Threads: the UI thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/savestate.h"
#include "session/rewind.h"

struct colecosession;

constexpr int SESSION_STATE_SLOTS = 9;

// --- The session's operations (UI thread) ---

// → 0, or -1 with the reason in colecosession_last_error (the machine not running, the write failed).
int colecosession_state_save(colecosession* session, const char* path);
int colecosession_state_load(colecosession* session, const char* path);
// The slot's file name for the running cartridge; → 0, or -1 for a slot outside 1-9.
int colecosession_state_slot_path(colecosession* session, int slot, char* buffer, int size);
// Reads a state file's information and, when picture is not null, its 256 × 212 RGB565 frame. → 0, or -1 when the
// file is missing or not a whole state.
int colecosession_state_peek(const char* path, savestate_info* info, uint16_t* picture);

// At every start (session.cpp): the running cartridge's identity for the state information and the slot names (the
// file's base name, or "CONFIG client" when the adapter serves its own), the players' controls back to plain play,
// and the volume setting applied.
void session_states_after_start(colecosession* session, const uint8_t* cart_image, int cart_size, const char* cart_path,
                                int has_adapter);

// The running cartridge's name as the states record it ("" without one).
const char* colecosession_cart_name(const colecosession* session);

void colecosession_set_paused(colecosession* session, int paused);
int colecosession_is_paused(colecosession* session);
void colecosession_set_fast_forward(colecosession* session, int on);
void colecosession_set_rewinding(colecosession* session, int on);
// 0-100 %; kept in the setting "volume" and applied at every start.
void colecosession_set_volume(colecosession* session, int percent);
void colecosession_set_mute(colecosession* session, int mute);
