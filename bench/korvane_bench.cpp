// Adapter round trips on loopback against the test peer: one KorvBus transaction through the transport, and one
// mailbox command from the console's hot reads to the painted reply. The argument is the reply payload in bytes
// (the transport reads replies one byte at a time, so their length matters).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "adapter/korvmail.h"
#include "adapter/korvtcp.h"
#include "support/korvbus_peer.h"

namespace {

uint8_t mailbox_image[32768];

const korvmail_port loopback_port = {
    [](uint16_t offset, uint8_t value) { mailbox_image[offset & 0x7FFF] = value; },
    korvtcp_active,
    korvtcp_transact,
    korvtcp_send_bare,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

std::vector<uint8_t> reply_payload(size_t length) {
    std::vector<uint8_t> payload(length);
    for (size_t i = 0; i < length; ++i)
        payload[i] = static_cast<uint8_t>(i);
    return payload;
}

void BM_TransportRoundTrip(benchmark::State& state) {
    korvbus_peer peer;
    peer.on(0x70, 0x01, korvbus_peer_script().reply(0x70, 0x06, reply_payload(state.range(0))));
    korvmail_init(&loopback_port);
    if (korvtcp_init(peer.endpoint().c_str()) != 0) {
        state.SkipWithError("no loopback link");
        return;
    }
    const uint8_t request[4] = {1, 2, 3, 4};
    for (auto _ : state) {
        korvbus_reply reply{};
        int status = korvtcp_transact(0x70, 0x01, nullptr, 0, request, sizeof request, 5000, &reply);
        if (status != KORVTCP_OK) {
            state.SkipWithError("transaction failed");
            break;
        }
        benchmark::DoNotOptimize(reply.payload_length);
    }
    korvtcp_close();
}
BENCHMARK(BM_TransportRoundTrip)->Arg(16)->Arg(1024)->UseRealTime()->Unit(benchmark::kMicrosecond);

void hot(uint16_t offset) {
    korvmail_read_hotspot(offset);
}

void BM_MailboxCommandToPaintedReply(benchmark::State& state) {
    korvbus_peer peer;
    peer.on(0x70, 0x21, korvbus_peer_script().reply(0x70, 0x06, reply_payload(state.range(0))));
    korvmail_init(&loopback_port);
    if (korvtcp_init(peer.endpoint().c_str()) != 0) {
        state.SkipWithError("no loopback link");
        return;
    }
    korvmail_paint();
    uint8_t sequence = 0;
    for (auto _ : state) {
        sequence = static_cast<uint8_t>(sequence == 255 ? 1 : sequence + 1);
        // The console side: empty the buffer, one 2-byte parameter, an 8-byte payload, registers 0-2, sequence.
        hot(0x7D05);
        hot(0x7E00);
        hot(0x7F02);
        hot(0x7F34);
        hot(0x7F12);
        for (uint8_t byte = 0; byte < 8; ++byte)
            hot(0x7F00 + byte);
        hot(0x7D00);
        hot(0x7E70);
        hot(0x7D01);
        hot(0x7E21);
        hot(0x7D02);
        hot(0x7E01);
        hot(0x7D10);
        hot(0x7E00 + sequence);
        if (mailbox_image[KORVMAIL_LAST_SEQUENCE] != sequence || mailbox_image[KORVMAIL_LAST_STATUS] != 0) {
            state.SkipWithError("reply not painted");
            break;
        }
    }
    korvtcp_close();
    korvmail_init(nullptr);
}
BENCHMARK(BM_MailboxCommandToPaintedReply)->Arg(16)->Arg(1024)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
