#!/usr/bin/env bash
# Times --canny on a 12-megapixel photograph and reports wall time, CPU time and
# peak resident memory.
#
#   bench/canny_bench.sh [threshold1 threshold2]     (default 50 100)
#
# Environment: BUILD (default build-bench) the build directory, RUNS (default 3).
# The picture: the bundled coffee photograph enlarged to 4000 x 3000 pixels.
set -euo pipefail

. "$(dirname "$0")/bench_setup.sh" canny-bench trichrome
t1=${1:-50}
t2=${2:-100}
if [ ! -f "$work/big.bmp" ]; then
    convert "$root/tests/data/coffee.bmp" -resize '4000x3000!' "BMP3:$work/big.bmp"
fi
echo "photo: $(identify -format '%w x %h' "$work/big.bmp") pixels; options: --canny $t1 $t2"

for run in $(seq 1 "$runs"); do
    timed "run $run" "$build/trichrome" "$work/big.bmp" "$work/edges.bmp" --canny "$t1" "$t2"
done
echo "result: $work/edges.bmp"
