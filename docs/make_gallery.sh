#!/usr/bin/env bash
# Makes the pictures of docs/gallery.md: builds trichrome, runs every action on the
# bundled photograph and --align with each finishing filter on the bundled sample scan,
# and converts the BMP results to PNG in docs/gallery/.
#
#   docs/make_gallery.sh
#
# Environment: BUILD (default build-gallery, relative to the repository root) the build
# directory; JOBS (default 2) parallel build jobs.
#
# ImageMagick's convert is used only here, to turn the tool's BMP output into PNG for
# viewing, to shrink the scan pictures and to cut out enlarged details; when it is
# missing it is installed through tools/ensure_deps.sh docs.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${BUILD:-build-gallery}
jobs=${JOBS:-2}
out=docs/gallery
photo=tests/data/coffee.bmp
scan=data/sample_scan.bmp

command -v convert >/dev/null 2>&1 || tools/ensure_deps.sh docs
{ command -v cmake && command -v c++; } >/dev/null 2>&1 || tools/ensure_deps.sh build

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTRICHROME_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target trichrome
tool=$build/trichrome

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# png <bmp> <name> [convert options...]: writes $out/<name>.png without metadata, so
# that running the script again gives the same files.
png() {
    local bmp=$1 name=$2
    shift 2
    convert "$bmp" "$@" -strip -define png:exclude-chunks=date,time "$out/$name.png"
    echo "  $out/$name.png"
}

# run <name> <input> <action and arguments...>: runs the tool, keeps its BMP in $work.
run() {
    local name=$1 input=$2
    shift 2
    echo "trichrome $input $name.bmp $*"
    "$tool" "$input" "$work/$name.bmp" "$@"
}

# The photograph, one picture per action.
png "$photo" photo_original
photo_job() {
    local name=$1
    shift
    run "$name" "$photo" "$@"
    png "$work/$name.bmp" "$name"
}
photo_job photo_gaussian --gaussian 2
photo_job photo_gaussian_separable --gaussian-separable 2
photo_job photo_sobel_x --sobel-x
photo_job photo_sobel_y --sobel-y
photo_job photo_unsharp --unsharp
photo_job photo_gray_world --gray-world
photo_job photo_autocontrast --autocontrast 0.05
photo_job photo_resize_half --resize 0.5
run photo_resize_up "$photo" --resize 1.5    # 901 x 601: shown as a detail below
photo_job photo_canny --canny 50 100
photo_job photo_emboss --custom '-2,-1,0;-1,1,1;0,1,2'

# Details of the unsharp result and of the bilinear enlargement beside the original: the
# same part of the scene (150 x 100 pixels of the photograph around the cup's rim and the
# spoon, 225 x 150 of the enlargement), enlarged by pixel replication to 450 x 300 so
# that single pixels stay visible on the page.
png "$photo" photo_detail_original -crop 150x100+300+60 +repage -filter point -resize 300%
png "$work/photo_unsharp.bmp" photo_detail_unsharp -crop 150x100+300+60 +repage \
    -filter point -resize 300%
png "$work/photo_resize_up.bmp" photo_detail_resize_up -crop 225x150+450+90 +repage \
    -filter point -resize 200%

# The sample scan before and after --align, with each finishing filter, shrunk to 300
# pixels wide for the page (ImageMagick's default filter, not the tool's resize).
png "$scan" scan_original -resize 300x
scan_job() {
    local name=$1
    shift
    run "$name" "$scan" "$@"
    png "$work/$name.bmp" "$name" -resize 300x
}
scan_job scan_align --align
scan_job scan_align_gray_world --align --gray-world
scan_job scan_align_unsharp --align --unsharp
scan_job scan_align_autocontrast --align --autocontrast 0.02
scan_job scan_align_subpixel --align --subpixel 2

# Details of the face at the tool's own scale: 110 x 110 pixels enlarged 2 times by
# pixel replication.
for name in scan_align scan_align_unsharp scan_align_subpixel; do
    png "$work/$name.bmp" "${name/scan_/scan_detail_}" -crop 110x110+150+40 +repage \
        -filter point -resize 200%
done

echo "Total size of $out:"
du -sh "$out"
