// Help topics 9-12: the debugger, files and folders, troubleshooting, about and licences (markup: help_markup.h;
// facts checked by tests/help/help_facts_test.cpp).
#include "help/help_markup.h"

namespace {

constexpr const char* DEBUGGER = R"(
The debugger window ({b:View} › {b:Debugger}, {k:F12}) is not part of this version: its menu item is greyed and
  {k:F12} does nothing yet. The sections below are its places in this help; each says what you can use today. Most of
  it is the {l:headless runner|#headless-runner} and a few variables that make the emulator print what it does on the
  error stream (start the program from a terminal to see them).
# Console {#console @debugger/console}
Not available yet.
# Disassembly {#disassembly @debugger/disassembly}
Not available yet.
# Memory {#memory @debugger/memory}
Not available yet.
# Breakpoints {#breakpoints @debugger/breakpoints}
Not available yet. The headless runner stops a game whose processor is stuck with interrupts off (halted, or looping
  on one address with nothing changing) and prints where:
  {i:stuck CPU at PC=$0001 after 2 frames (looping on one address with interrupts off)}. A long block copy with
  interrupts off is work, not a stuck processor, and runs on.
# Watches {#watches @debugger/watches}
Not available yet.
# Cart and I/O {#cart-and-io @debugger/cart}
The adapter reports its link and every cartridge it swaps in on the error stream ({c:korvane: connected to},
  {c:korvane: swapped in the staged image}).
# Trace {#trace @debugger/trace}
These variables, read once at start, switch on traces of the machine's less visible parts:
table 14
|= Variable | Prints
| {c:KORVANE_DEBUG} | the adapter cartridge's mailbox requests and the images it stages
| {c:ADAMCORE_AN_TRACE} | ADAM mode: the AdamNet requests
| {c:ADAMCORE_BOIP_TRACE} | ADAM mode: the traffic of the bus-over-IP link
| {c:ADAMCORE_BLK_TRACE} | ADAM mode: the block reads
Set one for the run: {i:KORVANE_DEBUG=1 korvane-zu-coleco}.
# History {#history @debugger/history}
Not available yet.
# Video {#video @debugger/video}
The headless runner saves the last frame of a run as a picture ({c:--png}), border included.
# Sound {#sound @debugger/sound}
The headless runner saves all sound of a run ({c:--wav}): 44,100 samples a second, mono.
# Symbols {#symbols @debugger/symbols}
Not available yet.
# Korvane packets {#korvane-packets @debugger/korvane}
With {c:KORVANE_DEBUG} set, the adapter prints the mailbox requests a program makes and the images it stages; the
  runtime's own side is in the {l:console log|#the-console-log}.
)";

constexpr const char* FILES_AND_FOLDERS = R"(
The program keeps your settings in a configuration folder and everything else in a data folder, one of each per user.
[linux] On Linux the configuration folder is {c:$XDG_CONFIG_HOME/korvane-zu-coleco} ({c:~/.config/korvane-zu-coleco}
  when {c:XDG_CONFIG_HOME} is not set) and the data folder {c:$XDG_DATA_HOME/korvane-zu-coleco}
  ({c:~/.local/share/korvane-zu-coleco}). When {c:APPDATA} or {c:LOCALAPPDATA} is set they win, as on Windows.
[windows] On Windows the configuration folder is {c:%APPDATA%\korvane-zu-coleco} and the data folder
  {c:%LOCALAPPDATA%\korvane-zu-coleco}.
table 11
|= In the folder | What
| {c:settings.ini} | every setting ({l:The settings file|#the-settings-file}); in the configuration folder
| {c:roms} | the console BIOS, {c:OS7.rom}; {c:COLECO_ROM_DIR} names another folder
| {c:carts} | copies of the cartridges you opened
| {c:korvane} | the runtime's own folder: {c:kvconfig.ini}, {c:SD}, {c:data}
| {c:korvane/SD} | the SD folder CONFIG browses; disk images you drop land here
The folders are made at the first start. Every file the program writes goes to a temporary name first and then
  takes the real one, so an interrupted write never leaves half a file.
)";

constexpr const char* TROUBLESHOOTING = R"(
* {b:BIOS needed} at every start: the ROM folder has no {c:OS7.rom}. Import it ({l:Needing the BIOS|#needing-the-bios}).
* A game stays on a black screen or shows {c:NO CARTRIDGE}: on the open boot ROM most commercial games do not run,
  since they call into the real BIOS ({l:BIOS and ROMs|#bios-and-roms}).
* A large game runs wrongly: its mapper may have been guessed wrong; choose it in CONFIG or in the file's name
  ({l:Machines|#machines}).
* CONFIG reports a link failure: the runtime did not start. Another copy of the program may hold its ports
  {c:11502} and {c:11503}, or {c:libkorvane.so} was not found ({l:Behind the scenes|#behind-the-scenes}).
* A key does nothing in a game: it may be one the program keeps ({l:Default keys|#default-keys}), or bound to
  nothing for that controller.
* A gamepad does nothing: check the title bar's notice when you connect it, and that {b:Enable gamepads} is ticked
  in the Settings window's {b:Input} tab. The second gamepad drives Controller 2 unless you choose otherwise in the
  gamepad rows of the {l:Controllers window|#controllers-window}.
* No sound: check that {b:Audio} is ticked in the Settings window's {b:Machine} tab. When no sound device can be opened
  the game runs silent.
* A game runs a little faster than on the console, or does not slow down where the console does: tick
  {b:Console timing} in the {b:Machine} tab ({l:Machines|#machines}).
* {i:Could not create the session}: the configuration or data folder cannot be made or written
  ({l:Files and folders|#files-and-folders}).
## The headless runner {#headless-runner}
{c:coleco-headless} (built next to the program) plays a cartridge without a window, as fast as the computer allows,
  and saves what a bug report needs: the last frame as a picture and all sound.
~ coleco-headless --bios OS7.rom --cart game.rom --frames 600 --png last.png --wav sound.wav
table 13
|= Option | Does
| {c:--bios FILE} | boot ROM, exactly 8,192 bytes (required)
| {c:--cart FILE} | cartridge image
| {c:--frames N} | frames to run (default 600)
| {c:--sgm}, {c:--no-sgm} | fit the Super Game Module or not (fitted by default)
| {c:--palette 0-3} | the palette ({l:Machines|#machines})
| {c:--swap-fire} | exchange the fire buttons
| {c:--console-timing} | one wait state on every opcode fetch, as the console's board adds: CPU-bound programs run
  about 12 % slower, as on the console ({l:Machines|#machines})
| {c:--png FILE} | write the last frame as PNG
| {c:--wav FILE} | write all sound as WAV
| {c:--input FILE} | controller script: lines of frame, press or release, control
| {c:--mapper NAME} | force a mapper
| {c:--adapter} | serve the cartridge through the adapter (with no cartridge: CONFIG)
| {c:--runtime ROOT} | start the runtime over the folder ROOT for the run
| {c:--adam} | ADAM mode, with {c:--adam-rom8 FILE}, {c:--adam-rom32 FILE} and {c:--boip HOST:PORT}
| {c:--no-audio} | render no sound (faster; not with {c:--wav})
| {c:--save-state FILE} | write a save state after the last frame
| {c:--load-state FILE} | continue from a save state made for the same cartridge
| {c:--debug-script FILE} | run debugger console commands against the machine and print the transcript
| {c:--inspect X,Y} | after the last frame, explain that pixel of the video inspector's picture
| {c:--inspect-picture NAME} | the picture it looks at: display, screen, values, patterns, sprites, palette
| {c:--inspect-text SECTIONS} | print inspector sections: pixel, registers, colours, lines, timing, vram
| {c:--inspect-dir DIR} | write every inspector picture there as indexed PNG
| {c:--help} | print the options
It ends with exit code 0 when all went well, 1 when an output could not be written, 2 for bad arguments or files
  and 3 when the processor got stuck; its last line is {c:frames=N seconds=S fps=F}.
)";

constexpr const char* ABOUT = R"(
Korvane Zu ColecoVision emulates the ColecoVision's hardware and carries the Korvane adapter with its CONFIG client
  and runtime. It contains none of the console's BIOS: you import your own ({l:BIOS and ROMs|#bios-and-roms}).
  {b:Help} › {b:About Korvane Zu ColecoVision} shows the version.
It is built from these parts, each under its own licence:
* Qt 6 (the window, menus and this help)
* SDL2 (sound and gamepads)
* cpp-httplib (the runtime's web page)
* libpng and zlib (the headless runner's pictures)
* SDCC (compiles the CONFIG client and the open boot ROM)
## The DOS tools {#dos-tools}
Four small DOS programs of the Korvane family come with it, for a PC with the Korvane DOS driver:
table 8
|= Program | Does
| {c:slotmount} | lists, mounts and ejects the adapter's disk slots as DOS drives ({c:-a} mount all, {c:-e} eject,
  {c:-w} read/write)
| {c:netdrive} | maps a network share to a drive letter: {i:netdrive map F: SD://share}
| {c:urlsend} | copies a local file to a network address
| {c:hotcfg} | a resident menu on {k:Ctrl+Alt+M} that mounts or runs the adapter's configuration disk ({c:/I}
  installs, {c:/U} removes it)
)";

constexpr colecohelp_topic_source SOURCES[] = {
    {"debugger", "Debugger", nullptr, DEBUGGER},
    {"files-and-folders", "Files and folders", nullptr, FILES_AND_FOLDERS},
    {"troubleshooting", "Troubleshooting", nullptr, TROUBLESHOOTING},
    {"about-and-licences", "About and licences", nullptr, ABOUT},
};

}  // namespace

int colecohelp_content_tools(const colecohelp_topic_source** sources) {
    *sources = SOURCES;
    return static_cast<int>(sizeof SOURCES / sizeof SOURCES[0]);
}
