#!/usr/bin/env bash
# Writes the debugger Video page's pictures (docs/debugger-video*.png) under Xvfb: video-page-shot runs the demo
# cartridge on the open boot ROM, shows the page in a window of its own with the settings its environment variables
# name, pins a pixel, and grabs the window. One picture per section, the first the page as a user first meets it.
#
# Usage: tools/video_page_shots.sh [BUILD_DIR [OUT_DIR]]   (defaults: build, docs)
# Needs Xvfb, and video-page-shot, the open boot ROM and the demo cartridge built.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$source_dir/build}" && pwd)
out=${2:-$source_dir/docs}
mkdir -p "$out"
scratch=$(mktemp -d /tmp/kz_video_shots_XXXXXX)
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$scratch"' EXIT
sleep 1
export DISPLAY=$display XDG_RUNTIME_DIR=$scratch/xdg COLECO_ROM_DIR=$build/openboot QT_QPA_PLATFORM=xcb
mkdir -m 700 "$XDG_RUNTIME_DIR"
shot_program=$build/video-page-shot
cartridge=$build/guest/demo.rom

# shot FILE [VARIABLE=VALUE...] -- [OPTIONS...]
shot() {
  local file=$1
  shift
  local variables=()
  while [ "$1" != "--" ]; do variables+=("$1"); shift; done
  shift
  env "${variables[@]}" "$shot_program" "$cartridge" "$out/$file" "$@"
}

shot debugger-video.png COLECO_DEBUGGER_VIDEO_SECTION=pixel -- --pin 120,90
shot debugger-video-registers.png COLECO_DEBUGGER_VIDEO_SECTION=registers COLECO_DEBUGGER_VIDEO_OVERLAYS=grid,sprites \
  -- --pin 120,90 --register 1
shot debugger-video-colours.png COLECO_DEBUGGER_VIDEO_SECTION=colours -- --pin 60,180 --hover-swatch 1
shot debugger-video-lines.png COLECO_DEBUGGER_VIDEO_SECTION=lines COLECO_DEBUGGER_VIDEO_VIEW=values \
  COLECO_DEBUGGER_VIDEO_OVERLAYS=grid,heat -- --pin 64,48
shot debugger-video-timing.png COLECO_DEBUGGER_VIDEO_SECTION=timing COLECO_DEBUGGER_VIDEO_VIEW=beam -- --pause
shot debugger-video-vram.png COLECO_DEBUGGER_VIDEO_SECTION=vram COLECO_DEBUGGER_VIDEO_VIEW=decoded \
  COLECO_DEBUGGER_VIDEO_SOURCE=sprites COLECO_DEBUGGER_VIDEO_ZOOM=4 -- --pin 4,4
echo "wrote the Video page's pictures to $out"
