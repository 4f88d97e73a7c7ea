// PNG writing and reading of console frames through libpng's simplified API (see media_png.h).
#include "tools/media/media_png.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Converts between RGB565 frames, palette indices and PNG files. Both writers build an 8-bit
// buffer and a png_image, then share one routine that writes a temporary file and renames it. The
// reader lets libpng expand the file to RGB, then looks each pixel up among the palette colours
// widened by the same conversion the writers use, which is why an exact comparison works. Failures
// return -1 and, if the caller gave a buffer, a reason prefixed with the path.
void set_error(char* error, size_t error_size, const char* path, const char* reason) {
    if (error && error_size > 0) std::snprintf(error, error_size, "%s: %s", path, reason);
}

// Writes with libpng to "<path>.tmp" and renames it over the path, so a reader never sees half a file.
int write_image_atomically(const char* path, png_image* image, const void* buffer, int row_stride, const void* colormap,
                           char* error, size_t error_size) {
    // The temporary file sits beside the target, so the rename stays within one directory.
    const std::string temporary_path = std::string(path) + ".tmp";
    // The 0 is libpng's convert-to-8-bit flag, not needed because the buffers already hold 8-bit
    // components.
    if (!png_image_write_to_file(image, temporary_path.c_str(), 0, buffer, row_stride, colormap)) {
        set_error(error, error_size, path, image->message[0] ? image->message : "cannot write PNG");
        png_image_free(image);
        std::remove(temporary_path.c_str());
        return -1;
    }
    if (std::rename(temporary_path.c_str(), path) != 0) {
        // The reason is taken from errno before the remove below, which could overwrite it.
        set_error(error, error_size, path, std::strerror(errno));
        std::remove(temporary_path.c_str());
        return -1;
    }
    return 0;
}

// Packs a colour as 0xRRGGBB, so that it compares as one integer and prints directly as six hex
// digits.
uint32_t rgb888_key(const uint8_t rgb[3]) {
    return (uint32_t{rgb[0]} << 16) | (uint32_t{rgb[1]} << 8) | rgb[2];
}

}  // namespace

// For example 0x8410 splits into red 16, green 32 and blue 16, which widen to 132, 130 and 132.
// The original bits stay at the top of each byte, so two different RGB565 values never become the
// same RGB colour.
void media_rgb565_to_rgb888(uint16_t pixel, uint8_t rgb[3]) {
    const unsigned red5 = (pixel >> 11) & 0x1F;
    const unsigned green6 = (pixel >> 5) & 0x3F;
    const unsigned blue5 = pixel & 0x1F;
    rgb[0] = static_cast<uint8_t>((red5 << 3) | (red5 >> 2));
    rgb[1] = static_cast<uint8_t>((green6 << 2) | (green6 >> 4));
    rgb[2] = static_cast<uint8_t>((blue5 << 3) | (blue5 >> 2));
}

int media_frame_to_indices(const uint16_t* pixels, int pixel_count, const uint16_t palette565[MEDIA_PALETTE_ENTRIES],
                           uint8_t* indices) {
    int unmatched = 0;
    for (int pixel = 0; pixel < pixel_count; ++pixel) {
        uint8_t found = 0;
        // The lowest matching entry wins when the palette holds duplicates. Entry 0 is not
        // searched, which leaves 0 free to mean "no match" below.
        for (int entry = 1; entry < MEDIA_PALETTE_ENTRIES; ++entry) {
            if (palette565[entry] == pixels[pixel]) {
                found = static_cast<uint8_t>(entry);
                break;
            }
        }
        if (found == 0) ++unmatched;
        indices[pixel] = found;
    }
    return unmatched;
}

int media_png_write_rgb565(const char* path, const uint16_t* pixels, int width, int height, char* error,
                           size_t error_size) {
    if (!path || !pixels || width <= 0 || height <= 0) {
        set_error(error, error_size, path ? path : "(null)", "nothing to write");
        return -1;
    }
    // The cast makes the whole product size_t, so a large picture does not overflow int.
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (size_t pixel = 0; pixel < static_cast<size_t>(width) * height; ++pixel) {
        media_rgb565_to_rgb888(pixels[pixel], &rgb[pixel * 3]);
    }
    png_image image;
    // libpng needs the structure zeroed before the version is set. It also leaves message empty,
    // which the error path tests before using it.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // The stride counts components, three per pixel here; the indexed writer passes plain width
    // because an index is one component.
    return write_image_atomically(path, &image, rgb.data(), width * 3, nullptr, error, error_size);
}

int media_png_write_indexed(const char* path, const uint8_t* indices, int width, int height,
                            const uint16_t palette565[MEDIA_PALETTE_ENTRIES], char* error, size_t error_size) {
    if (!path || !indices || !palette565 || width <= 0 || height <= 0) {
        set_error(error, error_size, path ? path : "(null)", "nothing to write");
        return -1;
    }
    // All indices are checked before a file is created, since a value of 16 or more would point
    // past the 16-entry colormap.
    for (size_t pixel = 0; pixel < static_cast<size_t>(width) * height; ++pixel) {
        if (indices[pixel] >= MEDIA_PALETTE_ENTRIES) {
            set_error(error, error_size, path, "palette index above 15");
            return -1;
        }
    }
    uint8_t colormap[MEDIA_PALETTE_ENTRIES * 3];
    for (int entry = 0; entry < MEDIA_PALETTE_ENTRIES; ++entry) {
        media_rgb565_to_rgb888(palette565[entry], &colormap[entry * 3]);
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = MEDIA_PALETTE_ENTRIES;
    return write_image_atomically(path, &image, indices, width, colormap, error, error_size);
}

int media_png_read_indices(const char* path, const uint16_t palette565[MEDIA_PALETTE_ENTRIES],
                           std::vector<uint8_t>* indices, int* width, int* height, char* error, size_t error_size) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) {
        set_error(error, error_size, path, image.message[0] ? image.message : "cannot read PNG");
        png_image_free(&image);
        return -1;
    }
    // The format is chosen between the two libpng calls: it makes the second one convert palette
    // or grey files to RGB, and PNG_IMAGE_SIZE depends on it, so the buffer is sized afterwards.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    // A stride of 0 means tightly packed rows, as the pixel * 3 indexing below expects. On success
    // libpng frees its own state here, while width and height stay readable in image.
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        set_error(error, error_size, path, image.message[0] ? image.message : "cannot decode PNG");
        png_image_free(&image);
        return -1;
    }
    uint32_t palette_keys[MEDIA_PALETTE_ENTRIES];
    for (int entry = 0; entry < MEDIA_PALETTE_ENTRIES; ++entry) {
        uint8_t colour[3];
        media_rgb565_to_rgb888(palette565[entry], colour);
        palette_keys[entry] = rgb888_key(colour);
    }
    const size_t pixel_count = static_cast<size_t>(image.width) * image.height;
    // The caller's vector is resized before matching, so a failed match leaves it partly filled,
    // with width and height unset.
    indices->assign(pixel_count, 0);
    for (size_t pixel = 0; pixel < pixel_count; ++pixel) {
        const uint32_t key = rgb888_key(&rgb[pixel * 3]);
        int found = -1;
        // Entry 0 is tried last so that a colour it shares with another entry gets the index
        // media_frame_to_indices would give: if entries 0 and 1 are both black, black reads as 1.
        for (int entry = 1; entry < MEDIA_PALETTE_ENTRIES + 1 && found < 0; ++entry) {
            const int candidate = entry % MEDIA_PALETTE_ENTRIES;  // 1-15, then 0
            if (palette_keys[candidate] == key) found = candidate;
        }
        if (found < 0) {
            char reason[96];
            // Pixels are numbered row by row from the top left: in a picture 256 wide, pixel 300
            // is column 44 of row 1.
            std::snprintf(reason, sizeof reason, "pixel %zu has colour #%06X, which is not in the palette", pixel,
                          static_cast<unsigned>(key));
            set_error(error, error_size, path, reason);
            return -1;
        }
        (*indices)[pixel] = static_cast<uint8_t>(found);
    }
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    return 0;
}
