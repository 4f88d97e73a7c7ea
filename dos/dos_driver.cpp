// The simulated Korvane driver and its TCP link to the adapter runtime. See dos_driver.h for the register layouts,
// the result codes and the splitting of long READ and WRITE data.
#include "dos/dos_driver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// Serves INT F5h for the simulated PC. The handler turns registers into a dos_link_request,
// carry_request moves it and its data between the PC's memory and the link, and the outcome goes
// to the trace and to AX. A link is a function with a context; the one here is tcp_transact, which
// sends a framed request and reads frames until a reply or a deadline. dos_driver_install must run
// before drives are mapped, since it clears the slot table. Bytes received beyond a frame stay in
// the TCP link for the next read.
constexpr uint8_t direction_none = 0x00;
constexpr uint8_t direction_in = 0x40;
constexpr uint8_t direction_out = 0x80;
constexpr uint8_t command_read = 0x52;
constexpr uint8_t command_write = 0x57;
constexpr uint8_t reply_done = 0x06;
constexpr uint8_t reply_refused = 0x15;
constexpr uint8_t dbc_device = 0xFF;
constexpr uint16_t error_invalid_drive = 15;
constexpr uint16_t query_reply_bytes = 6;
constexpr size_t max_reply_bytes = KORVBUS_MAX_PACKET_BYTES;
constexpr uint8_t word_form = 5;  // one 16-bit parameter (KorvBus descriptor code)

// The parameter form a command takes when the caller leaves DH = 0.
struct default_form {
    uint8_t command;
    uint8_t form;
};
constexpr default_form default_forms[] = {
    {0xE9, 1},  // UNMOUNT IMAGE: slot
    {0xF9, 1},  // MOUNT HOST: host slot
    {0xF8, 2},  // MOUNT IMAGE: slot, mode
    {0xD6, 1},  // SET BOOT MODE: mode
    {0x4F, 2},  // OPEN: mode, translation
    {0x52, 5},  // READ: count
    {0x57, 5},  // WRITE: count
    {0x25, 7},  // SEEK: position
};

// A form given by the caller wins. A command missing from the table gets 0, which adds no
// parameters.
uint8_t form_for(uint8_t command, uint8_t form) {
    if (form != 0) return form;
    for (const default_form& entry : default_forms) {
        if (entry.command == command) return entry.form;
    }
    return 0;
}

// Appends to the request, so param_count must be 0 on entry. The byte forms take CL, CH, then the
// low and high byte of SI.
void params_for_form(uint8_t form, uint16_t cx, uint16_t si, dos_link_request& request) {
    auto add = [&](uint32_t value, uint8_t size) { request.params[request.param_count++] = {value, size}; };
    switch (form) {
        case 1: add(dos_lo(cx), 1); break;
        case 2:
            add(dos_lo(cx), 1);
            add(dos_hi(cx), 1);
            break;
        case 3:
            add(dos_lo(cx), 1);
            add(dos_hi(cx), 1);
            add(dos_lo(si), 1);
            break;
        case 4:
            add(dos_lo(cx), 1);
            add(dos_hi(cx), 1);
            add(dos_lo(si), 1);
            add(dos_hi(si), 1);
            break;
        case word_form: add(cx, 2); break;
        case 6:
            add(cx, 2);
            add(si, 2);
            break;
        // SI is the high half: SI = 1 and CX = 2 give 65538.
        case 7: add((static_cast<uint32_t>(si) << 16) | cx, 4); break;
        default: break;
    }
}

// Carries one INT F5h request to the adapter. → true when the adapter answered done.
bool carry_request(dos_pc& pc, dos_driver& driver, dos_link_request& request, uint8_t direction, dos_far buffer,
                   uint16_t length) {
    if (!driver.link.transact) return false;
    uint8_t in[max_reply_bytes];
    size_t in_length = 0;
    // Splitting rewrites params[0] as the count of a piece, so a request without parameters is
    // sent whole whatever its length.
    bool chunked = (request.command == command_read || request.command == command_write) &&
                   length > DOS_DRIVER_CHUNK_BYTES && request.param_count > 0;
    if (!chunked) {
        std::vector<uint8_t> out;
        if (direction == direction_out) {
            out.resize(length);
            dos_peek_bytes(pc, buffer, out.data(), length);
            request.data = out.data();
            request.data_length = out.size();
        }
        // A refusal (0) and a link failure (-1) both become false here; the caller cannot tell
        // them apart.
        if (driver.link.transact(driver.link.context, request, in, sizeof in, &in_length) != 1) return false;
        // Stores no more than the adapter sent or the caller asked for; the rest of the buffer
        // keeps its old bytes.
        if (direction == direction_in) dos_poke_bytes(pc, buffer, in, std::min<size_t>(in_length, length));
        return true;
    }
    // Long READ/WRITE: packets of at most DOS_DRIVER_CHUNK_BYTES, each with its own count.
    uint16_t done = 0;
    while (done < length) {
        // A length of two chunks plus 10 bytes gives pieces of a chunk, a chunk and 10. If one
        // fails, the function returns false with the earlier pieces already moved.
        uint16_t piece = static_cast<uint16_t>(std::min<int>(DOS_DRIVER_CHUNK_BYTES, length - done));
        dos_link_request part = request;
        part.params[0].value = piece;
        std::vector<uint8_t> out;
        if (direction == direction_out) {
            out.resize(piece);
            dos_peek_bytes(pc, dos_far_add(buffer, done), out.data(), piece);
            part.data = out.data();
            part.data_length = piece;
        }
        if (driver.link.transact(driver.link.context, part, in, sizeof in, &in_length) != 1) return false;
        if (direction == direction_in) {
            size_t got = std::min<size_t>(in_length, piece);
            dos_poke_bytes(pc, dos_far_add(buffer, done), in, got);
            // A reply shorter than its piece ends the transfer early, and this still counts as
            // done.
            if (got < piece) break;
        }
        done = static_cast<uint16_t>(done + piece);
    }
    return true;
}

// Adds one entry per interrupt, even for a transfer sent in pieces: the parameters are the
// original ones and the outgoing data is read again from the PC's memory in full.
void record(dos_pc& pc, dos_driver& driver, const dos_link_request& request, uint8_t direction, dos_far buffer,
            uint16_t length, uint16_t result) {
    dos_driver_trace_entry entry{request.device, request.command, {}, {}, result};
    entry.params.assign(request.params, request.params + request.param_count);
    if (direction == direction_out) {
        entry.data_out.resize(length);
        dos_peek_bytes(pc, buffer, entry.data_out.data(), length);
    }
    driver.trace.push_back(std::move(entry));
}

// INT F5h.
void driver_interrupt(dos_pc& pc, dos_regs& regs, void* context) {
    dos_driver& driver = *static_cast<dos_driver*>(context);
    dos_link_request request;
    request.device = dos_lo(regs.ax);
    dos_far buffer{regs.es, regs.bx};
    uint16_t length = regs.di;
    uint8_t direction;
    bool layout_b = dos_hi(regs.ax) == direction_none || dos_hi(regs.ax) == direction_out;
    if (layout_b) {
        direction = dos_hi(regs.ax);
        request.command = dos_lo(regs.cx);
        // DX carries the command's parameters: READ's and WRITE's count is one 16-bit value (split into two bytes,
        // the runtime would take DL alone for the count and refuse every block of 256 bytes or more); every other
        // command takes DL and DH as two bytes.
        if (form_for(request.command, 0) == word_form) {
            request.params[0] = {regs.dx, 2};
            request.param_count = 1;
        } else {
            request.params[0] = {dos_lo(regs.dx), 1};
            request.params[1] = {dos_hi(regs.dx), 1};
            request.param_count = 2;
        }
    } else {
        request.command = dos_hi(regs.ax);
        direction = dos_lo(regs.dx);
        params_for_form(form_for(request.command, dos_hi(regs.dx)), regs.cx, regs.si, request);
    }
    // Without a data direction DI is ignored; length 0 keeps the transfer and the trace off the
    // buffer.
    if (direction != direction_in && direction != direction_out) length = 0;
    // Copied first because carry_request may set request.data to a buffer that is gone when it
    // returns.
    dos_link_request sent = request;
    uint8_t result = carry_request(pc, driver, request, direction, buffer, length) ? DOS_RESULT_COMPLETE : 0;
    record(pc, driver, sent, direction, buffer, length, result);
    if (layout_b) {
        dos_set_lo(regs.ax, result);
    } else {
        regs.ax = result;
    }
}

// TCP link.

bool send_all(int fd, const uint8_t* bytes, size_t length) {
    while (length > 0) {
        // send may take part of the bytes, hence the loop. MSG_NOSIGNAL makes a closed connection
        // an error return instead of a signal that would end the process.
        ssize_t sent = send(fd, bytes, length, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

// Reads the next non-empty frame (END to END) into `frame`. → true, false on time-out or a closed connection.
bool read_frame(dos_tcp_link& tcp, std::vector<uint8_t>& frame, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // Skip to the first END; a frame is the bytes up to the next END that is not directly after it.
        auto start = std::find(tcp.pending.begin(), tcp.pending.end(), KORVBUS_SLIP_END);
        // Without an END in the buffer, find returns end() and everything pending is dropped.
        tcp.pending.erase(tcp.pending.begin(), start);
        while (tcp.pending.size() >= 2 && tcp.pending[1] == KORVBUS_SLIP_END)
            tcp.pending.erase(tcp.pending.begin());
        if (!tcp.pending.empty()) {
            auto end = std::find(tcp.pending.begin() + 1, tcp.pending.end(), KORVBUS_SLIP_END);
            if (end != tcp.pending.end()) {
                frame.assign(tcp.pending.begin(), end + 1);
                // With END a END END b END pending, this call returns END a END and leaves END END
                // b END; the next call drops one END and returns END b END.
                tcp.pending.erase(tcp.pending.begin(), end);  // the closing END may open the next frame
                return true;
            }
        }
        // The deadline is absolute, so earlier reads use up the same time. It is checked after the
        // buffer, so a complete pending frame is returned even when time has run out.
        int left_ms = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left_ms <= 0) return false;
        pollfd wait{tcp.fd, POLLIN, 0};
        if (poll(&wait, 1, left_ms) <= 0) return false;
        uint8_t bytes[1024];
        ssize_t got = recv(tcp.fd, bytes, sizeof bytes, 0);
        if (got <= 0) return false;
        tcp.pending.insert(tcp.pending.end(), bytes, bytes + got);
    }
}

// → 1 when the adapter answers done, 0 for any other answer, -1 when there is no connection, the
// request cannot be built or sent, or no usable reply comes in time.
int tcp_transact(void* context, const dos_link_request& request, uint8_t* in, size_t in_capacity, size_t* in_length) {
    dos_tcp_link& tcp = *static_cast<dos_tcp_link*>(context);
    *in_length = 0;
    if (tcp.fd < 0) return -1;
    uint8_t frame[KORVBUS_MAX_FRAME_BYTES];
    size_t frame_bytes = korvbus_build_request(request.device, request.command, request.params, request.param_count,
                                               request.data, request.data_length, frame, sizeof frame);
    if (frame_bytes == 0 || !send_all(tcp.fd, frame, frame_bytes)) return -1;
    bool network_unit = request.device >= 0x71 && request.device <= 0x78;
    // Set once for the whole wait, so frames that do not parse and refused stream messages cannot
    // extend it.
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(network_unit ? tcp.unit_timeout_ms : tcp.timeout_ms);
    std::vector<uint8_t> got;
    while (read_frame(tcp, got, deadline)) {
        korvbus_reply reply{};
        if (korvbus_parse_reply(got.data(), got.size(), &reply) != 1) continue;
        if (reply.device == dbc_device) {
            // A cartridge image stream: a DOS machine cannot take it, so every message is refused.
            size_t refusal =
                korvbus_build_request(dbc_device, reply_refused, nullptr, 0, nullptr, 0, frame, sizeof frame);
            // The request has already gone out, so its frame buffer can be reused. The loop then
            // goes on waiting for the reply to that request.
            if (!send_all(tcp.fd, frame, refusal)) return -1;
            continue;
        }
        if (reply.command != reply_done) return 0;
        *in_length = std::min<size_t>(reply.payload_length, in_capacity);
        // A payload larger than in_capacity is cut without an error; *in_length tells how many
        // bytes were stored.
        if (*in_length) std::memcpy(in, reply.payload, *in_length);
        return 1;
    }
    return -1;
}

}  // namespace

// The PC and its interrupt handler keep the address of driver, so it must stay in place as long as
// the PC can run.
int dos_driver_install(dos_pc& pc, dos_driver& driver, dos_link link) {
    // The table is indexed by drive number, A = 1, and -1 marks a drive without a slot.
    driver.slot_for_drive.fill(-1);
    driver.link = link;
    driver.trace.clear();
    pc.driver = &driver;
    dos_pc_set_vector(pc, 0xF5, dos_pc_add_handler(pc, driver_interrupt, &driver));
    return 0;
}

// Takes the drive in BL, the buffer size in CX and the buffer at DS:DX. A drive out of range, an
// unmapped one and a buffer under 6 bytes all give the same error, with nothing stored in the
// buffer.
void dos_driver_query_drive(dos_pc& pc, dos_driver& driver, dos_regs& regs) {
    int drive = dos_lo(regs.bx);
    if (drive < 1 || drive > 26 || driver.slot_for_drive[static_cast<size_t>(drive)] < 0 ||
        regs.cx < query_reply_bytes) {
        regs.flags |= DOS_FLAG_CARRY;
        regs.ax = error_invalid_drive;
        return;
    }
    const uint8_t reply[query_reply_bytes] = {
        0, 'K', 'O', 'R', 'V', static_cast<uint8_t>(driver.slot_for_drive[static_cast<size_t>(drive)])};
    dos_poke_bytes(pc, {regs.ds, regs.dx}, reply, sizeof reply);
    regs.ax = query_reply_bytes;
    regs.flags &= static_cast<uint16_t>(~DOS_FLAG_CARRY);
}

// A negative slot removes the mapping; a bad argument returns -1 and leaves the table unchanged.
int dos_driver_map_drive(dos_driver& driver, int drive, int slot) {
    if (drive < 1 || drive > 26 || slot > 255) return -1;
    driver.slot_for_drive[static_cast<size_t>(drive)] = slot < 0 ? -1 : slot;
    return 0;
}

int dos_driver_map_drives_text(dos_driver& driver, const std::string& text) {
    // Works on a copy, so a bad item leaves the old mappings intact. "C:0,d:1" gives drive 3 slot
    // 0 and drive 4 slot 1; drives not named keep theirs, and the last of two entries for a drive
    // wins.
    std::array<int, 27> mapped = driver.slot_for_drive;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        std::string item = text.substr(at, end - at);
        // Three characters are the minimum because strtol returns 0 for the empty rest of "C:",
        // which would pass the next check as slot 0.
        if (item.size() < 3 || item[1] != ':' || !std::isalpha(static_cast<unsigned char>(item[0]))) return -1;
        int drive = std::toupper(static_cast<unsigned char>(item[0])) - 'A' + 1;
        char* rest = nullptr;
        long slot = std::strtol(item.c_str() + 2, &rest, 10);
        if (*rest != '\0' || slot < 0 || slot > 255) return -1;
        mapped[static_cast<size_t>(drive)] = static_cast<int>(slot);
        // After the last item this lies past the end and stops the loop, so a trailing comma is
        // accepted, while an empty item between two commas is refused.
        at = end + 1;
    }
    driver.slot_for_drive = mapped;
    return 0;
}

// Expects a numeric IPv4 address and a port after the last colon. Host names fail, because
// inet_pton does no lookup.
int dos_tcp_link_open(dos_tcp_link& tcp, const std::string& endpoint) {
    size_t colon = endpoint.rfind(':');
    if (colon == std::string::npos) return -1;
    std::string host = endpoint.substr(0, colon);
    int port = std::atoi(endpoint.c_str() + colon + 1);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    // atoi gives 0 for text without digits, so the range test refuses that too.
    if (port <= 0 || port > 65535 || inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return -1;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    int on = 1;
    // Requests wait for their replies, so small packets should go out at once instead of being
    // held back to be joined.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The old connection is closed only now that the new one is up, so a failed open leaves it
    // usable.
    dos_tcp_link_close(tcp);
    tcp.fd = fd;
    // Leftover bytes from the old connection would otherwise be read as the start of the first
    // reply.
    tcp.pending.clear();
    return 0;
}

// Can be called repeatedly: -1 prevents a second close of a descriptor number the system may have
// reused, and makes tcp_transact return -1.
void dos_tcp_link_close(dos_tcp_link& tcp) {
    if (tcp.fd >= 0) close(tcp.fd);
    tcp.fd = -1;
}

// The link holds the address of tcp, which must outlive it and stay in place. Reopening tcp needs
// no new link, since fd is read at each transaction.
dos_link dos_tcp_link_as_link(dos_tcp_link& tcp) {
    return {tcp_transact, &tcp};
}
