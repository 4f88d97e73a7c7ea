// urlsend as a host program on the simulated PC (see dos/dos_host.h for its environment).
#include "dos/dos_host.h"
#include "dos/urlsend/urlsend.h"

int main(int argc, char** argv) {
    return dos_host_run(urlsend_main, argc, argv);
}
