// urlsend through the simulated PC: usage, the destination that does not open, empty and multi-block files with the
// progress line and a write refused mid-way against a fake adapter; then copies of every block-size edge into the
// real adapter runtime over TCP, compared byte for byte, and a write failure that must leave no partial copy there.
#include "dos/urlsend/urlsend.h"
#include "dos/korvane_client.h"
#include "tests/dos/dos_fixture.h"
#include "tests/dos/runtime_fixture.h"
#include "tests/support/test_servers.h"

namespace {

constexpr const char* url = "N:TNFS://server/upload.bin";

// Bytes that differ from block to block, so a block sent twice or out of order shows.
std::string patterned(size_t bytes) {
    std::string text(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i)
        text[i] = static_cast<char>(i * 7 + i / 251);
    return text;
}

void write_file(const std::filesystem::path& path, size_t bytes) {
    dos_test_put_file(path, patterned(bytes));
}

struct urlsend_case {
    const char* name;
    size_t file_bytes;
    int refuse_command;  // -1 none
    int refuse_after;    // packets of that command answered before the refusal (a block is several packets)
    int exit_code;
    std::string out;
    std::vector<int> commands;
    std::vector<size_t> write_lengths;
};

TEST(urlsend, copies_and_reports_as_tables_of_cases) {
    const urlsend_case cases[] = {
        {"empty file", 0, -1, 0, 0, "", {'O', 'C'}, {}},
        {"three blocks",
         20000,
         -1,
         0,
         0,
         "      8192 bytes transferred.\r     16384 bytes transferred.\r     20000 bytes transferred.\r",
         {'O', 'W', 'W', 'W', 'C'},
         {8192, 8192, 3616}},
        {"exactly one block", 8192, -1, 0, 0, "      8192 bytes transferred.\r", {'O', 'W', 'C'}, {8192}},
        {"destination does not open",
         100,
         'O',
         0,
         2,
         "\nCould not open destination file. Terminating.\n",
         {'O', 'C'},
         {}},
        {"write refused mid-way",
         20000,
         'W',
         8192 / DOS_DRIVER_CHUNK_BYTES + 3,
         255,
         "      8192 bytes transferred.\r\nWrite error. Terminating\n",
         {'O', 'W', 'W', 'C', '!'},
         {8192, 8192}},
    };
    for (const urlsend_case& c : cases) {
        SCOPED_TRACE(c.name);
        dos_bench bench;
        write_file(bench.files / "DATA.BIN", c.file_bytes);
        int answered = 0;
        bench.adapter = [&](const dos_link_request& request, std::vector<uint8_t>&) {
            if (request.command == c.refuse_command && answered++ >= c.refuse_after) return 0;
            return 1;
        };
        EXPECT_EQ(bench.run(urlsend_main, {"urlsend", "C:\\DATA.BIN", url}), c.exit_code);
        EXPECT_EQ(bench.pc.out, c.out);
        EXPECT_EQ(bench.commands(), c.commands);
        std::vector<size_t> write_lengths;
        for (const auto& entry : bench.driver.trace) {
            EXPECT_EQ(entry.device, 0x71);
            if (entry.command != 'W') continue;
            write_lengths.push_back(entry.data_out.size());
            // The count travels as one 16-bit parameter.
            ASSERT_EQ(entry.params.size(), 1u);
            EXPECT_EQ(entry.params[0].size, 2);
            EXPECT_EQ(entry.params[0].value, entry.data_out.size());
        }
        for (const auto& packet : bench.packets) {
            if (packet.command != 'W') continue;
            ASSERT_EQ(packet.param_count, 1);
            EXPECT_EQ(packet.params[0].size, 2);
            EXPECT_LE(packet.params[0].value, static_cast<uint32_t>(DOS_DRIVER_CHUNK_BYTES));
        }
        EXPECT_EQ(write_lengths, c.write_lengths);
        const auto& open = bench.driver.trace.front();
        EXPECT_EQ(open.params[0].value, 8u);  // write
        EXPECT_EQ(open.params[1].value, 0u);
        ASSERT_EQ(open.data_out.size(), 256u);
        EXPECT_STREQ(reinterpret_cast<const char*>(open.data_out.data()), url);
        const auto& last = bench.driver.trace.back();
        if (last.command == 'C') {
            EXPECT_TRUE(last.data_out.empty());  // CLOSE carries no data
        } else {
            // After a failed write the destination is deleted by its URL.
            ASSERT_EQ(last.data_out.size(), 256u);
            EXPECT_STREQ(reinterpret_cast<const char*>(last.data_out.data()), url);
        }
    }
}

TEST(urlsend, usage_missing_local_file_and_over_long_url_send_nothing) {
    dos_bench bench;
    bench.adapter = [](const dos_link_request&, std::vector<uint8_t>&) { return 1; };
    write_file(bench.files / "A.TXT", 10);
    struct {
        std::vector<std::string> argv;
        int exit_code;
        std::string out;
    } cases[] = {
        {{"urlsend"}, 1, "\nurlsend <fn> <N:url>\n"},
        {{"urlsend", "A.TXT"}, 1, "\nurlsend <fn> <N:url>\n"},
        {{"urlsend", "MISSING.TXT", url}, 3, "\nCould not open local file MISSING.TXT. Terminating.\n"},
        {{"urlsend", "A.TXT", "N:" + std::string(254, 'x')},
         1,
         "\nURL too long (at most 255 characters). Terminating.\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bench.run(urlsend_main, c.argv), c.exit_code);
        EXPECT_EQ(bench.pc.out, c.out);
        EXPECT_TRUE(bench.driver.trace.empty());
    }
    // 255 characters still fit, with the NUL in the last byte.
    EXPECT_EQ(bench.run(urlsend_main, {"urlsend", "A.TXT", "N:" + std::string(253, 'x')}), 0);
}

using urlsend_runtime = dos_runtime_test;

TEST_F(urlsend_runtime, copies_every_block_size_edge_byte_for_byte) {
    std::filesystem::create_directories(sd / "upload");
    // 255/256: the last count that fits one byte and the first that does not; 8,192: one whole block;
    // 20,000: 8,192 + 8,192 + 3,616. The last case copies a short file over the long one: it must not keep a tail.
    const struct {
        const char* destination;
        size_t bytes;
    } cases[] = {{"empty.bin", 0},    {"b255.bin", 255},  {"b256.bin", 256},
                 {"b8192.bin", 8192}, {"big.bin", 20000}, {"big.bin", 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes to " + c.destination);
        write_file(bench.files / "DATA.BIN", c.bytes);
        std::string target = std::string("N:SD://upload/") + c.destination;
        EXPECT_EQ(bench.run(urlsend_main, {"urlsend", "DATA.BIN", target}), URLSEND_COPIED) << bench.pc.out;
        std::filesystem::path copy = sd / "upload" / c.destination;
        ASSERT_TRUE(std::filesystem::exists(copy));
        EXPECT_TRUE(dos_test_file_bytes(copy) == patterned(c.bytes));
    }
}

TEST_F(urlsend_runtime, a_failed_write_leaves_no_partial_copy_on_the_share) {
    std::filesystem::create_directories(sd / "upload");
    write_file(bench.files / "DATA.BIN", 20000);
    for (int refused_packet : {0, 40}) {  // the first block, and one in the middle of the second
        SCOPED_TRACE(refused_packet);
        int writes = 0;
        interfere = [&](const dos_link_request& request) {
            return request.command == 'W' && writes++ == refused_packet ? 0 : 1;
        };
        EXPECT_EQ(bench.run(urlsend_main, {"urlsend", "DATA.BIN", "N:SD://upload/data.bin"}), URLSEND_WRITE_FAILED);
        EXPECT_NE(bench.pc.out.find("Write error. Terminating"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(sd / "upload" / "data.bin"));
    }
    // The unit is usable again afterwards: the next copy completes.
    interfere = nullptr;
    EXPECT_EQ(bench.run(urlsend_main, {"urlsend", "DATA.BIN", "N:SD://upload/data.bin"}), URLSEND_COPIED);
    EXPECT_TRUE(dos_test_file_bytes(sd / "upload" / "data.bin") == patterned(20000));
}

TEST_F(urlsend_runtime, copies_to_every_server_that_takes_files_and_reports_one_that_does_not) {
    test_servers::loopback_servers servers;
    servers.start();
    if (!servers.skip.empty()) GTEST_SKIP() << servers.skip;
    servers.set_environment();
    setenv("KORVANE_NET_STALL_SECONDS", "1", 1);
    std::string http = servers.http_url(), https = servers.https_url(), ftp = servers.ftp_url(),
                sftp = servers.sftp_url();
    const struct {
        const char* name;
        std::string url;  // the folder, with the login in it: urlsend has no login of its own
        std::filesystem::path folder;
    } destinations[] = {
        {"http", http, servers.http_root()},
        {"https", "HTTPS://ann:secret@" + https.substr(8), servers.http_root()},
        {"ftp", "FTP://ann:secret@" + ftp.substr(6), servers.ftp_root()},
        {"sftp", "SFTP://" + servers.ssh.user + "@" + sftp.substr(7), servers.sftp_root()},
    };
    for (const auto& d : destinations) {
        for (size_t bytes : {0, 255, 256, 8192, 20000}) {
            SCOPED_TRACE(std::string(d.name) + " " + std::to_string(bytes));
            write_file(bench.files / "DATA.BIN", bytes);
            EXPECT_EQ(bench.run(urlsend_main, {"urlsend", "DATA.BIN", "N:" + d.url + "copy.bin"}), URLSEND_COPIED)
                << bench.pc.out;
            EXPECT_TRUE(dos_test_file_bytes(d.folder / "copy.bin") == patterned(bytes));
        }
        std::filesystem::remove(d.folder / "copy.bin");
    }
    // A server that takes no bytes: the copy fails at its CLOSE, and nothing is left under the name.
    write_file(bench.files / "DATA.BIN", 20000);
    EXPECT_EQ(bench.run(urlsend_main, {"urlsend", "DATA.BIN", "N:" + http + "stall/copy.bin"}), URLSEND_WRITE_FAILED);
    EXPECT_NE(bench.pc.out.find("Write error. Terminating"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(servers.http_root() / "stall"));
    test_servers::loopback_servers::clear_environment();
    servers.stop();
}

}  // namespace
