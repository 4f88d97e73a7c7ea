// slotmount: the disk-slot mount tool (see slotmount.h).
//
// Options follow the table "abebwbti" (letter, then b = flag or i = integer from the next argument); parsing stops
// at the first argument that does not begin with "-". Exit code 0 on success, 1 on the first error: drives named
// after a failing one are not processed. Requests: READ DEVICE SLOTS (304 bytes in), MOUNT ALL, UNMOUNT IMAGE (CL
// slot), MOUNT HOST (CL host slot), MOUNT IMAGE (CL slot, CH mode); the parameters travel in the command's default
// form (DH = 0). The slot tool reads only a result of 0 as a failure, as the driver's older releases did.
#include "dos/slotmount/slotmount.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dos/korvane_client.h"

namespace {

// Reads the adapter's device slot table into DOS memory, then answers one request from it: name
// the drive behind a slot, mount everything, list the drives, or eject or mount the drives named.
// The options are parsed before anything is sent, so a usage error never reaches the adapter.
// Listing and drive handling both turn a DOS drive into a slot number with a driver query, then
// look that slot up in the table, which is read once per run and not refreshed after a mount or
// eject.
constexpr char option_table[] = "abebwbti";
constexpr uint16_t query_offset = 0x0000;
// The table starts 256 bytes after the query area in the same segment, so a drive query that stays
// within those 256 bytes leaves the loaded records intact.
constexpr uint16_t slots_offset = 0x0100;
constexpr uint8_t mode_read_only = 1;
constexpr uint8_t mode_read_write = 2;
// Masks off the other mode bits before comparing: a mode of 0x41 gives 1, read-only, with the
// marker bit set as well.
constexpr uint8_t mode_access_bits = 0x03;
constexpr uint8_t mode_marker_bit = 0x40;

struct options {
    bool mount_all = false;
    bool eject = false;
    bool read_write = false;
    bool show_drive = false;
    // Only meaningful when show_drive is set; 0 is also a valid slot number, so it cannot serve as
    // "not given".
    int slot_to_show = 0;
};

void print_usage(dos_pc& pc, const char* program) {
    dos_printf(pc, 2,
               "Usage: %s [-options] [drive:...]\n  options:\n\ta: mount all\n\te: eject listed drives, forgetting the "
               "disk image path\n\tw: mount disk as read/write\n\tt N: show DOS drive letter for Korvane slot N\n",
               program);
}

// The kind of option letter from the table: 'b', 'i', or 0 when unknown.
char option_kind(char letter) {
    // sizeof counts the terminating zero, so with 9 bytes i takes 0, 2, 4 and 6, and the bound
    // stops it before the terminator could be taken for a letter.
    for (size_t i = 0; i + 1 < sizeof option_table; i += 2) {
        if (option_table[i] == letter) return option_table[i + 1];
    }
    return 0;
}

// → index of the first non-option argument, or -1 after a usage error (reported).
int parse_options(dos_pc& pc, int argc, char** argv, options& chosen) {
    int index = 1;
    while (index < argc && argv[index][0] == '-') {
        // index moves past the option word at once, so an integer option finds its value in the
        // next argument.
        const char* letters = argv[index++] + 1;
        for (; *letters; ++letters) {
            char kind = option_kind(*letters);
            if (kind == 0) {
                // A second "-", as in "--help", gets the usage text without a "Bad flag" line, but
                // still ends as an error.
                if (*letters != '-') dos_printf(pc, 2, "Bad flag: %c\n", *letters);
                print_usage(pc, argv[0]);
                return -1;
            }
            if (kind == 'i') {
                if (index >= argc) {
                    print_usage(pc, argv[0]);
                    return -1;
                }
                // The value comes from the next argument while the letter loop stays in the
                // current one: "-tw 3" stores 3 and then still handles w. Text that is not a
                // number gives 0.
                chosen.slot_to_show = std::atoi(argv[index++]);
            }
            switch (*letters) {
                case 'a': chosen.mount_all = true; break;
                case 'e': chosen.eject = true; break;
                case 'w': chosen.read_write = true; break;
                case 't': chosen.show_drive = true; break;
                default: break;
            }
        }
    }
    return index;
}

struct slot_record {
    uint8_t host;
    uint8_t mode;
    std::string file;
};

slot_record record_for(dos_pc& pc, dos_far table, int slot) {
    // An out-of-range slot gets a record without a host, so callers take their "no disk selected"
    // path instead of reading outside the table.
    if (slot < 0 || slot >= KV_DEVICE_SLOTS) return {KV_NO_HOST, 0, ""};
    // Records lie back to back: host at byte 0, mode at byte 1, and the file text in the rest,
    // read with a limit of the record size less 2.
    dos_far at = dos_far_add(table, static_cast<uint16_t>(slot * KV_DEVICE_RECORD_BYTES));
    return {dos_peek8(pc, at), dos_peek8(pc, dos_far_add(at, 1)),
            dos_peek_text(pc, dos_far_add(at, 2), KV_DEVICE_RECORD_BYTES - 2)};
}

char letter_of(int drive) {
    // Drives count from 1 here, so 1 gives A and 3 gives C.
    return static_cast<char>('A' + drive - 1);
}

void list_drives(dos_pc& pc, dos_far work, dos_far table) {
    for (int drive = KV_FIRST_DRIVE; drive <= KV_LAST_DRIVE; ++drive) {
        int slot = kv_query_drive(pc, drive, work);
        // A negative slot means the drive is not one of ours, so it is left out of the listing.
        if (slot < 0) continue;
        slot_record record = record_for(pc, table, slot);
        std::string line;
        // The marker bit is tested first, so it decides the line's prefix even for a slot without
        // a host.
        if (record.mode & mode_marker_bit) {
            line = "\x16\x16\x16";
        } else if (record.host == KV_NO_HOST) {
            line = "   ";
        } else {
            line = "\xC4\xFE\xC4";
        }
        line += ' ';
        line += letter_of(drive);
        line += ':';
        if (record.host == KV_NO_HOST) {
            line += " -- no disk selected --";
        } else {
            uint8_t access = record.mode & mode_access_bits;
            char access_letter = access == mode_read_only ? 'R' : access == mode_read_write ? 'W' : ' ';
            line += ' ';
            line += access_letter;
            line += ' ' + std::to_string(record.host) + ':' + record.file;
        }
        dos_print(pc, 1, line + "\n");
    }
}

uint16_t send_slot_request(dos_pc& pc, uint8_t command, uint8_t first, uint8_t second = 0) {
    kv_request_a request;
    request.command = command;
    // The first parameter goes in CL and the second in CH; requests with one parameter leave CH at
    // 0.
    request.cx = dos_word(second, first);
    return kv_send_a(pc, request);
}

// → 0, or 1 after an error was reported.
int handle_drive(dos_pc& pc, const options& chosen, const char* argument, dos_far work, dos_far table) {
    // The cast keeps characters above 127 from reaching toupper as negative values, which it does
    // not accept. Only the first character counts, so "c", "C:" and "c:x" name the same drive, and
    // an empty argument fails the range check below.
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(argument[0])));
    if (letter < 'A' || letter > 'Z') {
        dos_printf(pc, 1, "Invalid drive letter: %c:\n", letter);
        return 1;
    }
    int slot = kv_query_drive(pc, letter - 'A' + 1, work);
    if (slot < 0) {
        dos_printf(pc, 1, "Drive %c: is not a Korvane drive\n", letter);
        return 1;
    }
    // Eject comes before the record lookup, so it needs no selected disk, and it wins over the
    // read/write option when both are given.
    if (chosen.eject) {
        if (send_slot_request(pc, KV_CMD_UNMOUNT_IMAGE, static_cast<uint8_t>(slot)) == 0) {
            dos_printf(pc, 1, "Failed to eject %c:\n", letter);
            return 1;
        }
        dos_printf(pc, 1, "Ejected %c:\n", letter);
        return 0;
    }
    slot_record record = record_for(pc, table, slot);
    if (record.host == KV_NO_HOST) {
        dos_printf(pc, 1, "No disk selected on drive %c:\n", letter);
        return 1;
    }
    // The image's host is mounted first; if that fails, no image request is sent.
    if (send_slot_request(pc, KV_CMD_MOUNT_HOST, record.host) == 0) {
        dos_printf(pc, 1, "Failed to mount host for %c:\n", letter);
        return 1;
    }
    uint8_t mode = chosen.read_write ? mode_read_write : mode_read_only;
    if (send_slot_request(pc, KV_CMD_MOUNT_IMAGE, static_cast<uint8_t>(slot), mode) == 0) {
        dos_printf(pc, 1, "Failed to mount drive %c:\n", letter);
        return 1;
    }
    dos_printf(pc, 1, "Mounted \"%s\" on %c:\n", record.file.c_str(), letter);
    return 0;
}

}  // namespace

int slotmount_main(dos_pc& pc, int argc, char** argv) {
    options chosen;
    int first_drive = parse_options(pc, argc, argv, chosen);
    if (first_drive < 0) return 1;

    uint16_t data = dos_data_segment(pc.current_psp);
    dos_far work{data, query_offset};
    dos_far table{data, slots_offset};
    kv_request_a read_slots;
    read_slots.command = KV_CMD_READ_DEVICE_SLOTS;
    read_slots.direction = KV_DIRECTION_IN;
    read_slots.buffer = table;
    read_slots.length = KV_DEVICE_TABLE_BYTES;
    if (kv_send_a(pc, read_slots) == 0) {
        dos_print(pc, 1, "Unable to read device slots\n");
        return 1;
    }

    // The choices are tested in a fixed order: showing a slot's drive wins over mount all, and
    // both ignore any drives named on the command line.
    if (chosen.show_drive) {
        int drive = kv_find_drive_for_slot(pc, chosen.slot_to_show, work);
        if (drive == 0) {
            dos_printf(pc, 1, "No DOS drive mapped to Korvane slot %d\n", chosen.slot_to_show);
        } else {
            dos_printf(pc, 1, "%c:\n", letter_of(drive));
        }
        return 0;
    }
    if (chosen.mount_all) {
        send_slot_request(pc, KV_CMD_MOUNT_ALL, 0);
        return 0;
    }
    // Without drive arguments the result is a listing, even when the eject or read/write option
    // was given.
    if (first_drive >= argc) {
        list_drives(pc, work, table);
        return 0;
    }
    for (int i = first_drive; i < argc; ++i) {
        if (handle_drive(pc, chosen, argv[i], work, table) != 0) return 1;
    }
    return 0;
}
