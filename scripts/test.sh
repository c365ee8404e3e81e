#!/usr/bin/env bash
# Sets everything up, builds retrace normally and with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test in both builds.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
werror=-DRETRACE_WERROR=ON
scripts/setup.sh build "$werror"
scripts/setup.sh build-asan -DRETRACE_SANITIZE=ON -DRETRACE_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug "$werror"
status=0
echo "== tests (release build) =="
ctest --test-dir build --output-on-failure -j "$jobs" || status=1
echo "== tests (sanitizer build) =="
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" || status=1
exit $status
