#!/bin/sh
# make install, make package and make uninstall leave each other alone: uninstall
# removes exactly what the last install placed, whatever was installed, built or
# packaged before or since.
# Usage: tests/packaging/install_test.sh <build directory>   (one that `make package` has used)
set -eu

# shellcheck source=tests/packaging/checks.sh
. "$(dirname "$0")/checks.sh"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/trichrome-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
run_make() { make -s -C "$source_dir" BUILD="$build" "$@" >"$scratch/make.log" 2>&1; }
files_under() { (cd "$1" && find . ! -type d | sort); }

# The Python module goes where Debian's python3 looks under a prefix other than /usr.
python_dir=$(/usr/bin/python3 -c 'import sys; print("python%d.%d" % sys.version_info[:2])')
python_module=trichrome$(/usr/bin/python3 -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')
expected=$(printf '%s\n' ./bin/trichrome ./bin/trichrome-align-dask ./bin/trichrome-align-folder \
    ./share/bash-completion/completions/trichrome ./share/man/man1/trichrome.1.gz \
    "./lib/$python_dir/dist-packages/$python_module" | sort)

# Two installs; the package is built after them and rewrites cmake's own manifest.
run_make install PREFIX="$scratch/first"
run_make install PREFIX="$scratch/second"
echo "something of the user's" >"$scratch/second/bin/other"
run_make package
if [ "$(files_under "$scratch/first")" = "$expected" ]; then
    pass "install places the program, its manual page and completion, the scripts, the module"
else
    fail "install placed: $(files_under "$scratch/first")"
fi

run_make uninstall
if [ "$(files_under "$scratch/second")" = "./bin/other" ]; then
    pass "uninstall removes what the last install placed, and nothing else there"
else
    fail "after uninstall, the last install's prefix holds: $(files_under "$scratch/second")"
fi
if [ "$(files_under "$scratch/first")" = "$expected" ]; then
    pass "an earlier install is left alone"
else
    fail "after uninstall, the earlier install holds: $(files_under "$scratch/first")"
fi
if run_make uninstall; then
    fail "a second uninstall claims to have removed something"
elif grep -q "Nothing installed" "$scratch/make.log"; then
    pass "a second uninstall has nothing to remove"
else
    fail "a second uninstall: $(cat "$scratch/make.log")"
fi

finish install "install, package and uninstall"
