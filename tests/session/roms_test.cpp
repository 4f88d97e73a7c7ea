// BIOS import and ROM store with generated fixtures only: 8,192-byte files whose last four bytes force a known BIOS
// CRC-32, files of other sizes and CRCs, folders and zip archives nested at several depths (made with the zip tool).
#include "session/roms.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "session/paths.h"
#include "session/zipread.h"

namespace fs = std::filesystem;

namespace {

using bytes = std::vector<uint8_t>;

// Computes one entry of the reflected CRC-32 table on demand, for an index of 0 to 255. Each of
// eight steps shifts right and applies the polynomial if the bit shifted out was 1. Index 0x80
// moves down to 1 in seven steps, and the eighth turns it into 0xEDB88320.
constexpr uint32_t crc_table_entry(uint32_t index) {
    for (int bit = 0; bit < 8; ++bit)
        index = (index & 1) ? (index >> 1) ^ 0xEDB88320u : index >> 1;
    return index;
}

// 8,188 pattern bytes and four more that bring the CRC-32 to `target`: the register after the pattern is run
// backwards from the wanted final register, one table step per byte (the top byte of each table entry is unique).
bytes forge_crc(uint32_t target, uint32_t seed) {
    bytes data(ROMS_BIOS_BYTES);
    // The seed varies the pattern, so fixtures differ in content as well as CRC and a test can
    // tell which one was imported. With seed 3, bytes 0 to 2 are 0 and byte 3 is 9 >> 3 = 1. The
    // last four bytes wait for the patch.
    for (size_t i = 0; i < ROMS_BIOS_BYTES - 4; ++i)
        data[i] = static_cast<uint8_t>((i * seed) >> 3);
    uint32_t state = 0xFFFFFFFFu;
    for (size_t i = 0; i < ROMS_BIOS_BYTES - 4; ++i)
        state = (state >> 8) ^ crc_table_entry((state ^ data[i]) & 0xFF);
    // CRC-32 ends by inverting the register, so the inversion is undone first: target 0x3AA93EF3
    // needs a final register of 0xC556C10C.
    uint32_t reg = ~target;
    for (int step = 0; step < 4; ++step) {
        uint32_t index = 0;
        // A forward step is (old >> 8) ^ entry. The shifted part has a zero top byte, so the top
        // byte of the result comes from the entry alone and identifies its index.
        while ((crc_table_entry(index) >> 24) != (reg >> 24))
            ++index;
        // Removing the entry leaves old >> 8. Shifting back and filling the low byte with the
        // index gives the earlier register, as if the data byte had been zero.
        reg = ((reg ^ crc_table_entry(index)) << 8) | index;
    }
    // After four steps back, reg is the register that four zero bytes would carry to the target.
    // Feeding in the XOR with the actual state has the same effect as starting from reg.
    uint32_t patch = reg ^ state;
    // The low byte goes first, because the reflected CRC takes data in at the low end of the
    // register.
    for (int i = 0; i < 4; ++i)
        data[ROMS_BIOS_BYTES - 4 + i] = static_cast<uint8_t>(patch >> (8 * i));
    return data;
}

// A file that cannot be opened yields an empty vector, so a comparison with a fixture fails
// instead of throwing.
bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
}

// Creates parent folders, so tests can name deep paths directly, and replaces an existing file.
// The temporary stream closes at the end of its statement, so the data is written before the next
// call reads it.
void write_file(const fs::path& path, const bytes& data) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
}

// Gives each test its own temporary tree: session folders under cfg and dat, and three 8,192-byte
// source files under in. No BIOS is installed at the start, so a test that needs one writes or
// imports it.
class RomsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array, not a
        // pointer to a literal.
        char pattern[] = "/tmp/kz_roms_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // Must come before paths_init, so that a value inherited from the shell cannot influence
        // the folders under test.
        unsetenv("COLECO_ROM_DIR");
        session.reset(new colecosession{});
        ASSERT_EQ(paths_init(session.get(), (root / "cfg").c_str(), (root / "dat").c_str()), 0);
        bios_file = fs::path(session->roms_dir) / "OS7.rom";
        known = forge_crc(0x3AA93EF3, 3);
        other_known = forge_crc(0x39BB16FC, 5);
        unknown = forge_crc(0x12345678, 7);
        // Checks the forged files with the program's own CRC routine, so a mistake in the
        // generator shows here and not as a puzzling import failure.
        ASSERT_EQ(zipread_crc32(known.data(), known.size()), 0x3AA93EF3u);
        ASSERT_EQ(zipread_crc32(other_known.data(), other_known.size()), 0x39BB16FCu);
        in = root / "in";
        write_file(in / "known.bin", known);
        write_file(in / "other.bin", other_known);
        write_file(in / "unknown.bin", unknown);
    }
    // Also runs after a failed assertion. remove_all deletes symbolic links without following
    // them, so a leftover link to /dev/full does no harm.
    void TearDown() override { fs::remove_all(root); }

    // Runs inside the in folder so that archive entries carry bare file names. A failed assertion
    // here ends this helper but not the calling test.
    void zip(const std::string& command) {
        std::string full = "cd '" + in.string() + "' && " + command;
        ASSERT_EQ(std::system(full.c_str()), 0) << full;
    }
    // Passes on the result of roms_import_ex: 1 when a BIOS was installed, 0 when nothing suitable
    // was found, -1 on an error. The message is copied out in all three cases.
    int import(const fs::path& path, std::string& message, int* unknown_taken = nullptr) {
        char buffer[512];
        int result = roms_import_ex(session.get(), path.c_str(), buffer, sizeof buffer, unknown_taken);
        message = buffer;
        return result;
    }

    fs::path root, in, bios_file;
    bytes known, other_known, unknown;
    std::unique_ptr<colecosession> session;
};

TEST_F(RomsTest, ImportsPickedFilesByCrcOrSize) {
    std::string message;
    // Starting at -1 proves that the import writes the flag, even when the answer is 0.
    int unknown_taken = -1;
    EXPECT_EQ(import(in / "known.bin", message, &unknown_taken), 1);
    EXPECT_EQ(message, "Imported OS7.rom. Takes effect at the next power cycle.");
    EXPECT_EQ(unknown_taken, 0);
    EXPECT_EQ(read_file(bios_file), known);
    EXPECT_FALSE(fs::exists(bios_file.string() + ".part"));

    EXPECT_EQ(import(in / "unknown.bin", message, &unknown_taken), 1) << "a picked 8,192-byte file is taken by size";
    EXPECT_EQ(message,
              "Imported OS7.rom. That file's CRC-32 (12345678) is not one I know: it was taken as the BIOS because of "
              "its size. If the machine misbehaves, suspect it first. Takes effect at the next power cycle.");
    EXPECT_EQ(unknown_taken, 1);
    EXPECT_EQ(read_file(bios_file), unknown) << "importing again replaces OS7.rom";

    // One byte over the BIOS size is enough to lose the acceptance by size that unknown.bin had.
    write_file(in / "big.bin", bytes(8193, 1));
    EXPECT_EQ(import(in / "big.bin", message), 0);
    EXPECT_EQ(message,
              "big.bin is not a ROM this app imports (8193 bytes). The ColecoVision BIOS is 8,192 bytes: "
              "MAME's coleco.zip.");
    EXPECT_EQ(read_file(bios_file), unknown);

    // This wrapper numbers its results differently: 0 for a known CRC, 1 for a file taken by size
    // with a warning in last_error, and -1 for a refusal that roms_import_ex reports as 0.
    EXPECT_EQ(colecosession_import_bios(session.get(), (in / "other.bin").c_str()), 0);
    EXPECT_EQ(colecosession_import_bios(session.get(), (in / "unknown.bin").c_str()), 1);
    EXPECT_NE(std::string(session->last_error).find("(12345678) is not one I know"), std::string::npos);
    EXPECT_EQ(colecosession_import_bios(session.get(), (in / "big.bin").c_str()), -1);
    EXPECT_NE(std::string(session->last_error).find("is not a ROM this app imports"), std::string::npos);
}

// The size rule for picked files does not extend to folder searches: unknown.bin is passed over,
// while a known CRC is found three folders down.
TEST_F(RomsTest, FoldersNeedAKnownCrc) {
    std::string message;
    fs::path folder = root / "folder";
    write_file(folder / "a/b/unknown.bin", unknown);
    EXPECT_EQ(import(folder, message), 0);
    EXPECT_EQ(message, "No ColecoVision BIOS was found in " + folder.string() + ".");
    EXPECT_FALSE(fs::exists(bios_file));

    write_file(folder / "a/b/c/known.bin", known);
    EXPECT_EQ(import(folder, message), 1);
    EXPECT_EQ(read_file(bios_file), known);
}

TEST_F(RomsTest, ZipArchivesNestedTwoLevels) {
    // Entries in archives need a known CRC; the first recognised entry wins.
    zip("zip -q plain.zip unknown.bin known.bin other.bin");
    std::string message;
    EXPECT_EQ(import(in / "plain.zip", message), 1) << message;
    EXPECT_EQ(read_file(bios_file), known);
    // Removing the installed BIOS between imports keeps a later check from passing on an earlier
    // result.
    fs::remove(bios_file);

    zip("zip -q onlyunknown.zip unknown.bin");
    EXPECT_EQ(import(in / "onlyunknown.zip", message), 0);
    EXPECT_EQ(message, "No ColecoVision BIOS was found in " + (in / "onlyunknown.zip").string() + ".");

    // picked.zip > level1.zip > level2.zip > known.bin is found; one more level is not.
    zip("zip -q level2.zip known.bin && zip -q level1.zip level2.zip && zip -q picked.zip level1.zip");
    EXPECT_EQ(import(in / "picked.zip", message), 1) << message;
    EXPECT_EQ(colecosession_media_is_rom((in / "picked.zip").c_str()), 1);
    fs::remove(bios_file);
    // Wrapping picked.zip once more puts known.bin under three nested archives. Import and
    // recogniser must both stop at the same depth.
    zip("zip -q deeper.zip picked.zip");
    EXPECT_EQ(import(in / "deeper.zip", message), 0);
    EXPECT_EQ(colecosession_media_is_rom((in / "deeper.zip").c_str()), 0);
    EXPECT_FALSE(fs::exists(bios_file));
}

TEST_F(RomsTest, FailedWriteKeepsTheOldBios) {
    write_file(bios_file, other_known);
    std::string message;
    const std::string part = bios_file.string() + ".part";

    // The import writes to the .part name first. Opening it follows this link to /dev/full, where
    // writes fail with ENOSPC, so OS7.rom must remain untouched.
    fs::create_symlink("/dev/full", part);  // the disk fills up while writing
    EXPECT_EQ(import(in / "known.bin", message), -1);
    EXPECT_EQ(message, "Cannot write " + bios_file.string());
    EXPECT_STREQ(session->last_error, message.c_str());
    EXPECT_EQ(read_file(bios_file), other_known);
    // is_symlink looks at the link itself, so this shows that the failed import removed its part
    // file.
    EXPECT_FALSE(fs::is_symlink(part));

    fs::create_directory(part);  // the part file cannot be created
    EXPECT_EQ(import(in / "known.bin", message), -1);
    EXPECT_EQ(read_file(bios_file), other_known);
    fs::remove(part);
}

TEST_F(RomsTest, ImportRefusals) {
    std::string message;
    EXPECT_EQ(import("", message), -1);
    EXPECT_EQ(message, "No file to import");
    EXPECT_EQ(import(root / "missing.bin", message), -1);
    EXPECT_EQ(message, "Cannot read " + (root / "missing.bin").string());
    EXPECT_STREQ(session->last_error, message.c_str());

    // Twelve bytes hold 11 characters and the terminator, so the message is cut after "Imported
    // OS". The import still returns 1, and a null flag pointer is accepted.
    char tiny[12];
    EXPECT_EQ(roms_import_ex(session.get(), (in / "known.bin").c_str(), tiny, sizeof tiny, nullptr), 1);
    EXPECT_STREQ(tiny, "Imported OS");
}

TEST_F(RomsTest, RecogniserNeverWrites) {
    zip("zip -q set.zip other.bin");
    EXPECT_EQ(colecosession_media_is_rom((in / "known.bin").c_str()), 1);
    EXPECT_EQ(colecosession_media_is_rom((in / "set.zip").c_str()), 1);
    // The recogniser asks for a known CRC, so it says no to a file that a direct import would
    // accept by size.
    EXPECT_EQ(colecosession_media_is_rom((in / "unknown.bin").c_str()), 0);
    EXPECT_EQ(colecosession_media_is_rom(in.c_str()), 0) << "a folder is never a ROM";
    EXPECT_EQ(colecosession_media_is_rom((root / "missing").c_str()), 0);
    EXPECT_FALSE(fs::exists(bios_file));
}

TEST_F(RomsTest, LoadAndAvailability) {
    EXPECT_EQ(roms_any_available(session.get()), 0);
    EXPECT_EQ(roms_load_bios(session.get()), nullptr);
    EXPECT_EQ(std::string(session->last_error),
              "No ColecoVision BIOS. Put an 8192-byte OS7.rom in " + std::string(session->roms_dir) +
                  ", or use \"Import BIOS...\". This application does not redistribute one; see COMPLIANCE.md.")
        << "(cut to the 255 characters of the last error)";

    write_file(bios_file, bytes(8193, 0));
    EXPECT_EQ(roms_any_available(session.get()), 0);
    EXPECT_EQ(roms_load_bios(session.get()), nullptr);

    // An installed OS7.rom counts as available by its size: the unknown CRC does not matter here,
    // while the 8,193-byte file above was refused.
    write_file(bios_file, unknown);
    EXPECT_EQ(roms_any_available(session.get()), 1);
    EXPECT_EQ(colecosession_rom_item_available(session.get(), 0), 1);
    EXPECT_EQ(colecosession_rom_item_available(session.get(), 1), 0);
    // The caller owns the returned buffer of ROMS_BIOS_BYTES bytes and releases it with free.
    uint8_t* bios = roms_load_bios(session.get());
    ASSERT_NE(bios, nullptr);
    EXPECT_EQ(bytes(bios, bios + ROMS_BIOS_BYTES), unknown);
    std::free(bios);

    // The item table has one row, so index 1 is out of range: the lookup gives null and the
    // availability query above gives 0.
    ASSERT_EQ(colecosession_rom_item_count(), 1);
    EXPECT_STREQ(colecosession_rom_item(0)->file_name, "OS7.rom");
    EXPECT_EQ(colecosession_rom_item(0)->expected_crc32, 0x3AA93EF3u);
    EXPECT_EQ(colecosession_rom_item(1), nullptr);
}

}  // namespace
