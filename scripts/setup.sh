#!/usr/bin/env bash
# Installs what retrace needs to build and run on Debian 12 (apt-get as root,
# else through sudo), then configures and builds. Usage: scripts/setup.sh [build-dir] [cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake ninja-build pkg-config python3 git
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libasound2-dev libsoxr-dev libsndfile1-dev libpng-dev libcli11-dev zlib1g-dev nlohmann-json3-dev
  console-data sox libxmp-dev tecnoballz-data xmp openmpt123
  dosbox xvfb xdotool python3-numpy)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build=${1:-build}
shift || true
cmake -S . -B "$build" -G Ninja "$@" >/dev/null
cmake --build "$build"
