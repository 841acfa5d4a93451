#!/bin/bash
# Aligns every scan of a folder with trichrome --align, on all cores (GNU parallel),
# optionally on several machines, and skips the scans already done the same way.
# Installed as trichrome-align-folder; docs/batch.md tells the rest.
set -euo pipefail

me=${0##*/}

usage() {
    cat <<EOF
Usage: $me [-j <jobs>] [-S <logins>] [-f <format>] [-o] <scans> <results>
         [<align options>]

For a scan <scans>/<name>.<ext> (BMP, PNG, JPEG or TIFF) it writes into <results>:
  <name>.bmp    the colour picture, trimmed (--trim) (<name>.<format> with -f)
  <name>.overlay.png  with -o, the picture of what was found (--overlay)
  <name>.json   the report of what was found (--report)
  <name>.done   the options it was aligned with (-f, -o, <align options>), written
                last: a scan counts as done once its .done holds this run's options
  <name>.log    what the run said on standard error (empty when all went well;
                the poor-match warning or the error otherwise)
  joblog.tsv    one line per run, appended: exit status (7th column), run time, command

<align options> are those of --align after --overlay, e.g. --subpixel 2 --gray-world.
-o   also write each scan's overlay.
-j   jobs at a time on each machine (parallel's --jobs; default: one per core).
-f   format of the pictures by extension: bmp (default), png, tif or jpg.
-S   machines to run on (parallel's --sshlogin, e.g. ":,alice@host2"; ":" is this
     one); every machine needs trichrome and the folders at the same paths.
-h   this text.
A progress bar is shown when standard error is a terminal.
TRICHROME names the program to run (default: trichrome from PATH, else the one
beside this script).
EOF
}

jobs=100%
logins=""
format=bmp
overlay=no
while getopts ":j:S:f:oh" opt; do
    case $opt in
        j) jobs=$OPTARG ;;
        f) format=$OPTARG ;;
        o) overlay=yes ;;
        S) logins=$OPTARG ;;
        h) usage; exit 0 ;;
        :) echo "$me: -$OPTARG needs a value" >&2; usage >&2; exit 2 ;;
        *) echo "$me: unknown option -$OPTARG" >&2; usage >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -ge 2 ] || { usage >&2; exit 2; }
[ -d "$1" ] || { echo "$me: no folder $1" >&2; exit 2; }
scans=$(cd "$1" && pwd)
mkdir -p "$2"
results=$(cd "$2" && pwd)
shift 2

# The program: TRICHROME, else trichrome from PATH, else the one installed beside this
# script (or, in the source tree, the one `make` builds).
here=$(cd "$(dirname "$0")" && pwd)
if [ -n "${TRICHROME:-}" ]; then
    tool=$TRICHROME
elif command -v trichrome > /dev/null; then
    tool=trichrome
elif [ -x "$here/trichrome" ]; then
    tool=$here/trichrome
else
    tool=$here/../build/trichrome
fi
# Jobs may run elsewhere: every path they see is absolute.
case $tool in */*) tool=$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool") ;; esac
command -v parallel > /dev/null ||
    { echo "$me: GNU parallel is missing (Debian package parallel)" >&2; exit 2; }
command -v "$tool" > /dev/null || { echo "$me: cannot run $tool" >&2; exit 2; }

q() { [ $# -eq 0 ] || printf '%q ' "$@"; }
# What a scan's result depends on besides the scan: its format and the options. A scan
# whose .done holds another key is aligned again.
key="-f $format"
[ "$overlay" = no ] || key="$key -o"
[ $# -eq 0 ] || key="$key $(q "$@")"
key=${key% }

todo=()
done_before=0
shopt -s nullglob nocaseglob
for scan in "$scans"/*.{bmp,png,jpg,jpeg,tif,tiff}; do
    [ -f "$scan" ] || continue
    name=$(basename "${scan%.*}")
    if [ -s "$results/$name.json" ] && [ -f "$results/$name.done" ] &&
        [ "$(cat "$results/$name.done")" = "$key" ]; then
        done_before=$((done_before + 1))
    else
        todo+=("$scan")
    fi
done
shopt -u nullglob nocaseglob
echo "$me: ${#todo[@]} to align, $done_before done before"
[ ${#todo[@]} -gt 0 ] || exit 0

# One job: the report goes to a temporary name and takes its own only on success, and
# the key is written last, so that a failed or interrupted run leaves the scan to be
# done again.
out=$(q "$results")
out=${out% }
drawn=""
[ "$overlay" = no ] || drawn="--overlay $out/{/.}.overlay.png "
job="rm -f $out/{/.}.done; if $(q "$tool"){} $out/{/.}.$(q "$format")--align --trim \
$drawn$(q "$@")--report > $out/{/.}.json.part 2> $out/{/.}.log; then \
mv $out/{/.}.json.part $out/{/.}.json && printf '%s\\n' $(q "$key")> $out/{/.}.done; \
else status=\$?; rm -f $out/{/.}.json.part; exit \$status; fi"

ssh=()
[ -z "$logins" ] || ssh=(--sshlogin "$logins")
bar=()
[ ! -t 2 ] || bar=(--bar)

# Ctrl-C or kill: parallel stops its jobs, and what they left half-written goes.
parallel_pid=""
stop() {
    trap '' INT TERM
    [ -z "$parallel_pid" ] || kill -TERM "$parallel_pid" 2> /dev/null || true
    [ -z "$parallel_pid" ] || wait "$parallel_pid" 2> /dev/null || true
    for scan in "${todo[@]}"; do
        rm -f "$results/$(basename "${scan%.*}").json.part"
    done
    echo "$me: stopped" >&2
    exit "$1"
}
trap 'stop 130' INT
trap 'stop 143' TERM

# Its exit status counts the failed jobs; the reports tell the same, and more than 100.
# It runs in the background so that a signal reaches the trap at once.
printf '%s\0' "${todo[@]}" |
    parallel --will-cite --null --jobs "$jobs" "${ssh[@]}" "${bar[@]}" \
        --joblog "+$results/joblog.tsv" "$job" &
parallel_pid=$!
wait "$parallel_pid" || true
parallel_pid=""
trap - INT TERM

failed=0
warned=0
for scan in "${todo[@]}"; do
    name=$(basename "${scan%.*}")
    if [ ! -f "$results/$name.done" ]; then
        failed=$((failed + 1))
    elif [ -s "$results/$name.log" ]; then
        warned=$((warned + 1))
    fi
done
echo "$me: $((${#todo[@]} - failed)) aligned ($warned with a warning), $failed failed"
[ "$failed" -eq 0 ] || { echo "$me: see $results/joblog.tsv and the .log files" >&2; exit 1; }
