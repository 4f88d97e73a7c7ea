// The runtime's bus port against hostile local peers: a peer that does not speak KorvBus from its first byte (an HTTP
// request a web page posts) or breaks the framing is closed before anything it sent acts; a peer that floods requests
// and never reads the replies is dropped without holding up other clients or a stop; names with control characters
// never reach kvconfig.ini or the log.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "adapter/korvbus.h"
#include "runtime/korvane_runtime.h"

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;
using clock_type = std::chrono::steady_clock;

namespace {

constexpr uint8_t ack = 0x06;
constexpr uint8_t refused = 0x15;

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

int connect_to(int port, int receive_buffer = 0) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (receive_buffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

bytes frame(uint8_t command, std::vector<korvbus_param> params = {}, const bytes& data = {}) {
    uint8_t out[KORVBUS_MAX_FRAME_BYTES];
    size_t n = korvbus_build_request(0x70, command, params.data(), static_cast<int>(params.size()), data.data(),
                                     data.size(), out, sizeof out);
    return bytes(out, out + n);
}

void send_all(int fd, const bytes& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;  // the runtime may close while a probe is still sending
        sent += static_cast<size_t>(n);
    }
}

struct reply {
    bool ok = false;
    uint8_t command = 0;
    bytes payload;
};

// One request and its reply on a fresh connection.
reply call(int port, uint8_t command, std::vector<korvbus_param> params = {}, const bytes& data = {}) {
    reply got;
    int fd = connect_to(port);
    if (fd < 0) return got;
    send_all(fd, frame(command, params, data));
    bytes raw;
    auto deadline = clock_type::now() + std::chrono::seconds(3);
    while (clock_type::now() < deadline) {
        pollfd waiting{fd, POLLIN, 0};
        if (poll(&waiting, 1, 50) <= 0) continue;
        uint8_t chunk[1024];
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        raw.insert(raw.end(), chunk, chunk + n);
        korvbus_reply parsed;
        if (raw.size() > 1 && raw.back() == KORVBUS_SLIP_END && korvbus_parse_reply(raw.data(), raw.size(), &parsed)) {
            got.ok = true;
            got.command = parsed.command;
            if (parsed.payload) got.payload.assign(parsed.payload, parsed.payload + parsed.payload_length);
            break;
        }
    }
    close(fd);
    return got;
}

// True when the runtime closes `fd` within the time-out (after any bytes it still sends).
bool closed_by_runtime(int fd, int timeout_ms = 2000) {
    auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
    while (clock_type::now() < deadline) {
        pollfd waiting{fd, POLLIN, 0};
        if (poll(&waiting, 1, 50) <= 0) continue;
        uint8_t chunk[1024];
        if (recv(fd, chunk, sizeof chunk, 0) <= 0) return true;
    }
    return false;
}

bytes device_table_with(uint8_t host, const std::string& name, uint8_t slot = 0) {
    bytes table(8 * 38, 0);
    for (int i = 0; i < 8; ++i)
        table[i * 38] = 0xFF;
    table[slot * 38] = host;
    table[slot * 38 + 1] = 1;
    std::memcpy(table.data() + slot * 38 + 2, name.data(), name.size());
    return table;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string runtime_log() {
    std::vector<char> log(16 * 1024 + 1);
    int n = korvane_desktop_copy_recent_log(log.data(), static_cast<int>(log.size()));
    return n > 0 ? std::string(log.data(), static_cast<size_t>(n)) : "";
}

class BusGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/korvane-guard-XXXXXX";
        root = mkdtemp(templ);
        fs::create_directories(root / "SD");
        std::ofstream(root / "SD" / "game.rom") << std::string(1024, 'g');
        std::ofstream(root / "SD" / "disk.dsk") << "disk";
        port = free_port();
        web_port = free_port();
        setenv("KORVANE_WEBUI_BIND", ("127.0.0.1:" + std::to_string(web_port)).c_str(), 1);
        ASSERT_NE(korvane_desktop_start_runtime(root.c_str(), nullptr, nullptr, nullptr, port), 0)
            << korvane_desktop_last_error_message();
    }
    void TearDown() override {
        korvane_desktop_stop_runtime();
        fs::remove_all(root);
    }
    bytes device_slots() { return call(port, 0xF2).payload; }

    fs::path root;
    int port = 0, web_port = 0;
};

TEST_F(BusGuardTest, PeersThatDoNotSpeakKorvBusAreClosedBeforeAnythingActs) {
    bytes before = device_slots();
    ASSERT_EQ(before.size(), 8u * 38);
    bytes plant = frame(0xF1, {}, device_table_with(0, "game.rom", 1));
    bytes boot_mode = frame(0xD6, {{1, 1}});
    bytes valid_first = frame(0xD3);
    bytes bad_checksum = frame(0xD3);
    bad_checksum[bad_checksum.size() - 2] ^= 0x01;  // payload-less: this byte is the descriptor, the sum now lies
    bytes bad_escape = {0xC0, 0x70, 0xDB, 0x41, 0xC0};
    bytes oversize(5000, 0x41);
    oversize.insert(oversize.begin(), 0xC0);
    oversize.push_back(0xC0);

    std::string http = "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                       "\r\nContent-Type: text/plain\r\nContent-Length: 999\r\n\r\n";
    struct probe {
        const char* what;
        bytes opening;
    };
    std::vector<probe> probes = {
        {"an HTTP request carrying frames", bytes(http.begin(), http.end())},
        {"a byte before the first frame", {0x00}},
        {"a frame with a bad checksum", bad_checksum},
        {"an escape SLIP never sends", bad_escape},
        {"a frame over 4,096 bytes", oversize},
    };
    for (const probe& p : probes) {
        int fd = connect_to(port);
        ASSERT_GE(fd, 0);
        bytes wire = p.opening;
        wire.insert(wire.end(), plant.begin(), plant.end());
        wire.insert(wire.end(), boot_mode.begin(), boot_mode.end());
        send_all(fd, wire);
        EXPECT_TRUE(closed_by_runtime(fd)) << p.what;
        close(fd);
        EXPECT_EQ(device_slots(), before) << p.what;
    }
    EXPECT_EQ(read_text(root / "kvconfig.ini").find("boot_mode=1"), std::string::npos);

    // The same inside a request: a malformed answer to an image stream ends the boot and the connection.
    ASSERT_EQ(call(port, 0xF1, {}, device_table_with(0, "game.rom")).command, ack);
    bytes booted = device_slots();
    int booting = connect_to(port);
    send_all(booting, frame(0xF8, {{0, 1}}));
    EXPECT_FALSE(closed_by_runtime(booting, 300));  // the stream's Open has arrived; the runtime waits for its answer
    bytes answer = {0xC0, 0xFF, 0x06, 0x06, 0x00, 0x00, 0x00, 0xC0};  // its checksum is wrong
    answer.insert(answer.end(), plant.begin(), plant.end());
    send_all(booting, answer);
    EXPECT_TRUE(closed_by_runtime(booting));
    close(booting);
    EXPECT_EQ(device_slots(), booted);

    // A proper client on the same port: frames from its first byte, valid packets, served as before.
    int fd = connect_to(port);
    send_all(fd, valid_first);
    EXPECT_FALSE(closed_by_runtime(fd, 300));
    close(fd);
    EXPECT_EQ(call(port, 0xF1, {}, device_table_with(0, "game.rom")).command, ack);
}

// Raw HTTP GET of the status; "" when no answer came within the time-out.
std::string web_status(int port, int timeout_ms) {
    int fd = connect_to(port);
    if (fd < 0) return "";
    std::string request = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nConnection: close\r\n\r\n";
    send_all(fd, bytes(request.begin(), request.end()));
    std::string raw;
    auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
    while (clock_type::now() < deadline) {
        pollfd waiting{fd, POLLIN, 0};
        if (poll(&waiting, 1, 50) <= 0) continue;
        char chunk[4096];
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        raw.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    return raw;
}

// Connects and sends READ DEVICE SLOTS requests (each answered with the 304-byte table, copied under the state lock)
// without reading a reply until the runtime has taken nothing for 300 ms (its replies fill the socket). A request
// that changes or saves state would race the other clients' slot commands, which is not what is measured here.
// → the socket.
int flood(int port) {
    int fd = connect_to(port, 4096);
    if (fd < 0) return fd;
    bytes request = frame(0xF2, {});
    bytes burst;
    for (int i = 0; i < 512; ++i)
        burst.insert(burst.end(), request.begin(), request.end());
    size_t at = 0;  // a partial send must go on mid-frame: a cut frame would be a protocol violation
    auto give_up = clock_type::now() + std::chrono::seconds(20);
    auto last_progress = clock_type::now();
    while (clock_type::now() < give_up && clock_type::now() - last_progress < std::chrono::milliseconds(300)) {
        ssize_t n = send(fd, burst.data() + at, burst.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            at = (at + static_cast<size_t>(n)) % burst.size();
            last_progress = clock_type::now();
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            break;
        } else {
            usleep(10 * 1000);
        }
    }
    return fd;
}

TEST_F(BusGuardTest, APeerThatNeverReadsHoldsUpNobodyAndStopIsPrompt) {
    // The flooder asks for replies built from the slot state (READ DEVICE SLOTS) and never reads them, until the
    // runtime's side of its socket is full and the runtime stops reading its requests.
    int flooder = flood(port);
    ASSERT_GE(flooder, 0);

    // Other clients and the web page are served at once while the flooder's replies are stuck.
    auto started = clock_type::now();
    EXPECT_EQ(call(port, 0xF1, {}, device_table_with(0, "disk.dsk")).command, ack);
    EXPECT_EQ(call(port, 0xF9, {{1, 1}}).command, refused);
    EXPECT_NE(web_status(web_port, 2000).find("\"file\":\"disk.dsk\""), std::string::npos);
    EXPECT_LT(clock_type::now() - started, std::chrono::seconds(2));

    // The flooder is dropped once its replies have waited long enough (its unread replies are discarded unread).
    // Closing a socket with unread requests in it resets the connection: the flooder may see the error before the
    // hang-up, so either counts.
    constexpr short dropped = POLLRDHUP | POLLHUP | POLLERR;
    auto waited = clock_type::now();
    pollfd hangup{flooder, POLLRDHUP, 0};
    while (clock_type::now() - waited < std::chrono::seconds(8)) {
        if (poll(&hangup, 1, 50) > 0 && (hangup.revents & dropped)) break;
    }
    EXPECT_TRUE(hangup.revents & dropped) << "the flooder is still connected";
    close(flooder);

    // And a stop with a fresh flooder stuck the same way is prompt.
    flooder = flood(port);
    auto stop = std::async(std::launch::async, [] { return korvane_desktop_stop_runtime(); });
    EXPECT_EQ(stop.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    stop.wait();
    close(flooder);
}

TEST_F(BusGuardTest, ControlCharactersInNamesAreRefusedAtEveryEntryPoint) {
    fs::create_directories(root / "data");
    std::string table_before = read_text(root / "kvconfig.ini");
    auto ssid = [](const std::string& name) {
        bytes payload(name.begin(), name.end());
        payload.push_back(0);
        return payload;
    };
    auto hosts = [](const std::string& name) {
        bytes table(8 * 32, 0);
        std::memcpy(table.data() + 32, name.data(), name.size());
        return table;
    };
    struct probe {
        const char* what;
        uint8_t command;
        bytes payload;
    };
    probe probes[] = {
        {"SSID with a line break", 0xFB, ssid("home\n[other]")},
        {"SSID with a carriage return", 0xFB, ssid("home\rx")},
        {"SSID with a tab", 0xFB, ssid("home\tx")},
        {"SSID with DEL", 0xFB, ssid("home\x7F")},
        {"host slot with a line break", 0xF3, hosts("data\nhost2=/")},
        {"device slot with a line break", 0xF1, device_table_with(0, "disk.dsk\ndevice1=0,2,x")},
        {"device slot with an escape", 0xF1, device_table_with(0, "a\x1B[2J.dsk")},
    };
    for (const probe& p : probes) {
        EXPECT_EQ(call(port, p.command, {}, p.payload).command, refused) << p.what;
    }
    EXPECT_EQ(read_text(root / "kvconfig.ini"), table_before);
    bytes name = call(port, 0xFE).payload;
    EXPECT_EQ(name, bytes(33, 0));

    // A plain name with a password after it: the name is kept, the password goes nowhere.
    const char with_password[] = "HomeNet\0hunter2-secret";
    ASSERT_EQ(call(port, 0xFB, {}, bytes(with_password, with_password + sizeof with_password)).command, ack);
    std::string config = read_text(root / "kvconfig.ini");
    EXPECT_NE(config.find("ssid=HomeNet\n"), std::string::npos);
    EXPECT_EQ(config.find("hunter2"), std::string::npos);

    // A hand-edited kvconfig.ini with a control character in a value: ignored on loading.
    korvane_desktop_stop_runtime();
    std::ofstream(root / "kvconfig.ini") << "[korvane]\nssid=bad\x1Bname\nhost1=da\x01ta\n";
    ASSERT_NE(korvane_desktop_start_runtime(root.c_str(), nullptr, nullptr, nullptr, port), 0);
    EXPECT_EQ(call(port, 0xFE).payload, bytes(33, 0));
    EXPECT_EQ(call(port, 0xF4).payload, [] {
        bytes table(8 * 32, 0);
        std::memcpy(table.data(), "SD", 2);
        return table;
    }());

    // The log never carries a forged line: every line a peer can put a name into keeps its control bytes out.
    std::string request = "POST /api/x%0Aruntime:%20forged HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(web_port) +
                          "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    int fd = connect_to(web_port);
    send_all(fd, bytes(request.begin(), request.end()));
    closed_by_runtime(fd);
    close(fd);
    std::string log = runtime_log();
    EXPECT_NE(log.find("without this page's token"), std::string::npos);
    EXPECT_EQ(log.find("\nruntime: forged"), std::string::npos);
}

}  // namespace
