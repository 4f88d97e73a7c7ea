// netdrive: the installation program (see netdrive.h).
//
// Installation: open the share on a network unit (anonymously, then once more with a user name and password typed
// at the console), release the unit, refuse when another redirector answers INT 2Fh AX = 1100h with AX = 1, need DOS
// 3.10 or later, then take over the drive's CDS entry (root text "Korvane X:\", flags network | physical | 0x0080,
// backslash offset 10), leave a 24-byte "TANDREL " signature record at PSP:0080 pointed to by the first free user
// vector 60h-66h (8 signature, 2 resident PSP, 1 drive, 1 reserved, 4 handler, 4 previous INT 2Fh, 4 reserved),
// hook INT 2Fh and stay resident. Messages end with a line end; every refusal exits with code 1.
//
// Choices: user names and passwords longer than the 31 characters the korvfs unit record keeps are cut (korvfs.h);
// a drive argument that is not a letter counts as higher than the last drive.
#include "dos/netdrive/netdrive.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "dos/netdrive/korvfs.h"
#include "dos/netdrive/redirector.h"

namespace {

constexpr uint8_t multiplex_vector = 0x2F;
constexpr uint16_t lol_cds_array = 0x16;
constexpr uint16_t lol_last_drive = 0x21;
constexpr uint16_t cds_entry_bytes_dos3 = 0x51;
constexpr uint16_t cds_entry_bytes_dos4 = 0x58;
constexpr uint16_t network_or_physical = 0xC000;
constexpr uint16_t minimum_dos_version = 0x030A;  // 3.10, major in the high byte
constexpr size_t line_bytes = 128;                // the prompts accept size − 1 = 127 characters
constexpr uint8_t key_backspace = 0x08;
constexpr uint8_t key_delete = 0x7F;
constexpr uint16_t signature_psp = 8;
constexpr uint16_t signature_drive = 10;
constexpr uint16_t signature_handler = 12;
constexpr uint16_t signature_previous = 16;
constexpr uint16_t signature_bytes = 24;

dos_regs call_dos(dos_pc& pc, uint16_t ax, dos_regs regs = {}) {
    regs.ax = ax;
    dos_int(pc, 0x21, regs);
    return regs;
}

char read_key(dos_pc& pc) {
    return static_cast<char>(dos_lo(call_dos(pc, 0x0800).ax));
}

// A line from standard input, without its line end (the console echoes what is typed).
std::string read_line(dos_pc& pc) {
    std::string line;
    for (;;) {
        char key = read_key(pc);
        if (key == '\r' || key == '\n') break;
        if (line.size() < line_bytes - 1) line += key;
    }
    return line;
}

// The password without echo: "*" for every stored character, backspace or DEL removes the last one.
std::string read_password(dos_pc& pc) {
    std::string password;
    while (password.size() < line_bytes - 1) {
        char key = read_key(pc);
        if (key == '\r' || key == '\n') break;
        if (key == key_backspace || key == key_delete) {
            if (!password.empty()) {
                password.pop_back();
                dos_print(pc, 1, "\b \b");
            }
            continue;
        }
        password += key;
        dos_print(pc, 1, "*");
    }
    dos_print(pc, 1, "\n");
    return password;
}

// Opens the share, asking for credentials when the anonymous open fails. → 0 and the unit, or the error.
int open_share(dos_pc& pc, korvfs& fs, const std::string& url, int* unit) {
    int error = korvfs_open_url(fs, unit, url, "", "");
    if (error == 0) return 0;
    dos_print(pc, 1, "User: ");
    std::string user = read_line(pc);
    dos_print(pc, 1, "Password: ");
    std::string password = read_password(pc);
    return korvfs_open_url(fs, unit, url, user, password);
}

void point_user_vector(dos_pc& pc, netdrive_resident& state, dos_far handler) {
    dos_far record{pc.current_psp, NETDRIVE_SIGNATURE_OFFSET};
    std::memset(dos_mem(pc, record), 0, signature_bytes);
    dos_poke_bytes(pc, record, NETDRIVE_SIGNATURE, sizeof NETDRIVE_SIGNATURE - 1);
    dos_poke16(pc, dos_far_add(record, signature_psp), pc.current_psp);
    dos_poke8(pc, dos_far_add(record, signature_drive), state.drive);
    dos_poke_far(pc, dos_far_add(record, signature_handler), handler);
    dos_poke_far(pc, dos_far_add(record, signature_previous), state.previous_multiplex);
    for (int vector = NETDRIVE_FIRST_USER_VECTOR; vector <= NETDRIVE_LAST_USER_VECTOR; ++vector) {
        dos_regs got = call_dos(pc, dos_word(0x35, static_cast<uint8_t>(vector)));
        if (got.es == 0 && got.bx == 0) {
            dos_regs set;
            set.ds = record.segment;
            set.dx = record.offset;
            call_dos(pc, dos_word(0x25, static_cast<uint8_t>(vector)), set);
            return;
        }
    }
    dos_print(pc, 1, "No user intrs available. Tandrel not unloadable..\n");
}

}  // namespace

int netdrive_main(dos_pc& pc, int argc, char** argv) {
    dos_printf(pc, 1, "NETDRIVE version %s\n", NETDRIVE_VERSION);
    if (argc < 2) {
        dos_printf(pc, 1, "Usage: %s <command>\n", argv[0]);
        return 1;
    }
    std::string command = argv[1];
    for (char& c : command)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (command != "map" || argc < 4) {
        dos_printf(pc, 1, "Usage: %s map L: <url_of_share>\n", argv[0]);
        return 1;
    }
    int drive = std::toupper(static_cast<unsigned char>(argv[2][0])) - 'A';
    std::string url = argv[3];

    auto state = std::make_shared<netdrive_resident>();
    state->pc = &pc;
    korvfs_init(state->fs, pc, dos_data_segment(pc.current_psp));
    state->fs.reclaim_unit = netdrive_reclaim_search_unit;
    state->fs.reclaim_context = state.get();
    int unit = 0;
    int error = open_share(pc, state->fs, url, &unit);
    if (error != 0) {
        dos_printf(pc, 1, "Err: %i unable to open URL: %s\n", error, url.c_str());
        return 1;
    }
    korvfs_close(state->fs, unit);
    state->share_unit = unit;
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    state->volume = url;

    dos_regs check;
    check.ax = 0x1100;
    dos_int(pc, multiplex_vector, check);
    if (check.ax == 1) {
        dos_print(pc, 1, "Not OK to install a redirector...\n");
        return 1;
    }
    dos_regs version = call_dos(pc, 0x3000);
    int dos_major = dos_lo(version.ax);
    if (dos_word(static_cast<uint8_t>(dos_major), dos_hi(version.ax)) < minimum_dos_version) {
        dos_print(pc, 1, "Unsupported DOS Version\n");
        return 1;
    }
    dos_regs sda_regs = call_dos(pc, 0x5D06);
    dos_regs lol_regs = call_dos(pc, 0x5200);
    dos_far lol{lol_regs.es, lol_regs.bx};

    int last_drive = dos_peek8(pc, dos_far_add(lol, lol_last_drive));
    if (drive < 0 || drive >= 26 || drive >= last_drive) {
        dos_print(pc, 1, "Drive letter higher than last drive.\n");
        return 1;
    }
    uint16_t entry_bytes = dos_major >= 4 ? cds_entry_bytes_dos4 : cds_entry_bytes_dos3;
    dos_far cds =
        dos_far_add(dos_peek_far(pc, dos_far_add(lol, lol_cds_array)), static_cast<uint16_t>(drive * entry_bytes));
    if (dos_peek16(pc, dos_far_add(cds, NETDRIVE_CDS_FLAGS)) & network_or_physical) {
        dos_print(pc, 1, "Drive already assigned...\n");
        return 1;
    }
    state->drive = static_cast<uint8_t>(drive);
    std::memcpy(state->root_text, NETDRIVE_ROOT_TEXT, NETDRIVE_ROOT_SIZE);
    state->root_text[8] = static_cast<char>('A' + drive);
    std::memset(dos_mem(pc, cds), 0, 67);
    dos_poke_bytes(pc, cds, state->root_text, NETDRIVE_ROOT_SIZE);
    dos_poke16(
        pc, dos_far_add(cds, NETDRIVE_CDS_FLAGS),
        static_cast<uint16_t>(dos_peek16(pc, dos_far_add(cds, NETDRIVE_CDS_FLAGS)) | NETDRIVE_CDS_NETWORK_PHYSICAL));
    dos_poke16(pc, dos_far_add(cds, NETDRIVE_CDS_BACKSLASH), NETDRIVE_ROOT_SIZE - 1);
    state->cds = cds;
    state->sda = netdrive_sda_fields({sda_regs.ds, sda_regs.si}, dos_major, NETDRIVE_ROOT_SIZE);
    dos_printf(pc, 1, "Korvane installed as %c:\n", 'A' + drive);

    dos_regs previous = call_dos(pc, dos_word(0x35, multiplex_vector));
    state->previous_multiplex = {previous.es, previous.bx};
    dos_far handler = dos_pc_add_handler(pc, netdrive_redirector, state.get());
    point_user_vector(pc, *state, handler);
    dos_regs hook;
    hook.ds = handler.segment;
    hook.dx = handler.offset;
    call_dos(pc, dos_word(0x25, multiplex_vector), hook);
    pc.resident_data.push_back(state);
    call_dos(pc, 0x3100);  // stay resident, exit code 0
    return 0;
}
