// One copy of the program, for two_copies_test: the real session (settings, runtime provisioning, the built-in
// runtime, the host thread) over the folders it is given, with no window. It starts the CONFIG client (no cartridge,
// the open boot ROM as BIOS), reports where its adapter and web page are, opens host slot 1 (SD) with a press of the
// left fire button as a player would, and prints the client's screen once the folder listing shows. It then keeps
// running, so the test can ask its web page, until its standard input closes.
//
// Usage: copy_program CONFIG_DIR DATA_DIR RUNTIME_LIBRARY
// Output lines: "endpoint HOST:PORT", "web URL", "notice TEXT", "screen-begin", 24 screen lines, "screen-end".
// Exit: 0 after a clean stop, 1 when the session could not be created or started, 2 when the listing never showed.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "guest/guest_images.h"
#include "session/host.h"
#include "session/session.h"

namespace {

constexpr int name_table_vram = 0x1800;
constexpr int screen_columns = 32;
constexpr int screen_rows = 24;
constexpr uint16_t idle_controller = 0x7F7F;
constexpr uint16_t left_fire_pressed = idle_controller & ~(1u << 14);
// The client draws errors in a capitals-only style at patterns 128-159 and bars at 160-255 (guest/config/cfg_ui.c).
constexpr char alert_glyphs[] = " ABCDEFGHIJKLMNOPQRSTUVWXYZ.:-!,";

std::string screen_text(const coleco_host_capture& capture) {
    std::string text;
    for (int i = 0; i < screen_columns * screen_rows; ++i) {
        const uint8_t c = capture.vram[name_table_vram + i];
        text += c >= 160 ? char(c - 128) : c >= 128 ? alert_glyphs[c - 128] : c >= 32 && c < 127 ? char(c) : ' ';
        if (i % screen_columns == screen_columns - 1) text += '\n';
    }
    return text;
}

// The client's screen as the latest capture shows it.
std::string screen_now(coleco_host_capture* capture) {
    uint64_t serial = 0;
    return coleco_host_capture_get(capture, &serial) ? screen_text(*capture) : std::string();
}

// Waits (at most timeout_ms) until the client's screen holds `wanted`; → the screen, or "" on time-out (said on
// stderr when `report` is set).
std::string wait_for_screen(coleco_host_capture* capture, const char* wanted, int timeout_ms, bool report = true) {
    uint64_t serial = 0;
    std::string text;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < give_up) {
        if (coleco_host_capture_get(capture, &serial)) {
            text = screen_text(*capture);
            if (text.find(wanted) != std::string::npos) return text;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (report)
        std::fprintf(stderr, "copy_program: no \"%s\" on the screen within %d ms; it shows:\n%s", wanted, timeout_ms,
                 text.c_str());
    return "";
}

void press_left_fire() {
    coleco_host_joystick(0, left_fire_pressed);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    coleco_host_joystick(0, idle_controller);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: copy_program CONFIG_DIR DATA_DIR RUNTIME_LIBRARY\n");
        return 1;
    }
    colecosession_overrides overrides{argv[1], argv[2], argv[3]};
    colecosession* session = colecosession_new(&overrides);
    const kz_guest_image* boot = kz_guest_image_find("openboot");
    if (session == nullptr || boot == nullptr) return 1;
    const std::string bios = std::string(colecosession_roms_path(session)) + "/OS7.rom";
    if (std::FILE* file = std::fopen(bios.c_str(), "wb")) {
        std::fwrite(boot->data, 1, boot->size, file);
        std::fclose(file);
    }
    colecosession_opts options{};
    colecosession_default_opts(session, &options);
    options.cart_path = nullptr;
    options.enable_audio = 0;
    options.enable_gamepad = 0;
    if (colecosession_start(session, &options) != 0 || !colecosession_korvane_running(session)) {
        std::fprintf(stderr, "copy_program: %s\n", colecosession_last_error(session));
        colecosession_free(session);
        return 1;
    }
    std::printf("endpoint %s\nweb %s\nnotice %s\n", colecosession_boip_endpoint(session),
                colecosession_korvane_webui_url(session), colecosession_korvane_port_notice(session));
    std::fflush(stdout);

    int result = 0;
    auto capture = std::make_unique<coleco_host_capture>();
    coleco_host_capture_enable(1);
    // The home screen is ready for the controllers once its status line asks for a host.
    if (wait_for_screen(capture.get(), "Choose a host", 15000).empty()) {
        result = 2;
    } else {
        // Host slot 1, SD: its folder listing. A press can fall before the client reads the controllers (on a loaded
        // machine the slot screen shows a while before the client polls), so press again while the slots still show.
        std::string listing;
        for (int press = 0; press < 8 && listing.empty(); ++press) {
            press_left_fire();
            listing = wait_for_screen(capture.get(), ".rom", 2000, press == 7);
            if (listing.empty() && screen_now(capture.get()).find("HOST SLOTS") == std::string::npos) {
                listing = wait_for_screen(capture.get(), ".rom", 15000, true);
                break;
            }
        }
        if (listing.empty()) result = 2;
        std::printf("screen-begin\n%sscreen-end\n", listing.c_str());
    }
    coleco_host_capture_enable(0);
    std::fflush(stdout);

    // Stay up for the test's look at the web page.
    char ignored[64];
    while (read(0, ignored, sizeof ignored) > 0) {
    }
    colecosession_stop(session);
    colecosession_free(session);
    return result;
}
