// The packet-trace tap and the adapter status text (see korvane_status.h).
#include "debugger/korvane_status.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "adapter/korvmail.h"
#include "core/colmap.h"
#include "debugger/debugger_internal.h"

namespace {

// Guards the packet trace with one lock and renders the adapter's condition as plain text. Packets
// come in through korv_tap; reading, clearing and the counter copy in colecodebug_korvane_state
// take the same trace_lock, so none of them meets a half-fed packet. The state text is made in
// steps: copy the counters under trace_lock, fetch the device record under the debugger lock, then
// format from those copies with neither lock held. The two locks are taken one after the other
// here, not nested.
constexpr uint8_t status_flag_link = 0x01;
constexpr uint8_t status_flag_busy = 0x02;
constexpr uint8_t reply_ack = 0x06;
constexpr uint8_t reply_nak = 0x15;

// The array begins at KORVMAIL_LAST_SEQUENCE, so an address becomes an index by subtraction. There
// is no range check: the address must not lie below that one or past the copied bytes.
uint8_t mailbox_byte(const coleco_cart_info& info, uint16_t address) {
    return info.mailbox_bytes[address - KORVMAIL_LAST_SEQUENCE];
}

const char* reply_name(uint8_t reply) {
    if (reply == reply_ack) return "ACK";
    if (reply == reply_nak) return "NAK";
    return "none";
}

const char* transaction_status_name(uint8_t status) {
    static const char* const names[] = {"ok", "no link", "timeout", "bad frame", "too big"};
    // Five names cover 0 to 4; a status of 5 or more gives "?" instead of reading past the table.
    return status < sizeof names / sizeof names[0] ? names[status] : "?";
}

const char* download_error_name(uint8_t error) {
    static const char* const names[] = {"error", "too big", "truncated", "no mapper fits", "store busy"};
    // Error 0 and errors from 5 up both come out as "error"; 3 gives "no mapper fits".
    return error >= 1 && error < sizeof names / sizeof names[0] ? names[error] : "error";
}

void append(std::string* text, const char* pattern, ...) __attribute__((format(printf, 2, 3)));
void append(std::string* text, const char* pattern, ...) {
    // One call adds at most 191 characters. Anything longer is cut, its newline included, so keep
    // each piece short.
    char line[192];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(line, sizeof line, pattern, args);
    va_end(args);
    *text += line;
}

void append_device(std::string* text, const coleco_cart_info& info) {
    append(text, "Link       %s, %s\n", info.endpoint, info.link_up ? "up" : "down");
    append(text, "Serving    %s, %u bytes", colmap_kindname(info.kind), static_cast<unsigned>(info.size));
    // The line is still open here: the bank joins it for the two kinds that show one, and the
    // newline follows for all kinds.
    if (info.kind == COLMAP_MEGACART || info.kind == COLMAP_ACTIVISION) append(text, ", bank %u", info.bank);
    *text += "\n";
    if (info.staged) {
        append(text, "Staged     %s, %u bytes%s\n", colmap_kindname(info.staged_kind),
               static_cast<unsigned>(info.staged_length), info.swap_armed ? ", swap armed" : "");
    } else {
        *text += "Staged     nothing\n";
    }
    // With the mailbox off its bytes are not decoded. The caller still adds the packet counters
    // after this early return.
    if (!info.mailbox_live) {
        *text += "Mailbox    off (no KORV claim)\n";
        return;
    }
    const uint8_t flags = mailbox_byte(info, KORVMAIL_STATUS_FLAGS);
    // Low byte first: 34 then 12 gives 0x1234, shown as 4660 bytes. The shift binds tighter than
    // the OR.
    const unsigned reply_length =
        mailbox_byte(info, KORVMAIL_REPLY_LENGTH) | mailbox_byte(info, KORVMAIL_REPLY_LENGTH + 1) << 8;
    *text += "Mailbox    live\n";
    append(text, "ACKSEQ     %02X\n", mailbox_byte(info, KORVMAIL_LAST_SEQUENCE));
    append(text, "Status     %02X%s%s\n", flags, flags & status_flag_link ? " link" : "",
           flags & status_flag_busy ? " busy" : "");
    append(text, "Last reply %s, %u bytes, %s\n", reply_name(mailbox_byte(info, KORVMAIL_REPLY_BYTE)), reply_length,
           transaction_status_name(mailbox_byte(info, KORVMAIL_LAST_STATUS)));
    switch (mailbox_byte(info, KORVMAIL_DOWNLOAD_STATE)) {
        case 0: *text += "Boot       idle\n"; break;
        case 1: append(text, "Boot       receiving, %u%%\n", mailbox_byte(info, KORVMAIL_DOWNLOAD_PERCENT)); break;
        case 2: *text += "Boot       image ready\n"; break;
        // Every state from 3 up reads as a failure, and the error byte is looked at in this case
        // alone.
        default:
            append(text, "Boot       failed (%s)\n", download_error_name(mailbox_byte(info, KORVMAIL_DOWNLOAD_ERROR)));
            break;
    }
}

}  // namespace

void korv_tap(void* user, int direction, const uint8_t* data, size_t len) {
    auto* dbg = static_cast<colecodebug*>(user);
    if (dbg == nullptr || data == nullptr) return;
    std::lock_guard<std::mutex> guard(dbg->trace_lock);
    korvtrace_feed(dbg->korv_trace, direction, data, len);
}

int colecodebug_korvane_trace(colecodebug* dbg, korvtrace_entry* out, int max) {
    if (dbg == nullptr || out == nullptr || max <= 0) return 0;
    std::lock_guard<std::mutex> guard(dbg->trace_lock);
    return korvtrace_read(dbg->korv_trace, out, max);
}

void colecodebug_korvane_trace_clear(colecodebug* dbg) {
    if (dbg == nullptr) return;
    std::lock_guard<std::mutex> guard(dbg->trace_lock);
    korvtrace_clear(dbg->korv_trace);
}

int colecodebug_korvane_state(colecodebug* dbg, char* out, size_t len) {
    if (out == nullptr || len == 0) return 0;
    out[0] = '\0';
    if (dbg == nullptr) return 0;
    uint32_t packets[2];
    uint64_t bytes[2];
    {
        // Packets and bytes are copied under one hold of the lock, so the two totals belong to the
        // same moment.
        std::lock_guard<std::mutex> guard(dbg->trace_lock);
        for (int i = 0; i < 2; ++i) {
            packets[i] = dbg->korv_trace->packet_counts[i];
            bytes[i] = dbg->korv_trace->byte_totals[i];
        }
    }
    colecodebug_cart_device device{};
    int has_device = 0;
    {
        // colecodebug_set_cart_source changes the function and its user pointer under this lock,
        // so the pair read here matches. A source that is set replaces the host's own device
        // lookup.
        dbg_guard guard(dbg->lock);
        has_device = dbg->cart_source != nullptr ? dbg->cart_source(dbg->cart_source_user, &device)
                                                 : dbg_host_cart_device(dbg, &device);
    }
    std::string text;
    if (has_device && device.is_adapter) {
        append_device(&text, device.info);
    } else {
        text += "No cartridge: the machine is off,\nor Korvane is off.\n";
    }
    text += "\nSince the trace was cleared\n";
    append(&text, "Sent       %u packets, %llu bytes\n", packets[KORVTRACE_TO_ADAPTER],
           static_cast<unsigned long long>(bytes[KORVTRACE_TO_ADAPTER]));
    append(&text, "Received   %u packets, %llu bytes\n", packets[KORVTRACE_FROM_ADAPTER],
           static_cast<unsigned long long>(bytes[KORVTRACE_FROM_ADAPTER]));
    const int n = std::snprintf(out, len, "%s", text.c_str());
    // snprintf answers the length it wanted, not what it stored. With len 16 and a text of 200
    // characters, 15 are stored and 15 is returned.
    return n < static_cast<int>(len) ? n : static_cast<int>(len) - 1;
}
