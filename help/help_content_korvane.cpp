// Help topics 7-8: the Korvane adapter and the preferences (markup: help_markup.h; facts checked by
// tests/help/help_facts_test.cpp).
#include "help/help_markup.h"

namespace {

// Keeps the prose of two help topics as constant strings and hands it out, with ids and titles,
// through one table. Nothing here parses the markup, so a mistake in it still compiles.
// colecohelp_content_korvane gives out the table's address and length, and the records that lookup
// and search walk are made from the text elsewhere. The links in both strings also name ids and
// anchors of topics kept in other files, such as #machines and #files-and-folders, so renaming one
// means following its links through all the help text.
constexpr const char* KORVANE = R"(
Korvane is a network adapter in the console's cartridge slot. It serves whatever cartridge you chose and, to programs
  written for it, a mailbox through which they talk to the {i:Korvane runtime}: a host that keeps an SD folder of
  cartridges and disk images, host and device slots, and a web page. The program starts its own runtime
  ({c:libkorvane.so}) on this computer at every start and stops it at exit; it listens on {c:127.0.0.1:11502} for the
  adapter and serves its page on {c:127.0.0.1:11503}.
# CONFIG {#config}
With no cartridge chosen the adapter runs its built-in CONFIG client. The slots screen lists the runtime's host slots
  (the first is its SD folder) and device slots; open a host to browse its folders, choose a file and boot it, or mount
  a disk image into a device slot (read-only or read-write).
table 10
|= Controller | In CONFIG
| Joystick up, down | move the bar (repeats while held)
| Joystick left, right | change the value of the row: the mapper, the device slot
| Left fire | choose, do
| Right fire or keypad * | back
| Keypad # | next page while browsing; the tools on the slots screen
| Keypad 0-9 | host slot 1-8 on the slots screen, page 1-10 while browsing
Booting a cartridge streams it into the adapter, shows the bytes received and swaps it in: the console then runs the
  game, until {b:Reset to CONFIG} ({k:F6}). A download that fails is explained on the screen and CONFIG stays.
A chosen file can be copied to another host (keypad 3). The tools make a new, empty disk image, show the adapter's
  details and set up the network name. Names are typed on the keypad like on a telephone: a key pressed again steps through its letters,
  keypad * deletes, # confirms.
# The Korvane menu {#the-korvane-menu}
{b:Korvane} › {b:Configuration} opens the runtime's web page in your browser: the adapter's state, the host and
  device slots, and the SD folder with upload and delete. Only this computer can reach it, and it refuses requests
  from other web sites.
{b:Korvane} › {b:Console Log} shows what the runtime printed.
# The console log {#the-console-log @korvlog}
The {b:Korvane Console Log} window shows the runtime's console output and refreshes every second. It follows new
  lines while its last line is in view; scroll up to read older lines in peace. {k:F1} or its {b:Help} button opens
  this section.
When the runtime is external its output is in the process that runs it, so the window is not offered.
# Turning it off {#turning-it-off}
Untick {b:Enable Korvane} in the Settings window's {b:Machine} tab (the setting {c:enable_korvane}) and the console
  starts with no runtime and no adapter in the slot: cartridges up to 32 KiB sit in the console directly, larger ones
  are served without a network, and with no cartridge the console shows its BIOS screen instead of CONFIG.
# An external Korvane {#an-external-korvane}
Instead of its own runtime the adapter can dial another one, for example on another computer: tick
  {b:Use external Korvane} in the Settings window's {b:Machine} tab and type its address and port into
  {b:Address:port:} (such as {i:192.168.1.20:11502}; left empty, {i:127.0.0.1:11502}). The settings are
  {c:korvane_external} and {c:korvane_external_addr}. The program then starts no runtime of its own;
  {b:Configuration} and {b:Console Log} point you to that runtime instead.
The Settings window does not close on an address it cannot use (port 0 or above 65535, nothing after the colon): it
  says so and puts you back in the box. An address written into the settings file by hand that is not an
  address:port stops the start with a message naming it.
# Behind the scenes {#behind-the-scenes}
The runtime's files live in the data folder's {c:korvane} folder: {c:kvconfig.ini} (its slots and boot mode),
  {c:SD} (the SD folder) and {c:data} ({l:Files and folders|#files-and-folders}). The first start fills it from the
  files installed next to the library.
The program looks for {c:libkorvane.so} in {c:KORVANE_LIB_DIR}, then next to the program, then in the build folder it
  was built in, then in {c:/usr/local/lib/korvane-zu-coleco}, then at the path in {c:KORVANE_LIB}. When none is found
  the console runs without a runtime and the adapter finds no peer.
The runtime's web page moves to another address with {c:KORVANE_WEBUI_BIND} (such as {i:127.0.0.1:8080}); the port
  must be free, or the runtime does not start.
With {c:KORVANE_DEBUG} set, the adapter prints its mailbox requests on the error stream, for bug reports.
)";

// Besides the anchors, three headings carry contexts: prefs/Machine, prefs/Input and prefs/ROMs.
// Lookup compares them exactly, so prefs/machine would find nothing, and a renamed context must
// change wherever it is asked for. The Korvane and Host sections have anchors only. Each table has
// two columns and so gives one width, 12, as the last column has none. The palette values and the
// 12 % slowdown also stand in the Machines topic and have to change in both. A search for "sgm"
// scores 2 in the Machine settings section, from the key and the label beside it.
constexpr const char* PREFERENCES = R"(
The Settings window ({b:Machine} › {b:Settings...}) has three tabs: {b:Machine}, {b:Input} and {b:ROMs}. Each choice is
  written to {l:the settings file|#the-settings-file} the moment you make it. The boxes, the palette and the address
  take effect when the window closes: if any of them changed, the console restarts once with all of them (ticking a
  box and unticking it again counts as a change). Gamepad choices and {b:Reset Controls} act at once and restart
  nothing.
{b:Close} or {k:Escape} closes the window. {b:Help} and {k:F1} show the part of this topic about the tab you are on.
The tables below give each setting's key in {c:settings.ini} and what it does.
# Machine settings {#machine-settings @prefs/Machine}
table 12
|= Key | In the Machine tab
| {c:sgm} | {b:Super Game Module (Opcode SGM)}: {c:1} (the default) fits the module, {c:0} takes it out
  ({l:Machines|#machines})
| {c:console_timing} | {b:Console timing}: {c:1} adds the wait state the console's board puts on every opcode fetch,
  so CPU-bound programs run about 12 % slower, as on the console; {c:0} (the default) keeps the processor's own timing
| {c:palette} | {b:Palette:} {c:0} {i:Default (TMS9928A)}, {c:1} {i:Palette 2} (grey), {c:2} {i:Palette 3}
  (saturated), {c:3} {i:Palette 4} (green screen)
| {c:cart_path} | not in the window: the cartridge that runs at every start ({b:Open Cartridge...}); empty: CONFIG
# Korvane settings {#korvane-settings}
The Korvane part of the {b:Machine} tab.
table 12
|= Key | In the Machine tab
| {c:enable_korvane} | {b:Enable Korvane}: {c:1} (the default) starts the built-in runtime; {c:0}: no adapter
  ({l:Turning it off|#turning-it-off})
| {c:korvane_external} | {b:Use external Korvane}: {c:1} dials an external runtime instead
  ({l:An external Korvane|#an-external-korvane})
| {c:korvane_external_addr} | {b:Address:port:} that runtime's address and port, kept when the window closes; empty:
  {i:127.0.0.1:11502}
# Host settings {#host-settings}
The Host part of the {b:Machine} tab, and the {b:View} menu's choices.
table 12
|= Key | Where
| {c:enable_audio} | {b:Audio}: {c:1} (the default) plays the sound; {c:0}: silent
| {c:tv_aspect} | {b:View} › {b:TV Aspect (4:3)}: {c:1} (the default) 4:3 picture; {c:0}: square pixels
| {c:smooth} | {b:View} › {b:Smooth Scaling}: {c:1} smooth; {c:0} (the default) sharp pixels
# Input settings {#input-settings @prefs/Input}
table 12
|= Key | In the Input tab
| {c:enable_gamepad} | {b:Enable gamepads}: {c:1} (the default) uses gamepads; {c:0}: none
| {c:swap_buttons} | {b:Swap controller buttons}: {c:1} exchanges the fire buttons
  ({l:Swapping the fire buttons|#swapping-the-fire-buttons})
| {c:pad_assign} | the gamepad list: select a gamepad, then choose {b:Automatic}, {b:Controller 1} or
  {b:Controller 2} for it; acts at once and is remembered with the device ({l:Gamepads|#gamepads})
| {c:bindings} | {b:Reset Controls}: every key and gamepad button back to its default, at once; {b:Open Controllers}
  opens the Controllers window, where they are changed ({l:Changing the controls|#changing-the-controls})
| {c:controllers_show_bindings} | not in this window: the Controllers window's {b:Show bindings}
# ROMs settings {#roms-settings @prefs/ROMs}
The {b:ROMs} tab shows whether the console BIOS is in the ROM folder ({i:Imported} or {i:Not imported}) and the file
  it must be: {c:OS7.rom}, 8,192 bytes, with its checksum. {b:Import...} takes one or more files or zip sets and
  {b:Import a Folder...} a whole folder; a box reports what was imported ({l:Importing it|#importing-it}). A new BIOS
  is used from the console's next start.
{b:Kept in} shows the ROM folder (pointing at it shows the whole path); {c:COLECO_ROM_DIR} moves it elsewhere
  ({l:BIOS and ROMs|#bios-and-roms}).
# The settings file {#the-settings-file}
All settings live in one file, {c:settings.ini}, in the configuration folder ({l:Files and folders|#files-and-folders}).
  Its first line is a comment, then one {c:key=value} line per setting; lines starting with {c:#} are comments and a
  setting that is missing takes its default. The program writes the whole file to {c:settings.ini.tmp} and renames
  it, so a crash never leaves half a file. Edit it only while the program is closed: the program rewrites it
  whenever it saves a choice.
)";

// The ids share one set of names with the anchors and contexts of all topics, and lookup stops at
// the first match, so a new id must not repeat any of them. Ids are compared with case: "korvane"
// matches this entry's id, "Korvane" does not. The title is what readers see, and it weighs in the
// ranking: a search for "korvane" gives the first topic's opening section 5 for the title, 20 for
// the title standing in as heading and 3 for the body, 28 in all.
constexpr colecohelp_topic_source SOURCES[] = {
    {"korvane", "Korvane", nullptr, KORVANE},
    {"preferences", "Preferences", nullptr, PREFERENCES},
};

}  // namespace

// Lends the table and gives nothing away: it has static storage, so the pointer stays valid for
// the whole run and must not be freed. The entries are constant expressions, which means the call
// works at any time, even while other static objects are still being set up, and gives the same
// answer each time. The sources argument is written without a check and must not be null. The
// strings behind the entries live as long as the table does.
int colecohelp_content_korvane(const colecohelp_topic_source** sources) {
    *sources = SOURCES;
    // Two entries take twice the bytes of one, so the quotient is 2 and follows the table when an
    // entry is added. It holds only while SOURCES is an array in scope; through a pointer the
    // division would give a wrong count. Lookup and search go by the constant
    // COLECOHELP_TOPIC_COUNT, now 13, so an added or removed topic needs that constant changed as
    // well.
    return static_cast<int>(sizeof SOURCES / sizeof SOURCES[0]);
}
