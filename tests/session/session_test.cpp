// The session end to end: the real host thread with the open boot ROM and a test cartridge, the real runtime library
// of this build, started and stopped many times; address parsing; cartridge limits; reset to CONFIG; audio missing.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "guest/guest_images.h"
#include "session/audio_ring.h"
#include "session/host.h"
#include "session/session.h"
#include "session/session_internal.h"
#include "session/states.h"

namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const uint8_t* bytes, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    ASSERT_EQ(std::fwrite(bytes, 1, size, file), size);
    std::fclose(file);
}

// Polls until the host has run `frames` frames; the bound only keeps a broken host from hanging the test.
bool wait_for_frames(colecosession* session, uint64_t frames) {
    for (int attempt = 0; attempt < 2000; ++attempt) {
        if (colecosession_frame_count(session) >= frames) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// A listening socket on a free loopback port: another program holding the port the session wants. It accepts nobody;
// a connection attempt stays in its queue, where has_caller sees it.
class port_holder {
public:
    port_holder() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 4) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~port_holder() { close(fd_); }
    int port() const { return port_; }
    bool has_caller() const {
        pollfd waiting{fd_, POLLIN, 0};
        return poll(&waiting, 1, 0) > 0;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("COLECO_ROM_DIR");
        // Never the well-known ports: another copy of the program may hold them while the tests run.
        setenv("COLECO_KORVANE_PORT", "0", 1);
        setenv("COLECO_KORVANE_WEB_PORT", "0", 1);
        root_ = fs::temp_directory_path() / ("kz_session_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        create_session();
    }
    // A new session over the same folders, reading the port variables again.
    void create_session() {
        if (session_ != nullptr) colecosession_free(session_);
        std::string library = std::string(KZ_BINARY_DIR) + "/libkorvane.so";
        std::string config = (root_ / "config").string();
        std::string data = (root_ / "data").string();
        colecosession_overrides overrides{config.c_str(), data.c_str(), library.c_str()};
        session_ = colecosession_new(&overrides);
        ASSERT_NE(session_, nullptr);
        const kz_guest_image* boot = kz_guest_image_find("openboot");
        ASSERT_NE(boot, nullptr);
        write_file(fs::path(colecosession_roms_path(session_)) / "OS7.rom", boot->data, boot->size);
    }
    void TearDown() override {
        colecosession_free(session_);
        fs::remove_all(root_);
    }
    colecosession_opts opts(const char* cart_path) {
        colecosession_opts options{};
        colecosession_default_opts(session_, &options);
        options.cart_path = cart_path;
        options.enable_gamepad = 0;
        return options;
    }
    std::string cartridge(const char* name) {
        const kz_guest_image* image = kz_guest_image_find(name);
        EXPECT_NE(image, nullptr) << name;
        fs::path path = root_ / (std::string(name) + ".rom");
        if (image != nullptr) write_file(path, image->data, image->size);
        return path.string();
    }
    fs::path root_;
    colecosession* session_ = nullptr;
};

TEST_F(SessionTest, StartsAndStopsTheRealHostAndRuntimeManyTimes) {
    std::string cart = cartridge("mailbox");
    colecosession_opts options = opts(cart.c_str());
    uint16_t frame[COLECOSESSION_FRAME_BYTES / 2];
    uint64_t serial = 0;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(colecosession_start(session_, &options), 0) << colecosession_last_error(session_);
        EXPECT_TRUE(colecosession_is_running(session_));
        EXPECT_TRUE(colecosession_korvane_running(session_)) << colecosession_last_error(session_);
        // Any free port was asked for: the cartridge dials the one this runtime got.
        EXPECT_NE(session_->korvane_boip_port, COLECOSESSION_BOIP_PORT);
        EXPECT_EQ(colecosession_boip_endpoint(session_), "127.0.0.1:" + std::to_string(session_->korvane_boip_port));
        EXPECT_EQ(colecosession_korvane_webui_url(session_),
                  "http://127.0.0.1:" + std::to_string(session_->korvane_web_port) + "/");
        // A second start while running changes nothing.
        EXPECT_EQ(colecosession_start(session_, &options), 0);
        ASSERT_TRUE(wait_for_frames(session_, 10));
        // The boot ROM has drawn a picture: a newer serial than any copy taken before.
        uint64_t before = serial;
        EXPECT_EQ(colecosession_copy_frame(session_, frame, &serial), 1);
        EXPECT_GT(serial, before);
        EXPECT_EQ(colecosession_copy_frame(session_, frame, &serial), serial == before ? 1 : 0);
        EXPECT_TRUE(colecosession_cart_mailbox_live(session_));
        colecosession_stop(session_);
        EXPECT_FALSE(colecosession_is_running(session_));
        EXPECT_FALSE(colecosession_korvane_running(session_));
        EXPECT_EQ(colecosession_frame_count(session_), 0u);
        // The serial survives the stop: the copy is up to date until a new frame is published.
        EXPECT_EQ(colecosession_copy_frame(session_, frame, &serial), 0);
    }
}

// Another program holds both ports this copy wants (as a first copy holds 11502 and 11503): the runtime moves to free
// ports, the cartridge dials this copy's runtime and never the holder, the title notice and the console log say so,
// and a restart comes back on the same ports (a browser tab on the page stays valid).
TEST_F(SessionTest, TakenPortsMoveTheRuntimeAndTheCartridgeFollowsItNeverTheHolder) {
    port_holder stranger_boip, stranger_web;
    ASSERT_GT(stranger_boip.port(), 0);
    ASSERT_GT(stranger_web.port(), 0);
    setenv("COLECO_KORVANE_PORT", std::to_string(stranger_boip.port()).c_str(), 1);
    setenv("COLECO_KORVANE_WEB_PORT", std::to_string(stranger_web.port()).c_str(), 1);
    create_session();
    std::string cart = cartridge("mailbox");
    colecosession_opts options = opts(cart.c_str());
    options.enable_audio = 0;

    ASSERT_EQ(colecosession_start(session_, &options), 0) << colecosession_last_error(session_);
    ASSERT_TRUE(colecosession_korvane_running(session_)) << colecosession_last_error(session_);
    EXPECT_STREQ(colecosession_last_error(session_), "");
    const int boip = session_->korvane_boip_port, web = session_->korvane_web_port;
    EXPECT_NE(boip, stranger_boip.port());
    EXPECT_NE(web, stranger_web.port());
    EXPECT_NE(boip, web);
    EXPECT_EQ(colecosession_boip_endpoint(session_), "127.0.0.1:" + std::to_string(boip));
    EXPECT_EQ(colecosession_korvane_webui_url(session_), "http://127.0.0.1:" + std::to_string(web) + "/");
    const std::string why = std::to_string(stranger_boip.port()) + " and " + std::to_string(stranger_web.port()) +
                            " are in use by another program";
    EXPECT_EQ(colecosession_korvane_port_notice(session_),
              "Korvane on ports " + std::to_string(boip) + " and " + std::to_string(web) + ": " + why);
    ASSERT_TRUE(wait_for_frames(session_, 30));
    EXPECT_TRUE(colecosession_cart_link_up(session_)) << "the cartridge reached this copy's runtime";
    EXPECT_FALSE(stranger_boip.has_caller()) << "the cartridge dialled the other program";

    std::vector<char> log(8192);
    ASSERT_GT(colecosession_korvane_copy_log(session_, log.data(), static_cast<int>(log.size())), 0);
    const std::string log_text = log.data();
    EXPECT_EQ(log_text.rfind("colecosession: Korvane runtime on 127.0.0.1:" + std::to_string(boip) +
                                 " (adapter cartridge) and http://127.0.0.1:" + std::to_string(web) + "/ (web page): " +
                                 why + "\n",
                             0),
              0u)
        << log_text;
    EXPECT_NE(log_text.find("runtime: listening on 127.0.0.1:" + std::to_string(boip)), std::string::npos);

    colecosession_stop(session_);
    EXPECT_STREQ(colecosession_korvane_port_notice(session_), "");
    ASSERT_EQ(colecosession_start(session_, &options), 0) << colecosession_last_error(session_);
    EXPECT_EQ(session_->korvane_boip_port, boip);
    EXPECT_EQ(session_->korvane_web_port, web);
    colecosession_stop(session_);
}

// A runtime that cannot start leaves the cartridge without a peer, rather than dialling whatever holds the port.
TEST_F(SessionTest, ARuntimeThatCannotStartLeavesTheCartridgeOffline) {
    port_holder stranger;
    setenv("COLECO_KORVANE_PORT", std::to_string(stranger.port()).c_str(), 1);
    create_session();
    // The runtime tree cannot be a folder: the runtime refuses to start for want of its SD folder.
    write_file(fs::path(session_->korvane_root), reinterpret_cast<const uint8_t*>("x"), 1);
    std::string cart = cartridge("mailbox");
    colecosession_opts options = opts(cart.c_str());
    options.enable_audio = 0;
    ASSERT_EQ(colecosession_start(session_, &options), 0) << colecosession_last_error(session_);
    EXPECT_FALSE(colecosession_korvane_running(session_));
    EXPECT_NE(std::string(colecosession_last_error(session_)).find("Korvane runtime failed to start: "),
              std::string::npos)
        << colecosession_last_error(session_);
    EXPECT_STREQ(colecosession_boip_endpoint(session_), COLECOSESSION_OFFLINE_ENDPOINT);
    ASSERT_TRUE(wait_for_frames(session_, 10));
    EXPECT_FALSE(colecosession_cart_link_up(session_));
    EXPECT_FALSE(stranger.has_caller());
    colecosession_stop(session_);
}

TEST_F(SessionTest, CartridgeSizeLimitsAndEmptyPath) {
    std::vector<uint8_t> image(COLECOSESSION_MAX_CART_BYTES, 0xFF);
    fs::path largest = root_ / "largest.rom";
    write_file(largest, image.data(), image.size());
    image.push_back(0xFF);
    fs::path too_large = root_ / "too_large.rom";
    write_file(too_large, image.data(), image.size());
    fs::path empty = root_ / "empty.rom";
    write_file(empty, image.data(), 0);

    colecosession_opts options = opts(nullptr);
    options.enable_korvane = 0;
    options.enable_audio = 0;
    for (const fs::path& refused : {too_large, empty, root_ / "missing.rom"}) {
        std::string path = refused.string();
        options.cart_path = path.c_str();
        EXPECT_EQ(colecosession_start(session_, &options), -1) << path;
        EXPECT_EQ(std::string(colecosession_last_error(session_)), "Cannot read cartridge " + path);
        EXPECT_FALSE(colecosession_is_running(session_));
    }
    std::string path = largest.string();
    options.cart_path = path.c_str();
    EXPECT_EQ(colecosession_start(session_, &options), 0) << colecosession_last_error(session_);
    colecosession_stop(session_);
    options.cart_path = "";
    EXPECT_EQ(colecosession_start(session_, &options), 0) << colecosession_last_error(session_);
    colecosession_stop(session_);
}

TEST_F(SessionTest, ExternalAdapterWithEmptyAddressUsesTheDefaultAndNoRuntime) {
    // A cartridge that does not claim the mailbox: the device never dials the address, which may be another
    // program's runtime on this machine.
    std::string cart = cartridge("cpu");
    colecosession_opts options = opts(cart.c_str());
    options.enable_audio = 0;
    options.korvane_external = 1;
    options.korvane_external_addr = nullptr;
    ASSERT_EQ(colecosession_start(session_, &options), 0) << colecosession_last_error(session_);
    EXPECT_STREQ(colecosession_boip_endpoint(session_), "127.0.0.1:11502");
    EXPECT_TRUE(colecosession_korvane_external(session_));
    EXPECT_FALSE(colecosession_korvane_running(session_));
    EXPECT_STREQ(colecosession_korvane_webui_url(session_), "");
    colecosession_stop(session_);
    EXPECT_STREQ(colecosession_korvane_webui_url(session_), "http://127.0.0.1:11503/");

    options.korvane_external_addr = "10.0.0.300:80";
    EXPECT_EQ(colecosession_start(session_, &options), -1);
    EXPECT_STREQ(colecosession_last_error(session_),
                 "\"10.0.0.300:80\" is not an address:port for the external Korvane (example: 127.0.0.1:11502)");
}

TEST_F(SessionTest, ResetToConfigRestartsWithoutTheCartridgeAndOnlyWhileRunning) {
    colecosession_reset_to_config(session_);  // stopped: nothing
    EXPECT_FALSE(colecosession_is_running(session_));
    colecosession_sysaction(session_, COLECOSESSION_ACTION_RESET_TO_CONFIG);
    EXPECT_FALSE(colecosession_is_running(session_));

    colecosession_opts options = opts(nullptr);
    options.enable_korvane = 0;
    options.enable_audio = 0;
    ASSERT_EQ(colecosession_start(session_, &options), 0);
    ASSERT_TRUE(wait_for_frames(session_, 3));
    colecosession_reset_to_config(session_);
    EXPECT_TRUE(colecosession_is_running(session_)) << colecosession_last_error(session_);
    EXPECT_EQ(session_->keep_input, 0);
    colecosession_stop(session_);
}

// The runtime's boot mode may boot device slot 1 at start; a reset to CONFIG tells it not to, and a plain start again
// lets it (the runtime reads KORVANE_START_IN_CONFIG when it starts).
TEST_F(SessionTest, ResetToConfigStartsTheRuntimeForTheConfigClient) {
    colecosession_opts options = opts(nullptr);
    options.enable_audio = 0;
    // Whether the runtime gets its port does not matter here (the program may be running on this machine): the
    // variable is set before every start of it.
    ASSERT_EQ(colecosession_start(session_, &options), 0) << colecosession_last_error(session_);
    EXPECT_STREQ(std::getenv("KORVANE_START_IN_CONFIG"), "0");
    colecosession_reset_to_config(session_);
    ASSERT_TRUE(colecosession_is_running(session_)) << colecosession_last_error(session_);
    EXPECT_STREQ(std::getenv("KORVANE_START_IN_CONFIG"), "1");
    colecosession_stop(session_);
    ASSERT_EQ(colecosession_start(session_, &options), 0) << colecosession_last_error(session_);
    EXPECT_STREQ(std::getenv("KORVANE_START_IN_CONFIG"), "0");
    colecosession_stop(session_);
}

TEST_F(SessionTest, NoAudioDeviceStartsSilentWithOneLine) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    colecosession_opts options = opts(nullptr);
    options.enable_korvane = 0;
    ::testing::internal::CaptureStderr();
    int result = colecosession_start(session_, &options);
    std::string printed = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(result, 0);
    EXPECT_EQ(printed.rfind("coleco: audio unavailable (SDL audio init failed: ", 0), 0u) << printed;
    EXPECT_NE(printed.find("); continuing silent\n"), std::string::npos) << printed;
    EXPECT_STREQ(colecosession_last_error(session_), "");
    EXPECT_EQ(session_->audio, nullptr);
    colecosession_stop(session_);
}

// Fast-forward through the real audio path (SDL's dummy device pulling from the host's ring): four frames run per
// paced frame, but the ring receives one frame's worth of sound per paced frame, so releasing the key finds no more
// sound queued than normal play leaves. Rendering every frame's sound would fill the ring to its end (370 ms) and
// carry that behind the game into normal speed.
TEST_F(SessionTest, FastForwardQueuesNoMoreSoundThanNormalPlay) {
    const std::string sound = cartridge("sound_sn");
    colecosession_opts options = opts(sound.c_str());
    options.enable_korvane = 0;
    options.enable_audio = 1;
    ASSERT_EQ(colecosession_start(session_, &options), 0) << colecosession_last_error(session_);
    ASSERT_NE(session_->audio, nullptr) << "the dummy device opens";
    auto most_queued_over = [](int milliseconds) {
        int most = 0;
        for (int waited = 0; waited < milliseconds; waited += 5) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            most = std::max(most, coleco_host_audio_fill());
        }
        return most;
    };
    const int normal = most_queued_over(1000);
    const uint64_t frames_before = colecosession_frame_count(session_);
    const uint64_t consumed_before = coleco_host_audio_samples_consumed();
    colecosession_set_fast_forward(session_, 1);
    const int fast = most_queued_over(1500);
    colecosession_set_fast_forward(session_, 0);
    const uint64_t frames_fast = colecosession_frame_count(session_) - frames_before;
    const uint64_t consumed_fast = coleco_host_audio_samples_consumed() - consumed_before;
    const int after = most_queued_over(300);
    std::printf("queued at most: normal %d, fast-forward %d, after %d samples; %llu frames, %llu samples played\n",
                normal, fast, after, static_cast<unsigned long long>(frames_fast),
                static_cast<unsigned long long>(consumed_fast));
    EXPECT_GT(frames_fast, 150u) << "fast-forward ran faster than 60 frames a second";
    // One paced frame's batch (736 samples) may arrive between two looks.
    const int bound = normal + 2 * 736;
    EXPECT_LE(fast, bound);
    EXPECT_LE(after, bound);
    EXPECT_LT(after, AUDIO_RING_SAMPLES - 1);
    colecosession_stop(session_);
}

TEST(SessionParse, HostPort) {
    struct case_row {
        const char* text;
        int ok;
        const char* host;
        int port;
    };
    const case_row cases[] = {
        {"", 1, "127.0.0.1", 11502},
        {nullptr, 1, "127.0.0.1", 11502},
        {" \t\r\n", 1, "127.0.0.1", 11502},
        {"9995", 1, "127.0.0.1", 9995},
        {"  gateway-1:11502 \r\n", 1, "gateway-1", 11502},
        {"a_b-c:65535", 1, "a_b-c", 65535},
        {"192.168.1.20:000080", 1, "192.168.1.20", 80},
        {"10.0.0.300:80", 0, "", 0},
        {"1.2.3:80", 0, "", 0},
        {":80", 0, "", 0},
        {"host:0", 0, "", 0},
        {"host:65536", 0, "", 0},
        {"host:", 0, "", 0},
        {"host:8a", 0, "", 0},
        {"host..lan:1", 0, "", 0},
        {".host:1", 0, "", 0},
        {"host.:1", 0, "", 0},
        {"ho st:1", 0, "", 0},
        {"[::1]:80", 0, "", 0},
    };
    for (const case_row& row : cases) {
        char host[64] = "unchanged";
        int port = -1;
        int result = colecosession_parse_hostport(row.text, host, sizeof host, &port);
        EXPECT_EQ(result == 0, row.ok == 1) << (row.text ? row.text : "(null)");
        if (row.ok && result == 0) {
            EXPECT_STREQ(host, row.host) << row.text;
            EXPECT_EQ(port, row.port) << row.text;
        }
    }
    // 80 characters are too many; the host must fit the caller's buffer with its terminator.
    std::string long_text(76, 'a');
    EXPECT_EQ(colecosession_parse_hostport((long_text + ":1").c_str(), nullptr, 0, nullptr), -1);
    char small[5];
    int port = 0;
    EXPECT_EQ(colecosession_parse_hostport("abcde:1", small, sizeof small, &port), -1);
    EXPECT_EQ(colecosession_parse_hostport("abcd:1", small, sizeof small, &port), 0);
    EXPECT_EQ(colecosession_parse_hostport((std::string(77, 'a') + ":1").c_str(), small, sizeof small, &port), -1);
}

}  // namespace
