#!/bin/sh
# Checks every C++ file of the tree (src, include, tests, tools, bench, fuzz, python)
# against .clang-format and names each file that differs; `make format` rewrites them.
# Usage: tools/check_format.sh [clang-format]    (exit 77: no clang-format to check with)
here=$(cd "$(dirname "$0")/.." && pwd)
format=${1:-clang-format}
command -v "$format" >/dev/null 2>&1 || { echo "check_format: $format not found" >&2; exit 77; }
cd "$here" || exit 2
report=$(find src include tests tools bench fuzz python -type f \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -print0 |
    xargs -0 "$format" --dry-run 2>&1) || { echo "$report" >&2; exit 2; }
[ -z "$report" ] && exit 0
echo "$report" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: .*/not formatted: \1/p' | sort -u
echo "Run 'make format' to format them." >&2
exit 1
