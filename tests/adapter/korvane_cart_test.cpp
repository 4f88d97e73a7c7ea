// The adapter cartridge device on its own: every mapper kind served through its bank windows (created directly or
// streamed in and swapped), inspection reads that change nothing, the swap controls, stream failures, how long a
// configured mapper lasts, an image no mapper fits, the info record, the built-in image, when the device connects,
// and the packet trace (valid re-framed replies) and debug lines (only with KORVANE_DEBUG) over a loopback peer.
//
// Images are "paged": every byte holds the number of its 8 KiB page, so a window read tells which page is shown.
// Expected pages come from the mapper boards' rules (megacart: last 16 KiB bank fixed at 0x8000; xin1: starts in
// the last 32 KiB page; activision: bank 0 fixed, writes 0xFF90/A0/B0; sgc: registers 0xFFFC-0xFFFE; appbank:
// page n at 0xC000 on a read of 0xFD80 + n).
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "adapter/config_image.h"
#include "adapter/korvane_cart.h"
#include "adapter/korvbus.h"
#include "adapter/korvmail.h"
#include "adapter/korvtrace.h"
#include "core/colmap.h"
#include "support/korvbus_peer.h"

namespace {

using bytes = std::vector<uint8_t>;
using pages = std::array<int, 4>;

constexpr uint32_t KIB = 1024;
constexpr uint32_t PAGE_BYTES = 8 * KIB;
constexpr const char* NO_RUNTIME = "127.0.0.1:1";  // nothing listens: the link stays down
// The largest image used here has 128 pages, numbered 0 to 127, so 0xFF cannot be mistaken for a
// page number.
constexpr int NO_DATA = 0xFF;

// Destroying the cartridge is what frees the single device slot of the process. A test or loop
// pass that left one alive would make the next create return null.
struct cart_deleter {
    void operator()(coleco_cart* cart) const { coleco_cart_destroy(cart); }
};
using cart_ptr = std::unique_ptr<coleco_cart, cart_deleter>;

// The signature overwrites four of the page bytes, so those four no longer tell their page. With
// signature set, size must reach at least four bytes past COLMAP_SIGNATURE_OFFSET, or the copy
// runs off the vector.
bytes paged_image(uint32_t size, bool signature) {
    bytes image(size);
    for (uint32_t i = 0; i < size; ++i)
        image[i] = static_cast<uint8_t>(i / PAGE_BYTES);
    if (signature) std::memcpy(image.data() + COLMAP_SIGNATURE_OFFSET, "KORV", 4);
    return image;
}

cart_ptr make_cart(const bytes& image, const char* endpoint = NO_RUNTIME) {
    return cart_ptr(coleco_cart_create(image.data(), static_cast<uint32_t>(image.size()), endpoint));
}

// The last argument 1 marks a real processor read, which may switch banks, set mailbox registers
// or swap images. Offsets count from the start of the cartridge area, so offset 0x7FC5 is
// processor address 0xFFC5.
uint8_t cpu_read(coleco_cart* cart, uint16_t offset) {
    return coleco_cart_ops()->read(cart, offset, 1);
}
// The last argument 0 marks an inspection read: it returns the byte shown at that offset but must
// not trigger anything, even at a hot address.
uint8_t peek(coleco_cart* cart, uint16_t offset) {
    return coleco_cart_ops()->read(cart, offset, 0);
}
void cpu_write(coleco_cart* cart, uint16_t offset, uint8_t value) {
    coleco_cart_ops()->write(cart, offset, value);
}

// One inspection read at the start of each 8 KiB window is enough, because every byte of a paged
// image names its page. The signature at 0x7CFC lies away from these four offsets.
pages shown_pages(coleco_cart* cart) {
    return {peek(cart, 0x0000), peek(cart, 0x2000), peek(cart, 0x4000), peek(cart, 0x6000)};
}

// The mailbox takes its input from the address of a read, not from written data: the first read
// selects the register and the second supplies the value. Register 17 with 0xB5 becomes reads of
// 0x7D11 and 0x7EB5, in that order.
void set_register(coleco_cart* cart, uint8_t reg, uint8_t value) {
    cpu_read(cart, 0x7D00 + reg);
    cpu_read(cart, 0x7E00 + value);
}

// Hands a message straight to the mailbox's inbound entry, so streams work in tests whose link is
// down. No cartridge is named: the message reaches the one live device, which must therefore exist
// before the call.
void dbc(uint8_t command, const bytes& payload) {
    korvbus_reply message{0xFF, command, payload.empty() ? nullptr : payload.data(),
                          static_cast<uint16_t>(payload.size())};
    korvmail_inbound(&message);
}

// Sends a whole stream as open, writes and close. The declared size travels low byte first, so 640
// KiB (0xA0000) is sent as 00 00 0A 00. It is separate from the data so that a test can announce a
// size it never delivers.
void stream(int which, const bytes& data, uint32_t declared, bool aborted = false) {
    dbc(0x4F, {static_cast<uint8_t>(which), static_cast<uint8_t>(declared), static_cast<uint8_t>(declared >> 8),
               static_cast<uint8_t>(declared >> 16), static_cast<uint8_t>(declared >> 24)});
    // Pieces are at most 4096 bytes and the last one may be shorter, so a 32 KiB image takes eight
    // messages. Empty data sends none, leaving just the open and the close.
    for (size_t at = 0; at < data.size(); at += 4096)
        dbc(0x57, bytes(data.begin() + at, data.begin() + std::min(data.size(), at + 4096)));
    dbc(0x43, {static_cast<uint8_t>(aborted ? 1 : 0)});
}

void stream(int which, const bytes& data) {
    stream(which, data, static_cast<uint32_t>(data.size()));
}

// Arming works only when an image is already staged, so a stream must have completed before this
// call. The read of 0x7DFE has to be a real one, since an inspection read does not swap.
void arm_and_swap(coleco_cart* cart) {
    set_register(cart, 17, 0xB5);
    cpu_read(cart, 0x7DFE);
}

// One processor access and the pages that must be visible afterwards. Steps of a case run in order
// on the same cartridge, so each starts from the banks the previous one left.
struct step {
    enum class op { read, write } what;
    uint16_t offset;
    // Unused for reads, and also for boards where only the address of a write counts: megacart and
    // activision cases pass 0 and still switch.
    uint8_t value;  // written value
    pages after;
    // On a hot address this also fixes whether the byte comes from before or after the bank
    // switch.
    int result;  // expected byte of a read, or -1
};

// One image with the way it reaches the cartridge and what must then be seen. The fields from kind
// on are expectations; those before it are input.
struct kind_case {
    const char* name;
    uint32_t size;
    bool signature;
    bool streamed;       // staged over the data block channel and swapped in, rather than given at creation
    // Looked at only for streamed cases, because the text travels over the same channel as the
    // image.
    const char* config;  // configuration text sent before the image, or null
    int kind;
    bool mailbox;
    pages initial;
    std::vector<step> steps;
};

using op = step::op;

// Offset 0x7FC5 on a 64 KiB megacart wraps to bank 1 of four, pages 2 and 3, and returns 3 from
// the new bank. On xin1, 0x7FC1 selects pages 4 to 7 but returns 127, the byte of the old bank.
// Activision and sgc hot addresses read as no data, and a bank beyond the image, such as page 8 of
// eight, leaves the windows alone.
const kind_case kind_cases[] = {
    {"flat 32 KiB",
     32 * KIB,
     false,
     false,
     nullptr,
     COLMAP_FLAT,
     false,
     {0, 1, 2, 3},
     {{op::read, 0x7FC5, 0, {0, 1, 2, 3}, 3}}},
    {"flat 20 KiB", 20 * KIB, false, false, nullptr, COLMAP_FLAT, false, {0, 1, 2, NO_DATA}, {}},
    {"flat claiming", 32 * KIB, true, false, nullptr, COLMAP_FLAT, true, {0, 1, 2, 3}, {}},
    {"megacart 64 KiB",
     64 * KIB,
     false,
     false,
     nullptr,
     COLMAP_MEGACART,
     false,
     {6, 7, 0, 1},
     {{op::read, 0x7FC5, 0, {6, 7, 2, 3}, 3},
      {op::read, 0x7FC7, 0, {6, 7, 6, 7}, 7},
      {op::write, 0x7FC2, 0, {6, 7, 4, 5}, -1}}},
    {"megacart named by the configuration",
     128 * KIB,
     false,
     true,
     "mapper=megacart\n",
     COLMAP_MEGACART,
     false,
     {14, 15, 0, 1},
     {{op::read, 0x7FC6, 0, {14, 15, 12, 13}, 13}}},
    {"unknown mapper name falls back to auto",
     64 * KIB,
     false,
     true,
     "mapper=bogus\n",
     COLMAP_MEGACART,
     false,
     {6, 7, 0, 1},
     {}},
    {"xin1 1 MiB",
     1024 * KIB,
     false,
     false,
     nullptr,
     COLMAP_XIN1,
     false,
     {124, 125, 126, 127},
     {{op::read, 0x7FC1, 0, {4, 5, 6, 7}, 127}, {op::read, 0x7FE3, 0, {12, 13, 14, 15}, 7}}},
    {"activision 64 KiB",
     64 * KIB,
     false,
     true,
     "mapper=activision",
     COLMAP_ACTIVISION,
     false,
     {0, 1, 0, 1},
     {{op::write, 0x7F90, 0, {0, 1, 2, 3}, -1},
      {op::write, 0x7FB0, 0, {0, 1, 6, 7}, -1},
      {op::read, 0x7F90, 0, {0, 1, 6, 7}, NO_DATA},
      {op::write, 0x7FA0, 0, {0, 1, 4, 5}, -1}}},
    {"activision 48 KiB has no bank 3",
     48 * KIB,
     false,
     true,
     "mapper=activision",
     COLMAP_ACTIVISION,
     false,
     {0, 1, 0, 1},
     {{op::write, 0x7FA0, 0, {0, 1, 4, 5}, -1}, {op::write, 0x7FB0, 0, {0, 1, 4, 5}, -1}}},
    {"sgc 64 KiB",
     64 * KIB,
     false,
     true,
     "name=x\r\nmapper=sgc\r\n",
     COLMAP_SGC,
     false,
     {0, 0, 0, 0},
     {{op::write, 0x7FFC, 3, {0, 3, 0, 0}, -1},
      {op::write, 0x7FFD, 5, {0, 3, 5, 0}, -1},
      {op::write, 0x7FFE, 8, {0, 3, 5, 0}, -1},  // 8 = the bank count: ignored
      {op::write, 0x7FFE, 7, {0, 3, 5, 7}, -1},
      {op::write, 0x7FFF, 0x12, {0, 3, 5, 7}, -1},
      {op::read, 0x7FFC, 0, {0, 3, 5, 7}, NO_DATA}}},
    {"appbank 48 KiB",
     48 * KIB,
     true,
     false,
     nullptr,
     COLMAP_APPBANK,
     true,
     {0, 1, 2, 3},
     {{op::read, 0x7D81, 0, {0, 1, 4, 3}, 3},
      {op::read, 0x7D82, 0, {0, 1, 5, 3}, 3},
      {op::read, 0x7D83, 0, {0, 1, 5, 3}, 3},  // page 3 does not exist
      {op::read, 0x7D80, 0, {0, 1, 2, 3}, 3}}},
    {"appbank streamed keeps the mailbox",
     48 * KIB,
     true,
     true,
     nullptr,
     COLMAP_APPBANK,
     true,
     {0, 1, 2, 3},
     {{op::read, 0x7D81, 0, {0, 1, 4, 3}, 3}}},
    {"flat streamed without a claim", 32 * KIB, false, true, nullptr, COLMAP_FLAT, false, {0, 1, 2, 3}, {}},
};

// Inspection reads at every hot address, and the sequences that would switch, run a transaction, arm or swap.
void peek_everything_hot(coleco_cart* cart) {
    // Order matters here: 0x7D10 then 0x7E2A would start a transaction with value 0x2A, 0x7D11
    // then 0x7EB5 would arm, and 0x7DFE would swap. The rest are bank switches of the mappers,
    // plus 0x7F41, which would add a payload byte to a request.
    const uint16_t sequences[] = {0x7D10, 0x7E2A, 0x7D11, 0x7EB5, 0x7DFE, 0x7FC5, 0x7FE3, 0x7D81, 0x7F41, 0x7FFC};
    for (uint16_t offset : sequences)
        peek(cart, offset);
    // The sweep then touches the whole top 768 bytes in ascending order, so a hot address missing
    // from the list above is still covered.
    for (uint32_t offset = 0x7D00; offset <= 0x7FFF; ++offset)
        peek(cart, static_cast<uint16_t>(offset));
}

// Reads the full 32 KiB area by inspection, so two snapshots can be compared without the first one
// disturbing the second.
bytes snapshot(coleco_cart* cart) {
    bytes all(0x8000);
    for (uint32_t offset = 0; offset < all.size(); ++offset)
        all[offset] = peek(cart, static_cast<uint16_t>(offset));
    return all;
}

TEST(KorvaneCart, ServesEveryKindThroughItsWindowsAndInspectionReadsChangeNothing) {
    for (const kind_case& test_case : kind_cases) {
        SCOPED_TRACE(test_case.name);
        const bytes image = paged_image(test_case.size, test_case.signature);
        // A streamed case starts on a different image that claims the mailbox, since the swap
        // controls exist only while the mailbox is live. What is checked afterwards belongs to the
        // image swapped in.
        cart_ptr cart = test_case.streamed ? make_cart(paged_image(32 * KIB, true)) : make_cart(image);
        ASSERT_NE(cart, nullptr);
        if (test_case.streamed) {
            // The configuration goes first because the mapper it names is applied when the image
            // stream closes. Sent after the image, it would come too late for that one.
            if (test_case.config != nullptr)
                stream(1, bytes(test_case.config, test_case.config + std::strlen(test_case.config)));
            stream(0, image);
            // Asserted before the swap, because without a staged image the arm is ignored and the
            // checks below would look at the starting image.
            ASSERT_EQ(peek(cart.get(), KORVMAIL_DOWNLOAD_STATE), KORVMAIL_DOWNLOAD_READY);
            arm_and_swap(cart.get());
        }
        ASSERT_EQ(coleco_cart_kind(cart.get()), test_case.kind);
        EXPECT_EQ(coleco_cart_mailbox_live(cart.get()), test_case.mailbox ? 1 : 0);
        if (test_case.mailbox) {
            EXPECT_EQ(peek(cart.get(), KORVMAIL_IDENTITY), 'K');
            EXPECT_EQ(peek(cart.get(), KORVMAIL_IDENTITY + 1), 'V');
            EXPECT_EQ(peek(cart.get(), KORVMAIL_IDENTITY + 2), 0x01);
        }
        EXPECT_EQ(shown_pages(cart.get()), test_case.initial);

        // Taken before the hot inspection reads and compared after them, together with the info
        // record, so that state not visible in the windows, such as an armed swap, is covered too.
        const bytes before = snapshot(cart.get());
        coleco_cart_info info_before{}, info_after{};
        coleco_cart_get_info(cart.get(), &info_before);
        peek_everything_hot(cart.get());
        coleco_cart_get_info(cart.get(), &info_after);
        EXPECT_EQ(snapshot(cart.get()), before);
        EXPECT_EQ(std::memcmp(&info_before, &info_after, sizeof info_before), 0);

        // Rounds up so that a partial last page counts: 20 KiB gives (20480 + 8191) / 8192 = 3
        // pages, numbered 0 to 2.
        const int page_count = static_cast<int>((test_case.size + PAGE_BYTES - 1) / PAGE_BYTES);
        for (const step& s : test_case.steps) {
            SCOPED_TRACE(s.offset);
            if (s.what == op::write) {
                cpu_write(cart.get(), s.offset, s.value);
            } else {
                const uint8_t got = cpu_read(cart.get(), s.offset);
                if (s.result >= 0) {
                    EXPECT_EQ(got, s.result);
                }
            }
            EXPECT_EQ(shown_pages(cart.get()), s.after);
            // Cartridges with a live mailbox are left out because the mailbox bytes and the
            // signature appear in the area and are not page numbers.
            if (!test_case.mailbox) {
                // Whatever the bank registers say, every byte comes from the image or reads as no data.
                for (uint8_t byte : snapshot(cart.get()))
                    ASSERT_TRUE(byte < page_count || byte == NO_DATA) << int(byte);
            }
        }
    }
}

// Walks through the swap conditions one at a time: nothing staged, staged but not armed, wrong
// key, armed but only inspected, and finally a real read. Each refused attempt must leave page 0
// of the first image in place.
TEST(KorvaneCart, SwapNeedsAStagedImageAnArmAndARealRead) {
    cart_ptr cart = make_cart(paged_image(32 * KIB, true));
    ASSERT_NE(cart, nullptr);
    coleco_cart_info info{};
    set_register(cart.get(), 17, 0xB5);  // nothing staged: no arm
    cpu_read(cart.get(), 0x7DFE);
    coleco_cart_get_info(cart.get(), &info);
    EXPECT_EQ(info.swap_armed, 0);
    EXPECT_EQ(peek(cart.get(), 0x0000), 0);

    // Filled with 0x77, a value the first image does not hold at offset 0, so one read tells which
    // image is served.
    stream(0, bytes(32 * KIB, 0x77));
    cpu_read(cart.get(), 0x7DFE);  // not armed
    coleco_cart_get_info(cart.get(), &info);
    EXPECT_EQ(info.staged, 1);
    EXPECT_EQ(info.staged_kind, COLMAP_FLAT);
    EXPECT_EQ(info.staged_length, 32 * 1024);
    EXPECT_EQ(peek(cart.get(), 0x0000), 0);

    set_register(cart.get(), 17, 0x5B);  // wrong key
    coleco_cart_get_info(cart.get(), &info);
    EXPECT_EQ(info.swap_armed, 0);
    // The right key still arms after a wrong one, so a failed attempt neither blocks later ones
    // nor discards the staged image.
    set_register(cart.get(), 17, 0xB5);
    coleco_cart_get_info(cart.get(), &info);
    EXPECT_EQ(info.swap_armed, 1);
    peek(cart.get(), 0x7DFE);
    EXPECT_EQ(peek(cart.get(), 0x0000), 0);

    cpu_read(cart.get(), 0x7DFE);
    EXPECT_EQ(peek(cart.get(), 0x0000), 0x77);
    EXPECT_EQ(peek(cart.get(), 0x7C09), 0x77);  // not painted: the new image does not claim the mailbox
    EXPECT_EQ(coleco_cart_mailbox_live(cart.get()), 0);
    // The swap uses up both the staged image and the arm, so a further read of 0x7DFE has nothing
    // left to act on.
    coleco_cart_get_info(cart.get(), &info);
    EXPECT_EQ(info.staged, 0);
    EXPECT_EQ(info.swap_armed, 0);
}

TEST(KorvaneCart, FailedDownloadsReportTheirErrorAndKeepTheServedImage) {
    // The stream to send, with its declared size and abort flag, and the error code the mailbox
    // must then show.
    struct failure_case {
        const char* name;
        bytes data;
        uint32_t declared;
        bool aborted;
        uint8_t error;
    };
    // The first case delivers no data, so the declared size alone must cause error 1. The empty
    // image closes normally with size 0 and gets error 3, the same as 40 KiB without a signature,
    // which no mapper takes.
    const failure_case cases[] = {
        {"too big for any mapper", {}, 640 * KIB, false, 1},
        {"aborted", bytes(4096, 0x11), 32 * KIB, true, 2},
        {"no mapper fits", bytes(40 * KIB, 0x11), 40 * KIB, false, 3},
        {"empty image", {}, 0, false, 3},
    };
    for (const failure_case& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        // A new cartridge for each case keeps the error of one from being read as the result of
        // the next.
        cart_ptr cart = make_cart(paged_image(32 * KIB, true));
        ASSERT_NE(cart, nullptr);
        stream(0, test_case.data, test_case.declared, test_case.aborted);
        EXPECT_EQ(peek(cart.get(), KORVMAIL_DOWNLOAD_STATE), KORVMAIL_DOWNLOAD_FAILED);
        EXPECT_EQ(peek(cart.get(), KORVMAIL_DOWNLOAD_ERROR), test_case.error);
        coleco_cart_info info{};
        coleco_cart_get_info(cart.get(), &info);
        EXPECT_EQ(info.staged, 0);
        // The info record must agree with the mailbox: its ninth byte is the same error code as
        // the one read above.
        EXPECT_EQ(info.mailbox_bytes[8], test_case.error);
        EXPECT_EQ(shown_pages(cart.get()), (pages{0, 1, 2, 3}));
    }
}

TEST(KorvaneCart, AMapperNamedByTheConfigurationServesOnlyTheNextImageClose) {
    // 64 KiB plans as megacart by itself; the configuration text names activision. Whatever becomes of the next
    // image (staged, aborted, refused), the image after it is planned on its own again.
    const struct {
        const char* name;
        bytes data;
        bool aborted;
        int staged_kind;  // of the first image, -1 when it is not staged
    } cases[] = {
        {"staged", paged_image(64 * KIB, false), false, COLMAP_ACTIVISION},
        {"aborted", bytes(4096, 0x11), true, -1},
        {"unplannable", {}, false, -1},
    };
    // Each pass sends the configuration, then the image under test, then a plain 64 KiB image
    // without any new configuration.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cart_ptr cart = make_cart(paged_image(32 * KIB, true));
        ASSERT_NE(cart, nullptr);
        const std::string config = "mapper=activision\n";
        stream(1, bytes(config.begin(), config.end()));
        stream(0, c.data, static_cast<uint32_t>(c.data.size()), c.aborted);
        coleco_cart_info info{};
        coleco_cart_get_info(cart.get(), &info);
        // A staged_kind of -1 means the first image must be turned down. It has still used up the
        // configured name, which the second image proves.
        EXPECT_EQ(info.staged, c.staged_kind >= 0 ? 1 : 0);
        if (c.staged_kind >= 0) {
            EXPECT_EQ(info.staged_kind, c.staged_kind);
        }
        // In the first case an activision image is still staged at this point, and the new stream
        // must replace it. Had the name survived, staged_kind would stay activision instead of
        // megacart.
        stream(0, paged_image(64 * KIB, false));
        coleco_cart_get_info(cart.get(), &info);
        EXPECT_EQ(info.staged, 1);
        EXPECT_EQ(info.staged_kind, COLMAP_MEGACART);
    }
}

TEST(KorvaneCart, AnImageNoMapperFitsRunsEmptyWithTheMailboxDeadEvenWhenItClaimsIt) {
    korvbus_peer peer;
    const bytes image = paged_image(50000, true);  // fits no mapper, yet carries "KORV" at 0x7CFC
    cart_ptr cart = make_cart(image, peer.endpoint().c_str());
    ASSERT_NE(cart, nullptr);
    EXPECT_EQ(coleco_cart_mailbox_live(cart.get()), 0);
    // Flat is what the kind reads as when no mapper fits, so the kind alone does not tell a served
    // image from an empty one. The bytes read next do.
    EXPECT_EQ(coleco_cart_kind(cart.get()), COLMAP_FLAT);
    EXPECT_EQ(coleco_cart_link_up(cart.get()), 0);
    for (uint8_t byte : snapshot(cart.get()))
        ASSERT_EQ(byte, NO_DATA);
    // Hot reads reach no mailbox: nothing is painted, nothing is sent.
    set_register(cart.get(), 0, 0x70);
    // On a live mailbox, writing register 16 starts the transaction with that sequence number.
    // Here it must do nothing.
    set_register(cart.get(), 16, 9);
    for (uint8_t byte : snapshot(cart.get()))
        ASSERT_EQ(byte, NO_DATA);
    // Gives a late connection time to reach the peer, as a count read at once could be zero merely
    // because it was early.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(peer.connections(), 0);
}

TEST(KorvaneCart, WithoutKorvaneDebugTransactionsAndStreamsPrintNothing) {
    // Must come before the cartridge is created, since that is when the variable is read. A value
    // inherited from the shell would otherwise switch the lines on.
    unsetenv("KORVANE_DEBUG");
    cart_ptr cart = make_cart(paged_image(32 * KIB, true));
    ASSERT_NE(cart, nullptr);
    testing::internal::CaptureStderr();
    set_register(cart.get(), 0, 0x70);
    set_register(cart.get(), 1, 0xE8);
    // Starts a transaction that fails because the link is down, so the failure path is held to
    // silence as well.
    set_register(cart.get(), 16, 3);
    stream(1, bytes{'x'});
    stream(0, paged_image(32 * KIB, false));
    const std::string lines = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines, "");
    EXPECT_EQ(peek(cart.get(), KORVMAIL_DOWNLOAD_STATE), KORVMAIL_DOWNLOAD_READY);  // the stream did run
}

TEST(KorvaneCart, TracedRepliesAreFramesWithAValidChecksum) {
    korvbus_peer peer;
    bytes payload(300);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i * 13);  // includes 0xC0 and 0xDB, escaped on the way
    peer.on(0x70, 0xE8, korvbus_peer_script().reply(0x70, 0x06, payload));
    bytes received;
    // The hook belongs to the module, not to one cartridge, so it can be set before creation. The
    // lambda captures nothing, as a plain function pointer is required, and reaches the buffer
    // through the user pointer.
    coleco_cart_set_trace(
        [](void* user, int direction, const uint8_t* data, size_t count) {
            // Direction 0 is data received from the peer. One reply may arrive in several calls,
            // so the pieces are joined before parsing.
            if (direction == 0) static_cast<bytes*>(user)->insert(static_cast<bytes*>(user)->end(), data, data + count);
        },
        &received);
    cart_ptr cart = make_cart(paged_image(32 * KIB, true), peer.endpoint().c_str());
    ASSERT_NE(cart, nullptr);
    set_register(cart.get(), 0, 0x70);
    set_register(cart.get(), 1, 0xE8);
    set_register(cart.get(), 16, 1);
    // Removes the hook while the buffer it points to still exists. The transaction has finished by
    // now, because the read that started it returns only once it is done.
    coleco_cart_set_trace(nullptr, nullptr);
    ASSERT_EQ(peek(cart.get(), KORVMAIL_LAST_STATUS), 0);
    korvbus_reply reply{};
    // Parsing succeeds only if the joined pieces form exactly one frame, since the parser refuses
    // bytes after the closing END.
    ASSERT_EQ(korvbus_parse_reply(received.data(), received.size(), &reply), 1);
    EXPECT_EQ(reply.device, 0x70);
    EXPECT_EQ(reply.command, 0x06);
    EXPECT_EQ(bytes(reply.payload, reply.payload + reply.payload_length), payload);
}

TEST(KorvaneCart, InfoRecordCarriesNineMailboxBytesAndANullDeviceGivesZeros) {
    coleco_cart_info info;
    // Filled with a non-zero pattern so that a field left untouched by the null-device call would
    // differ from the zero record.
    std::memset(&info, 0xA5, sizeof info);
    coleco_cart_get_info(nullptr, &info);
    const coleco_cart_info zero{};
    EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0);
    EXPECT_EQ(coleco_cart_mailbox_live(nullptr), 0);
    EXPECT_EQ(coleco_cart_kind(nullptr), 0);

    cart_ptr cart = make_cart(paged_image(32 * KIB, true));
    ASSERT_NE(cart, nullptr);
    set_register(cart.get(), 0, 0x70);
    set_register(cart.get(), 16, 0x2A);  // link down: status 1
    stream(0, {}, 640 * KIB);            // refused: download failed, error 1
    coleco_cart_get_info(cart.get(), &info);
    EXPECT_STREQ(info.endpoint, NO_RUNTIME);
    EXPECT_EQ(info.link_up, 0);
    EXPECT_EQ(info.mailbox_live, 1);
    EXPECT_EQ(info.kind, COLMAP_FLAT);
    EXPECT_EQ(info.size, 32 * 1024);
    // Index 0 is the sequence number 0x2A given to register 16, index 2 the status 1 of the dead
    // link, and index 8 the download error 1.
    const uint8_t expected[COLECO_CART_MAILBOX_INFO_BYTES] = {0x2A, 0x00, 0x01, 0x00, 0x00, 0x00, 128, 0x00, 0x01};
    EXPECT_EQ(std::memcmp(info.mailbox_bytes, expected, sizeof expected), 0);
}

TEST(KorvaneCart, OneDevicePerProcessAndTheBuiltInImage) {
    // Without the built-in image the create below has nothing to serve, so the test is skipped
    // rather than failed.
    if (korvane_config_image(nullptr) == nullptr)
        GTEST_SKIP() << "the placeholder image is not built: guest/CMakeLists.txt must add the placeholder folder";
    cart_ptr cart(coleco_cart_create(nullptr, 0, NO_RUNTIME));
    ASSERT_NE(cart, nullptr);
    // While the first cartridge lives, a second create must return null instead of sharing or
    // replacing it.
    EXPECT_EQ(coleco_cart_create(nullptr, 0, NO_RUNTIME), nullptr);

    uint32_t size = 0;
    ASSERT_NE(korvane_config_image(&size), nullptr);
    EXPECT_EQ(size, 32 * KIB);
    // A ColecoVision cartridge that starts with 0x55 0xAA runs at once, without the console's
    // title screen.
    EXPECT_EQ(peek(cart.get(), 0x0000), 0x55);
    EXPECT_EQ(peek(cart.get(), 0x0001), 0xAA);
    EXPECT_EQ(coleco_cart_mailbox_live(cart.get()), 1);
    EXPECT_EQ(peek(cart.get(), 0x7CFC), 'K');
    EXPECT_EQ(peek(cart.get(), 0x7CFF), 'V');

    // The old cartridge must go first. Assigning the new one straight to the same pointer would
    // call create while the old one still holds the slot, and create would return null.
    cart.reset();
    cart_ptr next = make_cart(paged_image(8 * KIB, false));
    EXPECT_NE(next, nullptr);
}

// Checks every 10 ms for about a second, because the peer may count a connection slightly later
// than the cartridge sees its link up. The count is read again at the end, so a connection during
// the last wait still counts.
bool wait_for_connections(const korvbus_peer& peer, int count) {
    for (int i = 0; i < 100 && peer.connections() < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return peer.connections() >= count;
}

// The cartridge without a claim lives in its own block, so it is destroyed before the second one
// is created.
TEST(KorvaneCart, ConnectsOnlyWhenTheImageClaimsTheMailbox) {
    korvbus_peer peer;
    {
        cart_ptr cart = make_cart(paged_image(32 * KIB, false), peer.endpoint().c_str());
        ASSERT_NE(cart, nullptr);
        EXPECT_EQ(coleco_cart_link_up(cart.get()), 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(peer.connections(), 0);
    cart_ptr cart = make_cart(paged_image(32 * KIB, true), peer.endpoint().c_str());
    ASSERT_NE(cart, nullptr);
    // Checked directly after creation, so the connection has to be made inside create. Only the
    // peer's count is allowed to lag.
    EXPECT_EQ(coleco_cart_link_up(cart.get()), 1);
    EXPECT_TRUE(wait_for_connections(peer, 1));
    EXPECT_EQ(peek(cart.get(), KORVMAIL_STATUS_FLAGS), 0x01);
}

// What the trace hook collects: the decoded packets, and the size of the largest received piece,
// which decoding would hide.
struct sink_log {
    korvtrace trace;
    size_t largest_received_piece = 0;
};

// Matches the hook's signature and runs for each traced piece. Only received pieces are measured,
// as requests are passed on as sent and may exceed 256 bytes.
void trace_sink(void* user, int direction, const uint8_t* data, size_t count) {
    auto* log = static_cast<sink_log*>(user);
    if (direction == KORVTRACE_RECEIVED) log->largest_received_piece = std::max(log->largest_received_piece, count);
    korvtrace_feed(&log->trace, direction, data, count);
}

TEST(KorvaneCart, TracesRequestsAsSentAndRepliesReframedInPiecesAndPrintsDebugLines) {
    korvbus_peer peer;
    bytes long_reply(600, 'r');
    long_reply[0] = 0xC0;  // escaped on the wire, which makes the frame longer still
    std::memcpy(long_reply.data() + 1, "hello\x01", 6);
    peer.on(0x70, 0xE8, korvbus_peer_script().reply(0x70, 0x06, long_reply));
    peer.on(0x71, 0x57, korvbus_peer_script().reply(0x71, 0x06));

    auto log = std::make_unique<sink_log>();
    korvtrace_init(&log->trace);
    coleco_cart_set_trace(trace_sink, log.get());
    // The variable is present only while the cartridge is created, yet the lines appear later, so
    // the choice is made at creation and lasts for the life of the cartridge.
    setenv("KORVANE_DEBUG", "", 1);
    cart_ptr cart = make_cart(paged_image(32 * KIB, true), peer.endpoint().c_str());
    unsetenv("KORVANE_DEBUG");
    ASSERT_NE(cart, nullptr);

    testing::internal::CaptureStderr();
    set_register(cart.get(), 0, 0x70);
    set_register(cart.get(), 1, 0xE8);
    set_register(cart.get(), 16, 7);
    // A request whose payload is all SLIP END bytes frames to more than 600 bytes.
    set_register(cart.get(), 5, 0);
    // A read of 0x7F00 + n adds the byte n to the request payload, so 300 reads of 0x7FC0 add 300
    // bytes of 0xC0. Escaping doubles each one, giving 600 bytes before the header and the END
    // marks.
    for (int i = 0; i < 300; ++i)
        cpu_read(cart.get(), 0x7FC0);
    set_register(cart.get(), 0, 0x71);
    set_register(cart.get(), 1, 0x57);
    set_register(cart.get(), 16, 8);
    // One byte on the configuration stream makes three messages, open, write and close, and so
    // three acknowledgements in the trace.
    stream(1, bytes{'x'});
    const std::string lines = testing::internal::GetCapturedStderr();
    coleco_cart_set_trace(nullptr, nullptr);

    // The preview: at most 39 characters, bytes outside 32-126 shown as ".".
    const std::string preview = ".hello." + std::string(32, 'r');
    EXPECT_NE(
        lines.find("korvane: dev=70 cmd=E8 nparam=0 txlen=0 seq=7 -> err=0 reply=06 rxlen=600 \"" + preview + "\"\n"),
        std::string::npos)
        << lines;
    // With an empty reply the line ends after rxlen=0 and has no quoted preview.
    EXPECT_NE(lines.find("korvane: dev=71 cmd=57 nparam=0 txlen=300 seq=8 -> err=0 reply=06 rxlen=0\n"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("korvane: DBC open stream=1 size=1\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("korvane: DBC close stream=1 got=1\n"), std::string::npos) << lines;

    std::vector<korvtrace_entry> entries(8);
    // Room for eight entries, but five are expected: two requests, each followed by its reply, and
    // one entry for the three equal acknowledgements.
    ASSERT_EQ(korvtrace_read(&log->trace, entries.data(), 8), 5);
    EXPECT_EQ(entries[0].from_adapter, 0);
    EXPECT_EQ(entries[0].command, 0xE8);
    EXPECT_EQ(entries[1].from_adapter, 1);
    EXPECT_EQ(entries[1].command, 0x06);
    // 5 header bytes, 1 descriptor and 600 payload bytes. The length is that of the unescaped
    // packet, so the escape for 0xC0 is not counted.
    EXPECT_EQ(entries[1].length, 606);
    EXPECT_EQ(entries[1].declared_length, 606);
    EXPECT_EQ(entries[1].bytes[5], 0x00);  // the single descriptor
    EXPECT_EQ(entries[1].bytes[6], 0xC0);
    EXPECT_EQ(entries[2].command, 0x57);
    EXPECT_EQ(entries[2].length, 306);
    EXPECT_EQ(entries[3].device, 0x71);
    // The acknowledgements of the configuration stream's open, write and close, sent bare.
    EXPECT_EQ(entries[4].from_adapter, 0);
    EXPECT_EQ(entries[4].device, 0xFF);
    EXPECT_EQ(entries[4].command, 0x06);
    EXPECT_EQ(entries[4].repeats, 3u);
    // The framed reply is longer than 606 bytes, so with this limit it must have come in at least
    // three pieces.
    EXPECT_LE(log->largest_received_piece, 256u);
}

}  // namespace
