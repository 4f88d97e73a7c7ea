// The video inspector's refresh and pixel explanation: what a page pays per timer tick with a new frame, per fit-zoom
// picture with every overlay, and per mouse move.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/adamcore.h"
#include "debugger/vidtab.h"
#include "guest/guest_images.h"
#include "session/host.h"

namespace {

struct sprite_machine {
    adamcore* core;
    coleco_host_capture* capture;
    sprite_machine() {
        adamcore_config config{};
        config.bios_data = kz_guest_image_find("openboot")->data;
        config.machine_kind = 1;
        core = adamcore_create(&config);
        const kz_guest_image* cartridge = kz_guest_image_find("sprites_5s");
        adamcore_cart_insert(core, cartridge->data, long(cartridge->size));
        adamcore_vdp_line_capture_enable(core, 1);
        for (int frame = 0; frame < 30; ++frame)
            adamcore_run_frame(core);
        capture = static_cast<coleco_host_capture*>(std::calloc(1, sizeof(coleco_host_capture)));
        colecovid_capture_from_core(core, capture, 0);
    }
    ~sprite_machine() {
        std::free(capture);
        adamcore_destroy(core);
    }
};

// A new frame each time: feed, hash, change tracking, picture at the given zoom with the given overlays, texts.
void refresh(benchmark::State& state, int view, int zoom, int overlays) {
    sprite_machine machine;
    colecovid_tab* tab = colecovid_tab_new(nullptr);
    colecovid_tab_set_view(tab, view);
    colecovid_tab_set_zoom(tab, zoom);
    colecovid_tab_set_overlays(tab, overlays);
    for (auto _ : state) {
        colecovid_tab_feed(tab, machine.capture, 0);
        benchmark::DoNotOptimize(colecovid_tab_refresh(tab, 0));
    }
    colecovid_tab_free(tab);
}

void BM_RefreshDisplay(benchmark::State& state) {
    refresh(state, COLECOVID_VIEW_DISPLAY, 1, 0);
}
void BM_RefreshDisplayZoom3AllOverlays(benchmark::State& state) {
    refresh(state, COLECOVID_VIEW_DISPLAY, 3, 63);
}
void BM_RefreshDecodedScreen(benchmark::State& state) {
    refresh(state, COLECOVID_VIEW_DECODED, 1, 0);
}

// Nothing new: the hash finds the same data and only the texts are looked at.
void BM_RefreshUnchanged(benchmark::State& state) {
    sprite_machine machine;
    colecovid_tab* tab = colecovid_tab_new(nullptr);
    colecovid_tab_feed(tab, machine.capture, 0);
    colecovid_tab_refresh(tab, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(colecovid_tab_refresh(tab, 0));
    colecovid_tab_free(tab);
}

// A mouse move over the fifth-sprite line: sprite walk, tile lookup and the text.
void BM_HoverSpriteLine(benchmark::State& state) {
    sprite_machine machine;
    colecovid_tab* tab = colecovid_tab_new(nullptr);
    colecovid_tab_set_zoom(tab, 1);
    colecovid_tab_feed(tab, machine.capture, 0);
    colecovid_tab_refresh(tab, 0);
    int x = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(colecovid_tab_hover(tab, x, 90));
        x = (x + 7) & 255;
    }
    colecovid_tab_free(tab);
}

}  // namespace

BENCHMARK(BM_RefreshDisplay);
BENCHMARK(BM_RefreshDisplayZoom3AllOverlays);
BENCHMARK(BM_RefreshDecodedScreen);
BENCHMARK(BM_RefreshUnchanged);
BENCHMARK(BM_HoverSpriteLine);
