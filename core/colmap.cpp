// Mapper planner and bank windows for cartridge images of any size.
//
// What it does: colmap_plan picks (kind COLMAP_AUTO) or checks a mapper kind for an image size, colmap_gate refuses
// sizes no kind can take before an upload is received, and the serve functions keep the four 8 KiB windows a
// cartridge device shows at 0x8000, 0xA000, 0xC000 and 0xE000, switching banks the way each board does:
//   - flat: no banking; up to 32 KiB (32 KiB + 1 ... 48 KiB images that are not a multiple of 8 KiB use only the
//     first 32 KiB).
//   - megacart: 16 KiB banks; the last bank is fixed at 0x8000-0xBFFF, and any access (read or write) of
//     0xFFC0-0xFFFF selects bank (address AND (banks - 1)) at 0xC000-0xFFFF before the read is answered.
//   - xin1: multi-game boards with 32 KiB pages; an access of 0xFFC0 + n selects page n (wrapping at the image size)
//     after the read is answered, since the page latch clocks at the end of the cycle. Boots in the last page.
//   - activision: 16 KiB banks; bank 0 fixed at 0x8000-0xBFFF; writes at 0xFF90/0xFFA0/0xFFB0 select bank 1/2/3 at
//     0xC000. 0xFF80-0xFFFF is the board's serial EEPROM interface and reads as 0xFF here.
//   - sgc: 8 KiB banks; registers at 0xFFFC/0xFFFD/0xFFFE pick the banks shown at 0xA000/0xC000/0xE000 (0x8000 always
//     shows bank 0); 0xFFFF is the control byte. Reads of 0xFFFC-0xFFFF give 0xFF.
//   - appbank: a 32 KiB image that claims the adapter's mailbox, followed by 8 KiB application pages; a read of
//     0xFD80 + n selects page n at 0xC000 (page 0 is the image's own 0x4000) after the read is answered.
//
// Interface: colmap.h. Serve functions work on slot offsets (CPU address - 0x8000).
//
// Timing model: colmap_serve_read / colmap_serve_write are called for every CPU access of the cartridge slot. A plain
// read is a bounds check and one indexed load; bank switching only happens at the hot addresses. No allocation.
//
// Not emulated: the activision board's EEPROM (its range reads 0xFF, writes there other than the bank selects are
// dropped), and bus contention of switching hot spots. A 48 KiB activision image has no bank 3: a write selecting it
// is ignored, so the window keeps its bank and nothing outside the image is ever shown.
//
// Checked against: the board descriptions of each mapper (MegaCart hot-spot decoding, SGC bank registers) and the
// adapter's mailbox layout (hot addresses 0xFD00-0xFFFF, staged-image swap at 0xFDFE).
#include "core/colmap.h"

#include <cstring>

namespace {

constexpr uint32_t KIB = 1024;
constexpr uint32_t WINDOW_BYTES = 0x2000;  // one 8 KiB window of the 32 KiB slot
constexpr uint32_t WINDOW_MASK = 0x1FFF;
constexpr int WINDOW_SHIFT = 13;
constexpr uint32_t SLOT_BYTES = 0x8000;    // the whole cartridge slot, 0x8000-0xFFFF
constexpr uint32_t BANK16_BYTES = 0x4000;  // megacart and activision banks
constexpr uint32_t MAX_AREA_BYTES = 32 * KIB;
constexpr uint32_t FLAT_SPILL_MAX_BYTES = 48 * KIB;
constexpr uint32_t APPBANK_MAX_BYTES = 128 * KIB;
constexpr uint32_t SGC_MAX_BYTES = 512 * KIB;
constexpr uint32_t XIN1_SMALL_BYTES = 1024 * KIB;
constexpr uint32_t XIN1_LARGE_BYTES = 2048 * KIB;
constexpr uint32_t MEGACART_MIN_BANKS = 4;
constexpr uint32_t MEGACART_MAX_BANKS = 32;

constexpr uint16_t HOT_SWITCH_START = 0x7FC0;          // 0xFFC0: megacart / xin1 hot spots
constexpr uint16_t ACTIVISION_NO_DATA_START = 0x7F80;  // 0xFF80-0xFFFF: EEPROM interface
constexpr uint16_t ACTIVISION_SELECT_BANK1 = 0x7F90;
constexpr uint16_t ACTIVISION_SELECT_BANK2 = 0x7FA0;
constexpr uint16_t ACTIVISION_SELECT_BANK3 = 0x7FB0;
constexpr uint16_t SGC_REGISTER_START = 0x7FFC;  // 0xFFFC-0xFFFE bank registers of windows 1-3
constexpr uint16_t SGC_CONTROL = 0x7FFF;
constexpr uint16_t APPBANK_SELECT_START = 0x7D80;  // 0xFD80 + n selects page n
constexpr uint16_t APPBANK_SELECT_END = 0x7DFD;
constexpr uint16_t MAILBOX_HOT_START = 0x7D00;    // 0xFD00-0xFFFF
constexpr uint16_t STAGED_SWAP = 0x7DFE;          // 0xFDFE
constexpr uint32_t APPBANK_PAGES_START = 0x6000;  // page n >= 1 lives at 0x6000 + n * 0x2000
constexpr uint32_t APPBANK_PAGE0_OFFSET = 0x4000;

constexpr uint8_t NO_DATA = 0xFF;
constexpr uint8_t SIGNATURE[4] = {'K', 'O', 'R', 'V'};

struct kind_name {
    const char* name;
    int kind;
};

constexpr kind_name KIND_NAMES[] = {
    {"flat", COLMAP_FLAT},         {"std", COLMAP_FLAT},        {"standard", COLMAP_FLAT},
    {"megacart", COLMAP_MEGACART}, {"xin1", COLMAP_XIN1},       {"activision", COLMAP_ACTIVISION},
    {"sgc", COLMAP_SGC},           {"appbank", COLMAP_APPBANK},
};

constexpr const char* KIND_LABELS[] = {"flat", "megacart", "xin1", "activision", "sgc", "appbank"};

bool is_power_of_two(uint32_t n) {
    return n != 0 && (n & (n - 1)) == 0;
}

bool has_signature(const uint8_t* image, uint32_t length) {
    if (image == nullptr || length < COLMAP_SIGNATURE_OFFSET + sizeof SIGNATURE) return false;
    return std::memcmp(image + COLMAP_SIGNATURE_OFFSET, SIGNATURE, sizeof SIGNATURE) == 0;
}

bool fits_flat(uint32_t size) {
    if (size >= 1 && size <= MAX_AREA_BYTES) return true;
    return size > MAX_AREA_BYTES && size <= FLAT_SPILL_MAX_BYTES && size % (8 * KIB) != 0;
}

bool fits_megacart(uint32_t size) {
    if (size <= MAX_AREA_BYTES || size % (16 * KIB) != 0) return false;
    const uint32_t banks = size / (16 * KIB);
    return is_power_of_two(banks) && banks >= MEGACART_MIN_BANKS && banks <= MEGACART_MAX_BANKS;
}

bool fits_xin1(uint32_t size) {
    return size == XIN1_SMALL_BYTES || size == XIN1_LARGE_BYTES;
}

bool fits_appbank(uint32_t size) {
    return size > MAX_AREA_BYTES && size <= APPBANK_MAX_BYTES && size % (8 * KIB) == 0;
}

uint16_t appbank_banks(uint32_t size) {
    return static_cast<uint16_t>((size - MAX_AREA_BYTES) / (8 * KIB) + 1);
}

// Kind and bank count for an explicit kind, or false when the size does not fit it.
bool plan_explicit(uint32_t size, int kind, uint16_t* banks) {
    switch (kind) {
        case COLMAP_FLAT: *banks = 0; return fits_flat(size);
        case COLMAP_MEGACART: *banks = static_cast<uint16_t>(size / (16 * KIB)); return fits_megacart(size);
        case COLMAP_XIN1: *banks = static_cast<uint16_t>(size / (32 * KIB)); return fits_xin1(size);
        case COLMAP_ACTIVISION:
            *banks = static_cast<uint16_t>(size / (16 * KIB));
            return size == 48 * KIB || size == 64 * KIB;
        case COLMAP_SGC:
            *banks = static_cast<uint16_t>(size / (8 * KIB));
            return size > MAX_AREA_BYTES && size <= SGC_MAX_BYTES && size % (8 * KIB) == 0;
        case COLMAP_APPBANK: *banks = fits_appbank(size) ? appbank_banks(size) : 0; return fits_appbank(size);
        default: return false;
    }
}

// Kind for an automatic plan, or -1 when none fits.
int plan_automatic(const uint8_t* image, uint32_t size) {
    if (fits_flat(size)) return COLMAP_FLAT;
    if (size <= APPBANK_MAX_BYTES) {
        if (fits_appbank(size) && has_signature(image, size)) return COLMAP_APPBANK;
        return fits_megacart(size) ? COLMAP_MEGACART : -1;
    }
    if (fits_xin1(size)) return COLMAP_XIN1;
    return fits_megacart(size) ? COLMAP_MEGACART : -1;
}

inline uint8_t window_byte(const colmap_serve* serve, const uint8_t* image, uint16_t offset) {
    const uint32_t index = serve->window_offset[(offset >> WINDOW_SHIFT) & 3] + (offset & WINDOW_MASK);
    return (image != nullptr && index < serve->length) ? image[index] : NO_DATA;
}

void select_bank(colmap_serve* serve, uint8_t bank) {
    serve->current_bank = bank;
    colmap_slots_refresh(serve);
}

void select_xin1_page(colmap_serve* serve, uint16_t offset) {
    const uint32_t page = offset - HOT_SWITCH_START;
    serve->xin1_base = (page * SLOT_BYTES) & (serve->length - 1);
    serve->current_bank = static_cast<uint8_t>(serve->xin1_base / SLOT_BYTES);
    colmap_slots_refresh(serve);
}

uint8_t megacart_bank_for(const colmap_serve* serve, uint16_t offset) {
    const uint32_t banks = serve->bank_count != 0 ? serve->bank_count : 1;
    return static_cast<uint8_t>(offset & (banks - 1));
}

}  // namespace

int colmap_gate(uint32_t size) {
    if (size > SGC_MAX_BYTES && !fits_xin1(size)) return 1;
    if (size > FLAT_SPILL_MAX_BYTES && size % (8 * KIB) != 0) return 1;
    return 0;
}

int colmap_claims_mailbox(const uint8_t* image, const colmap_plan_info* plan) {
    if (image == nullptr || plan == nullptr) return 0;
    if (plan->length != MAX_AREA_BYTES && plan->kind != COLMAP_APPBANK) return 0;
    return has_signature(image, plan->length) ? 1 : 0;
}

int colmap_plan(const uint8_t* image, uint32_t size, int kind, colmap_plan_info* plan) {
    colmap_plan_info local{};
    colmap_plan_info* out = plan != nullptr ? plan : &local;
    *out = colmap_plan_info{};
    int chosen = kind;
    if (kind == COLMAP_AUTO) {
        if (size == 0) return COLMAP_EMPTY;
        chosen = plan_automatic(image, size);
        if (chosen < 0) return COLMAP_NO_FIT;
    }
    uint16_t banks = 0;
    if (!plan_explicit(size, chosen, &banks)) return COLMAP_NO_FIT;
    out->length = size;
    out->kind = chosen;
    out->bank_count = banks;
    out->claims_mailbox = static_cast<uint8_t>(colmap_claims_mailbox(image, out));
    return COLMAP_OK;
}

void colmap_apply(const uint8_t* image, const colmap_plan_info* plan, uint8_t area[32768]) {
    if (area == nullptr) return;
    if (image == nullptr || plan == nullptr) {
        std::memset(area, NO_DATA, MAX_AREA_BYTES);
        return;
    }
    const uint32_t used = plan->length < MAX_AREA_BYTES ? plan->length : MAX_AREA_BYTES;
    if (image != area) std::memmove(area, image, used);
    if (used < MAX_AREA_BYTES) std::memset(area + used, NO_DATA, MAX_AREA_BYTES - used);
}

void colmap_serve_reset(const colmap_plan_info* plan, colmap_serve* serve) {
    if (serve == nullptr) return;
    *serve = colmap_serve{};
    if (plan != nullptr) {
        serve->length = plan->length;
        serve->kind = plan->kind;
        serve->bank_count = plan->bank_count;
    }
    if (serve->kind == COLMAP_XIN1 && serve->length >= SLOT_BYTES) {
        serve->xin1_base = serve->length - SLOT_BYTES;
        serve->current_bank = static_cast<uint8_t>(serve->xin1_base / SLOT_BYTES);
    }
    colmap_slots_refresh(serve);
}

void colmap_slots_refresh(colmap_serve* serve) {
    if (serve == nullptr) return;
    uint32_t* w = serve->window_offset;
    switch (serve->kind) {
        case COLMAP_MEGACART: {
            const uint32_t fixed = (serve->bank_count != 0 ? serve->bank_count - 1u : 0u) * BANK16_BYTES;
            const uint32_t selected = serve->current_bank * BANK16_BYTES;
            w[0] = fixed;
            w[1] = fixed + WINDOW_BYTES;
            w[2] = selected;
            w[3] = selected + WINDOW_BYTES;
            break;
        }
        case COLMAP_XIN1:
            for (uint32_t i = 0; i < 4; ++i)
                w[i] = serve->xin1_base + i * WINDOW_BYTES;
            break;
        case COLMAP_ACTIVISION: {
            const uint32_t selected = serve->current_bank * BANK16_BYTES;
            w[0] = 0;
            w[1] = WINDOW_BYTES;
            w[2] = selected;
            w[3] = selected + WINDOW_BYTES;
            break;
        }
        case COLMAP_SGC:
            for (uint32_t i = 0; i < 4; ++i)
                w[i] = serve->sgc_bank[i] * WINDOW_BYTES;
            break;
        case COLMAP_APPBANK:
            w[0] = 0;
            w[1] = WINDOW_BYTES;
            w[2] = serve->current_bank == 0 ? APPBANK_PAGE0_OFFSET
                                            : APPBANK_PAGES_START + serve->current_bank * WINDOW_BYTES;
            w[3] = 3 * WINDOW_BYTES;
            break;
        default:
            for (uint32_t i = 0; i < 4; ++i)
                w[i] = i * WINDOW_BYTES;
            break;
    }
}

uint8_t colmap_serve_read(colmap_serve* serve, const uint8_t* image, uint16_t offset, int side_effects) {
    offset &= SLOT_BYTES - 1;
    if (offset < MAILBOX_HOT_START) return window_byte(serve, image, offset);
    switch (serve->kind) {
        case COLMAP_MEGACART:
            if (side_effects && offset >= HOT_SWITCH_START) select_bank(serve, megacart_bank_for(serve, offset));
            return window_byte(serve, image, offset);
        case COLMAP_XIN1: {
            const uint8_t byte = window_byte(serve, image, offset);
            if (side_effects && offset >= HOT_SWITCH_START) select_xin1_page(serve, offset);
            return byte;
        }
        case COLMAP_ACTIVISION: return offset >= ACTIVISION_NO_DATA_START ? NO_DATA : window_byte(serve, image, offset);
        case COLMAP_SGC: return offset >= SGC_REGISTER_START ? NO_DATA : window_byte(serve, image, offset);
        case COLMAP_APPBANK: {
            const uint8_t byte = window_byte(serve, image, offset);
            if (side_effects && offset >= APPBANK_SELECT_START && offset <= APPBANK_SELECT_END) {
                const uint32_t bank = offset - APPBANK_SELECT_START;
                if (bank < serve->bank_count) select_bank(serve, static_cast<uint8_t>(bank));
            }
            return byte;
        }
        default: return window_byte(serve, image, offset);
    }
}

void colmap_serve_write(colmap_serve* serve, uint16_t offset, uint8_t value) {
    offset &= SLOT_BYTES - 1;
    switch (serve->kind) {
        case COLMAP_MEGACART:
            if (offset >= HOT_SWITCH_START) select_bank(serve, megacart_bank_for(serve, offset));
            break;
        case COLMAP_XIN1:
            if (offset >= HOT_SWITCH_START) select_xin1_page(serve, offset);
            break;
        case COLMAP_ACTIVISION:
            if (offset == ACTIVISION_SELECT_BANK1 || offset == ACTIVISION_SELECT_BANK2 ||
                offset == ACTIVISION_SELECT_BANK3) {
                const uint8_t bank = static_cast<uint8_t>((offset >> 4) & 3);
                // A 48 KiB board has no bank 3: the select is ignored rather than showing bytes past the image.
                if (bank < serve->bank_count) select_bank(serve, bank);
            }
            break;
        case COLMAP_SGC:
            if (offset >= SGC_REGISTER_START && offset < SGC_CONTROL) {
                const int window = offset - SGC_REGISTER_START + 1;
                if (value < serve->bank_count) serve->sgc_bank[window] = value;
                colmap_slots_refresh(serve);
            } else if (offset == SGC_CONTROL) {
                serve->sgc_control = value;
            }
            break;
        default: break;
    }
}

int colmap_offers_mailbox(const colmap_serve* serve, uint16_t offset) {
    if (serve == nullptr || offset < MAILBOX_HOT_START || offset >= SLOT_BYTES) return 0;
    if (offset == STAGED_SWAP) return 0;
    switch (serve->kind) {
        case COLMAP_APPBANK: return (offset >= APPBANK_SELECT_START && offset <= APPBANK_SELECT_END) ? 0 : 1;
        case COLMAP_ACTIVISION: return offset >= ACTIVISION_NO_DATA_START ? 0 : 1;
        case COLMAP_SGC: return offset >= SGC_REGISTER_START ? 0 : 1;
        default: return 1;
    }
}

const char* colmap_kindname(int kind) {
    if (kind >= COLMAP_FLAT && kind <= COLMAP_APPBANK) return KIND_LABELS[kind];
    return "auto";
}

int colmap_kind_named(const char* name) {
    if (name == nullptr) return COLMAP_AUTO;
    for (const kind_name& entry : KIND_NAMES) {
        if (std::strcmp(entry.name, name) == 0) return entry.kind;
    }
    return COLMAP_AUTO;
}

const char* colmap_strerror(int code) {
    switch (code) {
        case COLMAP_OK: return "ok";
        case COLMAP_EMPTY: return "empty image";
        case COLMAP_NO_FIT: return "no mapper fits";
        default: return "unknown error";
    }
}
