#!/usr/bin/env bash
# Checks that every action gives, byte for byte, the output of the plain reference
# loops on the full-size inputs (the 12-megapixel photo and the 3200 x 8400 scan of
# bench/make_inputs.sh), against the checksum list bench/output_checksums.txt.
#
#   bench/check_outputs.sh [--record] <build directory>
#
#   --record  remake the list: run each line through tests/reference_run.cpp (the
#             reference loops, slow: about half an hour) and write the checksums of
#             the inputs and the outputs; then check the tool against it as usual.
#
# Each line of the list: sha256, the input, and the arguments of the action (none for
# the checksum of the input itself, which catches a change of ImageMagick's enlarging).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
list=$root/bench/output_checksums.txt
record=no
if [ "${1:-}" = --record ]; then
    record=yes
    shift
fi
build=$(cd "${1:?usage: check_outputs.sh [--record] <build directory>}" && pwd)
work=$build/outputs-work

"$root/tools/ensure_deps.sh" build docs
cmake --build "$build" -j "${JOBS:-2}" --target trichrome make_scan reference_run > /dev/null
"$root/bench/make_inputs.sh" "$work" "$build/tools/make_scan"

sum() { sha256sum "$1" | cut -d ' ' -f 1; }

if [ "$record" = yes ]; then
    new=$work/output_checksums.txt
    grep '^#' "$list" > "$new"
    grep -v '^#' "$list" | while read -r _ input args; do
        if [ -z "$args" ]; then
            echo "$(sum "$work/$input.bmp")  $input" >> "$new"
            continue
        fi
        echo "== reference: $input $args" >&2
        # shellcheck disable=SC2086
        "$build/tests/reference_run" "$work/$input.bmp" "$work/ref.bmp" $args
        echo "$(sum "$work/ref.bmp")  $input $args" >> "$new"
    done
    mv "$new" "$list"
fi

failed=0
while read -r expected input args; do
    if [ -z "$args" ]; then
        if [ "$(sum "$work/$input.bmp")" != "$expected" ]; then
            echo "check_outputs: the generated $input.bmp is not the recorded one" \
                "(another ImageMagick?); remake the list with --record" >&2
            exit 1
        fi
        continue
    fi
    # shellcheck disable=SC2086
    "$build/trichrome" "$work/$input.bmp" "$work/out.bmp" $args
    if [ "$(sum "$work/out.bmp")" = "$expected" ]; then
        echo "same   $input $args"
    else
        echo "DIFFERS $input $args"
        failed=1
    fi
done < <(grep -v '^#' "$list")
rm -f "$work/out.bmp" "$work/ref.bmp"
exit "$failed"
