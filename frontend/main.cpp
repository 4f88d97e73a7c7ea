// korvane-zu-coleco: the program's entry point and process lifetime.
//
// Start-up: create the one session (exit 1 with a box when the configuration or data directories are unusable),
// create and show the main window, read the command line (the arguments form one path: a BIOS/ROM file is imported,
// anything else runs as the cartridge for this start only), start the session (a failure is reported and the window
// stays open with the session stopped), honour the start-up variables, then run the event loop.
// Shutdown: after the last window closes, the window goes first (its timers stop, so nothing asks for frames any
// more), then the session stops (host thread, audio, gamepads, runtime all joined) and is freed.
//
// KZ_FRONTEND_FIRST_FRAME_REPORT=1 prints the time from process start to the first frame shown, for measurement.
#include <unistd.h>
#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "debugger/debugger.h"
#include "frontend/debugger_window.h"
#include "frontend/help_window.h"
#include "frontend/main_window.h"
#include "frontend/session_backend.h"
#include "session/session.h"

namespace {

double process_age_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // /proc/self/stat field 22 is the start time in clock ticks since boot, on the same clock as CLOCK_BOOTTIME; for
    // a measurement of a freshly started process CLOCK_MONOTONIC is close enough only when the machine never slept,
    // so read the boot-time clock instead.
    timespec boot{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    std::FILE* stat = std::fopen("/proc/self/stat", "r");
    if (!stat) return -1.0;
    char buffer[1024] = {};
    const size_t length = std::fread(buffer, 1, sizeof buffer - 1, stat);
    std::fclose(stat);
    buffer[length] = '\0';
    const char* field = std::strrchr(buffer, ')');
    if (!field) return -1.0;
    unsigned long long start_ticks = 0;
    // After ") " come fields 3..; the start time is field 22.
    if (std::sscanf(field + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                    &start_ticks) != 1) {
        return -1.0;
    }
    const double ticks_per_second = static_cast<double>(sysconf(_SC_CLK_TCK));
    const double boot_ms = boot.tv_sec * 1000.0 + boot.tv_nsec / 1e6;
    return boot_ms - static_cast<double>(start_ticks) * 1000.0 / ticks_per_second;
}

const char* read_environment(const char* name) {
    return std::getenv(name);
}

}  // namespace

int main(int argc, char** argv) {
    // Before Qt: --help must work without a display.
    if (frontend_parse_command_line(argc, argv, nullptr).kind == FRONTEND_COMMAND_LINE_HELP) {
        std::fputs(frontend_usage_text(), stdout);
        return 0;
    }
    QApplication application(argc, argv);
    application.setApplicationName(FRONTEND_APP_NAME);
    application.setApplicationVersion(FRONTEND_APP_VERSION);
    coleco_help_install_keys(&application);
    application.setWindowIcon(QIcon(":/icons/korvane-zu-coleco.png"));
    application.setDesktopFileName("korvane-zu-coleco");

    // The debugger is made by the session at its first start; until something needs it the host runs plain frames.
    colecodebug_install();
    colecosession* session = colecosession_new(nullptr);
    if (!session) {
        QMessageBox::critical(nullptr, FRONTEND_APP_NAME, FRONTEND_TEXT_SESSION_FAILED);
        return 1;
    }
    const frontend_session_ops ops = frontend_ops_for_session(session);
    int exit_code = 0;
    {
        MainWindow window(&ops);
        window.attach_session(session);
        window.show();

        const frontend_command_line command_line = frontend_parse_command_line(argc, argv, ops.media_is_rom);
        frontend_start_from_command_line(&ops, window.ui_hooks(), command_line);

        const frontend_startup_windows startup = frontend_read_startup_windows(read_environment);
        if (startup.is_controllers_open) window.run_command(FRONTEND_CMD_CONTROLLERS);
        if (startup.is_debugger_open) coleco_debugger_show(&window, session);
        if (startup.is_settings_open) window.run_command(FRONTEND_CMD_SETTINGS);

        if (frontend_env_is_set(std::getenv("KZ_FRONTEND_FIRST_FRAME_REPORT"))) {
            QObject::connect(window.picture(), &PictureWidget::frame_shown, &window, [] {
                static bool is_reported = false;
                if (is_reported) return;
                is_reported = true;
                std::fprintf(stderr, "first frame shown %.1f ms after process start\n", process_age_ms());
            });
        }
        exit_code = application.exec();
    }
    colecosession_stop(session);
    colecosession_free(session);
    return exit_code;
}
