#!/usr/bin/env bash
# Makes the pictures of docs/alignment.md's "--refine" section: a generated scan of
# the bundled astronaut photograph in grey, its green plate enlarged by 0.7 % and turned
# by 0.6 degrees, its red one shrunk by 0.6 % and turned by -0.8 degrees, aligned with
# plain --align and with --align --refine; the top left corner of each result, 100
# pixels square, enlarged four times without smoothing. The scene is grey, so every
# colour in the crops is misregistration. Then the overlay of the refined, trimmed run
# with its tile marks, the middle (green) plate's part, in 64 colours.
#
#   docs/make_refine_crops.sh
#
# Environment: BUILD (default build-gallery, relative to the repository root) the build
# directory; JOBS (default 2) parallel build jobs.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${BUILD:-build-gallery}
jobs=${JOBS:-2}
work=$build/refine-crops

command -v convert >/dev/null 2>&1 || tools/ensure_deps.sh docs
{ command -v cmake && command -v c++; } >/dev/null 2>&1 || tools/ensure_deps.sh build

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTRICHROME_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target trichrome make_scan >/dev/null
mkdir -p "$work"
convert tests/data/astronaut.bmp -colorspace gray -type truecolor -resize 200% \
    "BMP3:$work/photo.bmp"
"$build/tools/make_scan" "$work/photo.bmp" "$work/scan.bmp" --plate2 6 -4 --plate3 13 5 \
    --plate2-scale 1.007 --plate2-rotate 0.6 --plate3-scale 0.994 --plate3-rotate -0.8 \
    >/dev/null
"$build/trichrome" "$work/scan.bmp" "$work/plain.bmp" --align
"$build/trichrome" "$work/scan.bmp" "$work/refined.bmp" --align --refine
for name in plain refined; do
    convert "$work/$name.bmp" -crop 100x100+0+0 +repage -filter point -resize 400% \
        "docs/images/refine_corner_$name.png"
done
"$build/trichrome" "$work/scan.bmp" "$work/trimmed.bmp" --align --trim --overlay \
    "$work/overlay.png" --refine
convert "$work/overlay.png" -gravity center -crop 100%x34%+0+0 +repage -colors 64 \
    "docs/images/refine_overlay.png"
