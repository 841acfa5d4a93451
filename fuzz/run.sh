#!/bin/sh
# Runs every fuzz target for a bounded time, one after the other.
# Usage: fuzz/run.sh <build dir> <seconds per target> [target...]
# Seeds come from fuzz/corpus/<target>; what the run adds goes to
# <build dir>/corpus/<target>, crash reproducers to <build dir>/artifacts.
# With 0 seconds, every seed is run once instead (a replay, no fuzzing).
set -e
build=$1
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
# The public test images of the decoding libraries seed the decoders too.
peers="$here/../tests/data/peers"
[ $# -gt 0 ] || set -- bmp decode kernel cli

# Symbolised stack traces in reports.
if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ] && [ -x /usr/lib/llvm-14/bin/llvm-symbolizer ]; then
    export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
fi

mkdir -p "$build/artifacts"
status=0
for target in "$@"; do
    case "$target" in
        bmp) options="-max_len=16384" ;;
        # Large enough for every seed whole, so mutations reach the tails of TIFF strips.
        decode) options="-max_len=262144" ;;
        kernel) options="-max_len=512" ;;
        cli) options="-max_len=128 -dict=$here/cli.dict" ;;
        *) echo "run.sh: unknown target $target" >&2; exit 2 ;;
    esac
    if [ "$seconds" = 0 ]; then
        echo "== fuzz_$target: replaying its seeds"
        extra=
        [ "$target" = decode ] && extra=$(ls -d "$peers"/* | grep -v -e expected.txt -e README.md)
        # shellcheck disable=SC2086
        "$build/fuzz_$target" -timeout=10 -rss_limit_mb=2048 $options \
            "$here/corpus/$target"/* $extra || status=1
        continue
    fi
    mkdir -p "$build/corpus/$target"
    echo "== fuzz_$target for ${seconds}s"
    seeds="$here/corpus/$target"
    [ "$target" = decode ] && seeds="$seeds $peers"
    # shellcheck disable=SC2086
    "$build/fuzz_$target" "$build/corpus/$target" $seeds \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$target-" $options || status=1
done
exit $status
