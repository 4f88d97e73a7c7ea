// Which loopback ports this copy's built-in Korvane runtime uses, and the words that tell the user why.
//
// Two copies of the program (two users, or one user with two homes) each start a runtime. The first one takes the
// well-known ports 11502 (bus-over-IP, which the adapter cartridge dials) and 11503 (the web page). A later copy that
// found them taken used to go on without a runtime while its cartridge still dialled 11502: the other copy's runtime
// answered, with the other user's SD folder. So before every start the session picks, for each of the two ports:
// the wanted port when it is free, else the port this session fell back to last time (a browser tab on the page
// stays valid across cartridge changes), else any free port the system offers. The two never coincide.
//
// Wanted ports come from the environment, read once when the session is created: COLECO_KORVANE_PORT (bus-over-IP)
// and COLECO_KORVANE_WEB_PORT (web page); unset or empty gives 11502 / 11503, 0 asks for any free port (tests use
// it, so they never touch the well-known ports), 1-65535 names a port. A value that is none of these is reported on
// the error stream and the default is used.
//
// When the ports used differ from the defaults, the session keeps two texts: a short notice for the window title and
// a line for the console log (and the error stream) that names the ports and says why.
#pragma once

#include <cstddef>

constexpr const char* KORVANE_PORT_VARIABLE = "COLECO_KORVANE_PORT";
constexpr const char* KORVANE_WEB_PORT_VARIABLE = "COLECO_KORVANE_WEB_PORT";
constexpr int KORVANE_PORT_ANY = 0;

// The wanted port from a variable's value (null or "" → default_port). A bad value prints
// "colecosession: NAME="VALUE" is not a port (0 for any free port, or 1-65535); using DEFAULT" and gives default_port.
int korvane_port_from_text(const char* name, const char* value, int default_port);

// Why a wanted port was not used.
enum korvane_port_move : int {
    KORVANE_PORT_KEPT = 0,      // used as wanted, or any free port was wanted
    KORVANE_PORT_TAKEN = 1,     // another program holds it
    KORVANE_PORT_CLASHES = 2,   // it is the port the other choice already took
};

// One port's choice: the wanted port, the port used at the last start that moved away from it (0: none), the port
// the other choice already took (0: none). → the port with *is_moved saying why it is not the wanted one, or -1.
int korvane_port_pick(int wanted, int fallback, int avoid, int* is_moved);

// What the two choices came to, for the texts.
struct korvane_port_report {
    int boip_wanted, boip_used, boip_moved;
    int web_wanted, web_used, web_moved;
};

// The title notice, e.g. "Korvane on ports 40123 and 40124: 11502 and 11503 are in use by another program", and the
// console-log line, e.g. "colecosession: Korvane runtime on 127.0.0.1:40123 (adapter cartridge) and
// http://127.0.0.1:40124/ (web page): ...\n". Both empty when the defaults were used as they are.
void korvane_port_texts(const korvane_port_report* report, char* notice, size_t notice_size, char* log_line,
                        size_t log_line_size);
