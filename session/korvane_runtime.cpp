// The session's built-in Korvane runtime: see korvane_runtime.h.
//
// Checked against: tests/session/session_test.cpp, which starts and stops the real libkorvane.so of this build many
// times through the session.
#include "session/korvane_runtime.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "adapter/net.h"
#include "session/korvane_ports.h"
#include "session/paths.h"

namespace {

using start_runtime_fn = int (*)(const char* root, const char* config_file, const char* sd_dir, const char* data_dir,
                                 int boip_port);
using stop_runtime_fn = int (*)();
using last_error_fn = const char* (*)();
using copy_log_fn = int (*)(char* buffer, int capacity);

// Process-wide: the library stays loaded once it was, as the runtime keeps threads and state of its own.
struct korvane_library {
    void* handle;
    // Set last in load_library, so a non-zero value means that start_runtime, stop_runtime and
    // last_error are not null.
    int is_bound;
    int is_contract_missing;  // loaded, but a required export is absent: every later start fails the same way
    start_runtime_fn start_runtime;
    stop_runtime_fn stop_runtime;
    last_error_fn last_error;
    // May be null even when is_bound is set, because load_library does not require this export;
    // callers must test it.
    copy_log_fn copy_log;
};

// Static storage starts zeroed, so the first load_library call sees a null handle and both flags
// clear.
korvane_library library;

// Runtime lock held. → 0 when the four exports are bound.
int load_library(colecosession* session) {
    if (library.is_bound) return 0;
    if (library.is_contract_missing) {
        session_set_error(session, "%s is missing the desktop runtime contract", session->korvane_lib_path);
        return -1;
    }
    // A failed dlopen leaves the handle null and sets no flag, so the next start tries the load
    // again. A missing export, by contrast, is remembered in is_contract_missing.
    if (library.handle == nullptr) {
        // RTLD_NOW: a library with unresolved symbols fails here, not in the middle of a start.
        library.handle = dlopen(session->korvane_lib_path, RTLD_NOW | RTLD_LOCAL);
        if (library.handle == nullptr) {
            const char* reason = dlerror();
            session_set_error(session, "Korvane library load failed: %s", reason != nullptr ? reason : "(unknown)");
            return -1;
        }
    }
    library.start_runtime = reinterpret_cast<start_runtime_fn>(dlsym(library.handle, "korvane_desktop_start_runtime"));
    library.stop_runtime = reinterpret_cast<stop_runtime_fn>(dlsym(library.handle, "korvane_desktop_stop_runtime"));
    library.last_error = reinterpret_cast<last_error_fn>(dlsym(library.handle, "korvane_desktop_last_error_message"));
    library.copy_log = reinterpret_cast<copy_log_fn>(dlsym(library.handle, "korvane_desktop_copy_recent_log"));
    // copy_log is left out of this test: without it the runtime still starts, and only its log
    // text is unavailable.
    if (library.start_runtime == nullptr || library.stop_runtime == nullptr || library.last_error == nullptr) {
        library.is_contract_missing = 1;
        session_set_error(session, "%s is missing the desktop runtime contract", session->korvane_lib_path);
        return -1;
    }
    library.is_bound = 1;
    return 0;
}

}  // namespace

void korvane_read_port_settings(colecosession* session) {
    session->korvane_boip_wanted =
        korvane_port_from_text(KORVANE_PORT_VARIABLE, std::getenv(KORVANE_PORT_VARIABLE), COLECOSESSION_BOIP_PORT);
    session->korvane_web_wanted = korvane_port_from_text(
        KORVANE_WEB_PORT_VARIABLE, std::getenv(KORVANE_WEB_PORT_VARIABLE), COLECOSESSION_WEBUI_PORT);
}

// Returns 0 at once when the runtime already runs, otherwise provisions the files, binds the
// library, picks ports and starts. The runtime lock is held throughout, so korvane_stop and the
// log copy on this session wait until the start has succeeded or failed. The session's port fields
// change only after a successful start.
int korvane_start(colecosession* session) {
    std::lock_guard<std::mutex> lock(session->runtime_lock);
    if (session->korvane_running) return 0;
    if (paths_provision_korvane(session) != 0) {
        std::fprintf(stderr, "colecosession: Korvane runtime unavailable; continuing without it\n");
        return -1;
    }
    if (load_library(session) != 0) return -1;
    // The environment is set before start_runtime is called, and the last argument 1 overwrites
    // the values an earlier start left behind.
    setenv("KORVANE_RUNTIME_ROOT", session->korvane_root, 1);
    // A reset to CONFIG must reach the CONFIG client even when the runtime's boot mode boots device slot 1.
    setenv("KORVANE_START_IN_CONFIG", session->keep_input ? "1" : "0", 1);

    korvane_port_report report{};
    report.boip_wanted = session->korvane_boip_wanted;
    report.web_wanted = session->korvane_web_wanted;
    int is_started = 0;
    // Each pass picks both ports afresh and rewrites the report, so the texts describe the last
    // attempt only. If 11502 is free when picked but taken before the bind, the first pass fails,
    // and the second finds it in use and moves to another port with KORVANE_PORT_TAKEN.
    for (int attempt = 0; attempt < KORVANE_START_TRIES && !is_started; ++attempt) {
        report.boip_used =
            korvane_port_pick(report.boip_wanted, session->korvane_boip_fallback, 0, &report.boip_moved);
        // The bus-over-IP port is chosen first with nothing to avoid; the web port then has to
        // differ from it.
        report.web_used = report.boip_used < 0 ? -1
                                               : korvane_port_pick(report.web_wanted, session->korvane_web_fallback,
                                                                   report.boip_used, &report.web_moved);
        if (report.boip_used < 0 || report.web_used < 0) {
            session_set_error(session, "Korvane runtime failed to start: no free port on 127.0.0.1");
            return -1;
        }
        char webui_bind[32];
        std::snprintf(webui_bind, sizeof webui_bind, "127.0.0.1:%d", report.web_used);
        // The web port reaches the runtime through the environment, while the bus-over-IP port is
        // an argument below. It is set inside the loop because a retry may choose another port.
        setenv("KORVANE_WEBUI_BIND", webui_bind, 1);
        is_started = library.start_runtime(session->korvane_root, session->korvane_config_file, session->sd_dir,
                                           session->korvane_data_dir, report.boip_used);
        if (!is_started) {
            const char* reason = library.last_error();
            session_set_error(session, "Korvane runtime failed to start: %s",
                              reason != nullptr && reason[0] != '\0' ? reason : "(unknown)");
            // Another program may have taken a port between the choice and the runtime's bind: choose again. Any
            // other failure would only repeat.
            if (net_loopback_port_is_free(report.boip_used) && net_loopback_port_is_free(report.web_used)) return -1;
        }
    }
    if (!is_started) return -1;

    // Clears the message that a failed earlier attempt in the loop may have left, so a successful
    // start reports no error.
    session->last_error[0] = '\0';
    session->korvane_running = 1;
    session->korvane_boip_port = report.boip_used;
    session->korvane_web_port = report.web_used;
    // Remembered only when the port differs from the wanted one. With 0 wanted and 40123 used,
    // 40123 becomes the fallback, and the next start takes it again if it is still free.
    if (report.boip_used != report.boip_wanted) session->korvane_boip_fallback = report.boip_used;
    if (report.web_used != report.web_wanted) session->korvane_web_fallback = report.web_used;
    std::snprintf(session->boip_endpoint, sizeof session->boip_endpoint, "127.0.0.1:%d", report.boip_used);
    std::snprintf(session->webui_url, sizeof session->webui_url, "http://127.0.0.1:%d/", report.web_used);
    // Runs on every successful start, so a notice from an earlier start is emptied once the
    // default ports are in use again.
    korvane_port_texts(&report, session->korvane_port_notice, sizeof session->korvane_port_notice,
                       session->korvane_port_log, sizeof session->korvane_port_log);
    if (session->korvane_port_log[0] != '\0') std::fputs(session->korvane_port_log, stderr);
    return 0;
}

// Clears the running flag under the lock, so a second call returns without stopping twice, and
// calls the runtime after releasing it, so a log copy need not wait for the shutdown.
void korvane_stop(colecosession* session) {
    stop_runtime_fn stop_runtime = nullptr;
    {
        std::lock_guard<std::mutex> lock(session->runtime_lock);
        if (!session->korvane_running) return;
        session->korvane_running = 0;
        stop_runtime = library.stop_runtime;
    }
    if (stop_runtime != nullptr) stop_runtime();
}

// Polls by connecting until the port accepts; the probe connection is closed at once, as only its
// success counts. Returns -1 when the runtime is not running or the time is up.
int korvane_wait_for_boip(colecosession* session, int timeout_ms) {
    {
        std::lock_guard<std::mutex> lock(session->runtime_lock);
        if (!session->korvane_running) return -1;
    }
    if (net_startup() != 0) return -1;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        net_socket probe = NET_INVALID_SOCKET;
        if (net_connect_tcp("127.0.0.1", session->korvane_boip_port, &probe) == NET_CONNECTED) {
            net_close(probe);
            return 0;
        }
        // Checked after the attempt, so a timeout of 0 still makes one connection try.
        if (std::chrono::steady_clock::now() >= give_up) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(KORVANE_BOIP_POLL_MS));
    }
}

int colecosession_korvane_copy_log(colecosession* session, char* buffer, int size) {
    if (buffer == nullptr || size < 1) return 0;
    buffer[0] = '\0';
    copy_log_fn copy_log = nullptr;
    int used = 0;
    {
        std::lock_guard<std::mutex> lock(session->runtime_lock);
        // Depends on is_bound, not on korvane_running, so the log can still be read after the
        // runtime has stopped.
        copy_log = library.is_bound ? library.copy_log : nullptr;
        // The runtime's own log names its ports but cannot know why they are not the usual ones: say it first.
        if (session->korvane_port_log[0] != '\0') {
            used = std::snprintf(buffer, static_cast<size_t>(size), "%s", session->korvane_port_log);
            // snprintf returns the full length even when it cuts the text: a 30-character line in
            // a buffer of 10 returns 30, but only 9 characters were stored.
            if (used >= size) used = size - 1;
        }
    }
    // Below 2 there is no room for a character and its terminator. The result counts characters
    // without the terminator.
    if (copy_log == nullptr || size - used < 2) return used;
    const int copied = copy_log(buffer + used, size - used);
    return copied > 0 ? used + copied : used;
}
