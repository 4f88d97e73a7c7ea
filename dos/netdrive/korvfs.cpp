// korvfs: network-unit file operations for the netdrive redirector (see korvfs.h).
#include "dos/netdrive/korvfs.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dos/korvane_client.h"

namespace {

// Runs file and directory operations on network units, passing paths, status replies and listings
// through fixed areas of one DOS memory segment. An open takes a free unit record, sends
// credentials and a path prefix where there are any, then sends OPEN and judges it by STATUS.
// Reads, writes, seeks and listings then go by unit number until a close frees the record.
// Operations on a path, such as making a directory, go straight to the share's own unit.
// korvfs_init has to come first, because it sets the PC and the segment the rest rely on.
constexpr uint16_t path_offset = 0x0000;
constexpr uint16_t status_offset = 0x0100;
constexpr uint16_t credential_offset = 0x0200;
// Each unit has its own 256 bytes from here on: unit 1 at 0x0300, unit 3 at 0x0500. The areas
// below are shared by all units and hold data only for the request in progress.
constexpr uint16_t listing_base_offset = 0x0300;
constexpr uint16_t text_bytes = 256;
constexpr uint8_t unit_in_use = 0x01;
constexpr uint8_t unit_credentials_sent = 0x02;
constexpr int two_digit_year_pivot = 75;

uint8_t device_of(int unit) {
    return static_cast<uint8_t>(KV_DEVICE_ADAPTER + unit);
}
bool valid_unit(int unit) {
    return unit >= 1 && unit <= KORVFS_UNITS;
}

uint16_t request(korvfs& fs, int unit, uint8_t command, uint8_t direction = KV_DIRECTION_NONE, uint8_t params = 0,
                 uint16_t cx = 0, uint16_t si = 0, dos_far buffer = {}, uint16_t length = 0) {
    kv_request_a a;
    a.device = device_of(unit);
    a.command = command;
    a.direction = direction;
    a.params = params;
    a.cx = cx;
    a.si = si;
    a.buffer = buffer;
    a.length = length;
    return kv_send_a(*fs.pc, a);
}

// Sends a 256-byte text block with `command`.
uint16_t send_text(korvfs& fs, int unit, uint8_t command, const std::string& text, uint16_t offset = path_offset) {
    dos_far buffer{fs.segment, offset};
    // Clearing the block removes the tail of a longer earlier text, and copying at most 255 bytes
    // keeps the last byte zero, so the text is always terminated.
    std::memset(dos_mem(*fs.pc, buffer), 0, text_bytes);
    dos_poke_bytes(*fs.pc, buffer, text.data(), std::min<size_t>(text.size(), text_bytes - 1));
    return request(fs, unit, command, KV_DIRECTION_OUT, 0, 0, 0, buffer, text_bytes);
}

struct status {
    uint16_t waiting = 0;
    uint8_t connected = 0;
    uint8_t error = 0;
};

status read_status(korvfs& fs, int unit) {
    dos_far buffer{fs.segment, status_offset};
    // If STATUS is refused and writes nothing, the caller sees zeros and not the reply to an
    // earlier request.
    std::memset(dos_mem(*fs.pc, buffer), 0, 4);
    request(fs, unit, KV_CMD_STATUS, KV_DIRECTION_IN, 0, 0, 0, buffer, 4);
    return {dos_peek16(*fs.pc, buffer), dos_peek8(*fs.pc, dos_far_add(buffer, 2)),
            dos_peek8(*fs.pc, dos_far_add(buffer, 3))};
}

// Returns a unit number from 1 up, or 0 when none is free. When the table is full, the reclaim
// callback is asked to release a unit and the scan starts again; it must answer 1 only after
// freeing one, or this loop does not end.
int take_unit(korvfs& fs) {
    do {
        for (int unit = 1; unit <= KORVFS_UNITS; ++unit) {
            if (!(fs.units[unit].flags & unit_in_use)) {
                // Resetting the whole record drops the previous user's credentials and listing
                // position, which a close leaves in place.
                fs.units[unit] = korvfs_unit{};
                fs.units[unit].flags = unit_in_use;
                return unit;
            }
        }
    } while (fs.reclaim_unit != nullptr && fs.reclaim_unit(fs.reclaim_context) == 1);
    return 0;
}

// An empty user or password sends nothing. The text goes through the credential area, so a path
// already placed in the path area survives.
void send_credentials(korvfs& fs, int unit, const char* user, const char* password) {
    if (user[0]) send_text(fs, unit, KV_CMD_SET_LOGIN, user, credential_offset);
    if (password[0]) send_text(fs, unit, KV_CMD_SET_PASSWORD, password, credential_offset);
}

std::string with_n_prefix(const std::string& path) {
    // The cut to 255 characters matches what a text block can hold besides its final zero.
    if (path.size() >= 2 && (path[0] == 'N' || path[0] == 'n') && path[1] == ':') return path.substr(0, 255);
    return ("N:" + path).substr(0, 255);
}

// A path operation: the "N:"-prefixed path, then STATUS.
int path_operation(korvfs& fs, int share, uint8_t command, const std::string& path) {
    // A share is identified by the number of the unit that was opened for it, so no lookup is
    // needed.
    int unit = share;
    if (!valid_unit(unit)) return KORVFS_NOT_OPEN;
    send_text(fs, unit, command, with_n_prefix(path));
    status got = read_status(fs, unit);
    // Success is either end of data with no bytes waiting or error 1; other results are printed
    // and the status error is handed back.
    if ((got.error == KORVFS_END_OF_DATA && got.waiting == 0) || got.error == 1) return 0;
    dos_printf(*fs.pc, 1, "KV STATUS: len %i  con %i  err %i\n", got.waiting, got.connected, got.error);
    return got.error;
}

std::string last_component(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool same_nocase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Splits a listing line into an entry. → false when the line has too few tokens.
bool parse_line(const std::string& line, korvfs_entry* entry) {
    std::vector<std::string> tokens;
    size_t at = 0;
    while (at < line.size()) {
        size_t end = line.find_first_of(" \r\n", at);
        if (end == std::string::npos) end = line.size();
        if (end > at) tokens.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    // Four tokens are name, size, date and time; a fifth means an extension follows the name. This
    // check is what keeps the index next + 2 below inside the list.
    if (tokens.size() < 4) return false;
    *entry = korvfs_entry{};
    size_t next = 1;
    entry->name = tokens[0];
    if (tokens.size() >= 5) {
        // "README TXT 1234 5-14-24 3:07p" becomes README.TXT with the size at index 2. A second
        // token of ten or more characters is left out of the name, but the size is still taken
        // from index 2.
        if (tokens[1].size() < 10) entry->name += "." + tokens[1];
        next = 2;
    }
    const std::string& size = tokens[next];
    if (size == "<DIR>") {
        entry->flags = 1;
    } else {
        entry->size = static_cast<uint32_t>(std::strtoul(size.c_str(), nullptr, 10));
    }
    const std::string& date = tokens[next + 1];
    // These values stay in force for the parts of the date that sscanf cannot read.
    int month = 1, day = 1, year = 80;
    std::sscanf(date.c_str(), "%d-%d-%d", &month, &day, &year);
    // Two-digit years below 75 belong to the 2000s: 24 becomes 2024 and is stored as 124, while 99
    // becomes 1999 and is stored as 99. The month is stored from 0, and korvfs_dos_date adds the 1
    // back.
    if (year < 100) year += year < two_digit_year_pivot ? 2000 : 1900;
    entry->month = static_cast<uint16_t>(month - 1);
    entry->day = static_cast<uint16_t>(day);
    entry->year = static_cast<uint16_t>(year - 1900);
    const std::string& time = tokens[next + 2];
    int hours = 0, minutes = 0;
    std::sscanf(time.c_str(), "%d:%d", &hours, &minutes);
    // Taking the remainder first makes 12 o'clock come out right: 12:30a gives 0, 12:30p gives 0 +
    // 12 = 12, and 3:07p gives 15.
    hours %= 12;
    if (!time.empty() && (time.back() == 'p' || time.back() == 'P')) hours += 12;
    entry->hours = static_cast<uint16_t>(hours);
    entry->minutes = static_cast<uint16_t>(minutes);
    return true;
}

// OPEN with the mode (translation 0) and the URL, then STATUS. → 0, or the error (the unit is then free again).
int open_unit(korvfs& fs, int unit, const std::string& url, uint8_t mode) {
    dos_far buffer{fs.segment, path_offset};
    std::memset(dos_mem(*fs.pc, buffer), 0, text_bytes);
    dos_poke_bytes(*fs.pc, buffer, url.data(), std::min<size_t>(url.size(), text_bytes - 1));
    uint16_t opened = request(fs, unit, KV_CMD_OPEN, KV_DIRECTION_OUT, KV_PARAMS_CL_CH, mode, 0, buffer, text_bytes);
    status got = read_status(fs, unit);
    // OPEN must complete, and STATUS must then show end of data, an error of 0 or 1, or bytes
    // waiting; waiting data outweighs any other error code.
    if (opened == KV_COMPLETE && (got.error == KORVFS_END_OF_DATA || got.error <= 1 || got.waiting > 0)) return 0;
    fs.units[unit].flags = 0;
    // A refused OPEN leaves the unit closed, and its STATUS (refused too) reads as all zero: report the refusal.
    return got.error > 1 ? got.error : KORVFS_REFUSED;
}

}  // namespace

void korvfs_init(korvfs& fs, dos_pc& pc, uint16_t segment) {
    // The reset also drops a reclaim callback, so one has to be set after this call.
    fs = korvfs{};
    fs.pc = &pc;
    fs.segment = segment;
}

int korvfs_open_url(korvfs& fs, int* unit, const std::string& url, const std::string& user,
                    const std::string& password) {
    int taken = take_unit(fs);
    if (taken == 0) return KORVFS_NO_UNIT;
    korvfs_unit& record = fs.units[taken];
    // strncpy adds no zero when the text is cut, so termination depends on the last byte still
    // being zero from the record reset in take_unit.
    std::strncpy(record.user, user.c_str(), sizeof record.user - 1);
    std::strncpy(record.password, password.c_str(), sizeof record.password - 1);
    if (record.user[0] || record.password[0]) {
        send_credentials(fs, taken, record.user, record.password);
        record.flags |= unit_credentials_sent;
    }
    // Opening the URL as a directory tests it with the credentials just sent. Only a success
    // records the share unit and writes *unit.
    int error = open_unit(fs, taken, with_n_prefix(url), KORVFS_MODE_DIRECTORY);
    if (error != 0) return error;
    fs.share_unit = taken;
    *unit = taken;
    return 0;
}

int korvfs_open(korvfs& fs, int share, int* unit, const std::string& path, uint8_t mode) {
    // The share's credentials are copied first: once the share unit is released (as netdrive does before going
    // resident) the free unit taken here may be that very record.
    korvfs_unit shared{};
    if (valid_unit(share)) shared = fs.units[share];
    int taken = take_unit(fs);
    if (taken == 0) return KORVFS_NO_UNIT;
    std::memcpy(fs.units[taken].user, shared.user, sizeof shared.user);
    std::memcpy(fs.units[taken].password, shared.password, sizeof shared.password);
    if (shared.user[0] || shared.password[0]) {
        send_credentials(fs, taken, shared.user, shared.password);
        fs.units[taken].flags |= unit_credentials_sent;
    }
    // A path without "://" is relative to the share, so the new unit first needs the share's
    // prefix. A full URL skips this.
    if (path.find("://") == std::string::npos && valid_unit(share)) {
        dos_far buffer{fs.segment, path_offset};
        if (request(fs, share, KV_CMD_GET_PREFIX, KV_DIRECTION_IN, 0, 0, 0, buffer, text_bytes) != KV_COMPLETE) {
            // open_unit frees the unit on its own failures, but it has not run yet, so the release
            // has to happen here.
            fs.units[taken].flags = 0;
            return KORVFS_REFUSED;
        }
        // The prefix is forwarded from the path area it was just read into; this must come before
        // open_unit, which clears that same area for the path.
        request(fs, taken, KV_CMD_SET_PREFIX, KV_DIRECTION_OUT, 0, 0, 0, buffer, text_bytes);
        fs.units[taken].inherited = static_cast<uint8_t>(share);
    }
    int error = open_unit(fs, taken, with_n_prefix(path), mode);
    if (error != 0) return error;
    *unit = taken;
    return 0;
}

int korvfs_close(korvfs& fs, int unit) {
    // Closing a unit twice gives KORVFS_NOT_OPEN, because the first close cleared its flags.
    if (!valid_unit(unit) || !(fs.units[unit].flags & unit_in_use)) return KORVFS_NOT_OPEN;
    request(fs, unit, KV_CMD_CLOSE);
    fs.units[unit].flags = 0;
    return 0;
}

int korvfs_read(korvfs& fs, int unit, uint16_t count, dos_far buffer) {
    if (!valid_unit(unit)) return -1;
    status got = read_status(fs, unit);
    // The request is limited to what STATUS reports: asking for 512 with 200 waiting reads 200. A
    // return of 0 means nothing was waiting, which korvfs_readdir takes as the end of the listing.
    if (count > got.waiting) count = got.waiting;
    if (count == 0) return 0;
    if (request(fs, unit, KV_CMD_READ, KV_DIRECTION_IN, KV_PARAMS_CX, count, 0, buffer, count) != KV_COMPLETE) {
        return -1;
    }
    return count;
}

int korvfs_write(korvfs& fs, int unit, uint16_t count, dos_far buffer) {
    if (!valid_unit(unit) || !(fs.units[unit].flags & unit_in_use)) {
        dos_printf(*fs.pc, 1, "KORVFS_WRITE HANDLE NOT OPEN %i\n", unit);
        return -1;
    }
    uint16_t result = request(fs, unit, KV_CMD_WRITE, KV_DIRECTION_OUT, KV_PARAMS_CX, count, 0, buffer, count);
    if (result != KV_COMPLETE) {
        dos_printf(*fs.pc, 1, "KORVFS_WRITE FAILED %i\n", result);
        return -1;
    }
    return count;
}

int korvfs_seek(korvfs& fs, int unit, uint32_t position) {
    // The position is split into two words: 0x00012345 sends CX = 0x2345 and SI = 0x0001.
    uint16_t result = request(fs, unit, KV_CMD_SEEK, KV_DIRECTION_NONE, KV_PARAMS_SI_CX,
                              static_cast<uint16_t>(position & 0xFFFF), static_cast<uint16_t>(position >> 16));
    return result == KV_COMPLETE ? 0 : KORVFS_REFUSED;
}

int korvfs_opendir(korvfs& fs, int share, int* unit, const std::string& path) {
    std::string directory = path;
    while (!directory.empty() && directory.back() == '/')
        directory.pop_back();
    // Trailing slashes are removed first so that "docs//" and "docs" both open "docs/."; an empty
    // path opens "/.".
    return korvfs_open(fs, share, unit, directory + "/.", KORVFS_MODE_DIRECTORY);
}

// Returns 1 with the next entry, or 0 at the end. The unit's listing area holds raw text between
// listing_position and listing_held, and it is refilled whenever no complete line is left, so a
// line may arrive split over several reads.
int korvfs_readdir(korvfs& fs, int unit, korvfs_entry* entry) {
    if (!valid_unit(unit)) return 0;
    korvfs_unit& record = fs.units[unit];
    dos_far listing{fs.segment, static_cast<uint16_t>(listing_base_offset + (unit - 1) * text_bytes)};
    char* text = reinterpret_cast<char*>(dos_mem(*fs.pc, listing));
    for (;;) {
        // Skip line ends and spaces before the line.
        while (record.listing_position < record.listing_held &&
               std::strchr("\r\n ", text[record.listing_position]) != nullptr) {
            // strchr also matches the terminating zero of its set, so zero bytes are skipped like
            // spaces.
            ++record.listing_position;
        }
        const char* start = text + record.listing_position;
        size_t left = record.listing_held - record.listing_position;
        const char* end = static_cast<const char*>(std::memchr(start, '\n', left));
        if (end == nullptr) {
            // Incomplete line: move it to the front and refill behind it.
            std::memmove(text, start, left);
            record.listing_held = static_cast<uint16_t>(left);
            record.listing_position = 0;
            // One byte is held back so that the line end added below always fits. With 15 bytes
            // left over, room is 240; a line that fills all 255 bytes leaves room 0 and is ended
            // there.
            uint16_t room = static_cast<uint16_t>(text_bytes - 1 - left);
            int got = room ? korvfs_read(fs, unit, room, dos_far_add(listing, static_cast<uint16_t>(left))) : 0;
            if (got <= 0) {
                if (left == 0) return 0;
                text[left] = '\n';  // the last line of the listing without its line end
                record.listing_held = static_cast<uint16_t>(left + 1);
            } else {
                record.listing_held = static_cast<uint16_t>(left + static_cast<size_t>(got));
            }
            continue;
        }
        std::string line(start, end);
        record.listing_position = static_cast<uint16_t>(end + 1 - text);
        // Lines with too few tokens are passed over, and the loop goes on to the next one.
        if (parse_line(line, entry)) return 1;
    }
}

int korvfs_closedir(korvfs& fs, int unit) {
    return korvfs_close(fs, unit);
}

int korvfs_stat(korvfs& fs, int share, const std::string& path, korvfs_entry* entry) {
    size_t slash = path.find_last_of('/');
    std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
    std::string wanted = last_component(path);
    int unit = 0;
    int error = korvfs_opendir(fs, share, &unit, parent);
    // Running out of units stays distinguishable, while every other open failure is reported as
    // KORVFS_REFUSED.
    if (error == KORVFS_NO_UNIT) return KORVFS_NO_UNIT;
    if (error != 0) return KORVFS_REFUSED;
    int result = KORVFS_NOT_FOUND;
    // The caller's entry is overwritten by each line read, so its content means something only
    // when the result is 0. The loop leaves by break or at the end of the listing, and both ways
    // reach the close below.
    while (korvfs_readdir(fs, unit, entry) == 1) {
        if (same_nocase(entry->name, wanted)) {
            result = 0;
            break;
        }
    }
    korvfs_closedir(fs, unit);
    return result;
}

int korvfs_chdir(korvfs& fs, int share, const std::string& path) {
    // This changes the prefix of the share's unit, which korvfs_open reads back for later relative
    // paths.
    return path_operation(fs, share, KV_CMD_SET_PREFIX, path);
}
int korvfs_mkdir(korvfs& fs, int share, const std::string& path) {
    return path_operation(fs, share, KV_CMD_MAKE_DIRECTORY, path);
}
int korvfs_rmdir(korvfs& fs, int share, const std::string& path) {
    return path_operation(fs, share, KV_CMD_REMOVE_DIRECTORY, path);
}
int korvfs_unlink(korvfs& fs, int share, const std::string& path) {
    return path_operation(fs, share, KV_CMD_DELETE, path);
}
int korvfs_rename(korvfs&, int, const std::string&, const std::string&) {
    return KORVFS_REFUSED;
}

uint16_t korvfs_dos_date(const korvfs_entry& entry) {
    // DOS packs years since 1980, month and day into 7, 4 and 5 bits. 14 May 2024 is held as year
    // 124, month 4, day 14 and gives 44 << 9 | 5 << 5 | 14 = 0x58AE.
    return static_cast<uint16_t>((((entry.year - 80) % 128) << 9) | ((entry.month + 1) << 5) | entry.day);
}
uint16_t korvfs_dos_time(const korvfs_entry& entry) {
    // Seconds are stored in steps of two to fit five bits; 15:07:00 gives 15 << 11 | 7 << 5 =
    // 0x78E0.
    return static_cast<uint16_t>((entry.hours << 11) | (entry.minutes << 5) | (entry.seconds / 2));
}
