// Tests of the embedded guest images: the registry, the layout every image must have (cartridge header and start
// address, the open boot ROM's size and vectors), and that the boot ROM really hands over to a cartridge and shows
// its own screen without one. Cartridge header layout: 0x55 0xAA or 0xAA 0x55 at 0x8000, start address at 0x800A.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "core/adamcore.h"
#include "guest/guest_images.h"

namespace {

constexpr uint32_t kBootRomBytes = 8192;
constexpr uint32_t kCartridgeBankBytes = 16384;
constexpr uint32_t kLargestCartridgeBytes = 1024 * 1024;
constexpr uint16_t kCartridgeBase = 0x8000;

const char* const kOwnCartridges[] = {"cpu",        "vdp_g1",       "vdp_g2",       "vdp_mc",    "vdp_text",
                                      "sprites_5s", "sprites_coll", "sprites_size", "sprites_32"};

uint16_t word_at(const uint8_t* bytes, uint32_t offset) {
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

bool has_header(const uint8_t* bytes) {
    return (bytes[0] == 0x55 && bytes[1] == 0xAA) || (bytes[0] == 0xAA && bytes[1] == 0x55);
}

TEST(GuestImages, RegistryFindsEveryListedImageAndNothingElse) {
    int count = 0;
    const kz_guest_image* list = kz_guest_image_list(&count);
    ASSERT_GT(count, 0);
    std::set<std::string> names;
    for (int i = 0; i < count; ++i) {
        EXPECT_TRUE(names.insert(list[i].name).second) << "duplicate " << list[i].name;
        EXPECT_EQ(kz_guest_image_find(list[i].name), &list[i]);
    }
    EXPECT_EQ(kz_guest_image_find("no such image"), nullptr);
    EXPECT_EQ(kz_guest_image_find(nullptr), nullptr);
    EXPECT_EQ(kz_guest_image_find("cp"), nullptr);  // no prefix matches
    for (const char* name : kOwnCartridges) {
        const kz_guest_image* image = kz_guest_image_find(name);
        ASSERT_NE(image, nullptr) << name;
        EXPECT_EQ(image->size, 32768u) << name;
    }
}

// Every cartridge image: a whole number of banks (or 8 KiB), a header, and a start address inside the cartridge
// half. Banked images keep their header in the first or the last 16 KiB bank (the fixed bank at 0x8000).
TEST(GuestImages, EveryCartridgeHasAHeaderAndAStartAddressInsideIt) {
    int count = 0;
    const kz_guest_image* list = kz_guest_image_list(&count);
    for (int i = 0; i < count; ++i) {
        const kz_guest_image& image = list[i];
        if (std::strcmp(image.name, "openboot") == 0) continue;
        SCOPED_TRACE(image.name);
        ASSERT_GE(image.size, 8192u);
        ASSERT_LE(image.size, kLargestCartridgeBytes);
        ASSERT_TRUE(image.size % 8192 == 0);
        const uint8_t* header = image.data;
        if (!has_header(header) && image.size > 32768) header = image.data + image.size - kCartridgeBankBytes;
        ASSERT_TRUE(has_header(header));
        const uint16_t start = word_at(header, 0x0A);
        const uint32_t visible = image.size < 32768 ? image.size : 32768;
        EXPECT_GE(start, kCartridgeBase + 0x0C);
        EXPECT_LT(start, kCartridgeBase + visible);
    }
}

TEST(GuestImages, OpenBootRomHasTheVectorsCartridgesExpect) {
    const kz_guest_image* boot = kz_guest_image_find("openboot");
    ASSERT_NE(boot, nullptr);
    ASSERT_EQ(boot->size, kBootRomBytes);
    const uint8_t* rom = boot->data;
    EXPECT_EQ(rom[0], 0xF3);  // DI first
    // RST 08h-38h jump to the cartridge's slots 0x800C, 0x800F, ... 0x801E; the NMI at 0x0066 to 0x8021.
    for (int n = 1; n <= 7; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(rom[n * 8], 0xC3);
        EXPECT_EQ(word_at(rom, n * 8 + 1), 0x800C + (n - 1) * 3);
    }
    EXPECT_EQ(rom[0x66], 0xC3);
    EXPECT_EQ(word_at(rom, 0x67), 0x8021);
    EXPECT_EQ(std::memcmp(rom + 0x70, "KORVANE OPEN BOOT", 17), 0);
}

struct MachineDeleter {
    void operator()(adamcore* machine) const { adamcore_destroy(machine); }
};

std::unique_ptr<adamcore, MachineDeleter> boot_machine(const kz_guest_image* cartridge, int frames) {
    adamcore_config config{};
    config.bios_data = kz_guest_image_find("openboot")->data;
    config.machine_kind = 1;
    std::unique_ptr<adamcore, MachineDeleter> machine(adamcore_create(&config));
    if (!machine) return machine;
    if (cartridge != nullptr) adamcore_cart_insert(machine.get(), cartridge->data, cartridge->size);
    adamcore_request_reset(machine.get(), 1);
    for (int i = 0; i < frames; ++i)
        adamcore_run_frame(machine.get());
    return machine;
}

// The text a guest program left in a name-table row (the font's pattern numbers are ASCII codes).
std::string name_table_text(const adamcore* machine, uint16_t name_table, int columns, int row) {
    const uint8_t* vram = adamcore_vdp_vram(machine);
    std::string text(reinterpret_cast<const char*>(vram + name_table + row * columns), columns);
    return text;
}

TEST(GuestImages, OpenBootShowsItsOwnScreenWithoutACartridge) {
    auto machine = boot_machine(nullptr, 30);
    ASSERT_TRUE(machine);
    bool found = false;
    for (int row = 0; row < 24; ++row) {
        found = found || name_table_text(machine.get(), 0x0800, 40, row).find("NO CARTRIDGE") != std::string::npos;
    }
    EXPECT_TRUE(found);
}

// The CPU cartridge runs its instruction groups, the RST round trips and the NMI/HALT checks through the boot ROM,
// and writes its verdict into the name table: the boot ROM's hand-off, vectors and NMI path all have to work.
TEST(GuestImages, CpuCartridgeBootsThroughOpenBootAndPassesEveryGroup) {
    auto machine = boot_machine(kz_guest_image_find("cpu"), 60);
    ASSERT_TRUE(machine);
    const std::string verdict = name_table_text(machine.get(), 0x1800, 32, 21);
    EXPECT_NE(verdict.find("VERDICT: ALL GROUPS OK"), std::string::npos) << verdict;
}

}  // namespace
