// Per-user directories and the built-in runtime's provisioning.
//
// paths_init computes, when the session is created, where everything the session writes lives, and creates the
// directories: the configuration directory (settings.ini), the data directory with "carts" and "roms", and the
// runtime's tree "korvane" (kvconfig.ini, "SD", "data") inside the data directory. paths_provision_korvane, called
// before every start of the built-in runtime, finds libkorvane.so and seeds the per-user runtime tree from the data
// installed next to the library when that tree does not exist yet.
//
// Directories: the configuration directory is "$APPDATA/korvane-zu-coleco" when APPDATA is set (Windows, and tests),
// else "$XDG_CONFIG_HOME/korvane-zu-coleco" (default "$HOME/.config"); the data directory likewise with LOCALAPPDATA
// and "$XDG_DATA_HOME" (default "$HOME/.local/share"); with none of these set, "./korvane-zu-coleco". COLECO_ROM_DIR
// moves the ROM directory alone. Every path is at most 1,023 characters; longer ones are cut.
//
// Runtime search, first match wins: $KORVANE_LIB_DIR, the executable's directory, this build's output directory
// (where a freshly built libkorvane.so lands), /usr/local/lib/korvane-zu-coleco, the file named by $KORVANE_LIB, the
// session's creation override. The seed is the first of the found directory, its "korvane" folder and
// /usr/local/share/korvane-zu-coleco/korvane that holds kvconfig.ini; an existing per-user kvconfig.ini is never
// overwritten. Files are copied through "<name>.part" and a rename, so a failed copy leaves no half-written file.
//
// Not handled: symbolic links inside the seeding source are skipped rather than followed (a link could point anywhere);
// on POSIX only "/" separates directories ("\" is an ordinary file name character there).
#pragma once

#include <cstddef>

#include "session/session_internal.h"

constexpr const char* PATHS_APP_FOLDER = "korvane-zu-coleco";
constexpr const char* PATHS_RUNTIME_LIBRARY_NAME = "libkorvane.so";
constexpr const char* PATHS_RUNTIME_NOT_FOUND =
    "libkorvane not found (build with WITH_KORVANE=ON or set KORVANE_LIB_DIR)";

// Where the runtime search looks besides the environment. paths_runtime_search_defaults gives the real places; tests
// substitute their own folders. A null or empty member is skipped.
struct paths_runtime_search {
    const char* executable_dir;      // the running program's directory
    const char* build_output_dir;    // this build's top directory, where libkorvane.so is built
    const char* installed_lib_dir;   // /usr/local/lib/korvane-zu-coleco
    const char* installed_seed_dir;  // /usr/local/share/korvane-zu-coleco/korvane
};
paths_runtime_search paths_runtime_search_defaults();

// Computes every path of the session (overrides: null or empty means the default) and creates the configuration,
// data, cartridge and ROM directories in this order. → 0, or -1 with the last error set.
int paths_init(colecosession* session, const char* config_override, const char* data_override);

// Creates a directory and its missing parents; an existing directory is fine. → 0 or -1.
int paths_mkdir_p(const char* path);

// Finds the runtime library (its full path goes to session->korvane_lib_path) and seeds the per-user runtime tree
// when it is absent. → 0, or -1 with the last error set when no library is found.
int paths_provision_korvane(colecosession* session);
int paths_provision_korvane_in(colecosession* session, const paths_runtime_search* search);

// The directory in which the last provisioning found the library ("" when it came from KORVANE_LIB or the override).
void paths_runtime_found_dir(char* buffer, size_t capacity);
