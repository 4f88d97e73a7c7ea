// The runner's video inspector: after the last frame, explains one picture pixel, prints text sections and writes
// every inspector picture as an indexed PNG, so the inspector can be used without the window and tests can check it.
#pragma once

#include <cstddef>
#include <cstdio>

#include "tools/headless/headless_options.h"

struct adamcore;

// 1 when any --inspect option was given.
bool headless_wants_inspect(const headless_options& options);
// Checks the picture and section names before the machine runs. → 0, or -1 with the reason in error.
int headless_inspect_check(const headless_options& options, char* error, size_t error_size);
// The core has run its frames with the per-line register capture on. → 0, or -1 with the reason in error.
int headless_inspect(adamcore* core, const headless_options& options, FILE* out, char* error, size_t error_size);
