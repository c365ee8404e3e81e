#!/bin/sh
# The program links none of its modules' libraries and loads each module only
# for the runs that need it: a sound file loads no SDL, ALSA, libpng or libav*,
# pictures load libpng alone of them, a video libav* (and what they use), a
# live run SDL. Without its modules a sound file is still made, while a run
# that needs a missing or broken module fails with one line, exit 2, leaving
# nothing behind.
set -eu
build=$1
module=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "modules_check: $*" >&2; exit 1; }
if readelf -d "$build/retrace" | grep NEEDED | grep -E 'libav|libsw|SDL|asound|png'; then
  fail "retrace links a module's library itself"
fi

# loads WANTED UNWANTED RETRACE ARGS...: the run succeeds, loading libraries
# that match the pattern WANTED (or none: -) and none that match UNWANTED.
loads() {
  wanted=$1 unwanted=$2
  shift 2
  LD_DEBUG=libs SDL_AUDIODRIVER=dummy "$@" < /dev/null 2> "$dir/libs" || fail "$* failed: $(grep -v '^ *[0-9]*:' "$dir/libs")"
  sed -n 's/.*calling init: //p' "$dir/libs" | sort -u > "$dir/loaded"
  [ "$wanted" = - ] || grep -qE "$wanted" "$dir/loaded" || fail "$* loads no $wanted"
  if grep -E "$unwanted" "$dir/loaded"; then fail "$* loads the above"; fi
}
loads - 'libSDL|libasound|libpng|libav|libsw|retrace_' "$build/retrace" play -q "$module" -t 1 --wav "$dir/a.wav"
loads - 'libSDL|libasound|libpng|libav|libsw|retrace_' "$build/retrace" demo --headless --tick-log "$dir/a.jsonl"
loads 'libpng' 'libSDL|libasound|libav|libsw' "$build/retrace" demo --headless --frames "$dir/pictures"
loads 'libavcodec' 'libSDL|libasound' "$build/retrace" play -q "$module" -t 2 --video-size 320x240 --video "$dir/a.mkv"
loads 'libSDL' 'libpng|libav|libsw' "$build/retrace" play -q "$module" -t 0.2
[ -s "$dir/a.mkv" ] || fail "play --video made no video"

# A lone program, then one beside modules that do not load.
mkdir "$dir/lone"
cp "$build/retrace" "$dir/lone/retrace"
rm -f "$dir/a.wav"
"$dir/lone/retrace" play -q "$module" -t 2 --wav "$dir/a.wav" || fail "a sound file needs a module"
[ -s "$dir/a.wav" ] || fail "no sound file without the modules"
for broken in missing empty; do
  if [ $broken = empty ]; then
    for name in video live png; do : > "$dir/lone/retrace_$name.so"; done
  fi
  # refused CODE ARGS...: one line naming the code that cannot be loaded, exit 2.
  refused() {
    code=$1
    shift
    set +e
    DISPLAY=:99 "$dir/lone/retrace" "$@" < /dev/null > /dev/null 2> "$dir/err"
    status=$?
    set -e
    [ "$status" -eq 2 ] || fail "$broken modules: exit $status for $*: $(cat "$dir/err")"
    [ "$(wc -l < "$dir/err")" -eq 1 ] && grep -q "^retrace: cannot load the $code code: " "$dir/err" ||
      fail "$broken modules, $*: $(cat "$dir/err")"
  }
  refused video play -q "$module" -t 2 --video-size 320x240 --video "$dir/b.mkv"
  refused PNG demo --data "$build/assets" --headless --frames "$dir/b"
  refused live play -q "$module" -t 0.2
  refused live demo --data "$build/assets"
  [ ! -e "$dir/b.mkv" ] && [ ! -e "$dir/b" ] || fail "an output left without its module"
  # Without a display the demo runs headless, needing no live code.
  env -u DISPLAY -u WAYLAND_DISPLAY "$dir/lone/retrace" demo --data "$build/assets" < /dev/null > /dev/null 2> "$dir/err" ||
    fail "$broken modules, the demo without a display: $(cat "$dir/err")"
done
