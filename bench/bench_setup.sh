# shellcheck shell=bash
# Shared set-up of the whole-command benchmarks (align_bench.sh, canny_bench.sh,
# refine_bench.sh, ecc_bench.sh), sourced by them:
#
#   . "$(dirname "$0")/bench_setup.sh" <work folder name> <build targets...>
#
# Installs what the benchmarks use, builds the targets in Release into $BUILD (default
# build-bench), and sets root, build, runs ($RUNS, default 3) and work (the folder, made).
# timed <label> <command...> runs the command under /usr/bin/time and prints one line
# of wall time, CPU time and peak resident memory after the label; the command's
# standard output goes to the file $out when that is set, else where the script's goes.

# shellcheck disable=SC2034  # used by the scripts that source this
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build-bench}
runs=${RUNS:-3}
work=$build/$1
shift

"$root/tools/ensure_deps.sh" build docs
[ -x /usr/bin/time ] || "$root/tools/ensure_deps.sh" bench

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTRICHROME_TESTS=OFF > /dev/null
for target in "$@"; do
    cmake --build "$build" -j "${JOBS:-2}" --target "$target" > /dev/null
done
mkdir -p "$work"

timed() {
    local label=$1 wall user sys peak
    shift
    /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" > "${out:-/dev/stdout}"
    read -r wall user sys peak < "$work/time.txt"
    awk -v o="$label" -v w="$wall" -v u="$user" -v s="$sys" -v m="$peak" 'BEGIN {
        printf "%s: wall %.2f s, cpu %.2f s, peak memory %.0f MiB\n", o, w, u + s, m / 1024 }'
}
