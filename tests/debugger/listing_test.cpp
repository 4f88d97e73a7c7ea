// Listings and save files: disassembly lines with labels and breakpoints, scrolling by rows, the register block,
// save files read back byte for byte, written atomically (a full disk or a device path leaves the target as it was),
// and video RAM writes that views see.
#include "debugger/listing.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "debugger_fixture.h"

namespace {

// 8030 LD SP,$7400 / 8033 CALL $8040 / 8036 JR $8036.  8040 LD HL,$1234 / 8043 RET.  FFFE: LD HL,... (runs past the
// end of the address space).
std::vector<uint8_t> cartridge() {
    return make_cartridge(0x8030, {
        {0x8030, {0x31, 0x00, 0x74, 0xCD, 0x40, 0x80, 0x18, 0xFE}},
        {0x8040, {0x21, 0x34, 0x12, 0xC9}},
        {0xFFFE, {0x21, 0x00}},
    });
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Listing : public ::testing::Test {
protected:
    debugged_machine m{cartridge()};
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kz_listing_" + std::to_string(getpid()));
    void SetUp() override {
        std::filesystem::create_directories(dir);
        char err[64];
        colecodebug_breakpoint_add(m.dbg, COLECODEBUG_BP_EXEC, 0x8036, 0x8036, nullptr, err, sizeof err);
        colecodebug_set_label(m.dbg, 0x8040, "set_hl");
        ASSERT_EQ(m.until_stop([&] { m.start_thread(); }), "breakpoint: exec $8036");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(Listing, LinesAndRows) {
    colecodebug_line lines[4];
    int pc_row = 7;
    ASSERT_EQ(colecodebug_disassemble_lines(m.dbg, 0x8033, lines, 4, &pc_row), 4);
    EXPECT_EQ(pc_row, 1);
    EXPECT_STREQ(lines[0].text, "CALL $8040");
    EXPECT_STREQ(lines[0].bytes_text, "CD 40 80 ");
    EXPECT_STREQ(lines[0].target_label, "set_hl");
    EXPECT_EQ(lines[1].has_breakpoint, 1);
    EXPECT_EQ(lines[1].breakpoint_enabled, 1);
    EXPECT_EQ(lines[1].is_pc, 1);
    EXPECT_EQ(colecodebug_row_address(m.dbg, 0x8033, 2), 0x8038);
    EXPECT_EQ(colecodebug_row_address(m.dbg, 0x8036, -1), 0x8033);
    EXPECT_EQ(colecodebug_row_address(m.dbg, 0x8034, -1), 0x8033);  // inside CALL: address - 1
    EXPECT_EQ(colecodebug_row_address(m.dbg, 0x0000, -2), 0xFFFE);
    char regs[256];
    ASSERT_GT(colecodebug_regs_text(m.dbg, regs, sizeof regs), 0);
    EXPECT_EQ(std::string(regs).substr(0, 3), "AF=");
    EXPECT_NE(std::string(regs).find("HL=1234 IX="), std::string::npos);
    EXPECT_NE(std::string(regs).find("PC=8036\nAF'="), std::string::npos);
}

TEST_F(Listing, SaveFilesReadBackAndEndAtTheTop) {
    char msg[512];
    const std::string mem = (dir / "mem.bin").string(), vram = (dir / "vram.bin").string(),
                      dis = (dir / "all.dis").string(), regs = (dir / "regs.txt").string();
    ASSERT_EQ(colecodebug_save(m.dbg, "mem", mem.c_str(), msg, sizeof msg), 0) << msg;
    EXPECT_EQ(std::string(msg), "saved " + mem);
    std::vector<uint8_t> memory(65536);
    colecodebug_read_mem(m.dbg, 0, memory.data(), 65536);
    EXPECT_TRUE(read_file(mem) == std::string(memory.begin(), memory.end()));
    ASSERT_EQ(colecodebug_save(m.dbg, "vram", vram.c_str(), msg, sizeof msg), 0) << msg;
    EXPECT_EQ(read_file(vram).size(), 16384u);
    ASSERT_EQ(colecodebug_save(m.dbg, "regs", regs.c_str(), msg, sizeof msg), 0) << msg;
    char text[1024];
    colecodebug_regs_text(m.dbg, text, sizeof text);
    EXPECT_EQ(read_file(regs), text);
    ASSERT_EQ(colecodebug_save(m.dbg, "dis", dis.c_str(), msg, sizeof msg), 0) << msg;
    const std::string listing = read_file(dis);
    EXPECT_NE(listing.find("set_hl:\n  8040  21 34 12     LD HL,$1234\n"), std::string::npos);
    const std::string tail = "  FFFE  21 00 F3     LD HL,$F300\n";  // the operand wraps to the boot ROM's DI
    ASSERT_GE(listing.size(), tail.size());
    EXPECT_EQ(listing.substr(listing.size() - tail.size()), tail);
    EXPECT_FALSE(std::filesystem::exists(dis + ".tmp"));
}

TEST_F(Listing, FailedSavesLeaveTheTargetAsItWas) {
    char msg[512];
    const std::string target = (dir / "keep.bin").string();
    std::ofstream(target) << "old contents";
    EXPECT_EQ(colecodebug_save(m.dbg, "bogus", target.c_str(), msg, sizeof msg), -1);
    EXPECT_EQ(std::string(msg), "could not save " + target);
    // A full disk: the file size limit makes the write fail part way through.
    struct rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int result = colecodebug_save(m.dbg, "mem", target.c_str(), msg, sizeof msg);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(std::string(msg), "could not write " + target);
    EXPECT_TRUE(read_file(target) == "old contents");
    EXPECT_FALSE(std::filesystem::exists(target + ".tmp"));
    // A device is never replaced by a file; a missing folder fails before anything is written.
    EXPECT_EQ(colecodebug_save(m.dbg, "mem", "/dev/full", msg, sizeof msg), -1);
    EXPECT_STREQ(msg, "could not write /dev/full");
    struct stat device;
    ASSERT_EQ(stat("/dev/full", &device), 0);
    EXPECT_TRUE(S_ISCHR(device.st_mode));
    const std::string nowhere = (dir / "no" / "such.bin").string();
    EXPECT_EQ(colecodebug_save(m.dbg, "mem", nowhere.c_str(), msg, sizeof msg), -1);
    EXPECT_EQ(std::string(msg), "could not write " + nowhere);
    // Nothing to save while the machine runs: the target is not touched.
    colecodebug_breakpoint_clear(m.dbg);
    colecodebug_resume(m.dbg);
    EXPECT_EQ(colecodebug_save(m.dbg, "mem", target.c_str(), msg, sizeof msg), -1);
    EXPECT_STREQ(msg, "nothing to save: the machine is not stopped");
    EXPECT_TRUE(read_file(target) == "old contents");
}

TEST_F(Listing, VideoRamWritesBumpTheGeneration) {
    const unsigned generation = colecodebug_generation(m.dbg);
    const uint8_t bytes[2] = {0x12, 0x34};
    EXPECT_EQ(colecodebug_vdp_write(m.dbg, 0x3FFF, bytes, 2), 2);  // wraps at 16 KiB
    EXPECT_NE(colecodebug_generation(m.dbg), generation);
    uint8_t back[2];
    ASSERT_EQ(colecodebug_vdp_read(m.dbg, 0x3FFF, back, 2), 2);
    EXPECT_EQ(back[0], 0x12);
    EXPECT_EQ(back[1], 0x34);
    colecodebug_vdp_snapshot_record snapshot;
    ASSERT_EQ(colecodebug_vdp_snapshot(m.dbg, &snapshot), 1);
    EXPECT_EQ(snapshot.vram[0], 0x34);
}

}  // namespace
