#!/usr/bin/env bash
# Builds the project and runs the most complete end-to-end example it has:
# object streams, the sample printer model and a sample print job, which the
# driver host prints through the graphics library (libprngfx.so) and the
# spooler stand-in.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

# Absolute: the graphics library opens only files under the directories the
# host names, and a model file is named by where it lies.
build="$PWD/build/release"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPRN_BENCH=OFF
# Only what the demo runs, and the driver host programs that print one's own
# job scripts (prnhost) and long spooled jobs (longjob): the two libraries,
# the sample models with their resource module, and the programs. The tests
# are scripts/test.sh's.
targets=(prnui prngfx prn_models prn_model_resources prndemo renderpage prnhost longjob)
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

out="$PWD/build/demo"
mkdir -p "$out"
"$build/prndemo" "$out" "$build/models/colourlaser.model"
"$build/prndemo" "$out" "$build/models/colourlaser-pcl.model" >/dev/null
"$build/renderpage" "$build/models/colourlaser.model" "$out" >/dev/null
echo
echo "Demo output is in $out"
echo "Sample print job (PJL + PCL XL, printed through libprngfx.so): $out/sample-job.pxl"
echo "  PJL header:  head -c 2000 $out/sample-job.pxl | cat -v"
echo "  whole job:   xxd $out/sample-job.pxl | less"
echo "Each page as the engine stand-in renders it: $out/sample-job-page<N>.png"
echo "Booklet (four pages, two a side, printed from the application's side through both libraries): $out/booklet-job.pxl"
echo "  its pages as the engine renders them: $out/booklet-job-page<N>.png"
echo "The same sample job as PCL 5e (the model's PCL 5e variant): $out/sample-job.pcl"
echo "Each property-sheet tab and dialog of the sample printer: $out/dialog-<template id>-<caption>.png"
echo "Print a job script of your own (see the README):"
echo "  $build/prnhost build/mystate $build/models/colourlaser.model tools/jobs/sample.job build/my-job.pxl"
