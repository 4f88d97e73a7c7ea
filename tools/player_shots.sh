#!/usr/bin/env bash
# Writes PNGs of the players' controls (docs/screenshots/) from the real program under Xvfb: the State Slot menu after
# F2 saved slot 1, and the window in full screen (F11). Each picture is a fresh run with scratch settings, the demo
# cartridge and the open boot ROM; the menus are opened with xdotool and the whole screen is grabbed with ImageMagick's
# import (a menu is a window of its own), then cropped to what shows.
#
# Usage: tools/player_shots.sh [BUILD_DIR [OUT_DIR]]   (defaults: build, docs/screenshots)
# Needs Xvfb, xdotool and ImageMagick, and korvane-zu-coleco, the open boot ROM and the demo cartridge built.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$source_dir/build}" && pwd)
out=${2:-$source_dir/docs/screenshots}
mkdir -p "$out"
scratch=$(mktemp -d /tmp/kz_player_shots_XXXXXX)
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$scratch"' EXIT
sleep 1
export DISPLAY=$display XDG_RUNTIME_DIR=$scratch/xdg SDL_AUDIODRIVER=dummy COLECO_ROM_DIR=$build/openboot
mkdir -m 700 "$XDG_RUNTIME_DIR"

# start: a fresh program on the demo; sets $program and $window.
start() {
  rm -rf "$scratch/config" "$scratch/data"
  XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" HOME="$scratch" \
    "$build/korvane-zu-coleco" "$build/guest/demo.rom" >/dev/null 2>&1 &
  program=$!
  window=""
  for _ in $(seq 50); do
    window=$(xdotool search --name '^Korvane Zu ColecoVision' 2>/dev/null | head -1) && [ -n "$window" ] && break
    sleep 0.1
  done
  xdotool windowmove "$window" 0 0
  xdotool windowfocus --sync "$window"
  sleep 3  # the demo's title screen
}

stop() {
  kill "$program"
  wait "$program" 2>/dev/null || true
}

# The State Slot menu: F2 saves slot 1, then Machine > State Slot opens (Alt+M, then the item's mnemonic O).
start
xdotool key --window "$window" F2
sleep 1.5
xdotool key --window "$window" alt+m
sleep 0.5
xdotool key o
sleep 1
import -window root -crop 760x560+0+0 "$out/state-slots.png"
stop

# Full screen: F11.
start
xdotool key --window "$window" F11
sleep 1.5
import -window root "$out/fullscreen.png"
stop
echo "wrote state-slots.png and fullscreen.png to $out"
