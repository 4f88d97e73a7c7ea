// netdrive's korvfs layer and path conversion: the adapter requests each operation sends, STATUS handling, listing
// parsing across refills, and URLs that never leave the share.
#include <map>

#include "dos/korvane_client.h"
#include "dos/netdrive/korvfs.h"
#include "dos/netdrive/paths.h"
#include "tests/dos/dos_fixture.h"

namespace {

// Checks how DOS paths turn into share URLs, then drives the korvfs calls against a scripted
// adapter. The fixture routes each driver request to fake_units, whose fields a test changes
// between calls to bring about a refusal, an error status or a listing. Results are checked twice:
// by the value korvfs returns and by the requests left in the driver trace, in the order they were
// sent. An open or a path operation ends with a STATUS request, so its own request is the last but
// one in the trace.
TEST(netdrive_paths, dos_paths_become_urls_below_the_share) {
    const char* volume = "N:TNFS://host/share";
    // The path is lower-cased while the volume keeps its case, and a leading backslash ignores the
    // current directory. A ".." with nothing left to remove is dropped: from "games", "..\..\..\X"
    // loses "games" at the first step and ends as "/x". In "\A\.\B\..\C" the ".." removes only B,
    // which leaves "a/c".
    struct {
        const char* current;
        const char* path;
        std::string url;
    } cases[] = {
        {"", "\\DIR\\FILE.EXT", "N:TNFS://host/share/dir/file.ext"},
        {"", "\\", "N:TNFS://host/share/"},
        {"games", "README.TXT", "N:TNFS://host/share/games/readme.txt"},
        {"games", "\\README.TXT", "N:TNFS://host/share/readme.txt"},
        {"", "\\..\\..\\ETC\\PASSWD", "N:TNFS://host/share/etc/passwd"},
        {"games", "..\\..\\..\\X", "N:TNFS://host/share/x"},
        {"", "\\A\\.\\B\\..\\C", "N:TNFS://host/share/a/c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(netdrive_path_to_url(volume, c.current, c.path), c.url) << c.path;
    // Uncut, this would be 19 characters of volume, a slash and 300 letters, 320 in all; the
    // result stops at 256.
    EXPECT_EQ(netdrive_path_to_url(volume, "", "\\" + std::string(300, 'A')).size(), 256u);
}

// A network unit that answers with a scripted status and serves one listing text.
struct fake_units {
    // 1 is the success status; 136 means end of data, which korvfs also takes as success.
    uint8_t status_error = 1;
    // Reported as the number of waiting bytes only while there is no listing text.
    uint16_t waiting = 0;
    std::string listing;
    // Opening a unit does not rewind this, so a test that reads the listing again must set it back
    // to 0.
    size_t listing_read = 0;
    bool refuse_writes = false;
    bool refuse_open = false;

    // Returns 1 when the adapter accepts the request and 0 when it refuses it.
    int answer(const dos_link_request& request, std::vector<uint8_t>& reply) {
        switch (request.command) {
            case KV_CMD_STATUS: {
                // The count goes out low byte first, so 300 bytes left become 0x2C, 0x01. Once a
                // listing has been read to its end the error is 136, whatever status_error says.
                uint16_t left = listing.empty() ? waiting : static_cast<uint16_t>(listing.size() - listing_read);
                reply = {static_cast<uint8_t>(left), static_cast<uint8_t>(left >> 8), 1,
                         left == 0 && !listing.empty() ? static_cast<uint8_t>(136) : status_error};
                return 1;
            }
            case KV_CMD_READ: {
                // Never hands out more than is left, so a read at the end gives an empty reply.
                size_t count = std::min<size_t>(request.params[0].value, listing.size() - listing_read);
                reply.assign(listing.begin() + static_cast<long>(listing_read),
                             listing.begin() + static_cast<long>(listing_read + count));
                listing_read += count;
                return 1;
            }
            case KV_CMD_GET_PREFIX: {
                std::string prefix = "N:TNFS://host/share/";
                reply.assign(prefix.begin(), prefix.end());
                reply.resize(256, 0);
                return 1;
            }
            case KV_CMD_WRITE: return refuse_writes ? 0 : 1;
            case KV_CMD_OPEN: return refuse_open ? 0 : 1;
            default: return 1;
        }
    }
};

class korvfs_layer : public ::testing::Test {
protected:
    void SetUp() override {
        // Captures the fixture, so changes a test makes to units take effect at the next request.
        bench.adapter = [this](const dos_link_request& request, std::vector<uint8_t>& reply) {
            return units.answer(request, reply);
        };
        korvfs_init(fs, bench.pc, 0x3000);
    }
    // Reads the payload as text up to its first zero byte, so the padding of a 256-byte block does
    // not show. An index beyond the trace throws.
    std::string text_sent(size_t index) {
        return reinterpret_cast<const char*>(bench.driver.trace.at(index).data_out.data());
    }
    dos_bench bench;
    fake_units units;
    korvfs fs;
};

TEST_F(korvfs_layer, open_url_sends_credentials_and_opens_the_share_as_a_directory) {
    int share = 0;
    ASSERT_EQ(korvfs_open_url(fs, &share, "TNFS://host/share", "ann", "secret"), 0);
    EXPECT_EQ(share, 1);
    // The user name and password must reach the unit before the open that needs them; STATUS then
    // tells whether the open worked.
    EXPECT_EQ(bench.commands(), (std::vector<int>{0xFD, 0xFE, 'O', 'S'}));
    EXPECT_EQ(bench.driver.trace[0].device, 0x71);
    EXPECT_EQ(text_sent(0), "ann");
    EXPECT_EQ(bench.driver.trace[0].data_out.size(), 256u);
    EXPECT_EQ(text_sent(1), "secret");
    EXPECT_EQ(text_sent(2), "N:TNFS://host/share");
    EXPECT_EQ(bench.driver.trace[2].params[0].value, KORVFS_MODE_DIRECTORY);
    EXPECT_EQ(bench.driver.trace[2].params[1].value, 0u);

    // A relative path inherits the share's prefix on a new unit, which gets the share's credentials too.
    bench.driver.trace.clear();
    int unit = 0;
    // The prefix is read from the share's unit and set on the new one before the open, so the path
    // itself can be sent as "N:docs/a.txt" without the share's address.
    ASSERT_EQ(korvfs_open(fs, share, &unit, "docs/a.txt", KORVFS_MODE_WRITE), 0);
    EXPECT_EQ(unit, 2);
    EXPECT_EQ(bench.commands(), (std::vector<int>{0xFD, 0xFE, '0', ',', 'O', 'S'}));
    EXPECT_EQ(bench.driver.trace[2].device, 0x71);  // GET PREFIX on the share
    EXPECT_EQ(bench.driver.trace[3].device, 0x72);
    EXPECT_EQ(text_sent(3), "N:TNFS://host/share/");
    EXPECT_EQ(text_sent(4), "N:docs/a.txt");
    EXPECT_EQ(bench.driver.trace[4].params[0].value, KORVFS_MODE_WRITE);
}

TEST_F(korvfs_layer, open_errors_and_unit_exhaustion) {
    int unit = 0;
    units.status_error = 170;  // not found, nothing waiting
    EXPECT_EQ(korvfs_open(fs, 0, &unit, "N:TNFS://host/x", KORVFS_MODE_READ), 170);
    units.status_error = 136;  // end of data counts as success
    EXPECT_EQ(korvfs_open(fs, 0, &unit, "n:TNFS://host/x", KORVFS_MODE_READ), 0);
    EXPECT_EQ(text_sent(bench.driver.trace.size() - 2), "n:TNFS://host/x");
    // Starts at 2 because one unit is already open. That all the others can be opened also shows
    // that the failed open above gave its unit back.
    for (int i = 2; i <= KORVFS_UNITS; ++i)
        EXPECT_EQ(korvfs_open(fs, 0, &unit, "TNFS://h/f", 4), 0);
    EXPECT_EQ(korvfs_open(fs, 0, &unit, "TNFS://h/f", 4), KORVFS_NO_UNIT);
    EXPECT_EQ(korvfs_close(fs, 3), 0);
    EXPECT_EQ(korvfs_close(fs, 3), KORVFS_NOT_OPEN);
    // With every other unit taken, only the one just closed can be handed out.
    EXPECT_EQ(korvfs_open(fs, 0, &unit, "TNFS://h/f", 4), 0);
    EXPECT_EQ(unit, 3);
}

TEST_F(korvfs_layer, refused_open_fails_and_a_released_share_keeps_its_credentials) {
    int share = 0;
    ASSERT_EQ(korvfs_open_url(fs, &share, "TNFS://host/share", "ann", "secret"), 0);
    ASSERT_EQ(korvfs_close(fs, share), 0);
    units.refuse_open = true;  // the STATUS after it reads as success; the refusal must still count
    int unit = 0;
    EXPECT_EQ(korvfs_open(fs, share, &unit, "TNFS://host/share/x", KORVFS_MODE_READ), KORVFS_REFUSED);
    units.refuse_open = false;
    bench.driver.trace.clear();
    ASSERT_EQ(korvfs_open(fs, share, &unit, "TNFS://host/share/x", KORVFS_MODE_READ), 0);
    EXPECT_EQ(unit, share);  // the released record is taken again
    // The full URL needs no prefix from the share, so only the stored credentials come before the
    // open.
    EXPECT_EQ(bench.commands(), (std::vector<int>{0xFD, 0xFE, 'O', 'S'}));
    EXPECT_EQ(text_sent(0), "ann");
    EXPECT_EQ(text_sent(1), "secret");
}

TEST_F(korvfs_layer, write_seek_and_path_operation_results) {
    int unit = 0;
    ASSERT_EQ(korvfs_open(fs, 0, &unit, "TNFS://h/f", KORVFS_MODE_WRITE), 0);
    EXPECT_EQ(korvfs_write(fs, unit, 300, {0x4000, 0}), 300);
    units.refuse_writes = true;
    EXPECT_EQ(korvfs_write(fs, unit, 10, {0x4000, 0}), -1);
    // Unit 5 was never opened, which gives the same -1 as a refused write but a different message.
    EXPECT_EQ(korvfs_write(fs, 5, 10, {0x4000, 0}), -1);
    EXPECT_EQ(bench.pc.out, "KORVFS_WRITE FAILED 0\nKORVFS_WRITE HANDLE NOT OPEN 5\n");
    EXPECT_EQ(korvfs_seek(fs, unit, 0x12345678), 0);
    const auto& seek = bench.driver.trace.back();
    EXPECT_EQ(seek.command, '%');
    EXPECT_EQ(seek.params[0].size, 4);
    EXPECT_EQ(seek.params[0].value, 0x12345678u);

    bench.pc.out.clear();
    // Success and end of data both return 0 and print nothing; another status is returned as it is
    // and printed with the rest of the STATUS reply.
    struct {
        uint8_t error;
        int result;
        const char* message;
    } cases[] = {{1, 0, ""}, {136, 0, ""}, {144, 144, "KV STATUS: len 0  con 1  err 144\n"}};
    for (const auto& c : cases) {
        units.status_error = c.error;
        bench.pc.out.clear();
        EXPECT_EQ(korvfs_mkdir(fs, 1, "TNFS://h/new"), c.result);
        EXPECT_EQ(bench.pc.out, c.message);
        EXPECT_EQ(bench.driver.trace[bench.driver.trace.size() - 2].command, '*');
        EXPECT_EQ(text_sent(bench.driver.trace.size() - 2), "N:TNFS://h/new");
    }
    EXPECT_EQ(korvfs_rename(fs, 1, "a", "b"), KORVFS_REFUSED);
}

TEST_F(korvfs_layer, listings_parse_across_refills_and_stat_matches_without_case) {
    // The blank first line must not count as an entry, which leaves 1 folder, 12 files and the
    // last line: 14 entries.
    std::string listing = "\r\n  GAMES    <DIR>  03-04-99  11:05p\r\n";
    for (int i = 0; i < 12; ++i)
        listing += "FILE" + std::to_string(i) + "    TXT    1234  01-15-24  12:30a\r\n";
    listing += "MAKEFILE 77 12-31-74 1:00p";  // four tokens, no line end
    units.listing = listing;
    int unit = 0;
    ASSERT_EQ(korvfs_opendir(fs, 0, &unit, "TNFS://h/dir/"), 0);
    // The URL ends in a slash, and korvfs adds "." to ask for the folder's listing.
    EXPECT_EQ(text_sent(0), "N:TNFS://h/dir/.");
    std::vector<korvfs_entry> entries;
    korvfs_entry entry;
    while (korvfs_readdir(fs, unit, &entry) == 1)
        entries.push_back(entry);
    ASSERT_EQ(entries.size(), 14u);
    EXPECT_EQ(entries[0].name, "GAMES");
    EXPECT_EQ(entries[0].flags, 1);
    // 11:05p is 11 + 12 = 23 hours, while 12:30a further down is hour 0.
    EXPECT_EQ(entries[0].hours, 23);
    EXPECT_EQ(entries[0].year, 99);
    EXPECT_EQ(entries[5].name, "FILE4.TXT");
    EXPECT_EQ(entries[5].size, 1234u);
    EXPECT_EQ(entries[5].hours, 0);
    // Years count from 1900, and two digits can mean either century: 99 stays 99 for 1999, 24
    // becomes 124 for 2024 and 74 becomes 174 for 2074.
    EXPECT_EQ(entries[5].year, 124);
    // DOS dates count from 1980, so 2024 gives 124 - 80 = 44 in the year bits, above month 1 and
    // day 15.
    EXPECT_EQ(korvfs_dos_date(entries[5]), (44 << 9) | (1 << 5) | 15);
    EXPECT_EQ(korvfs_dos_time(entries[5]), 30 << 5);
    EXPECT_EQ(entries[13].name, "MAKEFILE");
    EXPECT_EQ(entries[13].size, 77u);
    EXPECT_EQ(entries[13].year, 174);
    EXPECT_EQ(entries[13].hours, 13);

    // The loop above read the listing to its end; without the rewind stat would find nothing.
    units.listing_read = 0;
    ASSERT_EQ(korvfs_stat(fs, 0, "TNFS://h/dir/file7.txt", &entry), 0);
    EXPECT_EQ(entry.name, "FILE7.TXT");
    units.listing_read = 0;
    EXPECT_EQ(korvfs_stat(fs, 0, "TNFS://h/dir/none.txt", &entry), KORVFS_NOT_FOUND);
}

}  // namespace
