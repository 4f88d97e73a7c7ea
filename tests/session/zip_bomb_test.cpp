// Hostile zip archives: entries that share one compressed stream (overlap), many entries that each inflate a lot,
// and archives nested inside archives. The reader refuses overlaps at open and stops inflating once a file's budget is
// spent, nested archives included; the media import turns that into a "too large" refusal, quickly.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "session/media.h"
#include "session/paths.h"
#include "session/zipread.h"

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

namespace {

constexpr size_t mib = 1024 * 1024;

bytes raw_deflate(const bytes& data) {
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    bytes out(deflateBound(&stream, data.size()));
    stream.next_in = const_cast<uint8_t*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

void put16(bytes& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}
void put32(bytes& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

struct entry_spec {
    std::string name;
    bytes content;
};

// A zip archive of deflated (or, with `store`, stored) entries. `listings` > 1 lists every entry that many times in the central directory, all
// pointing at the same local header: the overlapping form of a zip bomb.
bytes make_zip(const std::vector<entry_spec>& entries, int listings = 1, bool store = false) {
    bytes out, directory;
    const uint32_t method = store ? 0 : 8;
    for (const entry_spec& entry : entries) {
        bytes packed = store ? entry.content : raw_deflate(entry.content);
        uint32_t crc = static_cast<uint32_t>(crc32(0, entry.content.data(), static_cast<uInt>(entry.content.size())));
        uint32_t offset = static_cast<uint32_t>(out.size());
        put32(out, 0x04034B50);
        put16(out, 20), put16(out, 0), put16(out, method), put16(out, 0), put16(out, 0);
        put32(out, crc), put32(out, static_cast<uint32_t>(packed.size()));
        put32(out, static_cast<uint32_t>(entry.content.size()));
        put16(out, static_cast<uint32_t>(entry.name.size())), put16(out, 0);
        out.insert(out.end(), entry.name.begin(), entry.name.end());
        out.insert(out.end(), packed.begin(), packed.end());
        for (int copy = 0; copy < listings; ++copy) {
            put32(directory, 0x02014B50);
            put16(directory, 20), put16(directory, 20), put16(directory, 0), put16(directory, method);
            put16(directory, 0), put16(directory, 0);
            put32(directory, crc), put32(directory, static_cast<uint32_t>(packed.size()));
            put32(directory, static_cast<uint32_t>(entry.content.size()));
            put16(directory, static_cast<uint32_t>(entry.name.size())), put16(directory, 0), put16(directory, 0);
            put16(directory, 0), put16(directory, 0), put32(directory, 0), put32(directory, offset);
            directory.insert(directory.end(), entry.name.begin(), entry.name.end());
        }
    }
    uint32_t directory_offset = static_cast<uint32_t>(out.size());
    out.insert(out.end(), directory.begin(), directory.end());
    uint32_t count = static_cast<uint32_t>(entries.size()) * static_cast<uint32_t>(listings);
    put32(out, 0x06054B50);
    put16(out, 0), put16(out, 0), put16(out, count), put16(out, count);
    put32(out, static_cast<uint32_t>(directory.size())), put32(out, directory_offset), put16(out, 0);
    return out;
}

struct archive_closer {
    void operator()(zipread* archive) const { zipread_close(archive); }
};
using archive_ptr = std::unique_ptr<zipread, archive_closer>;

bool extracts(zipread* archive, int index, size_t limit = 16 * mib) {
    uint8_t* data = nullptr;
    size_t length = 0;
    int result = zipread_extract(archive, index, &data, &length, limit);
    std::free(data);
    return result == 0;
}

std::vector<entry_spec> zeros(int count, size_t size, const char* stem = "part") {
    std::vector<entry_spec> entries;
    for (int i = 0; i < count; ++i)
        entries.push_back({std::string(stem) + std::to_string(i) + ".bin", bytes(size, 0)});
    return entries;
}

TEST(ZipBomb, EntriesSharingOneStreamAreRefusedAtOpen) {
    bytes overlapping = make_zip(zeros(1, 8 * mib), 50);
    EXPECT_LT(overlapping.size(), 12000u);
    EXPECT_EQ(archive_ptr(zipread_open_memory(overlapping.data(), overlapping.size())), nullptr);

    bytes listed_once = make_zip(zeros(1, 8 * mib), 1);
    archive_ptr fine(zipread_open_memory(listed_once.data(), listed_once.size()));
    ASSERT_NE(fine, nullptr);
    EXPECT_TRUE(extracts(fine.get(), 0));
}

TEST(ZipBomb, AFilesInflateBudgetCoversEveryEntryAndEveryNestedArchive) {
    // Nine entries of 8 MiB each: the first eight fit the 64 MiB budget, the ninth is refused as over it.
    bytes many = make_zip(zeros(9, 8 * mib));
    archive_ptr archive(zipread_open_memory(many.data(), many.size()));
    ASSERT_NE(archive, nullptr);
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(extracts(archive.get(), i)) << i;
    EXPECT_EQ(zipread_over_budget(archive.get()), 0);
    EXPECT_FALSE(extracts(archive.get(), 8));
    EXPECT_EQ(zipread_over_budget(archive.get()), 1);

    // Two archives inside one, five 8 MiB entries each: opened from their entries, they spend the outer file's
    // budget (minus what opening them cost), so the second runs out part way.
    bytes inner = make_zip(zeros(5, 8 * mib));
    bytes outer = make_zip({{"a.zip", inner}, {"b.zip", inner}});
    archive_ptr top(zipread_open_memory(outer.data(), outer.size()));
    ASSERT_NE(top, nullptr);
    int extracted = 0;
    for (int i = 0; i < 2; ++i) {
        archive_ptr nested(zipread_open_entry(top.get(), i, 8 * mib));
        ASSERT_NE(nested, nullptr);
        for (int j = 0; j < zipread_count(nested.get()); ++j)
            extracted += extracts(nested.get(), j) ? 1 : 0;
    }
    EXPECT_EQ(extracted, 7);  // 64 MiB less the two inner archives themselves leaves room for seven
    EXPECT_EQ(zipread_over_budget(top.get()), 1);
}

TEST(ZipBomb, MediaImportRefusesANestedBombAsTooLarge) {
    char pattern[] = "/tmp/kz_bomb_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::path root = pattern;
    auto session = std::make_unique<colecosession>();
    ASSERT_EQ(paths_init(session.get(), (root / "cfg").c_str(), (root / "dat").c_str()), 0);

    // Twelve nested archives of almost 8 MiB each (a stored block of zeros, which the outer archive deflates to
    // almost nothing): the recogniser opens every nested archive, and together they pass the file's budget.
    bytes inner = make_zip(zeros(1, 8 * mib - 200, "fill"), 1, true);
    std::vector<entry_spec> nested;
    for (int i = 0; i < 12; ++i)
        nested.push_back({"set" + std::to_string(i) + ".zip", inner});
    bytes bomb = make_zip(nested);
    fs::path path = root / "bios-sets.zip";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bomb.data()), bomb.size());

    EXPECT_EQ(colecosession_media_kind(path.c_str()), COLECOSESSION_MEDIA_TOO_LARGE);
    char destination[512];
    EXPECT_EQ(colecosession_import_media(session.get(), path.c_str(), destination, sizeof destination), -1);
    EXPECT_STREQ(session->last_error, "bios-sets.zip is too large to unpack: over 64 MiB once unpacked.");
    fs::remove_all(root);
}

}  // namespace
