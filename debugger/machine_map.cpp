// The cartridge and memory-map reports (see reports.h). The map follows the core's own mapping rules region by
// region (core/machine.cpp), so what it names is what a CPU access reaches in the current state.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/colmap.h"
#include "debugger/debugger_internal.h"
#include "debugger/reports.h"

namespace {

// Reports what the CPU reaches at each address and what sits in the cartridge slot. take_snapshot
// copies the core's mapping state and the device record under one hold of the debugger lock, and
// the map and the cartridge record are then worked out from that copy. The map is built from the
// lower half to the upper, with map_add joining neighbours that match. colecodebug_cart_summary
// puts the cartridge record into words. A machine that is running yields no map or record.
constexpr uint8_t net_rom8_overlay_bit = 0x02;  // ADAM mode: the 8K ROM replaces 0x6000-0x7FFF of the 32K one

// Everything the reports read from the core, taken under the lock in one go.
struct slot_snapshot {
    // Bits 0-1 choose what fills 0000-7FFF and bits 2-3 what fills 8000-FFFF. 0D, for example,
    // means code 1 below (RAM) and code 3 above (the cartridge).
    uint8_t memory_control = 0;
    uint8_t net = 0;
    // The reports use three entries: [0] says the module is there, [1] puts its RAM at 2000-7FFF,
    // [2] puts its RAM over the BIOS.
    uint8_t sgm[20] = {};
    adamcore_slot_info slot{};
    int has_device = 0;
    // Has meaning only while has_device is nonzero.
    colecodebug_cart_device device{};
};

// → 1 when the machine is stopped and the snapshot taken; -1 without a core; 0 while it runs.
int take_snapshot(colecodebug* dbg, slot_snapshot* out) {
    if (dbg == nullptr) return -1;
    dbg_guard guard(dbg->lock);
    // The core pointer is tested with the lock already held, so the test and the reads after it
    // see the same core.
    if (dbg->core == nullptr) return -1;
    if (!dbg_is_stopped_locked(dbg)) return 0;
    adamcore_get_machine_state(dbg->core, &out->memory_control, &out->net, nullptr);
    adamcore_sgm_state(dbg->core, out->sgm);
    adamcore_slot_state(dbg->core, &out->slot);
    // A source that is set has the last word: if it reports no device, the host is not asked.
    if (dbg->cart_source != nullptr) {
        out->has_device = dbg->cart_source(dbg->cart_source_user, &out->device);
    } else {
        out->has_device = dbg_host_cart_device(dbg, &out->device);
    }
    // A source that names a device the slot does not read from describes nothing the CPU sees.
    if (!out->slot.device_reads) out->has_device = 0;
    return 1;
}

bool is_banked_with_fixed_low_half(int kind) {
    return kind == COLMAP_MEGACART || kind == COLMAP_ACTIVISION;
}

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    // Longer names are cut to fit this buffer.
    char text[COLECODEBUG_MAP_NAME_CHARS];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

void map_lower_half(colecodebug_region_list* list, const slot_snapshot& s) {
    const int code = s.memory_control & 3;
    const bool game_mode = s.slot.game_mode != 0;
    // Codes 0 to 2 settle the whole lower half and return. Code 3 goes on to the BIOS and RAM
    // choice below, which depends on the machine mode.
    switch (code) {
        case 0:
            // The ADAM's own ROMs: writes fall into nothing, so a game poking here cannot overwrite them.
            if (s.net & net_rom8_overlay_bit) {
                map_add(list, 0x0000, 0x5FFF, 1, 0, "ADAM ROM (32K)");
                map_add(list, 0x6000, 0x7FFF, 1, 0, "ADAM ROM (8K overlay, net register bit 1)");
            } else {
                map_add(list, 0x0000, 0x7FFF, 1, 0, "ADAM ROM (32K)");
            }
            return;
        case 1:
            // The formatted string lives until the end of this statement, which is enough because
            // map_add copies the name.
            map_add(list, 0x0000, 0x7FFF, 1, 1, format("RAM (memory control %02X)", s.memory_control).c_str());
            return;
        case 2:
            map_add(list, 0x0000, 0x7FFF, 1, 1,
                    format("Expansion RAM (memory control %02X)", s.memory_control).c_str());
            return;
        default: break;
    }
    // The module's RAM counts in game mode alone; in ADAM mode both of its switches are ignored
    // and the BIOS and plain RAM are listed.
    if (game_mode && s.sgm[2]) {
        map_add(list, 0x0000, 0x1FFF, 1, 1, "SGM RAM (over the BIOS)");
    } else {
        map_add(list, 0x0000, 0x1FFF, 1, 0, "OS7 BIOS ROM");
    }
    if (!game_mode) {
        map_add(list, 0x2000, 0x7FFF, 1, 1, "RAM");
    } else if (s.sgm[1]) {
        map_add(list, 0x2000, 0x7FFF, 1, 1, "SGM RAM");
    } else {
        map_add(list, 0x2000, 0x5FFF, 0, 0, "open bus (unpopulated)");
        map_add(list, 0x6000, 0x63FF, 1, 1, "Console RAM (1K)");
        // The 1K repeats seven more times up to 7FFF, so 7C05 reaches the same byte as 6005.
        map_add(list, 0x6400, 0x7FFF, 1, 1, "Console RAM (mirror of $6000-$63FF)");
    }
}

void map_upper_half(colecodebug_region_list* list, const slot_snapshot& s) {
    switch ((s.memory_control >> 2) & 3) {
        case 0: map_add(list, 0x8000, 0xFFFF, 1, 1, "RAM"); return;
        case 1:
            // Reads float, but a cartridge device still sees the writes (its bank registers switch).
            map_add(list, 0x8000, 0xFFFF, 0, 0,
                    s.slot.device_writes ? "open bus (socket empty, writes go to the cartridge)"
                                         : "open bus (expansion ROM socket empty)");
            return;
        case 2: map_add(list, 0x8000, 0xFFFF, 1, 1, "Expansion RAM"); return;
        default: break;
    }
    // The order goes from the most to the least known: a described device, a device without a
    // description, a plain ROM, then nothing.
    if (s.has_device) {
        const coleco_cart_info& info = s.device.info;
        const char* kind = colmap_kindname(info.kind);
        // These kinds switch the upper 16K alone, so the bank number belongs to C000-FFFF and the
        // lower part is listed as fixed.
        if (is_banked_with_fixed_low_half(info.kind)) {
            map_add(list, 0x8000, 0xBFFF, 1, 0, format("Cartridge (%s, fixed bank)", kind).c_str());
            map_add(list, 0xC000, 0xFFFF, 1, 0, format("Cartridge (%s, bank %u)", kind, info.bank).c_str());
        } else {
            // The size is that of the image, not of the range: an 8192-byte image is still listed
            // over all of 8000-FFFF.
            map_add(list, 0x8000, 0xFFFF, 1, 0,
                    format("Cartridge (%s, %u bytes)", kind, static_cast<unsigned>(info.size)).c_str());
        }
    } else if (s.slot.device_reads) {
        map_add(list, 0x8000, 0xFFFF, 1, 0, "Cartridge (device)");
    } else if (s.slot.cart_size > 0) {
        map_add(
            list, 0x8000, 0xFFFF, 1, 0,
            format("Cartridge (%s, %u bytes)", colmap_kindname(COLMAP_FLAT), static_cast<unsigned>(s.slot.cart_size))
                .c_str());
    } else {
        map_add(list, 0x8000, 0xFFFF, 0, 0, "Cartridge (none)");
    }
}

}  // namespace

void colecodebug_set_cart_source(colecodebug* dbg, colecodebug_cart_source source, void* user) {
    if (dbg == nullptr) return;
    dbg_guard guard(dbg->lock);
    dbg->cart_source = source;
    // Removing the source also drops its user pointer, so none is kept for an object that may be
    // gone.
    dbg->cart_source_user = source != nullptr ? user : nullptr;
}

void map_add(colecodebug_region_list* list, uint16_t first, uint16_t last, int readable, int writable,
             const char* name) {
    if (list->count > 0) {
        colecodebug_region& previous = list->regions[list->count - 1];
        // Regions must arrive in ascending order for this to work. In ADAM mode with memory
        // control 03, RAM at 2000-7FFF and RAM at 8000-FFFF become one region, 2000-FFFF. The sum
        // is done in int, so a region ending at FFFF gives 10000 and matches no following one.
        if (previous.readable == readable && previous.writable == writable && previous.last + 1 == first &&
            std::strcmp(previous.name, name) == 0) {
            previous.last = last;
            return;
        }
    }
    // A full list drops new regions without a sign to the caller, though the last one stored can
    // still grow through the merge above.
    if (list->count >= list->max) return;
    colecodebug_region& region = list->regions[list->count++];
    region.first = first;
    region.last = last;
    region.readable = readable;
    region.writable = writable;
    std::snprintf(region.name, sizeof region.name, "%s", name);
}

int colecodebug_memory_map(colecodebug* dbg, colecodebug_region* regions, int max) {
    if (regions == nullptr || max <= 0) return 0;
    slot_snapshot s;
    if (take_snapshot(dbg, &s) != 1) return 0;
    // The list writes straight into the caller's array and starts empty, so old contents there are
    // not merged with.
    colecodebug_region_list list{regions, 0, max};
    map_lower_half(&list, s);
    map_upper_half(&list, s);
    return list.count;
}

int colecodebug_cart_info(colecodebug* dbg, colecodebug_cart* out) {
    std::memset(out, 0, sizeof *out);
    // Bank 0 is a real bank, so -1 stands for "no bank to show". It is set before the snapshot and
    // holds after a failed call too.
    out->bank = -1;
    slot_snapshot s;
    if (take_snapshot(dbg, &s) != 1) return 0;
    out->valid = 1;
    std::snprintf(out->machine, sizeof out->machine, "%s", s.slot.game_mode ? "ColecoVision" : "ADAM");
    out->sgm = s.sgm[0];
    if (s.has_device) {
        const coleco_cart_info& info = s.device.info;
        out->device = 1;
        out->adapter = s.device.is_adapter;
        // Link and mailbox belong to the adapter, so another device gets 0 whatever its record
        // holds.
        out->link_up = s.device.is_adapter ? info.link_up : 0;
        out->mailbox_live = s.device.is_adapter ? info.mailbox_live : 0;
        std::snprintf(out->kind, sizeof out->kind, "%s", colmap_kindname(info.kind));
        out->size = info.size;
        if (is_banked_with_fixed_low_half(info.kind)) out->bank = info.bank;
        if (s.device.is_adapter) std::snprintf(out->endpoint, sizeof out->endpoint, "%s", info.endpoint);
    } else {
        // When a device answers the reads, the CPU does not see the plain ROM, so its size is
        // given as 0.
        out->plain_rom_size = s.slot.device_reads ? 0 : s.slot.cart_size;
    }
    return 1;
}

int colecodebug_cart_summary(colecodebug* dbg, char* buf, size_t size) {
    if (buf == nullptr || size == 0) return 0;
    colecodebug_cart c;
    std::string text;
    if (!colecodebug_cart_info(dbg, &c)) {
        // The failed call does not say why, so the lock is taken again to tell a running machine
        // from a missing core.
        bool has_core = false;
        if (dbg != nullptr) {
            dbg_guard guard(dbg->lock);
            has_core = dbg->core != nullptr;
        }
        text = has_core ? "the machine is running (stop it first)" : "no machine";
    } else {
        text = c.machine;
        char part[96];
        if (c.device && c.adapter) {
            std::snprintf(part, sizeof part, ", Korvane cartridge (%s %u bytes", c.kind, static_cast<unsigned>(c.size));
            text += part;
            // The bank is added between the size and the link state, and the parenthesis opened
            // above is closed after the last optional part.
            if (c.bank != -1) text += ", bank " + std::to_string(c.bank);
            text += c.link_up ? ", link up" : ", link down";
            if (c.mailbox_live) text += ", mailbox live";
            text += ")";
        } else if (c.device) {
            std::snprintf(part, sizeof part, ", banked cartridge (%s %u bytes", c.kind, static_cast<unsigned>(c.size));
            text += part;
            if (c.bank != -1) text += ", bank " + std::to_string(c.bank);
            text += ")";
        } else if (c.plain_rom_size > 0) {
            std::snprintf(part, sizeof part, ", cartridge ROM (%u bytes)", static_cast<unsigned>(c.plain_rom_size));
            text += part;
        } else {
            text += ", no cartridge device";
        }
        if (c.sgm) text += ", Super Game Module";
    }
    const int n = std::snprintf(buf, size, "%s", text.c_str());
    // The return value is the length stored, not the length wanted: a 10-byte buffer gives at most
    // 9.
    return n < static_cast<int>(size) ? n : static_cast<int>(size) - 1;
}
