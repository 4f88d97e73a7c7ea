#!/usr/bin/env bash
# Writes PNGs of the Controllers and Settings windows (docs/screenshots/) from the real program under Xvfb: for each
# picture a fresh run with scratch settings opens the window through its start-up variable, moves the main window
# aside (there is no window manager, so every window starts at +0+0), plays the mouse clicks that lead there with
# xdotool, and grabs the window with ImageMagick's import.
#
# Usage: tools/window_shots.sh [BUILD_DIR [OUT_DIR]]   (defaults: build, docs/screenshots)
# Needs Xvfb, xdotool and ImageMagick, and korvane-zu-coleco, the open boot ROM and the demo cartridge built.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$source_dir/build}" && pwd)
out=${2:-$source_dir/docs/screenshots}
mkdir -p "$out"
scratch=$(mktemp -d /tmp/kz_window_shots_XXXXXX)
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$scratch"' EXIT
sleep 1
export DISPLAY=$display XDG_RUNTIME_DIR=$scratch/xdg SDL_AUDIODRIVER=dummy COLECO_ROM_DIR=$build/openboot
mkdir -m 700 "$XDG_RUNTIME_DIR"

# shot FILE TITLE VARIABLE XDOTOOL-STEPS: the clicks are in window coordinates (the window sits at 0,0).
shot() {
  local file=$1 title=$2 variable=$3 steps=$4
  rm -rf "$scratch/config" "$scratch/data"
  env "$variable=1" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
    "$build/korvane-zu-coleco" "$build/guest/demo.rom" >/dev/null 2>&1 &
  local program=$!
  local window=""
  for _ in $(seq 50); do
    window=$(xdotool search --name "^$title\$" 2>/dev/null | head -1) && [ -n "$window" ] && break
    sleep 0.1
  done
  xdotool windowmove "$(xdotool search --name '^Korvane Zu ColecoVision' | head -1)" 600 200
  xdotool windowmove "$window" 0 0
  sleep 1
  [ -n "$steps" ] && eval "$steps"
  sleep 0.5
  import -window "$window" "$out/$file"
  kill "$program"
  wait "$program" 2>/dev/null || true
}

# Controllers: Controller 1's stick dragged to the lower right (Down and Right held).
shot controllers.png Controllers COLECO_OPEN_CONTROLLERS \
  "xdotool mousemove 115 135 mousedown 1; sleep 0.3; xdotool mousemove 150 172; sleep 0.3; xdotool mousemove 152 174"
# Map, then Controller 1's key 5 picked: every control shows its key.
shot controllers-mapping.png Controllers COLECO_OPEN_CONTROLLERS \
  "xdotool mousemove 40 610 click 1; sleep 0.3; xdotool mousemove 115 252 click 1; sleep 0.3; xdotool mousemove 300 500"
shot settings-machine.png Settings COLECO_OPEN_SETTINGS ""
shot settings-input.png Settings COLECO_OPEN_SETTINGS "xdotool mousemove 103 13 click 1"
shot settings-roms.png Settings COLECO_OPEN_SETTINGS "xdotool mousemove 160 13 click 1"
echo "wrote $(ls "$out" | wc -l) pictures to $out"
