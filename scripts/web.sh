#!/usr/bin/env bash
# retrace in the browser, built with Debian's emscripten (scripts/setup.sh
# installs it), offline.
#   scripts/web.sh [build] [cmake options...]  builds into build-web/ (the native
#                                             generators make the bundled assets and the
#                                             font table in build/ first; the engine whose
#                                             runs can wait is built in build-web/paced/)
#   scripts/web.sh dist [DIR]                  builds, then puts what a static host serves into DIR
#                                             (default build-web/dist/): the pages' files and
#                                             retrace-demo.html, the demo as one file that runs from disk
#   scripts/web.sh serve [PORT]                builds the dist folder and serves it on localhost
#                                             (default port 8000)
# RETRACE_NATIVE_BUILD: a built native tree whose assets and font table are taken as they are;
# RETRACE_WEB_BUILD: the browser build's folder instead of build-web.
set -euo pipefail
here=$PWD
cd "$(dirname "$0")/.."
web=${RETRACE_WEB_BUILD:-build-web}
command=build
case "${1:-}" in
  build | dist | serve) command=$1; shift ;;
  -*) ;;
  "") ;;
  *) command=$1 ;;
esac
build_options=()
case "$command" in
  build) build_options=("$@") ;;
  dist) dist=${1:-$web/dist}; case "$dist" in /*) ;; *) [ $# -eq 0 ] || dist=$here/$dist ;; esac; [ $# -le 1 ] || { echo "usage: scripts/web.sh dist [DIR]" >&2; exit 2; } ;;
  serve) dist=$web/dist; port=${1:-8000}; [ $# -le 1 ] || { echo "usage: scripts/web.sh serve [PORT]" >&2; exit 2; } ;;
  *) echo "usage: scripts/web.sh [build] [cmake options...] | dist [DIR] | serve [PORT]" >&2; exit 2 ;;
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
  targets=(retrace_assets retrace_vga_font)
  [ "$command" = build ] || targets+=(retrace)  # the dist's preview is a picture of the demo
  cmake --build build --target "${targets[@]}"
fi
# em++ runs its JavaScript parts with node, also while configuring; a node
# that is not Debian's finds Debian's modules for it here.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
# emcmake's default emulator flag for node is one that node 20 rejects.
emcmake cmake -S . -B "$web" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DRETRACE_NATIVE_BUILD_DIR="$(realpath "$native")" -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v node)" ${build_options[@]+"${build_options[@]}"} >/dev/null
cmake --build "$web"
case "$command" in
  build) echo "scripts/web.sh: the pages are in $web/ (scripts/web.sh dist makes what a host serves)" ;;
  dist) python3 scripts/web_dist.py "$web" "$native" "$dist" ;;
  serve)
    python3 scripts/web_dist.py "$web" "$native" "$dist" >/dev/null
    exec python3 scripts/web_serve.py "$dist" "$port" ;;
esac
