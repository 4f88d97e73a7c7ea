// The session facade: lifecycle, start-up order, address parsing and the forwarders to the host (see session.h).
//
// Start order: BIOS, cartridge file, adapter endpoint (external address, or the built-in runtime started on its
// ports and waited for), debugger, controller state, host (under the input lock), then gamepads and audio, whose
// failures are printed and do not stop the session. Stop runs the reverse: audio, gamepads, host, runtime.
//
// With the adapter switched off and no external adapter the host gets an empty endpoint: no adapter link at all.
// The user's cartridge still plays then: the host serves images up to 32 KiB from the core's own cartridge area and
// larger, banked ones from an adapter cartridge device whose link stays down (session/host.cpp).
//
// Checked against: tests/session/session_test.cpp (start/stop with the open boot ROM and the real runtime library,
// address parsing, cartridge size limits, reset to CONFIG).
#include "session/session.h"

#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "adapter/korvane_cart.h"
#include "session/audio_sdl.h"
#include "session/host.h"
#include "session/korvane_runtime.h"
#include "session/paths.h"
#include "session/roms.h"
#include "session/session_internal.h"
#include "session/settings.h"
#include "session/states.h"

namespace {

// Brings the emulator up and down around one colecosession record. A start turns the options into
// a host start record, keeps the BIOS and endpoint text in the session, and sets running only
// after the host has started; stop and the reset to CONFIG do nothing without that flag. Input and
// gamepad work goes through a process-wide table of optional hooks, which must be registered
// before colecosession_new if its creation hooks are to run. The debugger is process-wide too and
// is created on demand under its own lock. Address parsing is independent of a session and writes
// its results only on success.
constexpr int host_buffer_chars = 64;
// Together with the terminator this fills the 80 bytes of boip_endpoint.
constexpr int max_address_chars = 79;
constexpr int max_port = 65535;
constexpr int dotted_quad_parts = 4;
constexpr int max_dotted_part = 255;

// Holds the caller's pointer, not a copy of the table, so a registered table must outlive its use
// here.
std::atomic<const session_input_ops*> input_ops{nullptr};

// Guards both the factory and the object below, so two threads asking at once cannot create two
// debuggers.
std::mutex debugger_creation_lock;
colecosession_debugger_factory debugger_factory = nullptr;
colecodebug* debugger_object = nullptr;

// Falls back to a table whose members are all null, so callers test only the hook they want and
// never the table itself.
const session_input_ops* ops() {
    static const session_input_ops none{};
    const session_input_ops* registered = input_ops.load();
    return registered != nullptr ? registered : &none;
}

// Cuts text that is too long to capacity - 1 characters and always terminates it; null is stored
// as "".
void copy_text(char* destination, size_t capacity, const char* text) {
    std::snprintf(destination, capacity, "%s", text != nullptr ? text : "");
}

// Folds "" into null, so that an unset directory, path or address has a single form for the
// callers to test.
const char* null_if_empty(const char* text) {
    return text != nullptr && text[0] != '\0' ? text : nullptr;
}

// Reads the whole cartridge file (1 … 4 MiB). → the malloc'd image and its size, or null.
uint8_t* read_cartridge(const char* path, int* size) {
    *size = 0;
    // Binary mode keeps the byte count equal to the file length on platforms that translate line
    // ends.
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return nullptr;
    uint8_t* image = nullptr;
    long length = -1;
    // A failed seek leaves length at -1, which the range test below refuses together with an empty
    // file and a failed ftell.
    if (std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
    // The size is checked before allocating: 4,194,304 bytes are accepted, 4,194,305 are not. The
    // second seek is needed because the first one left the position at the end.
    if (length >= 1 && length <= COLECOSESSION_MAX_CART_BYTES && std::fseek(file, 0, SEEK_SET) == 0) {
        image = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length)));
        // A short read discards the buffer, so a partly filled image never reaches the host.
        if (image != nullptr &&
            std::fread(image, 1, static_cast<size_t>(length), file) != static_cast<size_t>(length)) {
            std::free(image);
            image = nullptr;
        }
    }
    std::fclose(file);
    if (image != nullptr) *size = static_cast<int>(length);
    return image;
}

bool is_host_char(char c) {
    // The cast matters: passing a negative char, as bytes above 127 can be, to isalnum is
    // undefined.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

// Takes a length because the host is a slice of a longer text, followed by ':' rather than a
// terminator. Names pass on their characters and dots alone; nothing is looked up.
bool is_valid_host(const char* host, size_t length) {
    if (length == 0) return false;
    bool only_digits_and_dots = true;
    for (size_t i = 0; i < length; ++i) {
        if (!is_host_char(host[i])) return false;
        if (host[i] != '.' && !std::isdigit(static_cast<unsigned char>(host[i]))) only_digits_and_dots = false;
        // The bound on i + 1 keeps the look-ahead inside the slice. Empty labels, as in "a..b",
        // are refused here, and a dot at either end is refused after the loop.
        if (host[i] == '.' && i + 1 < length && host[i + 1] == '.') return false;
    }
    if (host[0] == '.' || host[length - 1] == '.') return false;
    if (!only_digits_and_dots) return true;
    // A numeric host must be a dotted quad: "10.0.0.300" or "1.2.3" are typing errors, not names.
    int parts = 0;
    size_t i = 0;
    while (i < length) {
        int value = 0;
        size_t digits = 0;
        while (i < length && host[i] != '.') {
            value = value * 10 + (host[i] - '0');
            // Three digits at most keep value at 999 or below, so it cannot overflow however long
            // the text is; "0001" is refused as well.
            if (++digits > 3) return false;
            ++i;
        }
        if (digits == 0 || value > max_dotted_part) return false;
        ++parts;
        if (i < length) ++i;  // the dot
    }
    // The count also refuses too many parts: "1.2.3.4.5" has five valid numbers but is no address.
    return parts == dotted_quad_parts;
}

// Stops what a start started, except gamepads: the stop half of a reset to CONFIG and part of a full stop.
void stop_machine(colecosession* session) {
    // Only audio ends here. Both callers go on to stop_host_and_runtime, and a full stop closes
    // the gamepads in between.
    audio_stop(session);
}

void stop_host_and_runtime(colecosession* session) {
    {
        // The lock covers the host stop alone and is released before the runtime is stopped.
        std::lock_guard<std::mutex> lock(session->input_lock);
        coleco_host_stop();
    }
    korvane_stop(session);
    // Clearing both flags here lets the next colecosession_start pass its running test. The
    // endpoint text is left as it was until that start rewrites it.
    session->korvane_external = 0;
    session->running = 0;
}

}  // namespace

// --- Helpers for the session's modules -------------------------------------------------------------------------------

void session_set_error(colecosession* session, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(session->last_error, sizeof session->last_error, format, arguments);
    va_end(arguments);
}

void session_gamepad_event(colecosession* session, const char* text) {
    // Pairs with colecosession_gamepad_last_event, so a reader never sees half of an old text and
    // half of a new one.
    std::lock_guard<std::mutex> lock(session->gamepad_event_lock);
    copy_text(session->gamepad_last_event, sizeof session->gamepad_last_event, text);
}

void session_set_input_ops(const session_input_ops* new_ops) {
    input_ops.store(new_ops);
}

// --- Lifecycle
// ---------------------------------------------------------------------------------------------------------

colecosession* colecosession_new(const colecosession_overrides* overrides) {
    // The braces zero the plain members, so pointers start null and flags start 0; later code
    // relies on this, for example when it frees bios before the first load.
    auto* session = new (std::nothrow) colecosession{};
    if (session == nullptr) return nullptr;
    // Runs before the directories are set up, which is why the failure path below must call
    // input_destroy before deleting the record.
    if (ops()->input_init != nullptr) ops()->input_init(session);
    const char* config_override = overrides != nullptr ? null_if_empty(overrides->config_dir) : nullptr;
    const char* data_override = overrides != nullptr ? null_if_empty(overrides->data_dir) : nullptr;
    if (paths_init(session, config_override, data_override) != 0) {
        if (ops()->input_destroy != nullptr) ops()->input_destroy(session);
        delete session;
        return nullptr;
    }
    settings_init(session);
    if (ops()->bindings_init != nullptr) ops()->bindings_init(session);
    roms_provision_embedded(session);
    korvane_read_port_settings(session);
    // Gives the accessor a usable address before the first start; each start that gets past the
    // BIOS and cartridge writes it again.
    std::snprintf(session->boip_endpoint, sizeof session->boip_endpoint, "127.0.0.1:%d", COLECOSESSION_BOIP_PORT);
    std::snprintf(session->webui_url, sizeof session->webui_url, "http://127.0.0.1:%d/", COLECOSESSION_WEBUI_PORT);
    // Applied last, so the override wins over a library path that an earlier step may have stored.
    if (overrides != nullptr && null_if_empty(overrides->korvane_lib_path) != nullptr)
        copy_text(session->korvane_lib_path, sizeof session->korvane_lib_path, overrides->korvane_lib_path);
    return session;
}

void colecosession_free(colecosession* session) {
    if (session == nullptr) return;
    // Returns at once if the session is not running, so the steps below must cope with a session
    // that never started.
    colecosession_stop(session);
    // Needed although a full stop already does it: a reset to CONFIG keeps the gamepads open, and
    // if its restart fails, running is 0 and the stop above skips them.
    if (ops()->gamepad_stop != nullptr) ops()->gamepad_stop(session);
    if (ops()->bindings_shutdown != nullptr) ops()->bindings_shutdown(session);
    // Must come before settings_free_all, since it needs the settings that call releases.
    colecosession_settings_flush(session);
    settings_free_all(session);
    std::free(session->bios);
    if (ops()->input_destroy != nullptr) ops()->input_destroy(session);
    delete session;
}

void colecosession_default_opts(colecosession* session, colecosession_opts* opts) {
    *opts = colecosession_opts{};
    // The path is a pointer into the settings store, not a copy. An empty stored value becomes
    // null, meaning no cartridge.
    opts->cart_path = null_if_empty(colecosession_get_str(session, "cart_path", nullptr));
    opts->sgm = colecosession_get_int(session, "sgm", 1);
    opts->palette = colecosession_get_int(session, "palette", 0);
    opts->swap_buttons = colecosession_get_int(session, "swap_buttons", 0);
    opts->enable_korvane = colecosession_get_int(session, "enable_korvane", 1);
    opts->korvane_external = colecosession_get_int(session, "korvane_external", 0);
    opts->korvane_external_addr = null_if_empty(colecosession_get_str(session, "korvane_external_addr", nullptr));
    opts->enable_audio = colecosession_get_int(session, "enable_audio", 1);
    opts->enable_gamepad = colecosession_get_int(session, "enable_gamepad", 1);
    opts->console_timing = colecosession_get_int(session, "console_timing", 0);
}

int colecosession_start(colecosession* session, const colecosession_opts* given_opts) {
    // Also protects the BIOS buffer: past this point no host is running, so the old one can be
    // freed.
    if (session->running) return 0;
    session->last_error[0] = '\0';
    colecosession_opts opts{};
    if (given_opts != nullptr) {
        opts = *given_opts;
    } else {
        colecosession_default_opts(session, &opts);
    }

    // The new pointer replaces the freed one at once, and a failed load leaves null, so a later
    // free or start cannot release the buffer twice. The buffer then lives until the next start or
    // colecosession_free, longer than the host that was given it.
    std::free(session->bios);
    session->bios = roms_load_bios(session);
    if (session->bios == nullptr) return -1;

    uint8_t* cart_image = nullptr;
    int cart_size = 0;
    // From here on cart_image belongs to this function, and each later way out has to free it.
    if (opts.cart_path != nullptr && opts.cart_path[0] != '\0') {
        cart_image = read_cartridge(opts.cart_path, &cart_size);
        if (cart_image == nullptr) {
            session_set_error(session, "Cannot read cartridge %s", opts.cart_path);
            return -1;
        }
    }

    // A previous run may have left an external or offline address behind, so both values go back
    // to the built-in default before a case is chosen.
    session->korvane_external = 0;
    std::snprintf(session->boip_endpoint, sizeof session->boip_endpoint, "127.0.0.1:%d", COLECOSESSION_BOIP_PORT);
    // The external adapter takes precedence: with both options set, the built-in runtime is not
    // started.
    if (opts.korvane_external) {
        char host[host_buffer_chars];
        int port = 0;
        if (colecosession_parse_hostport(opts.korvane_external_addr, host, sizeof host, &port) != 0) {
            session_set_error(session, "\"%s\" is not an address:port for the external Korvane (example: 127.0.0.1:%d)",
                              opts.korvane_external_addr != nullptr ? opts.korvane_external_addr : "",
                              COLECOSESSION_BOIP_PORT);
            std::free(cart_image);
            return -1;
        }
        session->korvane_external = 1;
        // Always fits: at most 63 host characters, a colon and 5 digits make 69, within the 80
        // bytes.
        std::snprintf(session->boip_endpoint, sizeof session->boip_endpoint, "%s:%d", host, port);
    } else if (opts.enable_korvane) {
        // A runtime that cannot start is not fatal: its text stays in the last error and the cartridge finds no peer.
        // It must not dial 11502 all the same: whatever listens there belongs to another program (or another user),
        // and its SD folder is not this copy's.
        if (korvane_start(session) == 0) {
            // The start goes on whatever comes of the wait, so a slow runtime delays it but does
            // not make it fail.
            korvane_wait_for_boip(session, COLECOSESSION_BOIP_WAIT_MS);
        } else {
            std::snprintf(session->boip_endpoint, sizeof session->boip_endpoint, "%s", COLECOSESSION_OFFLINE_ENDPOINT);
        }
    }

    coleco_host_start_record record{};
    record.bios = session->bios;
    record.cart_image = cart_image;
    record.cart_size = cart_size;
    // Points into the session, so it stays readable after this function returns. It is "" only
    // when both adapter options are off; a runtime that failed to start still gives the non-empty
    // offline endpoint.
    record.endpoint = opts.enable_korvane || session->korvane_external ? session->boip_endpoint : "";
    record.sgm = opts.sgm;
    record.palette = opts.palette;
    record.swap_buttons = opts.swap_buttons;
    record.console_timing = opts.console_timing;
    record.sample_rate = COLECOSESSION_SAMPLE_RATE_HZ;

    // Called for its effect of creating the debugger before the host starts; a null result is
    // accepted.
    colecosession_debugger(session);
    // keep_input is set only by colecosession_reset_to_config, so any other start begins with
    // cleared controller state.
    if (!session->keep_input && ops()->input_clear != nullptr) ops()->input_clear(session);

    int host_result = 0;
    {
        // The block ends the lock right after the host start. The mutex is not recursive, so a
        // hook further down that takes it would deadlock if it were still held.
        std::lock_guard<std::mutex> lock(session->input_lock);
        host_result = coleco_host_start(&record);
    }
    // Must run before the image is freed. Its last argument tells whether an adapter endpoint was
    // given, not whether the link is up.
    if (host_result == 0)
        session_states_after_start(session, cart_image, cart_size, opts.cart_path, record.endpoint[0] != '\0');
    // Freed on success and failure alike, so neither the host nor the save-state step may go on
    // using this buffer after its call.
    std::free(cart_image);
    if (host_result != 0) {
        session_set_error(session, "%s", coleco_host_last_error());
        // The runtime has to be stopped here, because running is still 0 and colecosession_stop
        // would return without doing it.
        korvane_stop(session);
        session->korvane_external = 0;
        return -1;
    }

    if (ops()->input_after_power_cycle != nullptr) ops()->input_after_power_cycle(session);
    if (opts.enable_gamepad && ops()->gamepad_start != nullptr && ops()->gamepad_start(session) != 0) {
        std::fprintf(stderr, "coleco: gamepads unavailable (%s)\n", session->last_error);
        // The start still succeeds, so the text is cleared once printed; otherwise the front end
        // would find an error beside a result of 0.
        session->last_error[0] = '\0';
    }
    if (opts.enable_audio && audio_start(session) != 0) {
        std::fprintf(stderr, "coleco: audio unavailable (%s); continuing silent\n", session->last_error);
        session->last_error[0] = '\0';
    }
    // Set last, so each early return above leaves the session stopped and ready for another start.
    session->running = 1;
    return 0;
}

void colecosession_stop(colecosession* session) {
    if (!session->running) return;
    stop_machine(session);
    // The gamepads close before the host goes away; stop_host_and_runtime then clears running.
    if (ops()->gamepad_stop != nullptr) ops()->gamepad_stop(session);
    stop_host_and_runtime(session);
}

int colecosession_is_running(const colecosession* session) {
    return session->running;
}

const char* colecosession_last_error(const colecosession* session) {
    // Points at the session's own buffer, which the next failure overwrites and the next start
    // empties; copy the text to keep it.
    return session->last_error;
}

// --- Forwarders to the host ------------------------------------------------------------------------------------------

int colecosession_copy_frame(colecosession* /*session*/, uint16_t* destination, uint64_t* serial) {
    // The host functions take no handle, so this and the other forwarders leave the session
    // argument unused.
    return coleco_host_frame_copy(destination, serial);
}

void colecosession_set_frame_callback(colecosession* /*session*/, colecosession_frame_callback callback, void* user) {
    coleco_host_set_frame_callback(callback, user);
}

uint64_t colecosession_frame_count(const colecosession* session) {
    // Reports 0 while stopped rather than asking the host for its counter.
    return session->running ? coleco_host_frame_count() : 0;
}

void colecosession_notify_vsync(colecosession* /*session*/, int is_vblank) {
    coleco_host_notify_vsync(is_vblank);
}

int colecosession_render_audio(colecosession* /*session*/, int16_t* samples, int count) {
    return coleco_host_render_audio(samples, count);
}

void colecosession_reset(colecosession* /*session*/) {
    coleco_host_reset();
}

int colecosession_cart_link_up(colecosession* /*session*/) {
    coleco_cart* cart = coleco_host_cart();
    // Without a cartridge device the host returns null, which counts as link down.
    return cart != nullptr ? coleco_cart_link_up(cart) : 0;
}

int colecosession_cart_mailbox_live(colecosession* /*session*/) {
    return coleco_cart_mailbox_live(coleco_host_cart());
}

// --- Accessors
// -----------------------------------------------------------------------------------------------------------

int colecosession_korvane_running(const colecosession* session) {
    return session->korvane_running;
}

int colecosession_korvane_external(const colecosession* session) {
    return session->korvane_external;
}

const char* colecosession_korvane_webui_url(const colecosession* session) {
    // Tells external from built-in use only: the URL is also returned while the built-in runtime
    // is not running.
    return session->korvane_external ? "" : session->webui_url;
}

const char* colecosession_korvane_port_notice(const colecosession* session) {
    // The stored text can outlast the runtime, so it is shown only while that runs.
    return session->korvane_running ? session->korvane_port_notice : "";
}

const char* colecosession_boip_endpoint(const colecosession* session) {
    return session->boip_endpoint;
}

const char* colecosession_config_path(const colecosession* session) {
    return session->config_dir;
}

const char* colecosession_data_path(const colecosession* session) {
    return session->data_dir;
}

const char* colecosession_roms_path(const colecosession* session) {
    return session->roms_dir;
}

const char* colecosession_carts_path(const colecosession* session) {
    return session->carts_dir;
}

const char* colecosession_sd_path(const colecosession* session) {
    return session->sd_dir;
}

int colecosession_gamepad_last_event(colecosession* session, char* buffer, int size) {
    if (buffer == nullptr || size < 1) return 0;
    std::lock_guard<std::mutex> lock(session->gamepad_event_lock);
    // Returns the full length even when the copy is cut: a 20-character text with size 8 stores 7
    // characters and returns 20.
    return std::snprintf(buffer, static_cast<size_t>(size), "%s", session->gamepad_last_event);
}

// --- System actions
// --------------------------------------------------------------------------------------------------------

void colecosession_sysaction(colecosession* session, int action) {
    // Other action values are ignored without an error.
    if (action == COLECOSESSION_ACTION_RESET_CONSOLE) {
        coleco_host_reset();
    } else if (action == COLECOSESSION_ACTION_RESET_TO_CONFIG) {
        colecosession_reset_to_config(session);
    }
}

void colecosession_reset_to_config(colecosession* session) {
    if (!session->running) return;
    colecosession_opts opts{};
    // Options come from the settings store, so values passed to an earlier colecosession_start
    // that differ from it do not survive this reset.
    colecosession_default_opts(session, &opts);
    opts.cart_path = nullptr;  // the stored "cart_path" keeps its value
    // The restart below calls gamepad_start while the gamepads are still open, so that hook has to
    // accept being called again.
    stop_machine(session);     // gamepads stay open
    stop_host_and_runtime(session);
    // Must surround just this start and be cleared whatever its result, or the next ordinary start
    // would keep old controller state.
    session->keep_input = 1;
    int result = colecosession_start(session, &opts);
    session->keep_input = 0;
    // There is no return value to carry the failure; the session is then stopped, with the reason
    // in last_error.
    if (result != 0) std::fprintf(stderr, "coleco: reset to CONFIG failed: %s\n", session->last_error);
}

// --- Address parsing
// ---------------------------------------------------------------------------------------------------------

int colecosession_parse_hostport(const char* text, char* host, int host_capacity, int* port) {
    // Null is handled like blank text, so both give the default host and port.
    if (text == nullptr) text = "";
    while (*text == ' ' || *text == '\t')
        ++text;
    size_t length = std::strlen(text);
    // Line ends are trimmed here as well as blanks, so pasted text with a trailing newline is
    // accepted.
    while (length > 0 && std::strchr(" \t\r\n", text[length - 1]) != nullptr)
        --length;

    const char* host_text = "127.0.0.1";
    size_t host_length = std::strlen(host_text);
    long port_value = COLECOSESSION_BOIP_PORT;
    if (length > 0) {
        // Measured after trimming, so surrounding blanks do not count towards the 79 characters.
        if (length > static_cast<size_t>(max_address_chars)) return -1;
        const char* colon = nullptr;
        // The last colon wins. In "a:b:80" the host part is "a:b", which is_valid_host then
        // refuses because of its colon.
        for (size_t i = 0; i < length; ++i)
            if (text[i] == ':') colon = text + i;
        const char* port_text = text;
        size_t port_length = length;
        if (colon != nullptr) {
            host_text = text;
            host_length = static_cast<size_t>(colon - text);
            if (host_length == 0 || !is_valid_host(host_text, host_length)) return -1;
            port_text = colon + 1;
            port_length = length - host_length - 1;
        }
        // Catches a text that ends in its colon, such as "myhost:".
        if (port_length == 0) return -1;
        port_value = 0;
        for (size_t i = 0; i < port_length; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(port_text[i]))) return -1;
            port_value = port_value * 10 + (port_text[i] - '0');
            // Tested after each digit, so the value never passes 655,359 and a long run of digits
            // cannot overflow it.
            if (port_value > max_port) return -1;
        }
        // Refuses port 0, including "000", so the offline endpoint cannot be entered as an
        // external address.
        if (port_value < 1 || port_value > max_port) return -1;
    }
    // The host buffer is required and needs one byte more than the name: 64 bytes take at most 63
    // characters. Testing before the copy leaves both outputs untouched on failure.
    if (host == nullptr || host_capacity <= 0 || host_length >= static_cast<size_t>(host_capacity)) return -1;
    std::memcpy(host, host_text, host_length);
    host[host_length] = '\0';
    if (port != nullptr) *port = static_cast<int>(port_value);
    return 0;
}

// --- Debugger
// -------------------------------------------------------------------------------------------------------------------

void colecosession_set_debugger_factory(colecosession_debugger_factory factory) {
    std::lock_guard<std::mutex> lock(debugger_creation_lock);
    // Takes effect only until a debugger exists; an object already created is kept.
    debugger_factory = factory;
}

colecodebug* colecosession_debugger(colecosession* session) {
    std::lock_guard<std::mutex> lock(debugger_creation_lock);
    // A factory that returns null is tried again on the next call. It runs with the lock held, so
    // it must not call this function or colecosession_set_debugger_factory. Only the session of
    // the creating call is passed to it; later calls return the same object whichever session they
    // name.
    if (debugger_object == nullptr && debugger_factory != nullptr) debugger_object = debugger_factory(session);
    return debugger_object;
}
