// Expression evaluator: the numbers the user types anywhere in the debugger (conditions, console arguments,
// address boxes) are C-like expressions over numbers, memory and names.
//
// Grammar, lowest precedence first: || && | ^ & (== !=) (< <= > >=, signed) (<< >>) (+ -) (* / %) prefix (- + ! ~)
// and primaries: numbers, names, ( e ), [ e ] (byte at e), { e } (little-endian word at e). Numbers: $C000, 0xC000,
// 0C000h (a run of hex digits that starts with a decimal digit and ends in h), 49152, %1010. A word that starts with a
// letter (C000h, FF) is a name. Arithmetic is 32-bit two's complement and wraps; hexadecimal and binary literals are
// taken modulo 2^32; decimal literals saturate at the signed 32-bit range. `&&` and `||` short-circuit: the side not
// needed is parsed and its names checked, but nothing in it is computed (no memory read, no division error).
//
// The evaluator knows no names itself: the caller's resolver turns names into values and reads memory.
//
// Checked against: tests/debugger/expr_test.cpp and the fuzz target tests/fuzz/expr_fuzz.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int COLECOEXPR_MAX_NAME_CHARS = 63;
constexpr int COLECOEXPR_MAX_DEPTH = 64;  // nesting of brackets and prefix operators

struct colecoexpr_resolver {
    // → 1 and the value when the name is known, else 0.
    int (*name)(void* data, const char* name, int32_t* value);
    // → the byte at the address, or -1 when there is no memory (read as 255).
    int (*read_byte)(void* data, uint16_t address);
    void* data;
};

// Evaluates `text` (null counts as empty). → 0 with *value set, or -1 with the first error's message in err
// (value untouched). With `check_only` nothing is computed: syntax and names only (a condition's dry run).
int colecoexpr_eval(const char* text, const colecoexpr_resolver* resolver, int32_t* value, char* err, size_t size);
int colecoexpr_check(const char* text, const colecoexpr_resolver* resolver, char* err, size_t size);
