// Mapper planning: given a cartridge image of any size, choose (or check) how it is banked into the 32 KiB window
// 0x8000-0xFFFF, report whether it claims the adapter's mailbox ("KORV" at image offset 0x7CFC), and keep the
// bank-window state a cartridge device serves reads from.
//
// Kinds: flat (plain, up to 32 KiB), megacart (16 KiB banks, hot spots 0xFFC0-0xFFFF), xin1 (multi-game 32 KiB
// pages), activision (16 KiB banks switched by writes at 0xFF90/0xFFA0/0xFFB0), sgc (8 KiB banks, registers at
// 0xFFFC-0xFFFE), appbank (a claiming 32 KiB image followed by 8 KiB application pages selected at 0xFD80 + n).
#pragma once

#include <cstdint>

enum colmap_kind : int32_t {
    COLMAP_FLAT = 0,
    COLMAP_MEGACART = 1,
    COLMAP_XIN1 = 2,
    COLMAP_ACTIVISION = 3,
    COLMAP_SGC = 4,
    COLMAP_APPBANK = 5,
    COLMAP_AUTO = 6,
};

enum colmap_result : int {
    COLMAP_OK = 0,
    COLMAP_EMPTY = 1,
    COLMAP_NO_FIT = 2,
};

constexpr uint32_t COLMAP_SIGNATURE_OFFSET = 0x7CFC;

// Result of colmap_plan; all zero before planning.
struct colmap_plan_info {
    uint32_t length;
    int32_t kind;
    uint8_t claims_mailbox;
    uint16_t bank_count;
};

// The bank windows a device serves from; a read at slot offset o returns
// image[window_offset[o / 0x2000] + (o & 0x1FFF)].
struct colmap_serve {
    uint32_t window_offset[4];
    uint32_t length;
    int32_t kind;
    uint16_t bank_count;
    uint8_t current_bank;
    uint8_t sgc_bank[4];
    uint8_t sgc_control;
    uint32_t xin1_base;
};

int colmap_plan(const uint8_t* image, uint32_t size, int kind, colmap_plan_info* plan);
int colmap_gate(uint32_t size);
int colmap_claims_mailbox(const uint8_t* image, const colmap_plan_info* plan);
void colmap_apply(const uint8_t* image, const colmap_plan_info* plan, uint8_t area[32768]);
void colmap_serve_reset(const colmap_plan_info* plan, colmap_serve* serve);
// Recomputes the four windows from the current bank (after any bank change).
void colmap_slots_refresh(colmap_serve* serve);
// A CPU or inspection read at slot offset 0x0000-0x7FFF. With side effects, hot spots switch banks as the kind
// says; without, nothing changes. Never reads outside the image (0xFF there).
uint8_t colmap_serve_read(colmap_serve* serve, const uint8_t* image, uint16_t offset, int side_effects);
// A CPU write at slot offset 0x0000-0x7FFF (bank registers; the image is never written).
void colmap_serve_write(colmap_serve* serve, uint16_t offset, uint8_t value);
// 1 when a side-effect read at this offset (0x7D00-0x7FFF) may also be offered to the mailbox: not 0x7DFE (the
// staged-image swap), not appbank's 0x7D80-0x7DFD, not where activision or sgc answer 0xFF.
int colmap_offers_mailbox(const colmap_serve* serve, uint16_t offset);
const char* colmap_kindname(int kind);
int colmap_kind_named(const char* name);
const char* colmap_strerror(int code);
