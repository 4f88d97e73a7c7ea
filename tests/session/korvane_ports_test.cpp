// The built-in runtime's port choice against ports this test holds, the variables that ask for ports, and the texts
// that tell the user why the runtime is not on 11502/11503. The session's use of them, with the real runtime, is in
// session_test.cpp; two programs side by side in two_copies_test.cpp.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "session/korvane_ports.h"

namespace {

// A loopback listener on a port the system chose: a port someone else holds.
struct held_port {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    held_port() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 1) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port = ntohs(address.sin_port);
    }
    ~held_port() { close(fd); }
};

// A port that was free a moment ago (nobody holds it now).
int released_port() {
    held_port probe;
    return probe.port;
}

TEST(KorvanePorts, VariablesGiveThePortTheDefaultOrAnyAndBadValuesSayWhy) {
    struct row {
        const char* value;
        int port;
        bool complains;
    };
    const row rows[] = {
        {nullptr, 11502, false}, {"", 11502, false},      {"0", 0, false},         {"40000", 40000, false},
        {"65535", 65535, false}, {"65536", 11502, true},  {"-1", 11502, true},     {"12ab", 11502, true},
        {" 80", 11502, true},    {"999999", 11502, true}, {"0000080", 11502, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.value ? r.value : "(unset)");
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(korvane_port_from_text("COLECO_KORVANE_PORT", r.value, 11502), r.port);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        if (r.complains) {
            EXPECT_EQ(printed, std::string("colecosession: COLECO_KORVANE_PORT=\"") + r.value +
                                   "\" is not a port (0 for any free port, or 1-65535); using 11502\n");
        } else {
            EXPECT_EQ(printed, "");
        }
    }
}

TEST(KorvanePorts, PickKeepsAFreeWantedPortElseTheLastFallbackElseAnyFreeOne) {
    held_port taken, fallback_taken;
    const int free_wanted = released_port(), free_fallback = released_port();
    int moved = -1;

    EXPECT_EQ(korvane_port_pick(free_wanted, 0, 0, &moved), free_wanted);
    EXPECT_EQ(moved, KORVANE_PORT_KEPT);

    EXPECT_EQ(korvane_port_pick(taken.port, free_fallback, 0, &moved), free_fallback);
    EXPECT_EQ(moved, KORVANE_PORT_TAKEN);

    const int any = korvane_port_pick(taken.port, fallback_taken.port, 0, &moved);
    EXPECT_GT(any, 0);
    EXPECT_NE(any, taken.port);
    EXPECT_NE(any, fallback_taken.port);
    EXPECT_EQ(moved, KORVANE_PORT_TAKEN);

    // The web page may not take the adapter's port, even when both variables name it.
    const int web = korvane_port_pick(free_wanted, 0, free_wanted, &moved);
    EXPECT_NE(web, free_wanted);
    EXPECT_GT(web, 0);
    EXPECT_EQ(moved, KORVANE_PORT_CLASHES);

    // Any free port: never the one to avoid, and not "moved".
    for (int i = 0; i < 20; ++i) {
        const int chosen = korvane_port_pick(KORVANE_PORT_ANY, 0, any, &moved);
        EXPECT_NE(chosen, any);
        EXPECT_EQ(moved, KORVANE_PORT_KEPT);
    }
}

TEST(KorvanePorts, TextsNameThePortsAndSayWhy) {
    struct row {
        korvane_port_report report;
        const char* notice;
        const char* why_in_log;
    };
    const row rows[] = {
        {{11502, 11502, 0, 11503, 11503, 0}, "", nullptr},
        {{11502, 40001, 1, 11503, 40002, 1},
         "Korvane on ports 40001 and 40002: 11502 and 11503 are in use by another program",
         "11502 and 11503 are in use by another program"},
        {{11502, 40001, 1, 11503, 11503, 0}, "Korvane on ports 40001 and 11503: 11502 is in use by another program",
         "11502 is in use by another program"},
        {{11502, 11502, 0, 11503, 40002, 1}, "Korvane on ports 11502 and 40002: 11503 is in use by another program",
         "11503 is in use by another program"},
        {{0, 40001, 0, 0, 40002, 0},
         "Korvane on ports 40001 and 40002: COLECO_KORVANE_PORT=0 asks for any free port; COLECO_KORVANE_WEB_PORT=0 "
         "asks for any free port",
         nullptr},
        {{12000, 12000, 0, 12000, 40002, 2},
         "Korvane on ports 12000 and 40002: COLECO_KORVANE_PORT asks for 12000; COLECO_KORVANE_WEB_PORT asks for "
         "12000, the adapter cartridge's port",
         nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.notice);
        char notice[256] = "stale", log[256] = "stale";
        korvane_port_texts(&r.report, notice, sizeof notice, log, sizeof log);
        EXPECT_STREQ(notice, r.notice);
        if (r.notice[0] == '\0') {
            EXPECT_STREQ(log, "");
            continue;
        }
        const std::string expected_start = "colecosession: Korvane runtime on 127.0.0.1:" +
                                            std::to_string(r.report.boip_used) + " (adapter cartridge) and http://127.0.0.1:" +
                                            std::to_string(r.report.web_used) + "/ (web page): ";
        EXPECT_EQ(std::string(log).rfind(expected_start, 0), 0u) << log;
        if (r.why_in_log) {
            EXPECT_EQ(std::string(log), expected_start + r.why_in_log + "\n");
        }
    }
}

}  // namespace
