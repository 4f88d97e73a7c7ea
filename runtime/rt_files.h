// The runtime's file rules and its saved state: which names a client may use, how a name on a host slot becomes a
// path that provably stays inside that host's folder, atomic file writes, and kvconfig.ini (host slots, device slots,
// boot mode and SSID kept across runs).
//
// Path rule: a client names files by relative paths of at most RT_MAX_PATH_BYTES bytes with no leading '/', no '\',
// no control character (a line break in a name would forge lines in kvconfig.ini and the log) and no ".." component; the resolved location (symbolic links followed) must lie inside the host folder.
//
// kvconfig.ini: the runtime owns the section [korvane]; every other line of the file is kept as it was (a seeded file
// may carry settings for other tools). Keys: boot_mode, ssid, hostN (N = 1-7) with hostN_mounted, deviceN (N = 0-7)
// as "host,mode,file". Written through a temporary file and a rename, so a crash never leaves half a file.
#pragma once

#include <cstddef>
#include <string>

#include "rt_commands.h"

// True when `text` holds no control character (bytes below 0x20, and 0x7F): what every name and value that reaches
// kvconfig.ini or the log must satisfy.
bool rt_text_is_plain(const std::string& text);
// True when `path` obeys the path rule above (the empty path names the host folder itself).
bool rt_relative_path_ok(const std::string& path);
// True when `name` is a single file name (the path rule, no '/', not starting with '.'), as uploads and the web page's
// deletes use.
bool rt_plain_name_ok(const std::string& name);
// Resolves links: true when `path` exists and its real location is `base` itself or below it.
bool rt_stays_inside(const std::string& base, const std::string& path);
bool rt_is_directory(const std::string& path);
bool rt_is_regular_file(const std::string& path);
// Cartridge images (.rom, .col, .cv, .bin, any case) are booted by streaming; everything else is a disk image.
bool rt_is_cartridge_name(const std::string& name);
// Listing order a person expects: runs of digits compare by value ("test2" before "test10"), letters without
// regard to case; names equal by that rule fall back to byte order, so the order is total.
bool rt_natural_less(const std::string& a, const std::string& b);
// The folder of a host slot (caller holds the lock), or "" when the slot names none.
std::string rt_host_folder(const rt_state* state, int slot);
// The path of `name` on a mounted host slot, checked against the path rule. When `must_exist`, the path must exist
// and stay inside the host; otherwise its parent must. → the full path, or "" when refused. Caller holds the lock.
std::string rt_host_path(const rt_state* state, int slot, const std::string& name, bool must_exist = true);
// Writes `bytes` to `path` through a temporary file beside it and a rename. → 0, or -1 (nothing changed).
int rt_write_file_atomic(const std::string& path, const void* bytes, size_t length);
// The same in pieces, for content that never needs to be in memory whole (uploads, copies): open makes the temporary
// file beside `path` (hidden: its name starts with '.'), write appends, commit syncs it and renames it over `path`,
// abort removes it. A writer that fails a write stays failed; its commit removes the temporary file and fails.
struct rt_file_writer {
    int fd = -1;
    std::string temporary, path;
    bool failed = false;
};
int rt_file_writer_open(rt_file_writer* writer, const std::string& path);
int rt_file_writer_write(rt_file_writer* writer, const void* bytes, size_t length);
int rt_file_writer_commit(rt_file_writer* writer);
void rt_file_writer_abort(rt_file_writer* writer);
// Copies a regular file of at most max_bytes to `destination` in blocks, atomically. → 0, or -1 (nothing changed).
int rt_copy_file_atomic(const std::string& source, const std::string& destination, uint64_t max_bytes);
// Reads kvconfig.ini into the slots, boot mode and SSID (a missing file leaves the defaults). Caller holds the lock.
void rt_config_load(rt_state* state);
// Saves the slots, boot mode and SSID into kvconfig.ini. Caller holds the lock. → 0, or -1.
int rt_config_save(const rt_state* state);
