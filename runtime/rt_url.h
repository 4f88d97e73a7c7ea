// Network units on servers: what a unit does when its URL names an HTTP, HTTPS, FTP or SFTP server instead of a
// host folder. rt_netunit.cpp hands a request here when its URL (or the unit's prefix) names a server, or when the
// unit holds a server file; everything else about the units (local folders, credentials, STATUS after a path
// operation) stays there.
//
// A file is fetched whole at OPEN (read, read-write) and kept in memory, so READ, SEEK and STATUS's byte count are
// exact and never wait on the server; a file opened for writing collects its bytes and is sent at CLOSE (or when the
// unit is opened again), FTP and SFTP to a temporary name that is renamed over the target once it arrived whole, so a
// transfer that breaks off never leaves a half-written file under the target's name. Files are limited to
// RT_REMOTE_MAX_BYTES. Transfers run on the connection's own thread and never under the state lock, so they hold up
// no other connection; each one watches the runtime's stop flag every RT_POLL_SLICE_MS and ends at once on stop.
//
// Time-outs (seconds, from the environment when set): KORVANE_NET_CONNECT_SECONDS (default 10) to reach a server,
// KORVANE_NET_STALL_SECONDS (default 20) a transfer may go without a byte before it fails with 138; and every request
// ends within what the console's mailbox waits for it (RT_TRANSFER_*_MS in rt_url_transfer.h).
// Peers are verified: HTTPS against the system's certificates (or KORVANE_CA_FILE), SFTP against
// KORVANE_SSH_KNOWN_HOSTS (default ~/.ssh/known_hosts); SFTP logs in with KORVANE_SSH_KEY (default: libcurl's search
// of ~/.ssh) or the unit's password. Passwords are handed to libcurl only: never logged, saved or shown; URLs are
// logged with any "user:password@" removed.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "rt_commands.h"

constexpr size_t RT_REMOTE_MAX_BYTES = 16u * 1024 * 1024;

// Result codes a unit's STATUS reports (beside the local ones: 1 done, 136 end of data, 144 refused, 165 bad URL,
// 170 not found).
constexpr uint8_t RT_NET_TIMED_OUT = 138;
constexpr uint8_t RT_NET_NOT_SUPPORTED = 146;
constexpr uint8_t RT_NET_ACCESS_DENIED = 167;
constexpr uint8_t RT_NET_CONNECTION_REFUSED = 200;
constexpr uint8_t RT_NET_HOST_UNKNOWN = 201;
constexpr uint8_t RT_NET_CONNECTION_LOST = 204;
constexpr uint8_t RT_NET_LOGIN_FAILED = 212;
constexpr uint8_t RT_NET_PEER_NOT_VERIFIED = 213;
constexpr uint8_t RT_NET_SERVER_ERROR = 215;

// A unit's open server file or listing (defined in rt_url.cpp).
struct rt_remote;

// True when `url` (after an optional "N:"/"Nn:" device prefix) starts with a server scheme this runtime speaks.
bool rt_url_names_server(const std::string& url);
// True when rt_url_handle should serve this request: its URL names a server, the unit's prefix does and the URL is
// relative, or the unit holds a server file for READ, WRITE, STATUS, SEEK or CLOSE.
bool rt_url_wants(const rt_net_unit& unit, const rt_request& request);
// Serves such a request and sends its reply; transfers end at once when the link's stop flag is set. → 0, or -1
// when the link failed.
int rt_url_handle(rt_session* session, const rt_request& request);
// Ends the unit's server file: `commit` sends what a unit opened for writing collected (→ 1 or a result code);
// otherwise it is dropped (→ 1). The unit then holds no server file.
uint8_t rt_url_close(rt_net_unit* unit, const std::atomic<bool>* stopping, bool commit);

// Host slots that name a server (rt_url_hosts.cpp): "ftp://", "sftp://", "http://" or "https://", then
// [user@]host[:port][/path] in the slot's 31 bytes, never a password (that comes from <data folder>/netrc).
bool rt_server_host_name_ok(const std::string& name);
// True when a host slot name starts with one of those schemes (then it must pass rt_server_host_name_ok, and is never
// taken for a folder).
bool rt_host_names_server(const std::string& name);
// Lists `path` on the server slot `host` as OPEN DIRECTORY does: folders (ending in '/') first, then the files
// `filter` (a glob, case-insensitive; "" = all) lets through, each in natural order. → 1 or a unit result code.
uint8_t rt_server_host_list(const std::string& host, const std::string& path, const std::string& filter,
                            const std::string& data_dir, const std::atomic<bool>* stopping,
                            std::vector<std::string>* entries);
// Fetches `file` from the server slot `host` (at most RT_MAX_IMAGE_BYTES). → 1 or a unit result code.
uint8_t rt_server_host_fetch(const std::string& host, const std::string& file, const std::string& data_dir,
                             const std::atomic<bool>* stopping, std::string* bytes);

// One line of a DOS-style listing (rt_netunit.cpp), shared with the server listings.
std::string rt_listing_line(const std::string& name, bool folder, uint64_t size, int64_t modified);
// True when a name can be carried by a listing line (no leading '.', no spaces or line ends).
bool rt_listable_name(const std::string& name);
