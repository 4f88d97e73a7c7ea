// The Korvane adapter runtime's public contract: the four C exports the emulator's session looks up by name in
// libkorvane.so (everything else in the library is hidden).
//
// Started, the runtime listens on 127.0.0.1:<boip_port> for SLIP-framed KorvBus connections from the adapter
// cartridge (and DOS tools), serves the adapter commands of device 0x70 over shared host and device slots, and streams
// cartridge images to the cartridge over the data block channel. See docs/korvane-commands.md for the payloads.
//
// Threads: one listener thread plus one thread per connection; start/stop may be called from any thread, one at a
// time. The web configuration page listens on KORVANE_WEBUI_BIND (default 127.0.0.1:11503).
#pragma once

#if defined(__GNUC__)
#define KORVANE_EXPORT __attribute__((visibility("default")))
#else
#define KORVANE_EXPORT
#endif

extern "C" {
// root: the runtime tree (null or "" → $KORVANE_RUNTIME_ROOT); config_file, sd_dir, data_dir: null or "" → the
// defaults kvconfig.ini, SD and data under the root. → non-zero when running, 0 on failure (see last error).
KORVANE_EXPORT int korvane_desktop_start_runtime(const char* root, const char* config_file, const char* sd_dir,
                                                 const char* data_dir, int boip_port);
// Closes every socket and joins every thread. Safe when not running. → 0.
KORVANE_EXPORT int korvane_desktop_stop_runtime();
// Text of the last failure, "" when none. Valid until the next start.
KORVANE_EXPORT const char* korvane_desktop_last_error_message();
// Copies the newest console log text (at most capacity - 1 bytes, NUL-terminated). → bytes copied, 0 when none.
KORVANE_EXPORT int korvane_desktop_copy_recent_log(char* buffer, int capacity);
}
