// Network units on real servers: the runtime started on free loopback ports and driven over KorvBus while the tests'
// own servers run beside it — the project's HTTP(S) server (tests/servers/http_server.py, with uploads, basic
// authentication, TLS and a path that goes silent mid-transfer), pyftpdlib with a user and password, and OpenSSH's
// sshd with keys made for the run. Files go up and come back byte for byte, folders are listed and changed, and every
// failure ends with its own result code, leaves nothing half-written and holds up no other connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "runtime/korvane_runtime.h"
#include "tests/support/runtime_client.h"
#include "tests/support/test_servers.h"

namespace fs = std::filesystem;
using runtime_test::bytes;
using runtime_test::client;
using runtime_test::reply;

namespace {

constexpr uint8_t ack = 0x06;
constexpr uint8_t refuse = 0x15;
constexpr uint8_t unit = 0x71;
constexpr uint8_t open_read = 4, open_directory = 6, open_write = 8, open_read_write = 12;

// Servers shared by the tests of this file (started once; each test starts its own runtime).
using servers = test_servers::loopback_servers;
servers* shared = nullptr;

std::string patterned(size_t length) {
    std::string text(length, '\0');
    for (size_t i = 0; i < length; ++i)
        text[i] = static_cast<char>(i * 7 + i / 251);
    return text;
}

class UrlUnits : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shared = new servers;
        shared->start();
    }
    static void TearDownTestSuite() {
        shared->stop();
        delete shared;
        shared = nullptr;
    }

    void SetUp() override {
        if (!shared->skip.empty()) GTEST_SKIP() << shared->skip;
        char name[] = "/tmp/kz_url_runtime_XXXXXX";
        root = mkdtemp(name);
        port = runtime_test::free_port();
        setenv("KORVANE_WEBUI_BIND", ("127.0.0.1:" + std::to_string(runtime_test::free_port())).c_str(), 1);
        setenv("KORVANE_NET_STALL_SECONDS", "2", 1);
        shared->set_environment();
        ASSERT_NE(korvane_desktop_start_runtime(root.c_str(), nullptr, nullptr, nullptr, port), 0)
            << korvane_desktop_last_error_message();
    }
    void TearDown() override {
        korvane_desktop_stop_runtime();
        servers::clear_environment();
        if (!root.empty()) fs::remove_all(root);
    }

    fs::path root;
    int port = 0;
};

reply unit_call(client& c, uint8_t command, std::vector<korvbus_param> params = {}, const std::string& data = "") {
    return c.call_device(unit, command, std::move(params), bytes(data.begin(), data.end()), 30000);
}

uint8_t open_url(client& c, uint8_t mode, const std::string& url) {
    return unit_call(c, 0x4F, {{mode, 1}, {0, 1}}, url).command;
}

// STATUS: bytes waiting, connected, result.
bytes status(client& c) {
    return unit_call(c, 0x53).payload;
}
uint8_t result_of(client& c) {
    bytes got = status(c);
    return got.size() == 4 ? got[3] : 0;
}

void login(client& c, const std::string& user, const std::string& password) {
    ASSERT_EQ(unit_call(c, 0xFD, {}, user + '\0').command, ack);
    ASSERT_EQ(unit_call(c, 0xFE, {}, password + '\0').command, ack);
}

std::string read_all(client& c) {
    std::string text;
    for (reply part; (part = unit_call(c, 0x52, {{378, 2}})).command == ack && !part.payload.empty();)
        text.append(part.payload.begin(), part.payload.end());
    return text;
}

uint8_t write_all(client& c, const std::string& data) {
    for (size_t at = 0; at < data.size(); at += 300) {
        std::string block = data.substr(at, 300);
        uint8_t got = unit_call(c, 0x57, {{static_cast<uint32_t>(block.size()), 2}}, block).command;
        if (got != ack) return got;
    }
    return ack;
}

// Names in a folder, hidden ones too: what a test leaves on a server.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

struct protocol {
    const char* name;
    std::string url;  // the server's folder the tests use
    fs::path folder;  // the same folder on disk
    std::string user, password;  // the login, when the server wants one
};

std::vector<protocol> writable_protocols() {
    return {{"http", shared->http_url(), shared->http_root(), "", ""},
            {"https", shared->https_url(), shared->http_root(), "ann", "secret"},
            {"ftp", shared->ftp_url(), shared->ftp_root(), "ann", "secret"},
            {"sftp", shared->sftp_url(), shared->sftp_root(), shared->ssh.user, ""}};
}

}  // namespace

TEST_F(UrlUnits, FilesGoUpAndComeBackByteForByteOnEveryProtocol) {
    for (const protocol& p : writable_protocols()) {
        client c(port);
        login(c, p.user, p.password);
        for (size_t size : {0, 255, 256, 8192, 20000}) {
            SCOPED_TRACE(std::string(p.name) + " " + std::to_string(size));
            std::string data = patterned(size);
            std::string url = "N:" + p.url + "copy.bin";
            ASSERT_EQ(open_url(c, open_write, url), ack);
            EXPECT_EQ(status(c), (bytes{0, 0, 1, 1}));
            ASSERT_EQ(write_all(c, data), ack);
            ASSERT_EQ(unit_call(c, 0x43).command, ack);
            EXPECT_EQ(test_servers::file_text(p.folder / "copy.bin"), data);
            EXPECT_EQ(names_in(p.folder), (std::vector<std::string>{"copy.bin"}));  // no temporary left

            ASSERT_EQ(open_url(c, open_read, url), ack);
            bytes waiting = status(c);
            EXPECT_EQ(waiting[0] | waiting[1] << 8, static_cast<int>(size));
            EXPECT_EQ(waiting[3], size == 0 ? 136 : 1);
            EXPECT_EQ(read_all(c), data);
            EXPECT_EQ(status(c), (bytes{0, 0, 1, 136}));
            if (size >= 256) {
                ASSERT_EQ(unit_call(c, 0x25, {{250, 4}}).command, ack);
                reply part = unit_call(c, 0x52, {{6, 2}});
                EXPECT_EQ(std::string(part.payload.begin(), part.payload.end()), data.substr(250, 6));
            }
            EXPECT_EQ(unit_call(c, 0x57, {{1, 2}}, "x").command, refuse);  // opened for reading
            ASSERT_EQ(unit_call(c, 0x43).command, ack);
        }
        // Read-write: the file comes down, changes in place and goes back up at CLOSE.
        ASSERT_EQ(open_url(c, open_read_write, "N:" + p.url + "copy.bin"), ack);
        ASSERT_EQ(unit_call(c, 0x25, {{2, 4}}).command, ack);
        ASSERT_EQ(write_all(c, "ZZ"), ack);
        ASSERT_EQ(unit_call(c, 0x43).command, ack);
        std::string changed = patterned(20000);
        changed.replace(2, 2, "ZZ");
        EXPECT_EQ(test_servers::file_text(p.folder / "copy.bin"), changed) << p.name;
        fs::remove(p.folder / "copy.bin");
    }
}

TEST_F(UrlUnits, FtpAndSftpFoldersListChangeAndServeAsAPrefix) {
    for (const protocol& p : writable_protocols()) {
        if (std::string(p.name) == "http" || std::string(p.name) == "https") continue;
        SCOPED_TRACE(p.name);
        fs::create_directories(p.folder / "games" / "old");
        std::ofstream(p.folder / "games" / "pac.rom") << patterned(1234);
        std::ofstream(p.folder / "games" / "README") << "hi";
        std::ofstream(p.folder / "games" / ".hidden") << "x";
        client c(port);
        login(c, p.user, p.password);
        ASSERT_EQ(open_url(c, open_directory, "N:" + p.url + "games/."), ack);
        std::string listing = read_all(c);
        // Folder first, then files by name; the dates are the files' own (today's), not checked here.
        ASSERT_EQ(std::count(listing.begin(), listing.end(), '\n'), 3) << listing;
        EXPECT_EQ(listing.substr(0, 24), "old               <DIR> ");
        EXPECT_NE(listing.find("\nREADME                2 "), std::string::npos) << listing;
        EXPECT_NE(listing.find("\npac      rom       1234 "), std::string::npos) << listing;
        EXPECT_EQ(status(c), (bytes{0, 0, 1, 136}));

        // Path operations report through the STATUS that follows, as the local folders do.
        EXPECT_EQ(unit_call(c, 0x2A, {}, "N:" + p.url + "games/new").command, ack);
        EXPECT_TRUE(fs::is_directory(p.folder / "games" / "new"));
        EXPECT_EQ(unit_call(c, 0x2A, {}, "N:" + p.url + "games/new").command, refuse);
        EXPECT_EQ(result_of(c), 144);
        EXPECT_EQ(unit_call(c, 0x2B, {}, "N:" + p.url + "games/new").command, ack);
        EXPECT_EQ(result_of(c), 1);
        EXPECT_FALSE(fs::exists(p.folder / "games" / "new"));
        EXPECT_EQ(unit_call(c, 0x2B, {}, "N:" + p.url + "games").command, refuse);  // not empty
        EXPECT_EQ(unit_call(c, 0x21, {}, "N:" + p.url + "games/README").command, ack);
        EXPECT_FALSE(fs::exists(p.folder / "games" / "README"));
        EXPECT_EQ(unit_call(c, 0x21, {}, "N:" + p.url + "games/../../etc/passwd").command, refuse);
        EXPECT_EQ(result_of(c), 165);

        // A server prefix: relative URLs start there, ".." climbs, GET PREFIX tells it back.
        ASSERT_EQ(unit_call(c, 0x2C, {}, "N:" + p.url + "games/old").command, ack);
        ASSERT_EQ(unit_call(c, 0x2C, {}, "..").command, ack);
        reply prefix = unit_call(c, 0x30);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(prefix.payload.data())), p.url + "games/");
        ASSERT_EQ(open_url(c, open_read, "pac.rom"), ack);
        EXPECT_EQ(read_all(c), patterned(1234));
        ASSERT_EQ(open_url(c, open_read, "N:SD:/"), refuse);  // a local URL still means the local host
        EXPECT_EQ(unit_call(c, 0x2C, {}, "").command, ack);
        fs::remove_all(p.folder / "games");
    }

    // HTTP has deletes but no folders to list or change.
    std::ofstream(shared->http_root() / "gone.txt") << "x";
    client c(port);
    EXPECT_EQ(unit_call(c, 0x21, {}, "N:" + shared->http_url() + "gone.txt").command, ack);
    EXPECT_FALSE(fs::exists(shared->http_root() / "gone.txt"));
    EXPECT_EQ(open_url(c, open_directory, "N:" + shared->http_url()), refuse);
    EXPECT_EQ(result_of(c), 146);
    EXPECT_EQ(unit_call(c, 0x2A, {}, "N:" + shared->http_url() + "dir").command, refuse);
    EXPECT_EQ(result_of(c), 146);
}

TEST_F(UrlUnits, FailuresEndWithTheirOwnResultAndLeaveNothingHalfWritten) {
    std::string http = shared->http_url(), https = shared->https_url(), ftp = shared->ftp_url(),
                sftp = shared->sftp_url();
    std::string nobody = "HTTP://127.0.0.1:" + std::to_string(runtime_test::free_port()) + "/x";
    fs::path empty_known_hosts = shared->dir / "empty_known_hosts";
    std::ofstream(empty_known_hosts) << "";
    struct failure {
        const char* what;
        uint8_t mode;
        std::string url;
        std::string user, password;
        const char* variable;  // an environment variable set for this case only
        std::string value;
        uint8_t result;
    };
    const failure cases[] = {
        {"http 404", open_read, http + "missing.bin", "", "", nullptr, "", 170},
        {"ftp missing file", open_read, ftp + "missing.bin", "ann", "secret", nullptr, "", 170},
        {"sftp missing file", open_read, sftp + "missing.bin", shared->ssh.user, "", nullptr, "", 170},
        {"ftp wrong password, read", open_read, ftp + "x.bin", "ann", "wrong", nullptr, "", 212},
        {"ftp wrong password, write", open_write, ftp + "x.bin", "ann", "wrong", nullptr, "", 212},
        {"ftp wrong password, listing", open_directory, ftp, "ann", "wrong", nullptr, "", 212},
        {"ftp password in the URL, wrong", open_read, "FTP://ann:wrong@" + ftp.substr(6) + "x.bin", "", "", nullptr, "", 212},
        {"https wrong password", open_read, https + "x.bin", "ann", "wrong", nullptr, "", 212},
        {"https certificate not trusted", open_read, https + "x.bin", "ann", "secret", "KORVANE_CA_FILE", "", 213},
        {"sftp host key not known", open_read, sftp + "x.bin", shared->ssh.user, "", "KORVANE_SSH_KNOWN_HOSTS",
         empty_known_hosts.string(), 213},
        {"nothing listens", open_read, nobody, "", "", nullptr, "", 200},
        {"server goes silent mid-transfer", open_read, http + "stall/x.bin", "", "", nullptr, "", 138},
        {"not a server URL", open_read, "GOPHER://127.0.0.1/x", "", "", nullptr, "", 165},
        {"a folder of its own", open_read, ftp, "ann", "secret", nullptr, "", 165},
    };
    for (const failure& f : cases) {
        SCOPED_TRACE(f.what);
        std::string kept = f.variable ? std::getenv(f.variable) : "";
        if (f.variable) setenv(f.variable, f.value.c_str(), 1);
        client c(port);
        login(c, f.user, f.password);
        EXPECT_EQ(open_url(c, f.mode, "N:" + f.url), refuse);
        EXPECT_EQ(status(c), (bytes{0, 0, 0, f.result}));
        if (f.variable) setenv(f.variable, kept.c_str(), 1);
    }

    // An upload the server stops taking fails at CLOSE and leaves no file; one whose last step fails (the name is a
    // folder there) leaves the folder and no temporary beside it.
    client c(port);
    ASSERT_EQ(open_url(c, open_write, "N:" + http + "stall/up.bin"), ack);
    ASSERT_EQ(write_all(c, patterned(5000)), ack);
    EXPECT_EQ(unit_call(c, 0x43).command, refuse);
    EXPECT_EQ(result_of(c), 138);
    EXPECT_FALSE(fs::exists(shared->http_root() / "stall"));
    for (const protocol& p : writable_protocols()) {
        SCOPED_TRACE(p.name);
        fs::create_directories(p.folder / "taken");
        login(c, p.user, p.password);
        ASSERT_EQ(open_url(c, open_write, "N:" + p.url + "taken"), ack);
        ASSERT_EQ(write_all(c, "data"), ack);
        EXPECT_EQ(unit_call(c, 0x43).command, refuse);
        EXPECT_NE(result_of(c), 1);
        EXPECT_TRUE(fs::is_directory(p.folder / "taken"));
        EXPECT_EQ(names_in(p.folder), (std::vector<std::string>{"taken"}));
        fs::remove_all(p.folder / "taken");
    }

    // The passwords reached no log line.
    char log[16384];
    korvane_desktop_copy_recent_log(log, sizeof log);
    EXPECT_NE(std::string(log).find("failed"), std::string::npos);
    EXPECT_EQ(std::string(log).find("secret"), std::string::npos);
    EXPECT_EQ(std::string(log).find("wrong"), std::string::npos);
}

TEST_F(UrlUnits, ASilentServerHoldsUpNoOtherConnectionAndStopEndsItAtOnce) {
    setenv("KORVANE_NET_STALL_SECONDS", "60", 1);
    client stalled(port);
    std::atomic<bool> answered{false};
    std::thread transfer([&] {
        open_url(stalled, open_read, "N:" + shared->http_url() + "stall/x.bin");
        answered = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    client other(port);
    std::ofstream(shared->http_root() / "other.txt") << "fine";
    ASSERT_EQ(open_url(other, open_read, "N:" + shared->http_url() + "other.txt"), ack);
    EXPECT_EQ(read_all(other), "fine");
    EXPECT_FALSE(answered.load());

    auto before = std::chrono::steady_clock::now();
    korvane_desktop_stop_runtime();
    auto took = std::chrono::steady_clock::now() - before;
    transfer.join();
    EXPECT_LT(took, std::chrono::seconds(5));  // against the 60 s the transfer would otherwise wait
    fs::remove(shared->http_root() / "other.txt");
}

TEST_F(UrlUnits, AServerHostSlotIsBrowsedAndBootsACartridgeWithAPasswordKeptOutOfEveryFile) {
    fs::path games = shared->ftp_root() / "g";
    fs::create_directories(games / "sub");
    std::string image = patterned(64 * 1024);
    std::ofstream(games / "Mega [megacart].rom") << image;
    std::ofstream(games / "a.rom") << "a";
    std::ofstream(games / "notes.txt") << "n";
    // The password lives in the user's netrc beside the runtime's data, never in the slot.
    std::ofstream(root / "data" / "netrc") << "machine 127.0.0.1 login ann password secret\n";
    std::string slot = "ftp://ann@127.0.0.1:" + std::to_string(shared->ftp.port) + "/g";
    client c(port);
    auto host_table = [](const std::string& name) {
        bytes table(8 * 32, 0);
        std::memcpy(table.data() + 32, name.data(), name.size());
        return table;
    };
    EXPECT_EQ(c.call(0xF3, {}, host_table("ftp://a:b@h/g")).command, refuse);  // no passwords in a slot
    ASSERT_EQ(c.call(0xF3, {}, host_table(slot)).command, ack);
    ASSERT_EQ(c.call(0xF9, {{1, 1}}).command, ack);

    std::string filter = std::string("\0*.rom", 7);
    ASSERT_EQ(c.call(0xF7, {{1, 1}}, bytes(filter.begin(), filter.end())).command, ack);
    reply names = c.call(0xF6, {{36, 1}, {10, 1}});
    EXPECT_EQ(std::string(names.payload.begin(), names.payload.end()),
              std::string("sub/\0a.rom\0Mega [megacart].rom\0", 31));

    // An HTTP(S) slot lists what the server's own folder page links to.
    fs::create_directories(shared->http_root() / "hs" / "sub");
    std::ofstream(shared->http_root() / "hs" / "b 2.rom") << "b";
    std::ofstream(shared->http_root() / "hs" / "b10.rom") << "b";
    std::ofstream(shared->http_root() / "hs" / "readme.txt") << "r";
    bytes two_slots = host_table(slot);
    std::string web = "http://127.0.0.1:" + std::to_string(shared->http.port) + "/hs";
    std::memcpy(two_slots.data() + 64, web.data(), web.size());
    ASSERT_EQ(c.call(0xF3, {}, two_slots).command, ack);
    ASSERT_EQ(c.call(0xF9, {{1, 1}}).command, ack);
    ASSERT_EQ(c.call(0xF9, {{2, 1}}).command, ack);
    ASSERT_EQ(c.call(0xF7, {{2, 1}}, bytes(filter.begin(), filter.end())).command, ack);
    names = c.call(0xF6, {{36, 1}, {10, 1}});
    EXPECT_EQ(std::string(names.payload.begin(), names.payload.end()), std::string("sub/\0b 2.rom\0b10.rom\0", 21));
    fs::remove_all(shared->http_root() / "hs");

    // Boot: device slot 0 names the image on host 1; it comes down, then streams with its mapper.
    bytes devices(8 * 38, 0);
    for (int i = 0; i < 8; ++i)
        devices[i * 38] = 0xFF;
    devices[0] = 1;
    devices[1] = 1;
    std::memcpy(devices.data() + 2, "Mega [megacart].rom", 19);
    ASSERT_EQ(c.call(0xF1, {}, devices).command, ack);
    c.send_request(0x70, 0xF8, {{0, 1}, {1, 1}});  // the stream's messages come before the reply
    bytes streamed, config;
    int stream = -1;
    reply message;
    while ((message = c.read(10000)).ok && message.device == 0xFF) {
        if (message.command == 0x4F) stream = message.payload.at(0);
        bytes& into = stream == 1 ? config : streamed;
        if (message.command == 0x57) into.insert(into.end(), message.payload.begin(), message.payload.end());
        c.send_request(0xFF, ack);  // taken, as the cartridge's mailbox answers
    }
    EXPECT_EQ(message.command, ack);
    EXPECT_EQ(std::string(config.begin(), config.end()), "mapper=megacart\n");
    EXPECT_TRUE(std::string(streamed.begin(), streamed.end()) == image);

    // The slot is saved without a password; the runtime never wrote one anywhere in its tree.
    std::string saved = test_servers::file_text(root / "kvconfig.ini");
    EXPECT_NE(saved.find(slot), std::string::npos);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && entry.path().filename() != "netrc") {
            EXPECT_EQ(test_servers::file_text(entry.path()).find("secret"), std::string::npos) << entry.path();
        }
    }
    fs::remove_all(games);
}
