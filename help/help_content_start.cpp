// Help topics 0-3: getting started, the window, controllers and keys, the controllers window. The markup is described
// in help_markup.h; every key, menu text, file name and variable named here is checked against the program by
// tests/help/help_facts_test.cpp.
#include "help/help_markup.h"

namespace {

// Keeps a whole topic as one raw string that begins and ends with a line break. A line at the left
// edge opens a new block: a paragraph, numbered step, heading, table row or command. A line
// indented by two spaces carries on the one above, so re-indenting this text changes the help
// itself and not only the source. In the table, bars part the cells, but the bar inside the braces
// of the Ctrl+Shift+H key belongs to that marker and must not split the row. The string ends at
// the first closing parenthesis followed directly by a double quote, so the text cannot hold that
// pair.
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
5. Change the machine: {b:Machine} › {b:Settings...} holds the Super Game Module, the palette, the console's own
  timing, sound, gamepads and the adapter ({l:Preferences|#preferences}); {b:View} › {b:Controllers} ({k:F9}) changes
  the keys ({l:Controllers window|#controllers-window}).
# This Help {#this-help}
{b:Help} › {b:Korvane Zu ColecoVision Help} or {k:Ctrl+Shift+H|⌘?} opens this window from anywhere in the program;
  the {b:Help} buttons of the program's boxes and windows open it at the part that explains them, and so does {k:F1}
  in the Settings window and the console log. (In the main window and the Controllers window {k:F1} is a key the
  console can use, so it does not open the help there.)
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

// Several facts here are told again in CONTROLLERS_AND_KEYS: F2 and F3 for save states, four
// frames for each one shown, the 20 seconds of rewind, and F8 writing a PNG to the Pictures
// folder. Change both strings together, or two topics contradict each other. The wording differs,
// so a plain search can miss one: the menu item reads "Rewind (hold)" here and "Rewind" there.
// Keep the three ways out of a game apart as well: Reset Console restarts the cartridge, Reset to
// CONFIG leaves it saved for the next start, and Eject Cartridge forgets it.
constexpr const char* THE_WINDOW = R"(
The main window shows the console's picture and four menus.
table 8
|= Menu | What it holds
| {b:Machine} | {b:Open Cartridge...}, {b:Recent Cartridges}, {b:Eject Cartridge}, {b:Reset Console},
  {b:Reset to CONFIG}, {b:Save State}, {b:Load State}, {b:State Slot}, {b:Save State As...},
  {b:Load State from File...}, {b:Pause}, {b:Fast-Forward (hold)}, {b:Rewind (hold)}, {b:Import BIOS...},
  {b:Import BIOS from a Folder...}, {b:Settings...}, {b:Exit}
| {b:View} | {b:Controllers} ({k:F9}), {b:Debugger} ({k:F12}), {b:TV Aspect (4:3)}, {b:Smooth Scaling},
  {b:Full Screen}, {b:Window Size}, {b:Take Screenshot}, {b:Mute}, {b:Volume Up}, {b:Volume Down}
| {b:Korvane} | {b:Configuration} (the runtime's web page), {b:Console Log}
| {b:Help} | {b:Korvane Zu ColecoVision Help} ({k:Ctrl+Shift+H|⌘?}), {b:About Korvane Zu ColecoVision}
{b:Settings...} opens the Settings window: the machine, the adapter, sound and gamepads, in three tabs. Closing it
  after a change restarts the console with the new settings ({l:Preferences|#preferences}).
{b:Controllers} ({k:F9}) shows the Controllers window, or hides it when it is showing: both controllers drawn, played
  with the mouse, and the place to give any control another key or gamepad button
  ({l:Controllers window|#controllers-window}).
{b:Debugger} ({k:F12}) shows the debugger window, or hides it when it is showing: stop the console, step through
  its program, set breakpoints and look at memory, video and sound ({l:Debugger|#debugger}).
Short notices appear in the title bar for four seconds: a console reset, the way back to CONFIG, a gamepad that was
  connected or removed.
A file dropped on the window is opened as if chosen with {b:Open Cartridge...}: a cartridge runs, a BIOS is imported,
  a disk image is copied into the SD folder for CONFIG to mount. Pipes, devices, empty files and cartridges over 4 MiB
  are refused with a box and the running game goes on.
{k:Ctrl+Shift+H|⌘?} opens this help from any window at the part about that window. {k:F1} does the same in the
  Settings window and the console log; in the main window it stays a key the console can use.
# Save states and rewind {#save-states}
{b:Save State} ({k:F2}) keeps the whole machine as it is now in the chosen slot, and {b:Load State} ({k:F3}) brings
  it back: the game goes on from that very frame, with its sound. {b:State Slot} offers nine slots for each
  cartridge, each with a small picture and the time it was saved; the one you choose is the slot of {k:F2} and
  {k:F3}. {b:Save State As...} and {b:Load State from File...} use any file instead.
A state belongs to the cartridge it was made with: loading it with another cartridge is refused with a box naming
  both, and so is a damaged file or one from a newer version. A refused state changes nothing.
Holding {k:Backspace} ({b:Rewind (hold)}) steps the game back in time, at least the last 20 seconds; let go and play
  on from there. Holding {k:`} ({b:Fast-Forward (hold)}) runs four frames for each one shown. {b:Pause} ({k:Pause})
  stops the game until it is pressed again.
{b:Take Screenshot} ({k:F8}) saves the picture at the console's resolution as a PNG file in your Pictures folder; the
  title bar says where. {b:Window Size} sets the window to one to four times the picture.
# Reset and power {#reset-and-power}
{b:Reset Console} ({k:F5}) presses the console's reset: the game in the slot starts again. {b:Reset to CONFIG}
  ({k:F6}) powers the console off and on with the adapter serving its CONFIG client, as if no cartridge had been
  chosen; the chosen cartridge stays saved for the next start. The Controllers window has the same two buttons.
{b:Eject Cartridge} forgets the chosen cartridge and restarts into CONFIG.
Closing the Settings window after changing a machine setting (the Super Game Module, {b:Console timing}, the palette,
  the adapter, sound or gamepads) powers the console off and on as well: the game in the slot starts from the
  beginning with the new settings.
# The picture {#the-picture}
The console draws 256 × 192 pixels inside a border. {b:TV Aspect (4:3)} stretches the picture to the shape of a
  television; without it the pixels are square. {b:Smooth Scaling} blends neighbouring pixels when the picture is
  enlarged; without it every console pixel stays a sharp block. Both choices are kept for the next start.
)";

// The key of the Mute row is a bare backslash, which only a raw string keeps as typed; in an
// ordinary literal it would join the brace after it as an escape. Keys in the Joystick rows stand
// in the order up, down, left, right, so W, S, A, D gives Controller 2 W for up and S for down.
// The counts in the prose are kept by hand: "Two keys" goes with the F5 and F6 rows, and "Ten more
// keys" with the rows from F2 to the backslash, so an added row needs a new word too. Other topics
// link to the ids default-keys and players-keys.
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
# Players' keys {#players-keys}
Ten more keys act on the program rather than the console. Like the two above, each can be given another key or a
  gamepad button in the Controllers window ({l:Changing a key or a button|#mapping}), and the {b:Machine} and {b:View}
  menus show the key each one has now beside its item.
table 14
|= Key | Does
| {k:F2} | {b:Save State} to the slot chosen in the {b:Machine} menu
| {k:F3} | {b:Load State} from the chosen slot
| {k:Pause} | {b:Pause}, and again to go on (a keyboard without that key: give Pause another one)
| {k:`} | {b:Fast-Forward} while held: four frames for each one shown, the sound played four times as fast
| {k:Backspace} | {b:Rewind} while held: steps back through the last 20 seconds or more
| {k:F11} | {b:Full Screen}, and back; {k:Alt+Return} does the same
| {k:F8} | {b:Screenshot}: the picture at the console's resolution as a PNG file in your Pictures folder
| {k:[} | {b:Volume Down} by a tenth
| {k:]} | {b:Volume Up} by a tenth
| {k:\} | {b:Mute}, and again to hear the sound
None of these keys drives a controller by default. Giving one of them to a controller's control takes it from the
  action (the status line says so); settings kept from a version without these keys keep the keys they gave the
  controls, and the action that wanted the same key starts without one.
The program keeps a few keys for itself, and they never reach the console: {k:F9} (the Controllers window),
  {k:F12} (the Debugger window), {k:Ctrl+H}, {k:Ctrl+Shift+H|⌘?} (this help), {k:Alt+F4} (close the window)
  and the menus' {k:Alt} letters. {k:F1} does reach the console in the main window and the Controllers window.
# Swapping the fire buttons {#swapping-the-fire-buttons}
Some games read the fire buttons the other way round from how your hands expect. {b:Swap controller buttons} in the
  Settings window's {b:Input} tab (the setting {c:swap_buttons}) exchanges the left and right fire button of both
  controllers at the console's port, whatever drives them: keys, gamepads and the mouse
  ({l:Input settings|#input-settings}).
# Gamepads {#gamepads}
A gamepad is ready as soon as it is connected; the title bar names it. With no choices made, the first gamepad
  drives Controller 1 and the second Controller 2. The Controllers window's gamepad rows and the Settings window's
  {b:Input} tab choose another controller for a gamepad; the choice is remembered with the device (the setting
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
{b:Enable gamepads} in the Settings window's {b:Input} tab (the setting {c:enable_gamepad}) switches gamepads off
  and on.
# Changing the controls {#changing-the-controls}
Every control can have another key and another gamepad button, and so can the two resets and the players' keys. In
  the Controllers window ({k:F9}) click {b:Map}, click the control, then press the key or the gamepad button it should
  answer to
  ({l:Changing a key or a button|#mapping}). A key or button belongs to one control at a time: giving it to another
  takes it from the first, and the status line says which.
{b:Defaults} in the Controllers window, or {b:Reset Controls} in the Settings window's {b:Input} tab, puts every key
  and gamepad button back to the tables above at once.
The bindings are kept in the setting {c:bindings} the moment they change; it holds only what differs from the
  defaults, so an empty value means the defaults.
)";

// The example in step 3, "Bound W (it was Controller 2: Up's)", leans on the default table in
// CONTROLLERS_AND_KEYS, where W is the first of Controller 2's joystick keys and so means up. If
// that default moves, this example must move with it. The id mapping on the heading for changing a
// key is the target of two links in CONTROLLERS_AND_KEYS, so renaming it means editing those links
// as well. Escape has two meanings that the steps keep apart: with a control picked it only steps
// back and leaves the key alone, and with none picked it ends mapping.
constexpr const char* CONTROLLERS_WINDOW = R"(
The Controllers window ({b:View} › {b:Controllers}, {k:F9}) draws both controllers as a player holds them,
  Controller 1 on the left, and lights every control that is held, whether by a key, a gamepad or the mouse. It floats
  over the main window; {k:F9} or its close box hides it, and it comes back as you left it. Under the controllers are
  the console's two reset buttons, a row for each gamepad, the window's buttons, the players' actions with their keys
  ({l:Players' keys|#players-keys}) and a status line.
table 15
|= With the mouse | Does
| press a key or a fire button | holds it until you let go; moving off it lets go
| drag on a stick | tilts it toward the pointer, in eight directions; near the centre it stands upright
| press {b:Reset Console} or {b:Reset to CONFIG} | acts when you let go over the button; let go elsewhere and nothing
  happens
| click {b:Automatic}, {b:Controller 1} or {b:Controller 2} in a gamepad row | chooses the controller that gamepad
  drives
| point at a control | the status line names it with its key and gamepad button
The mouse holds controls of its own: letting go never releases what a key or a gamepad holds. Keys typed in the window
  play as in the main window, {k:F5}, {k:F6} and the players' keys included, and {k:F1} reaches the console here
  too. {b:Help} and
  {k:Ctrl+Shift+H|⌘?} open this topic.
## The gamepad rows {#gamepad-rows}
The first three gamepads have a row each: the gamepad's name, the controller it drives (or {i:drives nothing}) and
  three choices. {b:Automatic} gamepads take the controllers in the order they were connected; {b:Controller 1} and
  {b:Controller 2} fix the controller, and the choice is remembered with the device. With more than three gamepads the
  header says how many more there are; the Settings window's {b:Input} tab lists them all.
## Changing a key or a button {#mapping}
1. Click {b:Map}. It reads {b:Done} while you map, and every control shows its key.
2. Click the control to change: a key, a fire button, one of a stick's four main arrows, a reset button, or one of
  the players' actions under the window's buttons ({b:Save State} to {b:Mute}; clicking one of those picks it even
  when you are not mapping). A
  diagonal arrow is two main ones together and the stick's centre is none, so neither can be picked. The status line
  asks for the new key.
3. Press a key, or a button on a gamepad. It is bound at once and kept in the settings; when it belonged to another
  control the status line names that control, which has lost it (for example {i:Bound W (it was Controller 2: Up's)}).
4. Pick the next control, or click {b:Done} or press {k:Escape} to play again.
While you map, the window takes every key, so nothing you press reaches the console. {k:Escape} with a control picked
  only steps back and leaves its key as it was. {b:Clear} removes the picked control's key and gamepad button;
  {b:Defaults} puts every key and button back ({l:Default keys|#default-keys}). {b:Show bindings} writes each
  control's key on it while you play as well, and is remembered (the setting {c:controllers_show_bindings}).
)";

// Each entry gives an id, a title, an optional name and the text, in that order. The order of the
// fields matters: an id and a title are both plain strings, so swapping them would still compile.
// The id is what links name after the hash sign; for example, the link to controllers-window in
// GETTING_STARTED leads to the last entry. The third field is null where a topic has no such name;
// here only the main window and the Controllers window have one. The position of an entry is its
// topic number, 0 to 3, so inserting one in the middle renumbers those after it.
constexpr colecohelp_topic_source SOURCES[] = {
    {"getting-started", "Getting started", nullptr, GETTING_STARTED},
    {"the-window", "The window", "main", THE_WINDOW},
    {"controllers-and-keys", "Controllers and keys", nullptr, CONTROLLERS_AND_KEYS},
    {"controllers-window", "Controllers window", "controllers", CONTROLLERS_WINDOW},
};

}  // namespace

// Hands the table out through the pointer argument and its length through the return value, since
// a bare pointer cannot tell a caller where the array ends. The argument must point to a real
// pointer variable, because it is written without a check. What the caller receives is the address
// of the static array itself and not a copy: it stays valid for the whole run, is read-only and
// must not be freed. This function lies outside the unnamed namespace so that other source files
// can call it, while the strings and the table stay private to this one.
int colecohelp_content_start(const colecohelp_topic_source** sources) {
    *sources = SOURCES;
    // Divides the size of the whole array by the size of one entry, so the count follows the table
    // when a topic is added or removed: four entries of S bytes give 4 × S / S = 4. This works
    // only on the array itself. The same division on the pointer just stored would measure a
    // pointer instead; if an entry is four 8-byte pointers, that is 8 / 32, which gives 0 and
    // leaves the caller with no topics. The cast turns the unsigned result of sizeof into the int
    // that is returned, without loss for a table this small.
    return static_cast<int>(sizeof SOURCES / sizeof SOURCES[0]);
}
