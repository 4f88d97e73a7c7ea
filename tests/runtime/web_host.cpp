// A tiny host for the browser test: starts libkorvane on two free loopback ports over the runtime tree given as the
// first argument, prints "boip=<port> web=<port>" on one line, and stops the runtime when its standard input ends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/korvane_runtime.h"

namespace {

int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <runtime root>\n", argv[0]);
        return 2;
    }
    int boip_port = free_port();
    int web_port = free_port();
    setenv("KORVANE_WEBUI_BIND", ("127.0.0.1:" + std::to_string(web_port)).c_str(), 1);
    if (!korvane_desktop_start_runtime(argv[1], nullptr, nullptr, nullptr, boip_port)) {
        std::fprintf(stderr, "start failed: %s\n", korvane_desktop_last_error_message());
        return 1;
    }
    std::printf("boip=%d web=%d\n", boip_port, web_port);
    std::fflush(stdout);
    char buffer[256];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    korvane_desktop_stop_runtime();
    return 0;
}
