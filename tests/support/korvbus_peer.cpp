// The loopback KorvBus server for tests (see korvbus_peer.h): POSIX sockets, one serving thread.
#include "korvbus_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

constexpr int poll_slice_ms = 20;         // how often the serving thread looks at the stop flag
constexpr int answer_timeout_ms = 10000;  // how long an unsolicited message waits for the client's answer
constexpr uint8_t dbc_open = 0x4F;
constexpr uint8_t dbc_write = 0x57;
constexpr uint8_t dbc_close = 0x43;

// An interrupted call is retried, while other errors drop the remaining bytes without a report. A
// lost client is noticed by the next read in next_frame.
void send_all(int fd, const uint8_t* bytes, size_t length) {
    while (length > 0) {
        ssize_t sent = ::send(fd, bytes, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return;
        bytes += sent;
        length -= static_cast<size_t>(sent);
    }
}

// The size follows the stream number, low byte first: stream 1 with 300 bytes gives 01 2C 01 00
// 00.
std::vector<uint8_t> open_payload(int stream, uint32_t size) {
    return {static_cast<uint8_t>(stream), static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
            static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
}

// Walks the descriptors of an unescaped, checked packet and collects every field.
std::vector<korvbus_param> packet_params(const uint8_t* packet, size_t length) {
    // Both tables are indexed by a descriptor's low three bits: 3 means three one-byte fields, 6
    // means two two-byte fields, 0 means none.
    static constexpr uint8_t field_count[8] = {0, 1, 2, 3, 4, 1, 2, 1};
    static constexpr uint8_t field_size[8] = {0, 1, 1, 1, 1, 2, 2, 4};
    std::vector<uint8_t> descriptors;
    // Device, command, two length bytes and the checksum take up the first five positions.
    size_t position = 5;
    while (position < length) {
        uint8_t descriptor = packet[position++];
        descriptors.push_back(descriptor);
        // A set high bit announces another descriptor. All of them come before the first field, so
        // they are gathered first and the fields read afterwards.
        if ((descriptor & 0x80) == 0) break;
    }
    std::vector<korvbus_param> params;
    for (uint8_t descriptor : descriptors) {
        int select = descriptor & 0x07;
        for (int field = 0; field < field_count[select]; ++field) {
            uint32_t value = 0;
            // Fields are low byte first, so 34 12 reads as 0x1234. A packet that ends early still
            // yields every announced field, built from the bytes that were there, or 0 if none
            // were.
            for (int byte = 0; byte < field_size[select] && position < length; ++byte) {
                value |= static_cast<uint32_t>(packet[position++]) << (8 * byte);
            }
            params.push_back({value, field_size[select]});
        }
    }
    return params;
}

}  // namespace

// Needs a packet of at least five bytes, because positions 2 to 4 are overwritten. The length
// covers the whole packet before escaping, header included.
std::vector<uint8_t> korvbus_peer_frame_packet(std::vector<uint8_t> packet) {
    packet[2] = static_cast<uint8_t>(packet.size());
    packet[3] = static_cast<uint8_t>(packet.size() >> 8);
    // The checksum runs over the whole packet, its own byte too, so that byte must be zero while
    // the sum is taken.
    packet[4] = 0;
    packet[4] = korvbus_checksum(packet.data(), packet.size());
    std::vector<uint8_t> frame{KORVBUS_SLIP_END};
    // Inside the frame END is replaced by a pair, so a bare END can only be a boundary. ESC needs
    // its own pair, or a data byte of that value would be read as the start of one.
    for (uint8_t byte : packet) {
        if (byte == KORVBUS_SLIP_END) {
            frame.insert(frame.end(), {KORVBUS_SLIP_ESC, KORVBUS_SLIP_ESC_END});
        } else if (byte == KORVBUS_SLIP_ESC) {
            frame.insert(frame.end(), {KORVBUS_SLIP_ESC, KORVBUS_SLIP_ESC_ESC});
        } else {
            frame.push_back(byte);
        }
    }
    frame.push_back(KORVBUS_SLIP_END);
    return frame;
}

std::vector<uint8_t> korvbus_peer_frame(uint8_t device, uint8_t command, const std::vector<uint8_t>& payload) {
    // The sixth byte is a descriptor announcing no fields, so the payload follows it directly.
    // Five payload bytes make a packet of 11.
    std::vector<uint8_t> packet{device, command, 0, 0, 0, 0x00};
    packet.insert(packet.end(), payload.begin(), payload.end());
    return korvbus_peer_frame_packet(std::move(packet));
}

korvbus_peer_script& korvbus_peer_script::send(std::vector<uint8_t> bytes) {
    // A segment size of 0 tells run_script to send the bytes in one go.
    steps.push_back({korvbus_peer_step::kind::send, std::move(bytes), 0, 0});
    return *this;
}

korvbus_peer_script& korvbus_peer_script::send_split(std::vector<uint8_t> bytes, size_t segment_bytes, int delay_ms) {
    steps.push_back({korvbus_peer_step::kind::send, std::move(bytes), segment_bytes, delay_ms});
    return *this;
}

korvbus_peer_script& korvbus_peer_script::reply(uint8_t device, uint8_t command, const std::vector<uint8_t>& payload) {
    return send(korvbus_peer_frame(device, command, payload));
}

// Queues the message and then a wait, so the next step runs only after the client has sent a frame
// or the answer timeout has passed.
korvbus_peer_script& korvbus_peer_script::unsolicited(uint8_t command, const std::vector<uint8_t>& payload) {
    send(korvbus_peer_frame(KORVBUS_PEER_DBC_DEVICE, command, payload));
    steps.push_back({korvbus_peer_step::kind::await_answer, {}, 0, 0});
    return *this;
}

// With 600 bytes and chunks of 256 the script opens with size 600, writes 256, 256 and 88 bytes,
// then closes with 0. Empty data gives just the open and the close. chunk_bytes must be above 0,
// since it is what moves the loop forward.
korvbus_peer_script& korvbus_peer_script::stream(int stream, const std::vector<uint8_t>& bytes, size_t chunk_bytes) {
    unsolicited(dbc_open, open_payload(stream, static_cast<uint32_t>(bytes.size())));
    for (size_t at = 0; at < bytes.size(); at += chunk_bytes) {
        size_t end = std::min(bytes.size(), at + chunk_bytes);
        unsolicited(dbc_write, std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + end));
    }
    return unsolicited(dbc_close, {0});
}

// Announces twice what it delivers: for 100 bytes the open says 200, one write brings 100, and the
// close carries 1 where a complete stream has 0.
korvbus_peer_script& korvbus_peer_script::stream_abort(int stream, const std::vector<uint8_t>& bytes) {
    unsolicited(dbc_open, open_payload(stream, static_cast<uint32_t>(bytes.size() * 2)));
    unsolicited(dbc_write, bytes);
    return unsolicited(dbc_close, {1});
}

korvbus_peer_script& korvbus_peer_script::pause(int delay_ms) {
    steps.push_back({korvbus_peer_step::kind::pause, {}, 0, delay_ms});
    return *this;
}

// Must be the last step to matter, because run_script stops here and leaves later ones unplayed.
korvbus_peer_script& korvbus_peer_script::close() {
    steps.push_back({korvbus_peer_step::kind::close, {}, 0, 0});
    return *this;
}

korvbus_peer::korvbus_peer() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(listen_fd_, 4) == 0) {
        socklen_t size = sizeof address;
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    // The socket is already listening and the port read back before the thread starts, so a test
    // can use endpoint() at once. A client that connects before the first accept waits in the
    // backlog.
    thread_ = std::thread([this] { serve(); });
}

korvbus_peer::~korvbus_peer() {
    stopping_ = true;
    // Joining first means drop_client below no longer shares the client descriptor or the pending
    // bytes with the serving thread.
    thread_.join();
    drop_client();
    if (listen_fd_ >= 0) ::close(listen_fd_);
}

std::string korvbus_peer::endpoint() const {
    return "127.0.0.1:" + std::to_string(port_);
}

// Rules are tried in the order they were added and the first match wins, so a specific rule must
// precede a general one. A positive uses is a budget that runs out, and a negative one never does.
void korvbus_peer::on(int device, int command, korvbus_peer_script script, int uses) {
    std::lock_guard<std::mutex> guard(lock_);
    rules_.push_back({device, command, std::move(script), uses});
}

std::vector<korvbus_peer_packet> korvbus_peer::received() const {
    std::lock_guard<std::mutex> guard(lock_);
    return received_;
}

bool korvbus_peer::wait_received(size_t count, int timeout_ms) const {
    std::unique_lock<std::mutex> guard(lock_);
    // The predicate form rechecks after every wake-up and once more at the timeout, so the result
    // says whether the count was reached. Malformed frames and answers to unsolicited messages
    // count too.
    return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] { return received_.size() >= count; });
}

bool korvbus_peer::wait_connections(int count, int timeout_ms) const {
    std::unique_lock<std::mutex> guard(lock_);
    // Connections are counted as they are accepted and never subtracted, so waiting for 2 detects
    // a reconnect.
    return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] { return connections_ >= count; });
}

void korvbus_peer::drop_client() {
    if (client_fd_ < 0) return;
    shutdown(client_fd_, SHUT_WR);  // FIN, not RST: the client sees an orderly close
    ::close(client_fd_);
    client_fd_ = -1;
    // Half a frame from the old client must not become the start of the next client's first one.
    pending_.clear();
}

// Returns 1 with a frame that includes both END bytes, 0 on timeout or stop, and -1 when the
// client closed or the read failed.
int korvbus_peer::next_frame(std::vector<uint8_t>& frame, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // A frame is END, at least one byte that is not END, END; bytes before the first END are line noise.
        auto start = std::find(pending_.begin(), pending_.end(), KORVBUS_SLIP_END);
        // Frames sent back to back put a closing END next to an opening one. Moving to the last
        // END of a run turns END END 01 END into the frame END 01 END instead of an empty one.
        while (start != pending_.end() && start + 1 != pending_.end() && start[1] == KORVBUS_SLIP_END)
            ++start;
        if (start != pending_.end()) {
            auto end = std::find(start + 1, pending_.end(), KORVBUS_SLIP_END);
            if (end != pending_.end()) {
                frame.assign(start, end + 1);
                // Noise before the frame goes with it, while bytes after the closing END stay for
                // the next call.
                pending_.erase(pending_.begin(), end + 1);
                return 1;
            }
        }
        // Checked after the search, so a frame already buffered is returned even when the deadline
        // has passed.
        if (stopping_ || std::chrono::steady_clock::now() >= deadline) return 0;
        pollfd entry{client_fd_, POLLIN, 0};
        // Waiting in short slices lets the stop flag break off even the ten-second wait for an
        // answer.
        if (poll(&entry, 1, poll_slice_ms) <= 0) continue;
        uint8_t chunk[2048];
        ssize_t got = recv(client_fd_, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return -1;
        pending_.insert(pending_.end(), chunk, chunk + got);
    }
}

void korvbus_peer::record(const std::vector<uint8_t>& frame) {
    korvbus_peer_packet packet;
    packet.frame = frame;
    // The parser decodes in place, so it works on a copy and packet.frame keeps the escaped bytes
    // as they arrived.
    std::vector<uint8_t> scratch = frame;
    korvbus_reply reply{};
    if (korvbus_parse_reply(scratch.data(), scratch.size(), &reply)) {
        packet.is_valid = true;
        packet.device = reply.device;
        packet.command = reply.command;
        if (reply.payload) packet.payload.assign(reply.payload, reply.payload + reply.payload_length);
        // The buffer still has the escaped frame's size, so the packet's own length field, low
        // byte first, says where the decoded bytes end.
        size_t length = scratch[2] | static_cast<size_t>(scratch[3]) << 8;
        packet.params = packet_params(scratch.data(), length);
    }
    // Parsing is finished before the lock is taken; only the append and the wake-up of waiting
    // tests need it.
    std::lock_guard<std::mutex> guard(lock_);
    received_.push_back(std::move(packet));
    changed_.notify_all();
}

// Returns false when the connection is over, which tells serve to stop using it, and true when the
// script ran to its end.
bool korvbus_peer::run_script(const korvbus_peer_script& script) {
    for (const korvbus_peer_step& step : script.steps) {
        switch (step.what) {
            case korvbus_peer_step::kind::send: {
                size_t segment = step.segment_bytes == 0 ? step.bytes.size() : step.segment_bytes;
                for (size_t at = 0; at < step.bytes.size(); at += segment) {
                    // The delay falls between segments only: 10 bytes in segments of 4 go out as
                    // 4, 4 and 2 with two pauses.
                    if (at > 0 && step.delay_ms > 0) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(step.delay_ms));
                    }
                    send_all(client_fd_, step.bytes.data() + at, std::min(segment, step.bytes.size() - at));
                }
                break;
            }
            case korvbus_peer_step::kind::await_answer: {
                std::vector<uint8_t> frame;
                int got = next_frame(frame, answer_timeout_ms);
                if (got < 0) return false;
                // Whatever frame comes next counts as the answer. It is recorded but not matched
                // against the rules, and after a timeout the script just goes on.
                if (got > 0) record(frame);
                break;
            }
            case korvbus_peer_step::kind::pause:
                std::this_thread::sleep_for(std::chrono::milliseconds(step.delay_ms));
                break;
            case korvbus_peer_step::kind::close: drop_client(); return false;
        }
    }
    return true;
}

void korvbus_peer::serve() {
    while (!stopping_) {
        if (client_fd_ < 0) {
            pollfd entry{listen_fd_, POLLIN, 0};
            if (listen_fd_ < 0 || poll(&entry, 1, poll_slice_ms) <= 0) continue;
            client_fd_ = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client_fd_ < 0) continue;
            int on = 1;
            // Without this the kernel could merge the small segments of a split send and undo the
            // split.
            setsockopt(client_fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            {
                std::lock_guard<std::mutex> guard(lock_);
                ++connections_;
                changed_.notify_all();
            }
            continue;
        }
        std::vector<uint8_t> frame;
        // The short timeout brings the loop back regularly to look at the stop flag.
        int got = next_frame(frame, poll_slice_ms);
        if (got < 0) {
            drop_client();
            continue;
        }
        if (got == 0) continue;
        record(frame);

        korvbus_peer_script script;
        bool matched = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // This is the frame recorded just above, since record() is called only from this
            // thread.
            const korvbus_peer_packet& request = received_.back();
            for (rule& candidate : rules_) {
                if (candidate.uses_left == 0) continue;
                if (candidate.device != KORVBUS_PEER_ANY && candidate.device != request.device) continue;
                if (candidate.command != KORVBUS_PEER_ANY && candidate.command != request.command) continue;
                // A frame that did not parse has no usable device or command, so only a rule with
                // both set to any may answer it.
                if (!request.is_valid &&
                    (candidate.device != KORVBUS_PEER_ANY || candidate.command != KORVBUS_PEER_ANY)) {
                    continue;
                }
                if (candidate.uses_left > 0) --candidate.uses_left;
                // The script is copied so it can run after the lock is released. It may sleep, and
                // its await step calls record(), which takes the same non-recursive mutex and
                // would deadlock.
                script = candidate.script;
                matched = true;
                break;
            }
        }
        // A close step has already dropped the client, while a client lost during a wait has not
        // been dropped yet; the descriptor check tells the two apart.
        if (matched && !run_script(script) && client_fd_ >= 0) drop_client();
    }
}
