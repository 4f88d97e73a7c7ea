// The debugger console: one command line in, its whole answer out, over the debugger engine. The same commands serve
// the debugger window's console and any other front end (pure text in, text out).
//
// Commands: help, step, over, out, run, stop, frame, runto, break / bpr / bpw / bpa / bpin / bpout, delete, enable,
// disable, clear, hits, breaks, print, regs, set, mem, poke, disasm, trace, watch, unwatch, find, symbols, label,
// labels, save, io, sound, map, cart, korvane, video. Commands that resume the machine wait up to 1,500 ms for the stop
// and report it. "video" asks the provider the video inspector registers (debugger/video_text.h).
//
// Checked against: tests/debugger/console_test.cpp (golden transcripts, good and bad arguments).
#pragma once

#include <cstddef>

#include "debugger/debugger.h"

// Runs one command line (the first 511 characters); out receives the answer, always terminated. → 0.
int colecodebug_command(colecodebug* dbg, const char* line, char* out, size_t size);

// Completions of a partly typed line: command names, save kinds, register names, symbols (at most 40), each followed
// by a line feed in out; → how many.
int colecodebug_completions(colecodebug* dbg, const char* line, char* out, size_t size);
