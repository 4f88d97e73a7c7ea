// The adapter runtime for coleco-headless --runtime: loads libkorvane.so by path, starts it over a runtime root on a
// free loopback port, and stops it when the run ends.
//
// Library: $KORVANE_LIB when set and not empty, else libkorvane.so in the runner's own folder (the build folder puts
// both there). It is opened once with dlopen and never closed: the runtime's threads are joined by its stop call,
// but nothing is gained by unloading it just before the process exits.
//
// Start: the runtime root ROOT (which must be an existing folder; ROOT/SD and ROOT/data are created when missing),
// ROOT/kvconfig.ini, ROOT/SD and ROOT/data, and a bus-over-IP port the kernel picked as free on 127.0.0.1. Before the
// start the environment gets KORVANE_RUNTIME_ROOT = ROOT and, unless the caller set it, KORVANE_WEBUI_BIND =
// 127.0.0.1:<another free port>, so runs in parallel (tests) never fight over the web page's default port 11503.
// The free ports are found by binding port 0 and closing the socket again: another program could take the port in
// between, and the start then fails with the runtime's own message.
#pragma once

#include <cstddef>
#include <string>

struct headless_runtime {
    void* library = nullptr;
    int (*start)(const char*, const char*, const char*, const char*, int) = nullptr;
    int (*stop)() = nullptr;
    const char* (*last_error)() = nullptr;
    bool is_running = false;
    int port = 0;
};

// → 0 with the adapter endpoint "127.0.0.1:<port>" in endpoint, or -1 with a one-line reason in error.
int headless_runtime_start(headless_runtime* runtime, const std::string& root, std::string* endpoint,
                           std::string* error);
// Stops a running runtime; safe to call when it is not running.
void headless_runtime_stop(headless_runtime* runtime);
