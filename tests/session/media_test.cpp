// Media import: BIOS files, cartridges and disk images go to their directories; unknown kinds and missing targets are
// refused with their messages.
#include "session/media.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "session/paths.h"
#include "session/roms.h"
#include "session/zipread.h"

namespace fs = std::filesystem;

namespace {

using bytes = std::vector<uint8_t>;

// Parent folders are created first because a case such as dir.rom/plain nests one level deeper.
// The stream truncates an existing file, so a shorter image leaves no tail of a longer one, and
// the temporary closes at the end of the statement, so the data can be read back at once.
void write_file(const fs::path& path, const bytes& data) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
}

// A file that cannot be opened gives an empty vector, so a match with non-empty data also proves
// that the file exists.
bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
}

// 8,192 bytes whose CRC-32 is the known BIOS value 0x3AA93EF3: a pattern and four bytes found by running the CRC
// register backwards from the wanted value.
bytes known_bios() {
    // Computes one entry of the reflected CRC-32 table on demand; the forward pass and the
    // backward search both use it.
    auto entry = [](uint32_t index) {
        for (int bit = 0; bit < 8; ++bit)
            index = (index & 1) ? (index >> 1) ^ 0xEDB88320u : index >> 1;
        return index;
    };
    bytes data(ROMS_BIOS_BYTES);
    for (size_t i = 0; i < ROMS_BIOS_BYTES - 4; ++i)
        data[i] = static_cast<uint8_t>(i * 13);
    uint32_t state = 0xFFFFFFFFu;
    for (size_t i = 0; i < ROMS_BIOS_BYTES - 4; ++i)
        state = (state >> 8) ^ entry((state ^ data[i]) & 0xFF);
    // CRC-32 inverts its register at the end, so the register wanted after the last byte is the
    // inverted target.
    uint32_t reg = ~0x3AA93EF3u;
    for (int step = 0; step < 4; ++step) {
        uint32_t index = 0;
        // The 256 table entries have distinct top bytes, so exactly one index matches and the
        // search ends. The XOR below then clears the top byte, and the shift by eight loses
        // nothing.
        while ((entry(index) >> 24) != (reg >> 24))
            ++index;
        reg = ((reg ^ entry(index)) << 8) | index;
    }
    // The wanted register XORed with the real one gives the four missing bytes, low byte first
    // because the CRC consumes its register from the low end.
    for (int i = 0; i < 4; ++i)
        data[ROMS_BIOS_BYTES - 4 + i] = static_cast<uint8_t>((reg ^ state) >> (8 * i));
    return data;
}

class MediaTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kz_media_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // A value inherited from the caller's environment would move roms_dir out of the temporary
        // folder.
        unsetenv("COLECO_ROM_DIR");
        session.reset(new colecosession{});
        ASSERT_EQ(paths_init(session.get(), (root / "cfg").c_str(), (root / "dat").c_str()), 0);
    }
    void TearDown() override { fs::remove_all(root); }

    // The buffer starts uninitialised and is copied even after a result of -1, so the tests depend
    // on a terminated string being stored on failure too; RefusedNames expects it to be empty.
    int import(const fs::path& path, std::string& destination) {
        char buffer[1024];
        int result = colecosession_import_media(session.get(), path.c_str(), buffer, sizeof buffer);
        destination = buffer;
        return result;
    }

    fs::path root;
    std::unique_ptr<colecosession> session;
};

TEST_F(MediaTest, CartridgesAndBiosGoToTheirDirectories) {
    bytes game(40000, 0x55);
    write_file(root / "in/Game.ROM", game);
    std::string destination;
    // The upper-case extension checks that case does not matter when the kind is chosen, while the
    // copy keeps the name as written.
    EXPECT_EQ(colecosession_media_is_cartridge((root / "in/Game.ROM").c_str()), 1);
    ASSERT_EQ(import(root / "in/Game.ROM", destination), 0) << session->last_error;
    EXPECT_EQ(destination, std::string(session->carts_dir) + "/Game.ROM");
    EXPECT_EQ(read_file(destination), game);

    // Importing again replaces the copy.
    game.assign(100, 0x66);
    write_file(root / "in/Game.ROM", game);
    ASSERT_EQ(import(root / "in/Game.ROM", destination), 0);
    EXPECT_EQ(read_file(destination), game);

    // A .rom that is really the BIOS is imported as the BIOS.
    bytes bios = known_bios();
    // Checks the fixture itself first, so a mistake in known_bios is not mistaken for a failure to
    // recognise the BIOS.
    ASSERT_EQ(zipread_crc32(bios.data(), bios.size()), 0x3AA93EF3u);
    write_file(root / "in/os7.rom", bios);
    // The content outranks the extension here: the name ends in .rom, yet the answer is 0, and the
    // import stores the file under the fixed name OS7.rom.
    EXPECT_EQ(colecosession_media_is_cartridge((root / "in/os7.rom").c_str()), 0);
    ASSERT_EQ(import(root / "in/os7.rom", destination), 0) << session->last_error;
    EXPECT_EQ(destination, std::string(session->roms_dir) + "/OS7.rom");
    EXPECT_EQ(read_file(destination), bios);
    EXPECT_FALSE(fs::exists(fs::path(session->carts_dir) / "os7.rom"));
}

TEST_F(MediaTest, DiskImagesNeedTheSdDirectory) {
    write_file(root / "in/Disk.DSK", bytes(512, 1));
    std::string destination;
    // paths_init does not create sd_dir, so a disk image has no target until the next step makes
    // the directory.
    EXPECT_EQ(import(root / "in/Disk.DSK", destination), -1);
    EXPECT_STREQ(session->last_error,
                 "Disk.DSK is a disk image, which Korvane serves -- but the Korvane runtime is not available, so there "
                 "is nowhere to put it.");

    fs::create_directories(session->sd_dir);
    ASSERT_EQ(import(root / "in/Disk.DSK", destination), 0);
    EXPECT_EQ(destination, std::string(session->sd_dir) + "/Disk.DSK");
    EXPECT_EQ(read_file(destination), bytes(512, 1));
}

TEST_F(MediaTest, RefusedNames) {
    const struct {
        const char* name;
        std::string message;
    } cases[] = {
        {"notes.txt",
         "Don't know what notes.txt is. Cartridges are .rom, .col or .bin; disk images go to Korvane's "
         "SD folder."},
        {"trailing.",
         "Don't know what trailing. is. Cartridges are .rom, .col or .bin; disk images go to Korvane's "
         "SD folder."},
        {"README",
         "Don't know what README is. Cartridges are .rom, .col or .bin; disk images go to Korvane's SD "
         "folder."},
        {"dir.rom/plain",
         "Don't know what plain is. Cartridges are .rom, .col or .bin; disk images go to Korvane's SD "
         "folder."},
    };
    for (const auto& c : cases) {
        // The files really exist, so the refusal comes from the name and not from a failed read.
        // For dir.rom/plain the dot belongs to the folder and must not count as an extension.
        write_file(root / "in" / c.name, bytes(10, 2));
        std::string destination;
        EXPECT_EQ(import(root / "in" / c.name, destination), -1) << c.name;
        EXPECT_EQ(session->last_error, c.message) << c.name;
        EXPECT_EQ(destination, "");
    }
    std::string destination;
    EXPECT_EQ(import("", destination), -1);
    EXPECT_STREQ(session->last_error, "No file to import");

    // A cartridge that cannot be read is not copied.
    EXPECT_EQ(import(root / "in/missing.col", destination), -1);
    EXPECT_EQ(session->last_error, "Could not copy missing.col to " + std::string(session->carts_dir));
    EXPECT_FALSE(fs::exists(fs::path(session->carts_dir) / "missing.col.part"));
}

}  // namespace
