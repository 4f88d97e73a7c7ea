// The adapter cartridge device (see korvane_cart.h): the cartridge-slot operations, the port table the mailbox uses,
// image streams, staging and the swap, the info record and the packet trace feed.
//
// Slot: cart_read / cart_write / cart_reset for CPU 0x8000-0xFFFF (offsets 0x0000-0x7FFF). Reads come from the
// current image through the four 8 KiB bank windows of colmap; an index outside the image reads 0xFF, whatever the
// bank registers say. Reads with side effects may also switch banks (colmap's rules per kind), trigger the swap at
// CPU 0xFDFE when armed, select appbank pages at 0xFD80-0xFDFD, or go to the mailbox hot spots
// (korvmail_read_hotspot) when the image claims the mailbox. Inspection reads (side effects 0) change nothing.
// Writes only reach the bank registers; the CPU never writes the image.
//
// Images: a flat image lives in the 32 KiB live window, which also holds the painted mailbox; a banked image
// (megacart, xin1, activision, sgc, appbank) is a private copy of the whole image. Images streamed over the data
// block channel are staged (staging window plus, for banked kinds, the whole buffer) and swapped in when the console
// arms the swap (mailbox register 17 with 0xB5) and then reads 0xFDFE. The mailbox stays painted in a staged image
// that claims it, so it is already in place after the swap.
//
// Tracing: with a sink installed, requests are fed as framed and sent; replies and the unsolicited messages that
// acknowledgements answer are re-framed as packets with a single 0x00 descriptor, in pieces of at most 256 bytes.
//
// Timing: none of its own; every read is a bounds check and one load, except the hot spots, where the mailbox may
// block the emulator thread in a network exchange. Nothing allocates on the read path; streams grow by doubling.
//
// Deliberate differences from the adapter's Windows device:
// - The request frame handed to the trace is sized for the worst case of SLIP escaping (2 + 2 × 384 bytes), as the
//   transport's own buffer is, so a legal request full of 0xC0 bytes is traced instead of silently left out.
// - Stream data dropped because memory ran out (or because a stream ran past 2 MiB, more than any mapper takes)
//   marks the stream damaged, and its close answers 3 (no mapper fits) instead of staging an image with a hole in it.
// - An aborted configuration text leaves the mapper at auto rather than applying half a text.
//
// Checked against the mapper boards' bank rules (colmap), the mailbox layout (korvmail.h) and, end to end, against
// the mailbox and swap test cartridges in guest/tests through the real core (tests/adapter/mailbox_e2e_test.cpp).
#include "adapter/korvane_cart.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "adapter/config_image.h"
#include "adapter/korv_cfg.h"
#include "adapter/korvane_cart_internal.h"
#include "adapter/korvbus.h"
#include "adapter/korvmail.h"
#include "adapter/korvtcp.h"
#include "core/colmap.h"

namespace {

constexpr uint32_t window_bytes = 32768;
constexpr uint16_t slot_offset_mask = 0x7FFF;
constexpr uint16_t hot_area_start = 0x7D00;  // CPU 0xFD00
constexpr uint16_t swap_trigger = 0x7DFE;    // CPU 0xFDFE
constexpr uint16_t appbank_select_first = 0x7D80;
constexpr uint16_t appbank_select_last = 0x7DFD;
constexpr uint8_t no_data = 0xFF;
constexpr uint32_t stream_initial_capacity_bytes = 1024;
constexpr uint32_t stream_limit_bytes = 2048u * 1024u;  // the largest image any mapper takes (xin1, 2 MiB)
constexpr int stream_count = 2;
constexpr int image_stream = 0;
constexpr int config_stream = 1;
constexpr int status_no_mapper = 3;
constexpr uint8_t dbc_device = 0xFF;
constexpr size_t trace_piece_bytes = 256;
constexpr int packet_header_bytes = 5;  // device, command, length (2), checksum
constexpr int preview_chars = 39;
constexpr uint8_t first_printable = 32;
constexpr uint8_t last_printable = 126;

struct stream_buffer {
    uint8_t* data;
    uint32_t length;
    uint32_t capacity;
    bool has_lost_bytes;
};

}  // namespace

struct coleco_cart {
    uint8_t live_window[window_bytes];
    uint8_t staging_window[window_bytes];
    uint8_t* banked_image;
    uint32_t banked_size;
    uint8_t* staged_banked_image;
    uint32_t staged_banked_size;
    stream_buffer streams[stream_count];
    colmap_plan_info staged_plan;
    int mapper_override;
    colmap_serve serve;
    const uint8_t* current_image;
    int mailbox_live;
    int staged;
    int staged_claims;
    int swap_armed;
    int debug;
    char endpoint[COLECO_CART_ENDPOINT_CHARS];
    korv_cfg config_text;
};

namespace {

coleco_cart* current_cart = nullptr;
coleco_cart_trace_sink trace_sink = nullptr;
void* trace_user = nullptr;
const korvbus_reply* message_in_flight = nullptr;
uint8_t traced_request[KORVBUS_MAX_FRAME_BYTES];

bool is_banked(int kind) {
    return kind != COLMAP_FLAT;
}

// --- Packet trace -------------------------------------------------------------------------------------------------

// Collects frame bytes and hands them to the sink in pieces of at most 256 bytes.
struct trace_piece_writer {
    uint8_t piece[trace_piece_bytes];
    size_t length = 0;

    void put(uint8_t byte) {
        piece[length++] = byte;
        if (length == sizeof piece) flush();
    }
    void put_escaped(uint8_t byte) {
        if (byte == KORVBUS_SLIP_END) {
            put(KORVBUS_SLIP_ESC);
            put(KORVBUS_SLIP_ESC_END);
        } else if (byte == KORVBUS_SLIP_ESC) {
            put(KORVBUS_SLIP_ESC);
            put(KORVBUS_SLIP_ESC_ESC);
        } else {
            put(byte);
        }
    }
    void flush() {
        if (length > 0 && trace_sink != nullptr) trace_sink(trace_user, 0, piece, length);
        length = 0;
    }
};

uint8_t checksum_add(uint8_t sum, uint8_t byte) {
    const unsigned total = static_cast<unsigned>(sum) + byte;
    return static_cast<uint8_t>((total >> 8) + (total & 0xFF));
}

// A received message, re-framed as a packet with a single 0x00 descriptor and its payload.
void trace_received(const korvbus_reply* message) {
    const uint8_t* payload = message->payload;
    const size_t payload_length = payload != nullptr ? message->payload_length : 0;
    const size_t packet_length = packet_header_bytes + 1 + payload_length;
    uint8_t header[packet_header_bytes + 1] = {message->device,
                                               message->command,
                                               static_cast<uint8_t>(packet_length),
                                               static_cast<uint8_t>(packet_length >> 8),
                                               0,
                                               0x00};
    uint8_t sum = 0;
    for (uint8_t byte : header)
        sum = checksum_add(sum, byte);
    for (size_t i = 0; i < payload_length; ++i)
        sum = checksum_add(sum, payload[i]);
    header[4] = sum;

    trace_piece_writer writer;
    writer.put(KORVBUS_SLIP_END);
    for (uint8_t byte : header)
        writer.put_escaped(byte);
    for (size_t i = 0; i < payload_length; ++i)
        writer.put_escaped(payload[i]);
    writer.put(KORVBUS_SLIP_END);
    writer.flush();
}

void trace_sent(const uint8_t* frame, size_t length) {
    if (trace_sink != nullptr && length > 0) trace_sink(trace_user, 1, frame, length);
}

// --- Mailbox port -----------------------------------------------------------------------------------------------

void port_poke(uint16_t offset, uint8_t value) {
    coleco_cart* cart = current_cart;
    if (cart == nullptr) return;
    offset &= slot_offset_mask;
    cart->live_window[offset] = value;
    if (cart->serve.kind == COLMAP_APPBANK && cart->banked_image != nullptr && cart->banked_size > slot_offset_mask) {
        cart->banked_image[offset] = value;
    }
    if (cart->staged && cart->staged_claims) {
        if (cart->staged_plan.kind == COLMAP_APPBANK && cart->staged_banked_image != nullptr &&
            cart->staged_banked_size > slot_offset_mask) {
            cart->staged_banked_image[offset] = value;
        }
        cart->staging_window[offset] = value;
    }
}

int port_link_up() {
    return korvtcp_active();
}

int port_transact(uint8_t device, uint8_t command, const korvbus_param* params, int param_count, const uint8_t* payload,
                  size_t payload_length, int timeout_ms, korvbus_reply* reply) {
    if (trace_sink == nullptr)
        return korvtcp_transact(device, command, params, param_count, payload, payload_length, timeout_ms, reply);
    if (korvtcp_active()) {
        trace_sent(traced_request, korvbus_build_request(device, command, params, param_count, payload, payload_length,
                                                         traced_request, sizeof traced_request));
    }
    message_in_flight = reply;
    const int status =
        korvtcp_transact(device, command, params, param_count, payload, payload_length, timeout_ms, reply);
    message_in_flight = nullptr;
    if (status == KORVTCP_OK && reply != nullptr) trace_received(reply);
    return status;
}

int port_send_bare(uint8_t device, uint8_t command, const uint8_t* payload, size_t payload_length) {
    if (trace_sink != nullptr) {
        // The message being answered: only data block channel messages are acknowledged with a bare frame, so a
        // record that does not hold one (not yet filled by the transport) is not shown as traffic.
        if (message_in_flight != nullptr && message_in_flight->device == dbc_device) trace_received(message_in_flight);
        if (korvtcp_active()) {
            uint8_t frame[KORVTCP_BARE_FRAME_BYTES];
            trace_sent(frame, korvbus_build_request(device, command, nullptr, 0, payload, payload_length, frame,
                                                    sizeof frame));
        }
    }
    return korvtcp_send_bare(device, command, payload, payload_length);
}

void empty_stream(stream_buffer* stream) {
    stream->length = 0;
    stream->has_lost_bytes = false;
}

// Grows the buffer to at least `capacity` bytes. → false when memory ran out (the buffer is unchanged).
bool reserve_stream(stream_buffer* stream, uint32_t capacity) {
    if (capacity <= stream->capacity) return true;
    void* grown = std::realloc(stream->data, capacity);
    if (grown == nullptr) return false;
    stream->data = static_cast<uint8_t*>(grown);
    stream->capacity = capacity;
    return true;
}

int port_stream_open(int stream, uint32_t size) {
    coleco_cart* cart = current_cart;
    if (cart == nullptr) return status_no_mapper;
    if (stream == image_stream) {
        const int refused = colmap_gate(size);
        if (refused != 0) return refused;
    }
    stream_buffer* buffer = &cart->streams[stream & 1];
    empty_stream(buffer);
    if (size > buffer->capacity && size <= stream_limit_bytes)
        reserve_stream(buffer, size > stream_initial_capacity_bytes ? size : stream_initial_capacity_bytes);
    return 0;
}

void port_stream_write(int stream, const uint8_t* bytes, size_t length) {
    coleco_cart* cart = current_cart;
    if (cart == nullptr || bytes == nullptr || length == 0) return;
    stream_buffer* buffer = &cart->streams[stream & 1];
    const uint64_t needed = static_cast<uint64_t>(buffer->length) + length;
    if (needed > stream_limit_bytes) {
        buffer->has_lost_bytes = true;
        return;
    }
    uint32_t capacity = buffer->capacity != 0 ? buffer->capacity : stream_initial_capacity_bytes;
    while (capacity < needed)
        capacity *= 2;
    if (!reserve_stream(buffer, capacity)) {
        buffer->has_lost_bytes = true;
        return;
    }
    std::memcpy(buffer->data + buffer->length, bytes, length);
    buffer->length += static_cast<uint32_t>(length);
}

int close_config_stream(coleco_cart* cart, int aborted) {
    stream_buffer* buffer = &cart->streams[config_stream];
    korv_cfg_open(&cart->config_text);
    korv_cfg_write(&cart->config_text, buffer->data, buffer->length);
    korv_cfg_close(&cart->config_text, aborted);
    cart->mapper_override = colmap_kind_named(korv_cfg_mapper(&cart->config_text));
    empty_stream(buffer);
    return 0;
}

int close_image_stream(coleco_cart* cart, int aborted) {
    stream_buffer* buffer = &cart->streams[image_stream];
    const int kind = cart->mapper_override;
    cart->mapper_override = COLMAP_AUTO;
    if (aborted) {
        empty_stream(buffer);
        return 0;
    }
    colmap_plan_info plan{};
    if (buffer->length == 0 || buffer->has_lost_bytes ||
        colmap_plan(buffer->data, buffer->length, kind, &plan) != COLMAP_OK) {
        empty_stream(buffer);
        return status_no_mapper;
    }
    std::free(cart->staged_banked_image);
    cart->staged_banked_image = nullptr;
    cart->staged_banked_size = 0;
    if (is_banked(plan.kind)) {
        // The buffer itself becomes the staged image; the stream starts over with a fresh one.
        cart->staged_banked_image = buffer->data;
        cart->staged_banked_size = buffer->length;
        std::memcpy(cart->staging_window, buffer->data, window_bytes);
        *buffer = stream_buffer{};
    } else {
        colmap_apply(buffer->data, &plan, cart->staging_window);
        empty_stream(buffer);
    }
    cart->staged_plan = plan;
    cart->staged = 1;
    cart->staged_claims = plan.claims_mailbox;
    if (cart->debug)
        std::fprintf(stderr, "korvane: staged a %u-byte image as %s\n", plan.length, colmap_kindname(plan.kind));
    return 0;
}

int port_stream_close(int stream, uint32_t /*received*/, int aborted) {
    coleco_cart* cart = current_cart;
    if (cart == nullptr) return status_no_mapper;
    if (stream == config_stream) return close_config_stream(cart, aborted);
    if (stream != image_stream) {
        empty_stream(&cart->streams[stream & 1]);
        return 0;
    }
    return close_image_stream(cart, aborted);
}

void port_arm_swap() {
    if (current_cart != nullptr && current_cart->staged) current_cart->swap_armed = 1;
}

void port_transaction_trace(const korvmail_trace_record* record) {
    char preview[preview_chars + 1] = "";
    int shown = 0;
    if (record->receive_length > 0 && record->receive != nullptr) {
        while (shown < preview_chars && shown < record->receive_length && record->receive[shown] != 0) {
            const uint8_t byte = record->receive[shown];
            preview[shown++] = byte >= first_printable && byte <= last_printable ? static_cast<char>(byte) : '.';
        }
        preview[shown] = '\0';
    }
    const bool has_preview = record->receive_length > 0;
    std::fprintf(stderr, "korvane: dev=%02X cmd=%02X nparam=%u txlen=%u seq=%u -> err=%d reply=%02X rxlen=%u%s%s%s\n",
                 record->device, record->command, static_cast<unsigned>(record->param_count),
                 static_cast<unsigned>(record->payload_length), static_cast<unsigned>(record->sequence), record->status,
                 record->reply_byte, static_cast<unsigned>(record->receive_length), has_preview ? " \"" : "",
                 has_preview ? preview : "", has_preview ? "\"" : "");
}

void port_stream_trace(int is_open, int stream, uint32_t size, uint32_t received, int aborted) {
    if (is_open) {
        std::fprintf(stderr, "korvane: DBC open stream=%d size=%u\n", stream, size);
    } else {
        std::fprintf(stderr, "korvane: DBC close stream=%d got=%u%s\n", stream, received, aborted ? " ABORTED" : "");
    }
}

const korvmail_port quiet_port = {
    port_poke,     port_link_up, port_transact, port_send_bare, port_stream_open, port_stream_write, port_stream_close,
    port_arm_swap, nullptr,      nullptr,       nullptr,        nullptr,          nullptr,
};

const korvmail_port debug_port = {
    port_poke,         port_link_up,  port_transact, port_send_bare, port_stream_open,       port_stream_write,
    port_stream_close, port_arm_swap, nullptr,       nullptr,        port_transaction_trace, port_stream_trace,
    nullptr,
};

// --- Serving ------------------------------------------------------------------------------------------------------

void serve_image_from_plan(coleco_cart* cart, const colmap_plan_info* plan) {
    colmap_serve_reset(plan, &cart->serve);
    cart->current_image = is_banked(plan->kind) ? cart->banked_image : cart->live_window;
}

void swap_in_staged(coleco_cart* cart) {
    std::memcpy(cart->live_window, cart->staging_window, window_bytes);
    std::free(cart->banked_image);
    cart->banked_image = cart->staged_banked_image;
    cart->banked_size = cart->staged_banked_size;
    cart->staged_banked_image = nullptr;
    cart->staged_banked_size = 0;
    serve_image_from_plan(cart, &cart->staged_plan);
    cart->swap_armed = 0;
    cart->staged = 0;
    cart->mailbox_live = cart->staged_claims;
    if (cart->mailbox_live) korvmail_paint();
    std::fprintf(stderr, "korvane: swapped in the staged image (%s); mailbox %s for this session\n",
                 colmap_kindname(cart->serve.kind), cart->mailbox_live ? "kept" : "disabled");
}

uint8_t cart_read(void* device, uint16_t offset, int side_effects) {
    auto* cart = static_cast<coleco_cart*>(device);
    if (cart == nullptr) return no_data;
    offset &= slot_offset_mask;
    const uint8_t byte = colmap_serve_read(&cart->serve, cart->current_image, offset, side_effects);
    if (!side_effects || offset < hot_area_start) return byte;
    if (offset == swap_trigger) {
        if (cart->swap_armed) swap_in_staged(cart);
        return byte;
    }
    if (cart->serve.kind == COLMAP_APPBANK && offset >= appbank_select_first && offset <= appbank_select_last)
        return byte;
    if (cart->mailbox_live && colmap_offers_mailbox(&cart->serve, offset)) korvmail_read_hotspot(offset);
    return byte;
}

void cart_write(void* device, uint16_t offset, uint8_t value) {
    auto* cart = static_cast<coleco_cart*>(device);
    if (cart != nullptr) colmap_serve_write(&cart->serve, offset & slot_offset_mask, value);
}

void cart_reset(void* /*device*/) {}

const adamcore_cart_ops slot_ops = {cart_read, cart_write, cart_reset};

void free_buffers(coleco_cart* cart) {
    std::free(cart->banked_image);
    std::free(cart->staged_banked_image);
    for (stream_buffer& stream : cart->streams)
        std::free(stream.data);
}

}  // namespace

coleco_cart* coleco_cart_create(const uint8_t* image, uint32_t size, const char* endpoint) {
    if (current_cart != nullptr) return nullptr;
    auto* cart = new (std::nothrow) coleco_cart{};
    if (cart == nullptr) return nullptr;
    cart->mapper_override = COLMAP_AUTO;
    cart->debug = std::getenv("KORVANE_DEBUG") != nullptr ? 1 : 0;

    const char* endpoint_text = endpoint;
    if (endpoint_text == nullptr) endpoint_text = std::getenv("KORVANE_TCP");
    if (endpoint_text == nullptr) endpoint_text = KORVTCP_DEFAULT_ENDPOINT;
    std::snprintf(cart->endpoint, sizeof cart->endpoint, "%s", endpoint_text);

    std::memset(cart->live_window, no_data, window_bytes);
    std::memset(cart->staging_window, no_data, window_bytes);
    if (image == nullptr || size == 0) image = korvane_config_image(&size);

    colmap_plan_info plan{};
    if (colmap_plan(image, size, COLMAP_AUTO, &plan) != COLMAP_OK) {
        plan = colmap_plan_info{window_bytes, COLMAP_FLAT, 0, 0};
    } else if (is_banked(plan.kind)) {
        cart->banked_image = static_cast<uint8_t*>(std::malloc(size));
        if (cart->banked_image == nullptr) {
            delete cart;
            return nullptr;
        }
        std::memcpy(cart->banked_image, image, size);
        cart->banked_size = size;
    } else {
        colmap_apply(image, &plan, cart->live_window);
    }
    serve_image_from_plan(cart, &plan);
    cart->mailbox_live = plan.claims_mailbox;
    current_cart = cart;

    if (cart->mailbox_live) {
        korvmail_init(cart->debug ? &debug_port : &quiet_port);
        korvtcp_init(endpoint);
        korvmail_paint();
    } else {
        std::fprintf(stderr, "korvane: image carries no claim signature; running with the mailbox dead\n");
    }
    return cart;
}

void coleco_cart_destroy(coleco_cart* cart) {
    if (cart == nullptr) return;
    if (cart == current_cart) {
        korvtcp_close();
        current_cart = nullptr;
    }
    free_buffers(cart);
    delete cart;
}

const adamcore_cart_ops* coleco_cart_ops() {
    return &slot_ops;
}

int coleco_cart_mailbox_live(const coleco_cart* cart) {
    return cart != nullptr ? cart->mailbox_live : 0;
}

int coleco_cart_link_up(const coleco_cart* /*cart*/) {
    return korvtcp_active();
}

int coleco_cart_kind(const coleco_cart* cart) {
    return cart != nullptr ? cart->serve.kind : 0;
}

void coleco_cart_get_info(const coleco_cart* cart, coleco_cart_info* info) {
    if (info == nullptr) return;
    *info = coleco_cart_info{};
    if (cart == nullptr) return;
    std::memcpy(info->endpoint, cart->endpoint, sizeof info->endpoint);
    info->link_up = korvtcp_active();
    info->mailbox_live = cart->mailbox_live;
    info->kind = cart->serve.kind;
    info->size = static_cast<int32_t>(cart->serve.length);
    info->bank = cart->serve.current_bank;
    info->staged = cart->staged;
    info->swap_armed = cart->swap_armed;
    info->staged_kind = cart->staged_plan.kind;
    info->staged_length = static_cast<int32_t>(cart->staged_plan.length);
    std::memcpy(info->mailbox_bytes, cart->live_window + KORVMAIL_LAST_SEQUENCE, sizeof info->mailbox_bytes);
}

void coleco_cart_set_trace(coleco_cart_trace_sink sink, void* user) {
    trace_sink = sink;
    trace_user = sink != nullptr ? user : nullptr;
}

// --- Save states (the section itself: korvane_cart_state.cpp) ------------------------------------------------------

void korvane_cart_capture(const coleco_cart* cart, korvane_cart_saved* saved) {
    std::memcpy(saved->live_window, cart->live_window, window_bytes);
    std::memcpy(saved->staging_window, cart->staging_window, window_bytes);
    saved->plan = colmap_plan_info{cart->serve.length, cart->serve.kind, static_cast<uint8_t>(cart->mailbox_live),
                                   cart->serve.bank_count};
    saved->serve = cart->serve;
    saved->mailbox_live = cart->mailbox_live;
    saved->mapper_override = cart->mapper_override;
    saved->staged = cart->staged;
    saved->staged_claims = cart->staged_claims;
    saved->swap_armed = cart->swap_armed;
    saved->staged_plan = cart->staged_plan;
    saved->mailbox = korvmail_saved{};
    if (cart->mailbox_live && cart == current_cart) korvmail_capture(&saved->mailbox);
    const bool has_banked = is_banked(cart->serve.kind) && cart->banked_image != nullptr;
    saved->banked_image = has_banked ? cart->banked_image : nullptr;
    saved->banked_size = has_banked ? cart->banked_size : 0;
    const bool has_staged_banked = cart->staged && cart->staged_banked_image != nullptr;
    saved->staged_banked_image = has_staged_banked ? cart->staged_banked_image : nullptr;
    saved->staged_banked_size = has_staged_banked ? cart->staged_banked_size : 0;
}

void korvane_cart_restore(coleco_cart* cart, const korvane_cart_saved* saved) {
    const auto copy_of = [](const uint8_t* bytes, uint32_t size) -> uint8_t* {
        if (bytes == nullptr || size == 0) return nullptr;
        auto* copy = static_cast<uint8_t*>(std::malloc(size));
        if (copy != nullptr) std::memcpy(copy, bytes, size);
        return copy;
    };
    uint8_t* banked = copy_of(saved->banked_image, saved->banked_size);
    uint8_t* staged_banked = copy_of(saved->staged_banked_image, saved->staged_banked_size);
    std::free(cart->banked_image);
    std::free(cart->staged_banked_image);
    cart->banked_image = banked;
    cart->banked_size = banked != nullptr ? saved->banked_size : 0;
    cart->staged_banked_image = staged_banked;
    cart->staged_banked_size = staged_banked != nullptr ? saved->staged_banked_size : 0;
    std::memcpy(cart->live_window, saved->live_window, window_bytes);
    std::memcpy(cart->staging_window, saved->staging_window, window_bytes);
    cart->serve = saved->serve;
    cart->current_image = is_banked(cart->serve.kind) ? cart->banked_image : cart->live_window;
    cart->mapper_override = saved->mapper_override;
    cart->staged = saved->staged;
    cart->staged_claims = saved->staged_claims;
    cart->swap_armed = saved->swap_armed;
    cart->staged_plan = saved->staged_plan;
    for (stream_buffer& stream : cart->streams)
        empty_stream(&stream);
    const int was_live = cart->mailbox_live;
    cart->mailbox_live = saved->mailbox_live;
    if (cart->mailbox_live && !was_live && cart == current_cart) {
        korvmail_init(cart->debug ? &debug_port : &quiet_port);
        korvtcp_init(cart->endpoint);
    }
    if (cart->mailbox_live && cart == current_cart) (void)korvmail_restore(&saved->mailbox);  // checked when prepared
}
