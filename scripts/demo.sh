#!/usr/bin/env bash
# Sets everything up and runs the demo on the bundled assets: live in a window
# when a display is available, otherwise headless into files.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --packages demo build -DCMAKE_BUILD_TYPE=Release -DRETRACE_TESTS=OFF -DRETRACE_BENCH=OFF
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/retrace demo "$@"
fi
mkdir -p out
echo "No display: running headless into out/"
exec build/retrace demo --headless --wav out/demo.wav --frames out/frames --frame-log out/frames.jsonl "$@"
