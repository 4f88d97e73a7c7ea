// The session: the one object through which the front end drives the whole emulator.
//
// The front end creates one session at start-up (colecosession_new), starts it with a set of start options, stops and
// restarts it when the user changes cartridges or preferences, and frees it at exit. The session owns the per-user
// directories and the settings store, loads the console BIOS and the cartridge file, starts and stops the built-in
// Korvane runtime library, the emulator host thread (session/host.h), audio output and gamepads, and keeps the text of
// the last failure for the front end to show.
//
// Results: 0 success, -1 failure with the reason in colecosession_last_error; yes/no answers are 0/1.
//
// Threads: the lifecycle operations (new, start, stop, reset to CONFIG, free), system actions, settings access and
// imports come from one front-end thread and are not re-entrant. colecosession_copy_frame and
// colecosession_notify_vsync (presentation thread) and colecosession_render_audio (audio device thread) are safe at
// any time, also while the session is stopped.
//
// Settings access (colecosession_get_str/_get_int/_set_str/_set_int/_settings_flush) lives in session/settings.h,
// BIOS import in session/roms.h and media import in session/media.h.
#pragma once

#include <cstdint>

struct colecosession;
struct colecodebug;

constexpr int COLECOSESSION_BOIP_PORT = 11502;   // the built-in runtime's bus-over-IP listener on 127.0.0.1
constexpr int COLECOSESSION_WEBUI_PORT = 11503;  // the built-in runtime's web page on 127.0.0.1
constexpr int COLECOSESSION_SAMPLE_RATE_HZ = 44100;
constexpr int COLECOSESSION_MAX_CART_BYTES = 4 * 1024 * 1024;
constexpr int COLECOSESSION_BOIP_WAIT_MS = 3000;
// The adapter endpoint while this copy's built-in runtime is not running: nothing listens on port 0, so the cartridge
// finds no peer at once instead of dialling whichever program holds 11502.
constexpr const char* COLECOSESSION_OFFLINE_ENDPOINT = "127.0.0.1:0";
constexpr int COLECOSESSION_FRAME_BYTES = 256 * 212 * 2;  // RGB565, as adamcore_framebuffer delivers it

enum colecosession_action : int {
    COLECOSESSION_ACTION_RESET_CONSOLE = 0,
    COLECOSESSION_ACTION_RESET_TO_CONFIG = 1,
};

// Creation overrides; a null record, or a null or empty member, means the default directory or library search.
struct colecosession_overrides {
    const char* config_dir;
    const char* data_dir;
    const char* korvane_lib_path;
};

// Start options, each named after the settings key it is read from. The strings point into the settings store and
// stay valid until that key is next set.
struct colecosession_opts {
    const char* cart_path;  // null: no cartridge (the adapter serves its CONFIG client)
    int sgm;
    int palette;
    int swap_buttons;
    int enable_korvane;
    int korvane_external;
    const char* korvane_external_addr;
    int enable_audio;
    int enable_gamepad;
    int console_timing;  // non-zero: one wait state per M1 cycle, as on the console's board
};

// Called on the emulator thread after a changed frame was published (outside the frame lock).
using colecosession_frame_callback = void (*)(void* user);

// --- Lifecycle -------------------------------------------------------------------------------------------------------

colecosession* colecosession_new(const colecosession_overrides* overrides);
void colecosession_free(colecosession* session);
void colecosession_default_opts(colecosession* session, colecosession_opts* opts);
// opts null: read them from the settings. Already running: 0, nothing changes.
int colecosession_start(colecosession* session, const colecosession_opts* opts);
void colecosession_stop(colecosession* session);
int colecosession_is_running(const colecosession* session);
const char* colecosession_last_error(const colecosession* session);

// --- Forwarders to the host (valid at any time) ----------------------------------------------------------------------

// destination: COLECOSESSION_FRAME_BYTES. → 1 and the new serial when a frame newer than *serial exists, else 0.
int colecosession_copy_frame(colecosession* session, uint16_t* destination, uint64_t* serial);
void colecosession_set_frame_callback(colecosession* session, colecosession_frame_callback callback, void* user);
uint64_t colecosession_frame_count(const colecosession* session);
// is_vblank non-zero: a real vertical blank of the display; zero only wakes a thread waiting for one.
void colecosession_notify_vsync(colecosession* session, int is_vblank);
int colecosession_render_audio(colecosession* session, int16_t* samples, int count);
void colecosession_reset(colecosession* session);
int colecosession_cart_link_up(colecosession* session);
int colecosession_cart_mailbox_live(colecosession* session);

// --- Accessors
// ---------------------------------------------------------------------------------------------------------

int colecosession_korvane_running(const colecosession* session);
int colecosession_korvane_external(const colecosession* session);
const char* colecosession_korvane_webui_url(const colecosession* session);  // "" while an external adapter is used
// Why this copy's runtime is not on 11502/11503 (another program holds them, or COLECO_KORVANE_PORT /
// COLECO_KORVANE_WEB_PORT ask for other ports), for the window title; "" when it uses the defaults.
const char* colecosession_korvane_port_notice(const colecosession* session);
const char* colecosession_boip_endpoint(const colecosession* session);
const char* colecosession_config_path(const colecosession* session);
const char* colecosession_data_path(const colecosession* session);
const char* colecosession_roms_path(const colecosession* session);
const char* colecosession_carts_path(const colecosession* session);
const char* colecosession_sd_path(const colecosession* session);
// Copies the last gamepad arrival/removal text; → its formatted length, 0 when buffer is null or size < 1.
int colecosession_gamepad_last_event(colecosession* session, char* buffer, int size);

// --- System actions
// ------------------------------------------------------------------------------------------------------

void colecosession_sysaction(colecosession* session, int action);
void colecosession_reset_to_config(colecosession* session);

// --- Address parsing (also validates the preferences window's address field)
// ------------------------------------------

int colecosession_parse_hostport(const char* text, char* host, int host_capacity, int* port);

// --- Built-in runtime
// ---------------------------------------------------------------------------------------------------

// Empties the buffer, then copies the session's line about the runtime's ports (when they are not the defaults) and
// the runtime's recent console output; → byte count (0 or less: none).
int colecosession_korvane_copy_log(colecosession* session, char* buffer, int size);

// --- Debugger
// -------------------------------------------------------------------------------------------------------------

// The process-wide debugger object, created on first call through the factory registered with
// colecosession_set_debugger_factory; null while no factory is registered or when it fails.
colecodebug* colecosession_debugger(colecosession* session);
using colecosession_debugger_factory = colecodebug* (*)(colecosession* session);
void colecosession_set_debugger_factory(colecosession_debugger_factory factory);
