#!/usr/bin/env bash
# Runs one libFuzzer target for SECONDS and prints libFuzzer's statistics:
#   module   an input as a module, loaded and played on the emulated PC with
#            the card rendering
#   frames   an input as a set of frame files (layout in fuzz/inputs.h),
#            through the frame loader and a short run of the demo
# The target is built first when missing (clang, in build-fuzz). The corpus
# grows in BUILD/fuzz/TARGET/corpus from the first inputs (tests/fixtures/peer-mods
# and the bundled module; the bundled frame files), findings land in
# BUILD/fuzz/TARGET/artifacts. Options after SECONDS go to libFuzzer, e.g.
# -fork=4 or -jobs=4 -workers=4.
# Usage: scripts/fuzz.sh [--build-dir BUILD] module|frames SECONDS [libFuzzer options...]
set -euo pipefail
cd "$(dirname "$0")/.."
usage() {
  echo "usage: scripts/fuzz.sh [--build-dir BUILD] module|frames SECONDS [libFuzzer options...]" >&2
  exit 2
}
build=build-fuzz
if [ "${1:-}" = "--build-dir" ]; then
  [ $# -ge 2 ] || usage
  build=$2
  shift 2
fi
[ $# -ge 2 ] || usage
target=$1 seconds=$2
shift 2
case $target in module | frames) ;; *) usage ;; esac
[[ $seconds =~ ^[0-9]+$ ]] && [ "$seconds" -gt 0 ] || { echo "fuzz.sh: SECONDS must be a whole number above 0, not '$seconds'" >&2; exit 2; }

binary=$build/retrace_fuzz_$target
if [ ! -x "$binary" ]; then
  scripts/setup.sh --packages tests "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DRETRACE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRETRACE_WERROR=ON
fi

work=$build/fuzz/$target
starts=$work/starts
rm -rf "$starts"
mkdir -p "$work/corpus" "$work/artifacts" "$starts"
case $target in
  module)
    cp tests/fixtures/peer-mods/*.mod "$build/assets/mervolan.mod" "$starts/"
    # Most of a module's bytes are samples, uploaded byte by byte: the first
    # 4 KiB hold the header, a pattern or two and the start of the samples,
    # where the loader's decisions are.
    max_len=4096
    ;;
  frames)
    "$build/frame_corpus" "$build/assets" "$starts"
    max_len=$((2 + 8 * (2 + 64000)))
    ;;
esac
kept=tests/fixtures/fuzz/$target
dirs=("$work/corpus" "$starts")
[ -d "$kept" ] && dirs+=("$kept")

echo "fuzz.sh: $target for $seconds s; corpus $work/corpus, findings in $work/artifacts/"
status=0
"$binary" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$@" "${dirs[@]}" || status=$?
if [ "$status" -ne 0 ]; then
  echo "fuzz.sh: $target found a fault (exit $status); its input is in $work/artifacts/." >&2
  echo "fuzz.sh: mend it and keep the input in $kept/ as a regression." >&2
fi
exit "$status"
