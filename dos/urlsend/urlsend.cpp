// urlsend: the file-to-URL copy tool (see urlsend.h).
//
// Requests (layout B, device 0x71): OPEN 'O' to the adapter with DL = 8 (write), DH = 0 and the URL in a 256-byte
// buffer; WRITE 'W' with DX = the block's byte count and the block as data; CLOSE 'C' with no data. A result other
// than 'C' is a failure.
//
// Choices where the tool's older releases left things open, made as a DOS user would expect:
// - the local file is opened before anything is sent; when it cannot be, "Could not open local file" and exit 3,
//   with no adapter request;
// - a URL that does not fit the 256-byte buffer (over 255 characters) is refused with a message and exit 1 rather
//   than cut, since a cut URL would write to a different file;
// - CLOSE is sent after the last block, so the adapter completes and releases the destination at once instead of
//   at the next OPEN on the unit; a server destination receives the file at that CLOSE, so a refused CLOSE is a
//   failed copy ("Write error", exit 255) rather than a success;
// - after a failed WRITE the destination is closed and deleted (DELETE '!' with the same URL): the OPEN already
//   emptied it, and a partial copy left under the destination's name would pass for the whole file.
#include "dos/urlsend/urlsend.h"

#include <cstring>
#include <string>

#include "dos/korvane_client.h"

namespace {

constexpr uint8_t network_unit = KV_DEVICE_FIRST_UNIT;
constexpr uint8_t open_for_writing = 8;
constexpr uint16_t url_offset = 0x0000;
constexpr uint16_t url_buffer_bytes = 256;
constexpr uint16_t block_offset = 0x0100;
constexpr uint16_t block_bytes = 8192;
constexpr uint16_t open_read_only = 0x3D00;

int open_local(dos_pc& pc, dos_far name) {
    dos_regs regs;
    regs.ax = open_read_only;
    regs.ds = name.segment;
    regs.dx = name.offset;
    dos_int(pc, 0x21, regs);
    return (regs.flags & DOS_FLAG_CARRY) ? -1 : regs.ax;
}

// → bytes read (0 at the end of the file or on an error).
uint16_t read_local(dos_pc& pc, int handle, dos_far into, uint16_t count) {
    dos_regs regs;
    regs.ax = 0x3F00;
    regs.bx = static_cast<uint16_t>(handle);
    regs.cx = count;
    regs.ds = into.segment;
    regs.dx = into.offset;
    dos_int(pc, 0x21, regs);
    return (regs.flags & DOS_FLAG_CARRY) ? 0 : regs.ax;
}

void close_local(dos_pc& pc, int handle) {
    dos_regs regs;
    regs.ax = 0x3E00;
    regs.bx = static_cast<uint16_t>(handle);
    dos_int(pc, 0x21, regs);
}

// → true when the adapter completed the CLOSE.
bool close_unit(dos_pc& pc) {
    return kv_send_b(pc, network_unit, KV_DIRECTION_NONE, KV_CMD_CLOSE, 0, {}, 0) == KV_COMPLETE;
}

// Best effort: when the link itself failed the delete fails too, and the exit code still tells the copy failed.
void delete_destination(dos_pc& pc, dos_far url) {
    kv_send_b(pc, network_unit, KV_DIRECTION_OUT, KV_CMD_DELETE, 0, url, url_buffer_bytes);
}

}  // namespace

int urlsend_main(dos_pc& pc, int argc, char** argv) {
    if (argc < 3) {
        dos_print(pc, 1, "\nurlsend <fn> <N:url>\n");
        return URLSEND_USAGE;
    }
    uint16_t data = dos_data_segment(pc.current_psp);
    dos_far url{data, url_offset};
    dos_far block{data, block_offset};
    size_t url_length = std::strlen(argv[2]);
    if (url_length >= url_buffer_bytes) {
        dos_print(pc, 1, "\nURL too long (at most 255 characters). Terminating.\n");
        return URLSEND_USAGE;
    }
    // The local name goes through the block buffer, which is free until the copy starts.
    dos_poke_bytes(pc, block, argv[1], std::strlen(argv[1]) + 1);
    int local = open_local(pc, block);
    if (local < 0) {
        dos_printf(pc, 1, "\nCould not open local file %s. Terminating.\n", argv[1]);
        return URLSEND_NO_SOURCE;
    }
    std::memset(dos_mem(pc, url), 0, url_buffer_bytes);
    dos_poke_bytes(pc, url, argv[2], url_length);

    if (kv_send_b(pc, network_unit, KV_DIRECTION_OUT, KV_CMD_OPEN, dos_word(0, open_for_writing), url,
                  url_buffer_bytes) != KV_COMPLETE) {
        dos_print(pc, 1, "\nCould not open destination file. Terminating.\n");
        close_unit(pc);
        close_local(pc, local);
        return URLSEND_NO_DESTINATION;
    }
    unsigned long total = 0;
    for (;;) {
        uint16_t count = read_local(pc, local, block, block_bytes);
        if (count == 0) break;
        if (kv_send_b(pc, network_unit, KV_DIRECTION_OUT, KV_CMD_WRITE, count, block, count) != KV_COMPLETE) {
            dos_print(pc, 1, "\nWrite error. Terminating\n");
            close_unit(pc);
            delete_destination(pc, url);
            close_local(pc, local);
            return URLSEND_WRITE_FAILED;
        }
        total += count;
        dos_printf(pc, 1, "%10lu bytes transferred.\r", total);
    }
    bool completed = close_unit(pc);
    close_local(pc, local);
    if (!completed) {
        dos_print(pc, 1, "\nWrite error. Terminating\n");
        return URLSEND_WRITE_FAILED;
    }
    return URLSEND_COPIED;
}
