#!/bin/sh
# dos_platform: the DOS provision's test programs (tests/dos/programs) in
# dosbox, headless. Usage: platform_check.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/dosbox_tools.sh"
need_tools dosbox

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/dos/PLATCHK.COM" "$build/dos/BREAKCHK.COM" "$work/"
# DATA.BIN: byte i = (i * 131 + (i >> 9)) mod 256, 150000 bytes.
/usr/bin/python3 -c "open('$work/DATA.BIN', 'wb').write(bytes((i * 131 + (i >> 9)) & 255 for i in range(150000)))"
printf '%s\r\n' '@ECHO OFF' 'PLATCHK > PLAT.TXT' 'IF ERRORLEVEL 1 GOTO failed' 'ECHO 0 > PLATRC.TXT' 'GOTO break' \
    ':failed' 'ECHO 1 > PLATRC.TXT' ':break' 'BREAKCHK > BREAK.TXT' 'IF ERRORLEVEL 255 GOTO code255' \
    'ECHO other > BREAKRC.TXT' 'GOTO done' ':code255' 'ECHO 255 > BREAKRC.TXT' ':done' 'EXIT' > "$work/RUN.BAT"
dosbox_conf "$work" 20000 > "$work/dosbox.conf"

HOME=$work SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    timeout -s KILL 120 dosbox -conf "$work/dosbox.conf" -noconsole > "$work/dosbox.log" 2>&1 || true

status=0
if [ -f "$work/PLAT.TXT" ]; then tr -d '\r' < "$work/PLAT.TXT"; else echo "PLATCHK.COM wrote nothing"; status=1; fi
grep -q '^all passed' "$work/PLAT.TXT" 2>/dev/null || status=1
grep -q '^0' "$work/PLATRC.TXT" 2>/dev/null || { echo "PLATCHK.COM: exit code not 0"; status=1; }
if grep -q '^break remembered' "$work/BREAK.TXT" 2>/dev/null && grep -q '^^C' "$work/BREAK.TXT" &&
    grep -q '^255' "$work/BREAKRC.TXT" 2>/dev/null; then
    echo "ok break: remembered, \"^C\" at exit, exit code 255"
else
    echo "FAIL break: $(tr -d '\r' < "$work/BREAK.TXT" 2>/dev/null | tr '\n' ' ') exit code $(cat "$work/BREAKRC.TXT" 2>/dev/null)"
    status=1
fi
exit $status
