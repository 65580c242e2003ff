#!/usr/bin/env bash
# Builds the project and runs the most complete end-to-end example it has.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPRN_BENCH=OFF
cmake --build "$build" -j "$(nproc)"

out="$PWD/build/demo"
mkdir -p "$out"
"$build/prndemo" "$out" "$build/models/colourlaser.model"
echo
echo "Demo output is in $out"
