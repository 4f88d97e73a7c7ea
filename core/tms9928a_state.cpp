// The TMS9928A's save-state section (see chip_state.h): VRAM, the eight registers, status, the address and its
// two-byte latch, the read-ahead byte and the INT line's last level. The line buffer is scratch of the line being
// drawn and is not kept.
#include "core/chip_state.h"

namespace {

constexpr uint16_t section_version = 1;
constexpr uint16_t address_mask = TMS_VRAM_BYTES - 1;

template <class Visit>
void tms_fields(Visit& visit, tms9928a& vdp) {
    visit.bytes(vdp.vram, sizeof vdp.vram);
    visit.bytes(vdp.regs, sizeof vdp.regs);
    visit.u8(vdp.status);
    visit.u8(vdp.read_ahead);
    visit.u16(vdp.address);
    visit.u8(vdp.latch_byte);
    visit.u8(vdp.latch_flag);
    visit.u8(vdp.int_line);
}

}  // namespace

void tms_state_save(const tms9928a* vdp, savestate_writer* writer) {
    // Visited in place rather than copied (16 KiB of VRAM); savestate_put only reads through its references.
    savestate_section_begin(writer, CHIP_STATE_TAG_VDP, section_version);
    savestate_put put{writer};
    tms9928a& chip = const_cast<tms9928a&>(*vdp);
    tms_fields(put, chip);
    savestate_section_end(writer);
}

int tms_state_load(tms9928a* vdp, const savestate_reader* reader, char* reason, size_t reason_size) {
    const savestate_section* section = savestate_find(reader, CHIP_STATE_TAG_VDP);
    if (!section) return savestate_refuse(reason, reason_size, CHIP_STATE_TAG_VDP, "missing");
    if (section->version != section_version)
        return savestate_refuse(reason, reason_size, CHIP_STATE_TAG_VDP, "unknown section version");
    savestate_get get(section);
    tms_fields(get, *vdp);
    if (!get.is_exact()) return savestate_refuse(reason, reason_size, CHIP_STATE_TAG_VDP, "wrong size");
    if (vdp->address > address_mask || vdp->latch_flag > 1 || vdp->int_line > 1)
        return savestate_refuse(reason, reason_size, CHIP_STATE_TAG_VDP, "a field out of range");
    return 0;
}
