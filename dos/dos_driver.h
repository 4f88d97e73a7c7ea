// The simulated Korvane DOS driver: what KORVANE.SYS does for the utilities on a real PC, done natively for the
// simulated PC, and the link that carries its adapter requests as KorvBus packets to the adapter runtime over TCP.
//
// Drive query: INT 21h AX=4404h, BL = drive (1 = A:), CX = 6, DS:DX = buffer. A drive the driver maps gets the reply
// 00 'K' 'O' 'R' 'V' <slot>, carry clear, AX = 6; any other drive: carry set, AX = 15 (invalid drive).
//
// Adapter requests: INT F5h. Layout B is recognised by AH = 0x00 or 0x80 (a data direction; no command the tools
// send has these numbers): AL device, AH direction, CL command, DX the two parameter bytes (DL first) — or, for
// READ and WRITE, the 16-bit count as one value — ES:BX buffer, DI length, result in AL. Everything else is layout A: AL device, AH command, DL direction (0x00 none, 0x40 in,
// 0x80 out), DH parameter form (1 CL, 2 CL CH, 5 CX word, 7 SI:CX dword, 0 the command's usual form from a table),
// CX/SI values, ES:BX buffer, DI length, result in AX. Result 0x43 ('C') when the adapter answered done (0x06);
// 0 when it refused (0x15) or did not answer, which both the slot tool (0 = failure) and the other tools (anything
// but 0x43 = failure) read as a failure.
//
// Data larger than a KorvBus packet holds: READ and WRITE are carried as several packets of at most
// DOS_DRIVER_CHUNK_BYTES each, every one with its own count parameter; a READ stops at a short answer. Every other
// request travels in one packet.
//
// Every INT F5h request is recorded in `trace` (device, command, parameters, outgoing data, result) for tests.
// Not emulated: the driver's block-device side (sector reads of mounted images); DOS never sees a disk here.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "adapter/korvbus.h"
#include "dos/dos_pc.h"

constexpr uint8_t DOS_RESULT_COMPLETE = 0x43;
constexpr int DOS_DRIVER_CHUNK_BYTES = 256;

// One adapter request as the link carries it.
struct dos_link_request {
    uint8_t device = 0;
    uint8_t command = 0;
    korvbus_param params[4] = {};
    int param_count = 0;
    const uint8_t* data = nullptr;
    size_t data_length = 0;
};

// → 1 the adapter answered done (reply data in `in`, at most in_capacity bytes, length in *in_length), 0 refused,
// -1 no answer.
using dos_link_fn = int (*)(void* context, const dos_link_request& request, uint8_t* in, size_t in_capacity,
                            size_t* in_length);

struct dos_link {
    dos_link_fn transact = nullptr;
    void* context = nullptr;
};

struct dos_driver_trace_entry {
    uint8_t device;
    uint8_t command;
    std::vector<korvbus_param> params;
    std::vector<uint8_t> data_out;
    uint16_t result;
};

struct dos_driver {
    std::array<int, 27> slot_for_drive{};  // index 1 = A:; -1 = not a driver drive
    dos_link link;
    std::vector<dos_driver_trace_entry> trace;
};

// Installs the driver in the PC (INT F5h vector, drive query) with no drives mapped.
int dos_driver_install(dos_pc& pc, dos_driver& driver, dos_link link);
// The IOCTL drive query as INT 21h AX=4404h forwards it (registers as described above).
void dos_driver_query_drive(dos_pc& pc, dos_driver& driver, dos_regs& regs);
// Maps drive (1 = A:) to adapter slot; slot < 0 removes the mapping. → 0, -1 bad drive.
int dos_driver_map_drive(dos_driver& driver, int drive, int slot);
// Parses "D:0,E:1" into mappings. → 0, -1 on a malformed text (then nothing changes).
int dos_driver_map_drives_text(dos_driver& driver, const std::string& text);

// The TCP link to the adapter runtime (SLIP-framed KorvBus, one request at a time).
struct dos_tcp_link {
    int fd = -1;
    int timeout_ms = 5000;
    // Network units (0x71-0x78) may wait on a server, which the runtime bounds by its own time-outs: wait as long as
    // the console's mailbox does for them, so a slow answer is never taken for the next request's.
    int unit_timeout_ms = 90000;
    std::vector<uint8_t> pending;  // bytes read past the last frame
};
// endpoint "host:port" (numeric IPv4). → 0, -1 when the connection failed.
int dos_tcp_link_open(dos_tcp_link& tcp, const std::string& endpoint);
void dos_tcp_link_close(dos_tcp_link& tcp);
dos_link dos_tcp_link_as_link(dos_tcp_link& tcp);
