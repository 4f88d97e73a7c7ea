// Loading and starting the adapter runtime for coleco-headless (see headless_runtime.h).
#include "tools/headless/headless_runtime.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Brings the adapter runtime up inside this process: it prepares the folders, loads the library,
// picks two ports, sets the environment and then calls the library's start function. The
// headless_runtime struct carries the library handle, the three function pointers and the running
// flag from start to stop. The environment has to be complete before the start call, and the
// library stays loaded after a stop, so a later start reuses it.
constexpr const char* LIBRARY_FILE_NAME = "libkorvane.so";

// When the link to the running program cannot be read, the bare file name is returned; having no
// slash, it makes dlopen search the system's library paths.
std::string library_path() {
    if (const char* chosen = std::getenv("KORVANE_LIB"); chosen && *chosen) return chosen;
    std::error_code ignored;
    const fs::path self = fs::read_symlink("/proc/self/exe", ignored);
    return (self.empty() ? fs::path(LIBRARY_FILE_NAME) : self.parent_path() / LIBRARY_FILE_NAME).string();
}

// Binds a listening socket on 127.0.0.1 port 0; → the socket (still open) and its port, or -1.
int open_probe(int* port) {
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(probe);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return probe;
}

// Does nothing when the library is already loaded. A non-null runtime->library therefore has to
// mean that all three function pointers are set, which is why it is assigned last.
int load(headless_runtime* runtime, std::string* error) {
    if (runtime->library) return 0;
    const std::string path = library_path();
    // RTLD_NOW resolves the library's functions at once, so a missing dependency fails here with a
    // reason and not at some later call. RTLD_LOCAL keeps its symbols from being used to resolve
    // those of other libraries.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        *error = std::string("Korvane library load failed: ") + dlerror();
        return -1;
    }
    runtime->start = reinterpret_cast<decltype(runtime->start)>(dlsym(library, "korvane_desktop_start_runtime"));
    runtime->stop = reinterpret_cast<decltype(runtime->stop)>(dlsym(library, "korvane_desktop_stop_runtime"));
    runtime->last_error =
        reinterpret_cast<decltype(runtime->last_error)>(dlsym(library, "korvane_desktop_last_error_message"));
    if (!runtime->start || !runtime->stop || !runtime->last_error) {
        *error = path + " is missing the desktop runtime contract";
        return -1;
    }
    runtime->library = library;
    return 0;
}

}  // namespace

int headless_runtime_start(headless_runtime* runtime, const std::string& root, std::string* endpoint,
                           std::string* error) {
    std::error_code failure;
    if (!fs::is_directory(root, failure)) {
        *error = root + ": the runtime root is not a folder";
        return -1;
    }
    const fs::path base(root);
    for (const char* folder : {"SD", "data"}) {
        // Returns false for a folder that already exists, which is no error, so the error code is
        // tested instead of the result.
        fs::create_directories(base / folder, failure);
        if (failure) {
            *error = (base / folder).string() + ": " + failure.message();
            return -1;
        }
    }
    if (load(runtime, error) != 0) return -1;

    int port = 0;
    int web_port = 0;
    const int probe = open_probe(&port);
    const int web_probe = open_probe(&web_port);  // both open at once, so the two ports differ
    // Closed before the start so that the runtime can bind the port itself. Each probe is tested
    // separately because one may have opened while the other failed.
    if (probe >= 0) close(probe);
    if (web_probe >= 0) close(web_probe);
    if (probe < 0 || web_probe < 0) {
        *error = "no free port on 127.0.0.1 for the runtime";
        return -1;
    }
    setenv("KORVANE_RUNTIME_ROOT", root.c_str(), 1);
    const std::string web_bind = "127.0.0.1:" + std::to_string(web_port);
    // The final 0 keeps a value that is already in the environment, whereas the 1 for the root
    // above replaces it.
    setenv("KORVANE_WEBUI_BIND", web_bind.c_str(), 0);

    const std::string config = (base / "kvconfig.ini").string();
    const std::string sd = (base / "SD").string();
    const std::string data = (base / "data").string();
    // The library's start function reports failure with 0, the reverse of the 0 for success used
    // by the functions here.
    if (runtime->start(root.c_str(), config.c_str(), sd.c_str(), data.c_str(), port) == 0) {
        const char* reason = runtime->last_error();
        *error = std::string("Korvane runtime failed to start: ") + (reason && *reason ? reason : "(unknown)");
        return -1;
    }
    runtime->is_running = true;
    runtime->port = port;
    *endpoint = "127.0.0.1:" + std::to_string(port);
    return 0;
}

void headless_runtime_stop(headless_runtime* runtime) {
    if (!runtime->is_running) return;
    // Cleared before the call, so a second stop returns early. The library and its pointers stay
    // in place.
    runtime->is_running = false;
    runtime->stop();
}
