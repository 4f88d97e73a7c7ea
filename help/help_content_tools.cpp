// Help topics 9-12: the debugger, files and folders, troubleshooting, about and licences (markup: help_markup.h;
// facts checked by tests/help/help_facts_test.cpp).
#include "help/help_markup.h"

namespace {

// The twelve headings with a name after the at sign, from debugger/console to debugger/korvane,
// stand for the pages of the window, and COLECO_DEBUGGER_TAB accepts 0-11 for the same twelve. A
// new page therefore needs a heading, a name and a wider range. Some markers run over a line end,
// such as the "All instructions" choice under Trace, so the text relies on indented lines being
// joined before the braces are matched. Keys differ from the main window: F5 runs or stops here
// but resets the console there, and F8 steps over here but takes a screenshot there. Do not make
// the topics agree on them.
constexpr const char* DEBUGGER = R"(
The debugger window ({b:View} › {b:Debugger}, {k:F12}) stops the console and steps through its program, sets
  breakpoints and watches, and shows the memory, the video chip, the sound chips and the adapter's packets. {k:F12} in
  the debugger hides it again; so does its close button. Hiding it lets a stopped machine run on, switches the trace
  and the history off and leaves the emulator running at full speed; breakpoints you set stay armed. Under the toolbar
  are the status line ({i:Stopped: breakpoint: exec $8055}, {i:Running}, or for four seconds what the last action
  did) and the register fields.
table 16 9
|= Button | Key | Does
| {b:Run (F5)} | {k:F5} | runs the stopped machine; while it runs the button reads {b:Stop (F5)} and stops it
| {b:Step (F7)} | {k:F7} | runs one instruction
| {b:Step Over (F8)} | {k:F8} | runs a CALL, RST or repeating block instruction as one step
| {b:Step Out (Shift+F8)} | {k:Shift+F8} | runs until the current routine returns
| {b:Run to Cursor} | — | runs until the PC reaches the line selected in the Disassembly
| {b:Frame (Shift+F7)} | {k:Shift+F7} | runs to the end of the frame
| — | {k:F9} | sets or removes a breakpoint at the selected Disassembly line
| {b:Symbols...} | — | loads a symbol file: plain {i:C000 main} lines, NoICE, equates or an SDCC linker map
| {b:Save...} | — | writes the disassembly, the 64K the CPU sees, the video RAM or the registers to a file
| {b:Pop Out} | — | moves the page into a window of its own; its {b:Dock} button, or closing it, puts it back. One
  page always stays in the tab strip.
| {b:Help} | — | this help, at the section of the page you are on
The register fields take hexadecimal ({i:8010}, {i:$8010}, {i:0x8010}, {i:8010h}), decimal after {i:#}, or an
  expression ({i:hl+2}); {k:Return} sets the register. Registers and the flag boxes change only while the machine
  is stopped.
# Console {#console @debugger/console}
Type a command and press {k:Return}; {i:help} lists every command. {k:Tab} completes a command, register or symbol,
  {k:Up} and {k:Down} recall earlier lines. Each new stop is noted in the output.
# Disassembly {#disassembly @debugger/disassembly}
The program around the PC, which is the blue line. With {b:Follow PC} ticked the listing moves with each stop;
  scrolling ({k:Up}, {k:Down}, {k:Page Up}, {k:Page Down}, the wheel) or {b:Jump to} unticks it. Click a line to select
  it for {b:Run to Cursor}; click the narrow gutter on the left, double-click a line or press {k:F9} to set or remove a
  breakpoint there: a red dot, grey while it is disabled. {b:Break at} sets a breakpoint at an address or label.
# Memory {#memory @debugger/memory}
4K of what the CPU sees, 16 bytes a line with the characters beside them and the name of the memory region where it
  changes. {b:Go to} takes an address, a label or a range ({i:7000-70ff}, which is selected); {b:Back 4K} and
  {b:On 4K} page through. {b:Poke} writes bytes: {i:7000 3e 00}. {b:Find Next} and {b:Find Previous} search for hex
  bytes or text, wrapping around. Pokes and searches need the stopped machine.
# Breakpoints {#breakpoints @debugger/breakpoints}
Every breakpoint with its type, range, condition and hits; the box in front enables or disables it. The row at the
  bottom adds one: {b:Execute}, {b:Read}, {b:Write}, {b:Access}, {b:Port in} or {b:Port out}, a start and an optional
  end (an address, a label, or a port), and a condition such as {i:value != old} (names: {i:value}, {i:old}, {i:addr},
  the registers, {i:[addr]} a byte in memory). A condition that cannot be worked out counts as true.
The headless runner stops a game whose processor is stuck with interrupts off (halted, or looping on one address with
  nothing changing) and prints where: {i:stuck CPU at PC=$0001 after 2 frames (looping on one address with interrupts
  off)}. A long block copy with interrupts off is work, not a stuck processor, and runs on.
# Watches {#watches @debugger/watches}
Addresses, labels, expressions or ranges ({i:score}, {i:7000-70ff}, {i:[hl]}) with their bytes, read each time the
  machine stops. {b:Show in Memory} opens the Memory page at the selected watch; {b:Break on Change} adds a write
  breakpoint over it that stops only when a byte really changes.
# Cart and I/O {#cart-and-io @debugger/cart}
The machine, the cartridge's mapper, size and bank, the adapter's link and mailbox, the Super Game Module, the memory
  map as it is now, and beside it the controllers, video chip, CPU lines and memory control.
The adapter also reports its link and every cartridge it swaps in on the error stream ({c:korvane: connected to},
  {c:korvane: swapped in the staged image}).
# Trace {#trace @debugger/trace}
{b:Record} keeps every instruction the machine runs; the page shows the last 400 that pass the filter ({b:All
  instructions}, {b:Branches only}, or {b:In range} with a range such as {i:8000-80ff}). Recording slows the emulator.
These variables, read once at start, switch on traces of the machine's less visible parts:
table 14
|= Variable | Prints
| {c:KORVANE_DEBUG} | the adapter cartridge's mailbox requests and the images it stages
| {c:ADAMCORE_AN_TRACE} | ADAM mode: the AdamNet requests
| {c:ADAMCORE_BOIP_TRACE} | ADAM mode: the traffic of the bus-over-IP link
| {c:ADAMCORE_BLK_TRACE} | ADAM mode: the block reads
Set one for the run: {i:KORVANE_DEBUG=1 korvane-zu-coleco}.
# History {#history @debugger/history}
The same record with every register, read while the machine is stopped: how the program got where it stopped.
# Video {#video @debugger/video}
The video chip as the program left it: the picture, its tables and colours, and for any pixel where it came from. The
  headless runner saves the last frame of a run as a picture ({c:--png}), border included.
# Sound {#sound @debugger/sound}
The sound chip's three tones and noise with their periods, pitches and volumes, and the Super Game Module's AY-3-8910
  when it is fitted; read while the machine is stopped. The headless runner saves all sound of a run ({c:--wav}):
  44,100 samples a second, mono.
# Symbols {#symbols @debugger/symbols}
Every name the debugger knows, the BIOS's own included; {b:Filter} narrows the list. {b:Clear Symbols} forgets the
  loaded file and your labels; the BIOS names stay.
# Korvane packets {#korvane-packets @debugger/korvane}
The adapter's status (link, the image served and staged, the mailbox) and the last 512 KorvBus packets between the
  console and the adapter, each described with its first bytes; {b:Clear} empties the list. With {c:KORVANE_DEBUG}
  set, the adapter also prints the mailbox requests on the error stream; the runtime's own side is in the
  {l:console log|#the-console-log}.
# Starting the debugger from the environment {#debugger-variables}
These variables are read when the debugger window opens; {c:COLECO_OPEN_DEBUGGER} opens it at start. Each long name
  wins over its short one.
table 22
|= Variable | Does
| {c:COLECO_DEBUGGER_TAB} | the first page: a number 0-11, the start of a page's name ({i:mem}, {i:break}), or
  {i:cpu}, {i:registers}, {i:vdp}, {i:vram}, {i:io}, {i:slots}
| {c:COLECO_DEBUGGER_POPOUT}, {c:COLECO_POPOUT} | that page opens in a window of its own
| {c:COLECO_DEBUGGER_HISTORY}, {c:COLECO_HISTORY} | {i:1} records the history from the start
| {c:COLECO_DEBUGGER_WATCH}, {c:COLECO_WATCH} | watches, separated by commas: {i:score, 7000-70ff}
| {c:COLECO_DEBUGGER_WATCH_BREAK}, {c:COLECO_WATCH_BREAK} | a range to break on when a byte of it changes
| {c:COLECO_DEBUGGER_MEM_GOTO}, {c:COLECO_MEM_GOTO} | a range the Memory page opens at, selected
)";

// The Windows paths contain single backslashes, as in %APPDATA%\korvane-zu-coleco. The raw string
// keeps them as typed, so doubling them, as an ordinary literal would need, would show two on the
// page. The paragraphs marked linux and windows describe the same two folders for each system, so
// a change to the folder layout has to reach both. The order of precedence is part of the facts:
// on Linux, APPDATA or LOCALAPPDATA wins when set, then the XDG variable, then the path under the
// home folder. Only settings.ini is listed in the configuration folder; the rows below it belong
// to the data folder.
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

// Each bullet starts from what the user sees and links to the topic that explains it, so most of
// its links leave this string. The ids default-keys and controllers-window are defined with the
// first topics, while machines and files-and-folders are topics of their own; renaming any of them
// breaks a bullet here. In the option table a link may sit inside a cell, and its bar does not end
// the cell. The sample command asks for 600 frames, which is also the default given for that
// option, so it would run equally long without it. Options that exclude each other say so in their
// own row: no-audio cannot go with wav.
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

// The version number is left to the About box, so this text does not have to change with each
// release. The list of parts does have to follow the program: each line names a library or tool
// and, in brackets, what it is used for, so adding, dropping or reusing one means editing its
// line. The statement that no BIOS is included is also made in step 1 of GETTING_STARTED, and the
// two must stay in agreement. In the table of DOS programs the indented lines carry on the last
// cell, which is how the switches of slotmount and hotcfg stay in the row of their program.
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

// Entries are numbered from 9 by their position, though that base is not stored here:
// troubleshooting has index 2, which makes it topic 9 + 2 = 11. Reordering the entries therefore
// changes the numbers. The debugger has null in the third field although it has a window, because
// its names are given one by one on the headings inside DEBUGGER, such as debugger/memory; that
// lets help open at a single page of the window. The strings must be declared above this table and
// be constexpr, since a constexpr array can be built only from values known at compile time.
constexpr colecohelp_topic_source SOURCES[] = {
    {"debugger", "Debugger", nullptr, DEBUGGER},
    {"files-and-folders", "Files and folders", nullptr, FILES_AND_FOLDERS},
    {"troubleshooting", "Troubleshooting", nullptr, TROUBLESHOOTING},
    {"about-and-licences", "About and licences", nullptr, ABOUT},
};

}  // namespace

// Works as colecohelp_content_start does and keeps the same contract: it writes the address of the
// first entry to the caller's pointer and returns how many entries follow from there, so valid
// indexes run from 0 to one less than the result. Both functions return a table called SOURCES,
// yet the two do not clash, because each lies in the unnamed namespace of its own source file.
// Nothing is built or changed during the call, so it can be repeated, in any order with the other
// function, and gives the same pointer and count each time.
int colecohelp_content_tools(const colecohelp_topic_source** sources) {
    *sources = SOURCES;
    // Counts the entries at compile time, so adding a fifth topic to the table makes this 5 with
    // no other edit here. The array type has to be visible at this point: once the table is seen
    // only through a pointer its length is lost, which is why the count is worked out beside the
    // table and not by the caller. The length of the help texts plays no part, because an entry
    // refers to its string and does not contain it; a longer DEBUGGER text leaves both sizes, and
    // so the result, unchanged.
    return static_cast<int>(sizeof SOURCES / sizeof SOURCES[0]);
}
