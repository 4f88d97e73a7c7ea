// Line rendering speed of the TMS9928A model: Graphics I without sprites, Graphics II with 32 sprites placed so that
// every line carries four (the most the chip draws), Graphics II without sprites, and Text. Each iteration renders
// one line in RGB565 with one kept render cache, as the machine draws its frame buffer rows; the lines cycle through
// 0-191 so every row of the name table is visited.
//
// The budget this guards: 192 rendered lines per frame share about half a million host instructions per emulated
// frame with the CPU and the sound chips.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "core/palette.h"
#include "core/tms9928a.h"

namespace {

constexpr uint16_t SPRITE_ATTRIBUTES = 0x1B00;  // R5 = 0x36
constexpr int SPRITE_GROUPS = 6;                // 6 groups x 32 lines of 16x16 magnified sprites = 192 lines
constexpr int SPRITES_PER_GROUP = 4;
constexpr int GROUP_HEIGHT_LINES = 32;

void fill_vram_noise(tms9928a* vdp) {
    uint32_t seed = 0x1234567u;
    for (int i = 0; i < TMS_VRAM_BYTES; ++i) {
        seed = seed * 1664525u + 1013904223u;
        vdp->vram[i] = uint8_t(seed >> 24);
    }
}

std::unique_ptr<tms9928a> make_vdp(uint8_t r0, uint8_t r1, uint8_t r2, uint8_t r3, uint8_t r4, bool has_sprites) {
    auto vdp = std::make_unique<tms9928a>();
    tms_reset(vdp.get());
    fill_vram_noise(vdp.get());
    const uint8_t regs[8] = {r0, r1, r2, r3, r4, 0x36, 0x07, 0xF4};
    std::memcpy(vdp->regs, regs, sizeof regs);
    uint8_t* attributes = vdp->vram + SPRITE_ATTRIBUTES;
    if (!has_sprites) {
        attributes[0] = 0xD0;
        return vdp;
    }
    // Four overlapping 16x16 magnified sprites per 32-line band, so every line draws four and they collide; the last
    // eight sit below the screen but are still scanned.
    for (int sprite = 0; sprite < 32; ++sprite) {
        uint8_t* a = attributes + sprite * 4;
        const int group = sprite / SPRITES_PER_GROUP;
        a[0] = group < SPRITE_GROUPS ? uint8_t(group * GROUP_HEIGHT_LINES - 1) : 0xC8;
        a[1] = uint8_t(20 + (sprite % SPRITES_PER_GROUP) * 50 + group * 3);
        a[2] = uint8_t(sprite * 4);
        a[3] = uint8_t(1 + sprite % 15);
    }
    return vdp;
}

void run_lines(benchmark::State& state, tms9928a* vdp) {
    uint16_t palette[PALETTE_ENTRIES];
    palette_build(0, palette);
    auto cache = std::make_unique<tms_render_cache>();
    tms_render_cache_init(cache.get(), palette);
    uint16_t pixels[TMS_LINE_PIXELS];
    int line = 0;
    for (auto _ : state) {
        tms_render_line_rgb(vdp, line, cache.get(), pixels);
        benchmark::DoNotOptimize(pixels);
        line = line == TMS_ACTIVE_LINES - 1 ? 0 : line + 1;
        vdp->status = 0;  // keep the fifth-sprite and collision paths live on every line
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["lines_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_GraphicsOneLine(benchmark::State& state) {
    auto vdp = make_vdp(0x00, 0xC0, 0x06, 0x80, 0x00, false);
    run_lines(state, vdp.get());
}

void BM_GraphicsTwoLineFourSprites(benchmark::State& state) {
    auto vdp = make_vdp(0x02, 0xC3, 0x06, 0xFF, 0x03, true);
    run_lines(state, vdp.get());
}

void BM_GraphicsTwoLineNoSprites(benchmark::State& state) {
    auto vdp = make_vdp(0x02, 0xC0, 0x06, 0xFF, 0x03, false);
    run_lines(state, vdp.get());
}

void BM_TextLine(benchmark::State& state) {
    auto vdp = make_vdp(0x00, 0xD0, 0x02, 0x00, 0x00, false);
    run_lines(state, vdp.get());
}

}  // namespace

BENCHMARK(BM_GraphicsOneLine);
BENCHMARK(BM_GraphicsTwoLineFourSprites);
BENCHMARK(BM_GraphicsTwoLineNoSprites);
BENCHMARK(BM_TextLine);
