#!/usr/bin/env bash
# Sets everything up, builds retrace normally and with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test in both builds. Each build
# is configured with every option it needs, whatever an earlier configure of
# that folder left in its cache; a build whose suite finds no test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
common=(-DRETRACE_WERROR=ON -DRETRACE_TESTS=ON)
scripts/setup.sh --packages tests build "${common[@]}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRETRACE_SANITIZE=OFF -DRETRACE_BENCH=ON -DRETRACE_DOS=ON
scripts/setup.sh --packages tests build-asan "${common[@]}" \
  -DCMAKE_BUILD_TYPE=Debug -DRETRACE_SANITIZE=ON -DRETRACE_BENCH=OFF -DRETRACE_DOS=OFF

status=0
echo "== tests (release build) =="
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs" || status=1
echo "== tests (sanitizer build) =="
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs" || status=1
exit $status
