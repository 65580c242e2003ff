#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test
# (unit tests of both flavours, then each fuzz target briefly) with ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

jobs=$(nproc)
build=build/asan
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPRN_SANITIZE=ON -DPRN_BENCH=ON
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" -j "$jobs" --output-on-failure

fuzz=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPRN_FUZZ=ON -DPRN_BENCH=OFF \
  -DPRN_FUZZ_SECONDS="${PRN_FUZZ_SECONDS:-10}"
cmake --build "$fuzz" -j "$jobs" --target all
ctest --test-dir "$fuzz" -j "$jobs" -R '^fuzz_' --output-on-failure
