// Session save states and rewind: rewinding 10 seconds and playing on gives the frames of the first time; the rewind
// ring keeps to its budget; through the running host a state is made and loaded between frames, and a damaged one is
// refused with the machine running on untouched.
#include "session/states.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "core/adamcore_state.h"
#include "guest/guest_images.h"
#include "session/host.h"

namespace {

constexpr int FRAMES_PER_SECOND = 60;

struct machine_deleter {
    void operator()(adamcore* machine) const { adamcore_destroy(machine); }
};

std::unique_ptr<adamcore, machine_deleter> demo_machine() {
    const kz_guest_image* bios = kz_guest_image_find("openboot");
    const kz_guest_image* demo = kz_guest_image_find("demo");
    if (!bios || !demo) return nullptr;
    adamcore_config config{};
    config.bios_data = bios->data;
    config.machine_kind = 1;
    config.sgm = 1;
    config.sample_rate = 44100;
    std::unique_ptr<adamcore, machine_deleter> machine(adamcore_create(&config));
    if (machine) adamcore_cart_insert(machine.get(), demo->data, demo->size);
    return machine;
}

// The frame after one more frame, with its sound, as the host would produce them.
std::vector<uint16_t> next_frame(adamcore* machine, std::vector<int16_t>* sound) {
    adamcore_run_frame(machine);
    int width = 0;
    int height = 0;
    const uint16_t* frame = adamcore_framebuffer(machine, &width, &height);
    const int backlog = adamcore_audio_backlog(machine);
    const size_t at = sound->size();
    sound->resize(at + static_cast<size_t>(backlog));
    if (backlog > 0) adamcore_render_audio(machine, sound->data() + at, backlog);
    return std::vector<uint16_t>(frame, frame + width * height);
}

TEST(Rewind, TenSecondsBackThenOnGivesTheSameFramesAndSound) {
    auto machine = demo_machine();
    ASSERT_TRUE(machine);
    session_rewind rewind;
    constexpr int total_frames = 20 * FRAMES_PER_SECOND;
    constexpr int back_frames = 10 * FRAMES_PER_SECOND;
    std::vector<std::vector<uint16_t>> first_time;
    std::vector<int16_t> first_sound;
    std::vector<size_t> sound_at_frame;
    for (int frame = 1; frame <= total_frames; ++frame) {
        sound_at_frame.push_back(first_sound.size());
        first_time.push_back(next_frame(machine.get(), &first_sound));
        session_rewind_after_frame(&rewind, machine.get(), nullptr);
    }
    // Each step goes back one snapshot (10 frames); the newest snapshot is the machine after the last frame.
    const int steps = back_frames / SESSION_REWIND_INTERVAL_FRAMES + 1;
    for (int step = 0; step < steps; ++step)
        ASSERT_EQ(session_rewind_step_back(&rewind, machine.get(), nullptr), 0) << step;
    std::vector<int16_t> second_sound;
    for (int frame = total_frames - back_frames; frame < total_frames; ++frame) {
        const std::vector<uint16_t> again = next_frame(machine.get(), &second_sound);
        ASSERT_TRUE(again == first_time[static_cast<size_t>(frame)]) << "frame " << frame + 1;
    }
    const size_t from = sound_at_frame[static_cast<size_t>(total_frames - back_frames)];
    ASSERT_EQ(second_sound.size(), first_sound.size() - from);
    EXPECT_TRUE(std::equal(second_sound.begin(), second_sound.end(), first_sound.begin() + static_cast<long>(from)));
}

TEST(Rewind, KeepsToItsBudgetDroppingTheOldest) {
    auto machine = demo_machine();
    ASSERT_TRUE(machine);
    session_rewind rewind;
    rewind.budget_bytes = 1024 * 1024;  // below 20 seconds' worth: the floor of 120 snapshots wins
    constexpr int snapshots_made = 150;
    for (int frame = 0; frame < snapshots_made * SESSION_REWIND_INTERVAL_FRAMES; ++frame) {
        adamcore_run_frame(machine.get());
        session_rewind_after_frame(&rewind, machine.get(), nullptr);
        // Snapshots differ by a few bytes (queued sound writes), so the count may stand one above the floor.
        ASSERT_LE(rewind.snapshots.size(), SESSION_REWIND_MIN_SNAPSHOTS + 1);
    }
    EXPECT_GE(rewind.snapshots.size(), SESSION_REWIND_MIN_SNAPSHOTS);
    // What is left is the newest stretch: stepping back through all of it works, then there is nothing more.
    const size_t kept = rewind.snapshots.size();
    for (size_t i = 0; i < kept; ++i)
        ASSERT_EQ(session_rewind_step_back(&rewind, machine.get(), nullptr), 0);
    EXPECT_EQ(session_rewind_step_back(&rewind, machine.get(), nullptr), -1);
    EXPECT_EQ(rewind.bytes, 0u);
}

struct between_frames {
    std::vector<uint8_t> bytes;
    int result = -1;
    char reason[SAVESTATE_REASON_CHARS] = {};
};

int save_now(void* user, adamcore* core, coleco_cart* cart) {
    auto* call = static_cast<between_frames*>(user);
    return session_state_compose(core, cart, nullptr, &call->bytes);
}

int load_now(void* user, adamcore* core, coleco_cart* cart) {
    auto* call = static_cast<between_frames*>(user);
    return session_state_apply(core, cart, nullptr, call->bytes.data(), call->bytes.size(), nullptr, call->reason,
                               sizeof call->reason);
}

TEST(HostStates, MadeAndLoadedBetweenFramesOfTheRunningHost) {
    const kz_guest_image* bios = kz_guest_image_find("openboot");
    const kz_guest_image* demo = kz_guest_image_find("demo");
    ASSERT_TRUE(bios && demo);
    coleco_host_start_record record{};
    record.bios = bios->data;
    record.cart_image = demo->data;
    record.cart_size = static_cast<int>(demo->size);
    record.endpoint = "";  // the core's own cartridge area: no device
    record.sgm = 1;
    EXPECT_EQ(coleco_host_call_between_frames(save_now, nullptr), -1);  // not running
    ASSERT_EQ(coleco_host_start(&record), 0) << coleco_host_last_error();

    between_frames saved;
    ASSERT_EQ(coleco_host_call_between_frames(save_now, &saved), 0);
    ASSERT_GT(saved.bytes.size(), 200000u);
    // Paused, the host runs no frames but still takes calls.
    coleco_host_set_paused(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const uint64_t paused_at = coleco_host_frame_count();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(coleco_host_frame_count(), paused_at);

    ASSERT_EQ(coleco_host_call_between_frames(load_now, &saved), 0) << saved.reason;
    between_frames again;
    ASSERT_EQ(coleco_host_call_between_frames(save_now, &again), 0);
    EXPECT_TRUE(again.bytes == saved.bytes) << "a state loaded and saved at once comes back byte for byte";

    between_frames damaged;
    damaged.bytes = saved.bytes;
    damaged.bytes[damaged.bytes.size() / 2] ^= 0x10;
    EXPECT_EQ(coleco_host_call_between_frames(load_now, &damaged), -1);
    EXPECT_NE(std::string(damaged.reason).find("checksum"), std::string::npos) << damaged.reason;
    between_frames unchanged;
    ASSERT_EQ(coleco_host_call_between_frames(save_now, &unchanged), 0);
    EXPECT_TRUE(unchanged.bytes == saved.bytes);

    coleco_host_set_paused(0);
    coleco_host_stop();
}

}  // namespace
