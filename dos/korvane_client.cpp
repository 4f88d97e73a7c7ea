// The Korvane driver client: drive query and the INT F5h request layouts (see korvane_client.h).
#include "dos/korvane_client.h"

#include <cstring>

namespace {

// Puts drive queries and adapter requests into register records, raises the interrupt and reads
// the answer back from the registers or the caller's work bytes. The slot search runs the drive
// query once per drive letter, while the two send functions pass their fields straight through and
// leave judging the result to the caller.
constexpr uint16_t ioctl_receive_control_data = 0x4404;
constexpr uint16_t query_bytes = 6;
constexpr uint8_t adapter_interrupt = 0xF5;

}  // namespace

int kv_query_drive(dos_pc& pc, int drive, dos_far work) {
    dos_regs regs;
    regs.ax = ioctl_receive_control_data;
    regs.bx = static_cast<uint16_t>(drive);
    regs.cx = query_bytes;
    regs.ds = work.segment;
    regs.dx = work.offset;
    // The search reuses the same work bytes for each drive, so a "KORV" left by an earlier answer
    // must not pass for this drive's reply.
    dos_poke_bytes(pc, work, "\0\0\0\0\0\0", query_bytes);
    dos_int(pc, 0x21, regs);
    if (regs.flags & DOS_FLAG_CARRY) return -1;
    uint8_t reply[query_bytes];
    dos_peek_bytes(pc, work, reply, sizeof reply);
    if (std::memcmp(reply + 1, "KORV", 4) != 0) return -1;
    return reply[5];
}

int kv_find_drive_for_slot(dos_pc& pc, int slot, dos_far work) {
    for (int drive = KV_FIRST_DRIVE; drive <= KV_LAST_DRIVE; ++drive) {
        // A foreign drive yields -1, which matches no slot from 0 up.
        if (kv_query_drive(pc, drive, work) == slot) return drive;
    }
    return 0;
}

uint16_t kv_send_a(dos_pc& pc, const kv_request_a& request) {
    dos_regs regs;
    // The command goes in the high byte: 0xD6 for device 0x70 gives AX = 0xD670.
    regs.ax = dos_word(request.command, request.device);
    regs.dx = dos_word(request.params, request.direction);
    regs.cx = request.cx;
    regs.si = request.si;
    regs.es = request.buffer.segment;
    regs.bx = request.buffer.offset;
    regs.di = request.length;
    dos_int(pc, adapter_interrupt, regs);
    return regs.ax;
}

uint8_t kv_send_b(dos_pc& pc, uint8_t device, uint8_t direction, uint8_t command, uint16_t params, dos_far buffer,
                  uint16_t length) {
    dos_regs regs;
    regs.ax = dos_word(direction, device);
    regs.cx = command;
    regs.dx = params;
    regs.es = buffer.segment;
    regs.bx = buffer.offset;
    regs.di = length;
    dos_int(pc, adapter_interrupt, regs);
    return dos_lo(regs.ax);
}
