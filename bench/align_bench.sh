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

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build-bench}
runs=${RUNS:-3}
work=$build/align-bench

"$root/tools/ensure_deps.sh" build docs
[ -x /usr/bin/time ] || "$root/tools/ensure_deps.sh" bench

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTRICHROME_TESTS=OFF > /dev/null
cmake --build "$build" -j "${JOBS:-2}" --target trichrome make_scan > /dev/null

mkdir -p "$work"
if [ ! -f "$work/scan.bmp" ]; then
    convert "$root/tests/data/coffee.bmp" -resize '3104x2704!' "BMP3:$work/photo.bmp"
    "$build/tools/make_scan" "$work/photo.bmp" "$work/scan.bmp" \
        --plate2 17 -6 --plate3 38 9 > /dev/null
fi
echo "scan: $(identify -format '%w x %h' "$work/scan.bmp") pixels; options: --align $*"

for run in $(seq 1 "$runs"); do
    /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" \
        "$build/trichrome" "$work/scan.bmp" "$work/aligned.bmp" --align "$@"
    read -r wall user sys peak < "$work/time.txt"
    awk -v n="$run" -v w="$wall" -v u="$user" -v s="$sys" -v m="$peak" 'BEGIN {
        printf "run %d: wall %.2f s, cpu %.2f s, peak memory %.0f MiB\n", n, w, u + s, m / 1024 }'
done
echo "result: $(identify -format '%w x %h' "$work/aligned.bmp") pixels in $work/aligned.bmp"
