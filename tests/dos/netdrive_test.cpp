// netdrive through the simulated PC: the installation messages and exit codes, the CDS entry and signature record
// it leaves, and the resident redirector answering INT 2Fh AH=11h through the SDA, SFT and CDS the way DOS fills
// them, against a stateful fake share on the adapter's network units.
#include <cstring>
#include <map>
#include <set>

#include "dos/korvane_client.h"
#include "dos/netdrive/korvfs.h"
#include "dos/netdrive/netdrive.h"
#include "tests/dos/dos_fixture.h"

namespace {

// Runs netdrive_main inside a simulated PC, then raises INT 2Fh calls as DOS would and checks what
// comes back. Adapter requests go through the bench's adapter callback into fake_share::answer,
// whose files, folders and units hold the state between calls. Results are read from registers,
// from simulated memory (CDS, SDA, SFT, transfer area), from the driver's request trace and from
// the share itself. A counting probe must be on the vector before netdrive installs, because the
// tests tell a served call from a passed-on one by that count. The installation cases build a new
// rig each, while the redirector tests start from a fixture that has already mapped F:.
constexpr char share_url[] = "TNFS://host/share";

// A share on the adapter's network units: files and folders below share_url, per-unit open state, listings in the
// adapter's text form, and an optional login the share insists on.
struct fake_share {
    std::map<std::string, std::string> files;  // "/docs/a.txt" → contents
    // The root is the empty string because path_of strips trailing slashes, and because cutting
    // "/a.txt" at its last slash also leaves "". Both ways of naming the root therefore meet in
    // the same entry.
    std::set<std::string> folders{""};         // "" is the share root
    std::string user, password;                // required when not empty
    // Slot 0 stays unused: answer() accepts units 1 to 8 and indexes the array with the unit
    // number directly.
    struct unit {
        bool open = false;
        int mode = 0;
        std::string path, listing, user, password;
        // Byte offset into the listing or the file, whichever the unit has open. Opening resets it
        // to 0.
        size_t position = 0;
        // Outcome of the last make, remove or delete on this unit, 1 for success and 144 for
        // failure. STATUS reports it while the unit is not open.
        uint8_t last_error = 1;
    } units[9];
    // STATUS gives this for an open directory unit whose login does not match, which is where
    // "Err: 165" in the wrong password case comes from.
    uint8_t login_error = 165;

    // "N:TNFS://host/share/a/./b/." → "/a/b"; false when outside the share.
    static bool path_of(std::string url, std::string* path) {
        // The device prefix is optional here, so a URL with or without "N:" leads to the same
        // path.
        if (url.size() >= 2 && (url[0] == 'N' || url[0] == 'n') && url[1] == ':') url.erase(0, 2);
        if (url.compare(0, sizeof share_url - 1, share_url) != 0) return false;
        url.erase(0, sizeof share_url - 1);
        // "/docs/." becomes "/docs" and "/." becomes the root "". The size test keeps size() - 2
        // from wrapping below zero on short strings.
        while (url.size() >= 2 && url.compare(url.size() - 2, 2, "/.") == 0)
            url.erase(url.size() - 2);
        while (!url.empty() && url.back() == '/')
            url.pop_back();
        *path = url;
        return true;
    }
    // The text ends at the first NUL or at data_length, whichever comes first, so a payload
    // without a terminator is not read past its end.
    static std::string text_of(const dos_link_request& request) {
        return std::string(reinterpret_cast<const char*>(request.data),
                           strnlen(reinterpret_cast<const char*>(request.data), request.data_length));
    }
    // A file "a.txt" of 5 bytes gives "A TXT  5  03-15-24  02:30p" and CR LF; a folder shows <DIR>
    // in place of the size. The date and time are fixed, and the SFT date checks further down rely
    // on them.
    static std::string listing_line(const std::string& name, bool folder, size_t size) {
        std::string upper;
        for (char c : name)
            upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        size_t dot = upper.find('.');
        // The first dot becomes a space, so name and extension are separate columns. A name
        // without a dot is shown whole.
        std::string shown = dot == std::string::npos ? upper : upper.substr(0, dot) + " " + upper.substr(dot + 1);
        return shown + "  " + (folder ? std::string("<DIR>") : std::to_string(size)) + "  03-15-24  02:30p\r\n";
    }
    // Lists direct children only, by comparing the text before the last slash with the folder.
    // Folders come before files, and each group is in sorted order because set and map iterate
    // that way; the search tests depend on this order.
    std::string listing_of(const std::string& folder) {
        std::string text;
        for (const auto& name : folders) {
            // The root has to be skipped: it contains no slash, so its parent would also come out
            // as "" and it would list itself under an empty name.
            if (!name.empty() && name.substr(0, name.find_last_of('/')) == folder)
                text += listing_line(name.substr(name.find_last_of('/') + 1), true, 0);
        }
        for (const auto& [name, contents] : files) {
            if (name.substr(0, name.find_last_of('/')) == folder)
                text += listing_line(name.substr(name.find_last_of('/') + 1), false, contents.size());
        }
        return text;
    }
    // An empty share user means no login is needed. Otherwise the credentials stored on this very
    // unit count, and they survive a reopen because OPEN does not clear them.
    bool logged_in(const unit& u) const { return user.empty() || (u.user == user && u.password == password); }

    // Returns 1 for an accepted request and 0 for a refused one. Only STATUS and READ fill the
    // reply; the other commands leave it as it was passed in.
    int answer(const dos_link_request& request, std::vector<uint8_t>& reply) {
        int index = request.device - KV_DEVICE_ADAPTER;
        if (index < 1 || index > 8) return 0;
        unit& u = units[index];
        std::string path;
        switch (request.command) {
            case KV_CMD_SET_LOGIN: u.user = text_of(request); return 1;
            case KV_CMD_SET_PASSWORD: u.password = text_of(request); return 1;
            case KV_CMD_OPEN: {
                // Cleared before any check, so a refused open leaves the unit closed even if it
                // was open before.
                u.open = false;
                if (!path_of(text_of(request), &path)) return 0;
                u.mode = static_cast<int>(request.params[0].value);
                u.path = path;
                u.position = 0;
                u.listing.clear();
                if (u.mode == KORVFS_MODE_DIRECTORY) {
                    if (!folders.count(path)) return 0;
                    // A directory open with a wrong login still succeeds, but with an empty
                    // listing, and the failure shows only in the STATUS that follows. The listing
                    // is built here, so user and password must be set before the open.
                    u.listing = logged_in(u) ? listing_of(path) : "";
                } else if (u.mode == KORVFS_MODE_READ) {
                    if (!files.count(path)) return 0;
                } else if (!folders.count(path.substr(0, path.find_last_of('/')))) {
                    // The modes other than directory and read may create the file, but not its
                    // folder: the parent must already exist.
                    return 0;
                } else if (u.mode == KORVFS_MODE_WRITE) {
                    // Creates a missing file and empties an existing one, which is what makes a
                    // replaced file start at size 0.
                    files[path].clear();
                } else {
                    // The index operator adds an empty file when there is none and leaves existing
                    // contents alone.
                    files[path];
                }
                u.open = true;
                return 1;
            }
            case KV_CMD_STATUS: {
                uint16_t waiting = 0;
                // Holds for a unit that is not open. The branches below replace it for an open
                // one.
                uint8_t error = u.last_error;
                if (u.open && u.mode == KORVFS_MODE_DIRECTORY) {
                    waiting = static_cast<uint16_t>(u.listing.size() - u.position);
                    // The login is judged first, then 1 means bytes are waiting and 136 means the
                    // end. An empty folder reports 136 at once; the installation cases map an
                    // empty share and still expect success.
                    error = !logged_in(u) ? login_error : waiting ? 1 : 136;
                } else if (u.open && u.mode != KORVFS_MODE_WRITE) {
                    // SEEK stores any position, so the offset is capped at the size: position 25
                    // in a 20-byte file gives 0 waiting instead of a wrapped count.
                    waiting = static_cast<uint16_t>(files[u.path].size() - std::min(u.position, files[u.path].size()));
                    error = waiting ? 1 : 136;
                } else if (u.open) {
                    error = 1;
                }
                // The waiting count goes out low byte first, followed by a constant 1 and the
                // error code.
                reply = {static_cast<uint8_t>(waiting), static_cast<uint8_t>(waiting >> 8), 1, error};
                return 1;
            }
            case KV_CMD_READ: {
                if (!u.open) return 0;
                const std::string& source = u.mode == KORVFS_MODE_DIRECTORY ? u.listing : files[u.path];
                // A read is cut to what is left: asking for 100 bytes at position 11 of a 20-byte
                // file returns 9.
                size_t count = std::min<size_t>(request.params[0].value, source.size() - u.position);
                reply.assign(source.begin() + static_cast<long>(u.position),
                             source.begin() + static_cast<long>(u.position + count));
                u.position += count;
                return 1;
            }
            case KV_CMD_WRITE: {
                if (!u.open || u.mode == KORVFS_MODE_READ) return 0;
                std::string& target = files[u.path];
                // The file only ever grows here, so overwriting the middle keeps the tail. If the
                // position lies past the end, resize fills the gap with zero bytes.
                if (target.size() < u.position + request.data_length) target.resize(u.position + request.data_length);
                std::copy(request.data, request.data + request.data_length,
                          target.begin() + static_cast<long>(u.position));
                u.position += request.data_length;
                return 1;
            }
            // The position is absolute, counted from the start. It is stored even on a closed
            // unit, although the request is then refused.
            case KV_CMD_SEEK: u.position = request.params[0].value; return u.open ? 1 : 0;
            case KV_CMD_CLOSE: u.open = false; return 1;
            case KV_CMD_MAKE_DIRECTORY:
            case KV_CMD_REMOVE_DIRECTORY:
            case KV_CMD_DELETE: {
                bool done = path_of(text_of(request), &path);
                // insert reports false for a folder that already exists, so making it twice is
                // refused. The two erase calls below likewise refuse a name that is absent.
                if (done && request.command == KV_CMD_MAKE_DIRECTORY) done = folders.insert(path).second;
                if (done && request.command == KV_CMD_REMOVE_DIRECTORY) done = folders.erase(path) == 1;
                if (done && request.command == KV_CMD_DELETE) done = files.erase(path) == 1;
                // Kept on the unit because the refusal itself carries no reason; the caller has to
                // ask for it with STATUS.
                u.last_error = done ? 1 : 144;
                return done ? 1 : 0;
            }
            default: return 0;
        }
    }
};

// DOS 4+ swappable data area fields (SDA at 01B0:0000), and where the tests keep the SFT and the transfer area.
constexpr uint16_t sda_first_name = 0x9E + 10;  // path after the root text "Korvane F:"
// Target name of a rename, stored with the same ten characters of root text in front as the first
// name.
constexpr uint16_t sda_second_name = 0x11E + 10;
// Eleven characters without a dot, name and extension each padded with blanks, as in "NEW
// TXT".
constexpr uint16_t sda_first_fcb = 0x22B;
constexpr uint16_t sda_second_fcb = 0x237;
constexpr uint16_t sda_search_attribute = 0x24D;
constexpr uint16_t sda_search_record = 0x19E;
constexpr uint16_t sda_directory_entry = 0x1B3;
// Far pointer to the CDS entry of the drive a path call is about. Pointing it at another drive's
// entry makes the call someone else's.
constexpr uint16_t sda_current_cds = 0x282;
constexpr uint16_t sda_extended_action = 0x2DD;
constexpr uint16_t sda_extended_mode = 0x2E1;
constexpr dos_far sft{0x6000, 0x0010};
constexpr dos_far dta{0x7000, 0x0000};
// Entry size from DOS 4 on. Drive F: has index 5, so its entry starts at 5 * 0x58 = 0x1B8.
constexpr uint16_t cds_entry_bytes = 0x58;

// Counts the redirector calls (AH = 11h) that reach the INT 2Fh handler installed before netdrive, then chains to
// DOS's own handler so that the character-device question (AX = 1223h) is still answered.
struct previous_handler {
    int calls = 0;
    // When not 0, the probe answers the installation check (AX = 1100h) with this value itself, as
    // another redirector might.
    uint16_t answer_install_check = 0;
    dos_far dos_multiplex;
};
// Calls it does not answer go on with the same registers, so AX comes back as the caller set it
// unless DOS changes it. Installation checks also have AH = 11h and are counted too.
void previous_multiplex(dos_pc& pc, dos_regs& regs, void* context) {
    auto* probe = static_cast<previous_handler*>(context);
    if (dos_hi(regs.ax) == 0x11) ++probe->calls;
    if (regs.ax == 0x1100 && probe->answer_install_check) {
        regs.ax = probe->answer_install_check;
        return;
    }
    dos_call_far(pc, probe->dos_multiplex, regs);
}

// A simulated PC with the fake share behind the driver and a probe as the previous INT 2Fh handler.
struct netdrive_rig {
    dos_bench bench;
    fake_share share;
    previous_handler probe;
    dos_far previous;
    netdrive_rig() {
        bench.adapter = [this](const dos_link_request& request, std::vector<uint8_t>& reply) {
            return share.answer(request, reply);
        };
        // Must be read before the vector is replaced below; read afterwards, it would be the
        // probe's own address and chaining would never end.
        probe.dos_multiplex = dos_pc_get_vector(bench.pc, 0x2F);
        previous = dos_pc_add_handler(bench.pc, previous_multiplex, &probe);
        dos_pc_set_vector(bench.pc, 0x2F, previous);
    }
    // The adapter callback captures this and the handler holds the address of probe, so a copy
    // would keep working on the old rig's share and counter.
    netdrive_rig(const netdrive_rig&) = delete;
    // Valid for the DOS 4+ layout only. The DOS 3 test works out its own address from the shorter
    // entry.
    dos_far cds_of(int drive) { return {DOS_CDS_SEGMENT, static_cast<uint16_t>(drive * cds_entry_bytes)}; }
};

TEST(netdrive_install, messages_and_exit_codes) {
    const std::string version = "NETDRIVE version 1.0\n";
    struct {
        std::vector<std::string> argv;
        std::string console;
        // Changes the PC or the share after the probe is hooked and before netdrive runs. It may
        // be null, which the loop tests for.
        std::function<void(netdrive_rig&)> setup;
        std::string out;
        int code;
    } cases[] = {
        {{"netdrive"}, "", nullptr, version + "Usage: netdrive <command>\n", 1},
        {{"netdrive", "unmap", "F:", share_url}, "", nullptr, version + "Usage: netdrive map L: <url_of_share>\n", 1},
        {{"netdrive", "map", "F:"}, "", nullptr, version + "Usage: netdrive map L: <url_of_share>\n", 1},
        {{"netdrive", "MAP", "f:", "TNFS://host/share/"}, "", nullptr, version + "Korvane installed as F:\n", 0},
        {{"netdrive", "map", "F:", "TNFS://host/other"},
         "ann\rpw\r",
         nullptr,
         version + "User: Password: **\nErr: 210 unable to open URL: TNFS://host/other\n",
         1},
        {{"netdrive", "map", "F:", share_url},
         "ann\rsex\bcret\r",
         [](netdrive_rig& t) { t.share.user = "ann", t.share.password = "secret"; },
         version + "User: Password: ***\b \b****\nKorvane installed as F:\n",
         0},
        {{"netdrive", "map", "F:", share_url},
         "ann\rwrong\r",
         [](netdrive_rig& t) { t.share.user = "ann", t.share.password = "secret"; },
         version + "User: Password: *****\nErr: 165 unable to open URL: TNFS://host/share\n",
         1},
        {{"netdrive", "map", "F:", share_url},
         "",
         [](netdrive_rig& t) { t.probe.answer_install_check = 1; },
         version + "Not OK to install a redirector...\n",
         1},
        {{"netdrive", "map", "F:", share_url},
         "",
         [](netdrive_rig& t) { t.bench.pc.dos_minor = 0, t.bench.pc.dos_major = 3; },
         version + "Unsupported DOS Version\n",
         1},
        {{"netdrive", "map", "F:", share_url},
         "",
         [](netdrive_rig& t) {
             // Sets the last drive count to 5, so A: to E: exist and F:, with index 5, is one too
             // high.
             dos_poke8(t.bench.pc, {DOS_LIST_OF_LISTS_SEGMENT, 0x21}, 5);
         },
         version + "Drive letter higher than last drive.\n",
         1},
        {{"netdrive", "map", "F:", share_url},
         "",
         [](netdrive_rig& t) { dos_poke16(t.bench.pc, dos_far_add(t.cds_of(5), 0x43), 0x4000); },
         version + "Drive already assigned...\n",
         1},
        {{"netdrive", "map", "F:", share_url},
         "",
         [](netdrive_rig& t) {
             // Occupies 60h to 66h, so no user interrupt is left to point at the signature record.
             // Installation still succeeds, with a warning.
             for (uint8_t v = 0x60; v <= 0x66; ++v)
                 dos_pc_set_vector(t.bench.pc, v, t.previous);
         },
         version + "Korvane installed as F:\nNo user intrs available. Tandrel not unloadable..\n",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        // A new PC for each case, because a successful run hooks INT 2Fh and claims the CDS entry,
        // which the next case would trip over.
        netdrive_rig fresh;
        if (c.setup) c.setup(fresh);
        fresh.bench.pc.console_input = c.console;
        std::vector<std::string> argv = c.argv;
        EXPECT_EQ(fresh.bench.run(netdrive_main, argv), c.code);
        EXPECT_EQ(fresh.bench.pc.out, c.out);
        // Success must have replaced the probe on the vector, and any failure must have left it
        // there.
        bool hooked = !(dos_pc_get_vector(fresh.bench.pc, 0x2F) == fresh.previous);
        EXPECT_EQ(hooked, c.code == 0);
        EXPECT_EQ(fresh.bench.pc.stay_resident, c.code == 0);
    }
}

TEST(netdrive_install, dos_3_offsets_serve_the_same_requests) {
    netdrive_rig rig;
    auto& bench = rig.bench;
    auto& share = rig.share;
    auto& probe = rig.probe;
    bench.pc.dos_major = 3;
    bench.pc.dos_minor = 30;
    share.files["/a.txt"] = "abc";
    ASSERT_EQ(bench.run(netdrive_main, {"netdrive", "map", "F:", share_url}), 0);
    // CDS entries are 0x51 bytes long in DOS 3, so F: starts at 5 * 81 = 405 instead of 440.
    dos_far cds{DOS_CDS_SEGMENT, 5 * 0x51};
    EXPECT_EQ(dos_peek_text(bench.pc, cds, 67), "Korvane F:\\");
    dos_poke_far(bench.pc, {DOS_SDA_SEGMENT, 0x26C}, cds);
    // The first name starts at 0x92 here instead of 0x9E; the 10 skips the root text. Seven bytes
    // are six characters and the NUL.
    dos_poke_bytes(bench.pc, {DOS_SDA_SEGMENT, 0x92 + 10}, "\\A.TXT", 7);
    dos_poke16(bench.pc, dos_far_add(sft, 2), 0);
    dos_regs regs;
    regs.ax = 0x110F;
    dos_int(bench.pc, 0x2F, regs);
    EXPECT_FALSE(regs.flags & DOS_FLAG_CARRY);
    EXPECT_EQ(regs.ax, 0);
    // A request passed on to the probe would make this 2.
    EXPECT_EQ(probe.calls, 1);  // only the installation check before hooking
}

// googletest builds a new object for each test, so each starts with its own PC, share and
// installation, and changes to the files do not carry over.
class netdrive_mapped : public ::testing::Test, protected netdrive_rig {
protected:
    void SetUp() override {
        share.folders.insert("/docs");
        share.files["/readme.txt"] = "Hello from the share";
        share.files["/docs/a.txt"] = "alpha";
        share.files["/docs/b.txt"] = "bravo";
        share.files["/docs/notes.doc"] = "notes";
        // Mapped with a trailing slash on purpose useful to the URL checks, which expect a single
        // slash between share and file name.
        ASSERT_EQ(bench.run(netdrive_main, {"netdrive", "map", "F:", "TNFS://host/share/"}), 0);
        // Installing already sent one check through the probe; clearing it lets the tests count
        // just their own calls.
        probe.calls = 0;
        dos_poke_far(bench.pc, {DOS_SDA_SEGMENT, sda_current_cds}, cds_of(5));
        dos_poke_far(bench.pc, {DOS_SDA_SEGMENT, 0x0C}, dta);
    }
    // Fills the SDA as DOS does for a path call and raises INT 2Fh AX = 11xxh.
    dos_regs call(uint8_t function, const std::string& path, const std::string& fcb = "", uint8_t attribute = 0,
                  dos_regs regs = {}) {
        // Short names are filled with blanks to 11 characters, so "CON" gets eight. Longer ones
        // get no padding, and only the first 11 bytes are written.
        std::string padded = fcb + std::string(11 - std::min<size_t>(11, fcb.size()), ' ');
        dos_poke_bytes(bench.pc, {DOS_SDA_SEGMENT, sda_first_name}, path.c_str(), path.size() + 1);
        dos_poke_bytes(bench.pc, {DOS_SDA_SEGMENT, sda_first_fcb}, padded.data(), 11);
        dos_poke8(bench.pc, {DOS_SDA_SEGMENT, sda_search_attribute}, attribute);
        // Only AX, ES and DI are overwritten. Whatever the caller put in CX or DX, such as a byte
        // count or a seek offset, reaches the handler.
        regs.ax = dos_word(0x11, function);
        regs.es = sft.segment;
        regs.di = sft.offset;
        dos_int(bench.pc, 0x2F, regs);
        return regs;
    }
    // → AX when the carry is set, 0 otherwise.
    static int error_of(const dos_regs& regs) { return (regs.flags & DOS_FLAG_CARRY) ? regs.ax : 0; }
    dos_regs open(uint8_t function, const std::string& path, const std::string& fcb, uint16_t mode) {
        std::memset(dos_mem(bench.pc, sft), 0, 0x2B);
        // A handle count of 1 makes the next close (06h) the last one, which is the one that has
        // to release the unit.
        dos_poke16(bench.pc, dos_far_add(sft, 0), 1);
        dos_poke16(bench.pc, dos_far_add(sft, 2), mode);
        return call(function, path, fcb);
    }
    // Joins two words, low word first. The tests use it for the file size at 11h and the position
    // at 15h.
    uint32_t sft32(uint16_t offset) {
        return dos_peek16(bench.pc, dos_far_add(sft, offset)) |
               (static_cast<uint32_t>(dos_peek16(bench.pc, dos_far_add(sft, offset + 2))) << 16);
    }
    std::string opened_url() {
        // Searched from the end, so the result is the most recent open even when earlier files are
        // in the trace.
        for (auto it = bench.driver.trace.rbegin(); it != bench.driver.trace.rend(); ++it) {
            if (it->command == KV_CMD_OPEN) return reinterpret_cast<const char*>(it->data_out.data());
        }
        return "";
    }
};

TEST_F(netdrive_mapped, installation_leaves_the_cds_entry_and_signature_record) {
    dos_far cds = cds_of(5);
    EXPECT_EQ(dos_peek_text(bench.pc, cds, 67), "Korvane F:\\");
    // Masked so that other attribute bits may vary while both parts of C080h must be set.
    EXPECT_EQ(dos_peek16(bench.pc, dos_far_add(cds, 0x43)) & 0xC080, 0xC080);
    // Length of "Korvane F:", so the backslash after it is where the visible path begins.
    EXPECT_EQ(dos_peek16(bench.pc, dos_far_add(cds, 0x4F)), 10);
    // Vector 60h is the first of the user interrupts and points at data, not at code. The fields
    // checked below are the record's own segment, the drive index, the new handler and the one it
    // replaced.
    dos_far record = dos_pc_get_vector(bench.pc, 0x60);
    EXPECT_EQ(record.offset, 0x80);
    EXPECT_EQ(dos_peek_text(bench.pc, record, 8), "TANDREL ");
    EXPECT_EQ(dos_peek16(bench.pc, dos_far_add(record, 8)), record.segment);
    EXPECT_EQ(dos_peek8(bench.pc, dos_far_add(record, 10)), 5);
    EXPECT_EQ(dos_peek_far(bench.pc, dos_far_add(record, 12)), dos_pc_get_vector(bench.pc, 0x2F));
    EXPECT_EQ(dos_peek_far(bench.pc, dos_far_add(record, 16)), previous);
    // The share unit was released before going resident.
    EXPECT_EQ(bench.driver.trace.back().command, KV_CMD_CLOSE);
}

TEST_F(netdrive_mapped, calls_that_are_not_ours_reach_the_previous_handler_untouched) {
    dos_regs install = call(0x00, "");
    EXPECT_EQ(install.ax, 0x00FF);
    EXPECT_EQ(probe.calls, 0);
    bench.driver.trace.clear();

    dos_poke_far(bench.pc, {DOS_SDA_SEGMENT, sda_current_cds}, cds_of(6));  // G:, not ours
    dos_regs other_drive = call(0x0F, "\\README.TXT");
    // Back to F:, so that the next call is turned away because of the drive in its SFT alone.
    dos_poke_far(bench.pc, {DOS_SDA_SEGMENT, sda_current_cds}, cds_of(5));
    // The low bits of this SFT word carry the drive index: 8046h is G:, while a file opened on F:
    // has 8045h.
    dos_poke16(bench.pc, dos_far_add(sft, 5), 0x8040 | 6);
    dos_regs other_file = call(0x08, "");
    dos_regs unsupported = call(0x02, "\\README.TXT");
    dos_regs beyond = call(0x30, "\\README.TXT");
    dos_regs other_group;
    other_group.ax = 0x1223;
    other_group.flags = DOS_FLAG_CARRY;
    dos_int(bench.pc, 0x2F, other_group);
    // The other drive, the other file and the two functions not served make four. The 1223h call
    // also passes through the probe but has AH = 12h, so it is not counted.
    EXPECT_EQ(probe.calls, 4);
    EXPECT_TRUE(other_group.flags & DOS_FLAG_CARRY);  // DOS answered: not a character device
    EXPECT_EQ(other_drive.ax, 0x110F);
    EXPECT_EQ(other_file.ax, 0x1108);
    EXPECT_EQ(unsupported.ax, 0x1102);
    EXPECT_EQ(beyond.ax, 0x1130);
    EXPECT_TRUE(bench.driver.trace.empty());
}

TEST_F(netdrive_mapped, open_read_seek_and_write_through_the_sft) {
    // Missing file read-only: 2; created for writing: mode 8.
    EXPECT_EQ(error_of(open(0x16, "\\NEW.TXT", "NEW     TXT", 0)), 2);
    dos_regs created = open(0x17, "\\NEW.TXT", "NEW     TXT", 1);
    ASSERT_EQ(error_of(created), 0);
    EXPECT_EQ(opened_url(), "N:TNFS://host/share/new.txt");
    // An open ends with OPEN and then STATUS, which is why the next check finds the OPEN second
    // from the end.
    EXPECT_EQ(bench.driver.trace.back().command, KV_CMD_STATUS);
    EXPECT_EQ(bench.driver.trace[bench.driver.trace.size() - 2].params[0].value, KORVFS_MODE_WRITE);
    EXPECT_EQ(dos_peek16(bench.pc, dos_far_add(sft, 5)), 0x8045);
    EXPECT_EQ(dos_peek_text(bench.pc, dos_far_add(sft, 0x20), 11), "NEW     TXT");
    dos_poke_bytes(bench.pc, dta, "written", 7);
    dos_regs write;
    write.cx = 7;
    EXPECT_EQ(error_of(call(0x09, "", "", 0, write)), 0);
    EXPECT_EQ(sft32(0x11), 7u);
    EXPECT_EQ(sft32(0x15), 7u);
    EXPECT_EQ(error_of(call(0x08, "")), 5);  // write-only
    EXPECT_EQ(error_of(call(0x06, "")), 0);
    EXPECT_EQ(share.files["/new.txt"], "written");

    // Open for reading: size from the listing, reads stop at the end, seek from end moves the position.
    ASSERT_EQ(error_of(open(0x16, "\\README.TXT", "README  TXT", 0)), 0);
    EXPECT_EQ(sft32(0x11), 20u);
    // Packed DOS date: years since 1980 in the top bits, so 03-15-24 gives 44, month 3 and day 15.
    EXPECT_EQ(dos_peek16(bench.pc, dos_far_add(sft, 0x0F)), (44 << 9) | (3 << 5) | 15);
    // Packed DOS time: 02:30p in the listing must become hour 14 and minute 30.
    EXPECT_EQ(dos_peek16(bench.pc, dos_far_add(sft, 0x0D)), (14 << 11) | (30 << 5));
    dos_regs read;
    read.cx = 5;
    dos_regs got = call(0x08, "", "", 0, read);
    ASSERT_EQ(error_of(got), 0);
    EXPECT_EQ(got.cx, 5);
    EXPECT_EQ(dos_peek_text(bench.pc, dta, 5), "Hello");
    // CX:DX is a signed offset from the end of the 20-byte file. FFFF:FFFB is -5 and gives 15, and
    // 0 gives 20. Offsets that land outside the file, -65536 and +5, are expected to give 0.
    struct {
        uint16_t cx, dx;
        uint32_t position;
    } seeks[] = {{0xFFFF, 0xFFFB, 15}, {0, 0, 20}, {0xFFFF, 0x0000, 0}, {0, 5, 0}};
    for (const auto& s : seeks) {
        dos_regs seek;
        seek.cx = s.cx;
        seek.dx = s.dx;
        dos_regs moved = call(0x21, "", "", 0, seek);
        EXPECT_EQ(error_of(moved), 0);
        EXPECT_EQ(sft32(0x15), s.position);
        // The new position also comes back in DX:AX, high word in DX, and must agree with the SFT.
        EXPECT_EQ((static_cast<uint32_t>(moved.dx) << 16) | moved.ax, s.position);
    }
    dos_poke16(bench.pc, dos_far_add(sft, 0x15), 11);  // DOS moved the position: the unit is sought first
    read.cx = 100;
    got = call(0x08, "", "", 0, read);
    EXPECT_EQ(got.cx, 9);
    EXPECT_EQ(dos_peek_text(bench.pc, dta, 9), "the share");
    EXPECT_EQ(bench.driver.trace[bench.driver.trace.size() - 3].command, KV_CMD_SEEK);
    EXPECT_EQ(error_of(call(0x09, "", "", 0, write)), 5);  // read-only
    EXPECT_EQ(error_of(call(0x06, "")), 0);

    // The unit is released on the last close: more opens than units still work.
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(error_of(open(0x16, "\\README.TXT", "README  TXT", 0)), 0) << i;
        ASSERT_EQ(error_of(call(0x06, "")), 0);
    }
}

TEST_F(netdrive_mapped, open_refusals) {
    // For 2Eh, the low digit of the action says what to do with an existing file (1 open, 2
    // replace, 0 fail) and the high digit whether to create a missing one. So 10h fails on
    // README.TXT and 01h fails on NONE.TXT.
    struct {
        uint8_t function;
        const char* path;
        uint16_t mode, action;
        int error;
    } cases[] = {
        {0x16, "\\README.TXT", 3, 0, 12},   {0x16, "\\*.TXT", 0, 0, 3},
        {0x16, "\\DOCS", 0, 0, 5},          {0x17, "\\NEW.TXT", 0, 0, 5},
        {0x2E, "\\README.TXT", 0, 0x10, 5}, {0x2E, "\\NONE.TXT", 1, 0x01, 2},
        {0x16, "\\NODIR\\X.TXT", 1, 0, 2},  {0x2E, "\\NODIR\\X.TXT", 1, 0x11, 59},
    };
    for (const auto& c : cases) {
        // Written for each case, so that no action or mode is carried over from the one before.
        dos_poke16(bench.pc, {DOS_SDA_SEGMENT, sda_extended_action}, c.action);
        dos_poke16(bench.pc, {DOS_SDA_SEGMENT, sda_extended_mode}, c.mode);
        EXPECT_EQ(error_of(open(c.function, c.path, "", c.mode)), c.error) << c.path << " " << int(c.function);
    }
    dos_poke16(bench.pc, {DOS_SDA_SEGMENT, sda_extended_action}, 0x12);
    dos_poke16(bench.pc, {DOS_SDA_SEGMENT, sda_extended_mode}, 2);
    dos_regs replaced = open(0x2E, "\\README.TXT", "README  TXT", 2);
    EXPECT_EQ(error_of(replaced), 0);
    // 3 tells the caller that an existing file was replaced, as opposed to opened or created.
    EXPECT_EQ(replaced.cx, 3);
    EXPECT_EQ(sft32(0x11), 0u);
}

TEST_F(netdrive_mapped, paths_stay_below_the_share_and_devices_are_refused) {
    // Only one folder is there to climb out of; the surplus ".." steps must stop at the share
    // root, as the URL below shows.
    EXPECT_EQ(error_of(open(0x16, "\\DOCS\\..\\..\\..\\README.TXT", "README  TXT", 0)), 0);
    EXPECT_EQ(opened_url(), "N:TNFS://host/share/readme.txt");
    EXPECT_EQ(error_of(call(0x06, "")), 0);
    bench.driver.trace.clear();
    EXPECT_EQ(error_of(open(0x16, "\\CON", "CON", 0)), 5);
    // The device name has to be refused before anything is sent to the adapter.
    EXPECT_TRUE(bench.driver.trace.empty());
}

TEST_F(netdrive_mapped, directory_calls) {
    // The rows run in order on one share: \NEW is made by 03h and must still exist when 01h
    // removes it. Reordering them breaks both.
    struct {
        uint8_t function;
        const char* path;
        int error;
        uint16_t ax;
    } cases[] = {
        {0x03, "\\", 5, 0},           {0x03, "\\A*", 3, 0},         {0x03, "\\DOCS", 80, 0},
        {0x03, "\\NEW", 0, 0},        {0x01, "\\", 5, 0},           {0x01, "\\A?", 3, 0},
        {0x01, "\\NONE", 3, 0},       {0x01, "\\README.TXT", 5, 0}, {0x01, "\\NEW", 0, 0},
        {0x05, "\\", 0, 0},           {0x05, "\\D*", 3, 0},         {0x05, "\\NONE", 5, 0},
        {0x05, "\\README.TXT", 5, 0}, {0x0F, "\\DOCS", 0, 0x10},    {0x0F, "\\README.TXT", 0, 0},
        {0x0F, "\\NONE", 2, 0},       {0x0F, "\\*.TXT", 2, 0},      {0x0E, "\\NONE", 2, 0},
        {0x0E, "\\README.TXT", 5, 0}, {0x11, "\\README.TXT", 5, 0},
    };
    // The rename row (11h) takes its target from here. Nine bytes are eight characters and the
    // NUL.
    dos_poke_bytes(bench.pc, {DOS_SDA_SEGMENT, sda_second_name}, "\\NEW.TXT", 9);
    dos_poke_bytes(bench.pc, {DOS_SDA_SEGMENT, sda_second_fcb}, "NEW     TXT", 11);
    for (const auto& c : cases) {
        std::string path = c.path;
        std::string name = path.substr(path.find_last_of('\\') + 1);
        // Turns "README.TXT" into "README", two blanks and "TXT". A name without a dot is left for
        // call() to pad. The part before the dot must not exceed eight characters, or 8 - dot
        // would wrap.
        size_t dot = name.find('.');
        std::string fcb =
            dot == std::string::npos ? name : name.substr(0, dot) + std::string(8 - dot, ' ') + name.substr(dot + 1);
        dos_regs regs = call(c.function, c.path, fcb);
        EXPECT_EQ(error_of(regs), c.error) << int(c.function) << " " << c.path;
        if (c.error == 0 && c.function == 0x0F) {
            EXPECT_EQ(regs.ax, c.ax) << c.path;
        }
    }
    EXPECT_FALSE(share.folders.count("/new"));  // made, then removed
    EXPECT_TRUE(share.files.count("/readme.txt"));
    // Change directory writes DOS's path into the CDS, with no adapter request.
    bench.driver.trace.clear();
    EXPECT_EQ(error_of(call(0x05, "\\DOCS")), 0);
    EXPECT_EQ(dos_peek_text(bench.pc, cds_of(5), 67), "Korvane F:\\DOCS");
    EXPECT_EQ(error_of(call(0x05, "\\")), 0);
    EXPECT_EQ(dos_peek_text(bench.pc, cds_of(5), 67), "Korvane F:\\");
    dos_regs space = call(0x0C, "");
    EXPECT_EQ(error_of(space), 0);
    // Sectors per cluster, followed by total clusters, bytes per sector and free clusters. With
    // both cluster counts 0, the drive reports no size and no free space.
    EXPECT_EQ(space.ax, 1);
    EXPECT_EQ(space.bx, 0);
    EXPECT_EQ(space.cx, 512);
    EXPECT_EQ(space.dx, 0);
}

TEST_F(netdrive_mapped, find_first_next_volume_label_and_delete) {
    auto name_found = [&] { return dos_peek_text(bench.pc, {DOS_SDA_SEGMENT, sda_directory_entry}, 11); };
    dos_regs first = call(0x1B, "\\DOCS\\????????.TXT", "????????TXT", 0x00);
    ASSERT_EQ(error_of(first), 0);
    EXPECT_EQ(name_found(), "A       TXT");
    // C0h combined with drive index 5.
    EXPECT_EQ(dos_peek8(bench.pc, {DOS_SDA_SEGMENT, sda_search_record}), 0xC5);
    // Low word of the file size in the directory entry, here the five bytes of "alpha".
    EXPECT_EQ(dos_peek16(bench.pc, {DOS_SDA_SEGMENT, sda_directory_entry + 28}), 5);
    EXPECT_EQ(error_of(call(0x1C, "")), 0);
    EXPECT_EQ(name_found(), "B       TXT");
    // NOTES.DOC is in the same folder but does not match. Running out of matches is 18, whereas a
    // first search that finds nothing gives 2 and a missing folder 3.
    EXPECT_EQ(error_of(call(0x1C, "")), 18);

    // Folders show only when the search attribute asks for them.
    EXPECT_EQ(error_of(call(0x1B, "\\????????.???", "???????????", 0x00)), 0);
    EXPECT_EQ(name_found(), "README  TXT");
    EXPECT_EQ(error_of(call(0x1C, "")), 18);
    EXPECT_EQ(error_of(call(0x1B, "\\????????.???", "???????????", 0x10)), 0);
    // The folder comes first because the share lists folders ahead of files; README.TXT is the
    // second match, and then the search ends.
    EXPECT_EQ(name_found(), "DOCS       ");
    EXPECT_EQ(dos_peek8(bench.pc, {DOS_SDA_SEGMENT, sda_directory_entry + 11}), 0x10);
    EXPECT_EQ(error_of(call(0x1C, "")), 0);
    EXPECT_EQ(error_of(call(0x1C, "")), 18);

    EXPECT_EQ(error_of(call(0x1B, "\\*.BAS", "????????BAS", 0x00)), 2);
    EXPECT_EQ(error_of(call(0x1B, "\\NODIR\\*.*", "???????????", 0x00)), 3);
    // Attribute 08h alone asks for the volume label, so the answer is a fixed name and not an
    // entry of the share.
    dos_regs label = call(0x1B, "\\????????.???", "???????????", 0x08);
    EXPECT_EQ(error_of(label), 0);
    EXPECT_EQ(name_found(), "KORVANE    ");
    EXPECT_EQ(dos_peek8(bench.pc, {DOS_SDA_SEGMENT, sda_search_record}), 0x86);
    EXPECT_EQ(probe.calls, 0);
    call(0x1C, "");  // a label search has no continuation of ours
    EXPECT_EQ(probe.calls, 1);

    // Every listing unit was closed again: all eight are free.
    for (int unit = 1; unit <= 8; ++unit)
        EXPECT_FALSE(share.units[unit].open) << unit;

    EXPECT_EQ(error_of(call(0x13, "\\DOCS\\????????.TXT", "????????TXT")), 0);
    // Adding the counts checks that the pattern removed both files, not just the first match.
    EXPECT_EQ(share.files.count("/docs/a.txt") + share.files.count("/docs/b.txt"), 0u);
    EXPECT_EQ(share.files.count("/docs/notes.doc"), 1u);
    EXPECT_EQ(error_of(call(0x13, "\\DOCS\\????????.TXT", "????????TXT")), 2);
}

}  // namespace
