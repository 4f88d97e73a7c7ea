// Save states of the machine: the core's sections of a save-state file (core/savestate.h), and the two-step load
// that lets the caller refuse a whole state, devices included, before anything changes.
//
// Saved: the CPU, the video chip, both sound chips and the mixer (positions, queued writes), internal and expansion
// RAM, the machine's registers (memory control, net register, Super Game Module switches and AY latch), controllers
// and strobe, the key queue, a pending reset, the frame grid (next_frame_tstates, frame_start_tstates), the frame
// and NMI counters, the debugger's register model of the SN76489, the configuration that shapes the run (machine
// kind, SGM fitted, console timing) and the last finished frame. Not saved: the BIOS and ADAM images, the machine's own
// cartridge area (the caller records which cartridge the state belongs to and refuses another), the cartridge
// device (its own module saves it), the palette and fire-button swap (user preferences), breakpoints, hooks and the
// per-line capture (the debugger's), and the bus-over-IP link (a network connection).
//
// A load keeps the state's console timing and SGM choice: the run continues as it was made.
//
// Threads: the thread that runs the machine's frames, between frames (never in the middle of a stepped frame).
#pragma once

#include <cstddef>

#include "core/adamcore.h"
#include "core/savestate.h"

struct adamcore_pending_state;

// Appends the core's sections. → 0, or -1 while the debugger holds the machine in the middle of a frame.
int adamcore_state_save(const adamcore* machine, savestate_writer* writer);
// Reads every core section into a scratch copy of the machine. → the copy, or null with the reason (naming the
// section) when a section is missing, of another size or version, holds a value out of range, or belongs to a machine
// of the other kind. The machine itself is not touched.
adamcore_pending_state* adamcore_state_prepare(const adamcore* machine, const savestate_reader* reader, char* reason,
                                               size_t reason_size);
// Takes the prepared state over (cannot fail) and frees it; the next frame continues exactly where the state was made.
void adamcore_state_commit(adamcore* machine, adamcore_pending_state* pending);
void adamcore_state_discard(adamcore_pending_state* pending);

// The frame a state holds (RGB565, 256 × 212), from a parsed state; → 0 or -1 when it has none of that size.
int adamcore_state_picture(const savestate_reader* reader, uint16_t* pixels);
// The frame counter a state holds; → 0 or -1.
int adamcore_state_frame_number(const savestate_reader* reader, uint64_t* frame);
