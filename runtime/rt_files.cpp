// File rules, atomic writes and kvconfig.ini of the runtime. See rt_files.h.
#include "rt_files.h"

#include <fcntl.h>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "rt_url.h"

namespace {

// Keep these in lower case: ends_with_nocase lowers the name's characters but compares them with
// the suffix as written.
constexpr const char* cartridge_suffixes[] = {".rom", ".col", ".cv", ".bin"};
constexpr const char* config_section = "[korvane]";

bool ends_with_nocase(const std::string& text, const char* suffix) {
    size_t n = std::strlen(suffix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != suffix[i]) return false;
    }
    return true;
}

// Zeroing the whole field first leaves no tail of a longer earlier name, and copying at most
// field_bytes - 1 bytes keeps the last one as the terminating NUL.
void copy_name(char* field, size_t field_bytes, const std::string& text) {
    std::memset(field, 0, field_bytes);
    std::memcpy(field, text.data(), std::min(text.size(), field_bytes - 1));
}

// Applies one "key=value" line of our section; unknown keys and bad values are ignored (the file may be hand-edited).
void apply_setting(rt_state* state, const std::string& key, const std::string& value) {
    if (key == "boot_mode") {
        if (value == "0" || value == "1") state->boot_mode = static_cast<uint8_t>(value[0] - '0');
    } else if (key == "ssid") {
        if (rt_text_is_plain(value)) state->ssid = value.substr(0, RT_SSID_BYTES - 1);
    } else if (key.size() == 5 && key.compare(0, 4, "host") == 0 && key[4] >= '1' && key[4] <= '7') {
        // Keys start at host1, so the file cannot redirect slot 0 away from the SD folder. A name
        // may have up to 31 bytes, which leaves room for the NUL in the 32-byte field.
        if (value.size() < RT_HOST_NAME_BYTES && (rt_host_names_server(value) ? rt_server_host_name_ok(value) : rt_relative_path_ok(value))) {
            copy_name(state->hosts[key[4] - '0'].name, RT_HOST_NAME_BYTES, value);
        }
    } else if (key.size() == 13 && key.compare(0, 4, "host") == 0 && key.compare(5, 8, "_mounted") == 0 &&
               key[4] >= '1' && key[4] <= '7') {
        state->hosts[key[4] - '0'].mounted = value == "1";
    } else if (key.size() == 7 && key.compare(0, 6, "device") == 0 && key[6] >= '0' && key[6] <= '7') {
        unsigned host = 0, mode = 0;
        int used = 0;
        // sscanf does not count %n in its result, so a missing second comma still returns 2; used
        // staying 0 reveals it. For "1,2,games/a.rom", host is 1, mode is 2 and used is 4, so the
        // file is "games/a.rom". Taking the rest of the line also keeps commas inside a file name.
        if (std::sscanf(value.c_str(), "%u,%u,%n", &host, &mode, &used) != 2 || used == 0) return;
        std::string file = value.substr(static_cast<size_t>(used));
        // RT_NO_HOST (255) is accepted because an empty slot is saved with it. Mode bits 1
        // (read-only) and 2 (read-write) exclude each other. The slot is assigned after the last
        // check, so a bad line leaves it untouched.
        if ((host >= RT_HOST_SLOTS && host != RT_NO_HOST) || mode > 0xFF || (mode & 0x03) == 3) return;
        if (file.size() >= RT_DEVICE_FILE_BYTES || !rt_relative_path_ok(file)) return;
        rt_device_slot& device = state->devices[key[6] - '0'];
        device.host = static_cast<uint8_t>(host);
        device.mode = static_cast<uint8_t>(mode);
        copy_name(device.file, RT_DEVICE_FILE_BYTES, file);
    }
}

}  // namespace

bool rt_text_is_plain(const std::string& text) {
    // The unsigned type matters: with a signed char, bytes from 0x80 up, as in UTF-8 names, would
    // be negative and count as control characters.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

bool rt_relative_path_ok(const std::string& path) {
    if (path.size() > static_cast<size_t>(RT_MAX_PATH_BYTES) || !rt_text_is_plain(path)) return false;
    if (!path.empty() && path[0] == '/') return false;
    if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        // A component is refused when it is exactly two dots, so "a/../b" fails while "a..b" and
        // "..." pass.
        if (end - start == 2 && path.compare(start, 2, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

bool rt_plain_name_ok(const std::string& name) {
    // The empty name needs its own test because rt_relative_path_ok accepts it. Refusing a leading
    // dot also rules out "." and the writer's own .kvtmp- files.
    return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos && rt_relative_path_ok(name);
}

bool rt_stays_inside(const std::string& base, const std::string& path) {
    char real_base[PATH_MAX];
    char real_path[PATH_MAX];
    // realpath fails for a path that does not exist, so a file about to be created has to be
    // checked through its parent, as rt_host_path does.
    if (!realpath(base.c_str(), real_base) || !realpath(path.c_str(), real_path)) return false;
    size_t n = std::strlen(real_base);
    // The character after the common prefix must end the path or start a new component. With base
    // /srv/sd, the path /srv/sd2/x matches all 7 characters but has '2' next, so it is outside.
    return std::strncmp(real_base, real_path, n) == 0 && (real_path[n] == '\0' || real_path[n] == '/');
}

bool rt_is_directory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool rt_is_regular_file(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool rt_natural_less(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[j]);
        if (std::isdigit(x) && std::isdigit(y)) {
            size_t i_end = i, j_end = j;
            while (i_end < a.size() && std::isdigit(static_cast<unsigned char>(a[i_end])))
                ++i_end;
            while (j_end < b.size() && std::isdigit(static_cast<unsigned char>(b[j_end])))
                ++j_end;
            size_t i_value = i, j_value = j;  // leading zeros do not make a number bigger
            // Stopping one short of the run's end keeps a last digit, so "000" compares as "0" and
            // not as an empty number.
            while (i_value + 1 < i_end && a[i_value] == '0')
                ++i_value;
            while (j_value + 1 < j_end && b[j_value] == '0')
                ++j_value;
            size_t i_digits = i_end - i_value, j_digits = j_end - j_value;
            // Without leading zeros, the longer run is the bigger number: 2 sorts before 10
            // because it has one digit against two. Nothing is converted to an integer, so long
            // runs cannot overflow.
            if (i_digits != j_digits) return i_digits < j_digits;
            int order = a.compare(i_value, i_digits, b, j_value, j_digits);
            if (order != 0) return order < 0;
            i = i_end;
            j = j_end;
            continue;
        }
        int lx = std::tolower(x), ly = std::tolower(y);
        if (lx != ly) return lx < ly;
        ++i;
        ++j;
    }
    // When one name runs out first, it sorts first: "test" comes before "test2".
    if ((i < a.size()) != (j < b.size())) return j < b.size();
    // Reached by names such as "File1" and "file01", which are equal so far; byte order separates
    // them.
    return a < b;
}

bool rt_is_cartridge_name(const std::string& name) {
    for (const char* suffix : cartridge_suffixes) {
        if (ends_with_nocase(name, suffix)) return true;
    }
    return false;
}

// The slot is used as an index unchecked, so the caller must pass 0 to 7. A slot that names a
// server has no local folder and yields "", which makes rt_host_path refuse it.
std::string rt_host_folder(const rt_state* state, int slot) {
    if (slot == 0) return state->sd_dir;
    if (state->hosts[slot].name[0] == '\0' || rt_host_names_server(state->hosts[slot].name)) return "";
    return state->root + "/" + state->hosts[slot].name;
}

std::string rt_host_path(const rt_state* state, int slot, const std::string& name, bool must_exist) {
    if (slot < 0 || slot >= RT_HOST_SLOTS || !state->hosts[slot].mounted) return "";
    if (!rt_relative_path_ok(name)) return "";
    std::string base = rt_host_folder(state, slot);
    if (base.empty()) return "";
    std::string trimmed = name;
    // Trailing slashes must go before the parent is split off below; with "games/" the last slash
    // would otherwise leave an empty file name.
    while (!trimmed.empty() && trimmed.back() == '/')
        trimmed.pop_back();
    std::string full = trimmed.empty() ? base : base + "/" + trimmed;
    if (must_exist) return rt_stays_inside(base, full) ? full : "";
    // A file about to be created: its parent must stay inside, and the name itself must not be a link.
    size_t slash = full.find_last_of('/');
    std::string parent = full.substr(0, slash);
    struct stat info;
    // The parent has to exist already, so missing folders in between are a refusal. An empty name
    // is refused too, as it would mean creating the host folder itself.
    if (trimmed.empty() || !rt_stays_inside(base, parent)) return "";
    // The parent check says nothing about the last component. A link there is refused even if it
    // points inside the host; a name that does not exist yet passes.
    if (lstat(full.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return "";
    return full;
}

int rt_file_writer_open(rt_file_writer* writer, const std::string& path) {
    *writer = rt_file_writer{};
    writer->path = path;
    // The temporary file shares the target's folder because rename cannot cross file systems. For
    // a path without a slash, npos + 1 wraps to 0 and the pattern lands in the current directory.
    std::string pattern = path.substr(0, path.find_last_of('/') + 1) + ".kvtmp-XXXXXX";
    // mkostemp writes the chosen name over the X characters, so it needs a modifiable,
    // NUL-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    writer->fd = mkostemp(name.data(), O_CLOEXEC);
    if (writer->fd < 0) return -1;
    writer->temporary = name.data();
    return 0;
}

int rt_file_writer_write(rt_file_writer* writer, const void* bytes, size_t length) {
    const char* at = static_cast<const char*>(bytes);
    // write may accept fewer bytes than asked, so the loop continues from where it stopped. An
    // interrupted call is repeated; a result of 0 counts as failure, which also prevents endless
    // looping.
    while (length > 0 && !writer->failed) {
        ssize_t n = write(writer->fd, at, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) writer->failed = true;
        else {
            at += n;
            length -= static_cast<size_t>(n);
        }
    }
    return writer->failed ? -1 : 0;
}

int rt_file_writer_commit(rt_file_writer* writer) {
    if (writer->fd < 0) return -1;
    // mkostemp creates the file readable by its owner alone, hence the fchmod. The fsync comes
    // before the rename so that the final name does not refer to data still waiting to reach the
    // disk.
    bool written = !writer->failed && fchmod(writer->fd, 0644) == 0 && fsync(writer->fd) == 0;
    if (close(writer->fd) != 0) written = false;
    // With fd back at -1, a later abort or second commit returns without touching a file.
    writer->fd = -1;
    if (!written || rename(writer->temporary.c_str(), writer->path.c_str()) != 0) {
        unlink(writer->temporary.c_str());
        return -1;
    }
    return 0;
}

void rt_file_writer_abort(rt_file_writer* writer) {
    if (writer->fd < 0) return;
    close(writer->fd);
    writer->fd = -1;
    unlink(writer->temporary.c_str());
}

int rt_write_file_atomic(const std::string& path, const void* bytes, size_t length) {
    rt_file_writer writer;
    if (rt_file_writer_open(&writer, path) != 0) return -1;
    // The result can be ignored here: a failed write is remembered in the writer and makes the
    // commit fail.
    rt_file_writer_write(&writer, bytes, length);
    return rt_file_writer_commit(&writer);
}

int rt_copy_file_atomic(const std::string& source, const std::string& destination, uint64_t max_bytes) {
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return -1;
    struct stat info;
    // Checking the open descriptor rather than the path ensures that the file examined is the one
    // copied. A size equal to max_bytes is allowed.
    if (fstat(in, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) > max_bytes) {
        close(in);
        return -1;
    }
    rt_file_writer writer;
    if (rt_file_writer_open(&writer, destination) != 0) {
        close(in);
        return -1;
    }
    char block[64 * 1024];
    uint64_t copied = 0;
    for (;;) {
        ssize_t n = read(in, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        // A read error and the end of the file both leave the loop; the failed mark is what makes
        // the commit discard the partial copy.
        if (n < 0) writer.failed = true;
        if (n <= 0) break;
        copied += static_cast<uint64_t>(n);
        if (copied > max_bytes) writer.failed = true;  // the file grew while being copied
        if (rt_file_writer_write(&writer, block, static_cast<size_t>(n)) != 0) break;
    }
    close(in);
    return rt_file_writer_commit(&writer);
}

void rt_config_load(rt_state* state) {
    std::ifstream in(state->config_file);
    std::string line;
    bool ours = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') {
            ours = line == config_section;
            continue;
        }
        size_t equals = line.find('=');
        // Splitting at the first '=' lets a value contain more of them. Spaces are not trimmed, so
        // "boot_mode = 1" matches no key. If a key is repeated, the last accepted value stands.
        if (ours && equals != std::string::npos) apply_setting(state, line.substr(0, equals), line.substr(equals + 1));
    }
}

int rt_config_save(const rt_state* state) {
    std::string kept;  // every line outside our section, as it was
    {
        std::ifstream in(state->config_file);
        std::string line;
        bool ours = false;
        while (std::getline(in, line)) {
            // The header test uses the line without its carriage return, but the original line is
            // kept, so files with CRLF endings retain them outside our section.
            std::string bare = !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
            if (!bare.empty() && bare[0] == '[') ours = bare == config_section;
            if (!ours) kept += line + "\n";
        }
    }
    std::ostringstream out;
    out << kept;
    // Adds a blank line before our section when the kept text ends in a single line break: "a\n"
    // has its last other character at 0, and 0 + 2 equals its size. "a\n\n" does not match, so
    // repeated saves do not pile up blank lines.
    if (!kept.empty() && kept.find_last_not_of('\n') + 2 == kept.size()) out << "\n";
    out << config_section << "\n";
    out << "boot_mode=" << static_cast<int>(state->boot_mode) << "\n";
    out << "ssid=" << state->ssid << "\n";
    for (int i = 1; i < RT_HOST_SLOTS; ++i) {
        out << "host" << i << "=" << state->hosts[i].name << "\n";
        out << "host" << i << "_mounted=" << (state->hosts[i].mounted ? 1 : 0) << "\n";
    }
    for (int i = 0; i < RT_DEVICE_SLOTS; ++i) {
        const rt_device_slot& device = state->devices[i];
        // The casts print numbers; a uint8_t would be streamed as a character. An empty slot
        // becomes "255,0,", which apply_setting reads back with an empty file name.
        out << "device" << i << "=" << static_cast<int>(device.host) << "," << static_cast<int>(device.mode) << ","
            << device.file << "\n";
    }
    std::string text = out.str();
    return rt_write_file_atomic(state->config_file, text.data(), text.size());
}
