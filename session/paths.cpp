// Per-user directories and runtime provisioning: see paths.h.
#include "session/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#ifndef KZ_RUNTIME_OUTPUT_DIR
// Works out where the session keeps its files, creates the directories it needs, and finds the
// runtime library together with the seed files for its per-user tree. paths_init runs first and
// fills the session's path fields; paths_provision_korvane then searches for the library, stores
// its path in the session, and copies a seed tree into the paths that paths_init set. The
// directory found last is shared by the whole process, not kept per session, and is read back
// through paths_runtime_found_dir under a lock. Both steps return 0, or -1 with the session's
// last_error set.
#define KZ_RUNTIME_OUTPUT_DIR ""
#endif

namespace {

constexpr size_t COPY_BLOCK_BYTES = 65536;
constexpr const char* INSTALLED_LIB_DIR = "/usr/local/lib/korvane-zu-coleco";
constexpr const char* INSTALLED_SEED_DIR = "/usr/local/share/korvane-zu-coleco/korvane";
constexpr int WEBUI_PORT = COLECOSESSION_WEBUI_PORT;

// Guards found_dir, which paths_provision_korvane_in writes and paths_runtime_found_dir reads.
std::mutex found_dir_lock;
std::string found_dir;  // process-wide: where the runtime library was found last

void set_error(colecosession* session, const char* format, ...) __attribute__((format(printf, 2, 3)));
void set_error(colecosession* session, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(session->last_error, sizeof session->last_error, format, arguments);
    va_end(arguments);
}

// Stores "<directory>/<name>" cut to the field's size.
template <size_t capacity>
void join_path(char (&target)[capacity], const char* directory, const char* name) {
    // The capacity is deduced from the array, so each session field is cut to its own size without
    // the caller passing it.
    std::string joined = std::string(directory) + "/" + name;
    std::snprintf(target, capacity, "%s", joined.c_str());
}

// A variable set to nothing counts as unset. The pointer belongs to the environment, so callers
// copy the text before anything changes that variable.
const char* non_empty_env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

bool is_directory(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_regular_file(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The per-user root for one kind of data: the Windows variable when set, else the XDG variable, else the XDG default
// under $HOME, else the working directory.
void user_root(char* target, size_t capacity, const char* windows_variable, const char* xdg_variable,
               const char* xdg_default_under_home) {
    // The first variable with a value wins. With only HOME=/home/me set and a default of
    // ".config", the result is "/home/me/.config/" followed by PATHS_APP_FOLDER.
    if (const char* value = non_empty_env(windows_variable)) {
        std::snprintf(target, capacity, "%s/%s", value, PATHS_APP_FOLDER);
    } else if (const char* xdg = non_empty_env(xdg_variable)) {
        std::snprintf(target, capacity, "%s/%s", xdg, PATHS_APP_FOLDER);
    } else if (const char* home = non_empty_env("HOME")) {
        std::snprintf(target, capacity, "%s/%s/%s", home, xdg_default_under_home, PATHS_APP_FOLDER);
    } else {
        std::snprintf(target, capacity, "./%s", PATHS_APP_FOLDER);
    }
}

std::string executable_directory() {
    static const std::string directory = [] {
        char name[4096];
        // readlink does not end the text with a zero, so the string below is built from the
        // returned length. A failure gives an empty directory, which holds_library rejects.
        ssize_t length = readlink("/proc/self/exe", name, sizeof name - 1);
        if (length <= 0) return std::string();
        std::string path(name, static_cast<size_t>(length));
        size_t slash = path.find_last_of('/');
        // "/opt/kz/bin/app" gives "/opt/kz/bin", without the closing slash, since callers add
        // their own.
        return slash == std::string::npos ? std::string() : path.substr(0, slash);
    }();
    return directory;
}

bool holds_library(const char* directory) {
    // Without the test for an empty directory, the joined path would begin with "/" and look in
    // the file system's root.
    return directory != nullptr && directory[0] != '\0' &&
           is_regular_file(std::string(directory) + "/" + PATHS_RUNTIME_LIBRARY_NAME);
}

// Copies through "<destination>.part" and a rename. Copy errors are not reported (the runtime starts with whatever
// tree exists), but they never leave a partial file under the real name.
void copy_file(const std::string& source, const std::string& destination) {
    std::FILE* in = std::fopen(source.c_str(), "rb");
    if (in == nullptr) return;
    std::string part = destination + ".part";
    std::FILE* out = std::fopen(part.c_str(), "wb");
    if (out == nullptr) {
        std::fclose(in);
        return;
    }
    static char block[COPY_BLOCK_BYTES];  // only the UI thread provisions; keeps 64 KiB off its stack
    bool is_good = true;
    size_t count;
    while (is_good && (count = std::fread(block, 1, sizeof block, in)) > 0) {
        is_good = std::fwrite(block, 1, count, out) == count;
    }
    // A read error ends the loop just as the end of the file does, so it is checked here while the
    // stream is still open.
    is_good = is_good && !std::ferror(in);
    std::fclose(in);
    // Closing flushes buffered data and can fail too. The call comes first so that it runs
    // whatever is_good holds; the rename then needs both to have succeeded.
    is_good = std::fclose(out) == 0 && is_good;
    if (!is_good || std::rename(part.c_str(), destination.c_str()) != 0) std::remove(part.c_str());
}

void copy_tree(const std::string& source, const std::string& destination) {
    // The destination is made before the source is opened, so a seed without this folder still
    // leaves an empty one. Media import relies on the SD folder being there.
    if (paths_mkdir_p(destination.c_str()) != 0) return;
    DIR* directory = opendir(source.c_str());
    if (directory == nullptr) return;
    while (dirent* entry = readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        std::string from = source + "/" + entry->d_name;
        std::string to = destination + "/" + entry->d_name;
        struct stat info;
        // lstat does not follow symbolic links, so a link is neither a directory nor a regular
        // file here and is skipped. That keeps the recursion inside the source tree and out of
        // link loops.
        if (lstat(from.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            copy_tree(from, to);
        } else if (S_ISREG(info.st_mode)) {
            copy_file(from, to);
        }
    }
    closedir(directory);
}

void seed_runtime_tree(colecosession* session, const std::string& found, const char* installed_seed_dir) {
    // Seeds are tried in this order: for a library in /opt/kz, first /opt/kz itself, then
    // /opt/kz/korvane, then the installed seed directory. Without a found directory only the last
    // remains.
    std::string candidates[3];
    int candidate_count = 0;
    if (!found.empty()) {
        candidates[candidate_count++] = found;
        candidates[candidate_count++] = found + "/korvane";
    }
    if (installed_seed_dir != nullptr && installed_seed_dir[0] != '\0')
        candidates[candidate_count++] = installed_seed_dir;

    const std::string* seed = nullptr;
    for (int i = 0; i < candidate_count && seed == nullptr; ++i) {
        // kvconfig.ini is the marker on both sides: it identifies a seed here, and in the user's
        // root it shows that a tree is already in place.
        if (is_regular_file(candidates[i] + "/kvconfig.ini")) seed = &candidates[i];
    }
    if (seed == nullptr) return;
    if (is_regular_file(session->korvane_config_file)) return;  // an existing tree is never overwritten

    if (paths_mkdir_p(session->korvane_root) != 0) return;
    copy_file(*seed + "/kvconfig.ini", session->korvane_config_file);
    copy_tree(*seed + "/data", session->korvane_data_dir);
    copy_tree(*seed + "/SD", session->sd_dir);
}

}  // namespace

paths_runtime_search paths_runtime_search_defaults() {
    // The struct returned below holds bare pointers. The static string keeps the text behind
    // executable_dir alive after the return; the other members are string literals.
    static const std::string executable_dir = executable_directory();
    return paths_runtime_search{executable_dir.c_str(), KZ_RUNTIME_OUTPUT_DIR, INSTALLED_LIB_DIR, INSTALLED_SEED_DIR};
}

int paths_mkdir_p(const char* path) {
    if (path == nullptr || path[0] == '\0') return -1;
    char copy[SESSION_PATH_CHARS];
    std::snprintf(copy, sizeof copy, "%s", path);
    // Starts at the second character, so the leading slash of an absolute path does not lead to a
    // mkdir of an empty name. "/a/b/c" makes "/a" and "/a/b" in the loop and "/a/b/c" after it.
    for (char* p = copy + 1; *p != '\0'; ++p) {
        if (*p != '/') continue;
        *p = '\0';
        // A parent that already exists is fine. If it is a file and not a directory, the next
        // mkdir below it fails and ends the walk.
        bool is_made = mkdir(copy, 0755) == 0 || errno == EEXIST;
        *p = '/';
        if (!is_made) return -1;
    }
    if (mkdir(copy, 0755) == 0) return 0;
    // EEXIST is also what a plain file of that name gives, so the last component must prove to be
    // a directory.
    return errno == EEXIST && is_directory(copy) ? 0 : -1;
}

int paths_init(colecosession* session, const char* config_override, const char* data_override) {
    constexpr size_t capacity = SESSION_PATH_CHARS;
    // An override is taken as the complete directory: PATHS_APP_FOLDER is not appended, as it is
    // under the user roots.
    if (config_override != nullptr && config_override[0] != '\0') {
        std::snprintf(session->config_dir, capacity, "%s", config_override);
    } else {
        user_root(session->config_dir, capacity, "APPDATA", "XDG_CONFIG_HOME", ".config");
    }
    if (data_override != nullptr && data_override[0] != '\0') {
        std::snprintf(session->data_dir, capacity, "%s", data_override);
    } else {
        user_root(session->data_dir, capacity, "LOCALAPPDATA", "XDG_DATA_HOME", ".local/share");
    }
    // COLECO_ROM_DIR decides the ROM directory even when data_override is given.
    if (const char* rom_dir = non_empty_env("COLECO_ROM_DIR")) {
        std::snprintf(session->roms_dir, capacity, "%s", rom_dir);
    } else {
        join_path(session->roms_dir, session->data_dir, "roms");
    }
    // The fields from here on build on config_dir, data_dir and korvane_root, so those must be set
    // before the fields that use them.
    join_path(session->settings_path, session->config_dir, "settings.ini");
    join_path(session->korvane_root, session->data_dir, "korvane");
    join_path(session->korvane_config_file, session->korvane_root, "kvconfig.ini");
    join_path(session->sd_dir, session->korvane_root, "SD");
    join_path(session->korvane_data_dir, session->korvane_root, "data");
    std::snprintf(session->webui_url, sizeof session->webui_url, "http://127.0.0.1:%d/", WEBUI_PORT);
    join_path(session->carts_dir, session->data_dir, "carts");

    // The runtime's own folders are left out; seeding creates them. Each message must hold exactly
    // one %s, because it is passed to set_error as the format.
    const struct {
        const char* path;
        const char* message;
    } directories[] = {
        {session->config_dir, "cannot create config dir %s"},
        {session->data_dir, "cannot create data dir %s"},
        {session->carts_dir, "cannot create cartridge dir %s"},
        {session->roms_dir, "cannot create ROM dir %s"},
    };
    for (const auto& directory : directories) {
        // Stops at the first failure. The path fields are already filled by then, even though some
        // directories may be missing.
        if (paths_mkdir_p(directory.path) != 0) {
            set_error(session, directory.message, directory.path);
            return -1;
        }
    }
    return 0;
}

int paths_provision_korvane(colecosession* session) {
    paths_runtime_search search = paths_runtime_search_defaults();
    return paths_provision_korvane_in(session, &search);
}

int paths_provision_korvane_in(colecosession* session, const paths_runtime_search* search) {
    std::string found;
    // Order is precedence: KORVANE_LIB_DIR beats the program's own directory, then the build
    // output, then the installed location. A null or empty entry is passed over by holds_library.
    const char* candidates[] = {non_empty_env("KORVANE_LIB_DIR"), search->executable_dir, search->build_output_dir,
                                search->installed_lib_dir};
    for (const char* directory : candidates) {
        if (holds_library(directory)) {
            found = directory;
            break;
        }
    }
    if (!found.empty()) {
        // KORVANE_LIB, which names the file itself, is consulted only when no directory holds the
        // library. Failing that too, a path already stored in the session is kept, and the call
        // fails only if there is none.
        join_path(session->korvane_lib_path, found.c_str(), PATHS_RUNTIME_LIBRARY_NAME);
    } else if (const char* library = non_empty_env("KORVANE_LIB"); library != nullptr && is_regular_file(library)) {
        std::snprintf(session->korvane_lib_path, sizeof session->korvane_lib_path, "%s", library);
    } else if (session->korvane_lib_path[0] == '\0') {
        set_error(session, "%s", PATHS_RUNTIME_NOT_FOUND);
        return -1;
    }
    {
        // found is empty when the path came from KORVANE_LIB or was already in the session. The
        // block ends the lock before seeding, so readers do not wait for file copies.
        std::lock_guard<std::mutex> guard(found_dir_lock);
        found_dir = found;
    }
    // Runs after the library is settled, because the directory it was found in is the first place
    // searched for a seed. Its outcome does not affect the result.
    seed_runtime_tree(session, found, search->installed_seed_dir);
    return 0;
}

void paths_runtime_found_dir(char* buffer, size_t capacity) {
    if (buffer == nullptr || capacity == 0) return;
    // The text is copied out under the lock, so the caller's buffer stays valid when a later
    // search replaces found_dir.
    std::lock_guard<std::mutex> guard(found_dir_lock);
    std::snprintf(buffer, capacity, "%s", found_dir.c_str());
}
