// What one 100 ms tick of the debugger window costs on the UI thread (offscreen platform), over the real session
// with the demo cartridge running or stopped: the tick itself (the stop snapshot, the refresh plan and every page it
// redoes) plus the repaint that follows, for each page shown. Also a resync (a new stop: everything shown is redone).
// The emulator thread runs beside it, as in the program.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <string>

#include "debugger/debugger.h"
#include "frontend/debugger_window.h"
#include "guest/guest_images.h"
#include "session/session.h"
#include "session/settings.h"

namespace {

struct session_fixture {
    std::filesystem::path root;
    colecosession* session = nullptr;
    colecodebug* debugger = nullptr;
    DebuggerWindow* window = nullptr;

    session_fixture() {
        root = std::filesystem::temp_directory_path() / ("kz_dbgwin_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "roms");
        write(root / "roms" / "OS7.rom", "openboot");
        write(root / "demo.rom", "demo");
        setenv("COLECO_ROM_DIR", (root / "roms").c_str(), 1);
        const std::string config = (root / "config").string();
        const std::string data = (root / "data").string();
        const colecosession_overrides overrides{config.c_str(), data.c_str(), nullptr};
        session = colecosession_new(&overrides);
        for (const char* key : {"enable_korvane", "enable_audio", "enable_gamepad"})
            colecosession_set_int(session, key, 0);
        colecosession_set_str(session, "cart_path", (root / "demo.rom").c_str());
        colecosession_start(session, nullptr);
        debugger = colecosession_debugger(session);
        window = new DebuggerWindow(nullptr, session, debugger);
        window->show_window();
        QApplication::processEvents();
    }
    ~session_fixture() {
        delete window;
        colecosession_stop(session);
        colecosession_free(session);
        std::filesystem::remove_all(root);
    }
    static void write(const std::filesystem::path& path, const char* name) {
        const kz_guest_image* image = kz_guest_image_find(name);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image->data), image->size);
    }
    void set_stopped(bool is_stopped) {
        if (is_stopped && !colecodebug_is_paused(debugger)) {
            const uint64_t serial = colecodebug_stop_serial(debugger);
            colecodebug_pause(debugger);
            colecodebug_wait_stop(debugger, serial, 2000);
        } else if (!is_stopped) {
            colecodebug_resume(debugger);
        }
        window->resync();
        QApplication::processEvents();
    }
};

session_fixture* g_fixture = nullptr;

// Arguments: page, stopped (0/1), trace recording (0/1).
void BM_DebuggerTick(benchmark::State& state) {
    const int page = static_cast<int>(state.range(0));
    g_fixture->window->set_current_page(page);
    colecodebug_trace_enable(g_fixture->debugger, state.range(2) ? 1 : 0);
    g_fixture->set_stopped(state.range(1) != 0);
    for (auto _ : state) {
        g_fixture->window->tick();
        QApplication::processEvents();
    }
    colecodebug_trace_enable(g_fixture->debugger, 0);
    state.SetLabel(std::string(DBGWIN_PAGES[page].title) + (state.range(1) ? ", stopped" : ", running") +
                   (state.range(2) ? ", trace on" : ""));
}
BENCHMARK(BM_DebuggerTick)
    ->ArgsProduct({{DBGWIN_PAGE_CONSOLE, DBGWIN_PAGE_DISASSEMBLY, DBGWIN_PAGE_MEMORY, DBGWIN_PAGE_BREAKPOINTS,
                    DBGWIN_PAGE_CART, DBGWIN_PAGE_SOUND, DBGWIN_PAGE_SYMBOLS, DBGWIN_PAGE_KORVANE},
                   {0, 1},
                   {0}})
    ->Args({DBGWIN_PAGE_TRACE, 0, 1})
    ->Args({DBGWIN_PAGE_TRACE, 1, 1})
    ->Args({DBGWIN_PAGE_HISTORY, 1, 0})
    ->Unit(benchmark::kMicrosecond);

// A new stop: the status line, the registers and the shown page redone from scratch.
void BM_DebuggerResync(benchmark::State& state) {
    const int page = static_cast<int>(state.range(0));
    g_fixture->window->set_current_page(page);
    g_fixture->set_stopped(true);
    for (auto _ : state) {
        g_fixture->window->resync();
        QApplication::processEvents();
    }
    state.SetLabel(DBGWIN_PAGES[page].title);
}
BENCHMARK(BM_DebuggerResync)
    ->Arg(DBGWIN_PAGE_DISASSEMBLY)
    ->Arg(DBGWIN_PAGE_MEMORY)
    ->Arg(DBGWIN_PAGE_CART)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    colecodebug_install();
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_fixture = new session_fixture;
    benchmark::RunSpecifiedBenchmarks();
    delete g_fixture;
    benchmark::Shutdown();
    return 0;
}
