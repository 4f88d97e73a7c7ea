// slotmount through the simulated PC: every message and exit code against a fake adapter, then list, mount, eject
// and mount all against the real adapter runtime over TCP.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "dos/korvane_client.h"
#include "dos/slotmount/slotmount.h"
#include "runtime/korvane_runtime.h"
#include "tests/dos/dos_fixture.h"

namespace {

// Runs slotmount_main inside a simulated PC and checks its text, its exit code and the requests it
// sends. One fixture answers those requests in-process from a prepared slot table and can refuse a
// chosen command, so that failures can be forced. The other starts the real runtime on a temporary
// directory, writes the slot table to it over TCP and reads it back to see what a run changed.
// Both build their tables with the same helper. With the real runtime the order matters: it must
// be up before the link opens, and the slots must be written before a test runs.
constexpr const char* usage =
    "Usage: slotmount [-options] [drive:...]\n  options:\n\ta: mount all\n\te: eject listed drives, forgetting the "
    "disk image path\n\tw: mount disk as read/write\n\tt N: show DOS drive letter for Korvane slot N\n";

// Each slot has a 38-byte record: host, mode, then the file name with its NUL, so a name may have
// at most 35 characters. Slot 3, for example, starts at byte 114.
std::vector<uint8_t> device_table(const std::vector<std::tuple<int, uint8_t, uint8_t, std::string>>& records) {
    std::vector<uint8_t> table(KV_DEVICE_TABLE_BYTES, 0);
    // A host byte of 0xFF marks an empty slot. Zero would not do, because 0 is a valid host
    // number.
    for (int slot = 0; slot < KV_DEVICE_SLOTS; ++slot)
        table[static_cast<size_t>(slot * 38)] = 0xFF;
    for (const auto& [slot, host, mode, file] : records) {
        uint8_t* record = table.data() + slot * 38;
        record[0] = host;
        record[1] = mode;
        std::memcpy(record + 2, file.c_str(), file.size() + 1);
    }
    return table;
}

// An empty params list skips the parameter check, while an empty list inside it demands a request
// without parameters.
struct slot_case {
    std::vector<std::string> args;
    int refused_command;  // the fake adapter refuses this command; -1 none
    std::string out, err;
    int exit_code;
    std::vector<int> commands;
    std::vector<std::vector<uint32_t>> params;  // parameters of each request, when checked
};

class slotmount_fake : public ::testing::Test {
protected:
    void SetUp() override {
        // Slot 2 is not listed and so stays empty. Mode 0x41 in slot 3 is shown with other marks
        // than mode 1, but still as R.
        table = device_table({{0, 0, 1, "autorun.img"}, {1, 2, 2, "games.dsk"}, {3, 1, 0x41, "x.dsk"}});
        // Drives count from 1 for A:, so 4 to 7 are D: to G:.
        for (auto [drive, slot] : {std::pair{4, 0}, {5, 1}, {6, 2}, {7, 3}})
            dos_driver_map_drive(bench.driver, drive, slot);
    }
    void refuse(int command) {
        // Capturing the fixture rather than a copy means the table is read when a request arrives.
        // Returning 0 refuses the request, 1 answers it.
        bench.adapter = [this, command](const dos_link_request& request, std::vector<uint8_t>& reply) {
            if (request.command == command) return 0;
            if (request.command == KV_CMD_READ_DEVICE_SLOTS) reply = table;
            return 1;
        };
    }
    dos_bench bench;
    std::vector<uint8_t> table;
};

TEST_F(slotmount_fake, messages_and_exit_codes) {
    const std::string mounted_d = "Mounted \"autorun.img\" on D:\n";
    // A mount reads the slots (0xF2), mounts the host found in the record (0xF9), then the slot
    // with its mode (0xF8). For "-w E:" that is slot 1 on host 2, so the parameters are {2} and
    // then {1, 2}. Usage errors send nothing, "-a" ignores listed drives, and a list of drives
    // ends at the first failure: after Q: fails, E: is not tried.
    const slot_case cases[] = {
        {{},
         -1,
         "\xC4\xFE\xC4 D: R 0:autorun.img\n\xC4\xFE\xC4 E: W 2:games.dsk\n    F: -- no disk selected --\n"
         "\x16\x16\x16 G: R 1:x.dsk\n",
         "",
         0,
         {0xF2},
         {}},
        {{"-t", "1"}, -1, "E:\n", "", 0, {0xF2}, {}},
        {{"-t", "9"}, -1, "No DOS drive mapped to Korvane slot 9\n", "", 0, {0xF2}, {}},
        {{"-a"}, -1, "", "", 0, {0xF2, 0xD7}, {{}, {}}},
        {{"-aw", "D:"}, -1, "", "", 0, {0xF2, 0xD7}, {}},
        {{"-a"}, 0xD7, "", "", 0, {0xF2, 0xD7}, {}},  // the result of MOUNT ALL is not examined
        {{"-x"}, -1, "", std::string("Bad flag: x\n") + usage, 1, {}, {}},
        {{"-ax", "D:"}, -1, "", std::string("Bad flag: x\n") + usage, 1, {}, {}},
        {{"--"}, -1, "", usage, 1, {}, {}},
        {{"-t"}, -1, "", usage, 1, {}, {}},
        {{"d:"}, -1, mounted_d, "", 0, {0xF2, 0xF9, 0xF8}, {{}, {0}, {0, 1}}},
        {{"-w", "E:"}, -1, "Mounted \"games.dsk\" on E:\n", "", 0, {0xF2, 0xF9, 0xF8}, {{}, {2}, {1, 2}}},
        {{"F:"}, -1, "No disk selected on drive F:\n", "", 1, {0xF2}, {}},
        {{"-e", "F:"}, -1, "Ejected F:\n", "", 0, {0xF2, 0xE9}, {{}, {2}}},
        {{"-e", "D:"}, 0xE9, "Failed to eject D:\n", "", 1, {0xF2, 0xE9}, {}},
        {{"1:"}, -1, "Invalid drive letter: 1:\n", "", 1, {0xF2}, {}},
        {{"Q:"}, -1, "Drive Q: is not a Korvane drive\n", "", 1, {0xF2}, {}},
        {{"D:", "Q:", "E:"}, -1, mounted_d + "Drive Q: is not a Korvane drive\n", "", 1, {0xF2, 0xF9, 0xF8}, {}},
        {{"D:"}, 0xF2, "Unable to read device slots\n", "", 1, {0xF2}, {}},
        {{"-t", "0"}, 0xF2, "Unable to read device slots\n", "", 1, {0xF2}, {}},
        {{"D:"}, 0xF9, "Failed to mount host for D:\n", "", 1, {0xF2, 0xF9}, {}},
        {{"D:"}, 0xF8, "Failed to mount drive D:\n", "", 1, {0xF2, 0xF9, 0xF8}, {}},
    };
    // One bench serves all the cases, so the exact comparisons rely on each run starting with
    // empty output and an empty trace.
    for (const slot_case& c : cases) {
        std::string label;
        for (const auto& arg : c.args)
            label += arg + " ";
        SCOPED_TRACE(label + "refusing " + std::to_string(c.refused_command));
        refuse(c.refused_command);
        std::vector<std::string> argv{"slotmount"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(bench.run(slotmount_main, argv), c.exit_code);
        EXPECT_EQ(bench.pc.out, c.out);
        EXPECT_EQ(bench.pc.err, c.err);
        EXPECT_EQ(bench.commands(), c.commands);
        // The second bound keeps the index inside a trace that is too short; the comparison of
        // commands has already reported that.
        for (size_t i = 0; i < c.params.size() && i < bench.driver.trace.size(); ++i) {
            std::vector<uint32_t> got;
            for (const auto& param : bench.driver.trace[i].params) {
                EXPECT_EQ(param.size, 1);
                got.push_back(param.value);
            }
            EXPECT_EQ(got, c.params[i]) << "request " << i;
        }
    }
}

// A drive mapped to -1 belongs to no slot. Finding no drive is not an error, so both runs exit
// with 0.
TEST_F(slotmount_fake, no_driver_drives_lists_nothing_and_a_missing_driver_cannot_read_slots) {
    refuse(-1);
    for (int drive = 1; drive <= 26; ++drive)
        dos_driver_map_drive(bench.driver, drive, -1);
    EXPECT_EQ(bench.run(slotmount_main, {"slotmount"}), 0);
    EXPECT_EQ(bench.pc.out, "");
    EXPECT_EQ(bench.run(slotmount_main, {"slotmount", "-t", "0"}), 0);
    EXPECT_EQ(bench.pc.out, "No DOS drive mapped to Korvane slot 0\n");

    // No drive is mapped at this point, yet the run fails, because the slots are read whether or
    // not there is a drive to show.
    bench.adapter = nullptr;  // the adapter does not answer
    EXPECT_EQ(bench.run(slotmount_main, {"slotmount"}), 1);
    EXPECT_EQ(bench.pc.out, "Unable to read device slots\n");
}

// --- Against the real runtime ---

int free_port() {
    // The port in the address is left at 0, so the system picks a free one and getsockname reads
    // it back. The socket is closed so that the runtime can bind the same port.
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

class slotmount_runtime : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/kz_dos_runtime_XXXXXX";
        root = mkdtemp(name);
        std::filesystem::create_directories(root / "SD");
        std::ofstream(root / "SD" / "work.dsk") << "disk";
        std::ofstream(root / "SD" / "tools.dsk") << "disk";
        int port = free_port();
        // The web page too gets a free port: 11503 may belong to a copy of the program running beside the tests.
        setenv("KORVANE_WEBUI_BIND", ("127.0.0.1:" + std::to_string(free_port())).c_str(), 1);
        // The two calls report success in opposite ways: the runtime start returns nonzero, the
        // link open returns 0.
        ASSERT_NE(korvane_desktop_start_runtime(root.c_str(), nullptr, nullptr, nullptr, port), 0)
            << korvane_desktop_last_error_message();
        ASSERT_EQ(dos_tcp_link_open(tcp, "127.0.0.1:" + std::to_string(port)), 0);
        // From here on the bench's driver sends its requests through the TCP link.
        dos_driver_install(bench.pc, bench.driver, dos_tcp_link_as_link(tcp));
        dos_driver_map_drives_text(bench.driver, "D:0,E:1,F:2");
        // The slots as the adapter's web page would set them: D: work.dsk read-only, E: tools.dsk, F: empty.
        auto table = device_table({{0, 0, 1, "work.dsk"}, {1, 0, 1, "tools.dsk"}});
        dos_link_request write{0x70, 0xF1, {}, 0, table.data(), table.size()};
        uint8_t in[400];
        size_t got = 0;
        ASSERT_EQ(dos_tcp_link_as_link(tcp).transact(&tcp, write, in, sizeof in, &got), 1);
    }
    // The runtime keeps its saved state in this tree, so it is stopped before the tree is removed.
    void TearDown() override {
        dos_tcp_link_close(tcp);
        korvane_desktop_stop_runtime();
        std::filesystem::remove_all(root);
    }
    // The runtime's record of a slot: (host, mode).
    std::pair<int, int> runtime_slot(int slot) {
        // The request goes straight to the link and not through the bench's driver, so reading a
        // slot leaves the trace of the last run as it was.
        dos_link_request read{0x70, 0xF2, {}, 0, nullptr, 0};
        uint8_t in[400];
        size_t got = 0;
        EXPECT_EQ(dos_tcp_link_as_link(tcp).transact(&tcp, read, in, sizeof in, &got), 1);
        // 304 bytes are 8 records of 38, so slots 0 to 7 can be read.
        EXPECT_EQ(got, 304u);
        return {in[slot * 38], in[slot * 38 + 1]};
    }

    dos_bench bench;
    dos_tcp_link tcp;
    std::filesystem::path root;
};

TEST_F(slotmount_runtime, lists_mounts_ejects_and_mounts_all) {
    EXPECT_EQ(bench.run(slotmount_main, {"slotmount"}), 0);
    EXPECT_EQ(bench.pc.out,
              "\xC4\xFE\xC4 D: R 0:work.dsk\n\xC4\xFE\xC4 E: R 0:tools.dsk\n    F: -- no disk selected --\n");

    EXPECT_EQ(bench.run(slotmount_main, {"slotmount", "-w", "E:"}), 0);
    EXPECT_EQ(bench.pc.out, "Mounted \"tools.dsk\" on E:\n");
    EXPECT_EQ(runtime_slot(1), std::make_pair(0, 2));  // the runtime now holds it read-write
    // Without -w the same drive is mounted again as read-only, so the mode goes from 2 back to 1.
    EXPECT_EQ(bench.run(slotmount_main, {"slotmount", "E:"}), 0);
    EXPECT_EQ(runtime_slot(1), std::make_pair(0, 1));
    EXPECT_EQ(bench.run(slotmount_main, {"slotmount"}), 0);
    EXPECT_NE(bench.pc.out.find(" E: R 0:tools.dsk\n"), std::string::npos);

    // F: has no disk, and ejecting it still succeeds.
    EXPECT_EQ(bench.run(slotmount_main, {"slotmount", "-e", "D:", "F:"}), 0);
    EXPECT_EQ(bench.pc.out, "Ejected D:\nEjected F:\n");
    EXPECT_EQ(bench.driver.trace.back().result, DOS_RESULT_COMPLETE);

    EXPECT_EQ(bench.run(slotmount_main, {"slotmount", "-a"}), 0);
    // This stops the test on a mismatch, so the next line can rely on a last trace entry.
    ASSERT_EQ(bench.commands(), (std::vector<int>{0xF2, 0xD7}));
    EXPECT_EQ(bench.driver.trace.back().result, DOS_RESULT_COMPLETE);

    EXPECT_EQ(bench.run(slotmount_main, {"slotmount", "-t", "1"}), 0);
    EXPECT_EQ(bench.pc.out, "E:\n");
}

TEST_F(slotmount_runtime, ejecting_forgets_the_disk_image_for_good) {
    EXPECT_EQ(bench.run(slotmount_main, {"slotmount", "-e", "D:"}), 0);
    // An ejected slot has both host 0xFF and mode 0.
    EXPECT_EQ(runtime_slot(0), std::make_pair(0xFF, 0));
    EXPECT_EQ(runtime_slot(1), std::make_pair(0, 1));  // the other slots stay as they were
    EXPECT_EQ(bench.run(slotmount_main, {"slotmount", "D:"}), 1);
    EXPECT_EQ(bench.pc.out, "No disk selected on drive D:\n");

    // The runtime saved it: after a restart over the same tree the slot is still empty.
    dos_tcp_link_close(tcp);
    korvane_desktop_stop_runtime();
    int port = free_port();
    ASSERT_NE(korvane_desktop_start_runtime(root.c_str(), nullptr, nullptr, nullptr, port), 0)
        << korvane_desktop_last_error_message();
    // The driver's link refers to this same tcp object, so reopening it is enough to reach the
    // restarted runtime; the driver is not installed again.
    ASSERT_EQ(dos_tcp_link_open(tcp, "127.0.0.1:" + std::to_string(port)), 0);
    EXPECT_EQ(bench.run(slotmount_main, {"slotmount"}), 0);
    EXPECT_EQ(bench.pc.out,
              "    D: -- no disk selected --\n\xC4\xFE\xC4 E: R 0:tools.dsk\n    F: -- no disk selected --\n");
}

TEST_F(slotmount_runtime, refusals_of_the_runtime_are_failures) {
    std::filesystem::remove(root / "SD" / "work.dsk");
    // The slot still names the removed file, so the host mounts and only the drive mount is
    // refused. E: has its image, but the run ends at D: and prints nothing for it.
    EXPECT_EQ(bench.run(slotmount_main, {"slotmount", "D:", "E:"}), 1);
    EXPECT_EQ(bench.pc.out, "Failed to mount drive D:\n");
    EXPECT_EQ(bench.run(slotmount_main, {"slotmount", "-a"}), 0);  // refused by the runtime, not examined
    EXPECT_EQ(bench.driver.trace.back().result, 0);
    // This failure comes from slotmount itself, which finds the slot empty in the table.
    EXPECT_EQ(bench.run(slotmount_main, {"slotmount", "F:"}), 1);
    EXPECT_EQ(bench.pc.out, "No disk selected on drive F:\n");
}

}  // namespace
