// The front end's view of the session: one record of plain function pointers for every session, settings, ROM store,
// media and input operation the main window calls.
//
// Why a record and not direct calls: the window logic (frontend_actions, frontend_keys) and the main window are
// exercised by tests with a scripted fake that records the calls in order, without a running machine; the program
// fills the record from the real session library (frontend_ops_for_session in session_backend.cpp). Every function
// takes the opaque `session` pointer of the record first; results follow the session's convention (0 success, -1
// failure with the text in last_error; yes/no answers 0/1).
//
// Threads: everything here is called on the UI thread, except copy_frame and notify_vsync, which the session makes
// safe from any thread, and the media work (media_kind, bios_available, rom_import, import_media_kind, last_error
// right after a failed import), which the main window runs on one worker thread at a time so that a large file never
// freezes the window.
#pragma once

#include <cstdint>

// Media kinds, as the session's colecosession_media_kind numbers them.
enum frontend_media_kind : int {
    FRONTEND_MEDIA_OTHER = 0,
    FRONTEND_MEDIA_BIOS = 1,
    FRONTEND_MEDIA_CARTRIDGE = 2,
    FRONTEND_MEDIA_DISK = 3,
    FRONTEND_MEDIA_TOO_LARGE = 4,
};

struct frontend_session_ops {
    void* session;

    // Lifecycle. start: default options from the settings; a non-null cart_override replaces "cart_path" for this
    // start only. A start while running does nothing and returns 0.
    int (*start)(void* session, const char* cart_override);
    void (*stop)(void* session);
    const char* (*last_error)(void* session);
    void (*sysaction)(void* session, int action);
    void (*reset_to_config)(void* session);
    // Takes one action queued by other threads (gamepads, controllers window): 1 and the action, or 0.
    int (*sysaction_take)(void* session, int* action);

    // Settings.
    int (*get_int)(void* session, const char* key, int default_value);
    int (*set_int)(void* session, const char* key, int value);
    int (*set_str)(void* session, const char* key, const char* value);
    int (*settings_flush)(void* session);

    // ROM store and media import.
    int (*bios_available)(void* session);
    int (*media_is_rom)(const char* path);
    // → number imported; message receives the store's text.
    int (*rom_import)(void* session, const char* path, char* message, int capacity);
    int (*import_media)(void* session, const char* path, char* destination, int capacity);
    int (*media_is_cartridge)(const char* path);
    // What a file is, decided once per opened or dropped file (FRONTEND_MEDIA_*, the session's media kinds), and its
    // import by that kind without looking at the file again.
    int (*media_kind)(const char* path);
    int (*import_media_kind)(void* session, const char* path, int kind, char* destination, int capacity);

    // Keys and controllers.
    int (*key)(void* session, uint32_t keysym, int is_down);
    int (*key_sysaction)(void* session, uint32_t keysym);
    int (*target_for_key)(void* session, uint32_t keysym);
    void (*release_all)(void* session);
    // Linux input-event key code → keysym, 0 when unmapped.
    uint32_t (*keysym_from_evdev)(int evdev_code);
    int (*gamepad_generation)(void* session);
    int (*gamepad_last_event)(void* session, char* buffer, int size);

    // Frames.
    int (*copy_frame)(void* session, uint16_t* destination, uint64_t* serial);
    void (*notify_vsync)(void* session, int is_vblank);

    // Built-in adapter runtime.
    int (*korvane_external)(void* session);
    int (*korvane_running)(void* session);
    const char* (*korvane_webui_url)(void* session);
    // Why this copy's runtime is not on the usual ports (another program holds them); "" when it is.
    const char* (*korvane_port_notice)(void* session);
    int (*korvane_copy_log)(void* session, char* buffer, int size);
};
