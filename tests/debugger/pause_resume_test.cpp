// Stopping and resuming from another thread while the emulator runs, thousands of times: every stop parks the
// emulator thread, and the machine that resumes is bit for bit the one that stopped. The frames and the audio of a
// run with many pauses and single steps equal those of an uninterrupted run. Run under ThreadSanitizer in the
// sanitizer pass (docs/development.md).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "debugger/debugger.h"
#include "debugger_fixture.h"

namespace {

constexpr uint64_t audio_rate_hz = 44100;
constexpr int pause_cycles = 2000;
constexpr uint64_t minimum_frames = 240;

uint64_t samples_after(uint64_t frames) {
    return frames * ADAMCORE_TSTATES_PER_FRAME * audio_rate_hz / ADAMCORE_CLOCK_HZ;
}

// FNV-1a over a frame's picture and the audio rendered after it.
uint64_t frame_digest(adamcore* core, uint64_t frame_number) {
    uint64_t hash = 1469598103934665603ull;
    const auto mix = [&hash](const void* data, size_t size) {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    };
    int width = 0, height = 0;
    const uint16_t* pixels = adamcore_framebuffer(core, &width, &height);
    mix(pixels, static_cast<size_t>(width) * static_cast<size_t>(height) * 2);
    int16_t samples[1024];
    const int count = static_cast<int>(samples_after(frame_number) - samples_after(frame_number - 1));
    const int rendered = adamcore_render_audio(core, samples, count);
    mix(samples, static_cast<size_t>(rendered > 0 ? rendered : 0) * 2);
    return hash;
}

std::vector<uint8_t> busy_cartridge() {
    const kz_guest_image* busy = kz_guest_image_find("busy");
    EXPECT_NE(busy, nullptr);
    return std::vector<uint8_t>(busy->data, busy->data + busy->size);
}

TEST(PauseResume, ThousandsOfStopsLeaveTheRunBitForBitUnchanged) {
    const std::vector<uint8_t> cartridge = busy_cartridge();
    debugged_machine debugged(cartridge, 1);
    std::vector<uint64_t> digests;
    std::atomic<bool> controller_done{false};
    std::atomic<uint64_t> completed{0};
    std::thread emulator([&] {
        while (!controller_done.load() || completed.load() < minimum_frames) {
            if (debugged.host_iteration()) {
                digests.push_back(frame_digest(debugged.core, digests.size() + 1));
                completed.store(digests.size());
            }
        }
    });
    int stops = 0, steps = 0;
    for (int cycle = 0; cycle < pause_cycles; ++cycle) {
        uint64_t serial = colecodebug_stop_serial(debugged.dbg);
        colecodebug_pause(debugged.dbg);
        if (!colecodebug_wait_stop(debugged.dbg, serial, 5000)) break;
        ++stops;
        if (cycle % 7 == 0) {
            serial = colecodebug_stop_serial(debugged.dbg);
            colecodebug_step_into(debugged.dbg);
            if (colecodebug_wait_stop(debugged.dbg, serial, 5000)) ++steps;
        }
        adamcore_regs regs;
        colecodebug_get_regs(debugged.dbg, &regs);
        EXPECT_NE(regs.sp, 0);  // a stopped machine can be read
        colecodebug_resume(debugged.dbg);
        if (cycle % 3 == 0) std::this_thread::yield();
    }
    controller_done.store(true);
    emulator.join();
    EXPECT_EQ(stops, pause_cycles);
    EXPECT_GT(steps, pause_cycles / 8);

    // The same number of frames without a debugger.
    const kz_guest_image* boot = kz_guest_image_find("openboot");
    adamcore_config config{};
    config.bios_data = boot->data;
    config.machine_kind = 1;
    config.sgm = 1;
    adamcore* plain = adamcore_create(&config);
    ASSERT_GE(adamcore_cart_insert(plain, cartridge.data(), static_cast<long>(cartridge.size())), 0);
    for (size_t frame = 1; frame <= digests.size(); ++frame) {
        adamcore_run_frame(plain);
        ASSERT_EQ(frame_digest(plain, frame), digests[frame - 1]) << "frame " << frame << " of " << digests.size();
    }
    adamcore_destroy(plain);
}

// A resume that comes right after a pause, before the emulator thread has parked, withdraws the pause: the machine
// runs on. (The stop asked for by the execution hook used to be entered after such a resume, leaving the machine
// stopped with nobody waiting for it.) The controller varies the gap between the two so some resumes land while the
// hook's stop is on its way.
TEST(PauseResume, AResumeRightAfterAPauseIsNeverLost) {
    const std::vector<uint8_t> cartridge = busy_cartridge();
    debugged_machine debugged(cartridge, 1);
    debugged.start_thread();
    int lost = 0;
    for (int cycle = 0; cycle < 1500 && lost == 0; ++cycle) {
        colecodebug_pause(debugged.dbg);
        for (int spin = 0; spin < cycle % 200; ++spin)
            std::this_thread::yield();
        colecodebug_resume(debugged.dbg);
        // A stop entered after the resume would show as a pause nobody asked for.
        for (int wait = 0; wait < 20 && lost == 0; ++wait) {
            if (colecodebug_pause_requested(debugged.dbg)) ++lost;
            std::this_thread::yield();
        }
    }
    debugged.stop_thread();
    EXPECT_EQ(lost, 0);
}

}  // namespace
