#!/bin/sh
# dos_make_build: the DOS programs built by "make all" with parallel jobs, as
# the Makefile generator writes it, in a fresh folder: the build succeeds and
# every DOS object is compiled exactly once (two targets compiling one object
# at once corrupt it). Usage: make_build_check.sh JOBS
set -eu
here=$(cd "$(dirname "$0")" && pwd)
jobs=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$here/make_build" -B "$work" -G "Unix Makefiles" > "$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; exit 1; }
if ! grep -q retrace_dos_checks "$work/Makefile"; then
    echo "no DOS targets in this configuration (needs g++ -m16 and binutils)"
    exit 77
fi
status=0
make -C "$work" -j "$jobs" all > "$work/build.log" 2>&1 || {
    tail -n 20 "$work/build.log"
    echo "the build failed"
    status=1
}
compiled=$(sed -n 's/.*DOS: compiling //p' "$work/build.log" | sort)
twice=$(printf '%s\n' "$compiled" | uniq -d)
if [ -n "$twice" ]; then
    echo "compiled more than once:"
    printf '%s\n' "$twice"
    status=1
fi
[ "$status" -ne 0 ] || echo "ok: $(printf '%s\n' "$compiled" | wc -l) DOS objects, each compiled once"
exit $status
