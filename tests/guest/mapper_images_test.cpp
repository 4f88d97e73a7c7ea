// The banked test cartridges (megacart, xin1, activision, sgc): their plans, where the bank markers and the
// program sit in each image, and, booted on the open boot ROM behind a cartridge device that serves the banks,
// that the probe program's own checks all pass.
//
// Expected sizes, kinds and bank counts come from the mapper kinds' rules (megacart 16 KiB banks with the last one
// fixed at 0x8000; xin1 32 KiB pages starting from the last; activision 16 KiB banks with bank 0 fixed; sgc 8 KiB
// banks), not from the planner's output.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/adamcore.h"
#include "core/colmap.h"
#include "guest/guest_images.h"

namespace {

constexpr uint32_t KIB = 1024;
constexpr uint32_t MARKER_DISTANCE_FROM_BANK_END_BYTES = 0x100;
constexpr uint16_t NAME_TABLE_VRAM = 0x1800;
constexpr int NAME_TABLE_BYTES = 768;
constexpr int PROBE_FRAMES = 30;

struct mapper_image_case {
    const char* name;
    int kind;
    uint32_t size_bytes;
    uint32_t bank_bytes;
    uint16_t bank_count;
    int auto_kind;  // what the automatic plan makes of the image (activision and sgc need their kind named)
    uint16_t auto_bank_count;
    int program_bank;  // -1: every bank
};

const mapper_image_case cases[] = {
    {"megacart", COLMAP_MEGACART, 128 * KIB, 16 * KIB, 8, COLMAP_MEGACART, 8, 7},
    {"xin1", COLMAP_XIN1, 1024 * KIB, 32 * KIB, 32, COLMAP_XIN1, 32, -1},
    {"activision", COLMAP_ACTIVISION, 64 * KIB, 16 * KIB, 4, COLMAP_MEGACART, 4, 0},
    {"sgc", COLMAP_SGC, 64 * KIB, 8 * KIB, 8, COLMAP_MEGACART, 4, 0},
};

const kz_guest_image* find_image(const char* name) {
    const kz_guest_image* image = kz_guest_image_find(name);
    EXPECT_NE(image, nullptr) << name << " is not registered";
    return image;
}

std::string marker_for(uint32_t bank) {
    char marker[8];
    std::snprintf(marker, sizeof marker, "BANK %02u", bank % 100);
    return marker;
}

TEST(MapperImages, PlanAsTheirKindAndAutomatically) {
    for (const mapper_image_case& test_case : cases) {
        const kz_guest_image* image = find_image(test_case.name);
        if (image == nullptr) continue;
        EXPECT_EQ(image->size, test_case.size_bytes) << test_case.name;

        colmap_plan_info plan{};
        ASSERT_EQ(colmap_plan(image->data, image->size, test_case.kind, &plan), COLMAP_OK) << test_case.name;
        EXPECT_EQ(plan.kind, test_case.kind) << test_case.name;
        EXPECT_EQ(plan.length, test_case.size_bytes) << test_case.name;
        EXPECT_EQ(plan.bank_count, test_case.bank_count) << test_case.name;
        EXPECT_EQ(plan.claims_mailbox, 0) << test_case.name;

        ASSERT_EQ(colmap_plan(image->data, image->size, COLMAP_AUTO, &plan), COLMAP_OK) << test_case.name;
        EXPECT_EQ(plan.kind, test_case.auto_kind) << test_case.name;
        EXPECT_EQ(plan.bank_count, test_case.auto_bank_count) << test_case.name;
    }
}

TEST(MapperImages, EveryBankCarriesItsMarkerAndTheStartBankThePrograms) {
    for (const mapper_image_case& test_case : cases) {
        const kz_guest_image* image = find_image(test_case.name);
        if (image == nullptr || image->size != test_case.size_bytes) continue;
        const uint8_t* program_start =
            test_case.program_bank < 0 ? image->data : image->data + test_case.program_bank * test_case.bank_bytes;
        for (uint32_t bank = 0; bank < test_case.bank_count; ++bank) {
            const uint8_t* bank_start = image->data + bank * test_case.bank_bytes;
            const char* marker =
                reinterpret_cast<const char*>(bank_start + test_case.bank_bytes - MARKER_DISTANCE_FROM_BANK_END_BYTES);
            EXPECT_EQ(std::string(marker, 7), marker_for(bank)) << test_case.name << " bank " << bank;
            const bool holds_program = test_case.program_bank < 0 || static_cast<int>(bank) == test_case.program_bank;
            // The cartridge header's "no title screen" signature 0x55 0xAA opens the program.
            EXPECT_EQ(bank_start[0] == 0x55 && bank_start[1] == 0xAA, holds_program)
                << test_case.name << " bank " << bank;
            if (holds_program && bank_start != program_start) {
                EXPECT_EQ(
                    std::memcmp(bank_start, program_start, test_case.bank_bytes - MARKER_DISTANCE_FROM_BANK_END_BYTES),
                    0)
                    << test_case.name << " page " << bank << " differs from page 0 outside its marker";
            }
        }
    }
}

// A cartridge device that serves an image by the planner's bank windows, as the adapter cartridge does.
struct banked_cartridge {
    const uint8_t* image;
    colmap_plan_info plan;
    colmap_serve serve;
};

uint8_t banked_read(void* device, uint16_t offset, int side_effects) {
    auto* cartridge = static_cast<banked_cartridge*>(device);
    return colmap_serve_read(&cartridge->serve, cartridge->image, offset, side_effects);
}

void banked_write(void* device, uint16_t offset, uint8_t value) {
    colmap_serve_write(&static_cast<banked_cartridge*>(device)->serve, offset, value);
}

void banked_reset(void* device) {
    auto* cartridge = static_cast<banked_cartridge*>(device);
    colmap_serve_reset(&cartridge->plan, &cartridge->serve);
}

const adamcore_cart_ops banked_ops = {banked_read, banked_write, banked_reset};

TEST(MapperImages, ProbeProgramFindsEveryBankWhereItsKindPutsIt) {
    const kz_guest_image* boot = find_image("openboot");
    ASSERT_NE(boot, nullptr);
    for (const mapper_image_case& test_case : cases) {
        const kz_guest_image* image = find_image(test_case.name);
        if (image == nullptr) continue;
        banked_cartridge cartridge{image->data, {}, {}};
        ASSERT_EQ(colmap_plan(image->data, image->size, test_case.kind, &cartridge.plan), COLMAP_OK);

        adamcore_config config{};
        config.bios_data = boot->data;
        config.machine_kind = 1;
        adamcore* machine = adamcore_create(&config);
        ASSERT_NE(machine, nullptr);
        adamcore_set_cart_ops(machine, &banked_ops, &cartridge);
        for (int frame = 0; frame < PROBE_FRAMES; ++frame)
            adamcore_run_frame(machine);

        const uint8_t* names = adamcore_vdp_vram(machine) + NAME_TABLE_VRAM;
        const std::string screen(reinterpret_cast<const char*>(names), NAME_TABLE_BYTES);
        EXPECT_NE(screen.find("ALL OK"), std::string::npos) << test_case.name << " screen:\n" << screen;
        // The probe prints "!" after every marker that is not the one it expected.
        EXPECT_EQ(screen.find('!'), std::string::npos) << test_case.name;
        adamcore_set_cart_ops(machine, nullptr, nullptr);
        adamcore_destroy(machine);
    }
}

}  // namespace
