// The adapter's command set as the runtime serves it on device 0x70: host slots, directories, device slots, image
// mount/boot (streamed to the cartridge over the data block channel), adapter configuration, time and random numbers.
// Payload layouts are documented in docs/korvane-commands.md.
//
// State: host and device slots are shared by every connection and guarded by rt_state::lock; an open directory
// belongs to the connection that opened it. Every file name a client sends is a relative path checked to stay inside
// its host folder (no "..", no absolute path, no symbolic link that leads out); a request that fails any check is
// refused with 0x15 and changes nothing.
//
// Changes to slots, boot mode and SSID are saved to kvconfig.ini at once (rt_files.h).
//
// Timing: requests are handled on the connection's own thread; an image stream blocks that thread until the
// cartridge acknowledged the close or a wait of RT_STREAM_ACK_TIMEOUT_MS ran out.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "rt_wire.h"

constexpr int RT_HOST_SLOTS = 8;
constexpr int RT_DEVICE_SLOTS = 8;
constexpr int RT_HOST_NAME_BYTES = 32;
constexpr int RT_DEVICE_RECORD_BYTES = 38;
constexpr int RT_DEVICE_FILE_BYTES = 36;
constexpr int RT_MAX_PATH_BYTES = 255;
constexpr uint8_t RT_NO_HOST = 0xFF;
constexpr uint32_t RT_MAX_IMAGE_BYTES = 2u * 1024 * 1024;  // xin1's 2 MiB is the largest mapper
constexpr int RT_STREAM_ACK_TIMEOUT_MS = 5000;
constexpr int RT_SSID_BYTES = 33;  // 32 characters and a NUL, as an access point name
// Boot modes: 0 = start the CONFIG client, 1 = boot the image in device slot 0 ("device slot 1" on screen) at start.
constexpr uint8_t RT_BOOT_MODE_LAST = 1;

constexpr uint8_t RT_DEVICE_ADAPTER = 0x70;
constexpr uint8_t RT_DEVICE_DBC = 0xFF;
constexpr uint8_t RT_REPLY_ACK = 0x06;
constexpr uint8_t RT_REPLY_REFUSE = 0x15;

struct rt_host_slot {
    char name[RT_HOST_NAME_BYTES] = {};
    bool mounted = false;
};

struct rt_device_slot {
    uint8_t host = RT_NO_HOST;
    uint8_t mode = 0;  // 1 read-only, 2 read-write
    char file[RT_DEVICE_FILE_BYTES] = {};
    bool mounted = false;
};

struct rt_state {
    std::string root, config_file, sd_dir, data_dir;
    std::mutex lock;
    rt_host_slot hosts[RT_HOST_SLOTS];
    rt_device_slot devices[RT_DEVICE_SLOTS];
    uint8_t boot_mode = 0;
    std::string ssid;  // the network name a client chose; a desktop keeps it, it joins nothing
    bool start_in_config = false;  // started for "Reset to CONFIG": the boot mode waits for the next start
    bool boot_offered = false;     // CONFIG BOOT said "boot" once since the start (rt_appkeys.h)
};

// One connection's own state.
constexpr int RT_NET_UNITS = 8;  // devices 0x71-0x78
constexpr uint8_t RT_DEVICE_NET_FIRST = 0x71;

// A network unit (rt_netunit.cpp): its open file or directory listing, and what outlives a CLOSE — the prefix
// relative URLs start from, the login and password a client set, and the result of the last request, which STATUS
// reports while nothing is open.
struct rt_remote;
struct rt_net_unit {
    int fd = -1;
    rt_remote* remote = nullptr;  // a file or listing on a server (rt_url.h)
    uint8_t mode = 0;  // 4 read, 8 write, 12 read-write, 6 directory listing
    std::string listing;
    size_t listing_position = 0;
    int prefix_host = -1;  // -1: no prefix
    std::string prefix_path;
    std::string prefix_url;  // a server prefix ("FTP://host/dir/"), used instead of prefix_host when set
    std::string login, password;
    uint8_t last_error = 1;    // 1 = no error
    bool report_last = false;  // the next STATUS reports last_error (after a path operation or a failed OPEN)
};

struct rt_session {
    rt_link link;
    bool directory_open = false;
    std::vector<std::string> entries;  // names, directories with a trailing '/'
    size_t position = 0;
    rt_net_unit units[RT_NET_UNITS];
    // The application key this connection opened (rt_appkeys.h).
    bool appkey_open = false;
    uint8_t appkey_mode = 0;  // 0 read, 1 write
    uint16_t appkey_creator = 0;
    uint8_t appkey_application = 0, appkey_key = 0;
    ~rt_session();  // closes the network units' files
};

// Handles a request to a network unit (device 0x71-0x78) and sends its reply. → 0, or -1 when the link failed.
int rt_handle_net_request(rt_state* state, rt_session* session, const rt_request& request);

// Resets the slots (host 0 = the SD folder, mounted; the rest empty), then loads what kvconfig.ini saved.
void rt_state_reset(rt_state* state);
// Handles one request and sends its reply (and, for a boot, the image stream). → 0, or -1 when the link failed.
int rt_handle_request(rt_state* state, rt_session* session, const rt_request& request);
// Appends a line to the console log ring (printf-style).
void rt_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The console log ring's text, oldest first.
std::string rt_log_text();
// Device slot records as READ DEVICE SLOTS sends them (8 x 38 bytes). Caller holds the lock.
void rt_device_table(const rt_state* state, uint8_t* out);
