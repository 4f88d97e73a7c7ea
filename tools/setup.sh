#!/usr/bin/env bash
# Installs the Debian packages the project needs to build, run and test. Safe to run again: only missing packages
# are installed. Run as root (or through sudo) on Debian 12.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libpng-dev
  qt6-base-dev libqt6opengl6-dev qt6-svg-dev libsdl2-dev
  sdcc
  libcpp-httplib-dev libcurl4-openssl-dev zip unzip chromium
  python3 python3-pyftpdlib openssh-server openssh-client openssl
  clang libclang-rt-14-dev
  xvfb xauth x11-apps xdotool iproute2 imagemagick fonts-dejavu-core
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

# The browser tests drive Debian's chromium with playwright-core from npm; Node.js comes from Debian when the
# machine has none.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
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
if [ -f "$web_tests/package-lock.json" ] && [ ! -d "$web_tests/node_modules" ]; then
  (cd "$web_tests" && npm ci --no-audit --no-fund --loglevel=error)
fi
