// coleco-headless with the adapter cartridge: --runtime starts the adapter runtime over a scratch root, the built-in
// CONFIG client comes up, a controller script boots a cartridge from the runtime's SD folder, and the last frame is
// the booted cartridge's own (the same picture as running that cartridge directly). Also the one-line errors of the
// new options. Runs the built program, as a user would.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/savestate.h"
#include "guest/guest_images.h"

namespace fs = std::filesystem;

namespace {

struct run_result {
    int exit_code;
    std::string out;
    std::string err;
};

class RunnerAdapter : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kz_runner_adapter_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory_ = pattern;
        boot_ = kz_guest_image_find("openboot");
        swapped_ = kz_guest_image_find("swapped_plain");
        if (!boot_ || !swapped_) GTEST_SKIP() << "guest images not built";
        write(directory_ / "openboot.rom", boot_);
        write(directory_ / "root" / "SD" / "games" / "swapped.rom", swapped_);
        write(directory_ / "swapped.rom", swapped_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }

    static void write(const fs::path& path, const kz_guest_image* image) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image->data), static_cast<std::streamsize>(image->size));
    }
    std::string path(const char* name) const { return (directory_ / name).string(); }

    run_result run(const std::string& arguments, const std::string& environment = "") const {
        const std::string command = environment + " " + std::string(KZ_BINARY_DIR) + "/coleco-headless --bios " +
                                    path("openboot.rom") + " " + arguments + " >" + path("out.txt") + " 2>" +
                                    path("err.txt");
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(path("out.txt")), read_text(path("err.txt"))};
    }
    static std::string read_text(const std::string& file_path) {
        std::ifstream file(file_path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    fs::path directory_;
    const kz_guest_image* boot_ = nullptr;
    const kz_guest_image* swapped_ = nullptr;
};

// The client starts on host slot 1 (SD); fire opens it, then games/, then swapped.rom, then "Boot this cartridge".
constexpr const char* BOOT_SCRIPT =
    "60 press p1.left_fire\n64 release p1.left_fire\n"
    "80 press p1.left_fire\n84 release p1.left_fire\n"
    "100 press p1.left_fire\n104 release p1.left_fire\n"
    "120 press p1.left_fire\n124 release p1.left_fire\n";

TEST_F(RunnerAdapter, RuntimeServesTheConfigClientWhichBootsACartridgeFromTheSdFolder) {
    std::ofstream(path("boot.txt")) << BOOT_SCRIPT;
    const run_result booted =
        run("--runtime " + path("root") + " --frames 900 --input " + path("boot.txt") + " --png " + path("booted.png"));
    // The swapped-in test cartridge ends in HALT with the NMI off by design: the runner reports that as stuck.
    EXPECT_EQ(booted.exit_code, 3) << booted.err;
    EXPECT_NE(booted.err.find("swapped in the staged image (flat)"), std::string::npos) << booted.err;
    EXPECT_NE(booted.err.find("halted with interrupts off"), std::string::npos) << booted.err;

    const run_result direct = run("--cart " + path("swapped.rom") + " --frames 900 --png " + path("direct.png"));
    EXPECT_EQ(direct.exit_code, 3) << direct.err;
    EXPECT_EQ(read_text(path("booted.png")), read_text(path("direct.png")));
    // The runtime's configuration was written where the runner told it to look.
    EXPECT_TRUE(fs::exists(directory_ / "root" / "kvconfig.ini"));
}

// A game booted from SD through the adapter is held whole in a state made after the swap: loading it with no runtime
// at all (the adapter serving its CONFIG client, the link down) plays the booted game on to the same last picture.
TEST_F(RunnerAdapter, StateOfAGameBootedFromSdResumesWithoutTheRuntime) {
    std::ofstream(path("boot.txt")) << BOOT_SCRIPT;
    const run_result booted =
        run("--runtime " + path("root") + " --frames 900 --input " + path("boot.txt") + " --png " + path("booted.png"));
    ASSERT_EQ(booted.exit_code, 3) << booted.err;  // the booted test cartridge ends in HALT with the NMI off
    // The swap lands a frame or two before the halt (frame 167 of the run): save just after it.
    const run_result saved = run("--runtime " + path("root") + " --frames 165 --input " + path("boot.txt") +
                                 " --save-state " + path("booted.state"));
    ASSERT_EQ(saved.exit_code, 0) << saved.err;
    ASSERT_NE(saved.err.find("swapped in the staged image"), std::string::npos) << saved.err;
    const run_result loaded =
        run("--adapter 127.0.0.1:1 --load-state " + path("booted.state") + " --frames 900 --png " + path("loaded.png"));
    EXPECT_EQ(loaded.exit_code, 3) << loaded.err;
    EXPECT_EQ(read_text(path("booted.png")), read_text(path("loaded.png")));
    // Loaded and saved again at once, every section but the time stamp comes back byte for byte: the booted image
    // (not the CONFIG client the adapter started with) is what the device now serves. The same for a state made
    // while the CONFIG client talks to the runtime (frame 110, the mailbox live and its sequence advanced).
    ASSERT_EQ(run("--runtime " + path("root") + " --frames 110 --input " + path("boot.txt") + " --save-state " +
                  path("client.state"))
                  .exit_code,
              0);
    for (const char* name : {"booted", "client"}) {
        SCOPED_TRACE(name);
        const std::string state = path((std::string(name) + ".state").c_str());
        const std::string again_path = path((std::string(name) + "-again.state").c_str());
        ASSERT_EQ(
            run("--adapter 127.0.0.1:1 --load-state " + state + " --frames 0 --save-state " + again_path).exit_code, 0);
        const std::string first = read_text(state);
        const std::string again = read_text(again_path);
        savestate_reader first_reader{};
        savestate_reader again_reader{};
        char reason[SAVESTATE_REASON_CHARS];
        ASSERT_EQ(savestate_parse(reinterpret_cast<const uint8_t*>(first.data()), first.size(), &first_reader, reason,
                                  sizeof reason),
                  0)
            << reason;
        ASSERT_EQ(savestate_parse(reinterpret_cast<const uint8_t*>(again.data()), again.size(), &again_reader, reason,
                                  sizeof reason),
                  0)
            << reason;
        ASSERT_EQ(first_reader.section_count, again_reader.section_count);
        for (int i = 0; i < first_reader.section_count; ++i) {
            const savestate_section& a = first_reader.sections[i];
            const savestate_section* b = savestate_find(&again_reader, a.tag);
            ASSERT_NE(b, nullptr) << a.tag;
            if (std::string(a.tag) == "INFO") continue;
            EXPECT_TRUE(a.length == b->length && std::memcmp(a.payload, b->payload, a.length) == 0) << a.tag;
        }
    }
    // The plain slot has no adapter cartridge to take the booted image: refused, naming the section.
    const run_result plain = run("--load-state " + path("booted.state") + " --frames 1");
    EXPECT_EQ(plain.exit_code, 2);
    EXPECT_NE(plain.err.find("CONFIG client"), std::string::npos) << plain.err;
}

TEST_F(RunnerAdapter, AdapterServesAPlainCartridgeWithTheMailboxDeadAndTheBuiltInClientWithoutOne) {
    // A cartridge without the claim signature runs as itself and never dials the endpoint.
    const run_result plain =
        run("--adapter 127.0.0.1:1 --cart " + path("swapped.rom") + " --frames 30 --png " + path("adapter.png"));
    EXPECT_EQ(plain.exit_code, 3) << plain.err;
    EXPECT_NE(plain.err.find("mailbox dead"), std::string::npos) << plain.err;
    run("--cart " + path("swapped.rom") + " --frames 30 --png " + path("direct.png"));
    EXPECT_EQ(read_text(path("adapter.png")), read_text(path("direct.png")));

    // No cartridge: the CONFIG client runs (NMI on, never stuck) even with nothing listening at the endpoint.
    const run_result client = run("--adapter=127.0.0.1:1 --frames 120");
    EXPECT_EQ(client.exit_code, 0) << client.err;
    EXPECT_EQ(client.out.rfind("frames=120 ", 0), 0u) << client.out;
}

TEST_F(RunnerAdapter, AdapterAndRuntimeFailuresGiveOneLineAndExitCode2) {
    std::ofstream(path("file.txt")) << "not a folder";
    std::ofstream(path("odd.rom"), std::ios::binary) << std::string(40 * 1024, '\xFF');
    const struct {
        std::string arguments;
        std::string environment;
        const char* error_part;
    } cases[] = {
        {"--runtime " + path("root"), "KORVANE_LIB=" + path("absent.so"), "Korvane library load failed: "},
        {"--runtime " + path("root"), "KORVANE_LIB=" + path("openboot.rom"), "Korvane library load failed: "},
        {"--runtime " + path("file.txt"), "", "file.txt: the runtime root is not a folder"},
        {"--adapter --cart " + path("odd.rom"), "", "odd.rom: 40960-byte image: no mapper fits"},
        {"--runtime " + path("root") + " --mapper megacart", "", "--mapper cannot be used with the adapter"},
    };
    for (const auto& test_case : cases) {
        const run_result result = run(test_case.arguments, test_case.environment);
        EXPECT_EQ(result.exit_code, 2) << test_case.arguments;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(result.err.rfind("coleco: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(test_case.error_part), std::string::npos) << result.err;
    }
}

}  // namespace
