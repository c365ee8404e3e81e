#!/bin/sh
# Links 16-bit objects into a .COM image and reports how the 64 KiB segment
# is used. The link makes an ELF file first and objcopy takes the image out of
# it: ld's binary output resolves references to the COMDAT copies of inline
# variables (the tables in the core's headers) to 0, and it skips the
# removal of unused sections.
# Usage: link16.sh LD OBJCOPY SCRIPT OUTPUT OBJECTS...
set -eu
ld=$1 objcopy=$2 script=$3 output=$4
shift 4
map=${output%.*}.map
elf=${output%.*}.elf
"$ld" -m elf_i386 -T "$script" --gc-sections --no-warn-rwx-segments -nostdlib -Map "$map" -o "$elf" "$@"
"$objcopy" -O binary "$elf" "$output"
symbol() { awk -v s="$1" '$2 == s { print $1; exit }' "$map"; }
image=$(( $(symbol __image_end) - 0x100 ))
bss_end=$(( $(symbol __bss_end) ))
size=$(wc -c < "$output")
if [ "$size" -ne "$image" ]; then
    echo "$(basename "$output"): the image is $size bytes, the link script says $image" >&2
    rm -f "$output"
    exit 1
fi
echo "$(basename "$output"): $image bytes; code, data and BSS end at $(printf '%04Xh' "$bss_end"), $(( 0xFFF0 - bss_end )) bytes left for the stack"
