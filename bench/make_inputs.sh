#!/usr/bin/env bash
# Makes the two full-size inputs of the benchmarks and the output checksums:
#
#   bench/make_inputs.sh <directory> <make_scan binary> [--formats]
#
# photo.bmp: the bundled 600 x 400 photograph enlarged to 4000 x 3000 (12 megapixels).
# scan.bmp:  a three-plate scan 3200 x 8400, plates (frame included) 3200 wide and
#            2800 high. The generator makes plates of the photo's size less twice
#            (largest move + 1) and adds a frame of a thirtieth of the smaller side
#            around each; a 3104 x 2704 photo with moves of up to 38 pixels gives
#            exactly 3200 x 2800.
#
# With --formats, also the inputs of the file-format jobs of the benchmark:
# photo.png, photo.tif (LZW) and photo.jpg (quality 92, 4:2:0, as cameras write) from
# photo.bmp, all made by ImageMagick; and scan16.tif, a 16-bit greyscale TIFF scan
# of archive size, 3700 x 9702 (plates of 3700 x 3234), made by make_scan from the
# photo enlarged to 3576 x 3110 (plates of the photo's size less 2 x 39, a frame of
# 101 pixels around each: 3498 + 202 = 3700 wide, 3032 + 202 = 3234 high).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
make_scan=$2
formats=${3:-}
mkdir -p "$dir"

# -density 0: the inputs state no resolution (coffee.bmp states 96 per inch), so the
# outputs state the 72 per inch a BMP gets without one, as the recorded checksums do.
convert "$root/tests/data/coffee.bmp" -resize '4000x3000!' -density 0 "BMP3:$dir/photo.bmp"
convert "$root/tests/data/coffee.bmp" -resize '3104x2704!' -density 0 "BMP3:$dir/scan_photo.bmp"
"$make_scan" "$dir/scan_photo.bmp" "$dir/scan.bmp" --plate2 17 -6 --plate3 38 9 > /dev/null

size=$(od -An -t d4 -j 18 -N 8 "$dir/scan.bmp" | awk '{print $1 "x" ($2 < 0 ? -$2 : $2)}')
if [ "$size" != 3200x8400 ]; then
    echo "make_inputs: the scan is $size, not 3200x8400" >&2
    exit 1
fi

[ "$formats" = --formats ] || exit 0
convert "$dir/photo.bmp" "$dir/photo.png"
convert "$dir/photo.bmp" -compress LZW "$dir/photo.tif"
convert "$dir/photo.bmp" -quality 92 -sampling-factor 2x2 "$dir/photo.jpg"
convert "$root/tests/data/coffee.bmp" -resize '3576x3110!' "BMP3:$dir/scan16_photo.bmp"
"$make_scan" "$dir/scan16_photo.bmp" "$dir/scan16.tif" --plate2 17 -6 --plate3 38 9 > /dev/null
size=$(identify -format '%wx%h %z' "$dir/scan16.tif")
if [ "$size" != "3700x9702 16" ]; then
    echo "make_inputs: the 16-bit scan is $size, not 3700x9702 16" >&2
    exit 1
fi
