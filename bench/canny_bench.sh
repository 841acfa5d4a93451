#!/usr/bin/env bash
# Times --canny on a 12-megapixel photograph and reports wall time, CPU time and
# peak resident memory.
#
#   bench/canny_bench.sh [threshold1 threshold2]     (default 50 100)
#
# Environment: BUILD (default build-bench) the build directory, RUNS (default 3).
# The picture: the bundled coffee photograph enlarged to 4000 x 3000 pixels.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build-bench}
runs=${RUNS:-3}
work=$build/canny-bench
t1=${1:-50}
t2=${2:-100}

"$root/tools/ensure_deps.sh" build docs
[ -x /usr/bin/time ] || "$root/tools/ensure_deps.sh" bench

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTRICHROME_TESTS=OFF > /dev/null
cmake --build "$build" -j "${JOBS:-2}" --target trichrome > /dev/null

mkdir -p "$work"
if [ ! -f "$work/big.bmp" ]; then
    convert "$root/tests/data/coffee.bmp" -resize '4000x3000!' "BMP3:$work/big.bmp"
fi
echo "photo: $(identify -format '%w x %h' "$work/big.bmp") pixels; options: --canny $t1 $t2"

for run in $(seq 1 "$runs"); do
    /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" \
        "$build/trichrome" "$work/big.bmp" "$work/edges.bmp" --canny "$t1" "$t2"
    read -r wall user sys peak < "$work/time.txt"
    awk -v n="$run" -v w="$wall" -v u="$user" -v s="$sys" -v m="$peak" 'BEGIN {
        printf "run %d: wall %.2f s, cpu %.2f s, peak memory %.0f MiB\n", n, w, u + s, m / 1024 }'
done
echo "result: $work/edges.bmp"
