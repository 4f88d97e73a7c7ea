// The session record and the helpers the session's own modules share (directories, settings, ROM store, media,
// runtime, audio, and the input layer in input/). Not for the front end: it uses session/session.h.
//
// The record is allocated zeroed by colecosession_new and freed by colecosession_free. Members appear in the order
// of the session's data model; each block names the module that owns it.
//
// Locks (take them in this order when more than one is needed): gamepad lock (input/) before the input lock; the
// settings lock, the system-action lock, the gamepad event lock and the runtime lock are leaves. The input lock is
// also held around starting and stopping the host, so that controller updates never see a core being created or
// destroyed.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/savestate.h"
#include "session/session.h"

struct settings_entry;  // session/settings: one key/value node of the settings list
struct session_audio;   // session/audio_sdl: the open audio device
struct colecoinput;     // input/: controller contacts and words of both controllers
struct colecogamepad;   // input/: the gamepad thread's state while gamepads run

constexpr int SESSION_PATH_CHARS = 1024;
constexpr int SESSION_ENDPOINT_CHARS = 80;
constexpr int SESSION_ERROR_CHARS = 256;
constexpr int SESSION_URL_CHARS = 64;
constexpr int SESSION_GAMEPAD_EVENT_CHARS = 128;
constexpr int SESSION_PORT_TEXT_CHARS = 256;

struct colecosession {
    // --- Directories (session/paths) ---
    char config_dir[SESSION_PATH_CHARS];
    char data_dir[SESSION_PATH_CHARS];
    char roms_dir[SESSION_PATH_CHARS];
    char carts_dir[SESSION_PATH_CHARS];
    char settings_path[SESSION_PATH_CHARS];

    // --- Settings store (session/settings) ---
    settings_entry* settings_list;
    std::mutex settings_lock;
    int settings_dirty;

    // --- Adapter endpoint and failures (session) ---
    char boip_endpoint[SESSION_ENDPOINT_CHARS];
    char last_error[SESSION_ERROR_CHARS];

    // --- Built-in runtime tree (session/paths, session/korvane_runtime) ---
    char korvane_root[SESSION_PATH_CHARS];
    char korvane_config_file[SESSION_PATH_CHARS];
    char sd_dir[SESSION_PATH_CHARS];
    char korvane_data_dir[SESSION_PATH_CHARS];
    char korvane_lib_path[SESSION_PATH_CHARS];
    char webui_url[SESSION_URL_CHARS];
    int korvane_running;
    int korvane_external;
    std::mutex runtime_lock;
    // --- Built-in runtime's ports (session/korvane_runtime, session/korvane_ports) ---
    int korvane_boip_wanted;    // COLECO_KORVANE_PORT at creation: 11502 unless set, 0 = any free port
    int korvane_web_wanted;     // COLECO_KORVANE_WEB_PORT likewise: 11503 unless set
    int korvane_boip_port;      // the ports of the running (or last) runtime; 0 before the first start
    int korvane_web_port;
    int korvane_boip_fallback;  // where the last start went instead of the wanted port (0: nowhere yet)
    int korvane_web_fallback;
    char korvane_port_notice[SESSION_PORT_TEXT_CHARS];  // title notice when the ports are not the defaults, else ""
    char korvane_port_log[SESSION_PORT_TEXT_CHARS];     // the console log's line about it, else ""

    // --- Input layer (input/: controller model, bindings, system actions, gamepads) ---
    // Filled by the input library through the hooks below; the session only holds the storage and the locks.
    std::mutex sysaction_lock;
    int sysaction_pending;  // bit per posted system action
    int player_pending;     // bit per players' action pressed on a gamepad or in a window, not yet run
    int player_held;        // bit per held players' action (fast-forward, rewind) a gamepad holds
    std::mutex input_lock;
    colecoinput* input;
    colecogamepad* gamepad;
    int gamepad_generation;  // carried from one gamepad thread of this session to the next
    int gamepad_started_before;
    int keep_input;  // set while a reset to CONFIG restarts the session: the start keeps the controller state and
                     // starts the runtime with KORVANE_START_IN_CONFIG=1 (its boot mode then waits)

    // --- BIOS (session/roms) ---
    uint8_t* bios;  // 8,192 bytes loaded at the last start

    // --- Audio (session/audio_sdl) ---
    session_audio* audio;  // null while audio is off

    int running;
    savestate_info cart_identity;  // the running cartridge, for save states (session/states)

    std::mutex gamepad_event_lock;
    char gamepad_last_event[SESSION_GAMEPAD_EVENT_CHARS];
};

// Formats into the last-error text (255 characters at most).
void session_set_error(colecosession* session, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Stores a gamepad arrival/removal text (null stores ""), cut to 127 characters, under its lock.
void session_gamepad_event(colecosession* session, const char* text);

// The input library's entry points, registered once per process (input/ registers them when it initialises; the
// front end links it). Every member may be null: the session then skips that step.
struct session_input_ops {
    void (*input_init)(colecosession* session);               // at creation: both controller words idle
    void (*input_destroy)(colecosession* session);            // at free
    void (*input_clear)(colecosession* session);              // at every start but a reset to CONFIG
    void (*input_after_power_cycle)(colecosession* session);  // after the host started
    void (*bindings_init)(colecosession* session);
    void (*bindings_shutdown)(colecosession* session);
    int (*gamepad_start)(colecosession* session);  // 0 or -1 with the last error set
    void (*gamepad_stop)(colecosession* session);
};
void session_set_input_ops(const session_input_ops* ops);
