#!/bin/sh
# Runs cart_map_session.dbg over each mapper kind: the runner's banked device (auto-planned and forced kinds), the
# plain image in the machine's own cartridge area, and the adapter cartridge with its link down.
# Usage: cart_map_session.sh RUNNER BUILD_DIR SCRIPT
runner=$1 build=$2 script=$3
run() {
    echo "=== $(echo "$*" | sed "s|$build/||g")"
    "$runner" --bios "$build/openboot.rom" --debug-script "$script" "$@" 2>/dev/null
}
run --cart "$build/guest/megacart.rom"
run --cart "$build/guest/activision.rom" --mapper activision
run --cart "$build/guest/sgc.rom" --mapper sgc --no-sgm
run --cart "$build/guest/xin1.rom"
run --cart "$build/guest/cpu.rom"
run --cart "$build/guest/megacart.rom" --adapter 127.0.0.1:1 --no-sgm
