// The runner's video inspector: one tab over a capture of the machine after its last frame, its pictures written as
// indexed PNG files (one palette entry per colour the picture uses, so a person can ask any image viewer which
// colour a pixel is), a pixel's explanation and text sections printed.
#include "tools/headless/inspect.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/adamcore.h"
#include "debugger/vidtab.h"
#include "session/host.h"

namespace {

// The name is both the value --inspect-picture accepts and the stem of the PNG written by
// headless_inspect; the three numbers go unchanged to the tab through show().
struct picture_choice {
    const char* name;
    int view, source, bank;
};

// Table order is the order in which the files are written. The same names are spelled out by hand
// in the error text of headless_inspect_check, so a new entry has to be added there too.
constexpr picture_choice k_pictures[] = {
    {"display", COLECOVID_VIEW_DISPLAY, COLECOVID_SOURCE_SCREEN, 0},
    {"screen", COLECOVID_VIEW_DECODED, COLECOVID_SOURCE_SCREEN, 0},
    {"values", COLECOVID_VIEW_VALUES, COLECOVID_SOURCE_SCREEN, 0},
    {"patterns", COLECOVID_VIEW_DECODED, COLECOVID_SOURCE_PATTERNS, 0},
    {"patterns1", COLECOVID_VIEW_DECODED, COLECOVID_SOURCE_PATTERNS, 1},
    {"patterns2", COLECOVID_VIEW_DECODED, COLECOVID_SOURCE_PATTERNS, 2},
    {"sprites", COLECOVID_VIEW_DECODED, COLECOVID_SOURCE_SPRITES, 0},
    {"palette", COLECOVID_VIEW_DECODED, COLECOVID_SOURCE_PALETTE, 0},
};

// Exact, case-sensitive match. The pointer refers to the constant table, so nobody frees it; null
// means the name is unknown.
const picture_choice* find_picture(const std::string& name) {
    for (const picture_choice& choice : k_pictures)
        if (name == choice.name) return &choice;
    return nullptr;
}

// Comma-separated section names; → false at the first unknown one (its name in bad).
bool split_sections(const std::string& text, std::vector<int>* sections, std::string* bad) {
    size_t start = 0;
    // The test is <= so that text ending in a comma still yields its last, empty word: for
    // "pixel," start becomes 6, equal to the size, and "" is looked up. After the final word start
    // is size + 1, which ends the loop.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        const std::string word = text.substr(start, comma - start);
        const int section = colecovid_section_from_name(word.c_str());
        if (section < 0) {
            *bad = word;
            return false;
        }
        // Order and duplicates are kept, so a section named twice is printed twice. On failure the
        // sections found before the bad word stay in the list.
        sections->push_back(section);
        start = comma + 1;
    }
    return true;
}

// Writes the picture with a colour map when it has at most 256 colours (all inspector pictures without overlays
// do), else as RGB. Atomic: "<path>.tmp" renamed over the path.
int write_png(const std::string& path, const uint32_t* pixels, int width, int height, char* error, size_t size) {
    // Colours get their index in order of first appearance, scanning from the first pixel.
    std::vector<uint32_t> colours;
    std::vector<uint8_t> indices(size_t(width) * size_t(height));
    bool is_indexed = true;
    for (size_t pixel = 0; pixel < indices.size() && is_indexed; ++pixel) {
        // The top byte is dropped, so pixels that differ only there share one palette entry.
        const uint32_t rgb = pixels[pixel] & 0xFFFFFF;
        size_t index = 0;
        while (index < colours.size() && colours[index] != rgb)
            ++index;
        if (index == colours.size()) {
            // A palette of exactly 256 colours still fits, its last index being 255. The 257th
            // colour clears is_indexed, which ends the scan; the indices gathered so far are then
            // ignored and the pixels are read again as RGB.
            if (colours.size() == 256)
                is_indexed = false;
            else
                colours.push_back(rgb);
        }
        indices[pixel] = uint8_t(index);
    }
    std::vector<uint8_t> bytes;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    std::vector<uint8_t> colour_map;
    if (is_indexed) {
        image.format = PNG_FORMAT_RGB_COLORMAP;
        image.colormap_entries = png_uint_32(colours.size());
        // libpng's RGB colour map wants three bytes per entry, red first: 0x123456 becomes 0x12,
        // 0x34, 0x56.
        for (uint32_t rgb : colours) {
            colour_map.push_back(uint8_t(rgb >> 16));
            colour_map.push_back(uint8_t(rgb >> 8));
            colour_map.push_back(uint8_t(rgb));
        }
    } else {
        image.format = PNG_FORMAT_RGB;
        bytes.resize(indices.size() * 3);
        for (size_t pixel = 0; pixel < indices.size(); ++pixel) {
            bytes[pixel * 3] = uint8_t(pixels[pixel] >> 16);
            bytes[pixel * 3 + 1] = uint8_t(pixels[pixel] >> 8);
            bytes[pixel * 3 + 2] = uint8_t(pixels[pixel]);
        }
    }
    const std::string temporary = path + ".tmp";
    // The first 0 keeps the samples as 8-bit data, and a row stride of 0 tells libpng that the
    // rows are packed without padding, as both buffers are.
    const int ok = png_image_write_to_file(&image, temporary.c_str(), 0, is_indexed ? indices.data() : bytes.data(), 0,
                                           is_indexed ? colour_map.data() : nullptr);
    // The rename is tried only after a successful write, so a failed write leaves an existing
    // picture at the path untouched. The temporary file sits beside the target, which keeps the
    // rename within one directory.
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::snprintf(error, size, "%s: cannot write (%s)", path.c_str(), ok ? "rename failed" : image.message);
        std::remove(temporary.c_str());
        png_image_free(&image);
        return -1;
    }
    return 0;
}

// All three settings are replaced each time, so nothing carries over from the picture shown
// before, and the refresh comes last so that it works on the complete choice.
void show(colecovid_tab* tab, const picture_choice& choice) {
    colecovid_tab_set_view(tab, choice.view);
    colecovid_tab_set_source(tab, choice.source);
    colecovid_tab_set_bank(tab, choice.bank);
    colecovid_tab_refresh(tab, 1);
}

}  // namespace

// A negative inspect_x means that no pixel was asked for. Choosing a picture name alone does not
// start the inspector.
bool headless_wants_inspect(const headless_options& options) {
    return options.inspect_x >= 0 || !options.inspect_text.empty() || !options.inspect_dir.empty();
}

int headless_inspect_check(const headless_options& options, char* error, size_t size) {
    if (find_picture(options.inspect_picture) == nullptr) {
        std::snprintf(error, size,
                      "--inspect-picture wants display, screen, values, patterns, patterns1, patterns2, sprites or "
                      "palette, not '%s'",
                      options.inspect_picture.c_str());
        return -1;
    }
    // The list is only a by-product of the check and is dropped; headless_inspect splits the same
    // text again.
    std::vector<int> sections;
    std::string bad;
    if (!options.inspect_text.empty() && !split_sections(options.inspect_text, &sections, &bad)) {
        std::snprintf(error, size,
                      "--inspect-text: unknown section '%s' (pixel, registers, colours, lines, timing, vram)",
                      bad.c_str());
        return -1;
    }
    return 0;
}

int headless_inspect(adamcore* core, const headless_options& options, FILE* out, char* error, size_t size) {
    auto* capture = static_cast<coleco_host_capture*>(std::calloc(1, sizeof(coleco_host_capture)));
    colecovid_tab* tab = colecovid_tab_new(nullptr);
    // Both allocations are tested together so that whichever one succeeded is released before the
    // error return.
    if (capture == nullptr || tab == nullptr) {
        std::free(capture);
        colecovid_tab_free(tab);
        std::snprintf(error, size, "out of memory");
        return -1;
    }
    colecovid_capture_from_core(core, capture, 0);
    colecovid_tab_feed(tab, capture, 0);
    // Plain pictures unless the user asked for overlays the way the debugger's video page takes them.
    if (std::getenv("COLECO_DEBUGGER_VIDEO_OVERLAYS") == nullptr) colecovid_tab_set_overlays(tab, 0);
    colecovid_tab_set_zoom(tab, 1);
    int result = 0;
    if (!options.inspect_dir.empty()) {
        for (const picture_choice& choice : k_pictures) {
            show(tab, choice);
            int width = 0, height = 0;
            const uint32_t* pixels = colecovid_tab_picture(tab, &width, &height);
            // Bit 1 of VDP register 0 selects Graphics II. With the register at 0x02 patterns1 and
            // patterns2 are written; at 0x00 they are skipped without a message, while bank 0
            // pictures are never skipped here.
            const bool is_extra_bank = choice.bank > 0 && (capture->vdp_registers[0] & 2) == 0;
            if (is_extra_bank) continue;  // one pattern table outside Graphics II
            // A picture the tab cannot give is only noted in the output here, and the other files
            // are still written; for the pixel explanation below it is an error.
            if (pixels == nullptr) {
                std::fprintf(out, "inspect: no %s picture: %s\n", choice.name, colecovid_tab_why(tab));
                continue;
            }
            // The first failed write ends the loop. Files already written remain, and the later
            // steps are skipped through result, so control still reaches the cleanup at the end.
            if (write_png(options.inspect_dir + "/" + choice.name + ".png", pixels, width, height, error, size) != 0) {
                result = -1;
                break;
            }
        }
    }
    // The loop leaves the tab on the last picture it showed, so the requested one is selected
    // again before the pixel and text output. The lookup is dereferenced directly because
    // headless_inspect_check has already accepted the name; it must run first.
    if (result == 0) show(tab, *find_picture(options.inspect_picture));
    if (result == 0 && options.inspect_x >= 0) {
        int width = 0, height = 0;
        // The size is known only once the picture exists, so the coordinates are checked here and
        // not with the names. In a picture 256 wide, x = 255 is accepted and x = 256 is refused.
        if (colecovid_tab_picture(tab, &width, &height) == nullptr) {
            std::snprintf(error, size, "--inspect: no %s picture: %s", options.inspect_picture.c_str(),
                          colecovid_tab_why(tab));
            result = -1;
        } else if (options.inspect_x >= width || options.inspect_y >= height) {
            std::snprintf(error, size, "--inspect: %d,%d is outside the %s picture (%d x %d)", options.inspect_x,
                          options.inspect_y, options.inspect_picture.c_str(), width, height);
            result = -1;
        } else {
            // The pixel section describes the pinned pixel, so the pin has to come before the text
            // is fetched.
            colecovid_tab_pin(tab, options.inspect_x, options.inspect_y);
            char text[COLECOVID_EXPLANATION_CHARS];
            colecovid_tab_text(tab, COLECOVID_SECTION_PIXEL, text, sizeof text);
            std::fputs(text, out);
        }
    }
    if (result == 0 && !options.inspect_text.empty()) {
        std::vector<int> sections;
        std::string bad;
        // The result is ignored because headless_inspect_check refused unknown names before the
        // run.
        split_sections(options.inspect_text, &sections, &bad);
        std::vector<char> text(COLECOVID_TEXT_FOR_CHARS);
        for (int section : sections) {
            colecovid_tab_text(tab, section, text.data(), int(text.size()));
            // No newline is added after the text, so the next heading starts wherever the
            // section's own text ends.
            std::fprintf(out, "--- %s\n%s", colecovid_section_name(section), text.data());
        }
    }
    // The tab goes before the capture it was fed, so the capture outlives every use the tab may
    // make of it.
    colecovid_tab_free(tab);
    std::free(capture);
    return result;
}
