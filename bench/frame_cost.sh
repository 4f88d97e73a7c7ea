#!/bin/sh
# Host instructions per emulated frame, measured exactly with callgrind on the headless runner.
#
# Each cartridge runs twice, for SHORT and for LONG frames (default 100 and 400); the difference of the two totals
# divided by the difference of the frame counts is the cost of one frame, with start-up, ROM loading and exit taken
# out. Callgrind counts instructions, not time, so the figure is the same on every run of the same build.
#
# Usage: bench/frame_cost.sh [BUILD_DIR] [CART_NAME ...]     (default: build, busy demo)
#   SHORT=N LONG=N           other run lengths
#   EXTRA="--console-timing" runner options added to both runs
# Prints one line per cartridge: name, frames, instructions per frame.
set -eu

build=${1:-build}
[ $# -gt 0 ] && shift
carts=${*:-busy demo}
short=${SHORT:-100}
long=${LONG:-400}
extra=${EXTRA:-}

runner=$build/coleco-headless
bios=$build/openboot.rom
for file in "$runner" "$bios"; do
    [ -e "$file" ] || { echo "frame_cost: $file not found (build the project first)" >&2; exit 2; }
done
command -v valgrind >/dev/null || { echo "frame_cost: valgrind not installed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Total instructions of one run of the runner.
total() {
    # shellcheck disable=SC2086
    valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$runner" --bios "$bios" --cart "$1" \
        --frames "$2" $extra >/dev/null 2>"$work/valgrind.log" || {
        echo "frame_cost: the runner failed on $1" >&2
        cat "$work/valgrind.log" >&2
        exit 1
    }
    sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$work/cg.out"
}

printf '%-10s %8s %14s\n' cartridge frames 'instr/frame'
for name in $carts; do
    cart=$build/guest/$name.rom
    [ -e "$cart" ] || { echo "frame_cost: $cart not found" >&2; exit 2; }
    a=$(total "$cart" "$short")
    b=$(total "$cart" "$long")
    printf '%-10s %8d %14d\n' "$name" $((long - short)) $(((b - a) / (long - short)))
done
