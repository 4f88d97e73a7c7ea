#!/usr/bin/env bash
# Sets up, builds and runs the program's main job: the headless runner plays the project's demo cartridge on the
# open boot ROM and writes its last frame to build/demo.png and its sound to build/demo.wav.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
bash tools/build.sh
./build/coleco-headless --bios build/openboot.rom --cart build/guest/demo.rom --frames 600 \
  --png build/demo.png --wav build/demo.wav "$@"
echo "wrote build/demo.png and build/demo.wav"
