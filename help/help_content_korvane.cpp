// Help topics 7-8: the Korvane adapter and the preferences (markup: help_markup.h; facts checked by
// tests/help/help_facts_test.cpp).
#include "help/help_markup.h"

namespace {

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
The setting {c:enable_korvane} ({c:0}) starts no runtime and puts no adapter in the slot: cartridges up to 32 KiB sit
  in the console directly, larger ones are served without a network, and with no cartridge the console shows its BIOS
  screen instead of CONFIG.
# An external Korvane {#an-external-korvane}
Instead of its own runtime the adapter can dial another one, for example on another computer: set
  {c:korvane_external} to {c:1} and {c:korvane_external_addr} to its address and port (such as
  {i:192.168.1.20:11502}). The program then starts no runtime of its own; {b:Configuration} and {b:Console Log} point
  you to that runtime instead. An address that is not an address:port stops the start with a message naming it.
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

constexpr const char* PREFERENCES = R"(
The Settings window ({b:Machine} › {b:Settings...}) is not part of this version: its menu item is greyed. Every
  setting it will show is already read from {l:the settings file|#the-settings-file}, and this topic lists them with
  their keys. Change them while the program is closed: it rewrites the file whenever it saves a choice.
# Machine settings {#machine-settings @prefs/Machine}
table 12
|= Key | Meaning
| {c:sgm} | {c:1} (default): the Super Game Module is fitted; {c:0}: not
| {c:palette} | {c:0} TMS9928A (default), {c:1} grey, {c:2} saturated, {c:3} green screen
| {c:cart_path} | the cartridge that runs at every start; empty: CONFIG
# Korvane settings {#korvane-settings}
table 12
|= Key | Meaning
| {c:enable_korvane} | {c:1} (default): start the built-in runtime; {c:0}: no adapter
  ({l:Turning it off|#turning-it-off})
| {c:korvane_external} | {c:1}: dial an external runtime instead ({l:An external Korvane|#an-external-korvane})
| {c:korvane_external_addr} | that runtime's address:port
# Host settings {#host-settings}
table 12
|= Key | Meaning
| {c:enable_audio} | {c:1} (default): sound on; {c:0}: silent
| {c:enable_gamepad} | {c:1} (default): gamepads on; {c:0}: off
| {c:tv_aspect} | {c:1} (default): 4:3 picture; {c:0}: square pixels ({b:View} › {b:TV Aspect (4:3)})
| {c:smooth} | {c:1}: smooth scaling; {c:0} (default): sharp pixels ({b:View} › {b:Smooth Scaling})
# Input settings {#input-settings @prefs/Input}
table 12
|= Key | Meaning
| {c:swap_buttons} | {c:1}: swap the fire buttons ({l:Swapping the fire buttons|#swapping-the-fire-buttons})
| {c:bindings} | the keys and gamepad buttons that differ from the defaults ({l:Default keys|#default-keys})
| {c:pad_assign} | the remembered controller of each gamepad ({l:Gamepads|#gamepads})
# ROMs settings {#roms-settings @prefs/ROMs}
The ROMs settings are the console BIOS: whether {c:OS7.rom} is in the ROM folder and how to import it
  ({l:BIOS and ROMs|#bios-and-roms}). {c:COLECO_ROM_DIR} moves the ROM folder elsewhere.
# The settings file {#the-settings-file}
All settings live in one file, {c:settings.ini}, in the configuration folder ({l:Files and folders|#files-and-folders}).
  Its first line is a comment, then one {c:key=value} line per setting; lines starting with {c:#} are comments and a
  setting that is missing takes its default. The program writes the whole file to {c:settings.ini.tmp} and renames
  it, so a crash never leaves half a file.
)";

constexpr colecohelp_topic_source SOURCES[] = {
    {"korvane", "Korvane", nullptr, KORVANE},
    {"preferences", "Preferences", nullptr, PREFERENCES},
};

}  // namespace

int colecohelp_content_korvane(const colecohelp_topic_source** sources) {
    *sources = SOURCES;
    return static_cast<int>(sizeof SOURCES / sizeof SOURCES[0]);
}
