// Application keys: small files a cartridge keeps on the runtime (high scores, settings, the server a lobby game
// should call), and the two uses the runtime itself makes of them: the game lobby's list and the console's boot
// decision.
//
// A key is named by numbers only — creator (16-bit), application (8-bit), key (8-bit) — and lives in
// <data folder>/appkeys/CCCC-AA-KK.key (hexadecimal), so no name a client sends ever becomes a path. A key holds at
// most RT_APPKEY_MAX_BYTES bytes and is replaced whole through a temporary file and a rename.
//
// Commands (device 0x70; parameters in order, as descriptor fields):
//   0xDC OPEN APPKEY   creator, application, key, mode (0 read, 1 write)    opens that key for this connection
//   0xDD READ APPKEY   [creator, application, key]                          → the key's bytes (refused when missing)
//   0xDE WRITE APPKEY  [creator, application, key]; payload = the bytes     replaces the key (empty: removes it)
//   0xDB CLOSE APPKEY  —
// With the three numbers a read or write names its key itself; without them it uses the key this connection opened,
// in the mode it was opened with (a read of a key opened for writing is refused, and the other way round).
//
// The lobby: creator "KZ" (0x4B5A), application 1, keys 0-7 are the games the user listed on the web page, each
// "name NUL image NUL server NUL" (image: a cartridge file in the SD folder; server: host:port). Before it boots a
// lobby game the CONFIG client writes that game's server into creator "KZ", application 2, key 0, where the game
// reads it.
//
// 0xD9 CONFIG BOOT (no parameters) → 1 byte: 0 = boot device slot 1 now, 1 = show the CONFIG client. It answers 0
// once per start, and only when the boot mode is 1, device slot 1 holds a cartridge image, and the runtime was not
// started for the CONFIG client (KORVANE_START_IN_CONFIG=1, which the emulator sets for "Reset to CONFIG").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rt_commands.h"

constexpr size_t RT_APPKEY_MAX_BYTES = 256;
constexpr uint16_t RT_LOBBY_CREATOR = 0x4B5A;  // "KZ"
constexpr uint8_t RT_LOBBY_APPLICATION = 1;
constexpr uint8_t RT_LOBBY_SERVER_APPLICATION = 2;
constexpr int RT_LOBBY_GAMES = 8;
constexpr size_t RT_LOBBY_NAME_BYTES = 24;
constexpr size_t RT_LOBBY_SERVER_BYTES = 64;

struct rt_appkey_id {
    uint16_t creator = 0;
    uint8_t application = 0;
    uint8_t key = 0;
};

struct rt_appkey_entry {
    rt_appkey_id id;
    std::string content;
};

struct rt_lobby_game {
    std::string name, image, server;
};

// Reads a key. → 0 with its bytes, or -1 when it does not exist (or cannot be read).
int rt_appkey_read(const rt_state* state, rt_appkey_id id, std::string* content);
// Replaces a key whole; empty content removes it. → 0, or -1 (too big, or not written: nothing changed).
int rt_appkey_write(const rt_state* state, rt_appkey_id id, const std::string& content);
// Every key on disk, ordered by creator, application and key.
std::vector<rt_appkey_entry> rt_appkey_list(const rt_state* state);

// A lobby game's fields checked: a name of printable characters, an image that is a cartridge file name in SD fit
// for a device slot, a server of host name characters and ':'. → "" when fine, else why not.
std::string rt_lobby_check(const rt_lobby_game& game);
// Lobby game `index` (0-7): → 0 with the game, or -1 when that place is empty.
int rt_lobby_read(const rt_state* state, int index, rt_lobby_game* game);
// Stores a checked game at `index`, or empties the place when the name is empty. → 0, or -1 with *why.
int rt_lobby_write(const rt_state* state, int index, const rt_lobby_game& game, std::string* why);

// Device 0x70's app-key commands and CONFIG BOOT; sends the reply. → 0, or -1 when the link failed.
int rt_handle_appkey_request(rt_state* state, rt_session* session, const rt_request& request);
bool rt_is_appkey_command(uint8_t command);
