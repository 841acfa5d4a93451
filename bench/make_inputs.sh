#!/usr/bin/env bash
# Makes the two full-size inputs of the benchmarks and the output checksums:
#
#   bench/make_inputs.sh <directory> <make_scan binary>
#
# photo.bmp: the bundled 600 x 400 photograph enlarged to 4000 x 3000 (12 megapixels).
# scan.bmp:  a three-plate scan 3200 x 8400, plates (frame included) 3200 wide and
#            2800 high. The generator makes plates of the photo's size less twice
#            (largest move + 1) and adds a frame of a thirtieth of the smaller side
#            around each; a 3104 x 2704 photo with moves of up to 38 pixels gives
#            exactly 3200 x 2800.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
make_scan=$2
mkdir -p "$dir"

convert "$root/tests/data/coffee.bmp" -resize '4000x3000!' "BMP3:$dir/photo.bmp"
convert "$root/tests/data/coffee.bmp" -resize '3104x2704!' "BMP3:$dir/scan_photo.bmp"
"$make_scan" "$dir/scan_photo.bmp" "$dir/scan.bmp" --plate2 17 -6 --plate3 38 9 > /dev/null

size=$(od -An -t d4 -j 18 -N 8 "$dir/scan.bmp" | awk '{print $1 "x" ($2 < 0 ? -$2 : $2)}')
if [ "$size" != 3200x8400 ]; then
    echo "make_inputs: the scan is $size, not 3200x8400" >&2
    exit 1
fi
