// Zip reader: archives made by the zip tool and by Python's zipfile (generated in a temporary folder at run time),
// nested archives read from memory, and damaged archives made by patching those bytes.
#include "session/zipread.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using bytes = std::vector<uint8_t>;

bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const bytes& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Every seventh byte comes from bits 16 to 23 of a linear congruential generator and the rest are
// i / 64, so the data has runs that deflate well broken up by bytes that vary. The generator steps
// for every index, used or not, and the same seed gives the same bytes. With length 8192 the
// filler climbs from 0 to 127.
bytes pattern_bytes(size_t length, uint32_t seed) {
    bytes data(length);
    for (size_t i = 0; i < length; ++i) {
        seed = seed * 1103515245u + 12345u;
        data[i] = static_cast<uint8_t>(i % 7 == 0 ? seed >> 16 : i / 64);
    }
    return data;
}

// unique_ptr runs its deleter only for a non-null pointer, so an open that fails and yields
// nullptr never reaches zipread_close.
struct archive_closer {
    void operator()(zipread* archive) const { zipread_close(archive); }
};
using archive_ptr = std::unique_ptr<zipread, archive_closer>;

// Copies the entry into a vector and frees the buffer zipread_extract handed over, so callers own
// nothing. A refusal comes back as the two bytes DE AD, which lets a test check success and
// failure with the same equality. The default limit, 16777216 bytes, is far above the largest
// fixture of 20000.
bytes extract(zipread* archive, int index, size_t limit = 1 << 24) {
    uint8_t* data = nullptr;
    size_t length = 0;
    if (zipread_extract(archive, index, &data, &length, limit) != 0) return {0xDE, 0xAD};  // never valid content
    bytes result(data, data + length);
    std::free(data);
    return result;
}

// Tests look entries up by name where the archiver decides their order. The first match wins, and
// -1 means the name is not listed.
int find_entry(zipread* archive, const char* name) {
    for (int i = 0; i < zipread_count(archive); ++i) {
        if (std::strcmp(zipread_name(archive, i), name) == 0) return i;
    }
    return -1;
}

class ZipreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/kz_zipread_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        bios = pattern_bytes(8192, 1);
        text = bytes(20000, 'k');
        write_file(directory / "bios.bin", bios);
        write_file(directory / "text.txt", text);
    }
    void TearDown() override { fs::remove_all(directory); }

    // The cd makes the archivers see bare file names, so entries are listed as "bios.bin" and not
    // with the temporary path. A failed ASSERT_EQ returns from this function only, so the caller
    // still carries on with its next statement.
    void run(const std::string& command) {
        std::string full = "cd '" + directory.string() + "' && " + command;
        ASSERT_EQ(std::system(full.c_str()), 0) << full;
    }

    // An archive from Python's zipfile: one deflated and one stored entry, and a name written with a backslash.
    bytes python_archive() {
        // The backslashes are unescaped three times: eight in this literal become four for the
        // shell, two inside its double quotes and one in Python's string, so the stored name is
        // dir\inner.bin. Entries are written in call order, which fixes the indices the tests rely
        // on: 0 is bios.bin, 1 is stored.txt, 2 is the backslash name.
        run("python3 -c \"import zipfile\n"
            "with zipfile.ZipFile('py.zip', 'w') as z:\n"
            "    z.write('bios.bin', 'bios.bin', zipfile.ZIP_DEFLATED)\n"
            "    z.write('text.txt', 'stored.txt', zipfile.ZIP_STORED)\n"
            "    z.writestr(zipfile.ZipInfo('dir\\\\\\\\inner.bin'), b'abc')\n\"");
        return read_file(directory / "py.zip");
    }

    fs::path directory;
    bytes bios;
    bytes text;
};

TEST_F(ZipreadTest, CrcCheckValue) {
    const char check[] = "123456789";  // the CRC-32 catalogue's check input
    // The length is 9 because the array also holds a terminating zero, which must stay out of the
    // sum.
    EXPECT_EQ(zipread_crc32(reinterpret_cast<const uint8_t*>(check), 9), 0xCBF43926u);
    // zlib serves as an independent reference over a longer input.
    EXPECT_EQ(zipread_crc32(bios.data(), bios.size()), crc32(0, bios.data(), static_cast<uInt>(bios.size())));
}

TEST_F(ZipreadTest, OpensZipToolArchivesStoredAndDeflated) {
    // The same two files go in at the highest compression level and at level 0, so one set of
    // expectations covers both the inflating and the copying path.
    run("zip -q -9 deflated.zip bios.bin text.txt && zip -q -0 stored.zip bios.bin text.txt");
    for (const char* name : {"deflated.zip", "stored.zip"}) {
        archive_ptr archive(zipread_open((directory / name).c_str()));
        ASSERT_NE(archive, nullptr) << name;
        ASSERT_EQ(zipread_count(archive.get()), 2) << name;
        int bios_index = find_entry(archive.get(), "bios.bin");
        int text_index = find_entry(archive.get(), "text.txt");
        ASSERT_GE(bios_index, 0);
        ASSERT_GE(text_index, 0);
        EXPECT_EQ(zipread_size(archive.get(), bios_index), 8192u);
        EXPECT_EQ(zipread_crc(archive.get(), bios_index), crc32(0, bios.data(), 8192));
        EXPECT_EQ(extract(archive.get(), bios_index), bios) << name;
        EXPECT_EQ(extract(archive.get(), text_index), text) << name;
        // The limit here is 19999 for a 20000-byte entry: one byte too few must give a refusal,
        // not a shortened result.
        EXPECT_EQ(extract(archive.get(), text_index, text.size() - 1), (bytes{0xDE, 0xAD})) << "over the size limit";
    }
    // Out of range.
    archive_ptr archive(zipread_open((directory / "stored.zip").c_str()));
    // Two entries have indices 0 and 1, so 2 is the first one past the end. The name is then an
    // empty string and not null, which keeps the strcmp in find_entry valid.
    EXPECT_STREQ(zipread_name(archive.get(), 2), "");
    EXPECT_EQ(zipread_size(archive.get(), -1), 0u);
    EXPECT_EQ(zipread_count(nullptr), 0);
    EXPECT_EQ(zipread_open((directory / "missing.zip").c_str()), nullptr);
    // This file exists and is readable but is no archive, unlike the missing one above.
    EXPECT_EQ(zipread_open((directory / "bios.bin").c_str()), nullptr);
}

TEST_F(ZipreadTest, OpensPythonArchivesAndListsBackslashesAsSlashes) {
    bytes data = python_archive();
    archive_ptr archive(zipread_open_memory(data.data(), data.size()));
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(zipread_count(archive.get()), 3);
    EXPECT_STREQ(zipread_name(archive.get(), 0), "bios.bin");
    EXPECT_STREQ(zipread_name(archive.get(), 1), "stored.txt");
    EXPECT_STREQ(zipread_name(archive.get(), 2), "dir/inner.bin");
    EXPECT_EQ(extract(archive.get(), 0), bios);
    EXPECT_EQ(extract(archive.get(), 1), text);
    EXPECT_EQ(extract(archive.get(), 2), (bytes{'a', 'b', 'c'}));
}

TEST_F(ZipreadTest, NestedArchivesFromMemory) {
    run("zip -q inner.zip bios.bin && zip -q middle.zip inner.zip text.txt && zip -q outer.zip middle.zip");
    archive_ptr outer(zipread_open((directory / "outer.zip").c_str()));
    ASSERT_NE(outer, nullptr);
    bytes middle_bytes = extract(outer.get(), find_entry(outer.get(), "middle.zip"));
    archive_ptr middle(zipread_open_memory(middle_bytes.data(), middle_bytes.size()));
    ASSERT_NE(middle, nullptr);
    bytes inner_bytes = extract(middle.get(), find_entry(middle.get(), "inner.zip"));
    // Assigning the same length reuses the vector's storage, so the zeros land on the very bytes
    // that were passed to the open call. The text.txt check at the end would fail if the middle
    // reader still looked there.
    middle_bytes.assign(middle_bytes.size(), 0);  // the reader keeps its own copy
    archive_ptr inner(zipread_open_memory(inner_bytes.data(), inner_bytes.size()));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(extract(inner.get(), 0), bios);
    EXPECT_EQ(extract(middle.get(), find_entry(middle.get(), "text.txt")), text);
}

TEST_F(ZipreadTest, EmptyArchiveAndTrailingComments) {
    bytes empty = {'P', 'K', 5, 6};
    // Four signature bytes and 18 zeros make the smallest end record, 22 bytes, declaring no
    // entries and no comment. At 21 bytes the record is incomplete and the open must fail.
    empty.resize(22, 0);
    archive_ptr archive(zipread_open_memory(empty.data(), empty.size()));
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(zipread_count(archive.get()), 0);
    EXPECT_EQ(zipread_open_memory(empty.data(), 21), nullptr);

    // The longest comment the end record can declare is still searched; one byte more hides the directory.
    bytes data = python_archive();
    bytes commented = data;
    // The archive has no comment, so its last two bytes are the end record's comment length. Both
    // set to FF declare 65535, matching the bytes appended next. The record then starts 22 + 65535
    // = 65557 bytes before the end, and the extra byte pushed later moves it to 65558.
    commented[commented.size() - 2] = 0xFF;
    commented[commented.size() - 1] = 0xFF;
    commented.resize(commented.size() + 65535, 'c');
    archive.reset(zipread_open_memory(commented.data(), commented.size()));
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(extract(archive.get(), 0), bios);
    commented.push_back('c');
    EXPECT_EQ(zipread_open_memory(commented.data(), commented.size()), nullptr);
}

// Offset of the n-th central directory header of an archive.
size_t central_header(const bytes& data, int n) {
    for (size_t i = 0; i + 4 <= data.size(); ++i) {
        // The countdown is last in the condition, so it runs only on a signature match: with n = 1
        // the first header is passed over and the second one returned.
        if (data[i] == 'P' && data[i + 1] == 'K' && data[i + 2] == 1 && data[i + 3] == 2 && n-- == 0) return i;
    }
    return 0;
}

// Stores the value low byte first, as ZIP fields are: 20001 is 0x4E21 and becomes 21 4E 00 00.
void put32(bytes& data, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        data[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

TEST_F(ZipreadTest, DamagedArchivesAndEntriesAreRefused) {
    const bytes good = python_archive();
    // The end record is the last 22 bytes because the archive carries no comment.
    const size_t end_record = good.size() - 22;
    struct damage_case {
        const char* name;
        void (*damage)(bytes& data, size_t end_record);
        bool opens;
        int count;          // entries listed when it opens
        int refused_entry;  // entry whose extraction must fail (-1: none)
    };
    // Offsets count from the start of a central header or of the end record. Damage to one entry's
    // fields leaves the archive open with all three listed, and only that entry is refused. A
    // broken second header cuts the list to one entry, while damage to the end record or the first
    // byte stops the open. The directory size 0x10000 is 65536, more than the whole archive, whose
    // contents come to about 28 KB at most.
    const damage_case cases[] = {
        {"deflated entry with a wrong CRC", [](bytes& d, size_t) { d[central_header(d, 0) + 16] ^= 1; }, true, 3, 0},
        {"stored entry whose sizes differ", [](bytes& d, size_t) { put32(d, central_header(d, 1) + 20, 20001); }, true,
         3, 1},
        {"encrypted entry", [](bytes& d, size_t) { d[central_header(d, 0) + 8] |= 1; }, true, 3, 0},
        {"unknown method", [](bytes& d, size_t) { d[central_header(d, 0) + 10] = 12; }, true, 3, 0},
        {"local header offset off by one", [](bytes& d, size_t) { put32(d, central_header(d, 0) + 42, 1); }, true, 3,
         0},
        {"damaged second directory entry ends the list", [](bytes& d, size_t) { d[central_header(d, 1) + 2] = 9; },
         true, 1, -1},
        {"ZIP64 entry count", [](bytes& d, size_t e) { d[e + 10] = 0xFF, d[e + 11] = 0xFF; }, false, 0, -1},
        {"ZIP64 directory offset", [](bytes& d, size_t e) { put32(d, e + 16, 0xFFFFFFFF); }, false, 0, -1},
        {"directory past the end", [](bytes& d, size_t e) { put32(d, e + 12, 0x10000); }, false, 0, -1},
        {"not starting with PK", [](bytes& d, size_t) { d[0] = 'Q'; }, false, 0, -1},
    };
    for (const damage_case& c : cases) {
        // Each case patches a fresh copy, so damage does not add up from one case to the next.
        bytes data = good;
        c.damage(data, end_record);
        archive_ptr archive(zipread_open_memory(data.data(), data.size()));
        ASSERT_EQ(archive != nullptr, c.opens) << c.name;
        if (!c.opens) continue;
        EXPECT_EQ(zipread_count(archive.get()), c.count) << c.name;
        for (int i = 0; i < zipread_count(archive.get()); ++i) {
            uint8_t* out = nullptr;
            size_t length = 0;
            int result = zipread_extract(archive.get(), i, &out, &length, 1 << 20);
            // Entries other than the refused one must still extract, which shows that the damage
            // stays contained.
            EXPECT_EQ(result, i == c.refused_entry ? -1 : 0) << c.name << ", entry " << i;
            // The pointer starts out null and free accepts null, so a refused extraction that
            // leaves it alone needs no branch.
            std::free(out);
        }
    }
}

}  // namespace
