#!/bin/sh
# Compiles one C++ source into a 16-bit real-mode object for the .COM:
# g++ -m16 to assembly, addr32 on every string instruction, as --32, and a
# check that none is left with 16-bit addressing.
# Usage: compile16.sh CXX AS OBJDUMP SOURCE OBJECT DEPFILE [FLAGS...]
set -eu
cxx=$1 as=$2 objdump=$3 source=$4 object=$5 depfile=$6
shift 6
assembly=${object%.o}.s
mkdir -p "$(dirname "$object")"

"$cxx" "$@" -MD -MF "$depfile" -MT "$object" -S "$source" -o "$assembly"

# g++ -m16 emits bare string instructions (from copy loops, struct copies and
# zero-initialisation). In .code16gcc GAS encodes them with SI/DI addressing,
# which quietly hits the wrong bytes for any pointer past 64 KiB; addr32 makes
# them use ESI/EDI.
sed -E -i 's/^([[:space:]]*)((rep|repz|repnz|repe|repne)[[:space:];]+)?(movs|stos|lods|cmps|scas)([bwl])?([[:space:]]*)$/\1addr32 \2\4\5/' "$assembly"

"$as" --32 "$assembly" -o "$object"

if "$objdump" -d -M i8086 "$object" | grep -E '(movs|stos|lods|cmps|scas)[bwl]?[[:space:]].*\(%[sd]i\)'; then
    echo "$source: string instruction with 16-bit addressing left in $object" >&2
    rm -f "$object"
    exit 1
fi
