#!/usr/bin/env bash
# Writes a PNG of every CONFIG client screen (docs/config/*.png) with the headless runner: for each screen a fresh
# run boots the built-in client against the adapter runtime over a scratch runtime root and plays the controller
# presses that lead there, one press every 20 frames from frame 60, then runs 40 frames more and saves the last frame.
#
# Usage: tools/config_shots.sh [BUILD_DIR [OUT_DIR]]   (defaults: build, docs/config)
# Needs the targets coleco-headless, korvane and kz_guest_roms built in BUILD_DIR.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$source_dir/build}" && pwd)
out=${2:-$source_dir/docs/config}
mkdir -p "$out"
scratch=$(mktemp -d /tmp/kz_config_shots_XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# The runtime root: SD holds a folder, a cartridge no mapper takes, a megacart named by its file name, a disk image;
# host slot 2 names the root's data/ folder.
root=$scratch/root
mkdir -p "$root/SD/games" "$root/data"
cp "$build/guest/swapped_plain.rom" "$root/SD/games/swapped.rom"
cp "$build/guest/megacart.rom" "$root/SD/probe [megacart].rom"
head -c 50000 /dev/zero | tr '\0' 'U' >"$root/SD/huge.rom"
head -c 4096 /dev/zero >"$root/SD/work.dsk"
# The lobby: two games the user listed on the web page (application keys of creator "KZ", application 1).
mkdir -p "$root/data/appkeys"
printf 'Pong Net\0games/swapped.rom\0play.example.net:6502\0' >"$root/data/appkeys/4B5A-01-00.key"
printf 'Megacart probe\0probe [megacart].rom\0\0' >"$root/data/appkeys/4B5A-01-01.key"

# name: controls ("wait" lets 60 frames pass, so the keypad's multi-tap starts a new letter)
shots=(
  "slots:"
  "browse:left_fire"
  "cartridge:left_fire down down left_fire"
  "loading-error:left_fire down left_fire left_fire"
  "disk-image:left_fire down down down left_fire right"
  "copy:left_fire down down down left_fire key3 down"
  "tools:hash"
  "adapter:hash left_fire"
  "network:hash down left_fire"
  "network-name:hash down left_fire key0 key5 key3 key3 key8"
  "new-disk:hash down down down left_fire right"
  "empty-slot:down down down down down down down down left_fire"
  "lobby:hash up left_fire"
)
for shot in "${shots[@]}"; do
  name=${shot%%:*}
  frame=60
  : >"$scratch/input.txt"
  for control in ${shot#*:}; do
    if [ "$control" = wait ]; then
      frame=$((frame + 60))
      continue
    fi
    printf '%d press p1.%s\n%d release p1.%s\n' "$frame" "$control" $((frame + 4)) "$control" >>"$scratch/input.txt"
    frame=$((frame + 20))
  done
  printf '[korvane]\nhost1=data\n' >"$root/kvconfig.ini"
  # The slot-emptying question needs something in device slot 1.
  [ "$name" = empty-slot ] && printf 'device0=0,2,work.dsk\n' >>"$root/kvconfig.ini"
  find "$root/data" -maxdepth 1 -type f -delete
  "$build/coleco-headless" --bios "$build/openboot.rom" --runtime "$root" --frames $((frame + 40)) \
    --input "$scratch/input.txt" --png "$out/$name.png" >/dev/null 2>"$scratch/err.txt" ||
    { cat "$scratch/err.txt" >&2; exit 1; }
  echo "$out/$name.png"
done
