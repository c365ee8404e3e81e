#!/bin/sh
# window_xvfb: `retrace card-test` in a real window on an X server (Xvfb),
# closed at its end: exit code 0, its lines on the console; in the sanitizer
# build with leak checking on and tests/lsan.supp, so that only the system
# libraries' own leaks are let pass.
# Usage: window_check.sh BUILD_DIR SANITIZED (1 in the sanitizer build)
set -eu
build=$(cd "$1" && pwd)
sanitized=$2
here=$(cd "$(dirname "$0")" && pwd)
command -v Xvfb >/dev/null 2>&1 || { echo "no Xvfb: skipped"; exit 77; }

work=$(mktemp -d)
xvfb_pid=
stop_xvfb() {
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
    xvfb_pid=
}
cleanup() {
    stop_xvfb
    rm -rf "$work"
}
trap cleanup EXIT
start_xvfb() {
    rm -f "$work/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$work/display" 2> "$work/xvfb.log" &
    xvfb_pid=$!
    waited=0
    until [ -s "$work/display" ]; do
        kill -0 "$xvfb_pid" 2>/dev/null && [ $waited -lt 100 ] || return 1
        sleep 0.1
        waited=$((waited + 1))
    done
}

preload=
if [ "$sanitized" = 1 ]; then
    # The software GL driver that Mesa loads on Xvfb, kept loaded to the end.
    for driver in /usr/lib/*/dri/swrast_dri.so /usr/lib/*/libgallium*.so; do
        if [ -f "$driver" ]; then preload=$driver; break; fi
    done
    ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}
    LSAN_OPTIONS=suppressions=$here/../lsan.supp:print_suppressions=0
    export ASAN_OPTIONS LSAN_OPTIONS
fi

# X11 only, so that no other video driver is tried (its libraries loaded and
# unloaded) when the X server does not answer; then, and when Xvfb does not
# come up, once more on a fresh server, up to three times.
attempt=1
while :; do
    status=0
    if start_xvfb; then
        DISPLAY=:$(cat "$work/display") SDL_VIDEODRIVER=x11 LD_PRELOAD=$preload timeout 300 \
            "$build/retrace" card-test --close-at-end > "$work/out.txt" 2> "$work/err.txt" || status=$?
    else
        echo "Xvfb did not start: $(tail -1 "$work/xvfb.log")" > "$work/err.txt"
        status=1
    fi
    stop_xvfb
    grep -qE 'no display|cannot start SDL|Xvfb did not start' "$work/err.txt" || break
    [ $attempt -lt 3 ] || break
    echo "no window on Xvfb ($(grep -v '^ALSA lib' "$work/err.txt" | head -1)), once more"
    attempt=$((attempt + 1))
    sleep 1
done

if [ "$status" -ne 0 ] || grep -q 'no display' "$work/err.txt"; then
    grep -v '^ALSA lib' "$work/err.txt" | head -40
    echo "retrace card-test in a window on Xvfb: exit code $status"
    exit 1
fi
if ! grep -q '^tone 16 of 16, pan 15$' "$work/out.txt"; then
    cat "$work/out.txt"
    echo "retrace card-test in the window: not every tone on the console"
    exit 1
fi
echo "ok: the card test ran in a window on Xvfb and closed with exit code 0${preload:+ (leak check on, $preload kept loaded)}"
