#!/usr/bin/env bash
# Screenshots of the help window from the real program under Xvfb (docs/screenshots/help-*.png):
#   help-window.png       Ctrl+Shift+H in the main window: the topic of the "main" context
#   help-search.png       the same, then "gamepad" typed and Down: the results, the best one shown and highlighted
#   help-bios-needed.png  no BIOS: the BIOS-needed box, its Help button, then "import" typed into the help's search
#                         while the box still waits (the box is modal to the main window only)
# The program runs on a scratch configuration (adapter, sound and gamepads off, so no fixed port is taken) with the
# open boot ROM and the demo cartridge. There is no window manager, so windows have no frames.
#
# Usage: tools/help_shots.sh [BUILD_DIR [OUT_DIR]]   (defaults: build, docs/screenshots)
# Needs Xvfb, xdotool and ImageMagick's import; the targets korvane-zu-coleco, openboot and the guest images built.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$source_dir/build}" && pwd)
out=${2:-$source_dir/docs/screenshots}
mkdir -p "$out"
scratch=$(mktemp -d /tmp/kz_help_shots_XXXXXX)
xvfb_pid=
program_pid=
finish() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$scratch"
}
trap finish EXIT

# A display number nobody uses.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x900x24 >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
sleep 1

# start_program ROM_DIR [CARTRIDGE]: a fresh configuration each time.
start_program() {
    rm -rf "$scratch/config" "$scratch/data"
    mkdir -p "$scratch/config/korvane-zu-coleco"
    printf '# Korvane Zu ColecoVision shared settings\nenable_korvane=0\nenable_audio=0\nenable_gamepad=0\n' \
        >"$scratch/config/korvane-zu-coleco/settings.ini"
    APPDATA=$scratch/config LOCALAPPDATA=$scratch/data COLECO_ROM_DIR=$1 "$build/korvane-zu-coleco" ${2:+"$2"} \
        >"$scratch/program.log" 2>&1 &
    program_pid=$!
}
stop_program() {
    kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
    program_pid=
}
find_window() {
    timeout 20 xdotool search --sync --onlyvisible --name "$1" | head -n1
}
open_help_from_main() {
    local main
    main=$(find_window '^Korvane Zu ColecoVision$')
    xdotool windowfocus --sync "$main"
    sleep 0.5
    xdotool key ctrl+shift+h
    find_window '^Korvane Zu ColecoVision Help$'
}

start_program "$build/openboot" "$build/guest/demo.rom"
help=$(open_help_from_main)
sleep 1
import -window "$help" "$out/help-window.png"
xdotool type --delay 60 gamepad
sleep 0.5
xdotool key Down
sleep 1
import -window "$help" "$out/help-search.png"
stop_program

mkdir -p "$scratch/empty-roms"
start_program "$scratch/empty-roms"
box=$(find_window '^BIOS needed$')
xdotool windowfocus --sync "$box"
sleep 0.5
xdotool key Tab Tab space  # Import BIOS... → Not Now → Help
help=$(find_window '^Korvane Zu ColecoVision Help$')
sleep 0.5
xdotool windowfocus --sync "$help"
xdotool key ctrl+f
xdotool type --delay 60 import
sleep 1
import -window root "$out/help-bios-needed.png"
if ! xdotool search --onlyvisible --name '^BIOS needed$' >/dev/null; then
    echo "the BIOS-needed box closed when its Help was used" >&2
    exit 1
fi
stop_program
echo "wrote $out/help-window.png, help-search.png, help-bios-needed.png"
