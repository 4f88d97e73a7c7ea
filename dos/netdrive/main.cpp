// netdrive as a host program on the simulated PC (see dos/dos_host.h for its environment). The resident redirector
// ends with the simulation; the host program shows the installation messages, prompts and exit codes.
#include "dos/dos_host.h"
#include "dos/netdrive/netdrive.h"

int main(int argc, char** argv) {
    return dos_host_run(netdrive_main, argc, argv);
}
