#!/bin/sh
# dos_demo: RETRACE.COM in dosbox against retrace on the emulated PC. dosbox
# runs headless under Xvfb; xdotool starts its video and wave captures while
# GATE.COM holds the batch file. The comparison (demo_compare.py): the same
# pictures for the same number of refreshes, the same sound, and the
# farewell line on dosbox's screen.
# Usage: demo_check.sh BUILD_DIR (RETRACE_DOS_KEEP=DIR keeps the files of the run there)
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/dosbox_tools.sh"
need_tools dosbox xvfb xdotool numpy

# Emulated instructions per millisecond. A picture takes about 350,000, so at
# this rate it is in video memory 2.5 ms after the retrace, before the VGA
# scans the next frame (4.3 ms after it): no frame shows half of each.
cycles=150000
work=$(mktemp -d)
xvfb_pid=
dosbox_pid=
cleanup() {
    if [ -n "$dosbox_pid" ]; then kill "$dosbox_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    if [ -n "${RETRACE_DOS_KEEP:-}" ]; then rm -rf "$RETRACE_DOS_KEEP" && cp -r "$work" "$RETRACE_DOS_KEEP"; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL $*"
    [ -f "$work/dosbox.log" ] && sed 's/^/dosbox: /' "$work/dosbox.log" | tail -5
    exit 1
}

mkdir "$work/capture"
cp "$build/RETRACE.COM" "$build/dos/GATE.COM" "$build/dos/SCRDUMP.COM" "$build/assets/"* "$work/"
printf '%s\r\n' '@ECHO OFF' 'GATE 13' 'RETRACE' 'IF ERRORLEVEL 1 GOTO failed' 'ECHO 0 > RC.TXT' 'GOTO screen' \
    ':failed' 'ECHO 1 > RC.TXT' ':screen' 'SCRDUMP' 'EXIT' > "$work/RUN.BAT"
# A mapper file replaces every default binding: space for the gate, F11 for
# the wave capture, F12 for the video.
printf '%s\n' 'key_space "key 32"' 'hand_recwave "key 292"' 'hand_video "key 293"' > "$work/mapper.txt"
dosbox_conf "$work" "$cycles" "$work/mapper.txt" > "$work/dosbox.conf"

# start_dosbox: Xvfb, then dosbox on it, until GATE.COM has made READY.TXT.
# Fails (status 1) when either ends early or the gate is not reached in 30 s.
start_dosbox() {
    rm -f "$work/display" "$work/READY.TXT"
    Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3> "$work/display" 2> "$work/xvfb.log" &
    xvfb_pid=$!
    waited=0
    until [ -s "$work/display" ]; do
        kill -0 "$xvfb_pid" 2>/dev/null && [ $waited -lt 100 ] || return 1
        sleep 0.1
        waited=$((waited + 1))
    done
    DISPLAY=:$(cat "$work/display")
    export DISPLAY
    HOME=$work SDL_AUDIODRIVER=dummy dosbox -conf "$work/dosbox.conf" -noconsole > "$work/dosbox.log" 2>&1 &
    dosbox_pid=$!
    waited=0
    until [ -e "$work/READY.TXT" ]; do
        kill -0 "$dosbox_pid" 2>/dev/null && [ $waited -lt 300 ] || return 1
        sleep 0.1
        waited=$((waited + 1))
    done
}
stop_dosbox() {
    if [ -n "$dosbox_pid" ]; then kill "$dosbox_pid" 2>/dev/null || true; wait "$dosbox_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
    dosbox_pid=
    xvfb_pid=
}
if ! start_dosbox; then
    echo "dosbox did not reach GATE.COM ($(tail -1 "$work/dosbox.log" 2>/dev/null)$(tail -1 "$work/xvfb.log")), once more"
    stop_dosbox
    sleep 2
    start_dosbox || fail "dosbox did not reach GATE.COM; Xvfb: $(tail -1 "$work/xvfb.log")"
fi
window=$(timeout 30 xdotool search --sync --name DOSBox | head -1)
[ -n "$window" ] || fail "no dosbox window on the X display"
xdotool windowfocus --sync "$window" 2>/dev/null || true
for attempt in 1 2 3; do
    ls "$work"/capture/*.avi > /dev/null 2>&1 || xdotool key F12
    ls "$work"/capture/*.wav > /dev/null 2>&1 || xdotool key F11
    waited=0
    while [ $waited -lt 20 ]; do
        if ls "$work"/capture/*.avi "$work"/capture/*.wav > /dev/null 2>&1; then break 2; fi
        sleep 0.1
        waited=$((waited + 1))
    done
done
ls "$work"/capture/*.avi "$work"/capture/*.wav > /dev/null 2>&1 || fail "dosbox's captures did not start"
xdotool key space

# The demo runs for about two minutes of emulated time.
waited=0
while kill -0 "$dosbox_pid" 2>/dev/null; do
    sleep 1
    waited=$((waited + 1))
    [ $waited -lt 600 ] || fail "dosbox still running after 10 minutes"
done
dosbox_pid=  # gone, and reaped: its number is no longer ours to signal
stop_dosbox

grep -q '^0' "$work/RC.TXT" 2>/dev/null || fail "RETRACE.COM: exit code not 0"
[ -f "$work/SCREEN.BIN" ] || fail "SCRDUMP.COM wrote nothing"

"$build/retrace" demo --headless --data "$build/assets" --ultrasnd 240,3,3,7,7 \
    --frame-log "$work/frames.jsonl" --wav "$work/ours.wav" > "$work/farewell.txt" 2> "$work/retrace.log" ||
    fail "retrace demo: $(tail -1 "$work/retrace.log")"

/usr/bin/python3 "$here/demo_compare.py" "$(ls "$work"/capture/*.avi | head -1)" "$(ls "$work"/capture/*.wav | head -1)" \
    "$work/SCREEN.BIN" "$work/frames.jsonl" "$work/ours.wav" "$(head -1 "$work/farewell.txt")"
