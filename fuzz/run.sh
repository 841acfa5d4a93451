#!/bin/sh
# Runs every fuzz target for a bounded time, one after the other.
# Usage: fuzz/run.sh <build dir> <seconds per target> [target...]
# Seeds come from fuzz/corpus/<target>; what the run adds goes to
# <build dir>/corpus/<target>, crash reproducers to <build dir>/artifacts.
# decode-png, decode-jpeg and decode-tiff run fuzz_decode on that one format
# (FUZZ_FORMAT), from the same seeds, with a corpus of their own.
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
    binary=fuzz_$target
    seeds="$here/corpus/$target"
    case "$target" in
        decode-png|decode-jpeg|decode-tiff)
            binary=fuzz_decode
            seeds="$here/corpus/decode"
            export FUZZ_FORMAT="${target#decode-}" ;;
        *) unset FUZZ_FORMAT ;;
    esac
    case "$target" in
        bmp) options="-max_len=16384" ;;
        # Large enough for every seed whole, so mutations reach the tails of TIFF strips.
        decode|decode-png|decode-jpeg|decode-tiff) options="-max_len=262144" ;;
        kernel) options="-max_len=512" ;;
        cli) options="-max_len=128 -dict=$here/cli.dict" ;;
        *) echo "run.sh: unknown target $target" >&2; exit 2 ;;
    esac
    if [ "$seconds" = 0 ]; then
        echo "== fuzz_$target: replaying its seeds"
        extra=
        [ "$binary" = fuzz_decode ] && extra=$(ls -d "$peers"/* | grep -v -e expected.txt -e README.md)
        # shellcheck disable=SC2086
        "$build/$binary" -timeout=10 -rss_limit_mb=2048 $options "$seeds"/* $extra || status=1
        continue
    fi
    mkdir -p "$build/corpus/$target"
    echo "== $target for ${seconds}s"
    [ "$binary" = fuzz_decode ] && seeds="$seeds $peers"
    # shellcheck disable=SC2086
    "$build/$binary" "$build/corpus/$target" $seeds \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$target-" $options || status=1
done
exit $status
