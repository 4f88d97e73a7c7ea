// Control table, address commit, gamepad rows and ROM texts of the Settings window (see prefs_logic.h).
#include "frontend/prefs_logic.h"

#include <cstdio>
#include <cstring>

#include "session/roms.h"
#include "session/session.h"

namespace {

// Turns what the Settings window holds into decisions and display texts without touching a widget
// or writing a setting: prefs_commit_address only reports what to store, and
// PrefsWindow::commit_address does the writing.
constexpr int HOST_BYTES = 256;

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

prefs_address_decision prefs_commit_address(const char* box_text, bool is_external, const char* stored) {
    std::string text(box_text ? box_text : "");
    // The limit counts bytes and is applied before trimming, so leading blanks use up part of the
    // 95.
    if (text.size() > PREFS_ADDRESS_MAX_BYTES) text.resize(PREFS_ADDRESS_MAX_BYTES);
    size_t first = 0;
    while (first < text.size() && is_blank(text[first]))
        ++first;
    size_t end = text.size();
    while (end > first && is_blank(text[end - 1]))
        --end;
    text = text.substr(first, end - first);

    char host[HOST_BYTES];
    int port = 0;
    const bool is_valid = colecosession_parse_hostport(text.c_str(), host, sizeof host, &port) == 0;
    prefs_address_decision decision{};
    decision.text = text;
    // With the external adapter unchecked, bad text is accepted but not stored, so a half-typed
    // address does not hold the window open. A valid address equal to the stored one is accepted
    // without storing, which leaves the changed flag alone.
    if (!is_external || is_valid) {
        decision.is_accepted = true;
        decision.is_storing = is_valid && text != (stored ? stored : "");
    }
    return decision;
}

std::string prefs_gamepad_row(const char* name, int effective_port, int assignment) {
    char row[160];
    // Ports count from 0 and the text from 1: port 0 with a negative assignment gives "[controller
    // 1, automatic]".
    if (effective_port < 0) {
        std::snprintf(row, sizeof row, "%s  [unused]", name);
    } else {
        std::snprintf(row, sizeof row, "%s  [controller %d%s]", name, effective_port + 1,
                      assignment < 0 ? ", automatic" : "");
    }
    return row;
}

std::string prefs_rom_item_line(int index) {
    const roms_item* item = colecosession_rom_item(index);
    if (!item) return "";
    char line[160];
    std::snprintf(line, sizeof line, "%s - %u bytes - CRC-32 %08X", item->file_name,
                  static_cast<unsigned>(item->size_bytes), static_cast<unsigned>(item->expected_crc32));
    return line;
}

const char* prefs_bios_status(colecosession* session) {
    return colecosession_rom_item_available(session, 0) ? "Imported" : "Not imported";
}
