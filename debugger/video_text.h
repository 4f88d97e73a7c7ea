// Where the console's "video" command gets its text: the video inspector registers a function that describes the
// video state of a debugger's machine by section (empty section: its summary). The video inspector's text is the
// provider from the start; null takes every provider out, and the console then answers that there is no video state.
#pragma once

#include <cstddef>

struct colecodebug;

// Writes the text for the section into buf (always terminated); → characters written, 0 for none.
using colecodebug_video_text_fn = int (*)(colecodebug* dbg, const char* section, char* buf, size_t size);

// Process-wide; null takes the provider out again.
void colecodebug_set_video_text(colecodebug_video_text_fn function);
colecodebug_video_text_fn colecodebug_video_text_hook();
