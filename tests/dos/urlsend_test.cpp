// urlsend through the simulated PC: usage, the destination that does not open, empty and multi-block files with the
// progress line, a write refused mid-way, and the blocks arriving at a KorvBus peer over TCP in packets.
#include <fstream>

#include "dos/korvane_client.h"
#include "dos/urlsend/urlsend.h"
#include "tests/dos/dos_fixture.h"
#include "tests/support/korvbus_peer.h"

namespace {

constexpr const char* url = "N:TNFS://server/upload.bin";

void write_file(const std::filesystem::path& path, size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < bytes; ++i)
        out.put(static_cast<char>(i * 7 + 3));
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
         {'O', 'W', 'W', 'C'},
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
            // The count travels as the parameter word, DL first.
            ASSERT_EQ(entry.params.size(), 2u);
            EXPECT_EQ(entry.params[0].value | entry.params[1].value << 8, entry.data_out.size());
        }
        EXPECT_EQ(write_lengths, c.write_lengths);
        const auto& open = bench.driver.trace.front();
        EXPECT_EQ(open.params[0].value, 8u);  // write
        EXPECT_EQ(open.params[1].value, 0u);
        ASSERT_EQ(open.data_out.size(), 256u);
        EXPECT_STREQ(reinterpret_cast<const char*>(open.data_out.data()), url);
        EXPECT_TRUE(bench.driver.trace.back().data_out.empty());  // CLOSE carries no data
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

TEST(urlsend, blocks_reach_the_adapter_over_tcp_in_packets_with_their_own_counts) {
    korvbus_peer peer;
    peer.on(0x71, KORVBUS_PEER_ANY, korvbus_peer_script().reply(0x70, 0x06));
    dos_bench bench;
    dos_tcp_link tcp;
    ASSERT_EQ(dos_tcp_link_open(tcp, peer.endpoint()), 0);
    dos_driver_install(bench.pc, bench.driver, dos_tcp_link_as_link(tcp));
    write_file(bench.files / "DATA.BIN", 20000);
    EXPECT_EQ(bench.run(urlsend_main, {"urlsend", "DATA.BIN", url}), 0);
    dos_tcp_link_close(tcp);

    std::vector<uint8_t> arrived;
    std::ifstream in(bench.files / "DATA.BIN", std::ios::binary);
    std::vector<uint8_t> expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto packets = peer.received();
    ASSERT_GE(packets.size(), 3u);
    EXPECT_EQ(packets.front().command, 'O');
    EXPECT_EQ(packets.back().command, 'C');
    for (const auto& packet : packets) {
        ASSERT_TRUE(packet.is_valid);
        if (packet.command != 'W') continue;
        ASSERT_EQ(packet.params.size(), 2u);
        EXPECT_EQ(packet.params[0].value | packet.params[1].value << 8, packet.payload.size());
        EXPECT_LE(packet.payload.size(), static_cast<size_t>(DOS_DRIVER_CHUNK_BYTES));
        arrived.insert(arrived.end(), packet.payload.begin(), packet.payload.end());
    }
    EXPECT_EQ(arrived, expected);
}

}  // namespace
