#!/usr/bin/env bash
# Accuracy, time and peak memory of --align --refine against plain --align on a
# generated scan of archive size whose true transforms are known.
#
#   bench/refine_bench.sh
#
# Environment: BUILD (default build-bench) the build directory, RUNS (default 3).
# The scan: the bundled coffee photograph in grey (its colour channels are themselves
# out of register by about 0.1 %), enlarged to 3700 x 3300 and made into a 16-bit TIFF
# of three plates, the green one moved (17, -6), enlarged by 0.6 % and turned by 0.4
# degrees, the red one moved (38, 9), shrunk by 0.8 % and turned by -0.9 degrees, each
# with its own exposure and the generator's grain.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build-bench}
runs=${RUNS:-3}
work=$build/refine-bench

"$root/tools/ensure_deps.sh" build docs
[ -x /usr/bin/time ] || "$root/tools/ensure_deps.sh" bench

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTRICHROME_TESTS=OFF > /dev/null
cmake --build "$build" -j "${JOBS:-2}" --target trichrome make_scan > /dev/null

mkdir -p "$work"
if [ ! -f "$work/scan.tif" ]; then
    convert "$root/tests/data/coffee.bmp" -colorspace gray -type truecolor \
        -resize '3700x3300!' "BMP3:$work/photo.bmp"
    "$build/tools/make_scan" "$work/photo.bmp" "$work/scan.tif" \
        --plate2 17 -6 --plate3 38 9 --plate2-scale 1.006 --plate2-rotate 0.4 \
        --plate3-scale 0.992 --plate3-rotate -0.9 --plate2-exposure 0.9 8 \
        --plate3-exposure 1.1 -12 > /dev/null
fi
echo "scan: $(identify -format '%w x %h, %z bits' "$work/scan.tif")"

for options in "" "--refine"; do
    for run in $(seq 1 "$runs"); do
        # shellcheck disable=SC2086
        /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" \
            "$build/trichrome" "$work/scan.tif" "$work/aligned.png" --align $options --report \
            > "$work/report${options:+-refine}.json"
        read -r wall user sys peak < "$work/time.txt"
        awk -v o="--align $options" -v n="$run" -v w="$wall" -v u="$user" -v s="$sys" \
            -v m="$peak" 'BEGIN {
            printf "%-16s run %d: wall %.2f s, cpu %.2f s, peak memory %.0f MiB\n", o, n, w,
                u + s, m / 1024 }'
    done
done
python3 "$root/bench/refine_accuracy.py" "$work/scan.txt" "$work/report-refine.json" \
    "$work/report.json"
