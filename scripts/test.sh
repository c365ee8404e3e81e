#!/usr/bin/env bash
# Sets everything up, builds retrace normally and with AddressSanitizer and
# UndefinedBehaviorSanitizer, runs every test in both builds, then fuzzes each
# libFuzzer target for a minute (RETRACE_FUZZ_SECONDS) in a clang build. Each
# build is configured with every option it needs, whatever an earlier
# configure of that folder left in its cache; a build whose suite finds no
# test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
fuzz_seconds=${RETRACE_FUZZ_SECONDS:-60}
common=(-DRETRACE_WERROR=ON -DRETRACE_TESTS=ON)
scripts/setup.sh --packages tests build "${common[@]}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRETRACE_SANITIZE=OFF -DRETRACE_BENCH=ON -DRETRACE_DOS=ON
scripts/setup.sh --packages tests build-asan "${common[@]}" \
  -DCMAKE_BUILD_TYPE=Debug -DRETRACE_SANITIZE=ON -DRETRACE_BENCH=OFF -DRETRACE_DOS=OFF
scripts/setup.sh --packages tests build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DRETRACE_FUZZ=ON -DRETRACE_FUZZ_SECONDS="$fuzz_seconds" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRETRACE_WERROR=ON

status=0
# run_tests BUILD [ctest options...]: the build's tests, then each skipped
# one with the reason it gave.
run_tests() {
  local build=$1 report=$PWD/$1/Testing/junit.xml
  shift
  ctest --test-dir "$build" --output-on-failure --no-tests=error --output-junit "$report" "$@" || status=1
  [ -f "$report" ] && python3 scripts/skipped_tests.py "$report"
}
echo "== tests (release build) =="
run_tests build -j "$jobs"
echo "== tests (sanitizer build) =="
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0 \
  run_tests build-asan -j "$jobs"
echo "== fuzzing ($fuzz_seconds s each target) =="
run_tests build-fuzz -j 2
exit $status
