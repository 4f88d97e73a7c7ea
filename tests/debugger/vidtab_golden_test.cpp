// Golden pictures of the video inspector: every picture of the video and sprite test cartridges (all four modes,
// 8x8, 16x16 and magnified sprites, the fifth sprite, a transparent sprite, the early clock) and of a cartridge that
// changes the backdrop down the frame. References are indexed PNG files in tests/debugger/golden/, one palette entry
// per colour; run with KZ_UPDATE_GOLDEN=1 to write them anew (then look at each before committing).
#include <png.h>

#include <memory>

#include "tests/debugger/vidtab_fixture.h"

namespace {

struct picture_case {
    const char* name;
    int view, source, bank;
};

constexpr picture_case k_pictures[] = {
    {"display", COLECOVID_VIEW_DISPLAY, COLECOVID_SOURCE_SCREEN, 0},
    {"screen", COLECOVID_VIEW_DECODED, COLECOVID_SOURCE_SCREEN, 0},
    {"values", COLECOVID_VIEW_VALUES, COLECOVID_SOURCE_SCREEN, 0},
    {"patterns", COLECOVID_VIEW_DECODED, COLECOVID_SOURCE_PATTERNS, 0},
    {"patterns1", COLECOVID_VIEW_DECODED, COLECOVID_SOURCE_PATTERNS, 1},
    {"patterns2", COLECOVID_VIEW_DECODED, COLECOVID_SOURCE_PATTERNS, 2},
    {"sprites", COLECOVID_VIEW_DECODED, COLECOVID_SOURCE_SPRITES, 0},
    {"palette", COLECOVID_VIEW_DECODED, COLECOVID_SOURCE_PALETTE, 0},
};

std::string golden_path(const std::string& cartridge, const char* picture) {
    return std::string(KZ_SOURCE_DIR) + "/tests/debugger/golden/" + cartridge + "_" + picture + ".png";
}

bool write_indexed(const std::string& path, const uint32_t* pixels, int width, int height) {
    std::vector<uint32_t> colours;
    std::vector<uint8_t> indices(size_t(width) * size_t(height)), map;
    for (size_t pixel = 0; pixel < indices.size(); ++pixel) {
        const uint32_t rgb = pixels[pixel] & 0xFFFFFF;
        size_t index = 0;
        while (index < colours.size() && colours[index] != rgb)
            ++index;
        if (index == colours.size()) {
            if (colours.size() == 256) return false;
            colours.push_back(rgb);
            map.insert(map.end(), {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)});
        }
        indices[pixel] = uint8_t(index);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = png_uint_32(colours.size());
    return png_image_write_to_file(&image, path.c_str(), 0, indices.data(), 0, map.data()) != 0;
}

// → 0xAARRGGBB words, or empty when the file cannot be read.
std::vector<uint32_t> read_png(const std::string& path, int* width, int* height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_BGRA;  // little-endian words 0xAARRGGBB
    std::vector<uint32_t> pixels(size_t(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    *width = int(image.width);
    *height = int(image.height);
    return pixels;
}

void check_pictures(const inspected_machine& machine, const std::string& cartridge) {
    const bool is_update = std::getenv("KZ_UPDATE_GOLDEN") != nullptr;
    const bool is_graphics_ii = (machine.capture->vdp_registers[0] & 2) && !(machine.capture->vdp_registers[1] & 0x18);
    for (const picture_case& picture : k_pictures) {
        if (picture.bank > 0 && !is_graphics_ii) continue;
        SCOPED_TRACE(cartridge + " " + picture.name);
        colecovid_tab* tab = tab_over(machine, picture.view, picture.source, picture.bank);
        int width = 0, height = 0;
        const uint32_t* pixels = colecovid_tab_picture(tab, &width, &height);
        const std::string path = golden_path(cartridge, picture.name);
        if (pixels == nullptr) {
            // Refused pictures (sprites in Text mode, patterns in Multicolor) have no reference.
            EXPECT_NE(std::string(colecovid_tab_why(tab)), "");
            colecovid_tab_free(tab);
            continue;
        }
        if (is_update) {
            EXPECT_TRUE(write_indexed(path, pixels, width, height)) << path;
        } else {
            int golden_width = 0, golden_height = 0;
            const std::vector<uint32_t> golden = read_png(path, &golden_width, &golden_height);
            ASSERT_FALSE(golden.empty()) << path;
            ASSERT_EQ(golden_width, width);
            ASSERT_EQ(golden_height, height);
            int differing = 0, first = -1;
            for (int pixel = 0; pixel < width * height; ++pixel)
                if ((golden[size_t(pixel)] | 0xFF000000u) != pixels[pixel] && differing++ == 0) first = pixel;
            EXPECT_EQ(differing, 0) << "first at " << first % width << "," << first / width;
        }
        colecovid_tab_free(tab);
    }
}

class guest_pictures : public ::testing::TestWithParam<const char*> {};

TEST_P(guest_pictures, match_the_references) {
    std::unique_ptr<inspected_machine> machine(inspected_machine::of_guest(GetParam()));
    check_pictures(*machine, GetParam());
}

INSTANTIATE_TEST_SUITE_P(video_cartridges, guest_pictures,
                         ::testing::Values("vdp_g1", "vdp_g2", "vdp_mc", "vdp_text", "sprites_5s", "sprites_coll",
                                           "sprites_size", "sprites_32"));

// The decoded screen draws each register segment with its own backdrop: the stripes of the running frame appear in
// the display area too, at the lines the line log gives.
TEST(split_pictures, match_the_references) {
    const std::vector<uint8_t> cartridge = make_split_cartridge(0);
    inspected_machine machine(cartridge.data(), cartridge.size(), 30);
    check_pictures(machine, "split");
}

}  // namespace
