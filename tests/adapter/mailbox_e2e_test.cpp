// The mailbox end to end through the real core: the open boot ROM starts the mailbox test cartridge behind the
// adapter cartridge device, whose link goes to the loopback KorvBus peer standing in for the adapter runtime.
//
// 1. The cartridge's scripted transaction reaches the peer with the device, command, parameters and payload it put
//    in the mailbox, and the painted reply, status, length and sequence number are what the console reads back.
// 2. While answering the cartridge's mount request, the peer streams an image of each mapper kind over the data
//    block channel (with and without a configuration text naming the mapper); the cartridge sees the download
//    state 2, arms the swap with 0xB5 on register 17, reads 0xFDFE, and the console then runs the new image: the
//    swap targets write their pattern to RAM, the mapper probes print "ALL OK" after switching through every bank.
//    The mailbox stays live exactly when the new image claims it.
// The layouts of the results in console RAM are documented in guest/tests/mailbox/mailbox.c and
// guest/tests/swapped/swapped.c.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "adapter/korvane_cart.h"
#include "core/adamcore.h"
#include "core/colmap.h"
#include "guest/guest_images.h"
#include "support/korvbus_peer.h"

namespace {

using bytes = std::vector<uint8_t>;

constexpr uint16_t MAILBOX_RESULTS = 0x7200;
constexpr uint8_t PROGRESS_FIRST_DONE = 0xA1;
constexpr uint8_t PROGRESS_NO_IMAGE = 0xA2;
constexpr uint16_t SWAPPED_RESULTS = 0x7280;
constexpr uint8_t SWAPPED_DONE = 0x5A;
constexpr uint16_t NAME_TABLE_VRAM = 0x1800;
constexpr int NAME_TABLE_BYTES = 768;
constexpr int MAX_FRAMES = 120;
constexpr size_t STREAM_CHUNK_BYTES = 512;  // escaped, a chunk stays under the 1,088-byte frame limit
constexpr uint32_t PAGE_BYTES = 8192;

const bytes first_reply_payload = {'O', 'K', ' ', 'p', 'a', 't', 'h', 0x00, 0xC0, 0xDB, 0x7F};

struct cart_deleter {
    void operator()(coleco_cart* cart) const { coleco_cart_destroy(cart); }
};
struct machine_deleter {
    void operator()(adamcore* machine) const { adamcore_destroy(machine); }
};

const kz_guest_image* image_named(const char* name) {
    return kz_guest_image_find(name);
}

bytes image_bytes(const char* name) {
    const kz_guest_image* image = image_named(name);
    return image != nullptr ? bytes(image->data, image->data + image->size) : bytes{};
}

// The console with the mailbox cartridge in the adapter cartridge device, linked to `peer`.
struct console {
    std::unique_ptr<coleco_cart, cart_deleter> cart;
    std::unique_ptr<adamcore, machine_deleter> machine;

    explicit console(const korvbus_peer& peer) {
        const kz_guest_image* boot = image_named("openboot");
        const kz_guest_image* mailbox = image_named("mailbox");
        if (boot == nullptr || mailbox == nullptr) return;
        cart.reset(coleco_cart_create(mailbox->data, mailbox->size, peer.endpoint().c_str()));
        adamcore_config config{};
        config.bios_data = boot->data;
        config.machine_kind = 1;
        machine.reset(adamcore_create(&config));
        if (cart && machine) adamcore_set_cart_ops(machine.get(), coleco_cart_ops(), cart.get());
    }
    ~console() {
        if (machine) adamcore_set_cart_ops(machine.get(), nullptr, nullptr);
    }

    uint8_t peek(uint16_t address) { return adamcore_peek(machine.get(), address); }
    std::string screen() const {
        return std::string(reinterpret_cast<const char*>(adamcore_vdp_vram(machine.get()) + NAME_TABLE_VRAM),
                           NAME_TABLE_BYTES);
    }
    template <typename done_test>
    bool run_until(done_test done) {
        for (int frame = 0; frame < MAX_FRAMES; ++frame) {
            adamcore_run_frame(machine.get());
            if (done()) return true;
        }
        return false;
    }
};

bool has_test_images() {
    return image_named("mailbox") != nullptr && image_named("swapped_plain") != nullptr &&
           image_named("swapped_claim") != nullptr;
}

#define REQUIRE_TEST_IMAGES()                                                                               \
    if (!has_test_images())                                                                                 \
    GTEST_SKIP() << "the mailbox and swapped test cartridges are not built: guest/CMakeLists.txt must add " \
                    "tests/mailbox and tests/swapped"

TEST(MailboxEndToEnd, TheCartridgesTransactionReachesThePeerAndTheReplyIsPainted) {
    REQUIRE_TEST_IMAGES();
    korvbus_peer peer;
    peer.on(0x70, 0xE2, korvbus_peer_script().reply(0x70, 0x06, first_reply_payload));
    peer.on(0x70, 0xF8, korvbus_peer_script().reply(0x70, 0x15));
    console machine(peer);
    ASSERT_TRUE(machine.cart && machine.machine);
    ASSERT_TRUE(machine.run_until([&] { return machine.peek(MAILBOX_RESULTS) == PROGRESS_NO_IMAGE; }))
        << "progress " << int(machine.peek(MAILBOX_RESULTS));

    const std::vector<korvbus_peer_packet> requests = peer.received();
    ASSERT_EQ(requests.size(), 2u);
    const korvbus_peer_packet& request = requests[0];
    ASSERT_TRUE(request.is_valid);
    EXPECT_EQ(request.device, 0x70);
    EXPECT_EQ(request.command, 0xE2);
    ASSERT_EQ(request.params.size(), 3u);
    EXPECT_EQ(request.params[0].size, 1);
    EXPECT_EQ(request.params[0].value, 0x03u);
    EXPECT_EQ(request.params[1].size, 2);
    EXPECT_EQ(request.params[1].value, 0x1234u);
    EXPECT_EQ(request.params[2].size, 4);
    EXPECT_EQ(request.params[2].value, 0xDEADBEEFu);
    EXPECT_EQ(request.payload, (bytes{'/', 'g', 'a', 'm', 'e', 's', '/', 0xC0, 0xDB, 'x'}));
    EXPECT_EQ(requests[1].command, 0xF8);
    EXPECT_TRUE(requests[1].params.empty());

    // What the console read back after the first transaction (mailbox.c's result layout).
    EXPECT_EQ(machine.peek(MAILBOX_RESULTS + 0x01), 0x2A);                        // 0xFC00 sequence
    EXPECT_EQ(machine.peek(MAILBOX_RESULTS + 0x02), 0);                           // 0xFC02 status ok
    EXPECT_EQ(machine.peek(MAILBOX_RESULTS + 0x03), 0x06);                        // 0xFC03 reply byte
    EXPECT_EQ(machine.peek(MAILBOX_RESULTS + 0x04), first_reply_payload.size());  // 0xFC04 length
    EXPECT_EQ(machine.peek(MAILBOX_RESULTS + 0x05), 0);
    EXPECT_EQ(machine.peek(MAILBOX_RESULTS + 0x06), 0x01);  // 0xFC01 link up
    EXPECT_EQ(machine.peek(MAILBOX_RESULTS + 0x07), 'K');
    EXPECT_EQ(machine.peek(MAILBOX_RESULTS + 0x08), 'V');
    EXPECT_EQ(machine.peek(MAILBOX_RESULTS + 0x09), 0x01);
    for (size_t i = 0; i < 64; ++i) {
        const uint8_t expected = i < first_reply_payload.size() ? first_reply_payload[i] : 0;
        EXPECT_EQ(machine.peek(static_cast<uint16_t>(MAILBOX_RESULTS + 0x10 + i)), expected) << i;
    }
    // The second transaction, painted in the cartridge and read by the debugger's side-effect-free peeks.
    EXPECT_EQ(machine.peek(MAILBOX_RESULTS + 0x0D), 0x2B);
    EXPECT_EQ(machine.peek(MAILBOX_RESULTS + 0x0A), 0);  // no download
    EXPECT_EQ(machine.peek(0xFC00), 0x2B);
    EXPECT_EQ(machine.peek(0xFC02), 0);
    EXPECT_EQ(machine.peek(0xFC03), 0x15);
    EXPECT_EQ(machine.peek(0xFC04), 0);
    EXPECT_EQ(machine.peek(0xF800), 0);  // the receive window is zero-filled after an empty reply
    EXPECT_EQ(coleco_cart_kind(machine.cart.get()), COLMAP_FLAT);
}

// swapped_claim followed by 8 KiB application pages whose first bytes read "PAGE nn": a 48 KiB appbank image.
bytes appbank_image() {
    bytes image = image_bytes("swapped_claim");
    for (int page = 1; page <= 2; ++page) {
        bytes content(PAGE_BYTES, 0xFF);
        const std::string marker = "PAGE 0" + std::to_string(page);
        std::memcpy(content.data(), marker.data(), marker.size());
        image.insert(image.end(), content.begin(), content.end());
    }
    return image;
}

enum class check { swap_pattern, probe_all_ok };

struct swap_case {
    const char* name;
    bytes image;
    const char* config;  // configuration text streamed first, or null
    int kind;
    bool mailbox_kept;
    check what;
};

TEST(MailboxEndToEnd, AStreamedImageOfEachKindIsSwappedInAndRuns) {
    REQUIRE_TEST_IMAGES();
    const swap_case cases[] = {
        {"flat without a claim", image_bytes("swapped_plain"), nullptr, COLMAP_FLAT, false, check::swap_pattern},
        {"flat claiming", image_bytes("swapped_claim"), nullptr, COLMAP_FLAT, true, check::swap_pattern},
        {"appbank", appbank_image(), nullptr, COLMAP_APPBANK, true, check::swap_pattern},
        {"megacart", image_bytes("megacart"), nullptr, COLMAP_MEGACART, false, check::probe_all_ok},
        {"megacart named", image_bytes("megacart"), "mapper=megacart\n", COLMAP_MEGACART, false, check::probe_all_ok},
        {"xin1", image_bytes("xin1"), nullptr, COLMAP_XIN1, false, check::probe_all_ok},
        {"activision", image_bytes("activision"), "mapper=activision\n", COLMAP_ACTIVISION, false, check::probe_all_ok},
        {"sgc", image_bytes("sgc"), "mapper=sgc\n", COLMAP_SGC, false, check::probe_all_ok},
    };
    for (const swap_case& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        ASSERT_FALSE(test_case.image.empty());
        korvbus_peer peer;
        peer.on(0x70, 0xE2, korvbus_peer_script().reply(0x70, 0x06));
        korvbus_peer_script mount;
        if (test_case.config != nullptr)
            mount.stream(1, bytes(test_case.config, test_case.config + std::strlen(test_case.config)));
        mount.stream(0, test_case.image, STREAM_CHUNK_BYTES).reply(0x70, 0x06);
        peer.on(0x70, 0xF8, mount);

        console machine(peer);
        ASSERT_TRUE(machine.cart && machine.machine);
        bool ran = false;
        if (test_case.what == check::swap_pattern) {
            ran = machine.run_until([&] { return machine.peek(SWAPPED_RESULTS + 0x0F) == SWAPPED_DONE; });
        } else {
            ran = machine.run_until([&] { return machine.screen().find("ALL OK") != std::string::npos; });
        }
        ASSERT_TRUE(ran) << "progress " << int(machine.peek(MAILBOX_RESULTS)) << " download state "
                         << int(machine.peek(MAILBOX_RESULTS + 0x0A)) << " error "
                         << int(machine.peek(MAILBOX_RESULTS + 0x0B)) << "\n"
                         << machine.screen();
        EXPECT_EQ(machine.peek(MAILBOX_RESULTS), PROGRESS_FIRST_DONE + 2);  // the swap was triggered
        EXPECT_EQ(coleco_cart_kind(machine.cart.get()), test_case.kind);
        EXPECT_EQ(coleco_cart_mailbox_live(machine.cart.get()), test_case.mailbox_kept ? 1 : 0);
        coleco_cart_info info{};
        coleco_cart_get_info(machine.cart.get(), &info);
        EXPECT_EQ(info.staged, 0);
        EXPECT_EQ(info.size, static_cast<int32_t>(test_case.image.size()));

        if (test_case.what == check::swap_pattern) {
            EXPECT_EQ(machine.peek(SWAPPED_RESULTS), 'S');
            EXPECT_EQ(machine.peek(SWAPPED_RESULTS + 3), 'P');
            EXPECT_EQ(machine.peek(SWAPPED_RESULTS + 4), test_case.mailbox_kept ? 1 : 0);
            // The identity the new program read: painted when the mailbox was kept, the image's own 0xFF bytes
            // when it was disabled.
            const bytes identity = test_case.mailbox_kept ? bytes{'K', 'V', 0x01} : bytes{0xFF, 0xFF, 0xFF};
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(machine.peek(SWAPPED_RESULTS + 5 + i), identity[i]) << i;
            if (test_case.kind == COLMAP_APPBANK) {
                std::string marker;
                for (int i = 0; i < 7; ++i)
                    marker += static_cast<char>(machine.peek(SWAPPED_RESULTS + 8 + i));
                EXPECT_EQ(marker, "PAGE 01");
            }
        } else {
            EXPECT_EQ(machine.screen().find('!'), std::string::npos) << machine.screen();
        }
    }
}

}  // namespace
