// The debugger installed the way the program installs it: through the session's debugger factory, as the host's
// frame function and core hooks. The real emulator host runs the machine (no adapter, open boot ROM); stops park its
// thread, and stopping the host while the machine is stopped neither hangs nor loses the breakpoints.
#include <gtest/gtest.h>

#include "debugger/debugger.h"
#include "debugger_fixture.h"
#include "session/host.h"
#include "session/session.h"

namespace {

// 8030 LD SP,$7400 / 8033 INC A / 8034 LD ($7000),A / 8037 JR $8033.
std::vector<uint8_t> counting_cartridge() {
    return make_cartridge(0x8030, {{0x8030, {0x31, 0x00, 0x74, 0x3C, 0x32, 0x00, 0x70, 0x18, 0xFA}}});
}

int start_host(const std::vector<uint8_t>& cartridge) {
    const kz_guest_image* boot = kz_guest_image_find("openboot");
    coleco_host_start_record record{};
    record.bios = boot->data;
    record.cart_image = cartridge.data();
    record.cart_size = static_cast<int>(cartridge.size());
    record.endpoint = "";  // no adapter device: the core's own cartridge area
    return coleco_host_start(&record);
}

TEST(HostBinding, StopsParkTheHostThreadAndSurviveARestart) {
    colecodebug_install();
    colecodebug* dbg = colecosession_debugger(nullptr);
    ASSERT_NE(dbg, nullptr);
    EXPECT_EQ(colecosession_debugger(nullptr), dbg);  // one object per process
    const std::vector<uint8_t> cartridge = counting_cartridge();
    ASSERT_EQ(start_host(cartridge), 0) << coleco_host_last_error();
    char err[128];
    colecodebug_breakpoint_add(dbg, COLECODEBUG_BP_EXEC, 0x8034, 0x8034, nullptr, err, sizeof err);
    uint64_t serial = colecodebug_stop_serial(dbg);
    ASSERT_EQ(colecodebug_wait_stop(dbg, serial, 5000), 1);
    char text[COLECODEBUG_STOP_TEXT_CHARS];
    colecodebug_stop_text(dbg, text, sizeof text, nullptr);
    EXPECT_STREQ(text, "breakpoint: exec $8034");
    // Parked: the host's frame count stands still.
    const uint64_t frames = coleco_host_frame_count();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(coleco_host_frame_count(), frames);
    int32_t a = 0;
    ASSERT_EQ(colecodebug_eval(dbg, "a", &a, err, sizeof err), 0);
    serial = colecodebug_stop_serial(dbg);
    colecodebug_resume(dbg);
    ASSERT_EQ(colecodebug_wait_stop(dbg, serial, 5000), 1);
    int32_t next = 0;
    ASSERT_EQ(colecodebug_eval(dbg, "a", &next, err, sizeof err), 0);
    EXPECT_EQ(next, (a + 1) & 0xFF);

    // Stopping the host while stopped wakes the parked thread; the debugger runs on with its breakpoints.
    coleco_host_stop();
    EXPECT_EQ(colecodebug_is_paused(dbg), 0);
    EXPECT_EQ(colecodebug_breakpoint_check(dbg, 0x8034), 1);

    // With nothing armed the host runs plain frames; a restarted machine hits the same breakpoint again.
    colecodebug_breakpoint_enable(dbg, 1, 0);
    ASSERT_EQ(start_host(cartridge), 0) << coleco_host_last_error();
    const uint64_t start_frames = coleco_host_frame_count();
    while (coleco_host_frame_count() < start_frames + 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(colecodebug_engaged(dbg), 0);
    serial = colecodebug_stop_serial(dbg);
    colecodebug_breakpoint_enable(dbg, 1, 1);
    ASSERT_EQ(colecodebug_wait_stop(dbg, serial, 5000), 1);
    colecodebug_stop_text(dbg, text, sizeof text, nullptr);
    EXPECT_STREQ(text, "breakpoint: exec $8034");
    colecodebug_breakpoint_clear(dbg);
    colecodebug_resume(dbg);
    coleco_host_stop();
}

}  // namespace
