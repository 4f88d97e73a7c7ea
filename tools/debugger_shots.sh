#!/usr/bin/env bash
# Writes one PNG per page of the debugger window (docs/debugger-<page>.png, the Video page's debugger-window-video.png) from the real program under Xvfb: for each
# page a fresh run with scratch settings opens the debugger at that page through its start-up variables
# (COLECO_OPEN_DEBUGGER, COLECO_DEBUGGER_TAB and the page's own hooks), lets the demo cartridge run, stops it with F5
# where the page shows a stopped machine, and grabs the window with ImageMagick's import. There is no window manager,
# so every window starts at +0+0: the main window is moved aside first.
#
# Usage: tools/debugger_shots.sh [BUILD_DIR [OUT_DIR]]   (defaults: build, docs)
# Needs Xvfb, xdotool and ImageMagick, and korvane-zu-coleco, the open boot ROM and the demo cartridge built.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$source_dir/build}" && pwd)
out=${2:-$source_dir/docs}
mkdir -p "$out"
scratch=$(mktemp -d /tmp/kz_debugger_shots_XXXXXX)
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1300x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$scratch"' EXIT
sleep 1
export DISPLAY=$display XDG_RUNTIME_DIR=$scratch/xdg SDL_AUDIODRIVER=dummy COLECO_ROM_DIR=$build/openboot
export COLECO_KORVANE_PORT=0 COLECO_KORVANE_WEB_PORT=0
mkdir -m 700 "$XDG_RUNTIME_DIR"

# shot PAGE STOP STEPS [VARIABLE=VALUE...]: STOP 1 presses F5 after the machine ran a moment; STEPS are xdotool
# commands run after that (window coordinates: the window sits at 0,0). $cartridge is the program's argument.
cartridge=$build/guest/demo.rom
shot() {
  local page=$1 stop=$2 steps=$3
  shift 3
  rm -rf "$scratch/config" "$scratch/data"
  env COLECO_OPEN_DEBUGGER=1 COLECO_DEBUGGER_TAB="$page" "$@" XDG_CONFIG_HOME="$scratch/config" \
    XDG_DATA_HOME="$scratch/data" "$build/korvane-zu-coleco" $cartridge >"$scratch/program.log" 2>&1 &
  local program=$!
  local window=""
  for _ in $(seq 300); do
    window=$(xdotool search --name '^ColecoVision Debugger$' 2>/dev/null | head -1) && [ -n "$window" ] && break
    sleep 0.1
  done
  if [ -z "$window" ]; then
    echo "debugger-$page: no debugger window; the program said:" >&2
    cat "$scratch/program.log" >&2
    exit 1
  fi
  xdotool windowmove "$(xdotool search --name '^Korvane Zu ColecoVision' | head -1)" 1000 600
  xdotool windowmove "$window" 0 0
  sleep 1.5
  if [ "$stop" = 1 ]; then
    xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
    xdotool key --window "$window" F5
    sleep 0.6
  fi
  [ -n "$steps" ] && eval "$steps"
  sleep 0.6
  # The Video page's own pictures (tools/video_page_shots.sh) are debugger-video*.png; the window's view of it differs.
  local name=debugger-$page
  [ "$page" = video ] && name=debugger-window-video
  import -window "$window" "$out/$name.png"
  kill "$program"
  wait "$program" 2>/dev/null || true
}

shot console 1 "xdotool type --delay 20 'regs'; xdotool key Return; sleep 0.2; xdotool type --delay 20 'disasm pc 4'; xdotool key Return"
# A breakpoint set in the gutter of the eighth row and the eleventh row selected (rows start at y 200, 16 high).
shot disassembly 1 "xdotool mousemove --window \$window 24 320 click 1; sleep 0.3; xdotool mousemove --window \$window 300 368 click 1"
shot memory 1 "" COLECO_MEM_GOTO=7000-701f
shot breakpoints 1 "" COLECO_WATCH_BREAK=7000-70ff
shot watches 1 "" "COLECO_WATCH=7000-700f, sp, [hl]"
shot cart 1 ""
shot trace 0 "xdotool mousemove --window \$window 20 161 click 1; sleep 1; xdotool key --window \$window F5"
shot history 1 "" COLECO_HISTORY=1
shot video 1 ""
shot sound 1 ""
shot symbols 1 "xdotool type --delay 20 'vram'" 
# Without a cartridge the adapter serves its CONFIG client, which talks to the runtime over the mailbox.
cartridge=""
shot korvane 0 ""
echo "wrote $(ls "$out"/debugger-*.png | wc -l) pictures to $out"
