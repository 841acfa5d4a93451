#!/usr/bin/env bash
# Whole-process benchmark: trichrome against a small OpenCV program (bench/peer),
# job by job, from reading the BMP to writing the result, single thread.
#
#   bench/run_bench.sh [--write-doc] [--micro] [job...]
#
#   --write-doc  also put the table and the machine's description into
#                docs/performance.md (between its "bench:begin" and "bench:end" marks)
#   --micro      afterwards run the Google Benchmark of the hot functions
#   job...       only these jobs (default: all); see job_spec below for the names
#
# Environment: PAIRS (default 5) tool/peer pairs per job, run interleaved
# (tool, peer, tool, peer, ...); BUILD (default build-bench) the build directory.
#
# Absolute times move with the machine, so each claim is a ratio of runs taken side
# by side: per pair tool time / peer time, and the median of those ratios. Wall time
# and peak resident memory come from /usr/bin/time; the CPU ratio (user + system) is
# shown too, as it suffers less when other work shares the machine.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build-bench}
pairs=${PAIRS:-5}
work=$build/bench-work
doc=$root/docs/performance.md

write_doc=no
micro=no
selected=()
for arg in "$@"; do
    case "$arg" in
        --write-doc) write_doc=yes ;;
        --micro) micro=yes ;;
        -h | --help)
            sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'
            exit 0
            ;;
        -*) echo "run_bench: unknown option $arg" >&2; exit 2 ;;
        *) selected+=("$arg") ;;
    esac
done

all_jobs=(io gaussian gaussian-separable sobel-x unsharp custom5 resize-0.5 resize-2
    autocontrast gray-world canny align write-png write-tiff write-jpeg png tiff jpeg
    align-tiff16)
[ ${#selected[@]} -eq 0 ] && selected=("${all_jobs[@]}")

# A 5 x 5 sharpening kernel whose weights sum to 1, for both programs.
kernel5="-0.125,-0.125,-0.125,-0.125,-0.125;-0.125,0.25,0.25,0.25,-0.125;"
kernel5+="-0.125,0.25,1,0.25,-0.125;-0.125,0.25,0.25,0.25,-0.125;"
kernel5+="-0.125,-0.125,-0.125,-0.125,-0.125"

# Sets, for one job: label, input (photo or scan: the .bmp file; or a file name),
# output (its extension, default bmp), tool (command after <in> <out>, the word "io"
# meaning the I/O round-trip program), peer (job and arguments of the peer),
# opencv_ref (the OpenCV time the goal was set against) and target (our goal in s).
# Both programs pick the output's format by its extension. Labels are Markdown:
# their backquotes are literal.
# shellcheck disable=SC2016
job_spec() {
    output=bmp
    case "$1" in
        io) label="read + write the BMP only"; input=photo
            tool=(io); peer=(io); opencv_ref=0.10; target=0.10 ;;
        gaussian) label='`--gaussian 1.5` (full 9 x 9)'; input=photo
            tool=(--gaussian 1.5); peer=(gaussian 1.5); opencv_ref=0.36; target=0.36 ;;
        gaussian-separable) label='`--gaussian-separable 1.5`'; input=photo
            tool=(--gaussian-separable 1.5); peer=(gaussian-separable 1.5)
            opencv_ref=0.14; target=0.14 ;;
        sobel-x) label='`--sobel-x`'; input=photo
            tool=(--sobel-x); peer=(sobel-x); opencv_ref=0.12; target=0.12 ;;
        unsharp) label='`--unsharp`'; input=photo
            tool=(--unsharp); peer=(unsharp); opencv_ref=0.14; target=0.14 ;;
        custom5) label='`--custom` 5 x 5'; input=photo
            tool=(--custom "$kernel5"); peer=(custom "$kernel5"); opencv_ref=0.17; target=0.17 ;;
        resize-0.5) label='`--resize 0.5`'; input=photo
            tool=(--resize 0.5); peer=(resize 0.5); opencv_ref=0.07; target=0.07 ;;
        resize-2) label='`--resize 2`'; input=photo
            tool=(--resize 2); peer=(resize 2); opencv_ref=0.39; target=0.39 ;;
        autocontrast) label='`--autocontrast 0.1`'; input=photo
            tool=(--autocontrast 0.1); peer=(autocontrast 0.1); opencv_ref=0.18; target=0.18 ;;
        gray-world) label='`--gray-world`'; input=photo
            tool=(--gray-world); peer=(gray-world); opencv_ref=0.17; target=0.17 ;;
        canny) label='`--canny 50 100`'; input=photo
            tool=(--canny 50 100); peer=(canny 50 100); opencv_ref=0.21; target=0.21 ;;
        align) label='`--align`, scan 3200 x 8400'; input=scan
            tool=(--align); peer=(align); opencv_ref=2.2; target=1.5 ;;
        # The file-format jobs have no absolute goal: at most OpenCV's time for the
        # same format work, measured side by side (target ratio 1).
        write-png) label="read the BMP, write PNG"; input=photo; output=png
            tool=(io); peer=(io); opencv_ref=1; target=1 ;;
        write-tiff) label="read the BMP, write TIFF"; input=photo; output=tif
            tool=(io); peer=(io); opencv_ref=1; target=1 ;;
        write-jpeg) label="read the BMP, write JPEG"; input=photo; output=jpg
            tool=(io); peer=(io); opencv_ref=1; target=1 ;;
        png) label="read + write PNG"; input=photo.png; output=png
            tool=(io); peer=(io); opencv_ref=1; target=1 ;;
        tiff) label="read + write TIFF"; input=photo.tif; output=tif
            tool=(io); peer=(io); opencv_ref=1; target=1 ;;
        jpeg) label="read + write JPEG"; input=photo.jpg; output=jpg
            tool=(io); peer=(io); opencv_ref=1; target=1 ;;
        align-tiff16) label='`--align`, 16-bit TIFF scan 3700 x 9702 to PNG'
            input=scan16.tif; output=png
            tool=(--align); peer=(align); opencv_ref=1; target=1 ;;
        *) echo "run_bench: unknown job $1 (jobs: ${all_jobs[*]})" >&2; exit 2 ;;
    esac
}
for job in "${selected[@]}"; do job_spec "$job"; done  # reject unknown names early

# ---- dependencies and builds ------------------------------------------------------

"$root/tools/ensure_deps.sh" bench docs

echo "== building trichrome (Release) in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTRICHROME_BENCH=ON \
    -DTRICHROME_TESTS=OFF > /dev/null
cmake --build "$build" -j "${JOBS:-2}" --target trichrome io_roundtrip micro_bench make_scan \
    encoder_settings

echo "== building the OpenCV peer"
mkdir -p "$build/bench"
peer_bin=$build/bench/opencv_peer
# shellcheck disable=SC2046
g++ -std=c++17 -O2 -Wall -Wextra "$root/bench/peer/peer.cpp" -o "$peer_bin" \
    -Wl,--as-needed $(pkg-config --cflags --libs opencv4)

tool_bin=$build/trichrome
io_bin=$build/bench/io_roundtrip

# ---- inputs -----------------------------------------------------------------------

echo "== generating inputs in $work"
"$root/bench/make_inputs.sh" "$work" "$build/tools/make_scan" --formats
scan_cols=3200
scan_rows=8400
scan16_cols=3700
scan16_rows=9702

# ---- measuring --------------------------------------------------------------------

# Runs one command; prints "wall_s cpu_s peak_kb".
measure() {
    local start end user sys rss
    start=$(date +%s%N)
    if ! /usr/bin/time -f "%U %S %M" -o "$work/time.txt" "$@" \
        > "$work/stdout.txt" 2> "$work/stderr.txt"; then
        echo "run_bench: failed: $*" >&2
        cat "$work/stderr.txt" >&2
        exit 1
    fi
    end=$(date +%s%N)
    read -r user sys rss < <(tail -n 1 "$work/time.txt")
    awk -v w="$((end - start))" -v u="$user" -v s="$sys" -v m="$rss" \
        'BEGIN { printf "%.4f %.2f %d\n", w / 1e9, u + s, m }'
}

median() {  # of the numbers on standard input
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

load_before=$(cut -d ' ' -f 1-3 /proc/loadavg)
# One untimed run of each program first, so that neither pays for a cold cache.
"$io_bin" "$work/photo.bmp" "$work/out_tool.bmp"
"$peer_bin" io "$work/photo.bmp" "$work/out_peer.bmp"

results=$work/results.tsv
: > "$results"
for job in "${selected[@]}"; do
    job_spec "$job"
    case "$input" in
        *.*) in=$work/$input ;;
        *) in=$work/$input.bmp ;;
    esac
    if [ "${tool[0]}" = io ]; then
        tool_cmd=("$io_bin" "$in" "$work/out_tool.$output")
    else
        tool_cmd=("$tool_bin" "$in" "$work/out_tool.$output" "${tool[@]}")
    fi
    peer_cmd=("$peer_bin" "${peer[0]}" "$in" "$work/out_peer.$output" "${peer[@]:1}")
    : > "$work/pairs.txt"
    for ((i = 1; i <= pairs; i++)); do
        printf '\r== %-20s pair %d/%d' "$job" "$i" "$pairs" >&2
        a=$(measure "${tool_cmd[@]}")
        b=$(measure "${peer_cmd[@]}")
        echo "$a $b" >> "$work/pairs.txt"
    done
    printf '\r%60s\r' '' >&2
    # pairs.txt: tool wall, cpu, kb, peer wall, cpu, kb
    tw=$(awk '{print $1}' "$work/pairs.txt" | median)
    pw=$(awk '{print $4}' "$work/pairs.txt" | median)
    ratio=$(awk '{print $1 / $4}' "$work/pairs.txt" | median)
    cpu_ratio=$(awk '{print ($5 > 0 ? $2 / $5 : 0)}' "$work/pairs.txt" | median)
    tkb=$(awk '$3 > m { m = $3 } END { print m }' "$work/pairs.txt")
    pkb=$(awk '$6 > m { m = $6 } END { print m }' "$work/pairs.txt")
    target_ratio=$(awk -v t="$target" -v o="$opencv_ref" 'BEGIN { printf "%.2f", t / o }')
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$job" "$label" "$tw" "$pw" "$ratio" \
        "$cpu_ratio" "$tkb" "$pkb" "$target_ratio" >> "$results"
done
load_after=$(cut -d ' ' -f 1-3 /proc/loadavg)

# ---- report -----------------------------------------------------------------------

table() {
    echo "| job | trichrome s | OpenCV s | ratio (wall) | ratio (CPU) | trichrome peak MiB | OpenCV peak MiB | target ratio | met |"
    echo "|---|---:|---:|---:|---:|---:|---:|---:|:---:|"
    awk -F '\t' '{
        met = ($5 <= $9) ? "yes" : "no"
        printf "| %s | %.2f | %.2f | %.2f | %.2f | %.0f | %.0f | <= %.2f | %s |\n",
            $2, $3, $4, $5, $6, $7 / 1024, $8 / 1024, $9, met
    }' "$results"
    # The alignment goals also bound memory: at most 4 times the loaded scan, an
    # Image of 12 bytes (three ints) per pixel.
    awk -F '\t' -v r="$scan_rows" -v c="$scan_cols" -v r16="$scan16_rows" -v c16="$scan16_cols" '
        $1 == "align" || $1 == "align-tiff16" {
            rows = $1 == "align" ? r : r16
            cols = $1 == "align" ? c : c16
            loaded = rows * cols * 12 / 1048576
            printf "\nAlignment memory (%s): trichrome peak %.0f MiB against a limit of 4 x the loaded scan (%d x %d pixels x 12 bytes = %.0f MiB) = %.0f MiB: %s.\n",
                $1, $7 / 1024, cols, rows, loaded, 4 * loaded, ($7 / 1024 <= 4 * loaded) ? "met" : "not met"
        }' "$results"
}

machine() {
    local cpu cores mem os cxx cv
    cpu=$(lscpu | sed -n 's/^Model name: *//p' | head -n 1)
    cores=$(nproc)
    mem=$(awk '/^MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)
    # shellcheck source=/dev/null
    os=$(. /etc/os-release && echo "$PRETTY_NAME")
    cxx=$(g++ --version | head -n 1)
    cv=$(pkg-config --modversion opencv4)
    echo "- CPU: $cpu, $cores cores available"
    echo "- Memory: $mem"
    echo "- System: $os, kernel $(uname -r)"
    echo "- Compiler: $cxx (trichrome: CMake Release; peer: -O2)"
    echo "- OpenCV: $cv (Debian package), cv::setNumThreads(1)"
    echo "- Date: $(date -u '+%Y-%m-%d %H:%M UTC'); $pairs pairs per job"
    echo "- Load average (1, 5, 15 min) before: $load_before; after: $load_after"
}

echo
machine
echo
table

if [ "$write_doc" = yes ]; then
    section=$work/section.md
    {
        echo "<!-- bench:begin (written by bench/run_bench.sh --write-doc) -->"
        echo "Machine:"
        echo
        machine
        echo
        table
        echo "<!-- bench:end -->"
    } > "$section"
    if [ -f "$doc" ] && grep -q '<!-- bench:begin' "$doc" && grep -q '<!-- bench:end' "$doc"; then
        awk -v section="$section" '
            /<!-- bench:begin/ { while ((getline line < section) > 0) print line; skip = 1; next }
            /<!-- bench:end/ { skip = 0; next }
            !skip { print }' "$doc" > "$doc.tmp"
        mv "$doc.tmp" "$doc"
    else
        { [ -f "$doc" ] && { cat "$doc"; echo; }; cat "$section"; } > "$doc.tmp"
        mv "$doc.tmp" "$doc"
    fi
    echo
    echo "Table written to $doc"
fi

if [ "$micro" = yes ]; then
    echo
    echo "== micro benchmarks"
    "$build/bench/micro_bench"
fi
