// Help topics 4-6: the machine, the BIOS and ROMs, cartridges (markup: help_markup.h; facts checked by
// tests/help/help_facts_test.cpp).
#include "help/help_markup.h"

namespace {

// Supplies the text of three help topics as constant strings, listed in one table that
// colecohelp_content_machine lends to its caller. The first topic has no headings, so the search
// sees it as a single opening section and reports a hit in it as block -1; the other two are cut
// at their headings. A long topic gains little from repetition: "palette" occurs seven times in
// the first one but adds only the cap of 5. Its three-column table gives two widths, 6 and 10, the
// last column having none.
constexpr const char* MACHINES = R"(
There is one machine: the ColecoVision, with its Z80 at 3,579,545 Hz, the TMS9928A video chip and the SN76489 sound
  chip, running 59.92 frames a second.
The {i:Super Game Module} is fitted unless you take it out: 24 KiB of extra memory, memory over the BIOS and an
  AY-3-8910 sound chip, which games written for it use and other games never notice. {b:Super Game Module (Opcode SGM)}
  in the Settings window's {b:Machine} tab (the setting {c:sgm}) chooses.
The console's board adds one wait state to every opcode fetch of its Z80, so on the real console a program does a
  little less in each frame than the processor alone could. The emulator keeps the processor's own timing unless you
  tick {b:Console timing} (the setting {c:console_timing}): then every opcode fetch, prefixes and interrupt
  acknowledge included, takes one T-state more, CPU-bound programs run about 12 % slower, and a game that slows down
  on the console slows down here too. The frame keeps its length, so picture and sound keep their pace. Like every
  machine setting it applies when the console next starts, which closing the Settings window does; the headless
  runner's {c:--console-timing} is the same choice.
Four palettes colour the picture; {b:Palette:} in the {b:Machine} tab (the setting {c:palette}) chooses one:
table 6 10
|= Value | In the list | Palette
| {c:0} | {i:Default (TMS9928A)} | the TMS9928A's own colours (the default)
| {c:1} | {i:Palette 2} | grey
| {c:2} | {i:Palette 3} | saturated
| {c:3} | {i:Palette 4} | green screen
Cartridges up to 32 KiB sit in the console's cartridge area as they are. Larger ones switch banks, each family in
  its own way; the adapter recognises the family by the image's size and contents and serves it with that
  {i:mapper}:
table 9
|= Mapper | Cartridges
| {c:flat} | up to 32 KiB, no banks
| {c:megacart} | 16 KiB banks chosen by reading the top 64 bytes of the cartridge area
| {c:activision} | 16 KiB banks chosen by writes near the top of the cartridge area
| {c:xin1} | multi-game cartridges of 32 KiB pages
| {c:sgc} | 8 KiB banks with their registers in the last bytes of the cartridge area
| {c:appbank} | a Korvane program followed by 8 KiB application pages
When the guess is wrong, choose the mapper in CONFIG before booting, or put it in square brackets in the file's name
  (for example {i:game [megacart].rom}).
)";

// The context nobios sits on a late heading, so looking it up gives that heading's block and not
// the start of the topic. The anchor importing-it is also linked from the Preferences topic. A
// search for "os7.rom" ranks the importing section, with two occurrences, above the opening
// paragraph, with one.
constexpr const char* BIOS_AND_ROMS = R"(
The console starts every cartridge through its BIOS, {c:OS7.rom} (8,192 bytes). It is copyrighted, so the program
  does not come with it: you import your own once, and it is kept in the ROM folder
  ({l:Files and folders|#files-and-folders}).
# Importing it {#importing-it}
{b:Machine} › {b:Import BIOS...} takes one or more files: an {c:OS7.rom} or any file that holds the BIOS, or a zip
  archive (zips inside it are looked into too). {b:Import BIOS from a Folder...} searches a whole folder, eight levels
  deep. A file is recognised by its checksum; a plain 8,192-byte file you picked yourself is also taken, with a
  warning that names its checksum. A box reports what was imported. A failed import never damages the BIOS you
  already have.
You can also drop the file on the window or name it on the command line ({l:Starting from a terminal|#command-line}).
The program's own {i:open boot ROM} is built with it ({c:build/openboot/OS7.rom} in a build tree): it checks the
  cartridge's header and starts the game, and shows {c:NO CARTRIDGE} when there is none. It holds the few bytes that
  programs read from the BIOS without calling it: the video standard (NTSC) and the pointers to a character set of
  its own, so homebrew built with the popular BASIC compilers shows its text. It contains none of the BIOS's
  routines, so games that call into the BIOS (most commercial ones) do not run on it; homebrew that needs only the
  start-up does, and so does the CONFIG client. To use it, point the ROM folder at it:
~ COLECO_ROM_DIR=build/openboot build/korvane-zu-coleco
# Needing the BIOS {#needing-the-bios @nobios}
When the program starts without a BIOS it says so in the {b:BIOS needed} box, naming the ROM folder it looked in.
  {b:Import BIOS...} opens the import at once, {b:Not Now} leaves the machine stopped (import later from the
  {b:Machine} menu), and {b:Help} shows this section while the box stays open.
After a successful import the machine starts by itself.
)";

// Its links go both to a topic and to a section: #machines matches an id and gives block -1,
// #config matches a heading in the Korvane topic. A search for "open cartridge" gives the section
// of that name 21 for the first word and 30 for the second, 51 together.
constexpr const char* CARTRIDGES = R"(
A cartridge image is a file of the cartridge's memory, usually {c:.rom}, {c:.col} or {c:.bin}. The adapter in the
  console's slot serves it (picking its {l:mapper|#machines}), so every cartridge you run goes through Korvane, and
  programs written for the adapter can use the network.
# Open Cartridge {#open-cartridge}
{b:Machine} › {b:Open Cartridge...} (or a file dropped on the window) copies the image into the program's cartridge
  folder, remembers it as the cartridge to run (the setting {c:cart_path}) and restarts the console with it. It stays
  the cartridge at every start until {b:Eject Cartridge}, which returns the console to CONFIG.
A disk image ({c:.dsk}, {c:.ddp}, {c:.img}) is copied into the SD folder instead, where CONFIG can mount it into a
  device slot.
Images are at most 4 MiB. A file that cannot be read, an empty one or one over 4 MiB is refused with a box; the game
  that was running goes on.
Cartridges can also be booted from the SD folder in CONFIG, without copying them first ({l:CONFIG|#config}).
)";

// The null contexts match no name, so these topics open by id, or by an anchor or context on one
// of their headings. Each id must differ from every anchor too, since the first carrier of a name
// wins.
constexpr colecohelp_topic_source SOURCES[] = {
    {"machines", "Machines", nullptr, MACHINES},
    {"bios-and-roms", "BIOS and ROMs", nullptr, BIOS_AND_ROMS},
    {"cartridges", "Cartridges", nullptr, CARTRIDGES},
};

}  // namespace

// The caller borrows static, constant data that needs no release, and must pass a valid pointer to
// receive it.
int colecohelp_content_machine(const colecohelp_topic_source** sources) {
    *sources = SOURCES;
    // The count comes from the array itself, three entries giving 3, so it cannot drift from the
    // table when a topic is added here.
    return static_cast<int>(sizeof SOURCES / sizeof SOURCES[0]);
}
