// The adapter cartridge device's save-state section "KORV" (see korvane_cart.h): the served and the staged image,
// written and read by one field list.
//
// Checked by tests/adapter/korvane_cart_state_test.cpp (a banked image and a staged swap survive a round trip; damaged
// sections are refused) and, end to end, by the runner's state tests.
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "adapter/korvane_cart.h"
#include "adapter/korvane_cart_internal.h"
#include "adapter/korvmail.h"
#include "adapter/korvtcp.h"
#include "core/colmap_state.h"

// Moves the cartridge device's images and registers into one save-state section and back in two
// phases. Saving captures the device into a record and writes it; loading first parses and checks
// a section into this heap object, leaving the device alone, and then either commits or discards
// it. Both directions run the same order: the fixed fields, the two length-prefixed images, then
// the serve registers. The vectors own the loaded images, and the borrowed pointers inside the
// record stay null until commit aims them at the vectors.
struct coleco_cart_pending_state {
    korvane_cart_saved saved;
    std::vector<uint8_t> banked_image;
    std::vector<uint8_t> staged_banked_image;
};

namespace {

constexpr char state_tag[4] = {'K', 'O', 'R', 'V'};
constexpr uint16_t state_version = 1;
constexpr uint32_t image_limit_bytes = 2048u * 1024u;  // the largest image any mapper takes (xin1, 2 MiB)

// Visit is savestate_put or savestate_get. The plan is taken by mutable reference because the
// reading visitor fills it in.
template <class Visit>
void plan_fields(Visit& visit, colmap_plan_info& plan) {
    visit.u32(plan.length);
    visit.i32(plan.kind);
    visit.u8(plan.claims_mailbox);
    visit.u16(plan.bank_count);
}

// The order of these calls is the section's layout, so adding, removing or moving a field makes a
// different format and needs a new state_version.
template <class Visit>
void fixed_fields(Visit& visit, korvane_cart_saved& saved) {
    visit.bytes(saved.live_window, sizeof saved.live_window);
    plan_fields(visit, saved.plan);
    visit.i32(saved.mailbox_live);
    visit.i32(saved.mapper_override);
    visit.i32(saved.staged);
    visit.i32(saved.staged_claims);
    visit.i32(saved.swap_armed);
    plan_fields(visit, saved.staged_plan);
    visit.bytes(saved.staging_window, sizeof saved.staging_window);
    korvmail_saved& mail = saved.mailbox;
    // The comma operator evaluates left to right, so these bytes keep a fixed order.
    visit.u8(mail.selected_register), visit.u8(mail.previous_register), visit.u8(mail.device);
    visit.u8(mail.command), visit.u8(mail.param_count), visit.u8(mail.last_sequence);
    visit.u8(mail.receive_slice), visit.u8(mail.boot_ready);
    visit.u16(mail.transmit_length), visit.u16(mail.receive_length);
    // Both buffers travel in full whatever their length fields say, so a bad length cannot shift
    // the fields that follow; prepare checks the lengths afterwards.
    visit.bytes(mail.transmit, sizeof mail.transmit);
    visit.bytes(mail.receive, sizeof mail.receive);
}

// Reads a length-prefixed image of at most image_limit_bytes.
bool get_image(savestate_get* get, std::vector<uint8_t>* image) {
    uint32_t length = 0;
    get->u32(length);
    // Checked before the resize, so a damaged length cannot trigger a huge allocation: 2,097,153
    // is over the limit, and 5,000 with 100 bytes left is refused too.
    if (get->has_failed || length > image_limit_bytes || length > get->left) return false;
    image->resize(length);
    get->bytes(image->data(), length);
    return !get->has_failed;
}

void put_image(savestate_put* put, const uint8_t* image, uint32_t length) {
    put->u32(length);
    // The cast is needed because bytes() takes a mutable pointer. An empty image is written as its
    // zero length alone, since its pointer may be null.
    if (length > 0) put->bytes(const_cast<uint8_t*>(image), length);
}

// The plan an image of this kind must have; a banked image is planned again to check the state's claim.
bool is_plan_consistent(const colmap_plan_info& plan, const std::vector<uint8_t>& banked) {
    // A plan names a concrete mapper, so COLMAP_AUTO is refused here although mapper_override may
    // hold it.
    if (plan.kind < COLMAP_FLAT || plan.kind >= COLMAP_AUTO || plan.claims_mailbox > 1) return false;
    // A flat image fits in the 32 KB window, so it must come without banked bytes.
    if (plan.kind == COLMAP_FLAT) return banked.empty() && plan.length <= 32768;
    colmap_plan_info check{};
    if (colmap_plan(banked.data(), static_cast<uint32_t>(banked.size()), plan.kind, &check) != COLMAP_OK) return false;
    return check.length == plan.length && check.bank_count == plan.bank_count;
}

bool is_flag(int32_t value) {
    return value == 0 || value == 1;
}

}  // namespace

void coleco_cart_state_save(const coleco_cart* cart, savestate_writer* writer) {
    // Kept on the heap because the two windows alone take 64 KB.
    auto* saved = new (std::nothrow) korvane_cart_saved{};
    if (!saved) return;
    korvane_cart_capture(cart, saved);
    savestate_section_begin(writer, state_tag, state_version);
    savestate_put put{writer};
    fixed_fields(put, *saved);
    put_image(&put, saved->banked_image, saved->banked_size);
    put_image(&put, saved->staged_banked_image, saved->staged_banked_size);
    // After the images: the registers are checked against the plan, and a banked plan against its image.
    colmap_serve_state_put(&saved->serve, &put);
    savestate_section_end(writer);
    delete saved;
}

// On success the caller owns the result and must pass it to commit or discard, once; on null the
// reason has been reported through savestate_refuse.
coleco_cart_pending_state* coleco_cart_state_prepare(const savestate_reader* reader, char* reason, size_t reason_size) {
    const savestate_section* section = savestate_find(reader, state_tag);
    if (!section) {
        savestate_refuse(reason, reason_size, state_tag, "missing (the state was not made with the adapter cartridge)");
        return nullptr;
    }
    if (section->version != state_version) {
        savestate_refuse(reason, reason_size, state_tag, "unknown section version");
        return nullptr;
    }
    auto* pending = new (std::nothrow) coleco_cart_pending_state{};
    if (!pending) {
        savestate_refuse(reason, reason_size, state_tag, "out of memory");
        return nullptr;
    }
    korvane_cart_saved& saved = pending->saved;
    savestate_get get(section);
    fixed_fields(get, saved);
    bool ok =
        !get.has_failed && get_image(&get, &pending->banked_image) && get_image(&get, &pending->staged_banked_image);
    // Cross-checks matter as much as ranges: without a staged image there may be no staged bytes
    // and no armed swap, so staged = 0 with swap_armed = 1 is refused.
    ok = ok && is_flag(saved.mailbox_live) && is_flag(saved.staged) && is_flag(saved.staged_claims) &&
         is_flag(saved.swap_armed) && saved.mapper_override >= COLMAP_FLAT && saved.mapper_override <= COLMAP_AUTO &&
         is_plan_consistent(saved.plan, pending->banked_image) &&
         (!saved.staged ? pending->staged_banked_image.empty()
                        : is_plan_consistent(saved.staged_plan, pending->staged_banked_image)) &&
         (saved.staged || !saved.swap_armed) && saved.mailbox.transmit_length <= KORVMAIL_TRANSMIT_BYTES &&
         saved.mailbox.receive_length <= KORVMAIL_RECEIVE_BYTES && saved.mailbox.boot_ready <= 1;
    // Runs last, and only when everything before it held, so the serve registers are read against
    // a plan already checked.
    ok = ok && colmap_serve_state_get(&saved.serve, &get, &saved.plan) == 0 && get.is_exact();
    if (!ok) {
        savestate_refuse(reason, reason_size, state_tag, "damaged or out of range");
        delete pending;
        return nullptr;
    }
    return pending;
}

void coleco_cart_state_commit(coleco_cart* cart, coleco_cart_pending_state* pending) {
    if (!pending) return;
    korvane_cart_saved& saved = pending->saved;
    // Set only now, when the vectors have their final contents; an empty image is passed as null
    // with size 0.
    saved.banked_image = pending->banked_image.empty() ? nullptr : pending->banked_image.data();
    saved.banked_size = static_cast<uint32_t>(pending->banked_image.size());
    saved.staged_banked_image = pending->staged_banked_image.empty() ? nullptr : pending->staged_banked_image.data();
    saved.staged_banked_size = static_cast<uint32_t>(pending->staged_banked_image.size());
    korvane_cart_restore(cart, &saved);
    // The restore copies the images, so the vectors they came from can go.
    delete pending;
}

void coleco_cart_state_discard(coleco_cart_pending_state* pending) {
    delete pending;
}
