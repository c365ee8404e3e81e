#!/bin/sh
# dos_demo: RETRACE.COM in dosbox against retrace on the emulated PC.
echo "skipped: the demo comparison is not written yet"
exit 77
