// Fuzz target for the save-state reader. Each input is read twice: as it is (the container must refuse it or hand out
// sections inside the input), and with its checksums and total length repaired, so mutations reach the modules'
// field checks instead of stopping at a CRC. A state every module accepts is taken over by a machine and its adapter
// cartridge, which then run a frame and render its sound: nothing a state can hold may crash them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "adapter/korvane_cart.h"
#include "core/adamcore.h"
#include "core/adamcore_state.h"
#include "core/savestate.h"

namespace {

struct fuzz_rig {
    adamcore* machine = nullptr;
    coleco_cart* cart = nullptr;
    fuzz_rig() {
        static uint8_t bios[ADAMCORE_BIOS_BYTES];  // zeroes: NOPs, enough for a frame
        adamcore_config config{};
        config.bios_data = bios;
        config.machine_kind = 1;
        config.sgm = 1;
        config.sample_rate = 44100;
        machine = adamcore_create(&config);
        static const uint8_t image[32768] = {};
        cart = coleco_cart_create(image, sizeof image, "127.0.0.1:1");
        adamcore_set_cart_ops(machine, coleco_cart_ops(), cart);
    }
};

void try_load(fuzz_rig* rig, const uint8_t* data, size_t size) {
    savestate_reader reader{};
    char reason[SAVESTATE_REASON_CHARS];
    if (savestate_parse(data, size, &reader, reason, sizeof reason) != 0) return;
    for (int i = 0; i < reader.section_count; ++i) {
        const savestate_section& s = reader.sections[i];
        if (s.payload < data || s.payload + s.length > data + size) std::abort();
    }
    savestate_info info{};
    (void)savestate_info_load(&reader, &info, reason, sizeof reason);
    adamcore_pending_state* core = adamcore_state_prepare(rig->machine, &reader, reason, sizeof reason);
    coleco_cart_pending_state* cart = coleco_cart_state_prepare(&reader, reason, sizeof reason);
    if (core && cart) {
        adamcore_state_commit(rig->machine, core);
        coleco_cart_state_commit(rig->cart, cart);
        adamcore_run_frame(rig->machine);
        int16_t samples[1024];
        const int backlog = adamcore_audio_backlog(rig->machine);
        adamcore_render_audio(rig->machine, samples, backlog < 1024 ? backlog : 1024);
        return;
    }
    adamcore_state_discard(core);
    coleco_cart_state_discard(cart);
}

uint32_t get_u32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
           (static_cast<uint32_t>(at[3]) << 24);
}

void put_u32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Recomputes what a writer would have: every section's CRC (as far as the sections fit), the count, the length and
// the header's CRC.
void repair(std::vector<uint8_t>* bytes) {
    if (bytes->size() < static_cast<size_t>(SAVESTATE_HEADER_BYTES)) return;
    uint8_t* data = bytes->data();
    std::memcpy(data, SAVESTATE_MAGIC, sizeof SAVESTATE_MAGIC);
    size_t at = SAVESTATE_HEADER_BYTES;
    uint32_t count = 0;
    while (count < static_cast<uint32_t>(SAVESTATE_MAX_SECTIONS) && bytes->size() - at >= 16) {
        const uint32_t length = get_u32(data + at + 8);
        if (length > bytes->size() - at - 16) break;
        const size_t crc_at = at + 12 + length;
        put_u32(data + crc_at, savestate_crc32(data + at, crc_at - at));
        at = crc_at + 4;
        ++count;
    }
    bytes->resize(at);
    data = bytes->data();
    put_u32(data + 12, count);
    put_u32(data + 16, static_cast<uint32_t>(at));
    put_u32(data + 20, savestate_crc32(data, 20));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz_rig rig;
    if (!rig.machine || !rig.cart) std::abort();
    try_load(&rig, data, size);
    std::vector<uint8_t> repaired(data, data + size);
    repair(&repaired);
    try_load(&rig, repaired.data(), repaired.size());
    return 0;
}
