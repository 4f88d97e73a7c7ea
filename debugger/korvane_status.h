// The adapter's side of the debugger: the packet-trace tap the adapter cartridge feeds, the trace's entries for the
// debugger window's packet list, and the adapter status text (the link, what is served and staged, the mailbox's
// bytes, the packet counters).
//
// Checked against: tests/debugger/korvane_status_test.cpp (a real adapter cartridge, the runtime where it matters).
#pragma once

#include <cstddef>
#include <cstdint>

#include "adapter/korvtrace.h"
#include "debugger/debugger.h"

// The adapter cartridge's packet tap (a coleco_cart_trace_sink with the debugger object as user): feeds the trace
// under the trace lock. The debugger bound to the host installs it itself; a free-standing object is installed with
// coleco_cart_set_trace(korv_tap, dbg) and taken out again before it is destroyed.
void korv_tap(void* dbg, int direction, const uint8_t* data, size_t len);
// The newest min(max, count) trace entries, oldest first; → that number.
int colecodebug_korvane_trace(colecodebug* dbg, korvtrace_entry* out, int max);
// Empties the trace and its counters.
void colecodebug_korvane_trace_clear(colecodebug* dbg);
// The adapter status text; → its length. Needs no stopped machine: it reads the device's status fields and counters.
int colecodebug_korvane_state(colecodebug* dbg, char* out, size_t len);
