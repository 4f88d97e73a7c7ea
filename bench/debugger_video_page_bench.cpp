// What the debugger's Video page costs the user-interface thread (offscreen platform, the page in a 1280 × 760
// window, fit zoom), over the real emulator host running the sprite test cartridge (sprites_5s) with the session's
// debugger:
// - a timer tick that finds a new frame (picture rebuilt, every text refilled, the page laid out and repainted), and
//   one that finds nothing new;
// - a forced refresh of the stopped machine (what the debugger window does after each stop);
// - a mouse move over the picture that changes the explanation (hover, Pixel text, swatch panel, repaints);
// - one paint of the picture panel.
#include <benchmark/benchmark.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFont>
#include <QMouseEvent>
#include <chrono>
#include <thread>

#include "debugger/debugger.h"
#include "debugger/vidtab.h"
#include "frontend/debugger_video_page.h"
#include "guest/guest_images.h"
#include "session/host.h"
#include "session/session.h"

namespace {

colecodebug* debugger = nullptr;

struct page_fixture {
    QWidget window;
    QWidget* page = nullptr;
    QAbstractScrollArea* picture = nullptr;
    page_fixture() {
        window.resize(1280, 760);
        page = dbg_video_create(&window, debugger, QApplication::font(), QFont(QStringLiteral("Monospace")));
        page->setGeometry(window.rect());
        window.show();
        QApplication::processEvents();
        picture = page->findChild<QAbstractScrollArea*>(QStringLiteral("KorvaneZuColecoVideoPic"));
        // Until the tab has a picture and the line log of a whole frame.
        for (int attempt = 0; attempt < 200; ++attempt) {
            dbg_video_refresh(page, false);
            if (colecovid_tab_picture(dbg_video_tab(page), nullptr, nullptr) != nullptr && attempt > 10) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~page_fixture() { delete page; }
};

void wait_for_next_frame() {
    const uint64_t frame = coleco_host_frame_count();
    while (coleco_host_frame_count() == frame)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void BM_PageTickNewFrame(benchmark::State& state) {
    page_fixture fixture;
    for (auto _ : state) {
        state.PauseTiming();
        wait_for_next_frame();
        state.ResumeTiming();
        dbg_video_refresh(fixture.page, false);
        QApplication::processEvents();  // the layout and the repaints the refresh asked for
    }
}
BENCHMARK(BM_PageTickNewFrame)->Unit(benchmark::kMicrosecond)->Iterations(120);

void BM_PageTickNothingNew(benchmark::State& state) {
    page_fixture fixture;
    for (auto _ : state) {
        state.PauseTiming();
        wait_for_next_frame();
        dbg_video_refresh(fixture.page, false);  // takes the new frame
        state.ResumeTiming();
        dbg_video_refresh(fixture.page, false);  // the same frame again
    }
}
BENCHMARK(BM_PageTickNothingNew)->Unit(benchmark::kMicrosecond)->Iterations(120);

void BM_PageForcedRefreshStopped(benchmark::State& state) {
    page_fixture fixture;
    const uint64_t serial = colecodebug_stop_serial(debugger);
    colecodebug_pause(debugger);
    colecodebug_wait_stop(debugger, serial, 5000);
    for (auto _ : state)
        dbg_video_refresh(fixture.page, true);
    colecodebug_resume(debugger);
}
BENCHMARK(BM_PageForcedRefreshStopped)->Unit(benchmark::kMicrosecond);

// Moves across the sprite area one picture pixel at a time, so nearly every move changes the explanation.
void BM_PageHover(benchmark::State& state) {
    page_fixture fixture;
    QWidget* viewport = fixture.picture->viewport();
    int x = 0;
    for (auto _ : state) {
        const QPointF at(100 + x, 200);
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QApplication::processEvents();
        x = (x + 3) % 300;
    }
}
BENCHMARK(BM_PageHover)->Unit(benchmark::kMicrosecond);

void BM_PicturePaint(benchmark::State& state) {
    page_fixture fixture;
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.picture->viewport()->grab());
}
BENCHMARK(BM_PicturePaint)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    colecodebug_install();
    debugger = colecosession_debugger(nullptr);
    coleco_host_start_record record{};
    record.bios = kz_guest_image_find("openboot")->data;
    const kz_guest_image* cartridge = kz_guest_image_find("sprites_5s");
    record.cart_image = cartridge->data;
    record.cart_size = static_cast<int>(cartridge->size);
    record.endpoint = "";
    if (coleco_host_start(&record) != 0) return 1;
    while (coleco_host_frame_count() < 30)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    coleco_host_stop();
    return 0;
}
