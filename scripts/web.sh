#!/usr/bin/env bash
# retrace in the browser, built with Debian's emscripten (scripts/setup.sh
# installs it), offline.
#   scripts/web.sh [build] [cmake options...]  builds into build-web/ (the native
#                                             generators make the bundled assets and the
#                                             font table in build/ first)
#   scripts/web.sh serve [PORT]                serves build-web/ on localhost (default 8000)
# RETRACE_NATIVE_BUILD: a built native tree whose assets and font table are taken as they are;
# RETRACE_WEB_BUILD: the browser build's folder instead of build-web.
set -euo pipefail
cd "$(dirname "$0")/.."
web=${RETRACE_WEB_BUILD:-build-web}
command=build
case "${1:-}" in
  build | serve) command=$1; shift ;;
  -*) ;;
  "") ;;
  *) command=$1 ;;
esac
case "$command" in
  serve) exec python3 scripts/web_serve.py "$web" "${1:-8000}" ;;
  build) ;;
  *) echo "usage: scripts/web.sh [build] [cmake options...] | serve [PORT]" >&2; exit 2 ;;
esac

for tool in em++ emcmake wasm-opt node; do
  if ! command -v "$tool" >/dev/null; then
    echo "scripts/web.sh: $tool not found: Debian's emscripten, binaryen and nodejs are needed (scripts/setup.sh installs them)" >&2
    exit 1
  fi
done
native=${RETRACE_NATIVE_BUILD:-}
if [ -z "$native" ]; then
  native=build
  [ -f build/build.ninja ] || cmake -S . -B build -G Ninja >/dev/null
  cmake --build build --target retrace_assets retrace_vga_font
fi
# em++ runs its JavaScript parts with node, also while configuring; a node
# that is not Debian's finds Debian's modules for it here.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
# emcmake's default emulator flag for node is one that node 20 rejects.
emcmake cmake -S . -B "$web" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DRETRACE_NATIVE_BUILD_DIR="$(realpath "$native")" -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v node)" "$@" >/dev/null
cmake --build "$web"
echo "scripts/web.sh: the pages are in $web/ (scripts/web.sh serve, then http://localhost:8000/)"
