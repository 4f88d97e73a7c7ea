// The example session of docs/dos.md, run as written: one shell from the top of a tree whose build/ holds this
// build's tool programs, HOME in a scratch folder, and the real adapter runtime serving
// HOME/.local/share/korvane-zu-coleco/korvane (where the emulator keeps it) on a port free at run time instead of
// 11502. Each "$ " line is a command; the lines after it, up to the next command, are what it must print.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/korvane_runtime.h"
#include "tests/dos/runtime_fixture.h"

namespace {

namespace fs = std::filesystem;

struct example_step {
    std::string command;
    std::string expected;  // lines joined with "\n", each ending in one
};

// The first ```console block of the page.
std::vector<example_step> example_steps(const std::string& page) {
    std::vector<example_step> steps;
    std::istringstream lines(page);
    std::string line;
    bool inside = false;
    while (std::getline(lines, line)) {
        if (!inside) {
            inside = line == "```console";
            continue;
        }
        if (line == "```") break;
        if (line.rfind("$ ", 0) == 0) {
            steps.push_back({line.substr(2), ""});
        } else if (!steps.empty()) {
            steps.back().expected += line + "\n";
        }
    }
    return steps;
}

// Terminal output as a reader sees it: a carriage return ends a line, trailing blanks and empty lines do not show.
std::string as_seen(const std::string& output) {
    std::string seen, line;
    auto finish = [&] {
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        if (!line.empty()) seen += line + "\n";
        line.clear();
    };
    for (char c : output) {
        if (c == '\r' || c == '\n') {
            finish();
        } else {
            line += c;
        }
    }
    finish();
    return seen;
}

TEST(dos_docs, the_example_session_runs_as_written) {
    std::ifstream in(std::string(KZ_SOURCE_DIR) + "/docs/dos.md");
    ASSERT_TRUE(in) << "docs/dos.md";
    const std::vector<example_step> steps = example_steps(std::string(std::istreambuf_iterator<char>(in), {}));
    ASSERT_GE(steps.size(), 5u) << "no ```console block in docs/dos.md";

    char name[] = "/tmp/kz_dos_docs_XXXXXX";
    const fs::path home = mkdtemp(name);
    const fs::path root = home / ".local/share/korvane-zu-coleco/korvane";
    fs::create_directories(root / "SD");
    const int port = dos_test_free_port();
    setenv("KORVANE_WEBUI_BIND", ("127.0.0.1:" + std::to_string(dos_test_free_port())).c_str(), 1);
    ASSERT_NE(korvane_desktop_start_runtime(root.c_str(), nullptr, nullptr, nullptr, port), 0)
        << korvane_desktop_last_error_message();

    // "The top of the tree" is a folder whose build/ is this build's program folder. One shell runs the whole
    // session (a "cd" holds for the lines after it); a record separator after each command splits the output.
    const fs::path top = home / "tree";
    fs::create_directories(top);
    fs::create_directory_symlink(KZ_DOS_TOOLS_DIR, top / "build");
    std::string script = "cd '" + top.string() + "' || exit 1\n";
    for (const example_step& step : steps)
        script += step.command + " 2>&1\nprintf '\\036'\n";
    const fs::path script_file = home / "session.sh";
    std::ofstream(script_file) << script;
    const std::string environment =
        "HOME='" + home.string() + "' KZ_DOS_ADAPTER=127.0.0.1:" + std::to_string(port) + " ";
    FILE* shell = popen((environment + "/bin/sh " + script_file.string() + " 2>&1").c_str(), "r");
    ASSERT_NE(shell, nullptr);
    std::string output;
    char buffer[4096];
    while (size_t got = fread(buffer, 1, sizeof buffer, shell))
        output.append(buffer, got);
    const int status = pclose(shell);
    korvane_desktop_stop_runtime();

    std::vector<std::string> outputs;
    std::istringstream pieces(output);
    std::string piece;
    while (std::getline(pieces, piece, '\036'))
        outputs.push_back(piece);
    EXPECT_EQ(status, 0) << output;
    ASSERT_EQ(outputs.size(), steps.size()) << output;
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(as_seen(outputs[i]), steps[i].expected) << "$ " << steps[i].command;
    fs::remove_all(home);
}

}  // namespace
