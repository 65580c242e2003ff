#!/usr/bin/env bash
# Builds one clang tree with AddressSanitizer and UndefinedBehaviorSanitizer
# that serves both the unit tests and the libFuzzer targets, then runs every
# test with ctest: the unit tests (shared code in both flavours where they
# differ) and each fuzz target for PRN_FUZZ_SECONDS (default 10). Prints the
# wall time of each stage and each fuzz target's inputs a second at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/asan
jobs=$(nproc)
stages=()
report() {
  local status=$?
  if [ -f "$build/Testing/Temporary/LastTest.log" ]; then
    echo
    echo "Fuzz targets (inputs a second, average over the run):"
    awk '/^[0-9]+\/[0-9]+ Testing: fuzz_/ { name = $3 }
         /stat::average_exec_per_sec:/ && name != "" { printf "  %-28s %8d\n", name, $2; name = "" }' \
      "$build/Testing/Temporary/LastTest.log"
  fi
  echo
  echo "Stage times (wall):"
  for line in "${stages[@]}"; do echo "  $line"; done
  exit "$status"
}
trap report EXIT

stage() {
  local name=$1 start=$SECONDS
  shift
  "$@"
  stages+=("$(printf '%-10s %5d s' "$name" $((SECONDS - start)))")
}

stage deps bash scripts/deps.sh

# Compiler cache shared by clones and worktrees: paths are taken relative to
# the checkout, so the same sources hit whatever directory they sit in. A
# precompiled header records its own absolute path, though, so what is compiled
# with one hits only in a checkout at the same path (a CI runner's usual case).
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
# Precompiled headers (PRN_PCH) are cached only when ccache may ignore their
# time stamps and the defines they hold.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime

# A tree configured earlier with another compiler cannot switch: start it afresh.
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi
# Line tables are all a sanitizer report needs; full debug information makes
# the tree a fifth larger (over 4 GB), which can fill a runner's disk.
stage configure env CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
  -DPRN_SANITIZE=ON -DPRN_FUZZ=ON -DPRN_BENCH=ON -DPRN_PCH=ON -DPRN_LLD=ON -DPRN_FUZZ_SECONDS="${PRN_FUZZ_SECONDS:-10}"
stage build cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
stage test ctest --test-dir "$build" -j "$jobs" --output-on-failure
