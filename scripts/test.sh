#!/usr/bin/env bash
# Installs what is missing, builds Pixharbor with its tests and runs every
# test: the normal build, then a build with AddressSanitizer and
# UndefinedBehaviorSanitizer, then every fuzz target for a bounded time.
# The window tests run on a virtual X server (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test

jobs=$(nproc)

# run_suite BUILD_DIR CMAKE_ARGS...
run_suite() {
  local build=$1
  shift
  cmake -S . -B "$build" -G Ninja "$@"
  cmake --build "$build" -j "$jobs"
  # -noreset: an X server resets when its last client disconnects, and the
  # reset drops every connection still being set up, so a program started
  # just as the previous one ended would fail with "cannot open display".
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
    ctest --test-dir "$build" --output-on-failure -j "$jobs"
}

echo "== Tests"
run_suite build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo

echo "== Tests with AddressSanitizer and UndefinedBehaviorSanitizer"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite build-sanitize -DCMAKE_BUILD_TYPE=Debug -DPIXHARBOR_SANITIZE=ON -DPIXHARBOR_BUILD_BENCH=OFF
unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS

echo "== Fuzz targets, 30 s each"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
  -DCMAKE_CXX_COMPILER=clang++-14 -DPIXHARBOR_BUILD_FUZZ=ON -DPIXHARBOR_BUILD_TESTS=OFF -DPIXHARBOR_BUILD_BENCH=OFF
cmake --build build-fuzz -j "$jobs" --target pixharbor_fuzzers
fuzz/run_fuzzers.sh build-fuzz 30
