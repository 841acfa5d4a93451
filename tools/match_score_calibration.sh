#!/usr/bin/env bash
# Runs --align --report over the calibration set of the poor-match threshold and prints
# one table row per input: generated scans (make_scan), the bundled sample, generated
# scans with uneven margins, and ordinary photographs (the bundled ones and
# ImageMagick's built-in images). docs/alignment.md shows the result.
#
#   tools/match_score_calibration.sh <build directory> [<work directory>]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: $0 <build directory> [<work directory>]}" && pwd)
work=${2:-$build/calibration}
tool=$build/trichrome
make_scan=$build/tools/make_scan
photos=$root/tests/data
mkdir -p "$work"
cd "$work"

# Generated scans: name, photo, make_scan options.
scan() {
    local name=$1 photo=$2
    shift 2
    "$make_scan" "$photo" "scan_$name.bmp" "$@" > /dev/null
}
scan coffee "$photos/coffee.bmp"
scan coffee_small "$photos/coffee.bmp" --scale 0.7 --plate2 2 3 --plate3 -4 1
scan coffee_double "$photos/coffee.bmp" --scale 2 --plate2 10 -6 --plate3 22 8
scan coffee_noise8 "$photos/coffee.bmp" --noise 8 --seed 5
scan coffee_noise20 "$photos/coffee.bmp" --noise 20 --seed 9
scan coffee_noise30 "$photos/coffee.bmp" --noise 30 --seed 9
scan astronaut "$photos/astronaut.bmp" --plate2 -7 9 --plate3 12 -5 --seed 3
scan astronaut_fraction "$photos/astronaut.bmp" --plate2 3.5 -2.25 --plate3 7.75 1.5
scan astronaut_noise30 "$photos/astronaut.bmp" --noise 30 --seed 9
convert wizard: BMP3:wizard.bmp
convert logo: BMP3:logo.bmp
scan wizard wizard.bmp --plate2 4 4 --plate3 -6 2
scan logo logo.bmp --plate2 4 4 --plate3 -6 2
cp "$root/data/sample_scan.bmp" scan_sample.bmp

# Uneven margins: light margin rows added above the whole scan, or between two plates.
margin() { convert -size "$1x$2" xc:'rgb(228,228,228)' BMP3:"$3"; }
uneven() {
    local source=$1 name=$2 where=$3 rows=$4 width height third
    width=$(identify -format %w "$source")
    height=$(identify -format %h "$source")
    third=$((height / 3))
    margin "$width" "$rows" strip.bmp
    case $where in
        top) convert strip.bmp "$source" -append BMP3:"uneven_$name.bmp" ;;
        gap12) convert "$source" -crop "${width}x${third}+0+0" +repage BMP3:a.bmp
               convert "$source" -crop "${width}x$((height - third))+0+$third" +repage BMP3:b.bmp
               convert a.bmp strip.bmp b.bmp -append BMP3:"uneven_$name.bmp" ;;
        gap23) convert "$source" -crop "${width}x$((2 * third))+0+0" +repage BMP3:a.bmp
               convert "$source" -crop "${width}x$((height - 2 * third))+0+$((2 * third))" +repage BMP3:b.bmp
               convert a.bmp strip.bmp b.bmp -append BMP3:"uneven_$name.bmp" ;;
    esac
}
uneven scan_coffee.bmp coffee_top6 top 6
uneven scan_coffee.bmp coffee_top20 top 20
uneven scan_coffee.bmp coffee_top60 top 60
uneven scan_coffee.bmp coffee_gap23_10 gap23 10
uneven scan_coffee.bmp coffee_gap23_40 gap23 40
uneven scan_astronaut.bmp astronaut_gap12_15 gap12 15
uneven scan_astronaut.bmp astronaut_gap12_50 gap12 50

# Photographs.
cp "$photos"/*.bmp .
for builtin in rose logo wizard granite netscape; do convert "$builtin:" BMP3:"photo_$builtin.bmp"; done
convert rose: -resize 800% BMP3:photo_rose_x8.bmp
convert granite: -resize 400% BMP3:photo_granite_x4.bmp
convert netscape: -resize 300% BMP3:photo_netscape_x3.bmp
convert coffee.bmp -rotate 90 BMP3:photo_coffee_turned.bmp
convert coffee.bmp -colorspace gray -type truecolor BMP3:photo_coffee_grey.bmp
convert astronaut.bmp -colorspace gray -type truecolor BMP3:photo_astronaut_grey.bmp
mv coffee.bmp photo_coffee.bmp
mv astronaut.bmp photo_astronaut.bmp

score() { sed -n "s/.*\"match_score\": {\"green\": \([-0-9.]*\), \"red\": \([-0-9.]*\),.*/\1 | \2/p"; }
echo "| input | green score | red score | warning |"
echo "|---|---|---|---|"
for input in scan_*.bmp uneven_*.bmp photo_*.bmp; do
    if "$tool" "$input" out.bmp --align --report > report.json 2> err.txt; then
        warned=no
        [ -s err.txt ] && warned=yes
        echo "| ${input%.bmp} | $(score < report.json) | $warned |"
    else
        echo "| ${input%.bmp} | - | - | error: $(sed -n 's/^Error: //p' err.txt) |"
    fi
done
