// Two copies of the program side by side, each with its own data folder, while a third program's runtime holds the
// ports both want (as a first copy holds 11502 and 11503 for everyone who starts later). Each copy is a real session
// in a process of its own (copy_program.cpp) started at the same moment. Each must run its own runtime on ports of its
// own: its CONFIG client, driven by a press of the fire button, lists only its own SD files, and its web page shows
// only its own files. Nothing may reach the third runtime.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "runtime/korvane_runtime.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// GET target from 127.0.0.1:port with the Host header the page expects; → the whole response, "" when unreachable.
std::string http_get(int port, const std::string& target) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string response;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\nConnection: close\r\n\r\n";
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            ssize_t got = 0;
            while ((got = recv(fd, buffer, sizeof buffer, 0)) > 0)
                response.append(buffer, static_cast<size_t>(got));
        }
    }
    close(fd);
    return response;
}

int port_of(const std::string& address_text) {
    const size_t colon = address_text.rfind(':');
    return colon == std::string::npos ? 0 : std::atoi(address_text.c_str() + colon + 1);
}

// One copy_program process: its folders (SD holds one file of its own) and its report.
class copy_process {
public:
    copy_process(const fs::path& root, const std::string& own_file) : root_(root), own_file_(own_file) {
        fs::create_directories(root_ / "data" / "korvane" / "SD");
        std::ofstream(root_ / "data" / "korvane" / "kvconfig.ini") << "[korvane]\n";
        std::ofstream(root_ / "data" / "korvane" / "SD" / own_file) << std::string(8192, '\x55');
    }
    ~copy_process() { finish(); }

    bool spawn() {
        int to_child[2], from_child[2];
        if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
        const std::string config = (root_ / "config").string(), data = (root_ / "data").string();
        const char* argv[] = {KZ_COPY_PROGRAM, config.c_str(), data.c_str(), KZ_RUNTIME_LIBRARY, nullptr};
        const int spawned = posix_spawn(&pid_, KZ_COPY_PROGRAM, &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(to_child[0]);
        close(from_child[1]);
        stdin_ = to_child[1];
        stdout_ = from_child[0];
        if (spawned != 0) pid_ = -1;
        return spawned == 0;
    }

    // Reads the report up to "screen-end" (or the program's end), at most until the deadline.
    void read_report(std::chrono::steady_clock::time_point deadline) {
        std::string text;
        char buffer[1024];
        while (text.find("screen-end\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd readable{stdout_, POLLIN, 0};
            if (poll(&readable, 1, 100) <= 0) continue;
            const ssize_t got = read(stdout_, buffer, sizeof buffer);
            if (got <= 0) break;
            text.append(buffer, static_cast<size_t>(got));
        }
        report = text;
        for (const char* key : {"endpoint ", "web ", "notice "}) {
            const size_t at = text.find(std::string("\n") + key) != std::string::npos
                                  ? text.find(std::string("\n") + key) + 1
                                  : (text.rfind(key, 0) == 0 ? 0 : std::string::npos);
            if (at == std::string::npos) continue;
            const size_t end = text.find('\n', at);
            fields[key] = text.substr(at + std::strlen(key), end - at - std::strlen(key));
        }
        const size_t begin = text.find("screen-begin\n"), end = text.find("screen-end\n");
        if (begin != std::string::npos && end != std::string::npos) screen = text.substr(begin + 13, end - begin - 13);
    }

    // Closes the program's input (it then stops its session) and collects its exit code.
    int finish() {
        if (stdin_ >= 0) close(stdin_);
        if (stdout_ >= 0) close(stdout_);
        stdin_ = stdout_ = -1;
        if (pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            pid_ = -1;
        }
        return exit_code_;
    }

    const std::string& own_file() const { return own_file_; }
    std::string report, screen;
    std::map<std::string, std::string> fields;

private:
    fs::path root_;
    std::string own_file_;
    pid_t pid_ = -1;
    int stdin_ = -1, stdout_ = -1;
    int exit_code_ = -1;
};

TEST(TwoCopies, EachCopyRunsItsOwnRuntimeAndSeesOnlyItsOwnFilesWhileAThirdHoldsTheWantedPorts) {
    char pattern[] = "/tmp/kz_two_copies_XXXXXX";
    const fs::path root = mkdtemp(pattern);

    // The third program: a runtime on the ports both copies want, serving an SD folder of its own.
    fs::create_directories(root / "stranger" / "SD");
    std::ofstream(root / "stranger" / "SD" / "stranger.rom") << std::string(8192, '\x55');
    const int wanted_boip = free_port(), wanted_web = free_port();
    setenv("KORVANE_WEBUI_BIND", ("127.0.0.1:" + std::to_string(wanted_web)).c_str(), 1);
    const std::string stranger_root = (root / "stranger").string();
    ASSERT_NE(korvane_desktop_start_runtime(stranger_root.c_str(), nullptr, nullptr, nullptr, wanted_boip), 0)
        << korvane_desktop_last_error_message();
    setenv("COLECO_KORVANE_PORT", std::to_string(wanted_boip).c_str(), 1);
    setenv("COLECO_KORVANE_WEB_PORT", std::to_string(wanted_web).c_str(), 1);
    unsetenv("COLECO_ROM_DIR");

    {
        copy_process alpha(root / "alpha", "alpha.rom"), bravo(root / "bravo", "bravo.rom");
        ASSERT_TRUE(alpha.spawn());
        ASSERT_TRUE(bravo.spawn());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        alpha.read_report(deadline);
        bravo.read_report(deadline);

        for (copy_process* copy : {&alpha, &bravo}) {
            SCOPED_TRACE(copy->own_file());
            const int boip = port_of(copy->fields["endpoint "]), web = port_of(copy->fields["web "]);
            ASSERT_GT(boip, 0) << copy->report;
            ASSERT_GT(web, 0) << copy->report;
            EXPECT_NE(boip, wanted_boip);
            EXPECT_NE(web, wanted_web);
            EXPECT_EQ(copy->fields["notice "], "Korvane on ports " + std::to_string(boip) + " and " +
                                                   std::to_string(web) + ": " + std::to_string(wanted_boip) + " and " +
                                                   std::to_string(wanted_web) + " are in use by another program");

            // The CONFIG client's listing of SD: this copy's file, no one else's.
            const std::string other = copy == &alpha ? "bravo.rom" : "alpha.rom";
            EXPECT_NE(upper(copy->screen).find(upper(copy->own_file())), std::string::npos) << copy->report;
            EXPECT_EQ(upper(copy->screen).find(upper(other)), std::string::npos) << copy->screen;
            EXPECT_EQ(upper(copy->screen).find("STRANGER"), std::string::npos) << copy->screen;

            // The web page at this copy's address: the same.
            const std::string status = http_get(web, "/api/status");
            EXPECT_NE(status.find("\"" + copy->own_file() + "\""), std::string::npos) << status;
            EXPECT_EQ(status.find(other), std::string::npos) << status;
            EXPECT_EQ(status.find("stranger.rom"), std::string::npos) << status;
        }
        EXPECT_NE(alpha.fields["endpoint "], bravo.fields["endpoint "]);
        EXPECT_NE(alpha.fields["web "], bravo.fields["web "]);
        EXPECT_EQ(alpha.finish(), 0) << alpha.report;
        EXPECT_EQ(bravo.finish(), 0) << bravo.report;
    }

    // The third runtime saw no connection from either copy.
    char log[8192] = {};
    korvane_desktop_copy_recent_log(log, sizeof log);
    EXPECT_EQ(std::strstr(log, "connection accepted"), nullptr) << log;
    korvane_desktop_stop_runtime();
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

}  // namespace
