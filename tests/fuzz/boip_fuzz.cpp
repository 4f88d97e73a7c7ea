// Fuzz target for the bus-over-IP link's receive parser: what a hostile or broken peer sends while a request is in
// progress. The first byte picks the request state (1-9), the second the device and the DCB's length field; the rest
// arrives from the "peer" in chunks whose sizes come from the input too. The parser must stay inside its receive
// buffer and the machine's RAM whatever arrives.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/boip.h"
#include "core/machine_internal.h"

namespace {

boip_link* link_under_test() {
    // No socket: the parser's replies (CLR, RECEIVE resends) go nowhere, which is what the parser expects of a link
    // whose peer has gone.
    static boip_link* link = [] {
        auto* made = static_cast<boip_link*>(std::calloc(1, sizeof(boip_link)));
        made->listen_socket = core_net::NET_NO_SOCKET;
        made->connection = core_net::NET_NO_SOCKET;
        return made;
    }();
    return link;
}

uint64_t fixed_clock(void*) {
    return 1000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static adamcore* machine = static_cast<adamcore*>(std::calloc(1, sizeof(adamcore)));
    boip_link* link = link_under_test();
    std::memset(link->rx, 0, sizeof link->rx);
    link->rx_fill = 0;
    link->machine = machine;
    link->state = 1 + data[0] % 9;
    link->device = data[1] & 0x0F;
    link->dcb_address = 0xFFF0;  // the DCB's fields wrap around the top of RAM, as a guest can place them
    machine->ram[static_cast<uint16_t>(link->dcb_address + 3)] = data[2];
    machine->ram[static_cast<uint16_t>(link->dcb_address + 4)] = data[2] & 0x07;
    boip_set_clock(link, fixed_clock, nullptr);
    size_t at = 3;
    while (at < size) {
        size_t chunk = 1 + data[at] % 64;
        ++at;
        if (chunk > size - at) chunk = size - at;
        boip_receive(link, data + at, static_cast<int>(chunk));
        at += chunk;
    }
    return 0;
}
