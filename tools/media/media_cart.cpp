// The banked-cartridge device (see media_cart.h).
#include "tools/media/media_cart.h"

#include <cstdio>

#include "core/colmap_state.h"

namespace {

// Adapts colmap's bank switching to the machine's slot callbacks: the device pointer is the
// media_cart itself, and its plan, bank registers and image bytes are handed on to colmap. Loading
// has to come before attachment, because reset works from the plan and reads work from the image.
// A save state is restored in two steps, first into a caller's colmap_serve and then into the
// device, so a refused section changes nothing in the cart.
uint8_t cart_read(void* device, uint16_t offset, int side_effects) {
    auto* cart = static_cast<media_cart*>(device);
    return colmap_serve_read(&cart->serve, cart->image.data(), offset, side_effects);
}

void cart_write(void* device, uint16_t offset, uint8_t value) {
    colmap_serve_write(&static_cast<media_cart*>(device)->serve, offset, value);
}

void cart_reset(void* device) {
    auto* cart = static_cast<media_cart*>(device);
    colmap_serve_reset(&cart->plan, &cart->serve);
}

constexpr adamcore_cart_ops CART_OPS = {cart_read, cart_write, cart_reset};

// colmap's size field is 32 bits; anything past 4 GiB cannot be a cartridge.
constexpr size_t CART_MAX_BYTES = 0xFFFFFFFFu;

constexpr char STATE_TAG[4] = {'B', 'A', 'N', 'K'};
constexpr uint16_t STATE_VERSION = 1;

}  // namespace

int media_cart_load(media_cart* cart, const uint8_t* bytes, size_t size, int kind, char* error, size_t error_size) {
    // Checked before the cast to 32 bits below, which would turn a size of 0x100000001 into 1.
    if (size > CART_MAX_BYTES) {
        if (error && error_size > 0) std::snprintf(error, error_size, "%s", colmap_strerror(COLMAP_NO_FIT));
        return -1;
    }
    // The plan is made in a local, so a refused image leaves the cart's previous image, plan and
    // registers matching each other.
    colmap_plan_info plan{};
    const int result = colmap_plan(bytes, static_cast<uint32_t>(size), kind, &plan);
    if (result != COLMAP_OK) {
        if (error && error_size > 0) std::snprintf(error, error_size, "%s", colmap_strerror(result));
        return -1;
    }
    cart->image.assign(bytes, bytes + size);
    cart->plan = plan;
    colmap_serve_reset(&cart->plan, &cart->serve);
    return 0;
}

const adamcore_cart_ops* media_cart_ops() {
    return &CART_OPS;
}

void media_cart_state_save(const media_cart* cart, savestate_writer* writer) {
    savestate_section_begin(writer, STATE_TAG, STATE_VERSION);
    savestate_put put{writer};
    colmap_serve_state_put(&cart->serve, &put);
    savestate_section_end(writer);
}

int media_cart_state_prepare(const media_cart* cart, const savestate_reader* reader, colmap_serve* serve, char* reason,
                             size_t reason_size) {
    const savestate_section* section = savestate_find(reader, STATE_TAG);
    if (!section)
        return savestate_refuse(reason, reason_size, STATE_TAG, "missing (the state has no banked cartridge)");
    if (section->version != STATE_VERSION)
        return savestate_refuse(reason, reason_size, STATE_TAG, "unknown section version");
    savestate_get get(section);
    // The registers are read against the loaded image's plan, so the cart must be loaded first.
    // Commit serve only after a return of 0.
    if (colmap_serve_state_get(serve, &get, &cart->plan) != 0 || !get.is_exact())
        return savestate_refuse(reason, reason_size, STATE_TAG, "bank registers of another cartridge, or damaged");
    return 0;
}

// Nothing is checked here: serve must come from a successful prepare against this same cart.
void media_cart_state_commit(media_cart* cart, const colmap_serve* serve) {
    cart->serve = *serve;
}
