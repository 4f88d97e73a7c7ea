#!/usr/bin/env bash
# Closes the real program's window under Xvfb and checks that the process ends cleanly.
#
# Usage: shutdown_under_xvfb.sh PROGRAM ROM_DIR CARTRIDGE [EXPECT_RUNTIME]
#
# The program runs on a private X server (Xvfb picks a free display through -displayfd) with the open boot ROM folder
# as COLECO_ROM_DIR, the cartridge on its command line, default settings in a temporary home (so the built-in adapter
# runtime and audio are on; SDL's dummy audio driver stands in for a sound card). Once the window shows and frames
# run, Alt+F4 goes to the window through the XTEST extension (there is no window manager, so the program's own key
# path closes it, as it does for Alt+F4 everywhere). Then:
#   - the process must be gone within KZ_SHUTDOWN_LIMIT_MS (default 2000 ms: the bound the program allows its
#     presentation to stop in; the session's stop joins the host thread, audio and the runtime inside it),
#   - its exit code must be 0,
#   - its output must hold no sanitizer report (AddressSanitizer, LeakSanitizer, UndefinedBehaviorSanitizer; the
#     system D-Bus library's own leaks are suppressed, lsan.supp).
# With EXPECT_RUNTIME=1 the runtime library must have been loaded, and this process must listen on the two ports the
# session says it chose: the runtime is asked for free ports (COLECO_KORVANE_PORT=0, COLECO_KORVANE_WEB_PORT=0), never
# the well-known 11502 and 11503, which a copy of the program may hold while the tests run.
# Exit 77 (skipped) when Xvfb or xdotool is missing.
set -u

program=$1
rom_dir=$2
cartridge=$3
expect_runtime=${4:-0}
limit_ms=${KZ_SHUTDOWN_LIMIT_MS:-2000}

if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
    echo "SKIP: Xvfb or xdotool is not installed"
    exit 77
fi

work=$(mktemp -d)
app_pid=""
xvfb_pid=""
cleanup() {
    if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then kill -KILL "$app_pid"; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    echo "--- program output ---"
    cat "$work/output" 2>/dev/null
    exit 1
}
now_ms() { date +%s%3N; }

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do
    [ -s "$work/display" ] && break
    sleep 0.05
done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"

mkdir -p "$work/home"
# For sanitizer builds: the system D-Bus library's process-lifetime allocations are not ours (lsan.supp).
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
COLECO_KORVANE_PORT=0 COLECO_KORVANE_WEB_PORT=0 HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" COLECO_ROM_DIR="$rom_dir" \
    SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=xcb "$program" "$cartridge" >"$work/output" 2>&1 &
app_pid=$!

window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Korvane Zu ColecoVision' | head -n1)
[ -n "$window" ] || fail "the main window did not appear"
# Let the emulator, the presentation tick, audio and the runtime run for a while.
sleep 1.5
kill -0 "$app_pid" 2>/dev/null || fail "the program ended before it was closed"
if [ "$expect_runtime" = 1 ]; then
    grep -q libkorvane "/proc/$app_pid/maps" || fail "the runtime library is not loaded"
    ports_line=$(grep -m1 "^colecosession: Korvane runtime on 127.0.0.1:" "$work/output")
    [ -n "$ports_line" ] || fail "the program did not say which ports its runtime took"
    boip_port=$(echo "$ports_line" | sed -E 's/^colecosession: Korvane runtime on 127\.0\.0\.1:([0-9]+) .*/\1/')
    web_port=$(echo "$ports_line" | sed -E 's|.* and http://127\.0\.0\.1:([0-9]+)/ .*|\1|')
    case "$boip_port$web_port" in *11502*|*11503*) fail "the runtime took a well-known port: $ports_line" ;; esac
    if command -v ss >/dev/null; then
        for port in "$boip_port" "$web_port"; do
            ss -ltnp "sport = :$port" | grep -q "pid=$app_pid," || fail "the program is not listening on port $port"
        done
    fi
    echo "runtime running in the program"
fi
echo "threads before closing: $(ls "/proc/$app_pid/task" | wc -l)"

xdotool windowfocus --sync "$window"
start=$(now_ms)
xdotool key alt+F4
while kill -0 "$app_pid" 2>/dev/null && [ $(($(now_ms) - start)) -lt 20000 ]; do
    # A zombie has ended: collect it.
    if [ "$(awk '{print $3}' "/proc/$app_pid/stat" 2>/dev/null)" = Z ]; then break; fi
    sleep 0.01
done
wait "$app_pid"
code=$?
elapsed=$(($(now_ms) - start))
app_pid=""
echo "closed to exited: $elapsed ms, exit code $code"
[ "$code" -eq 0 ] || fail "exit code $code"
[ "$elapsed" -le "$limit_ms" ] || fail "shutdown took $elapsed ms (limit $limit_ms ms)"
if grep -Eq "AddressSanitizer|LeakSanitizer|runtime error:|UndefinedBehaviorSanitizer" "$work/output"; then
    fail "sanitizer report"
fi
echo "no sanitizer report"
echo "PASS"
