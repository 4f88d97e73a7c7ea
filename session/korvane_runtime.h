// The session's built-in Korvane runtime: loading libkorvane.so, starting and stopping it, waiting for its
// bus-over-IP port, and copying its recent console log.
//
// The library is found and its per-user tree seeded by paths_provision_korvane (session/paths) before every start,
// loaded once with dlopen on first use and never unloaded, and bound by name to its four exports
// (runtime/korvane_runtime.h): start, stop and last error are required, the log copy is optional. Before every start
// the two ports are chosen (session/korvane_ports.h: 11502 and 11503 unless another program holds them or the
// environment asks for others), and the environment gets KORVANE_WEBUI_BIND = "127.0.0.1:<web port>" and
// KORVANE_RUNTIME_ROOT = the runtime root. A start that fails because someone took a chosen port in the meantime is
// tried again on other ports (three tries in all). A successful start points the session's adapter endpoint and web
// page address at this runtime, never at another program's.
//
// Failures are never fatal to the session: they leave their text in the session's last error and the adapter
// cartridge then finds no peer.
//
// Threads: the front-end thread. The session's runtime lock is held throughout, except around the library's stop and
// log copy, which may take a while and must not block a concurrent start's check of the running flag.
#pragma once

#include "session/session_internal.h"

constexpr int KORVANE_BOIP_POLL_MS = 25;
constexpr int KORVANE_START_TRIES = 3;

// At session creation: the wanted ports from COLECO_KORVANE_PORT and COLECO_KORVANE_WEB_PORT.
void korvane_read_port_settings(colecosession* session);

// → 0 running (also when already running), -1 with the last error set.
int korvane_start(colecosession* session);
void korvane_stop(colecosession* session);
// While running: tries 127.0.0.1:<this runtime's port> every 25 ms until a connection succeeds (0) or timeout_ms is
// used up (-1).
int korvane_wait_for_boip(colecosession* session, int timeout_ms);
