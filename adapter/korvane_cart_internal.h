// What the adapter cartridge device keeps of its images, as a plain record, so its save-state section
// (korvane_cart_state.cpp) can be written without reaching into the device's own record: korvane_cart.cpp fills it and
// takes it back. Private to adapter/.
#pragma once

#include <cstdint>

#include "adapter/korvane_cart.h"
#include "adapter/korvmail.h"
#include "core/colmap.h"

constexpr uint32_t KORVANE_CART_WINDOW_BYTES = 32768;

struct korvane_cart_saved {
    uint8_t live_window[KORVANE_CART_WINDOW_BYTES];
    uint8_t staging_window[KORVANE_CART_WINDOW_BYTES];
    colmap_plan_info plan;  // of the image being served (claims_mailbox: the mailbox is live)
    colmap_serve serve;
    int32_t mailbox_live;
    int32_t mapper_override;
    int32_t staged;
    int32_t staged_claims;
    int32_t swap_armed;
    colmap_plan_info staged_plan;
    korvmail_saved mailbox;  // the mailbox's registers while it is live, else zero
    // Borrowed: the device's buffers on capture, the pending state's on restore (which copies them).
    const uint8_t* banked_image;
    uint32_t banked_size;
    const uint8_t* staged_banked_image;
    uint32_t staged_banked_size;
};

void korvane_cart_capture(const coleco_cart* cart, korvane_cart_saved* saved);
// Replaces the device's images and registers with the record's (copying the images); brings the mailbox up when the
// restored image claims it and it was dead.
void korvane_cart_restore(coleco_cart* cart, const korvane_cart_saved* saved);
