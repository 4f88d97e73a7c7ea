// netdrive's redirector: request routing and the handlers on DOS's SFT, SDA and CDS (see redirector.h).
//
// Choices where DOS behaviour and the adapter differ: a file's network unit is closed when its last handle closes,
// whatever its access, so repeated read-only opens do not use up the eight units; the character-device check (INT
// 2Fh AX = 1223h on the SDA's first FCB-style name) is made only for calls that carry a path, because handle calls
// leave a stale name there; a find first whose directory cannot be listed fails with 3 (path not found), and a
// delete or rename that matches nothing with 2; searches hold network units only within a bound and give them up to
// files (redirector.h); write access to a file that is kept opens it read-write on the adapter, whose write mode
// truncates. Not emulated: locks (always granted), attributes other than
// directory (the adapter's listings have none), free space (reported as none, as the network share cannot tell).
#include "dos/netdrive/redirector.h"

#include <cctype>
#include <cstring>

#include "dos/netdrive/paths.h"

namespace {

constexpr uint8_t multiplex_vector = 0x2F;
constexpr uint8_t redirector_group = 0x11;
// Highest index of the dispatch table. The range test in netdrive_redirector uses it before the
// table is read.
constexpr uint8_t last_subfunction = 0x2E;

constexpr uint16_t error_file_not_found = 2;
constexpr uint16_t error_path_not_found = 3;
constexpr uint16_t error_access_denied = 5;
constexpr uint16_t error_invalid_access = 12;
constexpr uint16_t error_no_more_files = 18;
constexpr uint16_t error_not_ready = 21;
constexpr uint16_t error_network = 59;
constexpr uint16_t error_file_exists = 80;

constexpr uint8_t attribute_read_only = 0x01;
// 02h hidden, 04h system and 10h directory together. Rename passes the whole set as its search
// attribute so that directories match too.
constexpr uint8_t attribute_hidden_system_directory = 0x16;
constexpr uint8_t attribute_volume = 0x08;
constexpr uint8_t attribute_directory = 0x10;
// Holds no directory bit, so attribute_passes filters directories out of a delete, even one with a
// pattern such as *.*.
constexpr uint8_t delete_search_attribute = 0x21;
constexpr uint16_t sft_device_drive_mask = 0x3F;
// Both bits lie outside the six drive bits of sft_device_drive_mask, so the drive number can be
// ORed in and masked out again: drive 3 (D:) is stored as 8043h.
constexpr uint16_t sft_device_network = 0x8040;
// Byte 0 of the search record carries this bit in its file form but not in its volume form. For
// drive 3 the two are C3h and 84h, so a find next after a volume label search is not claimed here.
constexpr uint8_t search_record_ours = 0x40;
constexpr uint8_t search_record_drive_mask = 0x1F;
constexpr uint8_t search_record_file = 0xC0;
constexpr uint8_t search_record_volume = 0x80;
// Record layout: drive byte at 0, pattern at 1-11, attribute at 12, entries read at 13, slot at
// 15, 32-bit serial at 17-20. The total of 21 bytes ends exactly where the directory entry starts
// in the SDA (192h + 15h = 1A7h), so the record has no room to grow.
constexpr uint16_t search_record_pattern = 1;
constexpr uint16_t search_record_attribute = 12;
constexpr uint16_t search_record_entries = 13;
constexpr uint16_t search_record_slot = 15;
constexpr uint16_t search_record_serial = 17;
constexpr uint16_t search_record_bytes = 21;
constexpr uint16_t entry_attribute = 11;
constexpr uint16_t entry_time = 22;
constexpr uint16_t entry_date = 24;
constexpr uint16_t entry_size = 28;
constexpr uint16_t directory_entry_bytes = 32;
constexpr int fcb_name_bytes = 11;
constexpr size_t dos_path_bytes = 128;
// Padded to 11 characters because put_directory_entry copies fcb_name_bytes from it.
constexpr char volume_label[] = "KORVANE    ";

// Extended open action (DOS 4+): low nibble for an existing file, high nibble for a missing one.
constexpr uint16_t action_open_existing = 0x01;
constexpr uint16_t action_replace_existing = 0x02;
constexpr uint16_t action_create_missing = 0x10;
constexpr uint16_t action_create_or_truncate = action_replace_existing | action_create_missing;
constexpr uint16_t result_opened = 1, result_created = 2, result_replaced = 3;

using handler_fn = uint16_t (*)(netdrive_resident& state);  // → 0 success, else the DOS error

// --- small helpers ---

dos_pc& pc_of(netdrive_resident& state) {
    return *state.pc;
}
// ES:DI comes from the saved frame, so this is meaningful once netdrive_redirector has filled
// state.frame. is_call_for_us runs earlier and takes the registers directly.
dos_far sft_of(netdrive_resident& state) {
    return {state.frame.es, state.frame.di};
}
uint32_t peek32(dos_pc& pc, dos_far at) {
    return dos_peek16(pc, at) | (static_cast<uint32_t>(dos_peek16(pc, dos_far_add(at, 2))) << 16);
}
void poke32(dos_pc& pc, dos_far at, uint32_t value) {
    dos_poke16(pc, at, static_cast<uint16_t>(value & 0xFFFF));
    dos_poke16(pc, dos_far_add(at, 2), static_cast<uint16_t>(value >> 16));
}

// The SDA address already skips the root text up to its backslash (see netdrive_sda_fields), so
// the text read here starts at "\" and needs no prefix removed.
std::string first_path(netdrive_resident& state) {
    return dos_peek_text(pc_of(state), state.sda.first_name, dos_path_bytes);
}
// Names from a listing join URLs the way DOS paths do: lower-cased.
std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
bool has_wildcards(const std::string& path) {
    return path.find_first_of("?*") != std::string::npos;
}
std::string url_of(netdrive_resident& state, const std::string& dos_path) {
    return netdrive_path_to_url(state.volume, state.current, dos_path);
}
// Works on the resolved URL, so a path such as "\DIR\.." is recognised as the root as well.
bool is_root_url(netdrive_resident& state, const std::string& url) {
    return url == state.volume + "/";
}
// The directory part of a DOS path ("\DIR\*.*" → "\DIR").
std::string directory_of(const std::string& dos_path) {
    size_t slash = dos_path.find_last_of('\\');
    // A name directly in the root gives an empty string, which netdrive_path_to_url treats as
    // relative and resolves against state.current.
    return slash == std::string::npos ? std::string() : dos_path.substr(0, slash);
}

// "readme.txt" → "README  TXT".
void fcb_name_of(const std::string& name, char* fcb) {
    std::memset(fcb, ' ', fcb_name_bytes);
    if (name == "." || name == "..") {
        std::memcpy(fcb, name.data(), name.size());
        return;
    }
    // The last dot splits the name, and a leading dot does not count as a separator.
    // "longfilename.html" becomes "LONGFILEHTM", while ".profile" stays whole in the base as
    // ".PROFILE". Because of the cut, different long names can share one FCB-style name.
    size_t dot = name.find_last_of('.');
    std::string base = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::string extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot + 1);
    for (size_t i = 0; i < base.size() && i < 8; ++i)
        fcb[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(base[i])));
    for (size_t i = 0; i < extension.size() && i < 3; ++i)
        fcb[8 + i] = static_cast<char>(std::toupper(static_cast<unsigned char>(extension[i])));
}
bool fcb_matches(const char* pattern, const char* fcb) {
    for (int i = 0; i < fcb_name_bytes; ++i) {
        if (pattern[i] != '?' && pattern[i] != fcb[i]) return false;
    }
    return true;
}
uint8_t attribute_of(const korvfs_entry& entry) {
    return (entry.flags & 1) ? attribute_directory : 0;
}
// DOS's rule: hidden, system and directory entries show only when the search attribute asks for them.
bool attribute_passes(uint8_t attribute, uint8_t search) {
    // A directory (10h) searched for with 06h leaves 10h & 16h & ~06h = 10h and is hidden; with
    // 16h nothing is left and it shows. Read-only and archive bits are outside the mask and have
    // no influence.
    return (attribute & attribute_hidden_system_directory & ~search) == 0;
}

// Looks a path up. → 0 and the entry, error_file_not_found when it is missing, error_network when unreachable.
uint16_t stat_url(netdrive_resident& state, const std::string& url, korvfs_entry* entry) {
    int result = korvfs_stat(state.fs, state.share_unit, url, entry);
    if (result == 0) return 0;
    return result == KORVFS_NOT_FOUND ? error_file_not_found : error_network;
}

// Iterates the entries of `directory_url` whose FCB-style names match `pattern` and whose attributes pass `search`.
// visit(entry, fcb) → 0 continue, else stop with that result. → the visit's result, error_file_not_found when
// nothing matched, error_path_not_found when the directory cannot be listed.
template <typename Visit>
uint16_t for_each_match(netdrive_resident& state, const std::string& directory_url, const char* pattern, uint8_t search,
                        Visit visit) {
    int unit = 0;
    if (korvfs_opendir(state.fs, state.share_unit, &unit, directory_url) != 0) return error_path_not_found;
    // This stays in place if no entry reaches visit. The first visit overwrites it, so a run in
    // which each visit returned 0 ends with 0.
    uint16_t result = error_file_not_found;
    korvfs_entry entry;
    while (korvfs_readdir(state.fs, unit, &entry) == 1) {
        char fcb[fcb_name_bytes];
        fcb_name_of(entry.name, fcb);
        if (!fcb_matches(pattern, fcb) || !attribute_passes(attribute_of(entry), search)) continue;
        result = visit(entry, fcb);
        // Leaves the loop rather than the function so that the listing unit is still closed below.
        // Entries already visited keep whatever the visit did to them; nothing is rolled back.
        if (result != 0) break;
    }
    korvfs_closedir(state.fs, unit);
    return result;
}

// --- handlers ---

uint16_t install_check(netdrive_resident& state) {
    // FFh in AL is the "installed" answer to INT 2Fh AX = 1100h. This function is accepted without
    // a drive test, so the call ends here and is not passed down the chain.
    state.frame.ax = 0x00FF;
    return 0;
}

uint16_t make_directory(netdrive_resident& state) {
    std::string path = first_path(state);
    std::string url = url_of(state, path);
    if (is_root_url(state, url)) return error_access_denied;
    if (has_wildcards(path)) return error_path_not_found;
    korvfs_entry entry;
    // Looked up beforehand because a failed korvfs_mkdir is reported as access denied whatever its
    // cause; without this test an existing name could not be told apart.
    if (stat_url(state, url, &entry) == 0) return error_file_exists;
    return korvfs_mkdir(state.fs, state.share_unit, url) == 0 ? 0 : error_access_denied;
}

uint16_t remove_directory(netdrive_resident& state) {
    std::string path = first_path(state);
    std::string url = url_of(state, path);
    if (is_root_url(state, url)) return error_access_denied;
    if (has_wildcards(path)) return error_path_not_found;
    korvfs_entry entry;
    if (stat_url(state, url, &entry) != 0) return error_path_not_found;
    // A file found under the name gives access denied, while a missing name has already given path
    // not found.
    if (!(entry.flags & 1)) return error_access_denied;
    return korvfs_rmdir(state.fs, state.share_unit, url) == 0 ? 0 : error_access_denied;
}

uint16_t change_directory(netdrive_resident& state) {
    std::string path = first_path(state);
    std::string url = url_of(state, path);
    // The root needs no lookup. Other targets must exist and be directories before the CDS is
    // touched, so a refused change leaves the old directory in place.
    if (!is_root_url(state, url)) {
        if (has_wildcards(path)) return error_path_not_found;
        korvfs_entry entry;
        if (stat_url(state, url, &entry) != 0 || !(entry.flags & 1)) return error_access_denied;
    }
    // The CDS keeps DOS's own spelling of the path after the root text's "\".
    dos_pc& pc = pc_of(state);
    // Writing starts at offset 10, the root text's own backslash, which the leading "\" of the
    // path replaces. The first 11 bytes must come out unchanged, since is_call_for_us recognises
    // the drive by comparing them with root_text.
    dos_far after_root = dos_far_add(state.cds, NETDRIVE_ROOT_SIZE - 1);
    std::string text = path.empty() ? "\\" : path;
    constexpr size_t cds_path_bytes = 67;
    // With the 11-byte root text at most 56 characters are kept. They fill offsets 10 to 65 of the
    // 67-byte path field, and the 57 bytes cleared next leave a zero at offset 66 as terminator.
    text = text.substr(0, cds_path_bytes - NETDRIVE_ROOT_SIZE);
    std::memset(dos_mem(pc, after_root), 0, cds_path_bytes - (NETDRIVE_ROOT_SIZE - 1));
    dos_poke_bytes(pc, after_root, text.data(), text.size());
    return 0;
}

uint16_t close_file(netdrive_resident& state) {
    dos_pc& pc = pc_of(state);
    dos_far sft = sft_of(state);
    uint16_t handles = dos_peek16(pc, dos_far_add(sft, SFT_HANDLE_COUNT));
    // The guard keeps a count of 0 from wrapping to 65535, which would look like a file still in
    // use and leave its unit open.
    if (handles > 0) --handles;
    dos_poke16(pc, dos_far_add(sft, SFT_HANDLE_COUNT), handles);
    if (handles > 0) return 0;
    int unit = dos_peek8(pc, dos_far_add(sft, SFT_UNIT));
    bool writes = (dos_peek16(pc, dos_far_add(sft, SFT_OPEN_MODE)) & 7) != 0;
    int result = korvfs_close(state.fs, unit);
    // A failed close is reported when the file was open for writing; for a read-only file the
    // error is dropped.
    return result != 0 && writes ? error_access_denied : 0;
}

uint16_t succeed(netdrive_resident&) {
    return 0;
}

// Seeks the unit when the SFT's position is not where the unit was left.
uint16_t sync_position(netdrive_resident& state, int unit, uint32_t position) {
    // The unit number comes from the SFT in DOS memory and indexes unit_position, so it is
    // range-checked first.
    if (unit < 1 || unit > KORVFS_UNITS) return error_access_denied;
    // unit_position remembers where the adapter's unit stands, and the SFT holds where DOS wants
    // to be. Sequential reads and writes keep the two equal and cost no seek; seek_from_end
    // changes just the SFT, and the difference is made up here on the next transfer.
    if (state.unit_position[unit] == position) return 0;
    if (korvfs_seek(state.fs, unit, position) != 0) return error_network;
    state.unit_position[unit] = position;
    return 0;
}

uint16_t read_file(netdrive_resident& state) {
    dos_pc& pc = pc_of(state);
    dos_far sft = sft_of(state);
    // This check has to be made here: a kept file opened write-only runs in the adapter's
    // read-write mode (see open_with), so the adapter's mode does not reflect the write-only
    // access.
    if ((dos_peek16(pc, dos_far_add(sft, SFT_OPEN_MODE)) & 7) == 1) return error_access_denied;
    uint32_t size = peek32(pc, dos_far_add(sft, SFT_SIZE));
    uint32_t position = peek32(pc, dos_far_add(sft, SFT_POSITION));
    uint32_t count = state.frame.cx;
    // The request is cut to what the SFT size says is left: size 100, position 90 and a request of
    // 20 give 10. Testing position first keeps the subtraction from wrapping when the position
    // lies past the end.
    if (position >= size)
        count = 0;
    else if (count > size - position)
        count = size - position;
    // Cleared ahead of the early returns, so CX reports 0 bytes at end of file and on errors. The
    // requested count has been copied out by then.
    state.frame.cx = 0;
    if (count == 0) return 0;
    int unit = dos_peek8(pc, dos_far_add(sft, SFT_UNIT));
    if (uint16_t error = sync_position(state, unit, position)) return error;
    // sda.dta is the address of a far pointer, not the buffer itself, hence the extra
    // dos_peek_far.
    int got = korvfs_read(state.fs, unit, static_cast<uint16_t>(count), dos_peek_far(pc, state.sda.dta));
    if (got < 0) return error_network;
    // Advances by the bytes received, not those requested, so after a short read the SFT and the
    // unit still agree.
    position += static_cast<uint32_t>(got);
    state.unit_position[unit] = position;
    poke32(pc, dos_far_add(sft, SFT_POSITION), position);
    state.frame.cx = static_cast<uint16_t>(got);
    return 0;
}

uint16_t write_file(netdrive_resident& state) {
    dos_pc& pc = pc_of(state);
    dos_far sft = sft_of(state);
    if ((dos_peek16(pc, dos_far_add(sft, SFT_OPEN_MODE)) & 7) == 0) return error_access_denied;
    uint16_t count = state.frame.cx;
    if (count == 0) return 0;
    uint32_t position = peek32(pc, dos_far_add(sft, SFT_POSITION));
    int unit = dos_peek8(pc, dos_far_add(sft, SFT_UNIT));
    if (uint16_t error = sync_position(state, unit, position)) return error;
    if (korvfs_write(state.fs, unit, count, dos_peek_far(pc, state.sda.dta)) < 0) return error_not_ready;
    // CX is left as it came in, which reports the full count as written. On failure the function
    // has returned already, with the SFT position and size unchanged.
    position += count;
    state.unit_position[unit] = position;
    poke32(pc, dos_far_add(sft, SFT_POSITION), position);
    // The size grows only when the write ends past it: 10 bytes at position 95 of a 100-byte file
    // make it 105, while 10 bytes at position 20 leave it at 100. read_file depends on this value
    // to reach the new data.
    if (position > peek32(pc, dos_far_add(sft, SFT_SIZE))) poke32(pc, dos_far_add(sft, SFT_SIZE), position);
    return 0;
}

uint16_t disk_space(netdrive_resident& state) {
    state.frame.ax = 1;    // sectors per cluster
    state.frame.bx = 0;    // total clusters
    state.frame.cx = 512;  // bytes per sector
    state.frame.dx = 0;    // free clusters
    return 0;
}

// Has no success case: an existing name gives access denied, a missing one or a pattern gives file
// not found.
uint16_t set_attributes(netdrive_resident& state) {
    korvfs_entry entry;
    std::string path = first_path(state);
    if (has_wildcards(path) || stat_url(state, url_of(state, path), &entry) != 0) return error_file_not_found;
    return error_access_denied;
}

uint16_t get_attributes(netdrive_resident& state) {
    std::string path = first_path(state);
    std::string url = url_of(state, path);
    // Answered without a lookup, so asking about the root causes no adapter request.
    if (is_root_url(state, url)) {
        state.frame.ax = attribute_directory;
        return 0;
    }
    korvfs_entry entry;
    if (has_wildcards(path) || stat_url(state, url, &entry) != 0) return error_file_not_found;
    state.frame.ax = attribute_of(entry);
    return 0;
}

uint16_t rename_file(netdrive_resident& state) {
    dos_pc& pc = pc_of(state);
    std::string path = first_path(state);
    char pattern[fcb_name_bytes], target_pattern[fcb_name_bytes];
    dos_peek_bytes(pc, state.sda.first_fcb, pattern, fcb_name_bytes);
    dos_peek_bytes(pc, state.sda.second_fcb, target_pattern, fcb_name_bytes);
    // The patterns hold bare names, so the directories are taken from the two full paths. Source
    // and target may therefore differ, which makes a rename a move within the share.
    std::string source_directory = url_of(state, directory_of(path));
    std::string target_directory =
        url_of(state, directory_of(dos_peek_text(pc, state.sda.second_name, dos_path_bytes)));
    return for_each_match(state, source_directory, pattern, attribute_hidden_system_directory,
                          [&](const korvfs_entry& entry, const char* fcb) -> uint16_t {
                              char target[fcb_name_bytes];
                              for (int i = 0; i < fcb_name_bytes; ++i)
                                  target[i] = target_pattern[i] == '?' ? fcb[i] : target_pattern[i];
                              std::string base(target, 8), extension(target + 8, 3);
                              while (!base.empty() && base.back() == ' ')
                                  base.pop_back();
                              while (!extension.empty() && extension.back() == ' ')
                                  extension.pop_back();
                              std::string name = extension.empty() ? base : base + "." + extension;
                              // The source URL uses the listing's own name rather than its FCB
                              // form, so a file whose name was cut for matching is still addressed
                              // in full. The target has at most 8 + 3 characters.
                              int result =
                                  korvfs_rename(state.fs, state.share_unit, source_directory + "/" + lower(entry.name),
                                                target_directory + "/" + lower(name));
                              // The first failure ends the run through for_each_match; files
                              // renamed before it keep their new names.
                              return result == 0 ? 0 : error_access_denied;
                          });
}

uint16_t delete_file(netdrive_resident& state) {
    dos_pc& pc = pc_of(state);
    char pattern[fcb_name_bytes];
    dos_peek_bytes(pc, state.sda.first_fcb, pattern, fcb_name_bytes);
    // The pattern comes from the FCB-style name and the path supplies just the directory, so a
    // plain name and a wildcard delete take the same route through for_each_match.
    std::string directory = url_of(state, directory_of(first_path(state)));
    bool skipped_read_only = false;
    uint16_t result = for_each_match(
        state, directory, pattern, delete_search_attribute, [&](const korvfs_entry& entry, const char*) -> uint16_t {
            if (attribute_of(entry) & attribute_read_only) {
                skipped_read_only = true;
                return 0;
            }
            // Uses the full listing name for the same reason as in rename_file. A failure stops
            // the run, and files removed before it stay removed.
            int failed = korvfs_unlink(state.fs, state.share_unit, directory + "/" + lower(entry.name));
            return failed ? error_access_denied : 0;
        });
    if (result == error_file_not_found && skipped_read_only) return error_access_denied;
    if (result != 0) return result;
    return skipped_read_only ? error_access_denied : 0;
}

// Open, create and extended open: `access` 0 read, 1 write, 2 read-write; `action` as for extended open.
uint16_t open_with(netdrive_resident& state, uint16_t open_mode, uint16_t action) {
    dos_pc& pc = pc_of(state);
    static const uint8_t unit_modes[] = {KORVFS_MODE_READ, KORVFS_MODE_WRITE, KORVFS_MODE_READ_WRITE};
    // The low three bits select the access, and rejecting values above 2 also keeps the index into
    // unit_modes in range. The remaining bits of open_mode are not interpreted here but go into
    // the SFT unchanged.
    uint16_t access = open_mode & 7;
    if (access > 2) return error_invalid_access;
    std::string path = first_path(state);
    if (has_wildcards(path)) return error_path_not_found;
    std::string url = url_of(state, path);
    korvfs_entry entry;
    // The root is treated as not existing, so a plain open of it ends in file not found without a
    // lookup.
    bool exists = !is_root_url(state, url) && stat_url(state, url, &entry) == 0;
    uint16_t result_code = result_opened;
    if (!exists) {
        // A zero high nibble means a missing file must not be created. An open with action 01h
        // ends here; a create with 12h passes.
        if (!(action & 0xF0)) return error_file_not_found;
        if (access == 0) return error_access_denied;
        entry = korvfs_entry{};
        result_code = result_created;
    } else {
        uint8_t attribute = attribute_of(entry);
        if (attribute & (attribute_directory | attribute_volume)) return error_access_denied;
        if ((attribute & attribute_read_only) && access != 0) return error_access_denied;
        // The opposite case: a zero low nibble, as in action 10h, asks for a new file only, so an
        // existing one is refused.
        if (!(action & 0x0F)) return error_access_denied;
        if ((action & 0x0F) == action_replace_existing) {
            // The looked-up size is stale once the file is truncated. This 0 goes into the SFT
            // below, where read_file uses it as the end of the file.
            entry.size = 0;
            result_code = result_replaced;
        }
    }
    // The adapter's write mode creates or truncates, so it serves only a file that is created or replaced; write
    // access to a file that is kept takes the read-write mode (the SFT's access still refuses reads), and a replaced
    // file opened with read access is truncated by a write-mode open of its own first.
    uint8_t unit_mode = unit_modes[access];
    // An existing file opened for writing with action 01h goes from write to read-write mode and
    // keeps its contents. With action 12h it stays in write mode, and the open itself empties it.
    if (access == 1 && result_code == result_opened) unit_mode = KORVFS_MODE_READ_WRITE;
    int unit = 0;
    if (result_code == result_replaced && unit_mode != KORVFS_MODE_WRITE) {
        if (korvfs_open(state.fs, state.share_unit, &unit, url, KORVFS_MODE_WRITE) != 0) return error_network;
        // Closed before the real open, so the truncation does not need a second unit at the same
        // time.
        korvfs_close(state.fs, unit);
    }
    if (korvfs_open(state.fs, state.share_unit, &unit, url, unit_mode) != 0) return error_network;
    // Unit numbers are reused. A position left from an earlier file could equal the SFT's position
    // by chance, and sync_position would then skip a seek that is needed.
    state.unit_position[unit] = 0;
    // The SFT is filled in after the adapter has opened the file, so the error returns above leave
    // it untouched.
    dos_far sft = sft_of(state);
    dos_poke16(pc, dos_far_add(sft, SFT_OPEN_MODE), open_mode);
    dos_poke8(pc, dos_far_add(sft, SFT_ATTRIBUTE), attribute_of(entry));
    // Later handle calls carry no path; is_call_for_us identifies the file as ours by the drive
    // number stored here.
    dos_poke16(pc, dos_far_add(sft, SFT_DEVICE_INFO), static_cast<uint16_t>(state.drive | sft_device_network));
    dos_poke8(pc, dos_far_add(sft, SFT_UNIT), static_cast<uint8_t>(unit));
    // A created or replaced file gets zero date and time words: a new one has no listing entry,
    // and a replaced one's entry describes the old contents.
    bool dated = exists && result_code == result_opened;
    dos_poke16(pc, dos_far_add(sft, SFT_TIME), dated ? korvfs_dos_time(entry) : 0);
    dos_poke16(pc, dos_far_add(sft, SFT_DATE), dated ? korvfs_dos_date(entry) : 0);
    poke32(pc, dos_far_add(sft, SFT_SIZE), entry.size);
    poke32(pc, dos_far_add(sft, SFT_POSITION), 0);
    char fcb[fcb_name_bytes];
    dos_peek_bytes(pc, state.sda.first_fcb, fcb, fcb_name_bytes);
    dos_poke_bytes(pc, dos_far_add(sft, SFT_FCB_NAME), fcb, fcb_name_bytes);
    // CX tells the caller what happened: 1 opened, 2 created, 3 replaced.
    state.frame.cx = result_code;
    return 0;
}

uint16_t open_existing(netdrive_resident& state) {
    // The open mode is taken from the SFT, where open_with later stores the same value again.
    // Action 01h has a zero high nibble, so a missing file fails.
    return open_with(state, dos_peek16(pc_of(state), dos_far_add(sft_of(state), SFT_OPEN_MODE)), action_open_existing);
}
uint16_t create_or_truncate(netdrive_resident& state) {
    return open_with(state, dos_peek16(pc_of(state), dos_far_add(sft_of(state), SFT_OPEN_MODE)),
                     action_create_or_truncate);
}
uint16_t extended_open(netdrive_resident& state) {
    dos_pc& pc = pc_of(state);
    // Mode and action come from the SDA here, not from the SFT as in the two handlers above.
    return open_with(state, dos_peek16(pc, state.sda.extended_mode), dos_peek16(pc, state.sda.extended_action));
}

// Fills directory entry 1 from a listing entry.
void put_directory_entry(netdrive_resident& state, const char* fcb, uint8_t attribute, const korvfs_entry* entry) {
    dos_pc& pc = pc_of(state);
    dos_far at = state.sda.directory_entry;
    // Clearing first means that a volume label, which passes no listing entry, ends up with zero
    // time, date and size instead of values from an earlier match.
    std::memset(dos_mem(pc, at), 0, directory_entry_bytes);
    dos_poke_bytes(pc, at, fcb, fcb_name_bytes);
    dos_poke8(pc, dos_far_add(at, entry_attribute), attribute);
    if (entry == nullptr) return;
    dos_poke16(pc, dos_far_add(at, entry_time), korvfs_dos_time(*entry));
    dos_poke16(pc, dos_far_add(at, entry_date), korvfs_dos_date(*entry));
    poke32(pc, dos_far_add(at, entry_size), entry->size);
}

// --- searches (see redirector.h) ---

void release_search_unit(netdrive_resident& state, netdrive_search& search) {
    // Gives up the unit but keeps the slot, serial and directory, so the search can go on:
    // attach_listing lists the folder again. entries_read describes the unit's position and has to
    // be reset with it; the lasting count is in the search record.
    if (search.unit != 0) korvfs_closedir(state.fs, search.unit);
    search.unit = 0;
    search.entries_read = 0;
}

void end_search(netdrive_resident& state, netdrive_search& search) {
    // Must come before the reset, which wipes the unit number and would leave the listing open.
    release_search_unit(state, search);
    search = netdrive_search{};
}

// The least recently used search that holds a listing unit, other than `keep`; null when there is none.
netdrive_search* oldest_holder(netdrive_resident& state, const netdrive_search* keep) {
    netdrive_search* oldest = nullptr;
    for (netdrive_search& search : state.searches) {
        // `keep` lets a caller protect the search it is working for. The unit number 0 stands for
        // "holds none", as korvfs units start at 1.
        if (search.unit == 0 || &search == keep) continue;
        if (oldest == nullptr || search.last_used < oldest->last_used) oldest = &search;
    }
    return oldest;
}

int units_held_by_searches(const netdrive_resident& state) {
    int held = 0;
    for (const netdrive_search& search : state.searches)
        held += search.unit != 0 ? 1 : 0;
    return held;
}

// A slot for a new search: a free one, else the least recently used search, which ends.
netdrive_search& start_search(netdrive_resident& state, const std::string& directory) {
    netdrive_search* chosen = &state.searches[0];
    for (netdrive_search& search : state.searches) {
        if (search.serial == 0) {
            chosen = &search;
            break;
        }
        // Seen only while no free slot has turned up, since a free one ends the loop at once. With
        // every slot taken, the lowest last_used wins.
        if (search.last_used < chosen->last_used) chosen = &search;
    }
    end_search(state, *chosen);
    // Serial 0 marks a free slot, so a counter that wraps to it moves on to 1. A fresh serial for
    // each search also makes records of the slot's previous search stop matching.
    if (++state.last_search_serial == 0) state.last_search_serial = 1;
    chosen->serial = state.last_search_serial;
    chosen->directory = directory;
    chosen->last_used = ++state.search_clock;
    return *chosen;
}

// The search a record continues; null when it was forgotten or the record is not one of ours.
netdrive_search* search_of_record(netdrive_resident& state, dos_far record) {
    dos_pc& pc = pc_of(state);
    uint16_t slot = dos_peek16(pc, dos_far_add(record, search_record_slot));
    // Slots are stored counting from 1, so a zeroed record, or one whose search has finished,
    // refers to none.
    if (slot < 1 || slot > NETDRIVE_SEARCHES) return nullptr;
    netdrive_search& search = state.searches[slot - 1];
    // Guards against a reused slot: a record holding slot 3 and serial 17 is turned down once slot
    // 3 belongs to serial 25, so it cannot continue in a different folder.
    if (search.serial == 0 || search.serial != peek32(pc, dos_far_add(record, search_record_serial))) return nullptr;
    return &search;
}

// Makes the search's listing unit stand after `entries` entries: kept when it already does, else the folder is
// listed again (within the bound on units searches hold) and read up to there. → 0, or korvfs's error.
int attach_listing(netdrive_resident& state, netdrive_search& search, uint16_t entries) {
    if (search.unit != 0 && search.entries_read == entries) return 0;
    // The listing is read forwards, so a unit at any other position is dropped and the folder is
    // read from its start. This happens when a program goes back to an older copy of its search
    // record.
    release_search_unit(state, search);
    // The search has just given up its own unit, so the units counted here belong to others and
    // oldest_holder has one to return. Those searches lose their listing, not their slot.
    while (units_held_by_searches(state) >= NETDRIVE_SEARCH_UNITS)
        release_search_unit(state, *oldest_holder(state, &search));
    int unit = 0;
    int result = korvfs_opendir(state.fs, state.share_unit, &unit, search.directory);
    if (result != 0) return result;
    search.unit = unit;
    korvfs_entry skipped;
    // The place in the folder is a plain count of entries, matching or not: a count of 5 reads and
    // drops five. If the folder has become shorter the loop stops early, and the caller's next
    // read finds the end of the listing.
    while (search.entries_read < entries && korvfs_readdir(state.fs, unit, &skipped) == 1)
        ++search.entries_read;
    return 0;
}

// Reads the search's listing to the next entry matching the search record. → 0 found, error_no_more_files (the
// search then ends and its unit is closed).
uint16_t next_match(netdrive_resident& state, netdrive_search& search) {
    dos_pc& pc = pc_of(state);
    dos_far record = state.sda.search_record;
    search.last_used = ++state.search_clock;
    // The count comes from the search record, not from search.entries_read, because the record
    // says where this caller stands and the unit may have been given up meanwhile.
    if (attach_listing(state, search, dos_peek16(pc, dos_far_add(record, search_record_entries))) != 0) {
        end_search(state, search);
        return error_no_more_files;
    }
    char pattern[fcb_name_bytes];
    dos_peek_bytes(pc, dos_far_add(record, search_record_pattern), pattern, fcb_name_bytes);
    uint8_t search_attribute = dos_peek8(pc, dos_far_add(record, search_record_attribute));
    korvfs_entry entry;
    while (korvfs_readdir(state.fs, search.unit, &entry) == 1) {
        // Counted before the filters, so skipped entries are included. If the match is the fourth
        // entry of the listing, the record gets 4 and the next call resumes with the fifth.
        ++search.entries_read;
        char fcb[fcb_name_bytes];
        fcb_name_of(entry.name, fcb);
        if (!fcb_matches(pattern, fcb) || !attribute_passes(attribute_of(entry), search_attribute)) continue;
        dos_poke16(pc, dos_far_add(record, search_record_entries), search.entries_read);
        put_directory_entry(state, fcb, attribute_of(entry), &entry);
        return 0;
    }
    end_search(state, search);
    // A further find next on this record then fails in search_of_record without listing the folder
    // again.
    dos_poke16(pc, dos_far_add(record, search_record_slot), 0);
    return error_no_more_files;
}

uint16_t find_first(netdrive_resident& state) {
    dos_pc& pc = pc_of(state);
    dos_far record = state.sda.search_record;
    uint8_t search_attribute = dos_peek8(pc, state.sda.search_attribute);
    char pattern[fcb_name_bytes];
    dos_peek_bytes(pc, state.sda.first_fcb, pattern, fcb_name_bytes);
    std::memset(dos_mem(pc, record), 0, search_record_bytes);
    dos_poke_bytes(pc, dos_far_add(record, search_record_pattern), pattern, fcb_name_bytes);
    dos_poke8(pc, dos_far_add(record, search_record_attribute), search_attribute);
    // Just the exact value 08h asks for the label. It is answered from the constant without taking
    // a search slot or a network unit; 08h combined with other bits is handled as a file search.
    if (search_attribute == attribute_volume) {
        dos_poke8(pc, record, static_cast<uint8_t>((state.drive + 1) | search_record_volume));
        put_directory_entry(state, volume_label, attribute_volume, nullptr);
        return 0;
    }
    dos_poke8(pc, record, static_cast<uint8_t>(state.drive | search_record_file));
    netdrive_search& search = start_search(state, url_of(state, directory_of(first_path(state))));
    // Opening the listing here, before next_match, is what separates a folder that cannot be
    // listed (3) from one without a match (2).
    if (attach_listing(state, search, 0) != 0) {
        end_search(state, search);
        return error_path_not_found;
    }
    // Slot and serial are written before next_match because that call clears the slot when nothing
    // matches; written afterwards, they would bring a finished search back into the record.
    dos_poke16(pc, dos_far_add(record, search_record_slot), static_cast<uint16_t>(&search - state.searches + 1));
    poke32(pc, dos_far_add(record, search_record_serial), search.serial);
    uint16_t result = next_match(state, search);
    // An empty result on the first call is reported as file not found; error 18 is left to find
    // next.
    return result == error_no_more_files ? error_file_not_found : result;
}

uint16_t find_next(netdrive_resident& state) {
    netdrive_search* search = search_of_record(state, state.sda.search_record);
    if (search == nullptr) return error_no_more_files;
    return next_match(state, *search);
}

uint16_t seek_from_end(netdrive_resident& state) {
    dos_pc& pc = pc_of(state);
    dos_far sft = sft_of(state);
    uint32_t offset = (static_cast<uint32_t>(state.frame.cx) << 16) | state.frame.dx;
    // CX:DX holds a negative offset from the end, turned here into a distance backwards. For size
    // 1000 and offset FFFFFFF6h (-10) the distance is 10 and the position 990, returned as DX = 0
    // and AX = 03DEh. A distance greater than the size is cut, which puts the position at 0.
    uint32_t distance = 0u - offset;
    uint32_t size = peek32(pc, dos_far_add(sft, SFT_SIZE));
    if (distance > size) distance = size;
    uint32_t position = size - distance;
    // No adapter request is made; sync_position seeks the unit when the next read or write finds
    // the positions different.
    poke32(pc, dos_far_add(sft, SFT_POSITION), position);
    state.frame.dx = static_cast<uint16_t>(position >> 16);
    state.frame.ax = static_cast<uint16_t>(position & 0xFFFF);
    return 0;
}

uint16_t extended_attributes(netdrive_resident& state) {
    state.frame.ax = 2;
    return 0;
}

// Indexed by the subfunction in AL, so the order is fixed and gaps must stay as null entries; a
// call that meets one goes to the previous INT 2Fh handler. Functions 07h, 0Ah and 0Bh just report
// success.
constexpr handler_fn dispatch[last_subfunction + 1] = {install_check,  remove_directory,
                                                       nullptr,        make_directory,
                                                       nullptr,        change_directory,
                                                       close_file,     succeed,
                                                       read_file,      write_file,
                                                       succeed,        succeed,
                                                       disk_space,     nullptr,
                                                       set_attributes, get_attributes,
                                                       nullptr,        rename_file,
                                                       nullptr,        delete_file,
                                                       nullptr,        nullptr,
                                                       open_existing,  create_or_truncate,
                                                       nullptr,        nullptr,
                                                       nullptr,        find_first,
                                                       find_next,      nullptr,
                                                       nullptr,        nullptr,
                                                       nullptr,        seek_from_end,
                                                       nullptr,        nullptr,
                                                       nullptr,        nullptr,
                                                       nullptr,        nullptr,
                                                       nullptr,        nullptr,
                                                       nullptr,        nullptr,
                                                       nullptr,        extended_attributes,
                                                       extended_open};

// These calls identify their file by the SFT at ES:DI and have no current path. Both the ownership
// test and the character-device test depend on this list, so a new handle function in the dispatch
// table has to be added here too.
bool is_handle_call(uint8_t function) {
    switch (function) {
        case 0x06:
        case 0x07:
        case 0x08:
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x21:
        case 0x2D: return true;
        default: return false;
    }
}

bool is_call_for_us(netdrive_resident& state, uint8_t function, const dos_regs& regs) {
    dos_pc& pc = pc_of(state);
    if (function == 0x00) return true;
    if (is_handle_call(function)) {
        // Reads the caller's registers because state.frame is filled only after the call has been
        // accepted.
        uint16_t device = dos_peek16(pc, dos_far_add({regs.es, regs.di}, SFT_DEVICE_INFO));
        return (device & sft_device_drive_mask) == state.drive;
    }
    // Find next has neither a handle nor a path, so the drive is taken from the search record that
    // find_first left. Its bit 40h must be set as well, since a drive number alone could come from
    // a record of another kind.
    if (function == 0x1C) {
        uint8_t drive = dos_peek8(pc, state.sda.search_record);
        return (drive & search_record_ours) && (drive & search_record_drive_mask) == state.drive;
    }
    dos_far cds = dos_peek_far(pc, state.sda.current_cds);
    // The compared text includes the drive letter at offset 8, so a CDS entry with the same prefix
    // but another letter does not match.
    return std::memcmp(dos_mem(pc, cds), state.root_text, NETDRIVE_ROOT_SIZE) == 0;
}

// INT 2Fh AX = 1223h: is the SDA's first FCB-style name a character device? (carry clear = yes)
bool names_character_device(dos_pc& pc) {
    dos_regs regs;
    regs.ax = 0x1223;
    // Carry is set beforehand so that a call nobody answers, which leaves the flags as they were,
    // counts as "not a device".
    regs.flags = DOS_FLAG_CARRY;
    dos_int(pc, multiplex_vector, regs);
    return !(regs.flags & DOS_FLAG_CARRY);
}

}  // namespace

int netdrive_reclaim_search_unit(void* context) {
    auto& state = *static_cast<netdrive_resident*>(context);
    netdrive_search* oldest = oldest_holder(state, nullptr);
    if (oldest == nullptr) return 0;
    // Called through korvfs's reclaim_unit when every unit is in use. The search itself is not
    // ended: its next find next lists the folder again and reads up to the recorded count.
    release_search_unit(state, *oldest);
    return 1;
}

netdrive_sda netdrive_sda_fields(dos_far sda, int dos_major, uint16_t root_size) {
    bool dos4 = dos_major >= 4;
    auto at = [&](uint16_t dos3_offset, uint16_t dos4_offset) {
        return dos_far_add(sda, dos4 ? dos4_offset : dos3_offset);
    };
    netdrive_sda fields;
    fields.base = sda;
    // Adding root_size - 1 skips the root text up to its backslash, so handlers see paths from "\"
    // on. With the 11-byte root text the first name is at 9Ch before DOS 4 and at A8h from DOS 4
    // on.
    fields.first_name = at(static_cast<uint16_t>(0x92 + root_size - 1), static_cast<uint16_t>(0x9E + root_size - 1));
    fields.second_name = at(static_cast<uint16_t>(0x112 + root_size - 1), static_cast<uint16_t>(0x11E + root_size - 1));
    fields.first_fcb = at(0x218, 0x22B);
    fields.second_fcb = at(0x224, 0x237);
    fields.search_attribute = at(0x23A, 0x24D);
    fields.search_record = at(0x192, 0x19E);
    fields.directory_entry = at(0x1A7, 0x1B3);
    fields.current_cds = at(0x26C, 0x282);
    // This offset and the three extended-open ones below are the same for both layouts, unlike
    // those passed through `at`.
    fields.dta = dos_far_add(sda, 0x0C);
    fields.extended_action = dos_far_add(sda, 0x2DD);
    fields.extended_attribute = dos_far_add(sda, 0x2DF);
    fields.extended_mode = dos_far_add(sda, 0x2E1);
    return fields;
}

void netdrive_redirector(dos_pc& pc, dos_regs& regs, void* context) {
    auto& state = *static_cast<netdrive_resident*>(context);
    uint8_t function = dos_lo(regs.ax);
    // The order of the tests matters: the range check protects the table lookup, and
    // is_call_for_us reads DOS memory through ES:DI or the SDA only for functions that have a
    // handler.
    bool ours = dos_hi(regs.ax) == redirector_group && function <= last_subfunction && dispatch[function] != nullptr &&
                is_call_for_us(state, function, regs);
    if (!ours) {
        // Calls for other drives, groups or unsupported functions go on with their registers
        // unchanged, so redirectors installed earlier still see them.
        dos_call_far(pc, state.previous_multiplex, regs);
        return;
    }
    bool path_call = function != 0x00 && function != 0x0C && function != 0x1C && !is_handle_call(function);
    // This issues INT 2Fh from within an INT 2Fh call, so the handler is entered again. The inner
    // call has AH = 12h, fails the group test and is passed on without touching state.frame.
    bool device = path_call && names_character_device(pc);
    // Handlers take arguments from this copy and leave results in it, and the caller's registers
    // change in a single step at the end. Carry is cleared first so that success does not inherit
    // the caller's flag.
    state.frame = regs;
    state.frame.flags &= static_cast<uint16_t>(~DOS_FLAG_CARRY);
    uint16_t error = device ? error_access_denied : dispatch[function](state);
    if (error != 0) {
        // On an error AX is replaced by the code, while other registers a handler has set, such as
        // the zero CX of read_file, are still returned.
        state.frame.ax = error;
        state.frame.flags |= DOS_FLAG_CARRY;
    }
    regs = state.frame;
}
