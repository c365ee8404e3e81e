# Sourced by the dos tests. need_tools NAME...: makes sure each tool can be
# run, installing its Debian package when missing (as root, or through sudo
# without a password); otherwise the test is skipped (exit code 77).
# Tools: dosbox, xvfb (Xvfb), xdotool, numpy (python3-numpy for /usr/bin/python3).

have_tool() {
    case $1 in
        dosbox) command -v dosbox >/dev/null 2>&1 ;;
        xvfb) command -v Xvfb >/dev/null 2>&1 ;;
        xdotool) command -v xdotool >/dev/null 2>&1 ;;
        numpy) /usr/bin/python3 -c 'import numpy' >/dev/null 2>&1 ;;
    esac
}

tool_package() {
    case $1 in
        numpy) echo python3-numpy ;;
        *) echo "$1" ;;
    esac
}

need_tools() {
    missing=
    for tool in "$@"; do
        have_tool "$tool" || missing="$missing $(tool_package "$tool")"
    done
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        sudo=
    elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
        sudo="sudo -n"
    else
        echo "skipped: dosbox test needs$missing (apt-get install$missing)"
        exit 77
    fi
    if ! command -v apt-get >/dev/null 2>&1; then
        echo "skipped: dosbox test needs$missing, and there is no apt-get here"
        exit 77
    fi
    echo "installing$missing"
    if ! $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null 2>&1; then
        $sudo apt-get update -qq >/dev/null 2>&1 || true
        if ! $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null 2>&1; then
            echo "skipped: dosbox test could not install$missing"
            exit 77
        fi
    fi
    for tool in "$@"; do
        have_tool "$tool" || { echo "skipped: $tool still missing after the install"; exit 77; }
    done
}

# dosbox_conf DIR CYCLES [MAPPERFILE]: a configuration that mounts DIR as C:,
# runs C:\RUN.BAT and ends dosbox with it. The GF1 card sits at 240h, IRQ 7,
# DMA 3, so dosbox sets ULTRASND=240,3,3,7,7.
dosbox_conf() {
    cat <<CONF
[sdl]
fullscreen=false
output=surface
${3:+mapperfile=$3}
[dosbox]
machine=svga_s3
memsize=16
captures=$1/capture
[render]
frameskip=0
aspect=false
scaler=none
[cpu]
core=normal
cputype=auto
cycles=fixed $2
[mixer]
nosound=true
rate=44100
[gus]
gus=true
gusrate=44100
gusbase=240
gusirq=7
gusdma=3
[speaker]
pcspeaker=false
tandy=off
disney=false
[sblaster]
sbtype=none
[autoexec]
mount c "$1"
c:
RUN.BAT
CONF
}
