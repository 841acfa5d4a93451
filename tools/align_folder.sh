#!/usr/bin/env bash
# Aligns every scan of a folder with trichrome --align, on all cores (GNU parallel),
# optionally on several machines, and skips the scans already done.
#
#   tools/align_folder.sh [-j <jobs>] [-S <logins>] [-f <format>] [-o] <scans> <results>
#                         [<align options>]
#
# For a scan <scans>/<name>.<ext> (BMP, PNG, JPEG or TIFF) it writes into <results>:
#   <name>.bmp    the colour picture, trimmed (--trim) (<name>.<format> with -f)
#   <name>.overlay.png  with -o, the picture of what was found (--overlay)
#   <name>.json   the report of what was found (--report), written last: a scan
#                 counts as done once its report is there
#   <name>.log    what the run said on standard error (empty when all went well;
#                 the poor-match warning or the error otherwise)
#   joblog.tsv    one line per run, appended: exit status (7th column), run time, command
#
# <align options> are those of --align after --overlay, e.g. --subpixel 2 --gray-world.
# -o   also write each scan's overlay.
# -j   jobs at a time on each machine (parallel's --jobs; default: one per core).
# -f   format of the pictures by extension: bmp (default), png, tif or jpg.
# -S   machines to run on (parallel's --sshlogin, e.g. ":,alice@host2"; ":" is this
#      one); every machine needs trichrome and the folders at the same paths.
# TRICHROME names the program to run (default: trichrome from PATH).
set -euo pipefail

usage() {
    sed -n '2,23s/^# \{0,1\}//p' "$0" >&2
    exit 2
}

jobs=100%
logins=""
format=bmp
overlay=no
while getopts "j:S:f:oh" opt; do
    case $opt in
        j) jobs=$OPTARG ;;
        f) format=$OPTARG ;;
        o) overlay=yes ;;
        S) logins=$OPTARG ;;
        *) usage ;;
    esac
done
shift $((OPTIND - 1))
[ $# -ge 2 ] || usage
[ -d "$1" ] || { echo "align_folder: no folder $1" >&2; exit 2; }
scans=$(cd "$1" && pwd)
mkdir -p "$2"
results=$(cd "$2" && pwd)
shift 2
tool=${TRICHROME:-trichrome}
# Jobs may run elsewhere: every path they see is absolute.
case $tool in */*) tool=$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool") ;; esac
command -v parallel > /dev/null ||
    { echo "align_folder: GNU parallel is missing (Debian package parallel)" >&2; exit 2; }
command -v "$tool" > /dev/null || { echo "align_folder: cannot run $tool" >&2; exit 2; }

todo=()
done_before=0
shopt -s nullglob nocaseglob
for scan in "$scans"/*.{bmp,png,jpg,jpeg,tif,tiff}; do
    [ -f "$scan" ] || continue
    name=$(basename "${scan%.*}")
    if [ -s "$results/$name.json" ]; then
        done_before=$((done_before + 1))
    else
        todo+=("$scan")
    fi
done
shopt -u nullglob nocaseglob
echo "align_folder: ${#todo[@]} to align, $done_before done before"
[ ${#todo[@]} -gt 0 ] || exit 0

# One job: the report goes to a temporary name and takes its own only on success,
# so that a failed or interrupted run leaves the scan to be done again.
q() { [ $# -eq 0 ] || printf '%q ' "$@"; }
out=$(q "$results")
out=${out% }
drawn=""
[ "$overlay" = no ] || drawn="--overlay $out/{/.}.overlay.png "
job="if $(q "$tool"){} $out/{/.}.$(q "$format")--align --trim $drawn$(q "$@")--report > $out/{/.}.json.part \
2> $out/{/.}.log; then mv $out/{/.}.json.part $out/{/.}.json; \
else status=\$?; rm -f $out/{/.}.json.part; exit \$status; fi"

ssh=()
[ -z "$logins" ] || ssh=(--sshlogin "$logins")
# Its exit status counts the failed jobs; the reports tell the same, and more than 100.
printf '%s\0' "${todo[@]}" |
    parallel --null --jobs "$jobs" "${ssh[@]}" --joblog "+$results/joblog.tsv" "$job" || true

failed=0
warned=0
for scan in "${todo[@]}"; do
    name=$(basename "${scan%.*}")
    if [ ! -s "$results/$name.json" ]; then
        failed=$((failed + 1))
    elif [ -s "$results/$name.log" ]; then
        warned=$((warned + 1))
    fi
done
echo "align_folder: $((${#todo[@]} - failed)) aligned ($warned with a warning), $failed failed"
[ "$failed" -eq 0 ] || { echo "align_folder: see $results/joblog.tsv and the .log files" >&2; exit 1; }
