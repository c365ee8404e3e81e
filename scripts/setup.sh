#!/usr/bin/env bash
# Installs what retrace needs on Debian 12 (apt-get as root, else through
# sudo), then configures and builds.
# Usage: scripts/setup.sh [--packages demo|tests|package] [--no-build | build-dir [cmake options...]]
#   demo:    what building and running the demo needs
#   tests:   that and the test tool chain (the default)
#   package: the demo's and what making the Debian package needs
#   --no-build: install the packages only
set -euo pipefail
cd "$(dirname "$0")/.."

# Building retrace, and what it reads at run time (the text screen's font).
demo_packages=(build-essential cmake ninja-build pkg-config
  libsdl2-dev libasound2-dev libsoxr-dev libsndfile1-dev libpng-dev libcli11-dev zlib1g-dev liblzma-dev nlohmann-json3-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libebur128-dev
  console-data)
# The tests, benchmarks, the libxmp comparison, the dosbox runs, ffprobe (the
# sound files' tags) and fuzzing.
test_packages=(python3 git libgtest-dev libgmock-dev libbenchmark-dev
  sox libxmp-dev tecnoballz-data xmp openmpt123
  dosbox xvfb xdotool python3-numpy ffmpeg
  clang libclang-rt-14-dev
  emscripten binaryen nodejs esbuild chromium python3-websocket
  libspeexdsp-dev libsamplerate0-dev libzita-resampler-dev)
# Making the Debian package (scripts/package.sh): dpkg-buildflags,
# dpkg-shlibdeps and dpkg-deb, and lintian to check it.
package_packages=(dpkg-dev lintian)

set_name=tests
if [ "${1:-}" = "--packages" ]; then
  set_name=${2:?"--packages needs demo, tests or package"}
  shift 2
fi
case $set_name in
  demo) packages=("${demo_packages[@]}") ;;
  tests) packages=("${demo_packages[@]}" "${test_packages[@]}") ;;
  package) packages=("${demo_packages[@]}" "${package_packages[@]}") ;;
  *) echo "setup.sh: unknown package set '$set_name' (demo, tests or package)" >&2; exit 2 ;;
esac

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

[ "${1:-}" = "--no-build" ] && exit 0
build=${1:-build}
shift || true
# A folder configured earlier for another generator is configured afresh.
cache=$build/CMakeCache.txt
if [ -f "$cache" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$cache"; then
  echo "setup.sh: $build was configured for $(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$cache"); configuring it afresh for Ninja"
  rm -rf "$cache" "$build/CMakeFiles"
fi
cmake -S . -B "$build" -G Ninja "$@" >/dev/null
cmake --build "$build"
