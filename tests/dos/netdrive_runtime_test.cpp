// netdrive against the real adapter runtime: the simulated driver carries the redirector's network-unit requests over
// TCP to libkorvane started over a scratch runtime tree, a share is mapped on a folder of its SD host, and DOS's
// INT 2Fh AH=11h calls list, read, write, make and remove folders and delete files there, never above the share.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "dos/korvane_client.h"
#include "dos/netdrive/netdrive.h"
#include "dos/netdrive/redirector.h"
#include "runtime/korvane_runtime.h"
#include "tests/dos/dos_fixture.h"
#include "tests/support/test_servers.h"

namespace {

namespace fs = std::filesystem;

// DOS 4+ swappable data area fields, and where the test keeps the SFT and the transfer area.
constexpr uint16_t sda_first_name = 0x9E + 10;  // path after the root text "Korvane F:"
constexpr uint16_t sda_first_fcb = 0x22B;
constexpr uint16_t sda_search_attribute = 0x24D;
constexpr uint16_t sda_search_record = 0x19E;
constexpr uint16_t sda_directory_entry = 0x1B3;
constexpr uint16_t sda_current_cds = 0x282;
constexpr uint16_t sda_dta = 0x0C;
constexpr uint16_t sda_extended_action = 0x2DD;
constexpr uint16_t sda_extended_mode = 0x2E1;
constexpr uint16_t cds_entry_bytes = 0x58;
constexpr uint16_t sft_bytes = 0x2B;
constexpr uint16_t sft_size = 0x11;
constexpr int drive_f = 5;
constexpr dos_far sft{0x6000, 0x0010};
constexpr dos_far dta{0x7000, 0x0000};

int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

void put_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class netdrive_runtime : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/kz_netdrive_runtime_XXXXXX";
        root = mkdtemp(name);
        share = root / "SD" / "share";
        fs::create_directories(share / "docs");
        put_file(root / "SD" / "readme.txt", "above the share");
        put_file(share / "readme.txt", "Hello from the share");
        put_file(share / "docs" / "a.txt", "alpha");
        put_file(share / "docs" / "b.txt", "bravo");
        put_file(share / "docs" / "notes.doc", "notes");
        int port = free_port();
        setenv("KORVANE_WEBUI_BIND", ("127.0.0.1:" + std::to_string(free_port())).c_str(), 1);
        ASSERT_NE(korvane_desktop_start_runtime(root.c_str(), nullptr, nullptr, nullptr, port), 0)
            << korvane_desktop_last_error_message();
        ASSERT_EQ(dos_tcp_link_open(tcp, "127.0.0.1:" + std::to_string(port)), 0);
        dos_driver_install(bench.pc, bench.driver, dos_tcp_link_as_link(tcp));
    }
    void TearDown() override {
        dos_tcp_link_close(tcp);
        korvane_desktop_stop_runtime();
        fs::remove_all(root);
    }

    // Maps F: and points DOS's current CDS and transfer area the way DOS does before a call on F:.
    void map_share(const std::string& url) {
        ASSERT_EQ(bench.run(netdrive_main, {"netdrive", "map", "F:", url}), 0) << bench.pc.out;
        EXPECT_EQ(bench.pc.out, "NETDRIVE version 1.0\nKorvane installed as F:\n");
        dos_poke_far(bench.pc, {DOS_SDA_SEGMENT, sda_current_cds},
                     {DOS_CDS_SEGMENT, static_cast<uint16_t>(drive_f * cds_entry_bytes)});
        dos_poke_far(bench.pc, {DOS_SDA_SEGMENT, sda_dta}, dta);
    }
    // Fills the SDA as DOS does for a path call and raises INT 2Fh AX = 11xxh. → AX when the carry is set, else 0.
    int call(uint8_t function, const std::string& path, const std::string& fcb = "", uint8_t attribute = 0,
             uint16_t cx = 0) {
        std::string padded = fcb + std::string(11 - std::min<size_t>(11, fcb.size()), ' ');
        dos_poke_bytes(bench.pc, {DOS_SDA_SEGMENT, sda_first_name}, path.c_str(), path.size() + 1);
        dos_poke_bytes(bench.pc, {DOS_SDA_SEGMENT, sda_first_fcb}, padded.data(), 11);
        dos_poke8(bench.pc, {DOS_SDA_SEGMENT, sda_search_attribute}, attribute);
        regs = dos_regs{};
        regs.ax = dos_word(0x11, function);
        regs.cx = cx;
        regs.es = current_sft.segment;
        regs.di = current_sft.offset;
        dos_int(bench.pc, 0x2F, regs);
        return (regs.flags & DOS_FLAG_CARRY) ? regs.ax : 0;
    }
    int open(uint8_t function, const std::string& path, const std::string& fcb, uint16_t mode) {
        std::memset(dos_mem(bench.pc, current_sft), 0, sft_bytes);
        dos_poke16(bench.pc, dos_far_add(current_sft, 0), 1);  // one handle
        dos_poke16(bench.pc, dos_far_add(current_sft, 2), mode);
        return call(function, path, fcb);
    }
    // Reads the open file to its end through the redirector.
    std::string read_all() {
        std::string text;
        while (call(0x08, "", "", 0, 100) == 0 && regs.cx > 0)
            text += dos_peek_text(bench.pc, dta, regs.cx);
        return text;
    }
    std::string found_name() { return dos_peek_text(bench.pc, {DOS_SDA_SEGMENT, sda_directory_entry}, 11); }

    dos_bench bench;
    dos_tcp_link tcp;
    dos_regs regs;
    dos_far current_sft = sft;  // the SFT that handle calls and opens use
    fs::path root, share;
};

TEST_F(netdrive_runtime, lists_reads_writes_and_changes_folders_below_the_share) {
    map_share("SD://share/");

    // Listing: find first / next through the runtime's listing text.
    ASSERT_EQ(call(0x1B, "\\DOCS\\????????.TXT", "????????TXT"), 0);
    EXPECT_EQ(found_name(), "A       TXT");
    EXPECT_EQ(dos_peek16(bench.pc, {DOS_SDA_SEGMENT, sda_directory_entry + 28}), 5);  // size
    EXPECT_EQ(call(0x1C, ""), 0);
    EXPECT_EQ(found_name(), "B       TXT");
    EXPECT_EQ(call(0x1C, ""), 18);
    ASSERT_EQ(call(0x1B, "\\????????.???", "???????????", 0x10), 0);
    EXPECT_EQ(found_name(), "DOCS       ");
    EXPECT_EQ(call(0x0F, "\\DOCS", "DOCS"), 0);
    EXPECT_EQ(regs.ax, 0x10);

    // Read: the size comes from the listing, the bytes from the file.
    ASSERT_EQ(open(0x16, "\\README.TXT", "README  TXT", 0), 0);
    EXPECT_EQ(dos_peek16(bench.pc, dos_far_add(sft, sft_size)), 20);
    EXPECT_EQ(read_all(), "Hello from the share");
    EXPECT_EQ(call(0x06, ""), 0);
    // ".." stops at the share: this is the share's readme, not the one in the SD folder above it.
    ASSERT_EQ(open(0x16, "\\DOCS\\..\\..\\..\\README.TXT", "README  TXT", 0), 0);
    EXPECT_EQ(read_all(), "Hello from the share");
    EXPECT_EQ(call(0x06, ""), 0);
    EXPECT_EQ(open(0x16, "\\MISSING.TXT", "MISSING TXT", 0), 2);

    // Write: create, write, close; the file is on the runtime's disk.
    ASSERT_EQ(open(0x17, "\\DOCS\\NEW.TXT", "NEW     TXT", 1), 0);
    dos_poke_bytes(bench.pc, dta, "written", 7);
    EXPECT_EQ(call(0x09, "", "", 0, 7), 0);
    EXPECT_EQ(call(0x06, ""), 0);
    EXPECT_EQ(file_text(share / "docs" / "new.txt"), "written");

    // Folders and deletes.
    EXPECT_EQ(call(0x03, "\\MADE"), 0);
    EXPECT_TRUE(fs::is_directory(share / "made"));
    EXPECT_EQ(call(0x03, "\\MADE"), 80);
    EXPECT_EQ(call(0x01, "\\DOCS"), 5);  // not empty
    EXPECT_EQ(call(0x01, "\\MADE"), 0);
    EXPECT_FALSE(fs::exists(share / "made"));
    EXPECT_EQ(call(0x13, "\\DOCS\\????????.TXT", "????????TXT"), 0);
    EXPECT_FALSE(fs::exists(share / "docs" / "a.txt"));
    EXPECT_FALSE(fs::exists(share / "docs" / "new.txt"));
    EXPECT_TRUE(fs::exists(share / "docs" / "notes.doc"));
    EXPECT_EQ(call(0x13, "\\..\\README.TXT", "README  TXT"), 0);  // the share's, again
    EXPECT_FALSE(fs::exists(share / "readme.txt"));
    EXPECT_EQ(file_text(root / "SD" / "readme.txt"), "above the share");
}

TEST_F(netdrive_runtime, maps_an_ftp_share_with_a_login_and_works_in_it_as_in_a_local_one) {
    test_servers::loopback_servers servers;
    servers.start();
    if (!servers.skip.empty()) GTEST_SKIP() << servers.skip;
    fs::path remote = servers.ftp_root() / "share";
    fs::create_directories(remote / "docs");
    put_file(servers.ftp_root() / "readme.txt", "above the share");
    put_file(remote / "readme.txt", "Hello from the server");
    put_file(remote / "docs" / "a.txt", "alpha");
    put_file(remote / "docs" / "b.txt", "bravo");

    // The share refuses the anonymous try; netdrive then asks for the login.
    bench.pc.console_input = "ann\rsecret\r";
    std::string url = "N:" + servers.ftp_url() + "share";
    ASSERT_EQ(bench.run(netdrive_main, {"netdrive", "map", "F:", url}), 0) << bench.pc.out;
    EXPECT_EQ(bench.pc.out, "NETDRIVE version 1.0\nUser: Password: ******\nKorvane installed as F:\n");
    dos_poke_far(bench.pc, {DOS_SDA_SEGMENT, sda_current_cds},
                 {DOS_CDS_SEGMENT, static_cast<uint16_t>(drive_f * cds_entry_bytes)});
    dos_poke_far(bench.pc, {DOS_SDA_SEGMENT, sda_dta}, dta);

    ASSERT_EQ(call(0x1B, "\\DOCS\\????????.TXT", "????????TXT"), 0);
    EXPECT_EQ(found_name(), "A       TXT");
    EXPECT_EQ(dos_peek16(bench.pc, {DOS_SDA_SEGMENT, sda_directory_entry + 28}), 5);  // size
    EXPECT_EQ(call(0x1C, ""), 0);
    EXPECT_EQ(found_name(), "B       TXT");
    EXPECT_EQ(call(0x1C, ""), 18);

    ASSERT_EQ(open(0x16, "\\README.TXT", "README  TXT", 0), 0);
    EXPECT_EQ(read_all(), "Hello from the server");
    EXPECT_EQ(call(0x06, ""), 0);
    EXPECT_EQ(open(0x16, "\\MISSING.TXT", "MISSING TXT", 0), 2);

    ASSERT_EQ(open(0x17, "\\DOCS\\NEW.TXT", "NEW     TXT", 1), 0);
    dos_poke_bytes(bench.pc, dta, "written", 7);
    EXPECT_EQ(call(0x09, "", "", 0, 7), 0);
    EXPECT_EQ(call(0x06, ""), 0);
    EXPECT_EQ(file_text(remote / "docs" / "new.txt"), "written");

    EXPECT_EQ(call(0x03, "\\MADE"), 0);
    EXPECT_TRUE(fs::is_directory(remote / "made"));
    EXPECT_NE(call(0x01, "\\DOCS"), 0);  // not empty
    EXPECT_EQ(call(0x01, "\\MADE"), 0);
    EXPECT_FALSE(fs::exists(remote / "made"));
    EXPECT_EQ(call(0x13, "\\DOCS\\A.TXT", "A       TXT"), 0);
    EXPECT_FALSE(fs::exists(remote / "docs" / "a.txt"));
    EXPECT_EQ(call(0x13, "\\..\\README.TXT", "README  TXT"), 0);  // the share's, never the one above it
    EXPECT_FALSE(fs::exists(remote / "readme.txt"));
    EXPECT_EQ(file_text(servers.ftp_root() / "readme.txt"), "above the share");
    servers.stop();
}

TEST_F(netdrive_runtime, opening_an_existing_file_never_truncates_it_only_create_and_replace_do) {
    map_share("SD://share");
    const struct {
        const char* name;
        uint8_t function;
        uint16_t mode, action;
        uint32_t size_after_open;
        const char* after_writing_xy;
    } cases[] = {
        {"open write-only", 0x16, 1, 0, 11, "XYllo share"},
        {"open read-write", 0x16, 2, 0, 11, "XYllo share"},
        {"extended open of an existing file, write-only", 0x2E, 1, 0x01, 11, "XYllo share"},
        {"extended open or create, write-only", 0x2E, 1, 0x11, 11, "XYllo share"},
        {"create over it, write-only", 0x17, 1, 0, 0, "XY"},
        {"create over it, read-write", 0x17, 2, 0, 0, "XY"},
        {"extended replace, write-only", 0x2E, 1, 0x12, 0, "XY"},
        {"extended replace, read-write", 0x2E, 2, 0x12, 0, "XY"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put_file(share / "hello.txt", "Hello share");
        dos_poke16(bench.pc, {DOS_SDA_SEGMENT, sda_extended_action}, c.action);
        dos_poke16(bench.pc, {DOS_SDA_SEGMENT, sda_extended_mode}, c.mode);
        ASSERT_EQ(open(c.function, "\\HELLO.TXT", "HELLO   TXT", c.mode), 0);
        EXPECT_EQ(dos_peek16(bench.pc, dos_far_add(sft, sft_size)), c.size_after_open);
        dos_poke_bytes(bench.pc, dta, "XY", 2);
        EXPECT_EQ(call(0x09, "", "", 0, 2), 0);
        EXPECT_EQ(call(0x06, ""), 0);
        EXPECT_EQ(file_text(share / "hello.txt"), c.after_writing_xy);
    }
}

// DOS keeps a search only in the record it copies to the caller's transfer area; these are the 21 bytes a program
// that nests or abandons searches leaves behind.
TEST_F(netdrive_runtime, abandoned_searches_never_use_up_the_units_files_need) {
    map_share("SD://share");
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(call(0x1B, "\\DOCS\\????????.TXT", "????????TXT"), 0) << i;
    ASSERT_EQ(open(0x16, "\\README.TXT", "README  TXT", 0), 0);
    EXPECT_EQ(read_all(), "Hello from the share");
    EXPECT_EQ(call(0x06, ""), 0);

    // Eight files open at once still get the eight units while unfinished searches hold some.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(call(0x1B, "\\DOCS\\????????.TXT", "????????TXT"), 0);
    for (uint16_t i = 0; i < 8; ++i) {
        current_sft = dos_far_add(sft, static_cast<uint16_t>(i * 0x40));
        ASSERT_EQ(open(0x16, "\\DOCS\\A.TXT", "A       TXT", 0), 0) << i;
    }
    for (uint16_t i = 0; i < 8; ++i) {
        current_sft = dos_far_add(sft, static_cast<uint16_t>(i * 0x40));
        EXPECT_EQ(read_all(), "alpha") << i;
        EXPECT_EQ(call(0x06, ""), 0);
    }
    current_sft = sft;
}

TEST_F(netdrive_runtime, a_search_continues_where_it_was_after_others_took_its_unit) {
    map_share("SD://share");
    const dos_far record{DOS_SDA_SEGMENT, sda_search_record};
    uint8_t saved[21];
    ASSERT_EQ(call(0x1B, "\\DOCS\\????????.???", "???????????"), 0);
    EXPECT_EQ(found_name(), "A       TXT");
    ASSERT_EQ(call(0x1C, ""), 0);
    EXPECT_EQ(found_name(), "B       TXT");
    dos_peek_bytes(bench.pc, record, saved, sizeof saved);
    // Nested searches of the root, more than may keep a listing open at once, finished or not.
    for (int i = 0; i < NETDRIVE_SEARCH_UNITS + 2; ++i) {
        ASSERT_EQ(call(0x1B, "\\????????.???", "???????????", 0x10), 0);
        EXPECT_EQ(found_name(), "DOCS       ");
    }
    dos_poke_bytes(bench.pc, record, saved, sizeof saved);
    ASSERT_EQ(call(0x1C, ""), 0);
    EXPECT_EQ(found_name(), "NOTES   DOC");
    EXPECT_EQ(call(0x1C, ""), 18);

    // A search forgotten behind newer ones ends rather than continuing someone else's listing.
    ASSERT_EQ(call(0x1B, "\\DOCS\\????????.???", "???????????"), 0);
    dos_peek_bytes(bench.pc, record, saved, sizeof saved);
    for (int i = 0; i < NETDRIVE_SEARCHES; ++i)
        ASSERT_EQ(call(0x1B, "\\????????.???", "???????????", 0x10), 0);
    dos_poke_bytes(bench.pc, record, saved, sizeof saved);
    EXPECT_EQ(call(0x1C, ""), 18);
}

TEST_F(netdrive_runtime, a_share_that_does_not_exist_is_not_mapped) {
    EXPECT_EQ(bench.run(netdrive_main, {"netdrive", "map", "F:", "SD://nowhere"}), 1);
    EXPECT_NE(bench.pc.out.find("unable to open URL: SD://nowhere\n"), std::string::npos) << bench.pc.out;
}

}  // namespace
