// frontend_session_ops over the real session: thin forwarders to colecosession_* (session/session.h, settings.h,
// roms.h, media.h) and the input library (input/input.h, bindings.h, hid_keys.h, pad_assign.h).
//
// Built without the input library (KZ_FRONTEND_HAS_INPUT unset), keys reach nothing and no system actions are queued:
// the forwarders then say "not handled" rather than pretend.
#include "frontend/session_backend.h"

#include "session/media.h"
#include "session/roms.h"
#include "session/session.h"
#include "session/settings.h"

#if defined(KZ_FRONTEND_HAS_INPUT)
#include "input/bindings.h"
#include "input/hid_keys.h"
#include "input/input.h"
#include "input/pad_assign.h"
#endif

namespace {

// The record carries the session as void*, and this cast is valid only because
// frontend_ops_for_session stores a colecosession* there. A record holding another type would
// compile and then be undefined behaviour here.
colecosession* as_session(void* session) {
    return static_cast<colecosession*>(session);
}

// Defaults are filled in before the override is applied; in the reverse order they could overwrite
// it. The override's pointer goes into opts as it is, so the string must stay valid throughout the
// call.
int start_session(void* session, const char* cart_override) {
    colecosession_opts opts{};
    colecosession_default_opts(as_session(session), &opts);
    // Only null keeps the default path: an empty string is non-null and still replaces it.
    if (cart_override) opts.cart_path = cart_override;
    return colecosession_start(as_session(session), &opts);
}

// The record counts capacity in int and the session in size_t, so the value must not be negative:
// -1 would turn into the largest size_t and no longer bound the buffer.
int rom_import(void* session, const char* path, char* message, int capacity) {
    return colecosession_rom_import(as_session(session), path, message, static_cast<size_t>(capacity));
}

// Kinds cross between the two enums as plain int with no translation, in import_media_kind and in
// the directly assigned media_kind, so renumbering one side must stop the build. Converting with
// int{} avoids comparing two different enum types.
static_assert(int{FRONTEND_MEDIA_BIOS} == int{COLECOSESSION_MEDIA_BIOS} &&
                  int{FRONTEND_MEDIA_CARTRIDGE} == int{COLECOSESSION_MEDIA_CARTRIDGE} &&
                  int{FRONTEND_MEDIA_DISK} == int{COLECOSESSION_MEDIA_DISK} &&
                  int{FRONTEND_MEDIA_TOO_LARGE} == int{COLECOSESSION_MEDIA_TOO_LARGE},
              "the front end's media kinds are the session's");

int import_media_kind(void* session, const char* path, int kind, char* destination, int capacity) {
    return colecosession_import_media_kind(as_session(session), path, kind, destination, static_cast<size_t>(capacity));
}

int import_media(void* session, const char* path, char* destination, int capacity) {
    return colecosession_import_media(as_session(session), path, destination, static_cast<size_t>(capacity));
}

#if defined(KZ_FRONTEND_HAS_INPUT)
// Both branches of the #if must define the same names with the same signatures, because
// frontend_ops_for_session assigns them without knowing which set was built.
int key(void* session, uint32_t keysym, int is_down) {
    return colecosession_key(as_session(session), keysym, is_down);
}
int key_sysaction(void* session, uint32_t keysym) {
    return colecosession_key_sysaction(as_session(session), keysym);
}
int target_for_key(void* session, uint32_t keysym) {
    return colecosession_target_for_key(as_session(session), keysym);
}
void release_all(void* session) {
    colecosession_release_all(as_session(session));
}
// Takes no session, which lets the same pointer serve as the table argument of
// frontend_key_event_from_qt.
uint32_t keysym_from_evdev(int code) {
    return colecosession_keysym_from_evdev(code);
}
int sysaction_take(void* session, int* action) {
    return colecosession_sysaction_take(as_session(session), action);
}
int gamepad_generation(void* session) {
    return colecosession_gamepad_generation(as_session(session));
}
#else
int key(void*, uint32_t, int) {
    return 0;
}
// Callers must compare with -1 rather than test for truth, since -1 is non-zero and would pass a
// plain if.
int key_sysaction(void*, uint32_t) {
    return -1;
}
int target_for_key(void*, uint32_t) {
    return -1;
}
void release_all(void*) {}
// With 0 for each code, an event from frontend_key_event_from_qt has no physical keysym, but its
// virtual keysym is still filled from the Qt key.
uint32_t keysym_from_evdev(int) {
    return 0;
}
// Leaves *action unwritten, so the caller may read it only after a result of 1.
int sysaction_take(void*, int*) {
    return 0;
}
// A constant value means that a caller comparing generations sees no change.
int gamepad_generation(void*) {
    return 0;
}
#endif

}  // namespace

// The record borrows the session: it must outlive the record and its copies. Value-initialisation
// leaves a member that is not assigned below null, so a new operation in the struct also needs a
// line here.
frontend_session_ops frontend_ops_for_session(colecosession* session) {
    frontend_session_ops ops{};
    ops.session = session;
    ops.start = start_session;
    // Lambdas convert to plain function pointers only without captures, so each one gets the
    // session through its argument.
    ops.stop = [](void* s) { colecosession_stop(as_session(s)); };
    ops.last_error = [](void* s) { return colecosession_last_error(as_session(s)); };
    ops.sysaction = [](void* s, int action) { colecosession_sysaction(as_session(s), action); };
    ops.reset_to_config = [](void* s) { colecosession_reset_to_config(as_session(s)); };
    ops.sysaction_take = sysaction_take;
    ops.get_int = [](void* s, const char* k, int d) { return colecosession_get_int(as_session(s), k, d); };
    ops.set_int = [](void* s, const char* k, int v) { return colecosession_set_int(as_session(s), k, v); };
    ops.set_str = [](void* s, const char* k, const char* v) { return colecosession_set_str(as_session(s), k, v); };
    ops.settings_flush = [](void* s) { return colecosession_settings_flush(as_session(s)); };
    ops.bios_available = [](void* s) { return colecosession_bios_available(as_session(s)); };
    // Needs no adapter, because the function takes only a path and has no session pointer to cast.
    ops.media_is_rom = colecosession_media_is_rom;
    ops.rom_import = rom_import;
    ops.import_media = import_media;
    ops.media_is_cartridge = colecosession_media_is_cartridge;
    ops.media_kind = colecosession_media_kind;
    ops.import_media_kind = import_media_kind;
    ops.key = key;
    ops.key_sysaction = key_sysaction;
    ops.target_for_key = target_for_key;
    ops.release_all = release_all;
    ops.keysym_from_evdev = keysym_from_evdev;
    ops.gamepad_generation = gamepad_generation;
    // Unlike the other controller calls, this one has no stub and is compiled in both builds, so
    // its declaration cannot depend on the input headers.
    ops.gamepad_last_event = [](void* s, char* b, int n) {
        return colecosession_gamepad_last_event(as_session(s), b, n);
    };
    // This may run off the UI thread; the lambda keeps no state and adds no locking, so thread
    // safety rests on the session's function.
    ops.copy_frame = [](void* s, uint16_t* d, uint64_t* serial) {
        return colecosession_copy_frame(as_session(s), d, serial);
    };
    ops.notify_vsync = [](void* s, int is_vblank) { colecosession_notify_vsync(as_session(s), is_vblank); };
    ops.korvane_external = [](void* s) { return colecosession_korvane_external(as_session(s)); };
    ops.korvane_running = [](void* s) { return colecosession_korvane_running(as_session(s)); };
    ops.korvane_webui_url = [](void* s) { return colecosession_korvane_webui_url(as_session(s)); };
    ops.korvane_port_notice = [](void* s) { return colecosession_korvane_port_notice(as_session(s)); };
    ops.korvane_copy_log = [](void* s, char* b, int n) { return colecosession_korvane_copy_log(as_session(s), b, n); };
    return ops;
}
