// A scripted AdamNet device server for tests of the bus-over-IP link. The emulated ADAM listens and the device
// server connects, so the peer is a loopback TCP client on a thread of its own: it connects to 127.0.0.1 at the
// port the link listens on (an ephemeral one: boip_create with port 0, or adamnet_free_port() for a machine's
// configuration), splits what the link sends into AdamNet messages and answers each by rules keyed by the message's
// first byte.
//
// Use:
//     adamnet_peer peer;
//     peer.on(0x64, {adamnet_ack(4)});                          // block number for device 4: ACK
//     peer.on(0x34, {adamnet_data(4, bad, true), adamnet_data(4, good)});  // CLR: a bad checksum, then good data
//     peer.connect(port);
//     ... drive the link ...
//     peer.count(0x34);                                         // how many CLRs arrived
//
// A rule's actions are used in order, one per matching message; the last one repeats. An action sends its bytes
// (none: stay silent) and may then close the connection. Messages without a rule (keep-alives, RESETs) are only
// recorded. send() writes raw bytes from the test thread (garbage, floods, half messages).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using adamnet_bytes = std::vector<uint8_t>;

struct adamnet_peer_action {
    adamnet_bytes reply;  // empty: no answer
    bool close_after = false;
};

adamnet_peer_action adamnet_ack(int device);
adamnet_peer_action adamnet_nack(int device);
adamnet_peer_action adamnet_status(int device, uint8_t s1, uint8_t s2, uint8_t s3, uint8_t s4);
// A data response; bad_checksum flips the checksum's bits.
adamnet_peer_action adamnet_data(int device, const adamnet_bytes& data, bool bad_checksum = false);
adamnet_peer_action adamnet_silent();
adamnet_peer_action adamnet_close();

// A port that was free a moment ago (bind to port 0, read it, close).
int adamnet_free_port();

class adamnet_peer {
public:
    adamnet_peer() = default;
    ~adamnet_peer();
    adamnet_peer(const adamnet_peer&) = delete;
    adamnet_peer& operator=(const adamnet_peer&) = delete;

    void on(uint8_t first_byte, std::vector<adamnet_peer_action> actions);
    // Connects to 127.0.0.1:port and starts serving. → true when connected.
    bool connect(int port);
    void send(const adamnet_bytes& bytes);
    void disconnect();
    bool connected() const { return fd_.load() >= 0; }

    // Every message received so far, whole, in order.
    std::vector<adamnet_bytes> received() const;
    int count(uint8_t first_byte) const;
    // Waits until `count(first_byte)` reaches `at_least`; → true when it did.
    bool wait_count(uint8_t first_byte, int at_least, int timeout_ms) const;

private:
    void serve();
    void handle(const adamnet_bytes& message);

    std::atomic<int> fd_{-1};
    std::atomic<bool> stopping_{false};
    mutable std::mutex lock_;
    std::map<uint8_t, std::vector<adamnet_peer_action>> rules_;
    std::map<uint8_t, size_t> used_;
    std::vector<adamnet_bytes> received_;
    adamnet_bytes pending_;  // peer thread only
    std::thread thread_;
};
