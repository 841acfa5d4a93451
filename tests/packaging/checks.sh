# shellcheck shell=sh
# The frame of the shell tests, sourced after `set -eu`: the build directory given as
# their one argument and the source tree, both absolute, a count of failed checks,
# and the verdict at the end.
# Usage: . "$(dirname "$0")/checks.sh"   ...   finish <kind> <what passed>

build=${1:?usage: $0 <build directory>}
# shellcheck disable=SC2034  # for the sourcing test
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$build" && pwd)

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

# Exits 1 when a check failed, saying how many of the kind; else says what passed.
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures $1 check(s) failed" >&2
        exit 1
    fi
    echo "$2: all checks passed"
}
