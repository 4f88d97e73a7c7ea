// The CONFIG client end to end: the open boot ROM with no cartridge chosen starts the adapter cartridge's built-in
// CONFIG client; the adapter runtime (libkorvane.so) runs in a scratch runtime root whose SD folder holds test
// cartridges; controller presses written in the headless runner's script language browse to an image and boot it.
// The tests then see the new cartridge running (its own screen or results in RAM), the packet trace with the mount
// request and the data block channel's open, writes and close, and the cartridge device after the swap.
// A download the runtime aborts is scripted with the loopback KorvBus peer, which can send an aborting close.
//
// The screenshots in docs/config/ come from the headless runner instead (tools/config_shots.sh).
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "adapter/config_image.h"
#include "adapter/korvane_cart.h"
#include "adapter/korvtrace.h"
#include "core/adamcore.h"
#include "core/colmap.h"
#include "guest/guest_images.h"
#include "support/korvbus_peer.h"
#include "support/test_servers.h"
#include "tools/headless/input_script.h"
#ifndef KZ_NO_RUNTIME
#include "runtime/korvane_runtime.h"
#endif

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

namespace {

constexpr uint16_t NAME_TABLE_VRAM = 0x1800;
constexpr int SCREEN_COLUMNS = 32;
constexpr int SCREEN_ROWS = 24;
constexpr uint16_t SWAPPED_RESULTS = 0x7280;
constexpr uint8_t SWAPPED_DONE = 0x5A;
// The client draws errors in a capitals-only style at patterns 128-159 and bars at 160-255 (guest/config/cfg_ui.c).
constexpr char ALERT_GLYPHS[] = " ABCDEFGHIJKLMNOPQRSTUVWXYZ.:-!,";

const kz_guest_image* image_named(const char* name) {
    return kz_guest_image_find(name);
}

bytes image_bytes(const char* name) {
    const kz_guest_image* image = image_named(name);
    return image != nullptr ? bytes(image->data, image->data + image->size) : bytes{};
}

void write_file(const fs::path& path, const bytes& data) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), (std::streamsize)data.size());
}

// The packet trace as the debugger keeps it, plus a tally of every packet seen (the trace's ring keeps only the
// newest 512 entries, fewer than a megacart download makes): device and command per direction.
struct trace_sink {
    korvtrace trace;
    struct packet {
        int from_adapter, device, command;
    };
    std::vector<packet> packets;
    bytes partial[2];
    trace_sink() { korvtrace_init(&trace); }
    static void feed(void* user, int direction, const uint8_t* data, size_t count) {
        auto* sink = static_cast<trace_sink*>(user);
        korvtrace_feed(&sink->trace, direction, data, count);
        const int from_adapter = direction == KORVTRACE_SENT ? 0 : 1;
        bytes& frame = sink->partial[from_adapter];
        for (size_t i = 0; i < count; ++i) {
            if (data[i] != 0xC0) {
                frame.push_back(data[i]);
            } else if (!frame.empty()) {
                if (frame.size() >= 2) sink->packets.push_back({from_adapter, frame[0], frame[1]});
                frame.clear();
            }
        }
    }
    std::vector<korvtrace_entry> entries() const {
        std::vector<korvtrace_entry> all(KORVTRACE_RING_ENTRIES);
        all.resize(static_cast<size_t>(korvtrace_read(&trace, all.data(), KORVTRACE_RING_ENTRIES)));
        return all;
    }
    int count(int from_adapter, int device, int command) const {
        int n = 0;
        for (const packet& p : packets)
            n += p.from_adapter == from_adapter && p.device == device && p.command == command ? 1 : 0;
        return n;
    }
};

// The console with the built-in CONFIG client served by the adapter cartridge device.
class console {
public:
    explicit console(const std::string& endpoint) {
        const kz_guest_image* boot = image_named("openboot");
        if (boot == nullptr) return;
        cart_ = coleco_cart_create(nullptr, 0, endpoint.c_str());
        coleco_cart_set_trace(trace_sink::feed, &sink);
        adamcore_config config{};
        config.bios_data = boot->data;
        config.machine_kind = 1;
        machine_ = adamcore_create(&config);
        if (cart_ && machine_) adamcore_set_cart_ops(machine_, coleco_cart_ops(), cart_);
        input_controllers_init(&controllers_);
    }
    ~console() {
        coleco_cart_set_trace(nullptr, nullptr);
        if (machine_) {
            adamcore_set_cart_ops(machine_, nullptr, nullptr);
            adamcore_destroy(machine_);
        }
        coleco_cart_destroy(cart_);
    }
    bool ready() const { return cart_ != nullptr && machine_ != nullptr; }
    coleco_cart* cart() const { return cart_; }
    uint8_t peek(uint16_t address) const { return adamcore_peek(machine_, address); }

    // Presses and releases: a runner script whose frame numbers count from now.
    void play(const std::string& script) {
        std::vector<input_event> events;
        char error[128] = {};
        ASSERT_EQ(input_script_parse(script, &events, error, sizeof error), 0) << error;
        for (input_event& event : events)
            event.frame += frame_;
        events_.insert(events_.end(), events.begin(), events.end());
    }
    void run_frames(int count) {
        for (int i = 0; i < count; ++i)
            step();
    }
    template <typename done_test>
    bool run_until(done_test done, int max_frames = 600) {
        for (int i = 0; i < max_frames; ++i) {
            step();
            if (done()) return true;
        }
        return false;
    }
    // The name table as 24 lines of text, bar and alert styles turned back into plain characters.
    std::string screen() const {
        const uint8_t* names = adamcore_vdp_vram(machine_) + NAME_TABLE_VRAM;
        std::string text;
        for (int i = 0; i < SCREEN_COLUMNS * SCREEN_ROWS; ++i) {
            const uint8_t c = names[i];
            text += c >= 160 ? char(c - 128) : c >= 128 ? ALERT_GLYPHS[c - 128] : c >= 32 && c < 127 ? char(c) : ' ';
            if (i % SCREEN_COLUMNS == SCREEN_COLUMNS - 1) text += '\n';
        }
        return text;
    }
    bool shows(const std::string& text) const { return screen().find(text) != std::string::npos; }

    trace_sink sink;

private:
    void step() {
        bool changed = false;
        while (next_ < events_.size() && events_[next_].frame <= frame_) {
            input_controllers_apply(&controllers_, events_[next_++]);
            changed = true;
        }
        if (changed) {
            adamcore_set_joystick(machine_, 0, controllers_.words[0]);
            adamcore_set_joystick(machine_, 1, controllers_.words[1]);
        }
        adamcore_run_frame(machine_);
        ++frame_;
    }

    coleco_cart* cart_ = nullptr;
    adamcore* machine_ = nullptr;
    input_controllers controllers_{};
    std::vector<input_event> events_;
    size_t next_ = 0;
    int64_t frame_ = 0;
};

// "press X at +a, release at +a+4" for each control in order, 20 frames apart.
std::string presses(std::initializer_list<const char*> controls, int start = 0) {
    std::string script;
    int frame = start;
    for (const char* control : controls) {
        script += std::to_string(frame) + " press " + control + "\n";
        script += std::to_string(frame + 4) + " release " + control + "\n";
        frame += 20;
    }
    return script;
}

bool built_in_client_is_config() {
    uint32_t size = 0;
    const uint8_t* image = korvane_config_image(&size);
    const kz_guest_image* config = image_named("config");
    return image != nullptr && config != nullptr && size == config->size && std::memcmp(image, config->data, size) == 0;
}

TEST(ConfigImage, IsAWholeCartridgeThatClaimsTheMailboxAndLeavesItsAreaFree) {
    const bytes image = image_bytes("config");
    ASSERT_EQ(image.size(), 32768u);
    EXPECT_EQ(image[0], 0x55);
    EXPECT_EQ(image[1], 0xAA);
    EXPECT_EQ(std::string(image.begin() + 0x7CFC, image.begin() + 0x7D00), "KORV");
    // The mailbox paints 0xF800-0xFCFF and 0xFD00-0xFFFF are hot addresses: nothing of the program may live there.
    for (size_t offset = 0x7800; offset < image.size(); ++offset) {
        if (offset >= 0x7CFC && offset < 0x7D00) continue;
        ASSERT_EQ(image[offset], 0xFF) << "image offset " << offset;
    }
    EXPECT_TRUE(built_in_client_is_config()) << "adapter/config_image.cpp still serves another image";
}

#ifndef KZ_NO_RUNTIME

int free_port() {
    korvbus_peer probe;  // a listening socket on an ephemeral port; closed when it goes
    return probe.port();
}

// The adapter runtime started over a scratch root: SD/ holds the test cartridges.
class runtime_root {
public:
    explicit runtime_root(const char* config_text = "[korvane]\n") {
        char pattern[] = "/tmp/kz_config_e2e_XXXXXX";
        root_ = mkdtemp(pattern);
        fs::create_directories(root_ / "data");
        write_file(root_ / "SD" / "games" / "swapped.rom", image_bytes("swapped_plain"));
        write_file(root_ / "SD" / "huge.rom", bytes(50000, 0x55));  // no mapper takes 50,000 bytes: refused at open
        write_file(root_ / "SD" / "probe [megacart].rom", image_bytes("megacart"));
        write_file(root_ / "SD" / "work.dsk", bytes(4096, 0xE5));
        std::ofstream(root_ / "kvconfig.ini") << config_text;
        port_ = free_port();
        // The web page too gets a free port: 11503 may belong to a copy of the program running beside the tests.
        setenv("KORVANE_WEBUI_BIND", ("127.0.0.1:" + std::to_string(free_port())).c_str(), 1);
        running_ = korvane_desktop_start_runtime(root_.c_str(), "", "", "", port_) != 0;
    }
    ~runtime_root() {
        korvane_desktop_stop_runtime();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    bool running() const { return running_; }
    std::string endpoint() const { return "127.0.0.1:" + std::to_string(port_); }
    const char* error() const { return korvane_desktop_last_error_message(); }
    const fs::path& path() const { return root_; }

private:
    fs::path root_;
    int port_ = 0;
    bool running_ = false;
};

std::string read_file_text(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool has_images() {
    return image_named("openboot") && image_named("config") && image_named("swapped_plain") &&
           image_named("megacart") && built_in_client_is_config();
}

#define REQUIRE_SET_UP(runtime)                                                                                \
    if (!has_images()) GTEST_SKIP() << "guest images missing or the built-in client is not the CONFIG client"; \
    ASSERT_TRUE(runtime.running()) << runtime.error()

// SD lists games/, then huge.rom, probe [megacart].rom, work.dsk. The client starts on host slot 1 (SD).
const std::string to_sd = presses({"p1.left_fire"}, 60);

TEST(ConfigBoot, BrowsesToACartridgeImageBootsItAndTheNewCartridgeRuns) {
    runtime_root runtime;
    REQUIRE_SET_UP(runtime);
    console machine(runtime.endpoint());
    ASSERT_TRUE(machine.ready());
    ASSERT_TRUE(machine.run_until([&] { return machine.shows("HOST SLOTS") && machine.shows("1 SD"); }, 120))
        << machine.screen();
    EXPECT_TRUE(machine.shows("ONLINE"));

    // SD, then games/, then swapped.rom, then "Boot this cartridge".
    machine.play(to_sd + presses({"p1.left_fire", "p1.left_fire", "p1.left_fire"}, 80));
    ASSERT_TRUE(machine.run_until([&] { return machine.peek(SWAPPED_RESULTS + 0x0F) == SWAPPED_DONE; }))
        << machine.screen();
    EXPECT_TRUE(machine.shows("SWAPPED IN"));

    // The swap: the device now serves the plain 32 KiB image with the mailbox dead.
    coleco_cart_info info{};
    coleco_cart_get_info(machine.cart(), &info);
    EXPECT_EQ(info.staged, 0);
    EXPECT_EQ(info.swap_armed, 0);
    EXPECT_EQ(info.mailbox_live, 0);
    EXPECT_EQ(info.kind, COLMAP_FLAT);

    // The trace: mount request, then the runtime's open, writes (32,768 bytes in 378-byte pieces) and close, each
    // acknowledged, then the runtime's reply.
    EXPECT_EQ(machine.sink.count(0, 0x70, 0xF1), 1);  // WRITE DEVICE SLOTS
    EXPECT_EQ(machine.sink.count(0, 0x70, 0xF8), 1);  // MOUNT IMAGE
    EXPECT_EQ(machine.sink.count(1, 0xFF, 0x4F), 1);  // OPEN
    EXPECT_EQ(machine.sink.count(1, 0xFF, 0x57), (32768 + 377) / 378);
    EXPECT_EQ(machine.sink.count(1, 0xFF, 0x43), 1);  // CLOSE
    EXPECT_GE(machine.sink.count(0, 0xFF, 0x06), 2 + (32768 + 377) / 378);
    bool saw_reply = false;
    for (const korvtrace_entry& entry : machine.sink.entries())
        if (entry.from_adapter && entry.device == 0x70 && entry.command == 0x06) saw_reply = true;
    EXPECT_TRUE(saw_reply);
}

TEST(ConfigBoot, AMegacartNamedByTheFileNameArrivesWithItsMapperTextAndRunsThroughEveryBank) {
    runtime_root runtime;
    REQUIRE_SET_UP(runtime);
    console machine(runtime.endpoint());
    ASSERT_TRUE(machine.ready());
    machine.run_frames(50);
    machine.play(to_sd + presses({"p1.down", "p1.down", "p1.left_fire", "p1.left_fire"}, 80));
    ASSERT_TRUE(machine.run_until([&] { return machine.shows("ALL OK") || machine.shows("FAILED"); }))
        << machine.screen();
    EXPECT_TRUE(machine.shows("ALL OK")) << machine.screen();
    EXPECT_EQ(coleco_cart_kind(machine.cart()), COLMAP_MEGACART);
    // Stream 1 (the configuration text "mapper=megacart") and stream 0 (the image) each opened and closed once.
    EXPECT_EQ(machine.sink.count(1, 0xFF, 0x4F), 2);
    EXPECT_EQ(machine.sink.count(1, 0xFF, 0x43), 2);
    EXPECT_EQ(machine.sink.count(1, 0xFF, 0x57), 1 + (131072 + 377) / 378);
}

TEST(ConfigBoot, AnFtpHostSlotIsBrowsedAndItsMegacartBootsAndRunsAsOneFromSdDoes) {
    if (!test_servers::installed("/usr/bin/python3") || !test_servers::has_pyftpdlib()) {
        GTEST_SKIP() << "Debian's python3 with python3-pyftpdlib is not installed";
    }
    char pattern[] = "/tmp/kz_config_ftp_XXXXXX";
    fs::path served = mkdtemp(pattern);
    write_file(served / "g" / "Mega [megacart].rom", image_bytes("megacart"));
    test_servers::process ftp;
    ASSERT_TRUE(ftp.start_printing_port(
        {"/usr/bin/python3", test_servers::scripts + "ftp_server.py", served.string(), "ann", "secret"},
        (served / "ftp.log").string()));
    std::string slot = "ftp://ann@127.0.0.1:" + std::to_string(ftp.port) + "/g";
    runtime_root runtime(("[korvane]\nhost1=" + slot + "\nhost1_mounted=1\n").c_str());
    REQUIRE_SET_UP(runtime);
    std::ofstream(runtime.path() / "data" / "netrc") << "machine 127.0.0.1 login ann password secret\n";
    console machine(runtime.endpoint());
    ASSERT_TRUE(machine.ready());
    ASSERT_TRUE(machine.run_until([&] { return machine.shows("2 ftp://ann@127.0.0.1"); }, 120)) << machine.screen();

    // Host slot 2 (the server), its one image, then "Boot this cartridge": it comes down, then streams as from SD.
    machine.play(presses({"p1.down", "p1.left_fire", "p1.left_fire", "p1.left_fire"}, 60));
    ASSERT_TRUE(machine.run_until([&] { return machine.shows("ALL OK") || machine.shows("FAILED"); }))
        << machine.screen();
    EXPECT_TRUE(machine.shows("ALL OK")) << machine.screen();
    EXPECT_EQ(coleco_cart_kind(machine.cart()), COLMAP_MEGACART);
    EXPECT_EQ(machine.sink.count(1, 0xFF, 0x57), 1 + (131072 + 377) / 378);
    ftp.stop();
    fs::remove_all(served);
}

TEST(ConfigBoot, AnImageNoMapperTakesIsShownInWordsAndTheClientStaysUsable) {
    runtime_root runtime;
    REQUIRE_SET_UP(runtime);
    console machine(runtime.endpoint());
    ASSERT_TRUE(machine.ready());
    machine.run_frames(50);
    machine.play(to_sd + presses({"p1.down", "p1.left_fire", "p1.left_fire"}, 80));
    // 50,000 bytes is not too big: it fits no mapper's size rule, and the screen says which rule.
    ASSERT_TRUE(machine.run_until([&] { return machine.shows("IMAGE SIZE FITS NO MAPPER"); }, 300)) << machine.screen();
    EXPECT_TRUE(machine.shows("did not load"));
    EXPECT_TRUE(machine.shows("whole 8 KiB banks")) << machine.screen();
    EXPECT_EQ(coleco_cart_mailbox_live(machine.cart()), 1);
    // Back to the folder, up to games/, into it, and boot swapped.rom after all.
    machine.play(presses({"p1.right_fire", "p1.up", "p1.left_fire", "p1.left_fire", "p1.left_fire"}, 10));
    ASSERT_TRUE(machine.run_until([&] { return machine.peek(SWAPPED_RESULTS + 0x0F) == SWAPPED_DONE; }))
        << machine.screen();
}

TEST(ConfigBoot, TheAdapterScreenShowsTheRuntimesVersionAndAnEmptyLobbySaysWhereGamesAreAdded) {
    runtime_root runtime;
    REQUIRE_SET_UP(runtime);
    console machine(runtime.endpoint());
    ASSERT_TRUE(machine.ready());
    machine.run_frames(50);
    machine.play(presses({"p1.hash", "p1.left_fire"}, 10));
    ASSERT_TRUE(machine.run_until([&] { return machine.shows("1.0.0"); }, 120)) << machine.screen();
    EXPECT_TRUE(machine.shows("Version"));
    // Tools: the game lobby is the fifth line.
    machine.play(presses({"p1.star", "p1.up", "p1.left_fire"}, 10));
    ASSERT_TRUE(machine.run_until([&] { return machine.shows("No games listed."); }, 120)) << machine.screen();
    EXPECT_TRUE(machine.shows("web page")) << machine.screen();
    EXPECT_FALSE(machine.shows("REFUSED")) << machine.screen();
}

void write_text(const fs::path& path, const std::string& text) {
    write_file(path, bytes(text.begin(), text.end()));
}

// The lobby's games are application keys the web page writes (creator "KZ" = 0x4B5A, application 1, keys 0-7).
TEST(ConfigBoot, TheLobbyListsTheUsersGamesAndPlayingOneLeavesItsServerForTheGameAndBootsIt) {
    runtime_root runtime;
    REQUIRE_SET_UP(runtime);
    const fs::path keys = runtime.path() / "data" / "appkeys";
    write_text(keys / "4B5A-01-00.key", std::string("Pong Net\0games/swapped.rom\0"
                                                    "127.0.0.1:6502\0",
                                                    42));
    write_text(keys / "4B5A-01-03.key", std::string("Solo\0huge.rom\0\0", 16));
    console machine(runtime.endpoint());
    ASSERT_TRUE(machine.ready());
    machine.run_frames(50);
    machine.play(presses({"p1.hash", "p1.up", "p1.left_fire"}, 10));
    ASSERT_TRUE(machine.run_until([&] { return machine.shows("Choose a game to play."); }, 200)) << machine.screen();
    EXPECT_TRUE(machine.shows("Pong Net")) << machine.screen();
    EXPECT_TRUE(machine.shows("127.0.0.1:6502")) << machine.screen();
    EXPECT_TRUE(machine.shows("Solo")) << machine.screen();
    EXPECT_TRUE(machine.shows("(no server)")) << machine.screen();

    machine.play(presses({"p1.left_fire"}, 10));
    ASSERT_TRUE(machine.run_until([&] { return machine.peek(SWAPPED_RESULTS + 0x0F) == SWAPPED_DONE; }))
        << machine.screen();
    EXPECT_EQ(read_file_text(keys / "4B5A-02-00.key"), std::string("127.0.0.1:6502\0", 15));
    EXPECT_NE(read_file_text(runtime.path() / "kvconfig.ini").find("device0=0,1,games/swapped.rom\n"),
              std::string::npos);
}

std::string first_ipv4_interface() {
    ifaddrs* list = nullptr;
    std::string name;
    if (getifaddrs(&list) != 0) return name;
    for (ifaddrs* entry = list; entry && name.empty(); entry = entry->ifa_next) {
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET && !(entry->ifa_flags & IFF_LOOPBACK))
            name = entry->ifa_name;
    }
    freeifaddrs(list);
    return name;
}

std::string read_text(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(ConfigBoot, TheNetworkScreenShowsTheComputersNetworkAndKeepsANameWithoutAPassword) {
    runtime_root runtime;
    REQUIRE_SET_UP(runtime);
    console machine(runtime.endpoint());
    ASSERT_TRUE(machine.ready());
    machine.run_frames(50);
    machine.play(presses({"p1.hash", "p1.down", "p1.left_fire"}, 10));
    ASSERT_TRUE(machine.run_until([&] { return machine.shows("Press 0 to type a name."); }, 120)) << machine.screen();
    EXPECT_TRUE(machine.shows("The console uses the computer's")) << machine.screen();
    const std::string interface_name = first_ipv4_interface();
    if (interface_name.empty()) {
        EXPECT_TRUE(machine.shows("not connected")) << machine.screen();
    } else {
        EXPECT_TRUE(machine.shows("State    connected")) << machine.screen();
        EXPECT_TRUE(machine.shows("Network  " + interface_name)) << machine.screen();
    }
    EXPECT_TRUE(machine.shows("(none set)")) << machine.screen();
    // 0: type a name. Key 4 twice is "h", key 2 once "a"; # confirms. No password is asked for.
    machine.play(presses({"p1.key0", "p1.key4", "p1.key4", "p1.key2", "p1.hash"}, 10));
    ASSERT_TRUE(machine.run_until([&] { return machine.shows("Name saved."); }, 300)) << machine.screen();
    EXPECT_NE(read_text(runtime.path() / "kvconfig.ini").find("ssid=ha\n"), std::string::npos)
        << read_text(runtime.path() / "kvconfig.ini");
    machine.play(presses({"p1.left_fire"}, 10));
    ASSERT_TRUE(machine.run_until([&] { return machine.shows("   ha "); }, 120)) << machine.screen();
    EXPECT_FALSE(machine.shows("PASSWORD"));
}

TEST(ConfigBoot, APageJumpPastTheEndStaysOnTheLastPageAndTheScreenStaysUsable) {
    runtime_root runtime;
    REQUIRE_SET_UP(runtime);
    console machine(runtime.endpoint());
    ASSERT_TRUE(machine.ready());
    machine.run_frames(50);
    // SD has one page of four names; 5 asks for page 5.
    machine.play(to_sd + presses({"p1.key5"}, 80));
    ASSERT_TRUE(machine.run_until([&] { return machine.shows("No such page: this is the last."); }, 200))
        << machine.screen();
    EXPECT_TRUE(machine.shows("work.dsk")) << machine.screen();
    machine.play(presses({"p1.left_fire"}, 10));  // into games/
    ASSERT_TRUE(machine.run_until([&] { return machine.shows("swapped.rom"); }, 120)) << machine.screen();
}

TEST(ConfigBoot, BootModeOneBootsDeviceSlotOneAtStartAndResetToConfigStillReachesTheClient) {
    const char* config = "[korvane]\nboot_mode=1\ndevice0=0,1,games/swapped.rom\n";
    {
        setenv("KORVANE_START_IN_CONFIG", "0", 1);
        runtime_root runtime(config);
        REQUIRE_SET_UP(runtime);
        console machine(runtime.endpoint());
        ASSERT_TRUE(machine.ready());
        ASSERT_TRUE(machine.run_until([&] { return machine.peek(SWAPPED_RESULTS + 0x0F) == SWAPPED_DONE; }))
            << machine.screen();
        EXPECT_EQ(machine.sink.count(0, 0x70, 0xF1), 0);  // slot 1 is booted as it is, not rewritten
    }
    {
        setenv("KORVANE_START_IN_CONFIG", "1", 1);  // what the emulator sets for Reset to CONFIG
        runtime_root runtime(config);
        unsetenv("KORVANE_START_IN_CONFIG");
        REQUIRE_SET_UP(runtime);
        console machine(runtime.endpoint());
        ASSERT_TRUE(machine.ready());
        ASSERT_TRUE(machine.run_until([&] { return machine.shows("HOST SLOTS"); }, 120)) << machine.screen();
        machine.run_frames(120);
        EXPECT_TRUE(machine.shows("HOST SLOTS")) << machine.screen();
        EXPECT_EQ(machine.sink.count(0, 0x70, 0xF8), 0);
    }
}

TEST(ConfigBoot, ADiskInSlotOneIsReplacedOnlyWhenTheUserSaysSoAndEmptyingASlotAsksAndShows) {
    runtime_root runtime("[korvane]\ndevice0=0,2,work.dsk\n");
    REQUIRE_SET_UP(runtime);
    console machine(runtime.endpoint());
    ASSERT_TRUE(machine.ready());
    ASSERT_TRUE(machine.run_until([&] { return machine.shows("work.dsk"); }, 120)) << machine.screen();
    // Device slot 1 is the ninth row: ask to empty it, say no, then yes.
    machine.play(presses(
        {"p1.down", "p1.down", "p1.down", "p1.down", "p1.down", "p1.down", "p1.down", "p1.down", "p1.left_fire"}, 10));
    ASSERT_TRUE(machine.run_until([&] { return machine.shows("Empty device slot 1?"); }, 300)) << machine.screen();
    machine.play(presses({"p1.star"}, 10));
    ASSERT_TRUE(machine.run_until([&] { return machine.shows("Left as it was."); }, 120)) << machine.screen();
    EXPECT_TRUE(machine.shows("work.dsk"));

    // Booting a cartridge while slot 1 holds the disk asks first; no leaves the slot alone.
    machine.play(presses({"p1.up", "p1.up", "p1.up", "p1.up", "p1.up", "p1.up", "p1.up", "p1.up", "p1.left_fire",
                          "p1.left_fire", "p1.left_fire", "p1.left_fire"},
                         10));
    ASSERT_TRUE(machine.run_until([&] { return machine.shows("Slot 1 holds a disk. Replace it?"); }, 400))
        << machine.screen();
    machine.play(presses({"p1.star"}, 10));
    ASSERT_TRUE(machine.run_until([&] { return machine.shows("Device slot 1 left as it was."); }, 120))
        << machine.screen();
    EXPECT_NE(read_file_text(runtime.path() / "kvconfig.ini").find("device0=0,2,work.dsk\n"), std::string::npos);
    EXPECT_EQ(machine.sink.count(0, 0x70, 0xF1), 0);

    // Back to the slots screen and empty slot 1 after all: the row shows it at once.
    machine.play(presses({"p1.star", "p1.star", "p1.star", "p1.down", "p1.down", "p1.down", "p1.down", "p1.down",
                          "p1.down", "p1.down", "p1.down", "p1.left_fire", "p1.left_fire"},
                         10));
    ASSERT_TRUE(machine.run_until([&] { return machine.shows("Device slot emptied."); }, 300)) << machine.screen();
    EXPECT_FALSE(machine.shows("work.dsk")) << machine.screen();
    EXPECT_NE(read_file_text(runtime.path() / "kvconfig.ini").find("device0=255,"), std::string::npos);
}

// Host slot 2 names the runtime root's data/ folder; the client mounts it before it copies or makes a disk there.
TEST(ConfigBoot, CopiesADiskImageToAnotherHostAndMakesANewDiskImageThere) {
    runtime_root runtime("[korvane]\nhost1=data\n");
    REQUIRE_SET_UP(runtime);
    console machine(runtime.endpoint());
    ASSERT_TRUE(machine.ready());
    ASSERT_TRUE(machine.run_until([&] { return machine.shows("2 data"); }, 120)) << machine.screen();
    // SD, down to work.dsk, choose it, 3 = copy, down to host 2, fire.
    machine.play(to_sd +
                 presses({"p1.down", "p1.down", "p1.down", "p1.left_fire", "p1.key3", "p1.down", "p1.left_fire"}, 80));
    ASSERT_TRUE(machine.run_until([&] { return machine.shows("Copied."); }, 400)) << machine.screen();
    // Only hosts a copy can go to are offered: not the file's own SD, not the empty slots.
    EXPECT_FALSE(machine.shows("(empty)")) << machine.screen();
    EXPECT_FALSE(machine.shows("1 SD")) << machine.screen();
    EXPECT_EQ(read_text(runtime.path() / "data" / "work.dsk"), std::string(4096, '\xE5'));

    // Back to the slots screen, then tools, New disk image: host 2, create (the default name blank.dsk, 160 KiB).
    machine.play(presses({"p1.star", "p1.star", "p1.star", "p1.hash", "p1.down", "p1.down", "p1.down", "p1.left_fire",
                          "p1.right", "p1.up", "p1.left_fire"},
                         10));
    ASSERT_TRUE(machine.run_until([&] { return machine.shows("Disk image created."); }, 400)) << machine.screen();
    EXPECT_EQ(fs::file_size(runtime.path() / "data" / "blank.dsk"), 160u * 1024u);
    // The runtime never overwrites a disk: a second try is a refusal, shown as one.
    machine.play(presses({"p1.left_fire"}, 10));
    ASSERT_TRUE(machine.run_until([&] { return machine.shows("REFUSED BY THE RUNTIME"); }, 120)) << machine.screen();
}

#endif  // KZ_NO_RUNTIME

// The loopback peer plays a runtime that starts streaming an image and then aborts it.
TEST(ConfigBoot, ADownloadTheRuntimeAbortsIsShownAsTruncatedAndTheClientStaysUsable) {
    if (!image_named("openboot") || !built_in_client_is_config()) GTEST_SKIP() << "the CONFIG client is not built in";
    korvbus_peer peer;
    bytes hosts(256, 0);
    std::memcpy(hosts.data(), "SD", 2);
    bytes devices(304, 0);
    for (int slot = 0; slot < 8; ++slot)
        devices[slot * 38] = 0xFF;
    const bytes listing = {'g', 'a', 'm', 'e', '.', 'r', 'o', 'm', 0};
    peer.on(0x70, 0xF4, korvbus_peer_script().reply(0x70, 0x06, hosts));
    peer.on(0x70, 0xF2, korvbus_peer_script().reply(0x70, 0x06, devices));
    peer.on(0x70, 0xF6, korvbus_peer_script().reply(0x70, 0x06, listing), 1);
    peer.on(0x70, 0xF6, korvbus_peer_script().reply(0x70, 0x06, {}));
    peer.on(0x70, 0xF8, korvbus_peer_script().stream_abort(0, bytes(1000, 0x11)).reply(0x70, 0x15));
    peer.on(KORVBUS_PEER_ANY, KORVBUS_PEER_ANY, korvbus_peer_script().reply(0x70, 0x06));
    console machine(peer.endpoint());
    ASSERT_TRUE(machine.ready());
    machine.run_frames(50);
    machine.play(presses({"p1.left_fire", "p1.left_fire", "p1.left_fire"}, 10));
    ASSERT_TRUE(machine.run_until([&] { return machine.shows("DOWNLOAD TRUNCATED"); }, 200)) << machine.screen();
    EXPECT_EQ(coleco_cart_mailbox_live(machine.cart()), 1);
    // Still usable: back to the folder and out to the slots screen.
    machine.play(presses({"p1.right_fire", "p1.right_fire"}, 10));
    ASSERT_TRUE(machine.run_until([&] { return machine.shows("HOST SLOTS"); }, 120)) << machine.screen();
}

}  // namespace
