// The built-in runtime's port choice and its texts: see korvane_ports.h.
//
// Checked against: tests/session/korvane_ports_test.cpp (choices against ports held by the test, texts) and
// tests/session/two_copies_test.cpp (two programs' sessions beside a third runtime holding the wanted ports).
#include "session/korvane_ports.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "adapter/net.h"
#include "session/session.h"

namespace {

// Turns a port setting into a usable loopback port and words the reason when the result is not the
// plain default. Parsed text gives a wanted port, the pick step tests it and reports through
// is_moved whether it had to move, and the text step combines wanted, used and moved for both
// ports into one explanation. The ports must be picked one after the other, because the second
// pick takes the first result as the port to avoid. Nothing is remembered here; the caller keeps
// the fallback ports.
constexpr int max_port = 65535;

// Why one port is what it is; "" when it is the default, used as it stands.
std::string port_reason(const char* variable, int wanted, int default_port, int used, int is_moved) {
    // Tested before the general is_moved check, since a clash is non-zero too and would otherwise
    // be worded as a port in use.
    if (is_moved == KORVANE_PORT_CLASHES)
        return std::string(variable) + " asks for " + std::to_string(wanted) + ", the adapter cartridge's port";
    if (is_moved) return std::to_string(wanted) + " is in use by another program";
    if (wanted == KORVANE_PORT_ANY) return std::string(variable) + "=0 asks for any free port";
    if (wanted != default_port || used != default_port) return std::string(variable) + " asks for " +
                                                               std::to_string(used);
    return "";
}

}  // namespace

int korvane_port_from_text(const char* name, const char* value, int default_port) {
    if (value == nullptr || value[0] == '\0') return default_port;
    long port = 0;
    size_t digits = 0;
    for (const char* c = value; *c != '\0'; ++c, ++digits) {
        // The cap of five digits keeps the sum at 99999 or less, so it cannot overflow; "65536"
        // passes here and fails the range check, while "000080" is refused for its length. The
        // cast matters because isdigit is undefined for negative char values.
        if (!std::isdigit(static_cast<unsigned char>(*c)) || digits >= 5) {
            port = -1;
            break;
        }
        port = port * 10 + (*c - '0');
    }
    if (port < 0 || port > max_port) {
        std::fprintf(stderr, "colecosession: %s=\"%s\" is not a port (0 for any free port, or 1-%d); using %d\n", name,
                     value, max_port, default_port);
        return default_port;
    }
    return static_cast<int>(port);
}

int korvane_port_pick(int wanted, int fallback, int avoid, int* is_moved) {
    *is_moved = 0;
    if (wanted != KORVANE_PORT_ANY) {
        if (wanted == avoid) {
            *is_moved = KORVANE_PORT_CLASHES;
        } else if (net_loopback_port_is_free(wanted)) {
            return wanted;
        } else {
            *is_moved = KORVANE_PORT_TAKEN;
        }
    }
    // Reached with any free port wanted, or with the wanted port refused. With wanted 11503 and
    // avoid 11503, is_moved is already KORVANE_PORT_CLASHES and stays so whichever port is
    // returned.
    if (fallback > 0 && fallback != wanted && fallback != avoid && net_loopback_port_is_free(fallback)) return fallback;
    return net_loopback_free_port(avoid);
}

void korvane_port_texts(const korvane_port_report* report, char* notice, size_t notice_size, char* log_line,
                        size_t log_line_size) {
    const std::string boip_why = port_reason(KORVANE_PORT_VARIABLE, report->boip_wanted, COLECOSESSION_BOIP_PORT,
                                             report->boip_used, report->boip_moved);
    const std::string web_why = port_reason(KORVANE_WEB_PORT_VARIABLE, report->web_wanted, COLECOSESSION_WEBUI_PORT,
                                            report->web_used, report->web_moved);
    if (boip_why.empty() && web_why.empty()) {
        // The size checks keep a zero-length buffer from being written; snprintf below does the
        // same by itself.
        if (notice_size > 0) notice[0] = '\0';
        if (log_line_size > 0) log_line[0] = '\0';
        return;
    }
    std::string why;
    if (report->boip_moved == KORVANE_PORT_TAKEN && report->web_moved == KORVANE_PORT_TAKEN) {
        why = std::to_string(report->boip_wanted) + " and " + std::to_string(report->web_wanted) +
              " are in use by another program";
    } else {
        // Two different reasons are joined, as in "11502 is in use by another program;
        // COLECO_KORVANE_WEB_PORT=0 asks for any free port".
        why = boip_why.empty() ? web_why : web_why.empty() ? boip_why : boip_why + "; " + web_why;
    }
    std::snprintf(notice, notice_size, "Korvane on ports %d and %d: %s", report->boip_used, report->web_used,
                  why.c_str());
    std::snprintf(log_line, log_line_size,
                  "colecosession: Korvane runtime on 127.0.0.1:%d (adapter cartridge) and http://127.0.0.1:%d/ (web "
                  "page): %s\n",
                  report->boip_used, report->web_used, why.c_str());
}
