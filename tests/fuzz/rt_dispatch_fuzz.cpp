// Fuzz target for the runtime's command dispatch: every frame of the input that parses is handled as a request from
// one connection, against a scratch runtime tree (the SD folder holds a cartridge, a disk image and a folder). Replies
// go to the other end of a socket pair that is read empty after each request; that end sends nothing, so an image
// boot sees its cartridge hang up and ends at once. The handlers must keep every file operation inside the tree and
// stay inside their buffers.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/rt_commands.h"

namespace fs = std::filesystem;

namespace {

struct fixture {
    rt_state state;
    fs::path root;
    fixture() {
        const char* base = fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/korvane-dispatch-fuzz-XXXXXX";
        root = mkdtemp(pattern.data());
        fs::create_directories(root / "SD" / "games");
        fs::create_directories(root / "data");
        std::ofstream(root / "SD" / "game.rom") << std::string(2048, 'g');
        std::ofstream(root / "SD" / "disk.dsk") << std::string(512, 'd');
        state.root = root.string();
        state.config_file = (root / "kvconfig.ini").string();
        state.sd_dir = (root / "SD").string();
        state.data_dir = (root / "data").string();
        rt_state_reset(&state);
    }
    ~fixture() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fixture tree;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
    shutdown(pair[1], SHUT_WR);  // the "cartridge" never answers a data block channel message
    {
        rt_session session;
        session.link.fd = pair[0];
        session.link.pending.assign(data, data + size);
        for (;;) {
            int taken = rt_link_take_frame(&session.link);
            if (taken != 1) break;
            rt_request request;
            if (rt_parse_request(session.link.frame.data(), session.link.frame.size(), &request) != 0) break;
            if (rt_handle_request(&tree.state, &session, request) != 0) break;
            uint8_t drain[4096];
            while (recv(pair[1], drain, sizeof drain, MSG_DONTWAIT) > 0) {
            }
        }
    }  // the session closes its network units' files here
    close(pair[0]);
    close(pair[1]);
    return 0;
}
