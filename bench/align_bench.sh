#!/usr/bin/env bash
# Times --align on a generated full-resolution scan and reports wall time, CPU time
# and peak resident memory.
#
#   bench/align_bench.sh [--align options...]     e.g. bench/align_bench.sh --subpixel 2
#
# Environment: BUILD (default build-bench) the build directory, RUNS (default 3).
# The scan: the bundled coffee photograph enlarged to 3104 x 2704 and made into three
# plates of 3200 x 2800 pixels (frame included) with moves of up to 38 pixels, so the
# pyramid runs four shrunk levels and a full-size pass with range 5.
set -euo pipefail

. "$(dirname "$0")/bench_setup.sh" align-bench trichrome make_scan
if [ ! -f "$work/scan.bmp" ]; then
    convert "$root/tests/data/coffee.bmp" -resize '3104x2704!' "BMP3:$work/photo.bmp"
    "$build/tools/make_scan" "$work/photo.bmp" "$work/scan.bmp" \
        --plate2 17 -6 --plate3 38 9 > /dev/null
fi
echo "scan: $(identify -format '%w x %h' "$work/scan.bmp") pixels; options: --align $*"

for run in $(seq 1 "$runs"); do
    timed "run $run" "$build/trichrome" "$work/scan.bmp" "$work/aligned.bmp" --align "$@"
done
echo "result: $(identify -format '%w x %h' "$work/aligned.bmp") pixels in $work/aligned.bmp"
