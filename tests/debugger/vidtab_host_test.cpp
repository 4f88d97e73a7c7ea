// The video inspector over the real emulator host: running captures with their line log, a fill of the stopped
// machine, the Beam view, and a poke that the next refresh shows (the write bumps the debugger's generation).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "debugger/debugger.h"
#include "debugger/vidtab.h"
#include "guest/guest_images.h"
#include "session/host.h"
#include "session/session.h"

namespace {

// Refreshes until the predicate holds on the status text, for up to 3 seconds.
template <typename Predicate>
bool refresh_until(colecovid_tab* tab, Predicate predicate) {
    for (int attempt = 0; attempt < 300; ++attempt) {
        colecovid_tab_refresh(tab, 0);
        if (colecovid_tab_picture(tab, nullptr, nullptr) != nullptr &&
            predicate(std::string(colecovid_tab_status(tab))))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(VidtabHost, RunningStoppedAndPoked) {
    colecodebug_install();
    colecodebug* dbg = colecosession_debugger(nullptr);
    ASSERT_NE(dbg, nullptr);
    const kz_guest_image* boot = kz_guest_image_find("openboot");
    const kz_guest_image* cartridge = kz_guest_image_find("vdp_g1");
    coleco_host_start_record record{};
    record.bios = boot->data;
    record.cart_image = cartridge->data;
    record.cart_size = static_cast<int>(cartridge->size);
    record.endpoint = "";
    ASSERT_EQ(coleco_host_start(&record), 0) << coleco_host_last_error();

    // The cartridge sets its registers during its first frames: let it settle on its picture.
    while (coleco_host_frame_count() < 30)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    colecovid_tab* tab = colecovid_tab_new(dbg);
    ASSERT_TRUE(refresh_until(tab, [](const std::string& status) {
        return status.find("Running; frame") != std::string::npos &&
               status.find("the line log is recorded") != std::string::npos;
    })) << colecovid_tab_status(tab);
    std::vector<char> text(COLECOVID_TEXT_FOR_CHARS);
    colecovid_tab_text_for(dbg, "lines", text.data(), int(text.size()));
    EXPECT_NE(std::string(text.data()).find("lines 0-191: Graphics I, names $1800"), std::string::npos) << text.data();

    const uint64_t serial = colecodebug_stop_serial(dbg);
    colecodebug_pause(dbg);
    ASSERT_EQ(colecodebug_wait_stop(dbg, serial, 5000), 1);
    ASSERT_TRUE(refresh_until(tab, [](const std::string& status) {
        return status.find("Stopped;") != std::string::npos;
    })) << colecovid_tab_status(tab);
    colecovid_tab_set_view(tab, COLECOVID_VIEW_BEAM);
    EXPECT_EQ(colecovid_tab_refresh(tab, 0), COLECOVID_PICTURE_BUILT) << colecovid_tab_why(tab);

    colecovid_tab_set_view(tab, COLECOVID_VIEW_VALUES);
    colecovid_tab_set_zoom(tab, 1);
    char message[160];
    ASSERT_EQ(colecovid_tab_poke(tab, "1800: 5A", message, sizeof message), 1) << message;
    colecovid_tab_refresh(tab, 1);
    colecovid_tab_hover(tab, 1, 1);
    EXPECT_NE(std::string(colecovid_tab_pixel(tab)->text).find("at $1800 = $5A (90)"), std::string::npos)
        << colecovid_tab_pixel(tab)->text;
    // A second tab made now fills its own capture from the stopped machine and sees the byte too.
    colecovid_tab* other = colecovid_tab_new(dbg);
    colecovid_tab_set_view(other, COLECOVID_VIEW_VALUES);
    colecovid_tab_set_zoom(other, 1);
    ASSERT_EQ(colecovid_tab_refresh(other, 0), COLECOVID_PICTURE_BUILT) << colecovid_tab_why(other);
    colecovid_tab_hover(other, 1, 1);
    EXPECT_NE(std::string(colecovid_tab_pixel(other)->text).find("= $5A (90)"), std::string::npos);
    colecovid_tab_free(other);

    colecovid_tab_free(tab);
    colecodebug_resume(dbg);
    coleco_host_stop();
}

}  // namespace
