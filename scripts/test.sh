#!/usr/bin/env bash
# Builds one clang tree with AddressSanitizer and UndefinedBehaviorSanitizer
# that serves both the unit tests and the libFuzzer targets, then runs every
# test with ctest: the unit tests (shared code in both flavours where they
# differ) and each fuzz target for PRN_FUZZ_SECONDS (default 10). A warning
# fails the build. Then a small tree without sanitizers builds and runs the
# suites of what only such builds run: the small-block allocator, the
# out-of-memory paths the sanitizer's allocator never takes, and the
# eight-thread load test. Prints, at the end, every skipped test with its
# reason, the wall time of each stage and each fuzz target's inputs a second.
#
# PRN_REQUIRE_INTERPRETERS=1 (set by CI, and whenever CI=true) turns a test
# that would skip for want of gs or gpcl6 into a failure.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/asan
plain=build/plain
jobs=$(nproc)
stages=()
# Logs of an earlier run would be reported as this run's.
rm -f "$build/Testing/Temporary/LastTest.log" "$plain/Testing/Temporary/LastTest.log"
if [ "${CI:-}" = true ]; then
  export PRN_REQUIRE_INTERPRETERS="${PRN_REQUIRE_INTERPRETERS:-1}"
fi

# Each test a suite skipped, with its reason, from a ctest log (the suites run
# without --gtest_brief, so GoogleTest names every test it skips).
skipped() {
  awk '/^[0-9]+\/[0-9]+ Testing: / { entry = $3; next }
       /^\[ RUN      \] / { reason = ""; inskip = 0; next }
       /: Skipped$/ { inskip = 1; next }
       /^\[  SKIPPED \] [^ ]+ \(/ { printf "  %-34s %s: %s\n", entry, $4, reason; inskip = 0; next }
       /^\[       OK \]|^\[  FAILED  \]/ { inskip = 0; next }
       inskip && NF { reason = reason (reason == "" ? "" : " ") $0 }' "$1"
}

report() {
  local status=$?
  if [ -f "$build/Testing/Temporary/LastTest.log" ]; then
    echo
    echo "Fuzz targets (inputs a second, average over the run):"
    awk '/^[0-9]+\/[0-9]+ Testing: fuzz_/ { name = $3 }
         /stat::average_exec_per_sec:/ && name != "" { printf "  %-28s %8d\n", name, $2; name = "" }' \
      "$build/Testing/Temporary/LastTest.log"
  fi
  local log list
  for log in "$build/Testing/Temporary/LastTest.log" "$plain/Testing/Temporary/LastTest.log"; do
    [ -f "$log" ] || continue
    list=$(skipped "$log")
    echo
    echo "Skipped tests in ${log%%/Testing/*} ($(printf '%s' "$list" | grep -c . || true)):"
    [ -n "$list" ] && printf '%s\n' "$list"
  done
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
  stages+=("$(printf '%-12s %5d s' "$name" $((SECONDS - start)))")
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
  -DPRN_SANITIZE=ON -DPRN_FUZZ=ON -DPRN_BENCH=ON -DPRN_PCH=ON -DPRN_LLD=ON -DPRN_WERROR=ON \
  -DPRN_FUZZ_SECONDS="${PRN_FUZZ_SECONDS:-10}"
stage build cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
stage test ctest --test-dir "$build" -j "$jobs" --output-on-failure

# The allocator release builds run. Only the suites that cover it are built,
# unoptimised and without debug information (the quickest to compile; what
# is checked is the allocator's behaviour, not its speed), assertions on.
plain_suites=(core_components core_fatal settings_drvrsrvr core_store tools_load)
plain_targets=()
for suite in "${plain_suites[@]}"; do
  plain_targets+=("tests_${suite}_user")
done
plain_targets+=(tests_core_fatal_kernel tests_settings_drvrsrvr_kernel)
if [ -f "$plain/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$plain/CMakeCache.txt"; then
  rm -rf "$plain"
fi
stage plain-conf env CC=clang CXX=clang++ cmake -S . -B "$plain" -G Ninja -DCMAKE_BUILD_TYPE=Plain \
  -DCMAKE_C_FLAGS_PLAIN=-O0 -DCMAKE_CXX_FLAGS_PLAIN=-O0 \
  -DPRN_SANITIZE=OFF -DPRN_FUZZ=OFF -DPRN_BENCH=OFF -DPRN_PCH=ON -DPRN_LLD=ON -DPRN_WERROR=ON
stage plain-build cmake --build "$plain" -j "$jobs" --target "${plain_targets[@]}"
plain_regex="^($(IFS='|'; echo "${plain_suites[*]}"))_(user|kernel)$"
stage plain-test ctest --test-dir "$plain" -j "$jobs" --output-on-failure -R "$plain_regex"
