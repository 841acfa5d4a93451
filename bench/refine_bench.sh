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
# with its own exposure and the generator's grain. Then OpenCV's ECC (bench/ecc_peer.py)
# on the same plates, for accuracy and CPU time against --refine's.
set -euo pipefail

. "$(dirname "$0")/bench_setup.sh" refine-bench trichrome make_scan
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
        out="$work/report${options:+-refine}.json" \
            timed "$(printf '%-16s run %d' "--align $options" "$run")" \
            "$build/trichrome" "$work/scan.tif" "$work/aligned.png" --align $options --report
    done
done
python3 "$root/bench/refine_accuracy.py" "$work/scan.txt" "$work/report-refine.json" \
    "$work/report.json"
# The peer: OpenCV's ECC on the same plates from the same start (Debian's Python, which
# has python3-opencv).
/usr/bin/python3 "$root/bench/ecc_peer.py" "$work/scan.tif" "$work/scan.txt" "$work/report.json"
