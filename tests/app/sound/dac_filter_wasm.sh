#!/bin/sh
# dac_filter_wasm.sh NATIVE_DUMP SOURCE_DIR TABLE: the DAC filter built for
# WebAssembly with SIMD gives the same samples as this build's kernels
# (dac_filter_dump's lines). Skipped (77) without emscripten or node.
set -eu
native=$1 source=$2 table=$3
command -v emcc >/dev/null 2>&1 && command -v node >/dev/null 2>&1 || { echo "emscripten or node missing: skipped"; exit 77; }
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}  # emscripten's own tools (acorn)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
emcc -O2 -msimd128 -std=c++20 -I"$source/src" "$source/tests/app/sound/dac_filter_dump.cpp" \
  "$source/src/app/sound/dac_filter.cpp" "$table" -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=node -sSINGLE_FILE=1 -o "$work/dump.js"
"$native" > "$work/native.txt"
node "$work/dump.js" > "$work/wasm.txt"
cat "$work/wasm.txt"
cmp "$work/native.txt" "$work/wasm.txt"
