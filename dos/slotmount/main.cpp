// slotmount as a host program on the simulated PC (see dos/dos_host.h for its environment).
#include "dos/dos_host.h"
#include "dos/slotmount/slotmount.h"

int main(int argc, char** argv) {
    return dos_host_run(slotmount_main, argc, argv);
}
