// Audio output: one SDL2 playback device on the default output, mono signed 16-bit at 44,100 Hz with a 512-sample
// buffer, whose own thread pulls samples through colecosession_render_audio from the host's lock-free ring.
//
// The ring already runs at the device rate and absorbs the drift between the emulated and the real clock
// (session/audio_ring.h), so the callback only copies. Signal handlers are left to the program (SDL's would swallow
// SIGTERM). Failures are reported to the session, which prints them and runs on silently.
#pragma once

#include "session/session_internal.h"

constexpr int AUDIO_SDL_BUFFER_SAMPLES = 512;
constexpr int AUDIO_SDL_CHUNK_SAMPLES = 2048;  // most samples asked of the host per call

// → 0 (also when already running) or -1 with the last error set.
int audio_start(colecosession* session);
// Closes the device and shuts SDL's audio subsystem down; nothing when not running.
void audio_stop(colecosession* session);
