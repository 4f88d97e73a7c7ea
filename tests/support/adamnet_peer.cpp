// The scripted AdamNet device server for tests (see adamnet_peer.h): POSIX sockets, one serving thread.
#include "adamnet_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

constexpr uint8_t SEND_TYPE = 0x60;
constexpr size_t SEND_HEAD_BYTES = 3;
constexpr int SERVE_POLL_MS = 5;

// Bytes of the first whole message in `bytes`, or 0 when it is not all in yet. The link sends single-byte
// messages except SEND: type, length (high first), data, checksum.
size_t message_size(const adamnet_bytes& bytes) {
    if (bytes.empty()) return 0;
    // Only the high four bits name the type; the low four carry the device, so 0x64 is a SEND to
    // device 4.
    if ((bytes[0] & 0xF0) != SEND_TYPE) return 1;
    if (bytes.size() < SEND_HEAD_BYTES) return 0;
    // The three head bytes and the checksum are added to the declared length: 64 04 00 declares
    // 1024 data bytes, so the message is whole at 3 + 1024 + 1 = 1028 bytes.
    const size_t size = SEND_HEAD_BYTES + ((bytes[1] << 8) | bytes[2]) + 1;
    return bytes.size() >= size ? size : 0;
}

// send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns writing to a closed
// connection into an error return; without it SIGPIPE would end the test process. On an error the
// rest is dropped.
void write_all(int fd, const uint8_t* bytes, size_t length) {
    while (length > 0) {
        const ssize_t n = ::send(fd, bytes, length, MSG_NOSIGNAL);
        if (n <= 0) return;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
}

}  // namespace

// The device shares the byte with the response type, so it must lie in 0 to 15. Device 4 gives
// 0x94.
adamnet_peer_action adamnet_ack(int device) {
    return {{static_cast<uint8_t>(0x90 | device)}};
}

adamnet_peer_action adamnet_nack(int device) {
    return {{static_cast<uint8_t>(0xC0 | device)}};
}

adamnet_peer_action adamnet_status(int device, uint8_t s1, uint8_t s2, uint8_t s3, uint8_t s4) {
    return {{static_cast<uint8_t>(0x80 | device), s1, s2, s3, s4, 0x00}};
}

// The length goes high byte first and the checksum is the XOR of the data bytes alone. For device
// 4 and data 01 02 03 the reply is B4 00 03 01 02 03 00. The bad variant ends in FF, since a
// complement can never equal the original.
adamnet_peer_action adamnet_data(int device, const adamnet_bytes& data, bool bad_checksum) {
    adamnet_bytes reply{static_cast<uint8_t>(0xB0 | device), static_cast<uint8_t>(data.size() >> 8),
                        static_cast<uint8_t>(data.size())};
    uint8_t checksum = 0;
    for (uint8_t byte : data) {
        reply.push_back(byte);
        checksum ^= byte;
    }
    reply.push_back(bad_checksum ? static_cast<uint8_t>(~checksum) : checksum);
    return {reply};
}

adamnet_peer_action adamnet_silent() {
    return {};
}

adamnet_peer_action adamnet_close() {
    return {{}, true};
}

// Binding to port 0 makes the kernel choose, and getsockname writes the choice back into the
// address. The result is -1 when either call fails.
int adamnet_free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// The order matters: the flag ends the serving loop within about one poll interval, and the join
// comes before the close so that the thread is not left polling a closed descriptor.
adamnet_peer::~adamnet_peer() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    disconnect();
}

void adamnet_peer::on(uint8_t first_byte, std::vector<adamnet_peer_action> actions) {
    std::lock_guard<std::mutex> guard(lock_);
    rules_[first_byte] = std::move(actions);
    // Resetting the counter makes a replaced rule start at its first action again, even if the old
    // one had been used.
    used_[first_byte] = 0;
}

bool adamnet_peer::connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    // Without TCP_NODELAY a small reply could be held back until earlier data is acknowledged.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The descriptor is published only once it is connected and set up, because a running serving
    // thread picks it up from here. That thread is started once and also serves later connections.
    fd_ = fd;
    if (!thread_.joinable()) thread_ = std::thread([this] { serve(); });
    return true;
}

void adamnet_peer::send(const adamnet_bytes& bytes) {
    const int fd = fd_.load();
    if (fd >= 0) write_all(fd, bytes.data(), bytes.size());
}

void adamnet_peer::disconnect() {
    // The exchange hands the descriptor to one caller only, so the test thread and the serving
    // thread cannot both close it.
    const int fd = fd_.exchange(-1);
    if (fd >= 0) ::close(fd);
}

std::vector<adamnet_bytes> adamnet_peer::received() const {
    std::lock_guard<std::mutex> guard(lock_);
    return received_;
}

int adamnet_peer::count(uint8_t first_byte) const {
    std::lock_guard<std::mutex> guard(lock_);
    int n = 0;
    for (const adamnet_bytes& message : received_)
        if (message[0] == first_byte) ++n;
    return n;
}

// The count is checked before the clock, so a timeout of 0 still succeeds when enough messages are
// already in.
bool adamnet_peer::wait_count(uint8_t first_byte, int at_least, int timeout_ms) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (count(first_byte) < at_least) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void adamnet_peer::serve() {
    uint8_t chunk[4096];
    int serving = -1;
    while (!stopping_) {
        const int fd = fd_.load();
        if (fd != serving) {
            pending_.clear();  // a new connection starts at a message boundary
            serving = fd;
        }
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(SERVE_POLL_MS));
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, SERVE_POLL_MS) <= 0) continue;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n <= 0) {
            // Zero bytes mean the link closed its end. The descriptor is compared again so that a
            // connection made in the meantime is left open. Negative results are simply retried on
            // the next pass.
            if (n == 0 && fd_.load() == fd) disconnect();
            continue;
        }
        pending_.insert(pending_.end(), chunk, chunk + n);
        // One read may bring several messages or part of one; whole ones are handled in order and
        // the remainder waits in pending_.
        while (size_t size = message_size(pending_)) {
            const adamnet_bytes message(pending_.begin(), pending_.begin() + static_cast<long>(size));
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(size));
            handle(message);
        }
    }
}

void adamnet_peer::handle(const adamnet_bytes& message) {
    adamnet_peer_action action;
    bool has_rule = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        received_.push_back(message);
        auto rule = rules_.find(message[0]);
        if (rule != rules_.end() && !rule->second.empty()) {
            size_t& used = used_[message[0]];
            // With two actions, uses 0 and 1 take the first and second, and from then on the index
            // stays at 1. The emptiness check above keeps size() - 1 from wrapping.
            action = rule->second[used < rule->second.size() ? used : rule->second.size() - 1];
            ++used;
            has_rule = true;
        }
    }
    if (!has_rule) return;
    // The action was copied under the lock and is sent after its release, so a slow send does not
    // block count() or on() in the test thread. Replying before closing lets one action do both.
    send(action.reply);
    if (action.close_after) disconnect();
}
