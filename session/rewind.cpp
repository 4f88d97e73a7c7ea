// The composition of a session state and the rewind ring (see rewind.h).
//
// Checked by tests/session/states_test.cpp: rewinding 10 seconds then playing on gives the frames and sound of the
// first time; the ring keeps to its budget.
#include "session/rewind.h"

#include <algorithm>
#include <cstdio>

#include "adapter/korvane_cart.h"
#include "core/adamcore_state.h"

namespace {

int copy_reason(char* reason, size_t reason_size, const char* text) {
    if (reason && reason_size > 0) std::snprintf(reason, reason_size, "%s", text);
    return -1;
}

}  // namespace

int session_state_compose(adamcore* core, coleco_cart* cart, const savestate_info* info, std::vector<uint8_t>* out) {
    savestate_writer writer{};
    savestate_writer_begin(&writer);
    if (info) savestate_info_save(info, &writer);
    if (adamcore_state_save(core, &writer) != 0) return -1;
    if (cart) coleco_cart_state_save(cart, &writer);
    savestate_writer_finish(&writer);
    out->swap(writer.bytes);
    return 0;
}

int session_state_apply(adamcore* core, coleco_cart* cart, const savestate_info* current, const uint8_t* bytes,
                        size_t length, savestate_info* loaded, char* reason, size_t reason_size) {
    savestate_reader reader{};
    if (savestate_parse(bytes, length, &reader, reason, reason_size) != 0) return -1;
    savestate_info info{};
    if (current) {
        if (savestate_info_load(&reader, &info, reason, reason_size) != 0) return -1;
        if (savestate_info_check_cart(&info, current, reason, reason_size) != 0) return -1;
    }
    adamcore_pending_state* pending_core = adamcore_state_prepare(core, &reader, reason, reason_size);
    if (!pending_core) return -1;
    coleco_cart_pending_state* pending_cart = nullptr;
    if (cart) {
        pending_cart = coleco_cart_state_prepare(&reader, reason, reason_size);
        if (!pending_cart) {
            adamcore_state_discard(pending_core);
            return -1;
        }
    } else if (savestate_find(&reader, "KORV") != nullptr) {
        adamcore_state_discard(pending_core);
        return copy_reason(reason, reason_size,
                           "the state holds an adapter cartridge, and this machine plays without one (turn the "
                           "adapter on in Settings)");
    }
    adamcore_state_commit(core, pending_core);
    if (pending_cart) coleco_cart_state_commit(cart, pending_cart);
    if (loaded) *loaded = info;
    return 0;
}

void session_rewind_clear(session_rewind* rewind) {
    rewind->snapshots.clear();
    rewind->bytes = 0;
    rewind->frames_since_snapshot = 0;
}

void session_rewind_after_frame(session_rewind* rewind, adamcore* core, coleco_cart* cart) {
    if (++rewind->frames_since_snapshot < SESSION_REWIND_INTERVAL_FRAMES) return;
    rewind->frames_since_snapshot = 0;
    std::vector<uint8_t> snapshot;
    // The oldest snapshot's buffer is reused once the budget is reached, so a full ring allocates nothing new.
    if (rewind->snapshots.size() > SESSION_REWIND_MIN_SNAPSHOTS && rewind->bytes >= rewind->budget_bytes) {
        snapshot.swap(rewind->snapshots.front());
        rewind->bytes -= snapshot.size();
        rewind->snapshots.pop_front();
    }
    if (session_state_compose(core, cart, nullptr, &snapshot) != 0) return;
    // The budget never holds fewer than 20 seconds: a banked image served through the adapter is part of every
    // snapshot, so a large one raises it (a 1 MiB image: about 1.1 MiB a snapshot, 134 MiB for 20 seconds).
    const size_t budget = std::max(rewind->budget_bytes, snapshot.size() * SESSION_REWIND_MIN_SNAPSHOTS);
    rewind->bytes += snapshot.size();
    rewind->snapshots.push_back(std::move(snapshot));
    while (rewind->bytes > budget && rewind->snapshots.size() > 1) {
        rewind->bytes -= rewind->snapshots.front().size();
        rewind->snapshots.pop_front();
    }
}

int session_rewind_step_back(session_rewind* rewind, adamcore* core, coleco_cart* cart) {
    if (rewind->snapshots.empty()) return -1;
    std::vector<uint8_t> snapshot = std::move(rewind->snapshots.back());
    rewind->snapshots.pop_back();
    rewind->bytes -= snapshot.size();
    rewind->frames_since_snapshot = 0;
    char reason[SAVESTATE_REASON_CHARS];
    return session_state_apply(core, cart, nullptr, snapshot.data(), snapshot.size(), nullptr, reason, sizeof reason);
}
