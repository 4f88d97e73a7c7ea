// Help topics 0-3: getting started, the window, controllers and keys, the controllers window. The markup is described
// in help_markup.h; every key, menu text, file name and variable named here is checked against the program by
// tests/help/help_facts_test.cpp.
#include "help/help_markup.h"

namespace {

constexpr const char* GETTING_STARTED = R"(
Korvane Zu ColecoVision is a ColecoVision console with a Korvane network adapter in its cartridge slot. Five steps get
  you playing:
1. Give the console a BIOS: {b:Machine} › {b:Import BIOS...} takes your {c:OS7.rom}, a zip set or (with
  {b:Import BIOS from a Folder...}) a folder that holds one. The program ships none; to try it at once without one, see
  {l:BIOS and ROMs|#bios-and-roms}.
2. Pick a program in CONFIG: with no cartridge chosen the adapter shows its CONFIG client, which browses the SD folder
  and boots a cartridge image from it ({l:CONFIG|#config}).
3. Or open a cartridge: {b:Machine} › {b:Open Cartridge...}, or drop a {c:.rom}, {c:.col} or {c:.bin} file on the
  window. It runs at once and again at the next start, until {b:Eject Cartridge}.
4. Play: the keyboard and gamepads drive both controllers ({l:Controllers and keys|#controllers-and-keys}).
  {k:F5} resets the console, {k:F6} goes back to CONFIG.
5. Change the machine: the Super Game Module, the palette, sound and the adapter are settings
  ({l:Preferences|#preferences}).
# This Help {#this-help}
{b:Help} › {b:Korvane Zu ColecoVision Help} or {k:Ctrl+Shift+H|⌘?} opens this window from anywhere in the program;
  the {b:Help} buttons of the program's boxes and windows open it at the part that explains them, and so does {k:F1}
  in the console log.
Type into the search box to list the sections that hold every word you typed, best first; the words are highlighted
  in the text. Click a topic or a result to show it.
table 10
|= Key | In the help window
| {k:Ctrl+F} | to the search box, with its text selected
| {k:Ctrl+Shift+H|⌘?} | the same
| {k:Tab}, {k:Shift+Tab} | search box, list, text, and round again
| {k:Escape} | in the search box: empty it (the list shows the topics again)
| {k:Down} | in the search box: into the list, showing its first row
| {k:Return} | in the search box: show the best result
## Starting from a terminal {#command-line}
The program takes one optional file: a BIOS or a ROM set is imported into the ROM folder, anything else runs as the
  cartridge for this start only (the saved cartridge is not changed).
~ korvane-zu-coleco [FILE]
~ korvane-zu-coleco --help
{c:--help} prints the command line and the environment variables the program reads, and exits.
)";

constexpr const char* THE_WINDOW = R"(
The main window shows the console's picture and four menus.
table 8
|= Menu | What it holds
| {b:Machine} | {b:Open Cartridge...}, {b:Eject Cartridge}, {b:Reset Console}, {b:Reset to CONFIG}, {b:Import BIOS...},
  {b:Import BIOS from a Folder...}, {b:Settings...}, {b:Exit}
| {b:View} | {b:Controllers}, {b:Debugger}, {b:TV Aspect (4:3)}, {b:Smooth Scaling}
| {b:Korvane} | {b:Configuration} (the runtime's web page), {b:Console Log}
| {b:Help} | {b:Korvane Zu ColecoVision Help}, {b:About Korvane Zu ColecoVision}
{b:Settings...}, {b:Controllers} and {b:Debugger} are shown greyed: those windows are not part of this version yet.
Short notices appear in the title bar for four seconds: a console reset, the way back to CONFIG, a gamepad that was
  connected or removed.
A file dropped on the window is opened as if chosen with {b:Open Cartridge...}: a cartridge runs, a BIOS is imported,
  a disk image is copied into the SD folder for CONFIG to mount. Pipes, devices, empty files and cartridges over 4 MiB
  are refused with a box and the running game goes on.
# Reset and power {#reset-and-power}
{b:Reset Console} ({k:F5}) presses the console's reset: the game in the slot starts again. {b:Reset to CONFIG}
  ({k:F6}) powers the console off and on with the adapter serving its CONFIG client, as if no cartridge had been
  chosen; the chosen cartridge stays saved for the next start.
{b:Eject Cartridge} forgets the chosen cartridge and restarts into CONFIG.
# The picture {#the-picture}
The console draws 256 × 192 pixels inside a border. {b:TV Aspect (4:3)} stretches the picture to the shape of a
  television; without it the pixels are square. {b:Smooth Scaling} blends neighbouring pixels when the picture is
  enlarged; without it every console pixel stays a sharp block. Both choices are kept for the next start.
)";

constexpr const char* CONTROLLERS_AND_KEYS = R"(
The console has two controllers, each with a joystick, two fire buttons and a twelve-key keypad (0-9, * and #).
  The keyboard drives both, and so do up to eight gamepads. Keys are taken by their place on the keyboard, so a
  binding keeps working whatever layout the system uses.
# Default keys {#default-keys}
table 14 12
|= Control | Controller 1 | Controller 2
| Joystick | {k:Up}, {k:Down}, {k:Left}, {k:Right} | {k:W}, {k:S}, {k:A}, {k:D}
| Left fire | {k:Left Ctrl} | {k:Left Shift}
| Right fire | {k:Left Alt} | {k:Tab}
| Keypad 0-9 | {k:0} to {k:9} | (none)
| Keypad * | {k:Keypad *} | (none)
| Keypad # | {k:Keypad /} | (none)
Two keys act on the machine rather than a controller:
table 14
|= Key | Does
| {k:F5} | {b:Reset Console}
| {k:F6} | {b:Reset to CONFIG}
Holding a key does not repeat its action: each press counts once.
The program keeps a few keys for itself, and they never reach the console: {k:F9} and {k:F12} (kept for the
  Controllers and Debugger windows), {k:Ctrl+H}, {k:Ctrl+Shift+H|⌘?} (this help), {k:Alt+F4} (close the window) and
  the menus' {k:Alt} letters. {k:F1} does reach the console in the main window.
# Swapping the fire buttons {#swapping-the-fire-buttons}
Some games read the fire buttons the other way round from how your hands expect. The setting {c:swap_buttons}
  ({c:1} on, {c:0} off) exchanges the left and right fire button of both controllers at the console's port, whatever
  drives them ({l:The settings file|#the-settings-file}).
# Gamepads {#gamepads}
A gamepad is ready as soon as it is connected; the title bar names it. With no choices made, the first gamepad
  drives Controller 1 and the second Controller 2. The controller chosen for a gamepad is remembered with the device (the setting
  {c:pad_assign}), so it gets the same one when it comes back.
table 14
|= Control | Gamepad button
| Joystick | {k:D-pad Up}, {k:D-pad Down}, {k:D-pad Left}, {k:D-pad Right}, or the left stick
| Left fire | {k:A}
| Right fire | {k:B}
| Keypad 1, 2 | {k:X}, {k:Y}
| Keypad *, # | {k:Left Shoulder}, {k:Right Shoulder}
The left stick counts as a direction from half-way out and lets go below about a third, so a resting stick never
  drifts. Not supported: rumble, the right stick.
The setting {c:enable_gamepad} ({c:0}) switches gamepads off.
# Changing the controls {#changing-the-controls}
The bindings are kept in the setting {c:bindings}, which holds only what differs from the defaults above (so an
  empty value means the defaults). Until the Controllers window is part of the program, change them only by resetting
  that value: delete the {c:bindings} line from {c:settings.ini} while the program is closed to return to the
  defaults.
)";

constexpr const char* CONTROLLERS_WINDOW = R"(
The Controllers window ({b:View} › {b:Controllers}, {k:F9}) is not part of this version: its menu item is greyed and
  {k:F9} does nothing yet. What it will show is already at work underneath: the key and gamepad bindings of
  {l:Controllers and keys|#controllers-and-keys} and the remembered gamepad for each controller.
)";

constexpr colecohelp_topic_source SOURCES[] = {
    {"getting-started", "Getting started", nullptr, GETTING_STARTED},
    {"the-window", "The window", "main", THE_WINDOW},
    {"controllers-and-keys", "Controllers and keys", nullptr, CONTROLLERS_AND_KEYS},
    {"controllers-window", "Controllers window", "controllers", CONTROLLERS_WINDOW},
};

}  // namespace

int colecohelp_content_start(const colecohelp_topic_source** sources) {
    *sources = SOURCES;
    return static_cast<int>(sizeof SOURCES / sizeof SOURCES[0]);
}
