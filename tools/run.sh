#!/usr/bin/env bash
# Sets up (only the packages building and running need; tools/test.sh adds the test-only ones), builds and runs the
# emulator, build/korvane-zu-coleco, passing on any arguments (a cartridge or BIOS file). Without a BIOS in the ROM
# folder the program asks for one; COLECO_ROM_DIR=build/openboot boots the project's own open boot ROM instead. On a
# machine without a display the headless runner plays the demo cartridge and writes its last frame to build/demo.png
# and its sound to build/demo.wav.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
bash tools/build.sh
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/korvane-zu-coleco ]; then
  exec ./build/korvane-zu-coleco "$@"
fi
echo "run: no display; playing the demo cartridge in the headless runner"
./build/coleco-headless --bios build/openboot.rom --cart build/guest/demo.rom --frames 600 \
  --png build/demo.png --wav build/demo.wav
echo "wrote build/demo.png and build/demo.wav"
