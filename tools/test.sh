#!/usr/bin/env bash
# Sets up, builds and runs every test: the Release build with all tests (slow ones included), then the non-GUI,
# non-slow tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
#   --quick   skip tests labelled slow and the sanitizer pass (the everyday loop)
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0
[ "${1:-}" = "--quick" ] && quick=1

bash tools/setup.sh
bash tools/build.sh
jobs=$(nproc)

if [ $quick -eq 1 ]; then
  ctest --test-dir build --output-on-failure -j "$jobs" -LE slow
  exit 0
fi
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKZ_WERROR=ON -DKZ_SANITIZE=ON -DKZ_BUILD_BENCH=OFF \
  >/dev/null
cmake --build build-san -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
  ctest --test-dir build-san --output-on-failure -j "$jobs" -LE 'slow|gui|fuzz' -E '^zex'

# The fuzz targets build with clang's libFuzzer and run briefly over their corpora.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release \
  -DKZ_FUZZ=ON -DKZ_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz --target kz_fuzz_targets -j "$jobs"
ctest --test-dir build-fuzz --output-on-failure -L fuzz
