// korvfs: file operations on the Korvane adapter's network units 1-8 (devices 0x71-0x78), through layout-A adapter
// requests. Used by the netdrive redirector; results are 0 or an error number (216 no free unit, 210 adapter
// refused, 207 unit not open, 170 not found, or the network STATUS error code).
//
// Each unit keeps its flags (in use, credentials sent), the share unit whose prefix it inherited, user name and
// password (32 bytes each, longer input is cut), and its own 256-byte listing buffer with read position and bytes
// held. Buffers the adapter reads or fills live in the resident program's memory (`segment`), as on DOS.
// Directory listings are text lines: name, extension (joined with "." when shorter than 10 characters), "<DIR>" or
// the size, the date mm-dd-yy and the time hh:mm followed by "a" or "p"; a line of four tokens has no extension.
#pragma once

#include <cstdint>
#include <string>

#include "dos/dos_pc.h"

constexpr int KORVFS_UNITS = 8;
constexpr int KORVFS_NO_UNIT = 216;
constexpr int KORVFS_REFUSED = 210;
constexpr int KORVFS_NOT_OPEN = 207;
constexpr int KORVFS_NOT_FOUND = 170;
constexpr int KORVFS_END_OF_DATA = 136;
constexpr uint8_t KORVFS_MODE_READ = 4;
constexpr uint8_t KORVFS_MODE_WRITE = 8;
constexpr uint8_t KORVFS_MODE_READ_WRITE = 12;
constexpr uint8_t KORVFS_MODE_DIRECTORY = 6;

struct korvfs_unit {
    uint8_t flags = 0;  // bit 0 in use, bit 1 credentials sent
    uint16_t listing_position = 0;
    uint16_t listing_held = 0;
    uint8_t inherited = 0;
    char user[32] = {};
    char password[32] = {};
};

struct korvfs_entry {
    std::string name;
    uint32_t size = 0;
    uint16_t seconds = 0, minutes = 0, hours = 0, day = 0, month = 0, year = 0;  // month 0-11, year since 1900
    uint16_t flags = 0;                                                          // bit 0 directory
};

struct korvfs {
    dos_pc* pc = nullptr;
    uint16_t segment = 0;  // 0x0000 work path, 0x0100 status, 0x0200 credentials, 0x0300 + unit * 0x100 listings
    korvfs_unit units[KORVFS_UNITS + 1];  // index 1-8
    int share_unit = 0;
    // Asked when every unit is in use: → 1 after it closed a unit that can be given up (an unfinished search's
    // listing), 0 when there is none. Null: no unit is given up.
    int (*reclaim_unit)(void* context) = nullptr;
    void* reclaim_context = nullptr;
};

void korvfs_init(korvfs& fs, dos_pc& pc, uint16_t segment);
int korvfs_open_url(korvfs& fs, int* unit, const std::string& url, const std::string& user,
                    const std::string& password);
int korvfs_open(korvfs& fs, int share, int* unit, const std::string& path, uint8_t mode);
int korvfs_close(korvfs& fs, int unit);
// → bytes read, or -1.
int korvfs_read(korvfs& fs, int unit, uint16_t count, dos_far buffer);
// → count, or -1 (and a message).
int korvfs_write(korvfs& fs, int unit, uint16_t count, dos_far buffer);
int korvfs_seek(korvfs& fs, int unit, uint32_t position);
int korvfs_opendir(korvfs& fs, int share, int* unit, const std::string& path);
// → 1 an entry, 0 the end of the listing.
int korvfs_readdir(korvfs& fs, int unit, korvfs_entry* entry);
int korvfs_closedir(korvfs& fs, int unit);
int korvfs_stat(korvfs& fs, int share, const std::string& path, korvfs_entry* entry);
int korvfs_chdir(korvfs& fs, int share, const std::string& path);
int korvfs_mkdir(korvfs& fs, int share, const std::string& path);
int korvfs_rmdir(korvfs& fs, int share, const std::string& path);
int korvfs_unlink(korvfs& fs, int share, const std::string& path);
int korvfs_rename(korvfs& fs, int share, const std::string& from, const std::string& to);

// DOS date and time words of an entry.
uint16_t korvfs_dos_date(const korvfs_entry& entry);
uint16_t korvfs_dos_time(const korvfs_entry& entry);
