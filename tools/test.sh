#!/usr/bin/env bash
# Sets up, builds and runs every test, in stages: packages (build and test-only ones), the Release build, every test
# (the slow ones included), then the non-slow tests (the windows' ones offscreen) again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the fuzz targets for a short run over their corpora.
#   --quick   packages, build and the tests not labelled slow (the everyday loop)
# Every stage runs even when an earlier one failed, so one run tells about all of them; the end is a one-line
# summary per stage and the exit code is non-zero when any stage failed.
set -uo pipefail
cd "$(dirname "$0")/.."
quick=0
[ "${1:-}" = "--quick" ] && quick=1
jobs=$(nproc)

summary=()
passed=0
failed=0

# run_stage NAME COMMAND...: runs the command, records PASS or FAIL with its time.
run_stage() {
  local name=$1
  shift
  echo "=== test.sh: $name"
  local start=$SECONDS status
  if "$@"; then
    status=PASS
    passed=$((passed + 1))
  else
    status=FAIL
    failed=$((failed + 1))
  fi
  local took=$((SECONDS - start))
  summary+=("$(printf '%s  %-24s %3dm%02ds' "$status" "$name" $((took / 60)) $((took % 60)))")
}

# Line tables only (-g1): enough for the sanitizers' stack traces, and the build takes half the time of full -g.
sanitizer_build() {
  cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKZ_WERROR=ON -DKZ_SANITIZE=ON \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DKZ_BUILD_BENCH=OFF >/dev/null && cmake --build build-san -j "$jobs"
}

# Every test but the slow ones, the fuzz targets and the one that needs an X server; the windows' tests run offscreen.
sanitizer_tests() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" QT_QPA_PLATFORM=offscreen \
    ctest --test-dir build-san --output-on-failure -j "$jobs" -LE 'slow|fuzz' -E '^zex|^frontend_shutdown_under_xvfb$'
}

# The fuzz targets build with clang's libFuzzer.
fuzz_build() {
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Release -DKZ_FUZZ=ON -DKZ_BUILD_BENCH=OFF >/dev/null &&
    cmake --build build-fuzz --target kz_fuzz_targets -j "$jobs"
}

run_stage "packages" bash tools/setup.sh --test
run_stage "build" bash tools/build.sh
if [ $quick -eq 1 ]; then
  run_stage "tests (not slow)" ctest --test-dir build --output-on-failure -j "$jobs" -LE slow
else
  run_stage "tests" ctest --test-dir build --output-on-failure -j "$jobs"
  run_stage "sanitizer build" sanitizer_build
  run_stage "sanitizer tests" sanitizer_tests
  run_stage "fuzz build" fuzz_build
  run_stage "fuzz run" ctest --test-dir build-fuzz --output-on-failure -j "$jobs" -L fuzz
fi

echo
echo "=== test.sh: summary"
printf '%s\n' "${summary[@]}"
echo "stages: $passed passed, $failed failed"
[ $failed -eq 0 ]
