// What one repaint of the Controllers window costs (offscreen platform, 1x): the window repaints at most once per
// 40 ms tick of its held-controls timer, and on every mouse move that changes the stick or the hover text. Measured
// with QWidget::grab, which runs the whole paintEvent into a pixmap: in play state, and while mapping with every
// control's binding label drawn. Also the model's hit test, which runs on every mouse move.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <filesystem>
#include <string>

#include "frontend/controllers_window.h"
#include "input/controls.h"
#include "input/input.h"
#include "session/session.h"
#include "session/settings.h"

namespace {

struct window_fixture {
    std::filesystem::path root;
    colecosession* session = nullptr;
    ControllersWindow* window = nullptr;
    window_fixture() {
        root = std::filesystem::temp_directory_path() / ("kz_controllers_bench_" + std::to_string(::getpid()));
        const std::string config = (root / "config").string();
        const std::string data = (root / "data").string();
        const colecosession_overrides overrides{config.c_str(), data.c_str(), nullptr};
        session = colecosession_new(&overrides);
        window = new ControllersWindow(nullptr, session);
    }
    ~window_fixture() {
        delete window;
        colecosession_free(session);
        std::filesystem::remove_all(root);
    }
};

void BM_ControllersRepaintPlay(benchmark::State& state) {
    window_fixture fixture;
    colecosession_pointer_set(fixture.session, 0, 0xA000);  // the stick held down and right: the knob leans
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.window->grab());
}
BENCHMARK(BM_ControllersRepaintPlay)->Unit(benchmark::kMicrosecond);

void BM_ControllersRepaintWithBindings(benchmark::State& state) {
    window_fixture fixture;
    colecosession_set_int(fixture.session, "controllers_show_bindings", 1);
    delete fixture.window;
    fixture.window = new ControllersWindow(nullptr, fixture.session);
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.window->grab());
}
BENCHMARK(BM_ControllersRepaintWithBindings)->Unit(benchmark::kMicrosecond);

void BM_ControlsHitTest(benchmark::State& state) {
    float x = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(colecosession_controls_hit(x, 5.0f));
        x = x > 10.5f ? 0.0f : x + 0.37f;
    }
}
BENCHMARK(BM_ControlsHitTest);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    input_register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
