// A machine on the open boot ROM with a debugger attached, and an emulator thread that runs it the way the host
// does: the debugger's frame step while it is engaged, plain frames otherwise. Small cartridges are assembled by
// hand in the tests, so each stop's address is known.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/adamcore.h"
#include "debugger/debugger.h"
#include "guest/guest_images.h"

// A 32 KiB cartridge: header 0xAA 0x55, start address at 0x800A, then the given code pieces at their addresses.
inline std::vector<uint8_t> make_cartridge(uint16_t start,
                                           const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& code) {
    std::vector<uint8_t> image(32768, 0xFF);
    image[0] = 0xAA;
    image[1] = 0x55;
    image[0x0A] = static_cast<uint8_t>(start);
    image[0x0B] = static_cast<uint8_t>(start >> 8);
    for (const auto& [address, bytes] : code)
        std::memcpy(&image[address - 0x8000], bytes.data(), bytes.size());
    return image;
}

class debugged_machine {
public:
    adamcore* core = nullptr;
    colecodebug* dbg = nullptr;

    explicit debugged_machine(const std::vector<uint8_t>& cartridge, int sgm = 0) {
        const kz_guest_image* boot = kz_guest_image_find("openboot");
        EXPECT_NE(boot, nullptr);
        adamcore_config config{};
        config.bios_data = boot->data;
        config.machine_kind = 1;
        config.sgm = sgm;
        core = adamcore_create(&config);
        EXPECT_NE(core, nullptr);
        EXPECT_GE(adamcore_cart_insert(core, cartridge.data(), static_cast<long>(cartridge.size())), 0);
        dbg = colecodebug_create();
        colecodebug_attach(dbg, core);
    }
    // A machine built by the test (ADAM mode, a cartridge device in the slot); the fixture destroys it.
    explicit debugged_machine(adamcore* ready_core) : core(ready_core) {
        EXPECT_NE(core, nullptr);
        dbg = colecodebug_create();
        colecodebug_attach(dbg, core);
    }
    ~debugged_machine() {
        stop_thread();
        colecodebug_detach(dbg);
        colecodebug_destroy(dbg);
        adamcore_destroy(core);
    }

    // One host iteration: → 1 when a frame was completed.
    int host_iteration() {
        if (colecodebug_engaged(dbg)) return colecodebug_run_frame(dbg, core);
        adamcore_run_frame(core);
        return 1;
    }

    void start_thread() {
        quit.store(false);
        thread = std::thread([this] {
            while (!quit.load()) {
                if (host_iteration()) frames.fetch_add(1);
            }
        });
    }
    void stop_thread() {
        if (!thread.joinable()) return;
        quit.store(true);
        colecodebug_core_stopping(dbg);
        thread.join();
        colecodebug_attach(dbg, core);  // clears the leave request, as the host's next core does
    }

    // Applies an operation that resumes the machine and returns the text of the stop it comes to.
    template <typename Operation>
    std::string until_stop(Operation operation) {
        const uint64_t serial = colecodebug_stop_serial(dbg);
        operation();
        if (!colecodebug_wait_stop(dbg, serial, 5000)) return "(no stop)";
        char text[COLECODEBUG_STOP_TEXT_CHARS];
        colecodebug_stop_text(dbg, text, sizeof text, nullptr);
        return text;
    }

    int32_t eval(const char* text) {
        int32_t value = -1;
        char err[128];
        EXPECT_EQ(colecodebug_eval(dbg, text, &value, err, sizeof err), 0) << text << ": " << err;
        return value;
    }

    void wait_frames(uint64_t count) {
        const uint64_t target = frames.load() + count;
        while (frames.load() < target) std::this_thread::yield();
    }

    std::atomic<uint64_t> frames{0};

private:
    std::thread thread;
    std::atomic<bool> quit{false};
};
