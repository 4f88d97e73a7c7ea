// --debug-script (see debug_script.h). The machine runs on a thread of its own, the way the emulator host runs it:
// through the debugger's frame step while the debugger is engaged, plain frames otherwise, each frame's sound
// rendered (and dropped) so the sound queue drains as in the program.
#include "tools/headless/debug_script.h"

#include <atomic>
#include <string>
#include <thread>

#include "debugger/console.h"
#include "debugger/debugger.h"
#include "debugger/korvane_status.h"
#include "debugger/reports.h"

namespace {

constexpr uint64_t audio_rate_hz = 44100;
constexpr int first_stop_wait_ms = 5000;
constexpr int run_wait_ms = 2000;

// Running total of samples due after this many frames. Callers take the difference of two totals,
// so the division's rounding never builds up: at 735.5 samples a frame, successive frames would
// get 735, 736, 735.
uint64_t samples_after(uint64_t frames) {
    return frames * ADAMCORE_TSTATES_PER_FRAME * audio_rate_hz / ADAMCORE_CLOCK_HZ;
}

int adapter_source(void* user, colecodebug_cart_device* out) {
    out->is_adapter = 1;
    coleco_cart_get_info(static_cast<const coleco_cart*>(user), &out->info);
    return 1;
}

int banked_source(void* user, colecodebug_cart_device* out) {
    const media_cart* cart = static_cast<const media_cart*>(user);
    out->is_adapter = 0;
    // Value-initialised first, so the fields not set below don't carry over what the caller's
    // struct held.
    out->info = coleco_cart_info{};
    out->info.kind = cart->serve.kind;
    out->info.size = static_cast<int32_t>(cart->serve.length);
    out->info.bank = cart->serve.current_bank;
    return 1;
}

}  // namespace

// Commands run on the calling thread while the emulator thread steps the machine; both share the
// debugger until the join.
int headless_debug_script(adamcore* machine, const headless_debug_slot& slot, std::string_view script, FILE* out) {
    colecodebug* dbg = colecodebug_create();
    if (dbg == nullptr) return 0;
    if (slot.adapter != nullptr) {
        colecodebug_set_cart_source(dbg, adapter_source, slot.adapter);
        // The trace hook is set without naming a cartridge and keeps the debugger pointer, so it
        // has to be cleared before the debugger is destroyed.
        coleco_cart_set_trace(korv_tap, dbg);
    } else if (slot.banked != nullptr) {
        colecodebug_set_cart_source(dbg, banked_source, slot.banked);
    }
    colecodebug_attach(dbg, machine);
    // Paused before the thread starts, so that no plain frame runs ahead of the script's first
    // line.
    colecodebug_pause(dbg);
    std::atomic<bool> quit{false};
    std::thread emulator([&] {
        uint64_t frames = 0;
        int16_t samples[1024];
        while (!quit.load()) {
            const bool engaged = colecodebug_engaged(dbg) != 0;
            const int done = engaged ? colecodebug_run_frame(dbg, machine) : (adamcore_run_frame(machine), 1);
            // An unfinished frame is neither counted nor given sound; the loop tests quit and
            // steps again.
            if (!done) continue;
            ++frames;
            adamcore_render_audio(machine, samples, static_cast<int>(samples_after(frames) - samples_after(frames - 1)));
        }
    });
    colecodebug_wait_stop(dbg, 0, first_stop_wait_ms);
    size_t position = 0;
    while (position < script.size()) {
        size_t end = script.find('\n', position);
        if (end == std::string_view::npos) end = script.size();
        std::string line(script.substr(position, end - position));
        position = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        static char answer[65536];
        // Read before the command, so a stop that comes before the wait below begins still counts
        // as new.
        const uint64_t serial = colecodebug_stop_serial(dbg);
        colecodebug_command(dbg, line.c_str(), answer, sizeof answer);
        std::fprintf(out, "> %s\n%s", line.c_str(), answer);
        // A script cannot watch the machine run: after a command that lets it go, wait for the stop it comes to.
        const std::string word = line.substr(first, line.find_first_of(" \t", first) - first);
        // The whole first word must match: "c 5" waits, "cont" doesn't.
        const bool lets_go = word == "run" || word == "go" || word == "c";
        // On a time-out nothing is printed and the script goes on with its next line.
        if (lets_go && colecodebug_wait_stop(dbg, serial, run_wait_ms)) {
            char text[COLECODEBUG_STOP_TEXT_CHARS];
            colecodebug_stop_text(dbg, text, sizeof text, nullptr);
            std::fprintf(out, "%s\n", text);
        }
    }
    std::fflush(out);
    // Set before the debugger is told of the shutdown, so a thread coming back from the frame step
    // finds it and leaves the loop.
    quit.store(true);
    colecodebug_core_stopping(dbg);
    emulator.join();
    if (slot.adapter != nullptr) coleco_cart_set_trace(nullptr, nullptr);
    // Only after the join, since the emulator thread uses the debugger in every round.
    colecodebug_detach(dbg);
    colecodebug_destroy(dbg);
    return 0;
}
