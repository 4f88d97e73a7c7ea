// video-page-shot: the debugger's Video page in a window of its own over a real session, written to a PNG, for the
// documentation's pictures (tools/video_page_shots.sh runs it under Xvfb). The page's settings come from its
// environment variables (COLECO_DEBUGGER_VIDEO_VIEW, _SECTION, _ZOOM, _OVERLAYS); the options choose the cartridge,
// how long it runs, whether the machine is paused, and a pixel to pin (in picture pixels, before zoom).
//
// Usage: video-page-shot CARTRIDGE OUT.png [--frames N] [--pause] [--pin X,Y] [--hover-swatch N] [--register N]
//                       [--size WxH]
// COLECO_ROM_DIR names the folder with OS7.rom (build/openboot for the open boot ROM).
#include <unistd.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QTest>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "debugger/debugger.h"
#include "debugger/vidtab.h"
#include "frontend/debugger_video_logic.h"
#include "frontend/debugger_video_page.h"
#include "session/session.h"
#include "session/settings.h"

namespace {

// Runs a cartridge in a real session, shows the debugger's Video page in a window and saves a grab
// of that window. Options are parsed first, then the session runs until enough frames have passed
// and is paused if asked. The page is refreshed until it has a picture, and pinning and hovering
// are done with synthetic mouse events sent to its widgets. The page borrows the session's
// debugger, so it is deleted before the session is freed.
struct shot_options {
    const char* cartridge = nullptr;
    const char* out = nullptr;
    int frames = 90;
    bool is_paused = false;
    // A negative value here and in the next two fields means the option was not given.
    int pin_x = -1, pin_y = -1;
    int hover_swatch = -1;
    int register_row = -1;
    int width = 1280, height = 760;
};

int parse(int argc, char** argv, shot_options* options) {
    if (argc < 3) return -1;
    options->cartridge = argv[1];
    options->out = argv[2];
    for (int index = 3; index < argc; ++index) {
        const char* arg = argv[index];
        // A missing value becomes an empty string: --pin and --size reject it, while atoi turns it
        // into 0.
        const char* value = index + 1 < argc ? argv[index + 1] : "";
        if (std::strcmp(arg, "--pause") == 0) {
            options->is_paused = true;
            continue;
        }
        // Every option past this point takes a value, so the index moves over it at once. A pair
        // that does not scan completely falls through to the final else and fails the parse.
        ++index;
        if (std::strcmp(arg, "--frames") == 0)
            options->frames = std::atoi(value);
        else if (std::strcmp(arg, "--pin") == 0 && std::sscanf(value, "%d,%d", &options->pin_x, &options->pin_y) == 2)
            continue;
        else if (std::strcmp(arg, "--hover-swatch") == 0)
            options->hover_swatch = std::atoi(value);
        else if (std::strcmp(arg, "--register") == 0)
            options->register_row = std::atoi(value);
        else if (std::strcmp(arg, "--size") == 0 && std::sscanf(value, "%dx%d", &options->width, &options->height) == 2)
            continue;
        else
            return -1;
    }
    return 0;
}

// Qt wants both the button that caused the event and the buttons held after it: a move has
// neither, a press has left for both, and a release has left as cause but none held. The position
// is local to target, and the event is handled before this returns.
void send_mouse(QWidget* target, QEvent::Type type, QPoint at) {
    QMouseEvent event(type, at, target->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

}  // namespace

// Exits with 2 for bad usage, 1 when the session does not start or the picture cannot be saved,
// and 0 otherwise.
int main(int argc, char** argv) {
    shot_options options;
    if (parse(argc, argv, &options) != 0) {
        std::fprintf(stderr,
                     "usage: video-page-shot CARTRIDGE OUT.png [--frames N] [--pause] [--pin X,Y] [--hover-swatch N] "
                     "[--register N] [--size WxH]\n");
        return 2;
    }
    // Set before Qt and the session start, and replacing any inherited values. SDL's dummy driver
    // needs no sound device.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("COLECO_KORVANE_PORT", "0", 1);
    setenv("COLECO_KORVANE_WEB_PORT", "0", 1);
    QApplication application(argc, argv);
    // The process id gives parallel runs separate folders.
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("kz_video_page_shot_" + std::to_string(::getpid()));
    // Named strings, because the overrides below keep only pointers to their characters.
    const std::string config = (scratch / "config").string(), data = (scratch / "data").string();
    colecodebug_install();
    const colecosession_overrides overrides{config.c_str(), data.c_str(), nullptr};
    colecosession* session = colecosession_new(&overrides);
    for (const char* key : {"enable_korvane", "enable_audio", "enable_gamepad"})
        colecosession_set_int(session, key, 0);
    colecosession_set_str(session, "cart_path", options.cartridge);
    if (colecosession_start(session, nullptr) != 0) {
        std::fprintf(stderr, "video-page-shot: %s\n", colecosession_last_error(session));
        return 1;
    }
    // The frame option is a minimum: the session keeps running between polls, so the count may
    // pass it slightly. qWait also keeps Qt's events flowing.
    while (colecosession_frame_count(session) < uint64_t(options.frames))
        QTest::qWait(10);
    colecodebug* dbg = colecosession_debugger(session);
    if (options.is_paused) {
        // The serial is read before the pause is requested, so a stop that comes quickly still
        // differs from the value waited on.
        const uint64_t serial = colecodebug_stop_serial(dbg);
        colecodebug_pause(dbg);
        colecodebug_wait_stop(dbg, serial, 5000);
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("Video page"));
    window.resize(options.width, options.height);
    QWidget* page =
        dbg_video_create(&window, dbg, QApplication::font(), QFontDatabase::systemFont(QFontDatabase::FixedFont));
    page->setGeometry(window.rect());
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) std::fprintf(stderr, "video-page-shot: the window was not shown\n");
    colecovid_tab* tab = dbg_video_tab(page);
    // Even if a picture is ready early, the loop makes 22 refreshes with 21 waits of 20 ms between
    // them, about 420 ms. Without a picture it gives up after 100 passes and the shot goes on.
    for (int attempt = 0; attempt < 100; ++attempt) {
        dbg_video_refresh(page, attempt == 0);
        if (colecovid_tab_picture(tab, nullptr, nullptr) != nullptr && attempt > 20) break;
        QTest::qWait(20);
    }
    if (options.pin_x >= 0) {
        auto* picture = page->findChild<QAbstractScrollArea*>(QStringLiteral("KorvaneZuColecoVideoPic"));
        const int zoom = colecovid_tab_effective_zoom(tab);
        // Aims at the middle of the zoomed pixel: at zoom 3, pixel 10,5 becomes the point 31,16.
        const QPoint at(options.pin_x * zoom + zoom / 2, options.pin_y * zoom + zoom / 2);
        send_mouse(picture->viewport(), QEvent::MouseMove, at);
        send_mouse(picture->viewport(), QEvent::MouseButtonPress, at);
        send_mouse(picture->viewport(), QEvent::MouseButtonRelease, at);
    }
    if (options.hover_swatch >= 0) {
        QWidget* swatches = page->findChild<QWidget*>(QStringLiteral("KorvaneZuColecoVideoColours"));
        // The swatch size follows the widget's current size, so the window has to be laid out by
        // now. Half a side is added to the origin to hover over the middle of the swatch.
        const int side = dbg_video_swatch_side(swatches->width(), swatches->height());
        int x = 0, y = 0;
        dbg_video_swatch_origin(options.hover_swatch, side, &x, &y);
        send_mouse(swatches, QEvent::MouseMove, QPoint(x + side / 2, y + side / 2));
    }
    dbg_video_refresh(page, false);
    if (options.register_row >= 0) {
        auto* registers = page->findChild<QTreeWidget*>(QStringLiteral("registers"));
        // A row past the end gives a null item, which leaves no row current.
        registers->setCurrentItem(registers->topLevelItem(options.register_row));
    }
    // Lets pending repaints run, so the grab shows the pin, the hover and the selected row.
    QTest::qWait(100);
    // The result is kept rather than returned at once, so a failed save still goes through the
    // cleanup below.
    const bool is_saved = window.grab().save(QString::fromUtf8(options.out));
    // The window would delete its child only at the end of main, after the session is gone.
    // Deleting the page here also detaches it from the window, so it is not deleted twice.
    delete page;
    if (options.is_paused) colecodebug_resume(dbg);
    colecosession_stop(session);
    colecosession_free(session);
    // Removed last, once the session that was given these folders has been freed.
    std::filesystem::remove_all(scratch);
    if (!is_saved) std::fprintf(stderr, "video-page-shot: could not write %s\n", options.out);
    return is_saved ? 0 : 1;
}
