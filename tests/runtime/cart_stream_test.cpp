// The runtime streaming a 512 KiB megacart image to the real adapter cartridge device: the open boot ROM starts the
// mailbox test cartridge (guest/tests/mailbox) in the device, linked to a runtime started on a free port whose
// device slot 0 holds "big [megacart].rom". The cartridge's mount request (0xF8, no slot: the boot slot) makes the
// runtime send stream 1 ("mapper=megacart") and stream 0 (the image) over the data block channel; the cartridge sees
// the download ready, triggers the swap, and the device then serves the image through the megacart mapper.
// The streaming time is taken from the packet trace: first data block channel packet from the runtime to its reply.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "adapter/korvane_cart.h"
#include "adapter/korvtrace.h"
#include "core/adamcore.h"
#include "core/colmap.h"
#include "guest/guest_images.h"
#include "runtime/korvane_runtime.h"

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;
using steady = std::chrono::steady_clock;

namespace {

constexpr uint32_t megacart_bank_bytes = 16 * 1024;
constexpr uint32_t image_bytes = 512 * 1024;
constexpr uint16_t mailbox_results = 0x7200;
constexpr uint8_t progress_first_done = 0xA1;
constexpr uint16_t fixed_bank_address = 0x8000;  // the megacart's last bank sits at 0x8000-0xBFFF
constexpr int max_frames = 300;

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

// Every bank starts with its number, then a pattern that includes the SLIP bytes 0xC0 and 0xDB.
bytes megacart_image() {
    bytes image(image_bytes);
    for (uint32_t i = 0; i < image_bytes; ++i)
        image[i] = i % megacart_bank_bytes == 0 ? static_cast<uint8_t>(i / megacart_bank_bytes)
                                                : static_cast<uint8_t>(i * 7 + (i >> 9));
    return image;
}

// Times of the packets from the runtime: the first on the data block channel (0xFF) and the reply to the mount.
struct stream_clock {
    bytes frame;
    int data_packets = 0;
    steady::time_point first_data, reply;
    bool replied = false;
    static void feed(void* user, int direction, const uint8_t* data, size_t count) {
        auto* clock = static_cast<stream_clock*>(user);
        if (direction == KORVTRACE_SENT) return;
        for (size_t i = 0; i < count; ++i) {
            if (data[i] != 0xC0) {
                clock->frame.push_back(data[i]);
                continue;
            }
            if (clock->frame.size() >= 2) {
                if (clock->frame[0] == 0xFF && clock->data_packets++ == 0) clock->first_data = steady::now();
                if (clock->frame[0] == 0x70 && clock->frame[1] == 0x06 && clock->data_packets > 0) {
                    clock->reply = steady::now();
                    clock->replied = true;
                }
            }
            clock->frame.clear();
        }
    }
};

TEST(RuntimeCartStream, A512KiBMegacartStreamsToTheCartridgeDeviceAndIsSwappedIn) {
    const kz_guest_image* boot = kz_guest_image_find("openboot");
    const kz_guest_image* mailbox = kz_guest_image_find("mailbox");
    if (boot == nullptr || mailbox == nullptr) GTEST_SKIP() << "guest images not built";

    char name[] = "/tmp/korvane-stream-XXXXXX";
    fs::path root = mkdtemp(name);
    fs::create_directories(root / "SD");
    const bytes image = megacart_image();
    std::ofstream(root / "SD" / "big [megacart].rom", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), image.size());
    std::ofstream(root / "kvconfig.ini") << "[korvane]\ndevice0=0,1,big [megacart].rom\n";
    int port = free_port();
    setenv("KORVANE_WEBUI_BIND", ("127.0.0.1:" + std::to_string(free_port())).c_str(), 1);
    ASSERT_NE(korvane_desktop_start_runtime(root.c_str(), nullptr, nullptr, nullptr, port), 0)
        << korvane_desktop_last_error_message();

    stream_clock clock;
    coleco_cart* cart = coleco_cart_create(mailbox->data, mailbox->size, ("127.0.0.1:" + std::to_string(port)).c_str());
    ASSERT_NE(cart, nullptr);
    coleco_cart_set_trace(stream_clock::feed, &clock);
    adamcore_config config{};
    config.bios_data = boot->data;
    config.machine_kind = 1;
    adamcore* machine = adamcore_create(&config);
    ASSERT_NE(machine, nullptr);
    adamcore_set_cart_ops(machine, coleco_cart_ops(), cart);

    bool swapped = false;
    for (int frame = 0; frame < max_frames && !swapped; ++frame) {
        adamcore_run_frame(machine);
        swapped = coleco_cart_kind(cart) == COLMAP_MEGACART;
    }
    coleco_cart_info info{};
    coleco_cart_get_info(cart, &info);
    EXPECT_TRUE(swapped) << "progress " << int(adamcore_peek(machine, mailbox_results)) << " download state "
                         << int(adamcore_peek(machine, mailbox_results + 0x0A));
    EXPECT_EQ(info.size, static_cast<int32_t>(image_bytes));
    EXPECT_EQ(info.staged, 0);
    EXPECT_EQ(coleco_cart_mailbox_live(cart), 0);  // the pattern image does not claim the mailbox
    adamcore_run_frame(machine);
    EXPECT_EQ(adamcore_peek(machine, fixed_bank_address), image_bytes / megacart_bank_bytes - 1);
    EXPECT_EQ(adamcore_peek(machine, mailbox_results), progress_first_done + 2);  // the cartridge triggered the swap

    ASSERT_TRUE(clock.replied);
    // 512 KiB in writes of at most 378 bytes, plus the opens, closes and the mapper text: over 1,387 packets.
    EXPECT_GT(clock.data_packets, static_cast<int>(image_bytes / 378));
    const double stream_ms = std::chrono::duration<double, std::milli>(clock.reply - clock.first_data).count();
    std::printf("512 KiB megacart streamed to the cartridge device in %.1f ms (%d packets)\n", stream_ms,
                clock.data_packets);
    EXPECT_LT(stream_ms, 1000.0);

    adamcore_set_cart_ops(machine, nullptr, nullptr);
    adamcore_destroy(machine);
    coleco_cart_set_trace(nullptr, nullptr);
    coleco_cart_destroy(cart);
    korvane_desktop_stop_runtime();
    fs::remove_all(root);
}

}  // namespace
