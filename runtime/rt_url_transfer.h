// The transfers behind the server network units (rt_url.h), one libcurl easy handle each, driven through a multi
// handle in slices of RT_POLL_SLICE_MS so the runtime's stop flag ends them at once. Every call returns a unit result
// code (1 = done, else the codes in rt_url.h) and logs why a transfer failed, the URL without its credentials.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// What a transfer needs besides its URL: credentials and the stop flag.
struct rt_transfer_context {
    const std::string* login = nullptr;
    const std::string* password = nullptr;
    const std::atomic<bool>* stopping = nullptr;
    std::string netrc;  // a .netrc file with the passwords of server host slots ("" = none)
    long deadline_ms = 0;  // the whole transfer's limit (0 = none): the runtime answers before the console gives up
};

// Whole-transfer limits, each under the time the console's mailbox waits for that request (5 s for most, 60 s for
// MOUNT IMAGE, 90 s for a unit's OPEN, CLOSE, READ and STATUS), so a late answer never meets the next request.
constexpr long RT_TRANSFER_QUICK_MS = 4000;   // path operations, host-slot listings
constexpr long RT_TRANSFER_IMAGE_MS = 50000;  // a cartridge image from a server host slot
constexpr long RT_TRANSFER_FILE_MS = 80000;   // a unit's file or listing

// Server kinds, from a URL's scheme.
enum class rt_scheme { http, ftp, sftp };

// Fetches `url` into *body (at most RT_REMOTE_MAX_BYTES).
uint8_t rt_transfer_get(const rt_transfer_context& context, const std::string& url, std::string* body);
// Sends `body` to `url`: HTTP PUT, or for FTP and SFTP an upload to a temporary name beside the target that is then
// renamed over it. `folder_url` and `name` split the target (the folder URL ends in '/').
uint8_t rt_transfer_put(const rt_transfer_context& context, rt_scheme scheme, const std::string& folder_url,
                        const std::string& name, const std::string& body);
// Checks that a folder can be reached with the unit's credentials (FTP, SFTP: log in and enter it).
uint8_t rt_transfer_check_folder(const rt_transfer_context& context, const std::string& folder_url);
// Runs one file-system command on an FTP or SFTP server (`root_url` = scheme://authority/): `verb` is "DELE", "MKD",
// "RMD" (FTP) or "rm", "mkdir", "rmdir" (SFTP); `path` is the decoded path as the server's command takes it.
uint8_t rt_transfer_command(const rt_transfer_context& context, const std::string& root_url, const std::string& verb,
                            const std::string& path);
// HTTP DELETE of `url`.
uint8_t rt_transfer_http_delete(const rt_transfer_context& context, const std::string& url);
// The DOS-style listing text (rt_url.h) of an FTP or SFTP folder, from the server's "ls -l"-style lines.
uint8_t rt_transfer_listing(const rt_transfer_context& context, const std::string& folder_url, std::string* text);
// One entry of a server's folder listing.
struct rt_listed_entry {
    std::string name;
    bool folder = false;
    uint64_t size = 0;
    int64_t modified = 0;
};
// Reads "ls -l"-style lines (FTP LIST, SFTP long listings): files, folders and links, "." and ".." left out.
std::vector<rt_listed_entry> rt_parse_long_lines(const std::string& lines, int64_t now);
// The entries of an HTTP server's folder page: the links to names in that folder (a trailing '/' = a folder).
std::vector<rt_listed_entry> rt_parse_index_page(const std::string& page);
// Turns "ls -l"-style lines into the DOS listing text: folders first, then files, each sorted by name; entries a
// listing line cannot carry are left out. `now` places dates that give no year.
std::string rt_listing_from_long_lines(const std::string& lines, int64_t now);
// `url` with any "user:password@" before its host removed, for the log.
std::string rt_url_for_log(const std::string& url);
