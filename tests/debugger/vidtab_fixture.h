// Video inspector tests: a test cartridge run for its golden frame count with the per-line register log on, and a
// tab fed from the machine as the host would feed it; plus a hand-made cartridge that changes R7 down the frame and
// rewrites one name-table byte, so register segments and break-on-pixel have something to catch.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/adamcore.h"
#include "debugger/vidtab.h"
#include "guest/guest_images.h"
#include "session/host.h"

// Out (0xBF) pairs that set VDP register `reg` to `value`.
inline void vdp_register_write(std::vector<uint8_t>* code, uint8_t value, uint8_t reg) {
    const uint8_t bytes[] = {0x3E, value, 0xD3, 0xBF, 0x3E, uint8_t(0x80 | reg), 0xD3, 0xBF};
    code->insert(code->end(), bytes, bytes + sizeof bytes);
}

// Graphics I with display on and interrupts off, then forever: backdrop 4, wait, backdrop 6, wait, the next value into
// name-table entry 0 ($1800). `delay` is the DJNZ count of each wait (0 = 256: about 15 lines).
inline std::vector<uint8_t> make_split_cartridge(uint8_t delay) {
    std::vector<uint8_t> image(32768, 0xFF);
    image[0] = 0xAA;
    image[1] = 0x55;
    image[0x0A] = 0x24;
    image[0x0B] = 0x80;
    image[0x21] = 0xED;  // NMI: RETN
    image[0x22] = 0x45;
    std::vector<uint8_t> code = {0xF3, 0x0E, 0x00};  // di; ld c,0
    const uint8_t setup[][2] = {{0x00, 0}, {0xC0, 1}, {0x06, 2}, {0x80, 3}, {0x00, 4}, {0x36, 5}, {0x07, 6}};
    for (const auto& pair : setup)
        vdp_register_write(&code, pair[0], pair[1]);
    const size_t loop = code.size();
    vdp_register_write(&code, 0x04, 7);
    code.insert(code.end(), {0x06, delay, 0x10, 0xFE});
    vdp_register_write(&code, 0x06, 7);
    code.insert(code.end(), {0x06, delay, 0x10, 0xFE});
    code.insert(code.end(), {0x3E, 0x00, 0xD3, 0xBF, 0x3E, 0x58, 0xD3, 0xBF, 0x79, 0xD3, 0xBE, 0x0C});
    code.push_back(0x18);
    code.push_back(uint8_t(int(loop) - int(code.size() + 1)));
    std::copy(code.begin(), code.end(), image.begin() + 0x24);
    return image;
}

// A machine on the open boot ROM with a cartridge, run `frames` frames with the line log on.
struct inspected_machine {
    adamcore* core = nullptr;
    coleco_host_capture* capture = nullptr;

    inspected_machine(const uint8_t* cartridge, size_t size, int frames) {
        const kz_guest_image* boot = kz_guest_image_find("openboot");
        adamcore_config config{};
        config.bios_data = boot->data;
        config.machine_kind = 1;
        core = adamcore_create(&config);
        adamcore_cart_insert(core, cartridge, long(size));
        adamcore_vdp_line_capture_enable(core, 1);
        for (int frame = 0; frame < frames; ++frame)
            adamcore_run_frame(core);
        capture = static_cast<coleco_host_capture*>(std::calloc(1, sizeof(coleco_host_capture)));
        colecovid_capture_from_core(core, capture, 0);
    }
    ~inspected_machine() {
        std::free(capture);
        adamcore_destroy(core);
    }
    static inspected_machine* of_guest(const char* name, int frames = 30) {
        const kz_guest_image* image = kz_guest_image_find(name);
        EXPECT_NE(image, nullptr) << name;
        return new inspected_machine(image->data, image->size, frames);
    }
};

// A tab over the machine's running capture at zoom 1 without overlays, showing one picture.
inline colecovid_tab* tab_over(const inspected_machine& machine, int view, int source, int bank = 0) {
    colecovid_tab* tab = colecovid_tab_new(nullptr);
    colecovid_tab_feed(tab, machine.capture, 0);
    colecovid_tab_set_overlays(tab, 0);
    colecovid_tab_set_zoom(tab, 1);
    colecovid_tab_set_view(tab, view);
    colecovid_tab_set_source(tab, source);
    colecovid_tab_set_bank(tab, bank);
    colecovid_tab_refresh(tab, 1);
    return tab;
}

inline std::string tab_text(colecovid_tab* tab, int section) {
    std::vector<char> text(COLECOVID_TEXT_FOR_CHARS);
    colecovid_tab_text(tab, section, text.data(), int(text.size()));
    return text.data();
}
