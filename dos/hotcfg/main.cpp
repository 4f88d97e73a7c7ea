// hotcfg as a host program on the simulated PC (see dos/dos_host.h for its environment). The resident part ends with
// the simulation; the host program shows the install and uninstall messages and exit codes.
#include "dos/dos_host.h"
#include "dos/hotcfg/hotcfg.h"

int main(int argc, char** argv) {
    return dos_host_run(hotcfg_main, argc, argv);
}
