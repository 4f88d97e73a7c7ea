// The bank registers of a planned cartridge in a save state (see colmap_state.h). The four windows are not stored:
// they follow from the registers (colmap_slots_refresh), which also keeps a damaged state from pointing a window
// anywhere colmap itself would not.
#include "core/colmap_state.h"

namespace {

template <class Visit>
void serve_fields(Visit& visit, colmap_serve& serve) {
    visit.u32(serve.length);
    visit.i32(serve.kind);
    visit.u16(serve.bank_count);
    visit.u8(serve.current_bank);
    visit.bytes(serve.sgc_bank, sizeof serve.sgc_bank);
    visit.u8(serve.sgc_control);
    visit.u32(serve.xin1_base);
}

}  // namespace

void colmap_serve_state_put(const colmap_serve* serve, savestate_put* put) {
    colmap_serve copy = *serve;
    serve_fields(*put, copy);
}

int colmap_serve_state_get(colmap_serve* serve, savestate_get* get, const colmap_plan_info* expected) {
    colmap_serve loaded{};
    serve_fields(*get, loaded);
    if (get->has_failed) return -1;
    if (loaded.kind != expected->kind || loaded.length != expected->length || loaded.bank_count != expected->bank_count)
        return -1;
    // Every bank register names a bank of this image (xin1 pages are 32 KiB steps inside it).
    if (loaded.bank_count != 0 && loaded.current_bank >= loaded.bank_count && loaded.kind != COLMAP_XIN1) return -1;
    if (loaded.kind == COLMAP_XIN1 && (loaded.xin1_base % 32768 != 0 || loaded.xin1_base >= loaded.length)) return -1;
    if (loaded.kind == COLMAP_SGC) {
        for (uint8_t bank : loaded.sgc_bank) {
            if (loaded.bank_count != 0 && bank >= loaded.bank_count) return -1;
        }
    }
    colmap_slots_refresh(&loaded);
    *serve = loaded;
    return 0;
}
