// Binding the debugger to the session and the emulator host (see debugger.h): the session's debugger factory creates
// the one process-wide object, which becomes the host's frame function and watches the core's life through the
// host's three hooks. Free-standing objects (tests, benchmarks) skip all of this and only keep their engaged flag.
#include <mutex>

#include "adapter/korvane_cart.h"
#include "debugger/debugger_internal.h"
#include "debugger/korvane_status.h"
#include "session/host.h"
#include "session/session.h"

namespace {

std::atomic<colecodebug*> process_debugger{nullptr};

int host_frame(adamcore* core) {
    colecodebug* dbg = process_debugger.load();
    return colecodebug_run_frame(dbg, core);
}

void host_core_created(adamcore* core) {
    colecodebug_attach(process_debugger.load(), core);
}

void host_core_stopping() {
    colecodebug_core_stopping(process_debugger.load());
}

void host_core_destroying(adamcore*) {
    colecodebug_detach(process_debugger.load());
}

colecodebug* session_factory(colecosession*) {
    colecodebug* dbg = colecodebug_create();
    if (dbg == nullptr) return nullptr;
    dbg->bound_to_host = true;
    process_debugger.store(dbg);
    coleco_host_set_frame_fn(host_frame);
    coleco_host_set_core_hooks(host_core_created, host_core_stopping, host_core_destroying);
    coleco_cart_set_trace(korv_tap, dbg);
    if (adamcore* core = coleco_host_core()) {
        dbg_guard guard(dbg->lock);
        dbg->core = core;
        dbg->synced_core = nullptr;
        dbg->flags.fetch_or(DBG_FLAG_RESYNC);
    }
    return dbg;
}

}  // namespace

void dbg_host_set_engaged(colecodebug* dbg, int engaged) {
    if (dbg->bound_to_host) coleco_host_set_debug_engaged(engaged);
}

void dbg_host_set_audio_mute(colecodebug* dbg, int mute) {
    if (dbg->bound_to_host) coleco_host_set_audio_mute(mute);
}

bool dbg_host_stopping(colecodebug* dbg) {
    return dbg->bound_to_host && coleco_host_stopping() != 0;
}

int dbg_host_cart_device(const colecodebug* dbg, colecodebug_cart_device* out) {
    if (!dbg->bound_to_host) return 0;
    const coleco_cart* cart = coleco_host_cart();
    if (cart == nullptr) return 0;
    out->is_adapter = 1;
    coleco_cart_get_info(cart, &out->info);
    return 1;
}

void colecodebug_install() {
    colecosession_set_debugger_factory(session_factory);
}
