// Host program runner for the DOS utilities (see dos_host.h).
#include "dos/dos_host.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "dos/dos_driver.h"

namespace {

// An unset variable and one set to an empty string are treated alike: both give the fallback.
std::string setting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

}  // namespace

int dos_host_run(dos_program_fn main, int argc, char** argv) {
    dos_pc pc;
    dos_pc_init(pc, setting("KZ_DOS_FILES", "."));
    std::string version = setting("KZ_DOS_VERSION", "5.00");
    pc.dos_major = static_cast<uint8_t>(std::atoi(version.c_str()));
    size_t dot = version.find('.');
    // The text after the dot is read as a decimal number, so "3.30" gives major 3 and minor 30,
    // while "5" without a dot gives minor 0.
    pc.dos_minor = static_cast<uint8_t>(dot == std::string::npos ? 0 : std::atoi(version.c_str() + dot + 1));
    pc.echo_to_host = true;
    pc.read_host_line = [](std::string& input) {
        std::string line;
        if (!std::getline(std::cin, line)) return false;
        // getline strips the line end, so the carriage return that the Enter key would give is put
        // back. An empty line therefore still delivers one key.
        input += line + "\r";
        return true;
    };

    dos_tcp_link tcp;
    dos_driver driver;
    bool connected = dos_tcp_link_open(tcp, setting("KZ_DOS_ADAPTER", "127.0.0.1:11502")) == 0;
    dos_driver_install(pc, driver, connected ? dos_tcp_link_as_link(tcp) : dos_link{});
    // Mapping has to follow the install, which starts the driver with no drives mapped.
    if (dos_driver_map_drives_text(driver, setting("KZ_DOS_DRIVES", "D:0")) != 0) {
        std::cerr << "KZ_DOS_DRIVES: expected a list such as D:0,E:1\n";
        return 1;
    }
    std::vector<std::string> arguments(argv, argv + argc);
    int code = dos_pc_run(pc, main, arguments);
    dos_tcp_link_close(tcp);
    return code;
}
