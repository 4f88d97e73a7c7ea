// A small KorvBus client for tests that talk to the real adapter runtime over loopback TCP: builds requests with the
// adapter's packet code and reads one reply frame at a time.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "adapter/korvbus.h"

namespace runtime_test {

using bytes = std::vector<uint8_t>;

// A loopback port that was free a moment ago.
inline int free_port() {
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

struct reply {
    bool ok = false;  // a valid frame arrived in time
    uint8_t device = 0, command = 0;
    bytes payload;
};

class client {
public:
    explicit client(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        int on = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~client() { close(fd_); }
    client(const client&) = delete;
    client& operator=(const client&) = delete;

    reply call(uint8_t command, std::vector<korvbus_param> params = {}, const bytes& data = {}) {
        return call_device(0x70, command, std::move(params), data);
    }
    // A request to another device (a network unit), waiting up to `timeout_ms` for its reply.
    reply call_device(uint8_t device, uint8_t command, std::vector<korvbus_param> params = {}, const bytes& data = {},
                      int timeout_ms = 3000) {
        send_request(device, command, std::move(params), data);
        return read(timeout_ms);
    }
    // Sends a request (or a data block channel answer) without waiting for anything.
    void send_request(uint8_t device, uint8_t command, std::vector<korvbus_param> params = {}, const bytes& data = {}) {
        uint8_t out[KORVBUS_MAX_FRAME_BYTES];
        size_t n = korvbus_build_request(device, command, params.data(), (int)params.size(), data.data(), data.size(),
                                         out, sizeof out);
        EXPECT_GT(n, 0u);
        EXPECT_EQ(send(fd_, out, n, 0), (ssize_t)n);
    }
    reply read(int timeout_ms = 3000) {
        reply got;
        bytes frame;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < deadline) {
            if (pending_.empty()) {
                pollfd waiting{fd_, POLLIN, 0};
                if (poll(&waiting, 1, 50) <= 0) continue;
                uint8_t chunk[4096];
                ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
                if (n <= 0) return got;
                pending_.insert(pending_.end(), chunk, chunk + n);
            }
            uint8_t byte = pending_.front();
            pending_.erase(pending_.begin());
            frame.push_back(byte);
            if (byte == KORVBUS_SLIP_END && frame.size() > 1) {
                korvbus_reply parsed;
                if (!korvbus_parse_reply(frame.data(), frame.size(), &parsed)) return got;
                got.ok = true;
                got.device = parsed.device;
                got.command = parsed.command;
                if (parsed.payload) got.payload.assign(parsed.payload, parsed.payload + parsed.payload_length);
                return got;
            }
            if (byte == KORVBUS_SLIP_END) frame.assign(1, KORVBUS_SLIP_END);
        }
        return got;
    }

    bool connected = false;

private:
    int fd_ = -1;
    bytes pending_;
};

}  // namespace runtime_test
