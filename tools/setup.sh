#!/usr/bin/env bash
# Installs the Debian packages the project needs. Safe to run again: only missing packages are installed. Run as root
# (or through sudo) on Debian 12.
#   bash tools/setup.sh          what building and running need (tools/run.sh)
#   bash tools/setup.sh --test   that, plus the test-only tools: the browser and its npm driver, clang for the fuzz
#                                targets, Xvfb and its helpers for the GUI tests, zip for the zip reader's tests
#                                (tools/test.sh)
# One package per line, so that lists from different changes merge cleanly.
set -euo pipefail

with_tests=0
[ "${1:-}" = "--test" ] && with_tests=1

# The default build compiles the program, the runtime, the guest programs, the tests and the benchmarks.
build_packages=(
  build-essential
  cmake
  ninja-build
  pkg-config
  git
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  zlib1g-dev
  libpng-dev
  qt6-base-dev
  libqt6opengl6-dev
  qt6-svg-dev
  libsdl2-dev
  sdcc
  libcpp-httplib-dev
  libcurl4-openssl-dev
  fonts-dejavu-core
)

test_packages=(
  chromium
  clang
  libclang-rt-14-dev
  xvfb
  xauth
  x11-apps
  xdotool
  iproute2
  imagemagick
  zip
  unzip
  python3
  python3-pyftpdlib
  openssh-server
  openssh-client
  openssl
)

wanted=("${build_packages[@]}")
if [ $with_tests -eq 1 ]; then
  wanted+=("${test_packages[@]}")
fi

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

# The browser tests drive Debian's chromium with playwright-core from npm; Node.js comes from Debian when the
# machine has none.
if [ $with_tests -eq 1 ] && { ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; }; then
  missing+=(nodejs npm)
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Test-only npm packages, pinned by the lock file.
web_tests="$(dirname "$0")/../tests/web"
if [ $with_tests -eq 1 ] && [ -f "$web_tests/package-lock.json" ] && [ ! -d "$web_tests/node_modules" ]; then
  (cd "$web_tests" && npm ci --no-audit --no-fund --loglevel=error)
fi
