#!/bin/sh
# The program loads the video code only for a video: no libav* among its
# libraries, a video made through the module beside it, and without that
# module a sound file still made while a video fails with one line, exit 2.
set -eu
build=$1
module=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "video_module_check: $*" >&2; exit 1; }

if readelf -d "$build/retrace" | grep NEEDED | grep -E 'libav|libsw'; then fail "retrace links libav* itself"; fi
"$build/retrace" play -q "$module" -t 2 --video-size 320x240 --video "$dir/a.mkv" || fail "play --video failed"
[ -s "$dir/a.mkv" ] || fail "play --video made no video"

cp "$build/retrace" "$dir/retrace"
"$dir/retrace" play -q "$module" -t 2 --wav "$dir/a.wav" || fail "a sound file needs the video module"
set +e
"$dir/retrace" play -q "$module" -t 2 --video-size 320x240 --video "$dir/b.mkv" 2> "$dir/err"
code=$?
set -e
[ "$code" -eq 2 ] || fail "exit code $code without the video module"
[ "$(wc -l < "$dir/err")" -eq 1 ] && grep -q '^retrace: cannot load the video code: ' "$dir/err" ||
  fail "without the video module: $(cat "$dir/err")"
[ ! -e "$dir/b.mkv" ] || fail "a video file without the video module"
