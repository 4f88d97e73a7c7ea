// netdrive's resident redirector: DOS's network redirector interface (INT 2Fh, AH = 11h) for one mapped drive,
// answered through the korvfs layer on the Korvane adapter's network units.
//
// Routing: a call is ours when AH = 11h, AL has a handler (0x00 install check, 0x01 rmdir, 0x03 mkdir, 0x05 chdir,
// 0x06 close, 0x07 commit, 0x08 read, 0x09 write, 0x0A lock, 0x0B unlock, 0x0C disk space, 0x0E/0x0F set/get
// attributes, 0x11 rename, 0x13 delete, 0x16 open, 0x17 create, 0x1B/0x1C find first/next, 0x21 seek from end,
// 0x2D extended attributes, 0x2E extended open) and the call is for this drive: handle calls (ES:DI = SFT) by the
// SFT's device-information low 6 bits, find next by search record 1 (bit 6 set, low 5 bits the drive), path calls
// by the current CDS (SDA) beginning with the drive's root text "Korvane X:\". Everything else goes to the previous
// INT 2Fh handler untouched. Failures set the carry with the DOS error number in AX.
//
// DOS structures read and written: the SDA (first/second file name after the root, first/second FCB-style names,
// search attribute, search record 1 and directory entry 1, current CDS pointer, current DTA; DOS 3.x and DOS 4+
// offsets), the SFT (handle count 0x00, open mode 0x02, attribute 0x04, device information 0x05, korvfs unit 0x0B,
// time 0x0D, date 0x0F, size 0x11, position 0x15, FCB-style name 0x20), and the drive's CDS entry (current path).
// Extended open takes its action, attribute and open mode from the DOS 4+ SDA (0x2DD, 0x2DF, 0x2E1).
#pragma once

#include <cstdint>
#include <string>

#include "dos/dos_pc.h"
#include "dos/netdrive/korvfs.h"

constexpr char NETDRIVE_ROOT_TEXT[] = "Korvane  :\\";
constexpr uint16_t NETDRIVE_ROOT_SIZE = sizeof NETDRIVE_ROOT_TEXT - 1;  // 11; "\" at 10
constexpr uint16_t NETDRIVE_CDS_FLAGS = 0x43;
constexpr uint16_t NETDRIVE_CDS_BACKSLASH = 0x4F;
constexpr uint16_t NETDRIVE_CDS_NETWORK_PHYSICAL = 0xC080;

// SFT fields.
constexpr uint16_t SFT_HANDLE_COUNT = 0x00;
constexpr uint16_t SFT_OPEN_MODE = 0x02;
constexpr uint16_t SFT_ATTRIBUTE = 0x04;
constexpr uint16_t SFT_DEVICE_INFO = 0x05;
constexpr uint16_t SFT_UNIT = 0x0B;
constexpr uint16_t SFT_TIME = 0x0D;
constexpr uint16_t SFT_DATE = 0x0F;
constexpr uint16_t SFT_SIZE = 0x11;
constexpr uint16_t SFT_POSITION = 0x15;
constexpr uint16_t SFT_FCB_NAME = 0x20;

// Searches (find first / find next). DOS keeps a search only in the 21-byte record it copies to the caller's transfer
// area, and programs abandon searches all the time, so a search cannot own a network unit until it ends: the
// redirector remembers the last NETDRIVE_SEARCHES searches (their folder and how far they read), lets at most
// NETDRIVE_SEARCH_UNITS of them keep a listing open, and gives a search's unit up to any file or newer search that
// needs one. A search that lost its unit re-reads its folder's listing up to where it was; one that was forgotten
// (NETDRIVE_SEARCHES newer ones started) ends with "no more files".
// Record: 0 drive | 0xC0, 1-11 pattern, 12 attribute, 13-14 listing entries read, 15-16 search slot + 1, 17-20 the
// search's serial number (a reused slot does not continue another program's search).
constexpr int NETDRIVE_SEARCHES = 16;
constexpr int NETDRIVE_SEARCH_UNITS = 3;

struct netdrive_search {
    uint32_t serial = 0;  // 0: slot free
    std::string directory;
    int unit = 0;               // listing unit while held, else 0
    uint16_t entries_read = 0;  // entries read from that unit
    uint32_t last_used = 0;
};

// Far addresses of the SDA fields the redirector uses, for the running DOS version.
struct netdrive_sda {
    dos_far base, first_name, second_name, first_fcb, second_fcb, search_attribute, search_record, directory_entry,
        current_cds, dta, extended_action, extended_attribute, extended_mode;
};

struct netdrive_resident {
    dos_pc* pc = nullptr;
    uint8_t drive = 0;    // 0 = A:
    std::string volume;   // share URL without a trailing "/"
    std::string current;  // current directory below the share (DOS passes full paths, so it stays empty)
    korvfs fs;            // buffers in the resident data segment
    int share_unit = 0;   // unit the share was opened on (released before going resident)
    netdrive_sda sda;     // set at installation
    dos_far cds;          // the drive's CDS entry
    char root_text[NETDRIVE_ROOT_SIZE + 1] = {};
    dos_far previous_multiplex;
    dos_regs frame;                                 // the caller's registers while a request runs
    uint32_t unit_position[KORVFS_UNITS + 1] = {};  // position last used on each unit
    netdrive_search searches[NETDRIVE_SEARCHES];
    uint32_t last_search_serial = 0;
    uint32_t search_clock = 0;
};

// SDA field addresses for DOS major version `dos_major` with the SDA at `sda`; first/second names point past the
// root text (root_size − 1 bytes in, at its final "\").
netdrive_sda netdrive_sda_fields(dos_far sda, int dos_major, uint16_t root_size);
// The INT 2Fh handler; context = netdrive_resident.
void netdrive_redirector(dos_pc& pc, dos_regs& regs, void* context);
// korvfs's reclaim hook (context = netdrive_resident): closes the listing of the least recently used search that
// holds one. → 1 when a unit was freed, 0 when no search holds one.
int netdrive_reclaim_search_unit(void* context);
