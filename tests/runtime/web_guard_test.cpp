// The web page and the bus port against clients that hold resources: sockets that send a header line now and then,
// more waiting sockets than one client may keep, a process out of descriptors, and large copies and uploads, which
// must stream instead of sitting in memory.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "adapter/korvbus.h"
#include "runtime/korvane_runtime.h"

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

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

int connect_to(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void send_text(int fd, const std::string& text) {  // by reference: no copy of a large body
    size_t sent = 0;
    while (sent < text.size()) {
        ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

// Everything the peer sends until it closes or the time-out passes; `closed` tells which.
std::string receive(int fd, int timeout_ms, bool* closed = nullptr) {
    std::string got;
    auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
    if (closed) *closed = false;
    while (clock_type::now() < deadline) {
        pollfd waiting{fd, POLLIN, 0};
        if (poll(&waiting, 1, 20) <= 0) continue;
        char chunk[8192];
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            if (closed) *closed = true;
            break;
        }
        got.append(chunk, static_cast<size_t>(n));
    }
    return got;
}

// One request with "Connection: close"; the status code, or 0 when no answer came within the time-out.
int request(int port, const std::string& method, const std::string& target, const std::string& headers = "",
            const std::string& body = "", int timeout_ms = 3000) {
    int fd = connect_to(port);
    if (fd < 0) return 0;
    send_text(fd, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\nConnection: close\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
                      "\r\n\r\n");
    send_text(fd, body);  // apart: a large body is not copied once more
    std::string answer = receive(fd, timeout_ms);
    close(fd);
    return answer.compare(0, 9, "HTTP/1.1 ") == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

long peak_resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// Resets the peak so that the next reading covers only what follows (Linux: "5" into clear_refs).
void reset_peak_resident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class WebGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/korvane-webguard-XXXXXX";
        root = mkdtemp(templ);
        fs::create_directories(root / "SD");
        port = free_port();
        web_port = free_port();
        setenv("KORVANE_WEBUI_BIND", ("127.0.0.1:" + std::to_string(web_port)).c_str(), 1);
        ASSERT_NE(korvane_desktop_start_runtime(root.c_str(), nullptr, nullptr, nullptr, port), 0)
            << korvane_desktop_last_error_message();
        std::string page;
        int fd = connect_to(web_port);
        send_text(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(web_port) + "\r\nConnection: close\r\n\r\n");
        page = receive(fd, 3000);
        close(fd);
        size_t at = page.find("name=\"korvane-token\" content=\"");
        ASSERT_NE(at, std::string::npos);
        at += std::strlen("name=\"korvane-token\" content=\"");
        token = page.substr(at, 32);
    }
    void TearDown() override {
        korvane_desktop_stop_runtime();
        fs::remove_all(root);
    }

    fs::path root;
    int port = 0, web_port = 0;
    std::string token;
};

TEST_F(WebGuardTest, SlowHeadersNeitherShutOthersOutNorStayPastTheirDeadline) {
    // Fifty sockets trickle a header line a second, as a slow-header attack does.
    std::vector<int> slow;
    for (int i = 0; i < 50; ++i) {
        int fd = connect_to(web_port);
        ASSERT_GE(fd, 0);
        send_text(fd, "GET /api/status HTTP/1.1\r\n");
        slow.push_back(fd);
    }
    std::atomic<bool> trickling{true};
    std::thread trickle([&] {
        while (trickling.load()) {
            for (int fd : slow)
                send(fd, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    });
    // Requests that arrive whole are served meanwhile, again and again.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(request(web_port, "GET", "/api/status"), 200) << "round " << round;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // Past the header deadline the slow ones are answered 408 and closed, trickle or not.
    bool closed = false;
    std::string answer = receive(slow.back(), 8000, &closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(answer.rfind("HTTP/1.1 408", 0), 0u) << answer;
    trickling = false;
    trickle.join();
    for (int fd : slow)
        close(fd);
}

TEST_F(WebGuardTest, AClientsOldestWaitingSocketsGiveWayToNewOnes) {
    std::vector<int> waiting;
    for (int i = 0; i < 40; ++i) {
        int fd = connect_to(web_port);
        ASSERT_GE(fd, 0);
        send_text(fd, "GET / HTTP/1.1\r\n");
        waiting.push_back(fd);
    }
    // 32 may wait for their header: the first eight were closed to make room, the newest still wait.
    bool closed = false;
    receive(waiting.front(), 1000, &closed);
    EXPECT_TRUE(closed);
    receive(waiting.back(), 300, &closed);
    EXPECT_FALSE(closed);
    for (int fd : waiting)
        close(fd);
}

TEST_F(WebGuardTest, OutOfDescriptorsTheListenersRestInsteadOfSpinning) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer runtimes need descriptors of their own: starved of them, they report falsely";
#endif
    // A client waits in each listener's queue while the process cannot open another descriptor: the sockets are
    // made first, and connect once the limit is down (a listener would accept them at once otherwise).
    auto loopback = [](int to_port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(to_port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    };
    int web_client = socket(AF_INET, SOCK_STREAM, 0);
    int bus_client = socket(AF_INET, SOCK_STREAM, 0);
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    size_t open_now = static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
    rlimit tight = saved;
    tight.rlim_cur = open_now - 1;  // the count included the listing's own descriptor: every accept now fails
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    sockaddr_in web_address = loopback(web_port), bus_address = loopback(port);
    EXPECT_EQ(connect(web_client, reinterpret_cast<sockaddr*>(&web_address), sizeof web_address), 0);
    EXPECT_EQ(connect(bus_client, reinterpret_cast<sockaddr*>(&bus_address), sizeof bus_address), 0);
    double before = cpu_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    double spent = cpu_seconds() - before;
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_LT(spent, 0.05) << "CPU seconds spent in one second of failing accepts";
    // With descriptors back, both are served.
    EXPECT_EQ(request(web_port, "GET", "/api/status"), 200);
    close(web_client);
    close(bus_client);
}

TEST_F(WebGuardTest, CopiesAndUploadsStreamInsteadOfFillingMemory) {
    constexpr size_t file_bytes = 30u * 1024 * 1024;
    {
        std::ofstream big(root / "SD" / "big.dsk", std::ios::binary);
        std::string block(1024 * 1024, 'b');
        for (size_t i = 0; i < file_bytes / block.size(); ++i)
            big << block;
    }
    // COPY FILE of 30 MiB over the bus.
    reset_peak_resident();
    long before = peak_resident_kib();
    int fd = connect_to(port);
    const char names[] = "big.dsk\0copy.dsk";
    uint8_t frame[KORVBUS_MAX_FRAME_BYTES];
    korvbus_param hosts[2] = {{0, 1}, {0, 1}};
    size_t n = korvbus_build_request(0x70, 0xD8, hosts, 2, reinterpret_cast<const uint8_t*>(names), sizeof names,
                                     frame, sizeof frame);
    send_text(fd, std::string(reinterpret_cast<char*>(frame), n));
    std::string reply = receive(fd, 1);
    for (int i = 0; i < 200 && reply.size() < 8; ++i)
        reply += receive(fd, 50);
    close(fd);
    ASSERT_GE(reply.size(), 3u);
    EXPECT_EQ(static_cast<uint8_t>(reply[2]), 0x06);
    EXPECT_EQ(fs::file_size(root / "SD" / "copy.dsk"), file_bytes);
    EXPECT_LT(peak_resident_kib() - before, 8 * 1024) << "KiB more at the peak during a 30 MiB copy";

    // Four uploads of 12 MiB at once through the page.
    std::string body(12u * 1024 * 1024, 'u');
    reset_peak_resident();
    before = peak_resident_kib();
    std::vector<std::thread> uploads;
    std::atomic<int> stored{0};
    for (int i = 0; i < 4; ++i) {
        uploads.emplace_back([&, i] {
            if (request(web_port, "POST", "/api/upload?name=up" + std::to_string(i) + ".dsk",
                        "X-Korvane-Token: " + token + "\r\nContent-Type: application/octet-stream\r\n", body,
                        10000) == 200) {
                ++stored;
            }
        });
    }
    for (std::thread& upload : uploads)
        upload.join();
    EXPECT_EQ(stored.load(), 4);
    EXPECT_EQ(fs::file_size(root / "SD" / "up3.dsk"), body.size());
    // The client's own sends of the 12 MiB body are not copies; the runtime's share must stay small.
    EXPECT_LT(peak_resident_kib() - before, 16 * 1024) << "KiB more at the peak during four 12 MiB uploads";
}

}  // namespace
