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
    int is_bound;
    int is_contract_missing;  // loaded, but a required export is absent: every later start fails the same way
    start_runtime_fn start_runtime;
    stop_runtime_fn stop_runtime;
    last_error_fn last_error;
    copy_log_fn copy_log;
};

korvane_library library;

// Runtime lock held. → 0 when the four exports are bound.
int load_library(colecosession* session) {
    if (library.is_bound) return 0;
    if (library.is_contract_missing) {
        session_set_error(session, "%s is missing the desktop runtime contract", session->korvane_lib_path);
        return -1;
    }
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
    if (library.start_runtime == nullptr || library.stop_runtime == nullptr || library.last_error == nullptr) {
        library.is_contract_missing = 1;
        session_set_error(session, "%s is missing the desktop runtime contract", session->korvane_lib_path);
        return -1;
    }
    library.is_bound = 1;
    return 0;
}

}  // namespace

int korvane_start(colecosession* session) {
    std::lock_guard<std::mutex> lock(session->runtime_lock);
    if (session->korvane_running) return 0;
    if (paths_provision_korvane(session) != 0) {
        std::fprintf(stderr, "colecosession: Korvane runtime unavailable; continuing without it\n");
        return -1;
    }
    if (load_library(session) != 0) return -1;

    char webui_bind[32];
    std::snprintf(webui_bind, sizeof webui_bind, "127.0.0.1:%d", COLECOSESSION_WEBUI_PORT);
    setenv("KORVANE_WEBUI_BIND", webui_bind, 1);
    setenv("KORVANE_RUNTIME_ROOT", session->korvane_root, 1);
    // A reset to CONFIG must reach the CONFIG client even when the runtime's boot mode boots device slot 1.
    setenv("KORVANE_START_IN_CONFIG", session->keep_input ? "1" : "0", 1);
    if (library.start_runtime(session->korvane_root, session->korvane_config_file, session->sd_dir,
                              session->korvane_data_dir, COLECOSESSION_BOIP_PORT) == 0) {
        const char* reason = library.last_error();
        session_set_error(session, "Korvane runtime failed to start: %s",
                          reason != nullptr && reason[0] != '\0' ? reason : "(unknown)");
        return -1;
    }
    session->korvane_running = 1;
    return 0;
}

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

int korvane_wait_for_boip(colecosession* session, int timeout_ms) {
    {
        std::lock_guard<std::mutex> lock(session->runtime_lock);
        if (!session->korvane_running) return -1;
    }
    if (net_startup() != 0) return -1;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        net_socket probe = NET_INVALID_SOCKET;
        if (net_connect_tcp("127.0.0.1", COLECOSESSION_BOIP_PORT, &probe) == NET_CONNECTED) {
            net_close(probe);
            return 0;
        }
        if (std::chrono::steady_clock::now() >= give_up) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(KORVANE_BOIP_POLL_MS));
    }
}

int colecosession_korvane_copy_log(colecosession* session, char* buffer, int size) {
    if (buffer == nullptr || size < 1) return 0;
    buffer[0] = '\0';
    copy_log_fn copy_log = nullptr;
    {
        std::lock_guard<std::mutex> lock(session->runtime_lock);
        copy_log = library.is_bound ? library.copy_log : nullptr;
    }
    if (copy_log == nullptr) return 0;
    return copy_log(buffer, size);
}
