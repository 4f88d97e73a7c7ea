// The adapter cartridge device: plugs into the core's cartridge slot and serves every cartridge the console runs —
// the user's image with its mapper's bank switching, or the built-in CONFIG client when none is given. When the
// served image claims the mailbox ("KORV" at image offset 0x7CFC) it also runs the mailbox, connects to the adapter
// runtime over TCP, receives images streamed over the data block channel, stages them, and swaps one in when the
// console reads 0xFDFE after arming the swap.
//
// At most one device exists per process. Everything runs on the emulator thread except the status readers
// (coleco_cart_get_info, _mailbox_live, _link_up, _kind), which read plain fields without a lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/adamcore.h"
#include "core/savestate.h"

struct coleco_cart;

constexpr int COLECO_CART_ENDPOINT_CHARS = 128;
constexpr int COLECO_CART_MAILBOX_INFO_BYTES = 9;  // image offsets 0x7C00-0x7C08

struct coleco_cart_info {
    char endpoint[COLECO_CART_ENDPOINT_CHARS];
    int32_t link_up;
    int32_t mailbox_live;
    int32_t kind;
    int32_t size;
    uint8_t bank;
    int32_t staged;
    int32_t swap_armed;
    int32_t staged_kind;
    int32_t staged_length;
    // 0x7C00 last sequence, 0x7C01 flags, 0x7C02 last status, 0x7C03 reply byte, 0x7C04-05 reply length,
    // 0x7C06 download state, 0x7C07 percent, 0x7C08 download error.
    uint8_t mailbox_bytes[COLECO_CART_MAILBOX_INFO_BYTES];
};

// direction 1 = sent to the adapter, 0 = received from it; bytes are raw SLIP frame bytes.
using coleco_cart_trace_sink = void (*)(void* user, int direction, const uint8_t* bytes, size_t count);

// image null or size 0: the built-in CONFIG client. endpoint null: KORVANE_TCP, else "127.0.0.1:9995".
coleco_cart* coleco_cart_create(const uint8_t* image, uint32_t size, const char* endpoint);
void coleco_cart_destroy(coleco_cart* cart);
const adamcore_cart_ops* coleco_cart_ops();
int coleco_cart_mailbox_live(const coleco_cart* cart);
int coleco_cart_link_up(const coleco_cart* cart);
int coleco_cart_kind(const coleco_cart* cart);
void coleco_cart_get_info(const coleco_cart* cart, coleco_cart_info* info);
void coleco_cart_set_trace(coleco_cart_trace_sink sink, void* user);

// Save states: the section "KORV" holds what the device serves and has staged: the live 32 KiB window (with the
// painted mailbox), a banked image in full, the bank registers, whether the mailbox is live, and a staged image with
// its plan and the armed swap, and the mailbox's registers (the request being built, the receive buffer), so a game
// booted through the adapter resumes from the state alone. Not kept: image streams still arriving and the link itself
// (network state).
// Prepare reads the section into a pending record without touching the device: null with the reason when it is
// missing or damaged. Commit takes it over (cannot fail) and frees it.
struct coleco_cart_pending_state;
void coleco_cart_state_save(const coleco_cart* cart, savestate_writer* writer);
coleco_cart_pending_state* coleco_cart_state_prepare(const savestate_reader* reader, char* reason, size_t reason_size);
void coleco_cart_state_commit(coleco_cart* cart, coleco_cart_pending_state* pending);
void coleco_cart_state_discard(coleco_cart_pending_state* pending);
