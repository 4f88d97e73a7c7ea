// Save states on the real machine and its cartridge devices: a state saved at frame N and loaded into a fresh
// machine gives the same frames and the same sound samples from N on as the run that never stopped, for every kind of
// cartridge (flat, each mapper kind, the Super Game Module, console timing, the adapter cartridge with a banked
// image); damaged states (every truncation, a flipped byte in every section, a state for another cartridge) are
// refused and change nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "adapter/korvane_cart.h"
#include "core/adamcore.h"
#include "core/adamcore_state.h"
#include "core/colmap.h"
#include "guest/guest_images.h"
#include "tools/headless/headless_state.h"
#include "tools/media/media_cart.h"

namespace {

constexpr int RATE_HZ = 44100;

struct cart_case {
    const char* name;
    const char* image;
    int kind;  // COLMAP_FLAT: the machine's own area; else the banked device with this kind
    int sgm;
    int console_timing;
    bool through_adapter;
    int frames_before;
    int frames_after;
};

// Frames are chosen so each case saves while its program is busy: the mapper probes switch banks in their first
// frames, the demo and the SGM cartridge play sound, busy rewrites the screen every frame.
const cart_case cases[] = {
    {"flat cpu", "cpu", COLMAP_FLAT, 0, 0, false, 20, 40},
    {"demo with SGM sound", "demo", COLMAP_FLAT, 1, 0, false, 90, 60},
    {"sgm", "sgm", COLMAP_FLAT, 1, 0, false, 25, 40},
    {"busy, console timing", "busy", COLMAP_FLAT, 0, 1, false, 30, 30},
    {"megacart", "megacart", COLMAP_MEGACART, 0, 0, false, 8, 30},
    {"xin1", "xin1", COLMAP_XIN1, 0, 0, false, 8, 30},
    {"activision", "activision", COLMAP_ACTIVISION, 0, 0, false, 8, 30},
    {"sgc", "sgc", COLMAP_SGC, 0, 0, false, 8, 30},
    {"megacart through the adapter cartridge", "megacart", COLMAP_MEGACART, 0, 0, true, 8, 30},
    // The CONFIG client claims the mailbox: its registers are part of the state (the link stays down).
    {"CONFIG client through the adapter cartridge", "config", COLMAP_FLAT, 1, 0, true, 90, 30},
};

struct machine_deleter {
    void operator()(adamcore* machine) const {
        adamcore_set_cart_ops(machine, nullptr, nullptr);
        adamcore_destroy(machine);
    }
};
struct adapter_deleter {
    void operator()(coleco_cart* cart) const { coleco_cart_destroy(cart); }
};

// One machine with its cartridge, as the runner puts them together.
struct rig {
    std::unique_ptr<media_cart> banked = std::make_unique<media_cart>();
    std::unique_ptr<coleco_cart, adapter_deleter> adapter;
    std::unique_ptr<adamcore, machine_deleter> machine;
    headless_state_parts parts{};

    bool build(const cart_case& c, bool is_configured_the_other_way = false) {
        const kz_guest_image* bios = kz_guest_image_find("openboot");
        const kz_guest_image* image = kz_guest_image_find(c.image);
        if (!bios || !image) return false;
        adamcore_config config{};
        config.bios_data = bios->data;
        config.machine_kind = 1;
        config.sgm = is_configured_the_other_way ? !c.sgm : c.sgm;
        config.console_timing = is_configured_the_other_way ? !c.console_timing : c.console_timing;
        config.sample_rate = RATE_HZ;
        machine.reset(adamcore_create(&config));
        if (!machine) return false;
        parts = headless_state_parts{machine.get(), nullptr, nullptr, savestate_info{}};
        headless_state_identify(c.image, image->data, image->size, &parts.info);
        if (c.through_adapter) {
            // An endpoint nobody listens on: the probe images claim no mailbox, so the link is never dialled.
            adapter.reset(coleco_cart_create(image->data, image->size, "127.0.0.1:1"));
            if (!adapter) return false;
            adamcore_set_cart_ops(machine.get(), coleco_cart_ops(), adapter.get());
            parts.adapter = adapter.get();
        } else if (c.kind == COLMAP_FLAT) {
            if (adamcore_cart_insert(machine.get(), image->data, image->size) < 0) return false;
        } else {
            char error[64];
            if (media_cart_load(banked.get(), image->data, image->size, c.kind, error, sizeof error) != 0) return false;
            adamcore_set_cart_ops(machine.get(), media_cart_ops(), banked.get());
            parts.banked = banked.get();
        }
        return true;
    }

    ~rig() {
        machine.reset();  // detaches the devices first
        adapter.reset();
    }
};

// The cartridge window as the CPU sees it now (inspection reads: no bank switching), so a bank register the state
// lost shows even when the program's next frames do not read that bank.
std::vector<uint8_t> cartridge_window(adamcore* machine) {
    std::vector<uint8_t> window(0x8000);
    adamcore_peek_block(machine, 0x8000, window.data(), static_cast<int>(window.size()));
    return window;
}

// Runs frames as the emulator host does: each frame, then exactly the samples of the T-states it ran.
void run_frames(adamcore* machine, int frames, std::vector<uint16_t>* pictures, std::vector<int16_t>* sound) {
    for (int i = 0; i < frames; ++i) {
        adamcore_run_frame(machine);
        int width = 0;
        int height = 0;
        const uint16_t* frame = adamcore_framebuffer(machine, &width, &height);
        if (pictures) pictures->insert(pictures->end(), frame, frame + width * height);
        const int backlog = adamcore_audio_backlog(machine);
        std::vector<int16_t> samples(static_cast<size_t>(backlog));
        if (backlog > 0) adamcore_render_audio(machine, samples.data(), backlog);
        if (sound) sound->insert(sound->end(), samples.begin(), samples.end());
    }
}

std::string temp_path(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("kz_savestate_test_" + name)).string();
}

std::vector<uint8_t> read_all(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        uint8_t chunk[65536];
        size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + got);
        std::fclose(file);
    }
    return bytes;
}

void write_all(const std::string& path, const uint8_t* bytes, size_t length) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    if (length > 0) std::fwrite(bytes, 1, length, file);
    std::fclose(file);
}

// Everything the next frames depend on, as a fingerprint of the machine: the next frames and samples.
struct fingerprint {
    std::vector<uint8_t> window;
    std::vector<uint16_t> pictures;
    std::vector<int16_t> sound;
};

TEST(SaveState, LoadedRunGivesTheSameFramesAndSamplesAsTheUnbrokenRun) {
    for (const cart_case& c : cases) {
        SCOPED_TRACE(c.name);
        // One rig at a time: the adapter cartridge exists once per process.
        fingerprint expected;
        {
            rig unbroken;
            ASSERT_TRUE(unbroken.build(c));
            run_frames(unbroken.machine.get(), c.frames_before, nullptr, nullptr);
            expected.window = cartridge_window(unbroken.machine.get());
            run_frames(unbroken.machine.get(), c.frames_after, &expected.pictures, &expected.sound);
        }

        const std::string path = temp_path("roundtrip.state");
        std::string reason;
        {
            rig saver;
            ASSERT_TRUE(saver.build(c));
            run_frames(saver.machine.get(), c.frames_before, nullptr, nullptr);
            saver.parts.info.frame_number = static_cast<uint64_t>(c.frames_before);
            ASSERT_EQ(headless_state_save(&saver.parts, path, &reason), 0) << reason;
        }
        // Configured the other way and somewhere else entirely: the state's console timing and SGM win.
        rig loaded;
        ASSERT_TRUE(loaded.build(c, true));
        run_frames(loaded.machine.get(), 7, nullptr, nullptr);
        savestate_info info{};
        ASSERT_EQ(headless_state_load(&loaded.parts, path, &info, &reason), 0) << reason;
        EXPECT_EQ(info.frame_number, static_cast<uint64_t>(c.frames_before));
        // Saved again at once, every section but the information comes back byte for byte: nothing the state holds
        // was left behind by a load (also what the next frames happen not to show, such as idle mailbox registers).
        const std::string again_path = temp_path("again.state");
        ASSERT_EQ(headless_state_save(&loaded.parts, again_path, &reason), 0) << reason;
        const std::vector<uint8_t> first_bytes = read_all(path);
        const std::vector<uint8_t> again_bytes = read_all(again_path);
        savestate_reader first{};
        savestate_reader again{};
        char why[SAVESTATE_REASON_CHARS];
        ASSERT_EQ(savestate_parse(first_bytes.data(), first_bytes.size(), &first, why, sizeof why), 0) << why;
        ASSERT_EQ(savestate_parse(again_bytes.data(), again_bytes.size(), &again, why, sizeof why), 0) << why;
        ASSERT_EQ(first.section_count, again.section_count);
        for (int i = 0; i < first.section_count; ++i) {
            const savestate_section& a = first.sections[i];
            const savestate_section* b = savestate_find(&again, a.tag);
            ASSERT_NE(b, nullptr) << a.tag;
            if (std::string(a.tag) == "INFO") continue;
            EXPECT_TRUE(a.length == b->length && std::memcmp(a.payload, b->payload, a.length) == 0) << a.tag;
        }
        std::remove(again_path.c_str());
        fingerprint actual;
        actual.window = cartridge_window(loaded.machine.get());
        run_frames(loaded.machine.get(), c.frames_after, &actual.pictures, &actual.sound);
        EXPECT_TRUE(actual.window == expected.window) << "the cartridge window differs after the load";
        EXPECT_TRUE(actual.pictures == expected.pictures) << "frames differ after the load";
        EXPECT_EQ(actual.sound.size(), expected.sound.size());
        EXPECT_TRUE(actual.sound == expected.sound) << "samples differ after the load";
        std::remove(path.c_str());
    }
}

// Loading a damaged copy of a real state must be refused and leave the machine as it was, which its next frames show.
TEST(SaveState, DamagedStatesAreRefusedAndChangeNothing) {
    const cart_case& c = cases[1];  // the demo: sound queued, SGM, a flat cartridge
    rig source;
    ASSERT_TRUE(source.build(c));
    run_frames(source.machine.get(), 40, nullptr, nullptr);
    const std::string path = temp_path("damage.state");
    std::string reason;
    ASSERT_EQ(headless_state_save(&source.parts, path, &reason), 0) << reason;
    const std::vector<uint8_t> good = read_all(path);
    ASSERT_GT(good.size(), 200000u);

    rig target;
    ASSERT_TRUE(target.build(c));
    run_frames(target.machine.get(), 11, nullptr, nullptr);
    const auto next_frames = [&](rig* r) {
        // Fingerprint without disturbing: save, run, and load the saved state back.
        const std::string probe = temp_path("probe.state");
        std::string why;
        EXPECT_EQ(headless_state_save(&r->parts, probe, &why), 0) << why;
        fingerprint f;
        run_frames(r->machine.get(), 3, &f.pictures, &f.sound);
        savestate_info ignored{};
        EXPECT_EQ(headless_state_load(&r->parts, probe, &ignored, &why), 0) << why;
        std::remove(probe.c_str());
        return f;
    };
    const fingerprint before = next_frames(&target);

    const std::string damaged = temp_path("damaged.state");
    savestate_info info{};
    // Every truncation length is refused by the container; some of them also go through the whole load path.
    char why[SAVESTATE_REASON_CHARS];
    for (size_t length = 0; length < good.size(); ++length) {
        savestate_reader truncated{};
        ASSERT_NE(savestate_parse(good.data(), length, &truncated, why, sizeof why), 0) << "length " << length;
    }
    for (size_t length :
         {size_t{0}, size_t{7}, size_t{23}, size_t{24}, size_t{100}, good.size() / 2, good.size() - 1}) {
        write_all(damaged, good.data(), length);
        ASSERT_NE(headless_state_load(&target.parts, damaged, &info, &reason), 0) << "length " << length;
    }
    // A flipped byte in every section (and in the header): each is refused by a checksum.
    savestate_reader reader{};
    ASSERT_EQ(savestate_parse(good.data(), good.size(), &reader, why, sizeof why), 0) << why;
    std::vector<size_t> offsets = {0, 9, 13, 17};
    for (int i = 0; i < reader.section_count; ++i) {
        const size_t payload_at = static_cast<size_t>(reader.sections[i].payload - good.data());
        offsets.push_back(payload_at - 12);  // the tag
        offsets.push_back(payload_at + reader.sections[i].length / 2);
        offsets.push_back(payload_at + reader.sections[i].length);  // the section's own checksum
    }
    for (size_t offset : offsets) {
        std::vector<uint8_t> bad = good;
        bad[offset] ^= 0x41;
        write_all(damaged, bad.data(), bad.size());
        EXPECT_NE(headless_state_load(&target.parts, damaged, &info, &reason), 0) << "flipped byte at " << offset;
    }
    // Extra bytes after the end.
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    write_all(damaged, longer.data(), longer.size());
    EXPECT_NE(headless_state_load(&target.parts, damaged, &info, &reason), 0);

    const fingerprint after = next_frames(&target);
    EXPECT_TRUE(before.pictures == after.pictures);
    EXPECT_TRUE(before.sound == after.sound);
    std::remove(damaged.c_str());
    std::remove(path.c_str());
}

TEST(SaveState, RefusalsNameTheReason) {
    rig source;
    ASSERT_TRUE(source.build(cases[0]));
    run_frames(source.machine.get(), 5, nullptr, nullptr);
    const std::string path = temp_path("reason.state");
    std::string reason;
    ASSERT_EQ(headless_state_save(&source.parts, path, &reason), 0) << reason;
    savestate_info info{};

    // Another cartridge: both are named.
    rig other;
    ASSERT_TRUE(other.build(cases[3]));
    EXPECT_NE(headless_state_load(&other.parts, path, &info, &reason), 0);
    EXPECT_NE(reason.find("\"cpu\""), std::string::npos) << reason;
    EXPECT_NE(reason.find("\"busy\""), std::string::npos) << reason;

    // A newer format: refused as such, not as damage.
    std::vector<uint8_t> bytes = read_all(path);
    bytes[8] = static_cast<uint8_t>(SAVESTATE_FORMAT_VERSION + 1);
    const uint32_t crc = savestate_crc32(bytes.data(), 20);
    for (int i = 0; i < 4; ++i)
        bytes[20 + i] = static_cast<uint8_t>(crc >> (8 * i));
    write_all(path, bytes.data(), bytes.size());
    EXPECT_NE(headless_state_load(&source.parts, path, &info, &reason), 0);
    EXPECT_NE(reason.find("newer version"), std::string::npos) << reason;

    // Not a state at all.
    write_all(path, reinterpret_cast<const uint8_t*>("hello"), 5);
    EXPECT_NE(headless_state_load(&source.parts, path, &info, &reason), 0);
    EXPECT_NE(reason.find("not a save state"), std::string::npos) << reason;

    // A state made with the banked device, loaded where the adapter cartridge serves the same image.
    rig banked;
    ASSERT_TRUE(banked.build(cases[4]));
    run_frames(banked.machine.get(), 5, nullptr, nullptr);
    ASSERT_EQ(headless_state_save(&banked.parts, path, &reason), 0) << reason;
    rig adapter;
    ASSERT_TRUE(adapter.build(cases[8]));
    EXPECT_NE(headless_state_load(&adapter.parts, path, &info, &reason), 0);
    EXPECT_NE(reason.find("KORV"), std::string::npos) << reason;
    std::remove(path.c_str());
}

TEST(SaveState, WritingReplacesTheFileWholeOrNotAtAll) {
    rig source;
    ASSERT_TRUE(source.build(cases[0]));
    const std::string path = temp_path("atomic.state");
    write_all(path, reinterpret_cast<const uint8_t*>("old"), 3);
    std::string reason;
    // A folder that does not exist: the write fails and the earlier file is untouched.
    EXPECT_NE(headless_state_save(&source.parts, "/nonexistent-folder/x.state", &reason), 0);
    EXPECT_NE(reason.find("cannot write"), std::string::npos) << reason;
    EXPECT_EQ(read_all(path).size(), 3u);
    ASSERT_EQ(headless_state_save(&source.parts, path, &reason), 0) << reason;
    EXPECT_GT(read_all(path).size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    std::remove(path.c_str());
}

}  // namespace
