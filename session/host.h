// The emulator host: the console running on a thread of its own.
//
// coleco_host_start creates the core with the BIOS and options it is given, and a thread that plugs the Korvane
// adapter cartridge device into the core's slot and then runs one frame at a time: 262 lines of 228 T-states per
// frame at 59.92 Hz, locked to the display's vertical blank while the front end reports regular ones
// (session/pacing.h). After each frame it publishes a changed picture under the frame lock with a new 64-bit serial,
// renders the frame's sound into the lock-free sample ring the audio device drains (session/audio_ring.h; while
// fast-forward runs four frames per paced frame, their sound time-compressed to one frame's length), and fills
// the video inspector's capture record while anyone wants it. With an empty endpoint (no adapter at all) the user's
// cartridge still plays: up to 32 KiB from the core's own cartridge area, larger banked images from an adapter
// cartridge device whose link stays down. The debugger takes over frames through the frame
// function and watches the core's life through three hooks.
//
// There is one host per process; its state is static. Locks: frame lock (published frame and serial), callback lock
// (held while the frame callback runs), vsync lock and condition (vertical blank reports), capture lock (capture
// record, core creation and destruction). The core itself has no lock: only the emulator thread runs it, except for
// coleco_host_capture_fill (front end, capture lock, machine parked by the debugger) and controller words (single
// 16-bit stores, serialised with start and stop by the session's input lock).
#pragma once

#include <cstdint>

#include "core/adamcore.h"

struct coleco_cart;

constexpr int COLECO_HOST_FRAME_PIXELS = ADAMCORE_FRAME_WIDTH * ADAMCORE_FRAME_HEIGHT;
constexpr int COLECO_HOST_FRAME_BYTES = COLECO_HOST_FRAME_PIXELS * 2;  // 108,544
constexpr int COLECO_HOST_ENDPOINT_CHARS = 128;
constexpr int COLECO_HOST_LINE_ROW_BYTES = 10;
// 44,100 Hz × 59,736 T-states per frame / 3,579,545 Hz = 735.9476134536652 device samples per console frame.
constexpr double COLECO_HOST_SAMPLES_PER_FRAME_44K = 44100.0 * ADAMCORE_TSTATES_PER_FRAME / ADAMCORE_CLOCK_HZ;

struct coleco_host_start_record {
    const uint8_t* bios;        // 8,192 bytes; required
    const uint8_t* cart_image;  // null: none
    int cart_size;
    int reserved;
    // null: the cartridge device's default endpoint; "": no cartridge device at all; else "host:port"
    const char* endpoint;
    int sgm;
    int palette;
    int swap_buttons;
    int sample_rate;  // 0 or less: 44,100
    int console_timing;
};

// The video inspector's view of the machine. Frames are 0x00RRGGBB words. Line table rows: byte 0 = captured in this
// frame, byte 1 = status, bytes 2-9 = the eight VDP registers as that line began.
struct coleco_host_capture {
    uint32_t running_frame[COLECO_HOST_FRAME_PIXELS];
    int32_t running_frame_valid;
    uint32_t stopped_frame[COLECO_HOST_FRAME_PIXELS];
    int32_t stopped_frame_valid;
    uint8_t vdp_registers[8];
    uint16_t vdp_status;
    uint16_t vdp_address;
    uint32_t vdp_latch_state;
    uint16_t palette565[16];
    uint8_t vram[16384];
    int32_t running_capture_complete;
    uint64_t running_capture_frame;
    uint8_t running_lines[ADAMCORE_LINES_PER_FRAME][COLECO_HOST_LINE_ROW_BYTES];
    uint8_t stopped_lines[ADAMCORE_LINES_PER_FRAME][COLECO_HOST_LINE_ROW_BYTES];
    int32_t stopped_beam_line;
    int32_t stopped_beam_tstate;
    uint64_t stopped_cpu_aux;
    uint64_t stopped_tstates;
    uint64_t frame_counter;
    uint64_t capture_serial;
    int32_t last_capture_stopped;
};

using coleco_host_frame_callback = void (*)(void* user);
// The debugger's frame step while it is engaged; → 1 when a frame was completed during the call.
using coleco_host_frame_fn = int (*)(adamcore* core);
using coleco_host_core_created_hook = void (*)(adamcore* core);
using coleco_host_core_stopping_hook = void (*)();
using coleco_host_core_destroying_hook = void (*)(adamcore* core);

int coleco_host_start(const coleco_host_start_record* record);
void coleco_host_stop();
int coleco_host_is_running();
int coleco_host_stopping();
const char* coleco_host_last_error();
adamcore* coleco_host_core();
coleco_cart* coleco_host_cart();
void coleco_host_reset();

int coleco_host_frame_copy(uint16_t* destination, uint64_t* serial);
void coleco_host_set_frame_callback(coleco_host_frame_callback callback, void* user);
uint64_t coleco_host_frame_count();
void coleco_host_notify_vsync(int is_vblank);
int coleco_host_render_audio(int16_t* samples, int count);
// Diagnostics: samples handed to the audio device since the program started, and samples now buffered in the ring.
uint64_t coleco_host_audio_samples_consumed();
int coleco_host_audio_fill();
void coleco_host_joystick(int index, uint16_t word);

void coleco_host_set_debug_engaged(int engaged);
void coleco_host_set_audio_mute(int mute);
void coleco_host_set_frame_fn(coleco_host_frame_fn frame_fn);
void coleco_host_set_core_hooks(coleco_host_core_created_hook created, coleco_host_core_stopping_hook stopping,
                                coleco_host_core_destroying_hook destroying);

// Players' controls, read by the emulator thread before each frame. Paused: no frames run (the picture stays, the
// sound runs dry to silence). Fast-forward: four frames per paced frame, their sound rendered and dropped, so the
// speaker goes quiet instead of stuttering. Rewinding: no frames run; every fourth paced frame the newest rewind
// snapshot is loaded and shown (session/states.h keeps them). Volume: 0-100 % applied to what the audio device gets.
void coleco_host_set_paused(int paused);
int coleco_host_paused();
void coleco_host_set_fast_forward(int on);
void coleco_host_set_rewinding(int on);
void coleco_host_set_volume(int percent);
// Runs fn on the emulator thread between two frames (where a save state may be made or loaded) and waits for it.
// → fn's result, or -1 when the host is not running. For rare actions only: the caller blocks for up to a frame.
using coleco_host_between_frames_fn = int (*)(void* user, adamcore* core, coleco_cart* cart);
int coleco_host_call_between_frames(coleco_host_between_frames_fn fn, void* user);

void coleco_host_capture_enable(int on);
int coleco_host_capture_get(coleco_host_capture* destination, uint64_t* serial);
int coleco_host_capture_fill(coleco_host_capture* destination);

// One frame's audio production: renders the samples of emulated time the core has run since the last call
// (adamcore_audio_backlog: 735 or 736 a frame at 44,100 Hz, none while the debugger holds the machine), at most
// AUDIO_RING_MAX_BATCH_SAMPLES, and resamples them into the ring. The emulator thread calls it with the host's ring
// after every frame; tests and benchmarks call it with their own.
struct audio_ring;
struct audio_squeeze;
void coleco_host_produce_audio(audio_ring* ring, adamcore* core);
// Fast-forward's sound of one of the frames run in a paced frame: renders all the sound the frame owes (so the mixer
// stays in step with the machine) and appends it, time-compressed by factor (audio_squeeze), to output. → the samples
// appended (at most capacity).
int coleco_host_squeeze_audio(audio_squeeze* squeeze, adamcore* core, int factor, int16_t* output, int capacity);
