// The session's built-in Korvane runtime: loading libkorvane.so, starting and stopping it, waiting for its
// bus-over-IP port, and copying its recent console log.
//
// The library is found and its per-user tree seeded by paths_provision_korvane (session/paths) before every start,
// loaded once with dlopen on first use and never unloaded, and bound by name to its four exports
// (runtime/korvane_runtime.h): start, stop and last error are required, the log copy is optional. Before every start
// the environment gets KORVANE_WEBUI_BIND = "127.0.0.1:11503" and KORVANE_RUNTIME_ROOT = the runtime root.
//
// Failures are never fatal to the session: they leave their text in the session's last error and the adapter
// cartridge then finds no peer.
//
// Threads: the front-end thread. The session's runtime lock is held throughout, except around the library's stop and
// log copy, which may take a while and must not block a concurrent start's check of the running flag.
#pragma once

#include "session/session_internal.h"

constexpr int KORVANE_BOIP_POLL_MS = 25;

// → 0 running (also when already running), -1 with the last error set.
int korvane_start(colecosession* session);
void korvane_stop(colecosession* session);
// While running: tries 127.0.0.1:11502 every 25 ms until a connection succeeds (0) or timeout_ms is used up (-1).
int korvane_wait_for_boip(colecosession* session, int timeout_ms);
