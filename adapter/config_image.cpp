// Access to the built-in CONFIG client image (see config_image.h), taken from the guest images compiled into
// kz_guest_images, where the CONFIG client (guest/config) is registered as "config"; an image of the wrong size is
// not offered, so the device never serves something that is not a whole 32 KiB cartridge.
#include "adapter/config_image.h"

#include "guest/guest_images.h"

namespace {

constexpr const char* config_image_name = "config";

}  // namespace

const uint8_t* korvane_config_image(uint32_t* size) {
    const kz_guest_image* image = kz_guest_image_find(config_image_name);
    const bool usable = image != nullptr && image->size == KORVANE_CONFIG_IMAGE_BYTES;
    if (size != nullptr) *size = usable ? image->size : 0;
    return usable ? image->data : nullptr;
}
