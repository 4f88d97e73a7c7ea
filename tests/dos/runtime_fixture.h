// The real adapter runtime for the DOS tool tests: libkorvane started over a scratch runtime tree on a port that was
// free at run time (its web page on another), and the simulated driver of a dos_bench linked to it over TCP. A test
// may put a link of its own between the driver and the runtime (to fail chosen requests) through `forward`.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "dos/dos_driver.h"
#include "runtime/korvane_runtime.h"
#include "tests/dos/dos_fixture.h"

inline int dos_test_free_port() {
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

inline void dos_test_put_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string dos_test_file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class dos_runtime_test : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/kz_dos_runtime_XXXXXX";
        root = mkdtemp(name);
        sd = root / "SD";
        std::filesystem::create_directories(sd);
        port = dos_test_free_port();
        setenv("KORVANE_WEBUI_BIND", ("127.0.0.1:" + std::to_string(dos_test_free_port())).c_str(), 1);
        ASSERT_NE(korvane_desktop_start_runtime(root.c_str(), nullptr, nullptr, nullptr, port), 0)
            << korvane_desktop_last_error_message();
        ASSERT_EQ(dos_tcp_link_open(tcp, endpoint()), 0);
        dos_driver_install(bench.pc, bench.driver, {forward, this});
    }
    void TearDown() override {
        dos_tcp_link_close(tcp);
        korvane_desktop_stop_runtime();
        std::filesystem::remove_all(root);
    }
    std::string endpoint() const { return "127.0.0.1:" + std::to_string(port); }

    // → what the runtime answered, unless `interfere` (when set) answers first with 0 (refused) or -1 (no answer).
    static int forward(void* context, const dos_link_request& request, uint8_t* in, size_t capacity, size_t* length) {
        auto* self = static_cast<dos_runtime_test*>(context);
        *length = 0;
        if (self->interfere) {
            int verdict = self->interfere(request);
            if (verdict != 1) return verdict;
        }
        return dos_tcp_link_as_link(self->tcp).transact(&self->tcp, request, in, capacity, length);
    }

    dos_bench bench;
    dos_tcp_link tcp;
    std::function<int(const dos_link_request&)> interfere;
    std::filesystem::path root, sd;
    int port = 0;
};
