#!/bin/sh
# Links 16-bit objects into a .COM image and reports how the 64 KiB segment
# is used. Usage: link16.sh LD SCRIPT OUTPUT OBJECTS...
set -eu
ld=$1 script=$2 output=$3
shift 3
map=${output%.*}.map
"$ld" -m elf_i386 -T "$script" --gc-sections -nostdlib -Map "$map" -o "$output" "$@"
symbol() { awk -v s="$1" '$2 == s { print $1; exit }' "$map"; }
image=$(( $(symbol __image_end) - 0x100 ))
bss_end=$(( $(symbol __bss_end) ))
echo "$(basename "$output"): $image bytes; code, data and BSS end at $(printf '%04Xh' "$bss_end"), $(( 0xFFF0 - bss_end )) bytes left for the stack"
