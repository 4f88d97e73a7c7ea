// The host thread with the test BIOS: start failures, cartridge device choices, frame serial and count, captures.
#include "session/host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "support/test_machine.h"

namespace {

// A cartridge that stores 0x5A at 0x7000 (console RAM) and loops.
const test_machine::bytes marker_program = {0x3E, 0x5A, 0x32, 0x00, 0x70, 0x18, 0xFE};
uint8_t marker_seen_at_destroy = 0;
uint64_t watched_serial = 0;

void remember_marker(adamcore* core) {
    marker_seen_at_destroy = adamcore_peek(core, 0x7000);
}

bool wait_until(bool (*done)()) {
    for (int attempt = 0; attempt < 2000; ++attempt) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

struct host_run {
    test_machine::bytes bios = test_machine::test_bios();
    test_machine::bytes cart;
    coleco_host_start_record record{};
    explicit host_run(const test_machine::bytes& program, const char* endpoint)
        : cart(test_machine::test_cart(program)) {
        record.bios = bios.data();
        record.cart_image = cart.data();
        record.cart_size = static_cast<int>(cart.size());
        record.endpoint = endpoint;
    }
};

TEST(Host, StartWithoutRecordOrBiosFails) {
    EXPECT_EQ(coleco_host_start(nullptr), -1);
    EXPECT_STREQ(coleco_host_last_error(), "No ColecoVision BIOS. Import OS7.rom before starting.");
    coleco_host_start_record record{};
    EXPECT_EQ(coleco_host_start(&record), -1);
    EXPECT_FALSE(coleco_host_is_running());
    EXPECT_EQ(coleco_host_core(), nullptr);
}

TEST(Host, EndpointDecidesTheCartridgeDevice) {
    // "" with an image up to 32 KiB: no device, the core's own cartridge area runs it.
    host_run plain(marker_program, "");
    coleco_host_set_core_hooks(nullptr, nullptr, remember_marker);
    marker_seen_at_destroy = 0;
    ASSERT_EQ(coleco_host_start(&plain.record), 0) << coleco_host_last_error();
    EXPECT_EQ(coleco_host_start(&plain.record), 0);  // running already
    EXPECT_EQ(coleco_host_cart(), nullptr);
    ASSERT_TRUE(wait_until([] { return coleco_host_frame_count() >= 3; }));
    coleco_host_stop();
    coleco_host_set_core_hooks(nullptr, nullptr, nullptr);
    EXPECT_EQ(marker_seen_at_destroy, 0x5A);
    EXPECT_EQ(coleco_host_core(), nullptr);

    // null: the adapter cartridge device with its default endpoint (this image does not claim the mailbox, so it
    // never dials).
    host_run device(marker_program, nullptr);
    ASSERT_EQ(coleco_host_start(&device.record), 0) << coleco_host_last_error();
    ASSERT_TRUE(wait_until([] { return coleco_host_frame_count() >= 1; }));
    EXPECT_NE(coleco_host_cart(), nullptr);
    coleco_host_stop();
    EXPECT_EQ(coleco_host_cart(), nullptr);
}

TEST(Host, FrameSerialPublishesChangesOnlyAndSurvivesRestarts) {
    host_run run(marker_program, "");
    uint64_t serial = 0;
    auto frame = std::make_unique<uint16_t[]>(COLECO_HOST_FRAME_PIXELS);
    ASSERT_EQ(coleco_host_start(&run.record), 0);
    ASSERT_TRUE(wait_until([] { return coleco_host_frame_count() >= 20; }));
    ASSERT_EQ(coleco_host_frame_copy(frame.get(), &serial), 1);
    EXPECT_GT(serial, 0u);
    // The test BIOS never touches the video chip: the picture does not change, so nothing new is published even
    // though frames keep running.
    uint64_t frames = coleco_host_frame_count();
    ASSERT_TRUE(wait_until([] { return coleco_host_frame_count() >= 40; }));
    EXPECT_GT(coleco_host_frame_count(), frames);
    EXPECT_EQ(coleco_host_frame_copy(frame.get(), &serial), 0);
    coleco_host_stop();
    EXPECT_EQ(coleco_host_frame_copy(frame.get(), &serial), 0);
    uint64_t stale = serial - 1;
    EXPECT_EQ(coleco_host_frame_copy(frame.get(), &stale), 1);  // a caller behind gets the last frame
    EXPECT_EQ(stale, serial);

    // A restart counts frames from zero and publishes its first frame under the next serial: never reset.
    ASSERT_EQ(coleco_host_start(&run.record), 0);
    ASSERT_TRUE(wait_until([] { return coleco_host_frame_count() >= 1; }));
    uint64_t before = serial;
    watched_serial = serial;
    ASSERT_TRUE(wait_until([] {
        static auto buffer = std::make_unique<uint16_t[]>(COLECO_HOST_FRAME_PIXELS);
        uint64_t copy = watched_serial;
        return coleco_host_frame_copy(buffer.get(), &copy) == 1;
    }));
    EXPECT_EQ(coleco_host_frame_copy(frame.get(), &serial), 1);
    EXPECT_EQ(serial, before + 1);
    coleco_host_stop();
}

TEST(Host, StoppedHostPlaysSilence) {
    int16_t samples[64];
    std::memset(samples, 0x55, sizeof samples);
    EXPECT_EQ(coleco_host_render_audio(samples, 64), 64);
    for (int16_t sample : samples)
        ASSERT_EQ(sample, 0);
}

TEST(Host, RunningCaptureCarriesEveryLineOfTheFrame) {
    auto capture = std::make_unique<coleco_host_capture>();
    uint64_t serial = 0;
    EXPECT_EQ(coleco_host_capture_get(capture.get(), &serial), 0);  // nothing captured yet
    host_run run(marker_program, "");
    coleco_host_capture_enable(1);
    ASSERT_EQ(coleco_host_start(&run.record), 0);
    ASSERT_TRUE(wait_until([] { return coleco_host_frame_count() >= 5; }));
    // The line capture is switched on before a frame, so after two frames a whole frame was captured.
    bool complete = false;
    for (int attempt = 0; attempt < 200 && !complete; ++attempt) {
        if (coleco_host_capture_get(capture.get(), &serial) == 1) complete = capture->running_capture_complete == 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(complete);
    EXPECT_EQ(capture->running_frame_valid, 1);
    EXPECT_EQ(capture->running_capture_frame + 1, capture->frame_counter);
    EXPECT_EQ(capture->running_lines[0][0], 1);
    EXPECT_EQ(capture->running_lines[261][0], 1);
    EXPECT_EQ(capture->capture_serial, serial);
    EXPECT_NE(serial, 0u);
    coleco_host_capture_enable(0);
    coleco_host_stop();
    // The core is gone: the serial is 0 and there is nothing to get or fill.
    uint64_t other = serial + 100;
    EXPECT_EQ(coleco_host_capture_get(capture.get(), &other), 0);
    EXPECT_EQ(coleco_host_capture_fill(capture.get()), 0);
}

}  // namespace
