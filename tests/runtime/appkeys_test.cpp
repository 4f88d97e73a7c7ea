// Application keys, CONFIG BOOT and the listing order through the real runtime on a free loopback port: a scratch
// runtime tree per test, requests sent as the CONFIG client and cartridges send them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "runtime/korvane_runtime.h"
#include "support/runtime_client.h"

namespace fs = std::filesystem;
using runtime_test::bytes;
using runtime_test::client;

namespace {

constexpr uint8_t ack = 0x06;
constexpr uint8_t refuse = 0x15;
constexpr uint8_t config_boot = 0xD9;
constexpr uint8_t close_appkey = 0xDB;
constexpr uint8_t open_appkey = 0xDC;
constexpr uint8_t read_appkey = 0xDD;
constexpr uint8_t write_appkey = 0xDE;

bytes text_bytes(const std::string& text) {
    return bytes(text.begin(), text.end());
}

// A file that cannot be opened reads as "", the same as an empty one, so a removed key has to be
// checked with fs::exists.
std::string read_text(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Each pair is a value and its width in bytes. These three numbers address a key directly; an open
// needs the mode as a fourth.
std::vector<korvbus_param> key_params(uint32_t creator, uint32_t application, uint32_t key) {
    return {{creator, 2}, {application, 1}, {key, 1}};
}

class AppKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/korvane-appkeys-XXXXXX";
        root = mkdtemp(pattern);
        fs::create_directories(root / "SD" / "games");
        std::ofstream(root / "SD" / "games" / "pong.rom", std::ios::binary) << std::string(8192, '\x55');
        std::ofstream(root / "SD" / "work.dsk", std::ios::binary) << std::string(1024, '\0');
        setenv("KORVANE_WEBUI_BIND", ("127.0.0.1:" + std::to_string(runtime_test::free_port())).c_str(), 1);
    }
    void TearDown() override {
        // The runtime has to stop before its tree is deleted, or it could still be using files
        // under root.
        korvane_desktop_stop_runtime();
        // The environment outlives the test, so a value left by the boot cases would reach the
        // next test in this process. The web address can stay, because SetUp sets it again.
        unsetenv("KORVANE_START_IN_CONFIG");
        fs::remove_all(root);
    }
    void start(const std::string& config = "[korvane]\n") {
        // The temporary stream closes at the end of this statement, so the whole file is on disk
        // before the runtime starts. Opening it also truncates the settings of an earlier start.
        std::ofstream(root / "kvconfig.ini") << config;
        port = runtime_test::free_port();
        // A failed ASSERT leaves only start(), not the test that called it, so a test that depends
        // on the runtime needs its own check, such as c.connected.
        ASSERT_NE(korvane_desktop_start_runtime(root.c_str(), nullptr, nullptr, nullptr, port), 0)
            << korvane_desktop_last_error_message();
    }
    void restart(const std::string& config) {
        // The boot cases call this with nothing running yet, so stopping must be harmless then.
        // The tree under root stays, which lets keys survive the restart.
        korvane_desktop_stop_runtime();
        start(config);
    }

    fs::path root;
    int port = 0;
};

TEST_F(AppKeyTest, KeysAreSmallFilesPerApplicationReadAndWrittenInTheirModes) {
    start();
    client c(port);
    ASSERT_TRUE(c.connected);
    EXPECT_EQ(c.call(read_appkey, key_params(0x1234, 5, 7)).command, refuse);  // no such key yet

    ASSERT_EQ(c.call(write_appkey, key_params(0x1234, 5, 7), text_bytes("HI 004200")).command, ack);
    // The file name holds the three numbers in hex, padded to their widths: 0x1234, 5 and 7 give
    // 1234-05-07. The content is the payload alone, with no header.
    EXPECT_EQ(read_text(root / "data" / "appkeys" / "1234-05-07.key"), "HI 004200");
    EXPECT_EQ(c.call(read_appkey, key_params(0x1234, 5, 7)).payload, text_bytes("HI 004200"));
    EXPECT_EQ(c.call(read_appkey, key_params(0x1234, 5, 8)).command, refuse);  // keys are separate

    // Opened for reading: reads work, writes are refused; opened for writing, the other way round.
    auto open = key_params(0x1234, 5, 7);
    open.push_back({0, 1});
    ASSERT_EQ(c.call(open_appkey, open).command, ack);
    // While a key is open, reads and writes carry no parameters and act on that key.
    EXPECT_EQ(c.call(read_appkey).payload, text_bytes("HI 004200"));
    EXPECT_EQ(c.call(write_appkey, {}, text_bytes("X")).command, refuse);
    // Mode 1 opens for writing. There is no close in between, so a second open must replace the
    // first.
    open.back().value = 1;
    ASSERT_EQ(c.call(open_appkey, open).command, ack);
    EXPECT_EQ(c.call(read_appkey).command, refuse);
    EXPECT_EQ(c.call(write_appkey, {}, text_bytes("HI 009900")).command, ack);
    EXPECT_EQ(c.call(close_appkey).command, ack);
    EXPECT_EQ(c.call(write_appkey, {}, text_bytes("late")).command, refuse);  // nothing open any more
    EXPECT_EQ(read_text(root / "data" / "appkeys" / "1234-05-07.key"), "HI 009900");

    // Bad opens: a mode that does not exist, numbers out of range, too few parameters.
    open.back().value = 2;
    EXPECT_EQ(c.call(open_appkey, open).command, refuse);
    // 0x10000 is one more than two bytes can hold, so it is sent in four to arrive uncut; the
    // other three parameters are valid, leaving the creator as the only cause of refusal.
    EXPECT_EQ(c.call(open_appkey, {{0x10000, 4}, {1, 1}, {0, 1}, {0, 1}}).command, refuse);
    EXPECT_EQ(c.call(open_appkey, key_params(1, 1, 1)).command, refuse);

    // The size limit: 256 bytes are kept, 257 refused with the key as it was.
    EXPECT_EQ(c.call(write_appkey, key_params(0x1234, 5, 7), bytes(257, 'x')).command, refuse);
    EXPECT_EQ(read_text(root / "data" / "appkeys" / "1234-05-07.key"), "HI 009900");
    EXPECT_EQ(c.call(write_appkey, key_params(0x1234, 5, 7), bytes(256, 'y')).command, ack);
    EXPECT_EQ(c.call(read_appkey, key_params(0x1234, 5, 7)).payload, bytes(256, 'y'));

    // The lobby list belongs to the user (web page); a cartridge cannot rewrite it. The server key it may.
    EXPECT_EQ(c.call(write_appkey, key_params(0x4B5A, 1, 0), text_bytes("x")).command, refuse);
    EXPECT_EQ(c.call(write_appkey, key_params(0x4B5A, 2, 0), text_bytes("127.0.0.1:6502")).command, ack);

    // Kept across a restart; an empty write removes the key.
    restart("[korvane]\n");
    // start() picked a new port, so the old client cannot be used again.
    client again(port);
    EXPECT_EQ(again.call(read_appkey, key_params(0x1234, 5, 7)).payload, bytes(256, 'y'));
    EXPECT_EQ(again.call(write_appkey, key_params(0x1234, 5, 7), {}).command, ack);
    EXPECT_FALSE(fs::exists(root / "data" / "appkeys" / "1234-05-07.key"));
    EXPECT_EQ(again.call(read_appkey, key_params(0x1234, 5, 7)).command, refuse);
}

TEST_F(AppKeyTest, ConfigBootSaysBootOnlyOnceForACartridgeInSlotOneWithBootModeOne) {
    struct boot_case {
        const char* what;
        const char* config;
        bool start_in_config;
        uint8_t first, second;  // 0 boot now, 1 show the CONFIG client
    };
    // The second row is the only one that boots; each other row changes what it depends on. Slots
    // count from 0 in the file, so device1 in the last row is slot 2 and leaves slot 1 empty.
    const boot_case cases[] = {
        {"boot mode 0", "[korvane]\nboot_mode=0\ndevice0=0,1,games/pong.rom\n", false, 1, 1},
        {"boot mode 1, a cartridge", "[korvane]\nboot_mode=1\ndevice0=0,1,games/pong.rom\n", false, 0, 1},
        {"boot mode 1, reset to CONFIG", "[korvane]\nboot_mode=1\ndevice0=0,1,games/pong.rom\n", true, 1, 1},
        {"boot mode 1, a disk image", "[korvane]\nboot_mode=1\ndevice0=0,2,work.dsk\n", false, 1, 1},
        {"boot mode 1, a missing file", "[korvane]\nboot_mode=1\ndevice0=0,1,gone.rom\n", false, 1, 1},
        {"boot mode 1, slot 1 empty", "[korvane]\nboot_mode=1\ndevice1=0,1,games/pong.rom\n", false, 1, 1},
    };
    for (const boot_case& test : cases) {
        SCOPED_TRACE(test.what);
        // Both branches set the variable, because the 1 from the third row would otherwise still
        // hold for the rows after it.
        if (test.start_in_config)
            setenv("KORVANE_START_IN_CONFIG", "1", 1);
        else
            setenv("KORVANE_START_IN_CONFIG", "0", 1);
        restart(test.config);
        client c(port);
        // Braces make a payload of one byte with this value; parentheses would make one of that
        // length, empty for 0.
        EXPECT_EQ(c.call(config_boot).payload, bytes{test.first});
        // Asked again on the same runtime, the cartridge row turns from 0 to 1: the permission to
        // boot is used up by the first answer.
        EXPECT_EQ(c.call(config_boot).payload, bytes{test.second});
    }
}

TEST_F(AppKeyTest, ListingsSortNumbersByValueAndLettersWithoutCase) {
    for (const char* name : {"test10.rom", "test2.rom", "Test3.rom", "test1.rom", "test02.rom", "b.rom", "A.rom"})
        std::ofstream(root / "SD" / name) << "x";
    start();
    client c(port);
    ASSERT_EQ(c.call(0xF7, {{0, 1}}, {'/', 0}).command, ack);
    bytes page = c.call(0xF6, {{36, 1}, {20, 1}}).payload;
    std::vector<std::string> names;
    std::string current;
    // Names arrive back to back, each ended by a zero byte. A last name without its zero would
    // never be pushed, and the comparison below would fail.
    for (uint8_t b : page) {
        if (b) {
            current.push_back(static_cast<char>(b));
        } else {
            names.push_back(current);
            current.clear();
        }
    }
    // The folder comes first. test02 and test2 have equal values and follow test1; Test3 sorts
    // among them despite its capital, and test10 comes after it because 10 is more than 3, where
    // plain text order would put it before test2.
    EXPECT_EQ(names, (std::vector<std::string>{"games/", "A.rom", "b.rom", "test1.rom", "test02.rom", "test2.rom",
                                               "Test3.rom", "test10.rom", "work.dsk"}));
}

}  // namespace
