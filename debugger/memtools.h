// Memory tools shared by the debugger console and window: the process-wide watch list, the address and range
// syntax, byte and text search over the 64 KiB address space, and the one-line description of a breakpoint.
//
// Addresses: one to four hex digits are a hexadecimal number (7000, c0ff) unless the word is a symbol or one of the
// evaluator's own names (de, bc, a, cf ...: `mem de` shows memory at DE); anything else is an expression
// (debugger/expr.h) taken to 16 bits. Ranges: "lo..hi", or "lo-hi" when neither side holds an operator, else a single
// address; the ends are returned in order. So 7000-70ff, c000..c0ff and score..score+15 are ranges, (hl-2) is one
// address. Every command that takes a range uses this one parser.
//
// Threads: the watch list has its own mutex; searches copy memory under the debugger lock and compare outside it;
// all of them need a stopped machine to see memory (debugger/debugger.h).
//
// Checked against: tests/debugger/memtools_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "debugger/debugger.h"

constexpr int COLECOWATCH_MAX = 64;
constexpr int COLECOWATCH_TEXT_CHARS = 96;
constexpr int COLECOSEARCH_MAX_BYTES = 32;

// Watches: → index, or -1 for empty text or a full list.
int colecowatch_add(const char* text);
void colecowatch_remove(int index);
void colecowatch_clear();
int colecowatch_count();
// Copies the watch text into buf; → 1, or 0 for an index out of range.
int colecowatch_text(int index, char* buf, size_t size);
unsigned colecowatch_generation();
int colecowatch_range(colecodebug* dbg, int index, uint16_t* lo, uint16_t* hi);
// "7000-70FF      $7000-$70FF  01 02 ... ", "6000           $6000  $3E (62)", "nosuch         ?", "... $6000  -"
// while running; → the length.
int colecowatch_format(colecodebug* dbg, int index, char* buf, size_t size);

// One address: → 1 with *value, or 0.
int colecomem_eval_addr(colecodebug* dbg, const char* text, size_t length, uint16_t* value);
int colecosym_parse_range(colecodebug* dbg, const char* text, uint16_t* lo, uint16_t* hi);

// Patterns: mode 1 text (case-insensitive), else hex bytes ("3e 01", "3E01", "$3e,$01", "0x3e 0x01").
// → 1 when a non-empty pattern was built, else 0.
int colecosearch_parse(int mode, const char* text, uint8_t* bytes, int* length, uint8_t* mask, int* flags);
// All matches whose start lies in min(lo,hi)..max(lo,hi) and that fit below 0x10000; → count, or -1 when the
// machine is not stopped or the arguments are bad.
int colecodebug_search(colecodebug* dbg, const uint8_t* pattern, int length, uint8_t mask, int flags, uint16_t lo,
                       uint16_t hi, uint16_t* out, int max);
// The next match after `from` (or before it, backwards), wrapping around, `from` itself last; → 1, 0 or -1.
int colecodebug_search_next(colecodebug* dbg, const uint8_t* pattern, int length, uint8_t mask, int flags,
                            uint16_t from, int backwards, uint16_t* found);
// "Write  $C000-$C0FF (score)  if value > 3"; → the length.
int colecobp_describe(colecodebug* dbg, const colecodebug_bp* bp, char* buf, size_t size);
