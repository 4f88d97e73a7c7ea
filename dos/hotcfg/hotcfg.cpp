// hotcfg: the configuration hot-key program (see hotcfg.h).
//
// Vectors: INT 09h (keyboard: the hot key is scan code 0x32 read from port 0x60 with Ctrl and Alt held in the BIOS
// shift flags at 0040:0017, bits 2 and 3; it is acknowledged to the keyboard through port 0x61 and the interrupt
// controller, and not passed on), INT 28h (DOS idle: the popup and the typing run here, where calling the BIOS and
// the driver is safe), INT 2Fh AH=0xCF (AL 0 check, 1 resident PSP in BX, 2 unhook; AL = 0xFF answers).
// Menu: five rows of 24 cells at rows 10-14, column 28 of the colour text screen (B800), code page 437 frame,
// attribute 0x1F for the frame and each item's key up to ")", 0x17 for the rest; the 5 x 48 bytes under it are saved
// and restored. Typing: ASCII with scan code 0 into the BIOS ring (head 0040:001A, tail 0040:001C, 0x1E-0x3D);
// when the ring is full the rest follows at the next idle calls.
//
// Choice left open by earlier releases: the resident copy refuses an uninstall request (answers AL = 0, so the
// command line reports "not acknowledged") when any of its three vectors no longer points at it — another program
// hooked it later, and restoring the saved vector would unhook that program too.
#include "dos/hotcfg/hotcfg.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "dos/korvane_client.h"

namespace {

constexpr uint8_t keyboard_vector = 0x09;
constexpr uint8_t idle_vector = 0x28;
constexpr uint8_t multiplex_vector = 0x2F;
constexpr uint8_t scan_code_m = 0x32;
constexpr uint8_t shift_ctrl = 0x04;
constexpr uint8_t shift_alt = 0x08;
constexpr uint8_t keyboard_ack_bit = 0x80;
constexpr uint16_t pic_command_port = 0x20;
constexpr uint8_t end_of_interrupt = 0x20;
constexpr uint8_t installed_answer = 0xFF;
constexpr uint8_t boot_mode_config = 0;

constexpr int menu_rows = 5;
constexpr int menu_columns = 24;
constexpr int menu_top_row = 10;
constexpr int menu_left_column = 28;
constexpr int screen_columns = 80;
constexpr uint8_t attribute_frame = 0x1F;
constexpr uint8_t attribute_text = 0x17;

constexpr char command_template[] = "?:\\CONFIG.EXE\r";
constexpr int command_length = sizeof command_template - 1;  // 14

struct resident {
    char drive_letter = '?';
    bool popup_pending = false;
    bool typing = false;
    int typing_position = 0;
    uint16_t psp = 0;
    dos_far previous_keyboard, previous_idle, previous_multiplex;
    dos_far own_keyboard, own_idle, own_multiplex;
    uint8_t saved_cells[menu_rows][menu_columns * 2] = {};
};

dos_far cell_address(int row, int column) {
    return {DOS_SCREEN_SEGMENT, static_cast<uint16_t>((row * screen_columns + column) * 2)};
}

// The menu rows as code page 437 bytes.
void menu_row_text(int row, uint8_t* text) {
    static const char* const items[] = {" M) Mount Config Disk ", " R) Run Config        ", " ESC) Cancel          "};
    if (row == 0 || row == menu_rows - 1) {
        std::memset(text, 0xC4, menu_columns);
        text[0] = row == 0 ? 0xDA : 0xC0;
        text[menu_columns - 1] = row == 0 ? 0xBF : 0xD9;
        if (row == 0) std::memcpy(text + 7, " Korvane ", 9);
        return;
    }
    text[0] = 0xB3;
    std::memcpy(text + 1, items[row - 1], menu_columns - 2);
    text[menu_columns - 1] = 0xB3;
}

void draw_menu(dos_pc& pc) {
    for (int row = 0; row < menu_rows; ++row) {
        uint8_t text[menu_columns];
        menu_row_text(row, text);
        bool frame_row = row == 0 || row == menu_rows - 1;
        const uint8_t* key_end = static_cast<const uint8_t*>(std::memchr(text, ')', menu_columns));
        int highlighted_until = key_end ? static_cast<int>(key_end - text) : 0;
        for (int column = 0; column < menu_columns; ++column) {
            bool frame = frame_row || column == 0 || column == menu_columns - 1 || column <= highlighted_until;
            dos_poke16(pc, cell_address(menu_top_row + row, menu_left_column + column),
                       dos_word(frame ? attribute_frame : attribute_text, text[column]));
        }
    }
}

void save_cells(dos_pc& pc, resident& state) {
    for (int row = 0; row < menu_rows; ++row) {
        dos_peek_bytes(pc, cell_address(menu_top_row + row, menu_left_column), state.saved_cells[row],
                       menu_columns * 2);
    }
}

void restore_cells(dos_pc& pc, resident& state) {
    for (int row = 0; row < menu_rows; ++row) {
        dos_poke_bytes(pc, cell_address(menu_top_row + row, menu_left_column), state.saved_cells[row],
                       menu_columns * 2);
    }
}

void set_config_boot_mode(dos_pc& pc) {
    kv_request_a request;
    request.command = KV_CMD_SET_BOOT_MODE;
    request.params = KV_PARAMS_CL;
    request.cx = boot_mode_config;
    kv_send_a(pc, request);  // nothing useful to do on a failure inside an idle call: the menu is already gone
}

void type_command(dos_pc& pc, resident& state) {
    while (state.typing_position < command_length) {
        char key = command_template[state.typing_position];
        if (key == '?') key = state.drive_letter;
        if (dos_keyboard_push(pc, static_cast<uint8_t>(key), 0) != 0) return;  // full: go on at the next idle call
        ++state.typing_position;
    }
    state.typing = false;
}

void popup(dos_pc& pc, resident& state) {
    save_cells(pc, state);
    draw_menu(pc);
    dos_regs key;
    key.ax = 0x0000;  // BIOS: wait for a key
    dos_int(pc, 0x16, key);
    restore_cells(pc, state);
    char choice = static_cast<char>(std::toupper(dos_lo(key.ax)));
    if (choice == 'M') {
        set_config_boot_mode(pc);
    } else if (choice == 'R') {
        set_config_boot_mode(pc);
        state.typing = true;
        state.typing_position = 0;
    }
}

void on_keyboard(dos_pc& pc, dos_regs& regs, void* context) {
    resident& state = *static_cast<resident*>(context);
    uint8_t shift = dos_peek8(pc, {DOS_BIOS_SEGMENT, DOS_BDA_SHIFT_FLAGS});
    if (dos_port_in(pc, 0x60) == scan_code_m && (shift & shift_ctrl) && (shift & shift_alt)) {
        state.popup_pending = true;
        uint8_t control = dos_port_in(pc, 0x61);
        dos_port_out(pc, 0x61, control | keyboard_ack_bit);
        dos_port_out(pc, 0x61, control);
        dos_port_out(pc, pic_command_port, end_of_interrupt);
        return;
    }
    dos_call_far(pc, state.previous_keyboard, regs);
}

void on_idle(dos_pc& pc, dos_regs& regs, void* context) {
    resident& state = *static_cast<resident*>(context);
    if (state.popup_pending) {
        state.popup_pending = false;
        popup(pc, state);
    }
    if (state.typing) type_command(pc, state);
    dos_call_far(pc, state.previous_idle, regs);
}

void on_multiplex(dos_pc& pc, dos_regs& regs, void* context) {
    resident& state = *static_cast<resident*>(context);
    if (dos_hi(regs.ax) != HOTCFG_MULTIPLEX_ID || dos_lo(regs.ax) > 2) {
        dos_call_far(pc, state.previous_multiplex, regs);  // no previous handler: returns unchanged
        return;
    }
    switch (dos_lo(regs.ax)) {
        case 1: regs.bx = state.psp; break;
        case 2:
            if (dos_pc_get_vector(pc, keyboard_vector) != state.own_keyboard ||
                dos_pc_get_vector(pc, idle_vector) != state.own_idle ||
                dos_pc_get_vector(pc, multiplex_vector) != state.own_multiplex) {
                dos_set_lo(regs.ax, 0);
                return;
            }
            dos_pc_set_vector(pc, keyboard_vector, state.previous_keyboard);
            dos_pc_set_vector(pc, idle_vector, state.previous_idle);
            dos_pc_set_vector(pc, multiplex_vector, state.previous_multiplex);
            break;
        default: break;
    }
    dos_set_lo(regs.ax, installed_answer);
}

// Raises INT 2Fh AH=0xCF with `function` in AL. → the registers after the call.
dos_regs ask_resident(dos_pc& pc, uint8_t function) {
    dos_regs regs;
    regs.ax = dos_word(HOTCFG_MULTIPLEX_ID, function);
    dos_int(pc, multiplex_vector, regs);
    return regs;
}

bool installed(dos_pc& pc) {
    dos_far vector = dos_pc_get_vector(pc, multiplex_vector);
    return !(vector == dos_far{}) && dos_lo(ask_resident(pc, 0).ax) == installed_answer;
}

dos_far get_vector(dos_pc& pc, uint8_t vector) {
    dos_regs regs;
    regs.ax = dos_word(0x35, vector);
    dos_int(pc, 0x21, regs);
    return {regs.es, regs.bx};
}

void set_vector(dos_pc& pc, uint8_t vector, dos_far handler) {
    dos_regs regs;
    regs.ax = dos_word(0x25, vector);
    regs.ds = handler.segment;
    regs.dx = handler.offset;
    dos_int(pc, 0x21, regs);
}

int install(dos_pc& pc) {
    if (installed(pc)) {
        dos_print(pc, 1, "HOTCFG already installed.\n");
        return 1;
    }
    dos_far work{dos_data_segment(pc.current_psp), 0};
    int drive = kv_find_drive_for_slot(pc, 0, work);
    if (drive == 0) {
        dos_print(pc, 1, "No Korvane drive (slot 0) found. Is KORVANE.SYS loaded?\n");
        return 1;
    }
    auto state = std::make_shared<resident>();
    state->drive_letter = static_cast<char>('A' + drive - 1);
    state->psp = pc.current_psp;
    state->previous_keyboard = get_vector(pc, keyboard_vector);
    state->previous_idle = get_vector(pc, idle_vector);
    state->previous_multiplex = get_vector(pc, multiplex_vector);
    state->own_keyboard = dos_pc_add_handler(pc, on_keyboard, state.get());
    state->own_idle = dos_pc_add_handler(pc, on_idle, state.get());
    state->own_multiplex = dos_pc_add_handler(pc, on_multiplex, state.get());
    set_vector(pc, keyboard_vector, state->own_keyboard);
    set_vector(pc, idle_vector, state->own_idle);
    set_vector(pc, multiplex_vector, state->own_multiplex);
    pc.resident_data.push_back(state);
    dos_printf(pc, 1, "HOTCFG installed.  Hotkey: Ctrl+Alt+M   Drive: %c:\n", state->drive_letter);
    dos_regs keep;
    keep.ax = 0x3100;  // stay resident, exit code 0
    dos_int(pc, 0x21, keep);
    return 0;
}

void free_block(dos_pc& pc, uint16_t segment) {
    dos_regs regs;
    regs.ax = 0x4900;
    regs.es = segment;
    dos_int(pc, 0x21, regs);
}

int uninstall(dos_pc& pc) {
    if (!installed(pc)) {
        dos_print(pc, 1, "HOTCFG not installed.\n");
        return 1;
    }
    uint16_t psp = ask_resident(pc, 1).bx;
    if (dos_lo(ask_resident(pc, 2).ax) != installed_answer) {
        dos_print(pc, 1, "Uninstall request was not acknowledged.\n");
        return 1;
    }
    uint16_t environment = dos_peek16(pc, {psp, 0x2C});
    if (environment != 0) free_block(pc, environment);
    free_block(pc, psp);
    dos_print(pc, 1, "HOTCFG uninstalled.\n");
    return 0;
}

void print_usage(dos_pc& pc) {
    dos_print(pc, 1,
              "HOTCFG -- Korvane autorun config helper\n"
              "Usage: HOTCFG /I | /U\n"
              "  /I   install TSR (hotkey Ctrl+Alt+M brings up the menu)\n"
              "  /U   uninstall TSR\n"
              "The TSR auto-detects which DOS drive letter KORVANE.SYS\n"
              "assigned to Korvane slot 0 (the autorun.img drive) and uses\n"
              "that for the M)ount Config Disk and R)un Config actions.\n"
              "The detected drive letter is shown at install time.\n");
}

}  // namespace

int hotcfg_main(dos_pc& pc, int argc, char** argv) {
    if (argc < 2) {
        print_usage(pc);
        return 0;
    }
    std::string option = argv[1];
    if (option.size() == 2 && (option[0] == '/' || option[0] == '-')) {
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(option[1])));
        if (letter == 'I') return install(pc);
        if (letter == 'U') return uninstall(pc);
    }
    print_usage(pc);
    return 1;
}
