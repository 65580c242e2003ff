#!/usr/bin/env bash
# Builds one clang tree with AddressSanitizer and UndefinedBehaviorSanitizer
# that serves both the unit tests and the libFuzzer targets, then runs every
# test with ctest: the unit tests (shared code in both flavours where they
# differ) and each fuzz target for PRN_FUZZ_SECONDS (default 3). A warning
# fails the build. Then a small tree without sanitizers builds and runs the
# suites of what only such builds run: the small-block allocator, the
# out-of-memory paths the sanitizer's allocator never takes, and the
# eight-thread load test. That tree is configured and built beside the first
# at the lowest priority, so it takes only what the first leaves idle. Prints,
# at the end, every skipped test with its reason, the wall and CPU time of each
# stage and each fuzz target's inputs a second.
#
# PRN_REQUIRE_INTERPRETERS=1 (set by CI, and whenever CI=true) turns a test
# that would skip for want of gs or gpcl6 into a failure.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/asan
plain=build/plain
jobs=$(nproc)
stages=()
plain_pid=
plain_times=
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
  # A failed run leaves nothing building behind it.
  if [ -n "$plain_pid" ]; then
    kill -- "-$plain_pid" 2>/dev/null || true
  fi
  [ -f "$plain_times" ] && mapfile -t -O ${#stages[@]} stages < "$plain_times"
  echo
  echo "Stage times (wall, CPU user+system):"
  for line in "${stages[@]}"; do echo "  $line"; done
  cpu_seconds
  # The tree built beside counts its own.
  cpu=$((cpu + $(printf '%s\n' "${stages[@]}" | awk '/\(beside\)$/ { s += $4 } END { printf "%d", s }')))
  printf '  %-12s %5d s %7d s\n' total "$SECONDS" "$cpu"
  exit "$status"
}
trap report EXIT

# CPU seconds (user and system) of this shell's finished children so far, in
# $cpu. (times run in a subshell would count that subshell's children only.)
times_file=$(mktemp)
cpu_seconds() {
  times > "$times_file"
  cpu=$(awk 'NR == 2 { s = 0; for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); s += t[1] * 60 + t[2] } printf "%d", s }' \
        "$times_file")
}

stage() {
  local name=$1 start=$SECONDS cpu status=0 before
  cpu_seconds
  before=$cpu
  shift
  "$@" || status=$?
  cpu_seconds
  stages+=("$(printf '%-12s %5d s %7d s' "$name" $((SECONDS - start)) $((cpu - before)))")
  return "$status"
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

# The allocator release builds run. Only the suites that cover it are built,
# unoptimised and without debug information (the quickest to compile; what
# is checked is the allocator's behaviour, not its speed), assertions on;
# the graphics library alone is optimised as a release build optimises it
# (PRN_KERNEL_OPTIMISE), so that the fault suite meets the library as it
# ships, on the allocator it ships with. Its
# sources precompile no project header (PRN_PCH_PROJECT off), so this tree sees
# the warnings of those the sanitizer tree precompiles. The user flavour
# compiles each shared source on its own, so code that compiles only beside its
# neighbours fails here; the kernel flavour, which would check that again,
# compiles in batches (PRN_UNITY_KERNEL), as the sanitizer tree does.
plain_suites=(core_components core_fatal settings_drvrsrvr core_store tools_load tools_faults)
plain_targets=()
for suite in "${plain_suites[@]}"; do
  plain_targets+=("tests_${suite}_user")
done
plain_targets+=(tests_core_fatal_kernel tests_settings_drvrsrvr_kernel)
if [ -f "$plain/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$plain/CMakeCache.txt"; then
  rm -rf "$plain"
fi
plain_tree() {
  stages=()
  # The lowest priority: this tree builds on what the sanitizer tree's build
  # and tests leave idle (serial links, waits, a stage's last entries), and
  # takes the cores once they are done with.
  renice -n 19 -p "$BASHPID" > /dev/null
  local status=0
  stage plain-conf env CC=clang CXX=clang++ cmake -S . -B "$plain" -G Ninja -DCMAKE_BUILD_TYPE=Plain \
    -DCMAKE_C_FLAGS_PLAIN=-O0 -DCMAKE_CXX_FLAGS_PLAIN=-O0 \
    -DPRN_SANITIZE=OFF -DPRN_FUZZ=OFF -DPRN_BENCH=OFF -DPRN_PCH=ON -DPRN_PCH_PROJECT=OFF -DPRN_UNITY=OFF -DPRN_UNITY_KERNEL=ON -DPRN_LLD=ON \
    -DPRN_KERNEL_OPTIMISE=-O2 -DPRN_WERROR=ON || status=$?
  if [ "$status" -eq 0 ]; then
    stage plain-build cmake --build "$plain" -j "$jobs" --target "${plain_targets[@]}" || status=$?
  fi
  printf '%s (beside)\n' "${stages[@]}" > "$plain_times"
  return "$status"
}
plain_times=$(mktemp)
plain_log=$(mktemp)
# Detached from this shell, whose stage times then count none of its CPU; in a
# process group of its own (job control on), so that a failed run can stop
# all of it.
plain_status=$(mktemp)
set -m
( (plain_status_code=0; plain_tree < /dev/null > "$plain_log" 2>&1 || plain_status_code=$?
   echo "$plain_status_code" > "$plain_status") & ) &
plain_pid=$!
set +m

# A tree configured earlier with another compiler cannot switch: start it afresh.
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi
# Line tables are all a sanitizer report needs; full debug information makes
# the tree a fifth larger (over 4 GB), which can fill a runner's disk. The
# test suites' own code goes without (PRN_TEST_LINE_TABLES): a report still
# names its functions, and the product's lines; that saves a tenth of each
# suite's compile and link. The
# project's most included headers are precompiled too (PRN_PCH_PROJECT), and
# each test suite, and each library in batches, compiles as one source
# (PRN_UNITY). The release allocator's tree compiles every shared source on its
# own (in the user flavour), so code that compiles only beside its neighbours
# still fails there. Each fuzz target runs 3 seconds by default: the slowest
# still ran about 2,000 inputs a second in that time (the rates are printed at
# the end), and two seconds more of each cost CI a minute of CPU.
stage configure env CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
  -DPRN_SANITIZE=ON -DPRN_FUZZ=ON -DPRN_BENCH=ON -DPRN_PCH=ON -DPRN_PCH_PROJECT=ON -DPRN_UNITY=ON -DPRN_LLD=ON \
  -DPRN_WERROR=ON -DPRN_TEST_LINE_TABLES=OFF -DPRN_FUZZ_SECONDS="${PRN_FUZZ_SECONDS:-3}"
stage build cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Entries start longest first, by the timings kept in scripts/ctest-costs.txt
# (see cmake/PrnFlavours.cmake).
stage test ctest --test-dir "$build" -j "$jobs" --output-on-failure

# The release allocator's tree, once built, runs its suites alone.
plain_wait() {
  while [ ! -s "$plain_status" ] && kill -0 -- "-$plain_pid" 2>/dev/null; do
    sleep 1
  done
}
stage plain-wait plain_wait
plain_pid=
cat "$plain_log"
code=$(cat "$plain_status")
if [ "${code:-1}" -ne 0 ]; then
  echo "The release allocator's tree did not build (status ${code:-unknown})" >&2
  exit 1
fi
plain_regex="^($(IFS='|'; echo "${plain_suites[*]}"))_(user|kernel)(_[0-9]+of[0-9]+)?$"
stage plain-test ctest --test-dir "$plain" -j "$jobs" --output-on-failure -R "$plain_regex"
