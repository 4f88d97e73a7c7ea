// The adapter status text and the packet trace as the debugger console shows them: the mailbox test cartridge behind
// the adapter cartridge device runs its two transactions against the loopback KorvBus peer, the debugger's tap
// traces them, and the status text names the link, what is served, the mailbox's bytes and the counters. Also the
// texts without a cartridge device, the trace's clear, and the video command's hook.
#include "debugger/korvane_status.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "adapter/korvane_cart.h"
#include "core/adamcore.h"
#include "debugger/console.h"
#include "debugger/reports.h"
#include "debugger/video_text.h"
#include "guest/guest_images.h"
#include "support/korvbus_peer.h"

namespace {

constexpr uint16_t mailbox_results = 0x7200;
constexpr uint8_t progress_no_image = 0xA2;  // both transactions done (guest/tests/mailbox/mailbox.c)

std::string console(colecodebug* dbg, const char* line) {
    static char out[16384];
    colecodebug_command(dbg, line, out, sizeof out);
    return out;
}

int adapter_source(void* user, colecodebug_cart_device* out) {
    out->is_adapter = 1;
    coleco_cart_get_info(static_cast<const coleco_cart*>(user), &out->info);
    return 1;
}

struct cart_deleter {
    void operator()(coleco_cart* cart) const { coleco_cart_destroy(cart); }
};
struct machine_deleter {
    void operator()(adamcore* machine) const {
        adamcore_set_cart_ops(machine, nullptr, nullptr);
        adamcore_destroy(machine);
    }
};
struct debugger_deleter {
    void operator()(colecodebug* dbg) const {
        coleco_cart_set_trace(nullptr, nullptr);
        colecodebug_destroy(dbg);
    }
};

TEST(KorvaneStatus, MailboxTransactionsTracedAndReported) {
    const kz_guest_image* boot = kz_guest_image_find("openboot");
    const kz_guest_image* mailbox = kz_guest_image_find("mailbox");
    ASSERT_TRUE(boot && mailbox);
    korvbus_peer peer;
    peer.on(0x70, 0xE2, korvbus_peer_script().reply(0x70, 0x06, {'O', 'K'}));
    peer.on(0x70, 0xF8, korvbus_peer_script().reply(0x70, 0x15));
    std::unique_ptr<coleco_cart, cart_deleter> cart(
        coleco_cart_create(mailbox->data, mailbox->size, peer.endpoint().c_str()));
    adamcore_config config{};
    config.bios_data = boot->data;
    config.machine_kind = 1;
    std::unique_ptr<adamcore, machine_deleter> machine(adamcore_create(&config));
    ASSERT_TRUE(cart && machine);
    adamcore_set_cart_ops(machine.get(), coleco_cart_ops(), cart.get());
    // The status and the trace need no stopped machine: this test runs the frames itself, without attaching.
    std::unique_ptr<colecodebug, debugger_deleter> dbg(colecodebug_create());
    colecodebug_set_cart_source(dbg.get(), adapter_source, cart.get());
    coleco_cart_set_trace(korv_tap, dbg.get());
    int frames = 0;
    while (adamcore_peek(machine.get(), mailbox_results) != progress_no_image && frames++ < 120)
        adamcore_run_frame(machine.get());
    ASSERT_EQ(adamcore_peek(machine.get(), mailbox_results), progress_no_image);

    korvtrace_entry entries[8];
    ASSERT_EQ(colecodebug_korvane_trace(dbg.get(), entries, 8), 4);
    EXPECT_EQ(entries[0].from_adapter, 0);
    EXPECT_EQ(entries[0].command, 0xE2);
    EXPECT_EQ(entries[1].from_adapter, 1);
    EXPECT_EQ(entries[3].command, 0x15);
    const std::string status = console(dbg.get(), "korvane");
    EXPECT_EQ(status.substr(0, status.find("\nSince")), "Link       " + peer.endpoint() +
                                                            ", up\n"
                                                            "Serving    flat, 32768 bytes\n"
                                                            "Staged     nothing\n"
                                                            "Mailbox    live\n"
                                                            "ACKSEQ     2B\n"
                                                            "Status     01 link\n"
                                                            "Last reply NAK, 0 bytes, ok\n"
                                                            "Boot       idle\n");
    const std::string counters = status.substr(status.find("\nSince"));
    EXPECT_NE(counters.find("Sent       2 packets, "), std::string::npos) << counters;
    EXPECT_NE(counters.find("Received   2 packets, "), std::string::npos) << counters;

    const std::string trace = console(dbg.get(), "korvane trace 2");
    EXPECT_EQ(trace.find("ColecoVision \u2192 Korvane 70 F8 MOUNT IMAGE ("), 0u) << trace;
    EXPECT_NE(trace.find("\nKorvane \u2192 ColecoVision 70 15 NAK ("), std::string::npos) << trace;
    EXPECT_EQ(console(dbg.get(), "korvane clear"), "trace cleared\n");
    EXPECT_EQ(console(dbg.get(), "korvane trace"), "(no KorvBus packets since the trace was cleared)\n");
    const std::string cleared = console(dbg.get(), "korvane");
    EXPECT_NE(cleared.find("Sent       0 packets, 0 bytes\nReceived   0 packets, 0 bytes\n"), std::string::npos);
    EXPECT_NE(cleared.find("ACKSEQ     2B\n"), std::string::npos);  // the clear empties the trace, not the mailbox
}

TEST(KorvaneStatus, WithoutADeviceAndBadArguments) {
    std::unique_ptr<colecodebug, debugger_deleter> dbg(colecodebug_create());
    EXPECT_EQ(console(dbg.get(), "korvane"),
              "No cartridge: the machine is off,\nor Korvane is off.\n"
              "\nSince the trace was cleared\n"
              "Sent       0 packets, 0 bytes\n"
              "Received   0 packets, 0 bytes\n");
    EXPECT_EQ(console(dbg.get(), "korvane trace nosuch"), "error: unknown name 'nosuch'\n");
    EXPECT_EQ(console(dbg.get(), "korvane bogus"), "usage: korvane [trace [n] | clear]\n");
    EXPECT_EQ(console(dbg.get(), "korvane clear now"), "usage: korvane [trace [n] | clear]\n");
    // A frame fed through the tap by hand counts the way the cartridge's do.
    const uint8_t frame[] = {0xC0, 0x70, 0x53, 0x00, 0x00, 0x00, 0x00, 0xC0};
    korv_tap(dbg.get(), KORVTRACE_SENT, frame, sizeof frame);
    EXPECT_NE(console(dbg.get(), "korvane").find("Sent       1 packets, 6 bytes\n"), std::string::npos);
}

int video_text_for_tests(colecodebug*, const char* section, char* buf, size_t size) {
    if (section[0] == '\0') return 0;  // nothing to say: the console answers as if there were no provider
    return std::snprintf(buf, size, "section '%s'\n", section);
}

TEST(KorvaneStatus, VideoCommandAsksTheRegisteredProvider) {
    std::unique_ptr<colecodebug, debugger_deleter> dbg(colecodebug_create());
    // The video inspector answers from the start; with every provider taken out the console says so.
    const colecodebug_video_text_fn inspector = colecodebug_video_text_hook();
    ASSERT_NE(inspector, nullptr);
    EXPECT_NE(console(dbg.get(), "video"), "no video state yet\n");
    colecodebug_set_video_text(nullptr);
    EXPECT_EQ(console(dbg.get(), "video sprites"), "no video state yet\n");
    colecodebug_set_video_text(video_text_for_tests);
    EXPECT_EQ(console(dbg.get(), "video sprites"), "section 'sprites'\n");
    EXPECT_EQ(console(dbg.get(), "video"), "no video state yet\n");
    colecodebug_set_video_text(nullptr);
    EXPECT_EQ(console(dbg.get(), "video sprites"), "no video state yet\n");
    colecodebug_set_video_text(inspector);
}

}  // namespace
