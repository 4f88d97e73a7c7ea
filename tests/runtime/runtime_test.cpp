// The adapter runtime through real TCP connections: a runtime started on a free loopback port over a scratch runtime
// tree, driven by a small KorvBus client that builds requests with the adapter's packet code and, for image
// boots, acknowledges the data block channel the way the cartridge's mailbox does (bare 0x06 / 0x15 on device 0xFF).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "adapter/korvbus.h"
#include "runtime/korvane_runtime.h"

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

namespace {

// Requests sent through call() carry this device number; in serve_boot() a message from a device
// other than dbc ends the stream, so the two values must stay distinct.
constexpr uint8_t adapter = 0x70;
constexpr uint8_t dbc = 0xFF;
constexpr uint8_t ack = 0x06;
constexpr uint8_t refuse = 0x15;
// Slot n starts at byte n * 32, so the tests write slot 1 at offset 32 and slot 2 at offset 64.
constexpr size_t host_table_bytes = 8 * 32;
// A record is a host byte, a mode byte and a 36-byte name, 38 bytes in all, so slot 1 starts at
// byte 38 and its name at byte 40.
constexpr size_t device_table_bytes = 8 * 38;

// Leaves the port at 0 in bind(), which makes the kernel pick an unused one, and reads the choice
// back with getsockname(). The socket is closed before returning because the runtime has to bind
// that port itself.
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

// A timeout, a closed connection and a frame that does not parse all leave the defaults in place.
// The command is then 0, so comparing it with ack or refuse fails even in a test that does not
// look at ok.
struct reply {
    bool ok = false;  // a valid frame arrived in time
    uint8_t device = 0, command = 0;
    bytes payload;
};

// One TCP connection that turns a byte stream into frames. Bytes received beyond the current frame
// wait in pending_ for the next read(), so several messages arriving in one chunk are not lost.
class client {
public:
    explicit client(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The outcome is stored rather than asserted because one test expects the connection to
        // fail after the runtime has stopped.
        connected = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        // Requests and acknowledgements are tiny. With Nagle's algorithm left on, the kernel could
        // hold them back while earlier data is unacknowledged, which would slow the streaming
        // tests.
        int on = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~client() { close(fd_); }

    // A fatal assertion returns only from this function, not from the test that called it; a
    // failed send then usually shows up as a missing reply as well.
    void send_raw(const bytes& frame) { ASSERT_EQ(send(fd_, frame.data(), frame.size(), 0), (ssize_t)frame.size()); }
    void send_packet(uint8_t device, uint8_t command, std::vector<korvbus_param> params = {}, const bytes& data = {}) {
        uint8_t out[KORVBUS_MAX_FRAME_BYTES];
        // The first number in each parameter is its value, so {9, 1} in the tests asks for slot 9.
        // A length of 0 counts as failure, and nothing is sent then.
        size_t n = korvbus_build_request(device, command, params.data(), (int)params.size(), data.data(), data.size(),
                                         out, sizeof out);
        ASSERT_GT(n, 0u);
        send_raw(bytes(out, out + n));
    }
    // Collects bytes until an END byte closes a frame, then hands the whole frame to the adapter's
    // parser. It returns with ok still false when the time runs out, the connection ends or the
    // frame is invalid.
    reply read(int timeout_ms = 3000) {
        reply got;
        bytes frame;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < deadline) {
            if (pending_.empty()) {
                pollfd waiting{fd_, POLLIN, 0};
                // Waiting in 50 ms slices brings control back to the deadline check, so a silent
                // runtime delays the return by at most about one slice beyond timeout_ms.
                if (poll(&waiting, 1, 50) <= 0) continue;
                uint8_t chunk[4096];
                ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
                // A closed or broken connection cannot deliver the rest of the frame, so there is
                // no point in waiting for the deadline.
                if (n <= 0) return got;
                pending_.insert(pending_.end(), chunk, chunk + n);
            }
            // Taking one byte at a time makes the loop stop exactly at the end of a frame. What
            // follows, such as the next data block message, stays in pending_.
            uint8_t byte = pending_.front();
            pending_.erase(pending_.begin());
            frame.push_back(byte);
            // The END byte both opens and closes a frame. The first one leaves the size at 1 and
            // only starts the frame; the next one, with content before it, completes it.
            if (byte == KORVBUS_SLIP_END && frame.size() > 1) {
                korvbus_reply parsed;
                if (!korvbus_parse_reply(frame.data(), frame.size(), &parsed)) return got;
                got.ok = true;
                got.device = parsed.device;
                got.command = parsed.command;
                // The payload is copied because the frame and the parsed reply are locals that are
                // gone once read() returns. A reply without a payload keeps the empty vector.
                if (parsed.payload) got.payload.assign(parsed.payload, parsed.payload + parsed.payload_length);
                return got;
            }
            if (byte == KORVBUS_SLIP_END) frame.assign(1, KORVBUS_SLIP_END);
        }
        return got;
    }
    // Suits commands that get exactly one answer. A boot that streams an image sends data block
    // messages before its reply, so those tests use send_packet() followed by serve_boot().
    reply call(uint8_t command, std::vector<korvbus_param> params = {}, const bytes& data = {}) {
        send_packet(adapter, command, params, data);
        return read();
    }

    bool connected = false;

private:
    int fd_ = -1;
    bytes pending_;
};

// What a mailbox-like client received over the data block channel during one boot.
struct received_streams {
    // Bytes written while stream 1 is open go to config; those of other streams go to image.
    bytes image, config;
    // The size given when stream 0 is opened, kept apart from image so that a test can compare the
    // promise with what arrived.
    uint32_t announced = 0;
    int opens = 0, closes = 0;
    // The message that ended serve_boot(): normally the adapter's answer to the mount, or a reply
    // with ok false when reading failed.
    reply final;
};

// Answers every data block channel message with `answer_open` for opens and 0x06 otherwise, until the reply to the
// boot request (device 0x70) arrives.
received_streams serve_boot(client& c, uint8_t answer_open = ack) {
    received_streams got;
    // Write messages are routed by the stream number of the latest open, so this must outlive the
    // loop iteration that set it.
    int stream = -1;
    for (;;) {
        reply message = c.read();
        // The failed read is checked as well as the device; without it a lost connection would be
        // answered as if it were a data message and the loop would not end.
        if (!message.ok || message.device != dbc) {
            got.final = message;
            return got;
        }
        // Each message needs an answer before the next read. Writes and closes get 0x06 here; only
        // an open can replace it with the caller's choice.
        uint8_t answer = ack;
        if (message.command == 0x4F) {
            // at() throws on an empty payload, which fails the test instead of reading past the
            // vector.
            stream = message.payload.at(0);
            ++got.opens;
            // The four bytes after the stream number are the image size, lowest byte first on the
            // little-endian hosts this copy suits: 24 KiB (0x6000) arrives as 00 60 00 00.
            if (stream == 0) std::memcpy(&got.announced, message.payload.data() + 1, 4);
            answer = answer_open;
        } else if (message.command == 0x57) {
            bytes& into = stream == 1 ? got.config : got.image;
            into.insert(into.end(), message.payload.begin(), message.payload.end());
        } else if (message.command == 0x43) {
            ++got.closes;
        }
        // The answer is a packet with no parameters or data on the channel's own device number,
        // which tells it apart from a request to the adapter.
        c.send_packet(dbc, answer);
    }
}

// The record starts zeroed, so a name shorter than 36 bytes is followed by a NUL. A name of 36
// bytes or more is cut to the field and has no terminator.
bytes device_record(uint8_t host, uint8_t mode, const std::string& name) {
    bytes record(38, 0);
    record[0] = host;
    record[1] = mode;
    std::memcpy(record.data() + 2, name.data(), std::min<size_t>(name.size(), 36));
    return record;
}

// Places the records in slots from 0 upwards and pads to the full table, since a device table is
// written as a whole. One record takes 38 bytes, and seven empty ones bring it to 304.
bytes device_table(const std::vector<bytes>& records) {
    bytes table;
    for (const auto& r : records)
        table.insert(table.end(), r.begin(), r.end());
    while (table.size() < device_table_bytes) {
        // Host 0xFF marks a slot as empty. Zero would not do, because that is the number of the SD
        // host.
        bytes empty = device_record(0xFF, 0, "");
        table.insert(table.end(), empty.begin(), empty.end());
    }
    return table;
}

// A name is stored only when its NUL arrives, so bytes after the last NUL are dropped. An empty
// payload gives no names, as at the end of a listing.
std::vector<std::string> split_entries(const bytes& payload) {
    std::vector<std::string> names;
    std::string current;
    for (uint8_t b : payload) {
        if (b == 0) {
            names.push_back(current);
            current.clear();
        } else {
            current.push_back((char)b);
        }
    }
    return names;
}

// i * 7 alone would repeat every 256 bytes and hide swapped or lost blocks. The shift adds 1 for
// every 512 bytes, so byte 0 is 0 and byte 512 is 1, and the pattern repeats only after 128 KiB.
bytes pattern(size_t size) {
    bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = (uint8_t)(i * 7 + (i >> 9));  // includes 0xC0 and 0xDB bytes
    return b;
}

// The stream is a temporary, so the file is flushed and closed at the end of the statement, before
// the runtime or a later check reads it. An existing file is replaced.
void write_file(const fs::path& path, const bytes& content) {
    std::ofstream(path, std::ios::binary).write((const char*)content.data(), (std::streamsize)content.size());
}

// Gives each test its own scratch tree and a running runtime. Tests may stop and restart the
// runtime on the same root and port, which is why both are kept as members.
class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp() writes the chosen name over the X characters, so this has to be a writable
        // array rather than a pointer to a literal.
        char templ[] = "/tmp/korvane-rt-XXXXXX";
        root = mkdtemp(templ);
        sd = root / "SD";
        fs::create_directories(sd / "games");
        fs::create_directories(root / "data" / "more");
        write_file(sd / "small.rom", pattern(24 * 1024));
        write_file(sd / "disk.dsk", pattern(1024));
        write_file(sd / "notes.txt", {'h', 'i'});
        write_file(sd / "games" / "a.col", pattern(100));
        // A link that sits inside the SD folder but leads out of it. Listings show it as a folder,
        // while the tests expect opening it or reaching through it to be refused.
        fs::create_directory_symlink("/etc", sd / "outside");
        port = free_port();
        // Set before the start so that the runtime finds it in its environment, with a loopback
        // address and a port of its own, apart from the one the clients use.
        setenv("KORVANE_WEBUI_BIND", ("127.0.0.1:" + std::to_string(free_port())).c_str(), 1);
        // A start returns 0 on failure, and the last error message then says why.
        ASSERT_NE(korvane_desktop_start_runtime(root.c_str(), nullptr, nullptr, nullptr, port), 0)
            << korvane_desktop_last_error_message();
    }
    // The runtime stops before its tree is deleted, so it is not serving files that vanish. Some
    // tests end with the runtime already stopped, so stopping twice has to be harmless.
    void TearDown() override {
        korvane_desktop_stop_runtime();
        fs::remove_all(root);
    }

    // Puts `name` on host 0 into device slot 0.
    void put_in_slot0(client& c, const std::string& name) {
        // Writing the table replaces the whole of it, so this also empties slots 1 to 7.
        ASSERT_EQ(c.call(0xF1, {}, device_table({device_record(0, 1, name)})).command, ack);
    }

    fs::path root, sd;
    int port = 0;
};

TEST_F(RuntimeTest, StopClosesTheListenerAndStartAfterStopServesAgain) {
    {
        // The inner scope closes this connection before the runtime is stopped, leaving only the
        // listener to be checked.
        client c(port);
        ASSERT_TRUE(c.connected);
        EXPECT_EQ(c.call(0xD3).payload.size(), 2u);
    }
    korvane_desktop_stop_runtime();
    EXPECT_FALSE(client(port).connected);
    // The same port is used again at once, so the start must cope with a connection on it that was
    // closed a moment ago.
    ASSERT_NE(korvane_desktop_start_runtime(root.c_str(), nullptr, nullptr, nullptr, port), 0);
    client again(port);
    EXPECT_EQ(again.call(0xD3).command, ack);

    char log[4096];
    ASSERT_GT(korvane_desktop_copy_recent_log(log, sizeof log), 0);
    EXPECT_NE(std::strstr(log, "listening on 127.0.0.1"), nullptr);
    // One byte has room for the terminating NUL alone, so no text is copied.
    EXPECT_EQ(korvane_desktop_copy_recent_log(log, 1), 0);
}

// Counting /proc/self/fd also counts the descriptor the iterator itself has open. It is in both
// the earlier and the later count, so comparing them still works.
size_t entries_in(const char* folder) {
    return (size_t)std::distance(fs::directory_iterator(folder), fs::directory_iterator{});
}

TEST_F(RuntimeTest, StopLeavesNoThreadOrSocketBehind) {
    // The fixture has already started a runtime; stopping it first makes the baseline a process
    // without one.
    korvane_desktop_stop_runtime();
    size_t threads = entries_in("/proc/self/task"), descriptors = entries_in("/proc/self/fd");
    for (int round = 0; round < 3; ++round) {
        ASSERT_NE(korvane_desktop_start_runtime(root.c_str(), nullptr, nullptr, nullptr, port), 0);
        // Both clients live until the end of the round, so the runtime is stopped while their
        // connections are still open. Their own sockets are closed before the final counts.
        client first(port), second(port);
        EXPECT_EQ(first.call(0xD3).command, ack);
        EXPECT_EQ(second.call(0xD3).command, ack);
        korvane_desktop_stop_runtime();
    }
    EXPECT_EQ(entries_in("/proc/self/task"), threads);
    EXPECT_EQ(entries_in("/proc/self/fd"), descriptors);
}

TEST_F(RuntimeTest, StartOnATakenPortFailsNamingThePort) {
    korvane_desktop_stop_runtime();
    int blocker = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t)port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(blocker, (sockaddr*)&address, sizeof address), 0);
    // With a listening socket on the port, the runtime's own attempt to take it has to fail.
    listen(blocker, 1);
    EXPECT_EQ(korvane_desktop_start_runtime(root.c_str(), nullptr, nullptr, nullptr, port), 0);
    EXPECT_NE(std::string(korvane_desktop_last_error_message()).find(std::to_string(port)), std::string::npos);
    close(blocker);
    // Starting on the released port also shows that the failed start left nothing behind that
    // blocks a later one.
    EXPECT_NE(korvane_desktop_start_runtime(root.c_str(), nullptr, nullptr, nullptr, port), 0);
}

TEST_F(RuntimeTest, RuntimeRootComesFromTheEnvironmentWhenNotGiven) {
    korvane_desktop_stop_runtime();
    // Passing no root makes the runtime fall back on this variable. It is removed again below so
    // that it does not leak into later tests in the same process.
    setenv("KORVANE_RUNTIME_ROOT", root.c_str(), 1);
    EXPECT_NE(korvane_desktop_start_runtime(nullptr, nullptr, nullptr, nullptr, port), 0);
    korvane_desktop_stop_runtime();
    unsetenv("KORVANE_RUNTIME_ROOT");
    // With the variable gone there is no root left to use, so the start must fail and leave a
    // message.
    EXPECT_EQ(korvane_desktop_start_runtime("", nullptr, nullptr, nullptr, port), 0);
    EXPECT_NE(std::string(korvane_desktop_last_error_message()), "");
}

TEST_F(RuntimeTest, HostSlotsReadWriteMountAndRefuseBadNames) {
    client c(port);
    reply slots = c.call(0xF4);
    ASSERT_EQ(slots.command, ack);
    ASSERT_EQ(slots.payload.size(), host_table_bytes);
    EXPECT_STREQ((const char*)slots.payload.data(), "SD");

    // Slot 0 is left blank on purpose: the table read back further down still has SD there, so a
    // write with a blank slot 0 does not remove that host.
    bytes table(host_table_bytes, 0);
    std::memcpy(table.data() + 32, "data", 4);
    ASSERT_EQ(c.call(0xF3, {}, table).command, ack);
    EXPECT_EQ(c.call(0xF9, {{1, 1}}).command, ack);

    struct bad_case {
        const char* what;
        bytes payload;
    };
    // Puts the name at offset 64, which is slot 2, so an accepted bad name would show up in the
    // table compared afterwards.
    auto named = [](const char* name) {
        bytes t(host_table_bytes, 0);
        std::memcpy(t.data() + 64, name, std::strlen(name));
        return t;
    };
    // Every 32-byte field is filled to its end, so no name in the table has a terminator.
    bytes unterminated(host_table_bytes, 'x');
    for (const auto& bad : {bad_case{"short", bytes(10, 0)}, bad_case{"parent", named("../etc")},
                            bad_case{"absolute", named("/etc")}, bad_case{"unterminated", unterminated}}) {
        EXPECT_EQ(c.call(0xF3, {}, bad.payload).command, refuse) << bad.what;
    }
    bytes expected = slots.payload;
    std::memcpy(expected.data() + 32, "data", 4);
    EXPECT_EQ(c.call(0xF4).payload, expected);  // the refusals changed nothing

    EXPECT_EQ(c.call(0xF9, {{9, 1}}).command, refuse);  // no such slot
    EXPECT_EQ(c.call(0xF9, {{2, 1}}).command, refuse);  // empty slot
    EXPECT_EQ(c.call(0xE6, {{0, 1}}).command, refuse);  // the SD folder stays mounted
    EXPECT_EQ(c.call(0xE6, {{1, 1}}).command, ack);
}

TEST_F(RuntimeTest, DirectoriesListSortedWithMarkersFiltersAndPages) {
    client c(port);
    EXPECT_EQ(c.call(0xF6).command, refuse);  // nothing open yet
    ASSERT_EQ(c.call(0xF7, {{0, 1}}, {'/', 0}).command, ack);
    // The first parameter limits the length of a name, the second the number of entries. Folders
    // come first and end in a slash, so the first three of the five entries are the two folders
    // and disk.dsk.
    reply page = c.call(0xF6, {{36, 1}, {3, 1}});
    EXPECT_EQ(split_entries(page.payload), (std::vector<std::string>{"games/", "outside/", "disk.dsk"}));
    // The position comes back as two bytes, low byte first, and has advanced by the three entries
    // read.
    EXPECT_EQ(c.call(0xE5).payload, (bytes{3, 0}));
    EXPECT_EQ(split_entries(c.call(0xF6, {{36, 1}, {10, 1}}).payload),
              (std::vector<std::string>{"notes.txt", "small.rom"}));
    EXPECT_TRUE(c.call(0xF6, {{36, 1}, {10, 1}}).payload.empty());  // end of the listing

    ASSERT_EQ(c.call(0xE4, {{1, 2}}).command, ack);
    // Position 1 is "outside/". Cut to four characters it becomes "out/", so the slash that marks
    // a folder survives and counts towards the limit.
    EXPECT_EQ(split_entries(c.call(0xF6, {{4, 1}, {1, 1}}).payload), (std::vector<std::string>{"out/"}));
    EXPECT_EQ(c.call(0xE4, {{99, 2}}).command, refuse);

    // The payload is a path, a NUL and a pattern. sizeof is needed because strlen() would stop at
    // the leading NUL. The result shows that the pattern ignores case and that folders are listed
    // whatever the pattern is.
    const char filtered[] = "\0*.ROM";
    ASSERT_EQ(c.call(0xF7, {{0, 1}}, bytes(filtered, filtered + sizeof filtered)).command, ack);
    EXPECT_EQ(split_entries(c.call(0xF6, {{36, 1}, {10, 1}}).payload),
              (std::vector<std::string>{"games/", "outside/", "small.rom"}));
    ASSERT_EQ(c.call(0xF7, {{0, 1}}, {'g', 'a', 'm', 'e', 's'}).command, ack);
    // Opening a folder replaces the one opened before, and reading without parameters is accepted
    // too.
    EXPECT_EQ(split_entries(c.call(0xF6).payload), (std::vector<std::string>{"a.col"}));
    EXPECT_EQ(c.call(0xF5).command, ack);
    EXPECT_EQ(c.call(0xE5).command, refuse);
}

TEST_F(RuntimeTest, DirectoryOpenRefusesPathsThatLeaveTheHost) {
    client c(port);
    std::string long_name(300, 'a');
    // The cases climb out directly or by way of a subfolder, start at the file system root, follow
    // the link, name something missing, name a file, or are too long. The list holds C strings, so
    // long_name must outlive the loop.
    for (std::string path : {"..", "games/../..", "/etc", "outside", "missing", "notes.txt", long_name.c_str()}) {
        EXPECT_EQ(c.call(0xF7, {{0, 1}}, bytes(path.begin(), path.end())).command, refuse) << path;
    }
    EXPECT_EQ(c.call(0xF7, {{3, 1}}, {'/'}).command, refuse);  // host 3 is not mounted
    EXPECT_EQ(c.call(0xF7, {{8, 1}}, {'/'}).command, refuse);
    EXPECT_EQ(c.call(0xF6).command, refuse);  // the refusals opened nothing
}

TEST_F(RuntimeTest, DeviceSlotsReadWriteMountAndRefuseBadRecords) {
    client c(port);
    reply empty = c.call(0xF2);
    ASSERT_EQ(empty.payload.size(), device_table_bytes);
    EXPECT_EQ(empty.payload[0], 0xFF);

    // Writing the table checks the form of a record, not whether the file exists. The missing file
    // is accepted here and refused only when its slot is mounted.
    bytes table = device_table({device_record(0, 1, "disk.dsk"), device_record(0, 2, "missing.dsk")});
    ASSERT_EQ(c.call(0xF1, {}, table).command, ack);
    EXPECT_EQ(c.call(0xF2).payload, table);

    bytes unterminated = table;
    // 38 + 2 is the start of slot 1's name field; filling all 36 bytes leaves it without a
    // terminator.
    std::memset(unterminated.data() + 38 + 2, 'x', 36);
    // Besides the unterminated name, these use a host past the last of the eight, a path that
    // climbs, an absolute path and a payload one byte shorter than a single record.
    for (const bytes& bad : {unterminated, device_table({device_record(9, 1, "disk.dsk")}),
                             device_table({device_record(0, 1, "../disk.dsk")}),
                             device_table({device_record(0, 1, "/etc/passwd")}), bytes(37, 0)}) {
        EXPECT_EQ(c.call(0xF1, {}, bad).command, refuse);
    }
    EXPECT_EQ(c.call(0xF2).payload, table);

    EXPECT_EQ(c.call(0xF8, {{0, 1}, {1, 1}}).command, ack);     // a disk image mounts without a stream
    EXPECT_EQ(c.call(0xF8, {{1, 1}, {2, 1}}).command, refuse);  // missing file
    EXPECT_EQ(c.call(0xF8, {{0, 1}, {3, 1}}).command, refuse);  // no such mode
    EXPECT_EQ(c.call(0xF8, {{8, 1}, {1, 1}}).command, refuse);  // no such slot
    EXPECT_EQ(c.call(0xF8, {{2, 1}, {1, 1}}).command, refuse);  // empty slot
    EXPECT_EQ(c.call(0xE9, {{0, 1}}).command, ack);
    EXPECT_EQ(c.call(0xE9, {{8, 1}}).command, refuse);

    EXPECT_EQ(c.call(0xD7).command, refuse);  // slot 1 names a missing file
    ASSERT_EQ(
        c.call(0xF1, {}, device_table({device_record(0, 1, "disk.dsk"), device_record(0, 1, "small.rom")})).command,
        ack);
    EXPECT_EQ(c.call(0xD7).command, ack);  // disk images mount; the cartridge waits for an explicit boot

    EXPECT_EQ(c.call(0xD6, {{0, 1}}).command, ack);
    EXPECT_EQ(c.call(0xD6, {{7, 1}}).command, refuse);
}

TEST_F(RuntimeTest, BootStreamsTheImageOverTheDataBlockChannel) {
    client c(port);
    put_in_slot0(c, "small.rom");
    // The first parameter is the device slot, the second the mode. call() would take the first
    // data block message for the answer, so the request is sent on its own.
    c.send_packet(adapter, 0xF8, {{0, 1}, {1, 1}});
    received_streams got = serve_boot(c);
    EXPECT_EQ(got.final.command, ack);
    // The file name has no mapper tag, so the image is the only stream and config stays empty.
    EXPECT_EQ(got.opens, 1);
    EXPECT_EQ(got.closes, 1);
    EXPECT_EQ(got.announced, 24u * 1024);
    // The pattern holds the bytes that SLIP has to escape, so equality also covers escaping and
    // unescaping along the way.
    EXPECT_EQ(got.image, pattern(24 * 1024));
    EXPECT_TRUE(got.config.empty());
}

TEST_F(RuntimeTest, BootSendsTheMapperChosenByRequestOrFileName) {
    write_file(sd / "big[megacart].rom", pattern(64 * 1024));
    client c(port);
    put_in_slot0(c, "big[megacart].rom");
    c.send_packet(adapter, 0xF8, {{0, 1}, {1, 1}});
    received_streams tagged = serve_boot(c);
    EXPECT_EQ(tagged.final.command, ack);
    // The tag between the brackets in the file name becomes the text of stream 1, ending in a
    // newline.
    EXPECT_EQ(std::string(tagged.config.begin(), tagged.config.end()), "mapper=megacart\n");
    EXPECT_EQ(tagged.image.size(), 64u * 1024);

    c.send_packet(adapter, 0xF8, {{0, 1}, {1, 1}}, {'s', 'g', 'c'});  // the request's choice wins over the name
    received_streams chosen = serve_boot(c);
    EXPECT_EQ(chosen.final.command, ack);
    EXPECT_EQ(std::string(chosen.config.begin(), chosen.config.end()), "mapper=sgc\n");
}

TEST_F(RuntimeTest, BootRefusalsChangeNothingAndSendNoStream) {
    // One byte over 2 MiB, so the refusal comes from the size alone.
    write_file(sd / "huge.rom", bytes(2 * 1024 * 1024 + 1, 0));
    client c(port);
    put_in_slot0(c, "huge.rom");
    c.send_packet(adapter, 0xF8, {{0, 1}, {1, 1}});
    // The refusal is the first message to arrive, so serve_boot() returns at once with no opens
    // counted.
    received_streams too_big = serve_boot(c);
    EXPECT_EQ(too_big.final.command, refuse);
    EXPECT_EQ(too_big.opens, 0);

    put_in_slot0(c, "small.rom");
    c.send_packet(adapter, 0xF8, {{0, 1}, {1, 1}}, {'n', 'o', 'n', 'e'});  // unknown mapper name
    EXPECT_EQ(serve_boot(c).final.command, refuse);

    c.send_packet(adapter, 0xF8, {{0, 1}, {1, 1}});
    received_streams declined = serve_boot(c, refuse);  // the cartridge refuses the open (too big for it)
    EXPECT_EQ(declined.final.command, refuse);
    // After a declined open the runtime must not go on to send data, and the mount as a whole is
    // refused.
    EXPECT_TRUE(declined.image.empty());
}

TEST_F(RuntimeTest, A512KiBImageStreamsOnLoopback) {
    write_file(sd / "mega.rom", pattern(512 * 1024));
    client c(port);
    put_in_slot0(c, "mega.rom");
    auto began = std::chrono::steady_clock::now();
    c.send_packet(adapter, 0xF8, {{0, 1}, {1, 1}});
    received_streams got = serve_boot(c);
    // The time runs from the request to its final reply and includes this client's own handling.
    // It is only recorded, not checked, so a slow machine does not fail the test.
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    EXPECT_EQ(got.final.command, ack);
    EXPECT_EQ(got.image, pattern(512 * 1024));
    RecordProperty("stream_512k_ms", std::to_string(ms));
    std::printf("512 KiB image streamed in %.1f ms\n", ms);
}

TEST_F(RuntimeTest, ConnectionsAreServedAtOnceWithTheirOwnDirectories) {
    client first(port), second(port);
    ASSERT_EQ(first.call(0xF7, {{0, 1}}, {'/'}).command, ack);
    EXPECT_EQ(second.call(0xF6).command, refuse);  // the directory belongs to the first connection
    // The write goes through one connection and the read through the other, while the first still
    // has its folder open.
    ASSERT_EQ(second.call(0xF1, {}, device_table({device_record(0, 1, "disk.dsk")})).command, ack);
    EXPECT_EQ(first.call(0xF2).payload, device_table({device_record(0, 1, "disk.dsk")}));  // slots are shared
    EXPECT_EQ(first.call(0xF6).command, ack);
}

TEST_F(RuntimeTest, AdapterConfigTimeRandomAndUnknownCommands) {
    client c(port);
    reply config = c.call(0xE8);
    ASSERT_EQ(config.command, ack);
    ASSERT_EQ(config.payload.size(), 140u);
    char hostname[64] = {};
    // Leaving out the last byte keeps a NUL at the end, because gethostname() need not terminate a
    // name that it cuts short.
    gethostname(hostname, sizeof hostname - 1);
    // Text fields sit at fixed offsets in the 140 bytes: the network name at 0, the host name at
    // 33 and the version at 125.
    EXPECT_STREQ((const char*)config.payload.data() + 33, hostname);
    EXPECT_STREQ((const char*)config.payload.data() + 125, "1.0.0");
    reply extended = c.call(0xC4);
    ASSERT_EQ(extended.payload.size(), 140u + 4 * 16 + 18);
    // The extended form appends to the plain one, 140 + 64 + 18 = 222 bytes, so code that knows
    // only the first 140 bytes can read both.
    EXPECT_EQ(bytes(extended.payload.begin(), extended.payload.begin() + 140), config.payload);

    reply time = c.call(0xD2);
    ASSERT_EQ(time.payload.size(), 8u);
    // The year is stored low byte first: 2024 arrives as E8 07, which gives 232 + 7 * 256.
    int year = time.payload[0] | time.payload[1] << 8;
    EXPECT_GE(year, 2024);
    EXPECT_GE(time.payload[2], 1);
    EXPECT_LE(time.payload[2], 12);

    EXPECT_EQ(c.call(0xD3).payload.size(), 2u);
    EXPECT_EQ(c.call(0x90).command, refuse);  // firmware update: not for a desktop adapter
    c.send_packet(0x42, 0xF4);
    // A packet for an unknown device still gets an answer, so the sender does not have to wait for
    // a timeout.
    EXPECT_EQ(c.read().command, refuse);
}

TEST_F(RuntimeTest, SsidIsKeptAcrossRestartsAndTheScanReportsTheHostsNetwork) {
    {
        client c(port);
        // The payload is a name, a NUL and a second field. sizeof takes in the text after the
        // inner NUL, and only the first field is read back after the restart.
        const char name[] = "HomeNet\0secret";
        ASSERT_EQ(c.call(0xFB, {}, bytes(name, name + sizeof name)).command, ack);
        EXPECT_EQ(c.call(0xFB, {}, bytes(40, 'x')).command, refuse);  // no NUL inside the 33-byte field
        EXPECT_EQ(c.call(0xFB).command, refuse);
    }
    korvane_desktop_stop_runtime();
    ASSERT_NE(korvane_desktop_start_runtime(root.c_str(), nullptr, nullptr, nullptr, port), 0);
    client c(port);
    reply ssid = c.call(0xFE);
    ASSERT_EQ(ssid.payload.size(), 33u);
    EXPECT_STREQ((const char*)ssid.payload.data(), "HomeNet");

    // The scan lists the host's interface (the adapter configuration's network name) and nothing invented.
    std::string network = (const char*)c.call(0xE8).payload.data();
    uint8_t status = c.call(0xFA).payload.at(0);
    uint8_t count = c.call(0xFD).payload.at(0);
    // The expected values follow the machine's own state, so the test holds with or without a
    // network: one entry and status 3, or no entry and status 6.
    EXPECT_EQ(count, network.empty() ? 0 : 1);
    EXPECT_EQ(status, network.empty() ? 6 : 3);
    if (count == 1) {
        EXPECT_EQ(std::string((const char*)c.call(0xFC, {{0, 1}}).payload.data()), network);
    }
    // The scan has at most one entry, so index 1 is out of range in either case.
    EXPECT_EQ(c.call(0xFC, {{1, 1}}).command, refuse);
}

// Four size bytes, lowest first, then the name without a terminator. 160 KiB is 0x28000, so its
// payload starts 00 80 02 00.
bytes disk_request(uint32_t size, const std::string& name) {
    bytes payload(4 + name.size());
    for (int i = 0; i < 4; ++i)
        payload[i] = (uint8_t)(size >> (8 * i));
    std::copy(name.begin(), name.end(), payload.begin() + 4);
    return payload;
}

TEST_F(RuntimeTest, NewDiskAndCopyFileStayInsideTheirHosts) {
    client c(port);
    ASSERT_EQ(c.call(0xE7, {{0, 1}}, disk_request(160 * 1024, "games/blank.dsk")).command, ack);
    EXPECT_EQ(fs::file_size(sd / "games" / "blank.dsk"), 160u * 1024);
    // The first case names the disk just created, which must not be overwritten. The others leave
    // the host by path or by link, or ask for a size of zero or one that is too large.
    for (const auto& bad : {disk_request(1024, "games/blank.dsk"), disk_request(1024, "../escape.dsk"),
                            disk_request(1024, "outside/escape.dsk"), disk_request(0, "zero.dsk"),
                            disk_request(64u * 1024 * 1024, "huge.dsk")}) {
        EXPECT_EQ(c.call(0xE7, {{0, 1}}, bad).command, refuse);
    }
    EXPECT_EQ(c.call(0xE7, {{3, 1}}, disk_request(1024, "x.dsk")).command, refuse);  // host 3 not mounted
    // This is where "../escape.dsk" would land when taken from the SD folder.
    EXPECT_FALSE(fs::exists(root / "escape.dsk"));

    bytes hosts(host_table_bytes, 0);
    std::memcpy(hosts.data() + 32, "data", 4);
    ASSERT_EQ(c.call(0xF3, {}, hosts).command, ack);
    ASSERT_EQ(c.call(0xF9, {{1, 1}}).command, ack);
    // Source and destination are separated by a NUL, each relative to its own host: the source to
    // host 0, the destination to host 1, whose folder already contains "more".
    const char names[] = "small.rom\0more/copy.rom";
    ASSERT_EQ(c.call(0xD8, {{0, 1}, {1, 1}}, bytes(names, names + sizeof names)).command, ack);
    EXPECT_EQ(fs::file_size(root / "data" / "more" / "copy.rom"), 24u * 1024);
    struct bad_copy {
        const char* what;
        std::string payload;
    };
    // The lengths are spelled out because a string built from a literal alone would stop at the
    // inner NUL. "nothing.rom", a NUL and "x.rom" make 11 + 1 + 5 = 17.
    for (const auto& bad : {bad_copy{"missing source", std::string("nothing.rom\0x.rom", 17)},
                            bad_copy{"parent", std::string("small.rom\0../../x.rom", 21)},
                            bad_copy{"absolute", std::string("/etc/passwd\0x.rom", 17)},
                            bad_copy{"no destination", std::string("small.rom")}}) {
        EXPECT_EQ(c.call(0xD8, {{0, 1}, {1, 1}}, bytes(bad.payload.begin(), bad.payload.end())).command, refuse)
            << bad.what;
    }
    // From the data folder, "../../x.rom" climbs past root to its parent, so that is where a stray
    // copy would appear.
    EXPECT_FALSE(fs::exists(root.parent_path() / "x.rom"));
}

// Network units answer on their own device number, 0x71, instead of the adapter's. The text is
// sent at its exact length, so a terminator goes along only when the caller puts one in the
// string.
reply unit_call(client& c, uint8_t command, std::vector<korvbus_param> params = {}, const std::string& data = "") {
    c.send_packet(0x71, command, params, bytes(data.begin(), data.end()));
    return c.read();
}

TEST_F(RuntimeTest, NetworkUnitsOpenReadWriteAndSeekFilesByUrl) {
    client c(port);
    EXPECT_EQ(unit_call(c, 0x52, {{10, 2}}).command, refuse);  // nothing open
    // The 17 bytes are the 16 characters and a trailing NUL. Both the NUL and the doubled slash
    // are accepted in a URL.
    ASSERT_EQ(unit_call(c, 0x4F, {{4, 1}, {0, 1}}, std::string("N:SD://notes.txt\0", 17)).command, ack);
    // A status holds the number of bytes waiting, low byte first, a flag for an open unit and a
    // result code, here 1 for success.
    EXPECT_EQ(unit_call(c, 0x53).payload, (bytes{2, 0, 1, 1}));
    reply data = unit_call(c, 0x52, {{100, 2}});
    EXPECT_EQ(data.device, 0x71);
    EXPECT_EQ(data.payload, (bytes{'h', 'i'}));
    EXPECT_EQ(unit_call(c, 0x53).payload, (bytes{0, 0, 1, 136}));  // end of data
    // Seeking also works after the end has been reached: position 1 of "hi" leaves just the "i" to
    // read.
    ASSERT_EQ(unit_call(c, 0x25, {{1, 4}}).command, ack);
    EXPECT_EQ(unit_call(c, 0x52, {{100, 2}}).payload, (bytes{'i'}));
    EXPECT_EQ(unit_call(c, 0x57, {{1, 2}}, "x").command, refuse);  // opened for reading

    // Mode 8 opens for writing and creates the file. The URL shows that the leading "N:" may be
    // left out and that the host name ignores case.
    ASSERT_EQ(unit_call(c, 0x4F, {{8, 1}, {0, 1}}, "sd:games/new.txt").command, ack);
    EXPECT_EQ(unit_call(c, 0x57, {{5, 2}}, "hello").command, ack);
    // The unit is closed before the file is opened for checking, so the written bytes are in it by
    // then.
    EXPECT_EQ(unit_call(c, 0x43).command, ack);
    std::ifstream written(sd / "games" / "new.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "hello");

    // In turn: climbing out, going through the link, an unsupported scheme, a missing file, a host
    // that is not mounted, and a folder opened as a file.
    for (const char* url : {"N:SD:/../escape.txt", "N:SD:/outside/passwd", "N:GOPHER://example/x", "N:SD:/missing.txt",
                            "N:HOST3:/x.txt", "N:SD:/games"}) {
        EXPECT_EQ(unit_call(c, 0x4F, {{4, 1}, {0, 1}}, url).command, refuse) << url;
    }

    EXPECT_EQ(unit_call(c, 0x2A, {}, "N:SD:/made").command, ack);
    EXPECT_TRUE(fs::is_directory(sd / "made"));
    EXPECT_EQ(unit_call(c, 0x2B, {}, "N:SD:/made").command, ack);
    EXPECT_EQ(unit_call(c, 0x21, {}, "N:SD:/games/new.txt").command, ack);
    EXPECT_FALSE(fs::exists(sd / "games" / "new.txt"));
    EXPECT_EQ(unit_call(c, 0x21, {}, "N:SD:/outside/passwd").command, refuse);
}

// Sets a file's or folder's modification time to a local date and time.
void set_local_time(const fs::path& path, int year, int month, int day, int hour, int minute) {
    struct tm when {};
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    // -1 lets mktime() work out whether daylight saving applies on that date, so the hour stays as
    // given in any time zone.
    when.tm_isdst = -1;
    timeval times[2] = {{mktime(&when), 0}, {mktime(&when), 0}};
    // lutimes() sets the time of the path itself and does not follow a symbolic link.
    ASSERT_EQ(lutimes(path.c_str(), times), 0);
}

std::string text_of(const reply& r) {
    return std::string(r.payload.begin(), r.payload.end());
}

TEST_F(RuntimeTest, NetworkUnitsListFoldersInDosLines) {
    fs::path folder = sd / "listing";
    fs::create_directories(folder / "v1.2");
    write_file(folder / "notes.txt", {'h', 'i'});
    write_file(folder / "README", bytes(1234));
    // An extension longer than three characters does not fit its column, so the whole name is
    // shown in the name column and the extension stays blank.
    write_file(folder / "archive.longextension", bytes(7));
    // This file, the name with a space and the link that leads out of the host are all absent from
    // the expected listing.
    write_file(folder / ".hidden", {});
    write_file(folder / "two words.txt", {});
    fs::create_symlink("/etc/hostname", folder / "escape.txt");
    // This link stays inside the host, so it is listed with the size and time of the file it
    // points to.
    fs::create_symlink("notes.txt", folder / "link.txt");
    set_local_time(folder / "v1.2", 2024, 3, 15, 14, 30);
    // Five past midnight must be shown as 12:05a, and noon, set on the next file, as 12:00p; these
    // are the two hours a 12-hour clock easily gets wrong.
    set_local_time(folder / "notes.txt", 2024, 3, 15, 0, 5);
    set_local_time(folder / "README", 1999, 12, 31, 12, 0);
    set_local_time(folder / "archive.longextension", 1970, 1, 2, 9, 7);  // before DOS dates: shown as 1980

    client c(port);
    ASSERT_EQ(unit_call(c, 0x4F, {{6, 1}, {0, 1}}, "N:SD://listing/.").command, ack);
    // Columns: name (8, or longer), extension (3), size or <DIR> (10, right-aligned), mm-dd-yy, h:mm (2-digit hour
    // field, 12-hour) and a/p.
    const std::string expected =
        "v1       2        <DIR> 03-15-24  2:30p\n"
        "README             1234 12-31-99 12:00p\n"
        "archive.longextension              7 01-02-80  9:07a\n"
        "link     txt          2 03-15-24 12:05a\n"
        "notes    txt          2 03-15-24 12:05a\n";
    // Four lines of 40 bytes and one of 53 make 213. That fits in the low byte of the count, so
    // the high byte is 0.
    EXPECT_EQ(unit_call(c, 0x53).payload, (bytes{static_cast<uint8_t>(expected.size()), 0, 1, 1}));
    std::string listing;
    // Reads of 50 bytes cut across lines, giving four full parts and one of 13. A refusal or an
    // empty part ends the loop.
    for (reply part; (part = unit_call(c, 0x52, {{50, 2}})).command == ack && !part.payload.empty();)
        listing += text_of(part);
    EXPECT_EQ(listing, expected);
    EXPECT_EQ(unit_call(c, 0x53).payload, (bytes{0, 0, 1, 136}));
    ASSERT_EQ(unit_call(c, 0x25, {{0, 4}}).command, ack);  // back to the start
    EXPECT_EQ(text_of(unit_call(c, 0x52, {{2, 2}})), "v1");
    EXPECT_EQ(unit_call(c, 0x57, {{1, 2}}, "x").command, refuse);

    // The host folder itself, an empty folder, and what is not a listable folder.
    ASSERT_EQ(unit_call(c, 0x4F, {{6, 1}, {0, 1}}, "N:SD:").command, ack);
    EXPECT_EQ(text_of(unit_call(c, 0x52, {{378, 2}})).substr(0, 6), "games ");
    ASSERT_EQ(unit_call(c, 0x4F, {{6, 1}, {0, 1}}, "N:SD:/listing/v1.2/.").command, ack);
    // An empty folder opens normally but is at the end of its data from the start.
    EXPECT_EQ(unit_call(c, 0x53).payload, (bytes{0, 0, 1, 136}));
    // "N:SD:/../SD" would lead back to the same folder, yet it is refused because it climbs above
    // the host on the way.
    for (const char* url : {"N:SD:/notes.txt", "N:SD:/missing", "N:SD:/outside", "N:SD:/../SD", "N:HOST3:/"}) {
        EXPECT_EQ(unit_call(c, 0x4F, {{6, 1}, {0, 1}}, url).command, refuse) << url;
    }
}

TEST_F(RuntimeTest, NetworkUnitsKeepAPrefixCredentialsAndTheLastResult) {
    client c(port);
    auto prefix = [&] {
        reply r = unit_call(c, 0x30);
        // A fatal assertion cannot be used in a lambda that returns a value, so a wrong size is
        // only recorded.
        EXPECT_EQ(r.payload.size(), 256u);
        return std::string(reinterpret_cast<const char*>(r.payload.data()));
    };
    auto last_result = [&] { return unit_call(c, 0x53).payload; };
    EXPECT_EQ(prefix(), "");
    EXPECT_EQ(unit_call(c, 0x4F, {{4, 1}, {0, 1}}, "a.col").command, refuse);  // relative with no prefix
    // A refused open leaves the unit closed, so the third byte is 0, while the last byte keeps the
    // reason for the refusal.
    EXPECT_EQ(last_result(), (bytes{0, 0, 0, 165}));

    ASSERT_EQ(unit_call(c, 0x2C, {}, "N:SD://games").command, ack);
    // The prefix is stored in one form, without "N:", with a single slash after the host and one
    // at the end, so a relative name can simply be appended.
    EXPECT_EQ(prefix(), "SD:/games/");
    ASSERT_EQ(unit_call(c, 0x4F, {{4, 1}, {0, 1}}, "N:a.col").command, ack);
    // The name resolves to games/a.col, whose 100 bytes are the count reported.
    EXPECT_EQ(unit_call(c, 0x53).payload, (bytes{100, 0, 1, 1}));
    ASSERT_EQ(unit_call(c, 0x43).command, ack);
    EXPECT_EQ(prefix(), "SD:/games/");                                           // kept across CLOSE
    ASSERT_EQ(unit_call(c, 0x4F, {{4, 1}, {0, 1}}, "/notes.txt").command, ack);  // the prefix's host folder
    EXPECT_EQ(text_of(unit_call(c, 0x52, {{10, 2}})), "hi");
    // From "games" this would still be inside the host, but an open refuses ".." where setting the
    // prefix accepts it.
    EXPECT_EQ(unit_call(c, 0x4F, {{4, 1}, {0, 1}}, "../notes.txt").command, refuse);
    ASSERT_EQ(unit_call(c, 0x43).command, ack);

    // ".." climbs in SET PREFIX but never above the host folder; a folder that is missing or leads out is refused
    // and leaves the prefix as it was.
    ASSERT_EQ(unit_call(c, 0x2C, {}, "..").command, ack);
    EXPECT_EQ(prefix(), "SD:/");
    ASSERT_EQ(unit_call(c, 0x2C, {}, "../..").command, ack);
    EXPECT_EQ(prefix(), "SD:/");
    ASSERT_EQ(unit_call(c, 0x2C, {}, "games").command, ack);
    for (const char* bad : {"missing", "/notes.txt", "/outside", "N:HOST3:/", "GOPHER://x/y"}) {
        EXPECT_EQ(unit_call(c, 0x2C, {}, bad).command, refuse) << bad;
        EXPECT_EQ(prefix(), "SD:/games/") << bad;
    }
    EXPECT_EQ(unit_call(c, 0x2C, {}, "").command, ack);  // an empty prefix clears it
    EXPECT_EQ(prefix(), "");

    // Login and password are kept, not checked: a local folder has no accounts.
    EXPECT_EQ(unit_call(c, 0xFD, {}, std::string("ann\0", 4)).command, ack);
    // This fills 256 bytes and has no terminator, which is accepted too.
    EXPECT_EQ(unit_call(c, 0xFE, {}, std::string(256, 'p')).command, ack);
    EXPECT_EQ(unit_call(c, 0x4F, {{4, 1}, {0, 1}}, "N:SD:/notes.txt").command, ack);
    ASSERT_EQ(unit_call(c, 0x43).command, ack);

    // The STATUS after a path operation tells how it went, even while the unit holds a listing; the one after that
    // is the listing's again.
    ASSERT_EQ(unit_call(c, 0x4F, {{6, 1}, {0, 1}}, "N:SD:/games").command, ack);
    const bytes listing_status = last_result();
    ASSERT_EQ(listing_status.size(), 4u);
    EXPECT_GT(listing_status[0], 0);
    // The order matters: the folder is created first, so creating it again fails, and it is
    // removed only after the failed delete inside it. "games" cannot be removed because it still
    // holds a.col.
    struct {
        uint8_t command;
        const char* url;
        uint8_t answer, result;
    } operations[] = {
        {0x2A, "N:SD:/made", ack, 1},
        {0x2A, "N:SD:/made", refuse, 144},
        {0x21, "N:SD:/made/none.txt", refuse, 170},
        {0x2B, "N:SD:/games", refuse, 144},
        {0x2B, "N:SD:/made", ack, 1},
        {0x21, "N:SD:/../x", refuse, 165},
    };
    for (const auto& op : operations) {
        EXPECT_EQ(unit_call(c, op.command, {}, op.url).command, op.answer) << op.url;
        // Reading the status uses up the operation's result, so the two calls in a row have to be
        // compared in this order.
        EXPECT_EQ(last_result(), (bytes{0, 0, 1, op.result})) << op.url;
        EXPECT_EQ(last_result(), listing_status) << op.url;
    }
}

}  // namespace
