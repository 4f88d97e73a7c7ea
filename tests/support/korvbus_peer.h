// A loopback KorvBus server for tests: it stands in for the adapter runtime on 127.0.0.1 at an ephemeral port, on a
// thread of its own, and answers each request by a script chosen by the request's device and command.
//
// Use:
//     korvbus_peer peer;                                       // listening from here on
//     peer.on(0x70, 0x01, korvbus_peer_script().reply(0x70, 0x06, {'o', 'k'}));
//     korvtcp_init(peer.endpoint().c_str());
//     ... korvtcp_transact(0x70, 0x01, ...) ...
//     auto got = peer.received();                              // every frame the peer read, in order
//
// Scripts are lists of steps run in order when a matching request arrives:
//     send(bytes)                       raw bytes in one write (a frame, garbage, half a frame)
//     send_split(bytes, n, delay_ms)    the bytes in segments of n bytes with a pause between segments
//     reply(device, command, payload)   a framed packet with a single 0x00 descriptor, as the runtime replies
//     unsolicited(command, payload)     a data block channel message (device 0xFF), then wait for the client's
//                                       answer frame (its ACK or refusal), which is recorded like any request
//     stream(stream, bytes, chunk)      open (stream, size), writes of `chunk` bytes, close: each waits for its answer
//     stream_abort(stream, bytes)       open, one write of the bytes, close with the abort flag
//     pause(ms)                         sleep
//     close()                           orderly close of the connection (the peer then accepts the next one)
// An empty script answers nothing (the client times out). Rules are tried in the order they were added; the first
// that matches and has uses left runs. KORVBUS_PEER_ANY matches any device or command. A request no rule matches gets
// no answer.
//
// The peer serves one connection at a time and accepts the next when the client or a close() step ends it. Frames
// are recognised between END bytes (an empty frame, END END, is skipped). Everything here blocks only the peer's
// thread; the destructor stops it within a few tens of milliseconds.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "adapter/korvbus.h"

constexpr int KORVBUS_PEER_ANY = -1;
constexpr uint8_t KORVBUS_PEER_DBC_DEVICE = 0xFF;

// Frames a packet with a single 0x00 descriptor and the payload (length and checksum filled in).
std::vector<uint8_t> korvbus_peer_frame(uint8_t device, uint8_t command, const std::vector<uint8_t>& payload = {});
// Fills in the length and checksum fields of a raw packet (at least 5 bytes) and frames it.
std::vector<uint8_t> korvbus_peer_frame_packet(std::vector<uint8_t> packet);

// One frame the peer received.
struct korvbus_peer_packet {
    std::vector<uint8_t> frame;  // as read from the socket, END to END
    bool is_valid = false;       // a well-formed KorvBus packet; the fields below are set only then
    uint8_t device = 0;
    uint8_t command = 0;
    std::vector<korvbus_param> params;  // the fields of every descriptor, in order
    std::vector<uint8_t> payload;
};

struct korvbus_peer_step {
    enum class kind { send, await_answer, pause, close };
    kind what;
    std::vector<uint8_t> bytes;
    size_t segment_bytes = 0;  // 0: one write
    int delay_ms = 0;
};

class korvbus_peer_script {
public:
    korvbus_peer_script& send(std::vector<uint8_t> bytes);
    korvbus_peer_script& send_split(std::vector<uint8_t> bytes, size_t segment_bytes, int delay_ms);
    korvbus_peer_script& reply(uint8_t device, uint8_t command, const std::vector<uint8_t>& payload = {});
    korvbus_peer_script& unsolicited(uint8_t command, const std::vector<uint8_t>& payload = {});
    korvbus_peer_script& stream(int stream, const std::vector<uint8_t>& bytes, size_t chunk_bytes = 256);
    korvbus_peer_script& stream_abort(int stream, const std::vector<uint8_t>& bytes);
    korvbus_peer_script& pause(int delay_ms);
    korvbus_peer_script& close();

    std::vector<korvbus_peer_step> steps;
};

class korvbus_peer {
public:
    korvbus_peer();
    ~korvbus_peer();
    korvbus_peer(const korvbus_peer&) = delete;
    korvbus_peer& operator=(const korvbus_peer&) = delete;

    int port() const { return port_; }
    std::string endpoint() const;  // "127.0.0.1:<port>"

    // Adds a rule; uses < 0: for every match.
    void on(int device, int command, korvbus_peer_script script, int uses = -1);
    std::vector<korvbus_peer_packet> received() const;
    // Waits until at least `count` frames were received. → true when they were, false on the time-out.
    bool wait_received(size_t count, int timeout_ms) const;
    int connections() const { return connections_.load(); }
    // Waits until the peer has accepted at least `count` connections in all. → true when it has.
    bool wait_connections(int count, int timeout_ms) const;

private:
    struct rule {
        int device;
        int command;
        korvbus_peer_script script;
        int uses_left;
    };

    void serve();
    // Reads the next complete frame from the client into `frame`. → 1 frame, 0 time-out or stop, -1 connection gone.
    int next_frame(std::vector<uint8_t>& frame, int timeout_ms);
    void record(const std::vector<uint8_t>& frame);
    bool run_script(const korvbus_peer_script& script);  // false when the connection ended
    void drop_client();

    int listen_fd_ = -1;
    int client_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::vector<uint8_t> pending_;  // bytes read from the client, not yet part of a frame (peer thread only)
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<rule> rules_;
    std::vector<korvbus_peer_packet> received_;
    std::thread thread_;
};
