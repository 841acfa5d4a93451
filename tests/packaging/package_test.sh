#!/bin/sh
# Tries the Debian package out as a user would get it: checks its metadata and
# contents, has lintian check it against Debian's policy, unpacks it into a scratch
# root with dpkg -x and runs the installed program there.
# Usage: tests/packaging/package_test.sh <build directory>   (after `cpack -G DEB` in it)
set -eu

# shellcheck source=tests/packaging/checks.sh
. "$(dirname "$0")/checks.sh"
# expect_eq <what> <found> <expected>
expect_eq() {
    if [ "$2" = "$3" ]; then pass "$1"; else fail "$1: found '$2', expected '$3'"; fi
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "no project version in $build/CMakeCache.txt" >&2; exit 1; }
package_version="$version-1"
arch=$(dpkg --print-architecture)
deb="$build/trichrome_${package_version}_${arch}.deb"
[ -f "$deb" ] || { echo "no package $deb; run cpack -G DEB in $build" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/trichrome-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
root="$scratch/root"

# Metadata.
field() { dpkg-deb -f "$deb" "$1"; }
expect_eq "package name" "$(field Package)" trichrome
expect_eq "package version" "$(field Version)" "$package_version"
expect_eq "architecture" "$(field Architecture)" "$arch"
case "$(field Maintainer)" in
    "trichrome developers <"*@*">") pass "maintainer with an address" ;;
    *) fail "maintainer without an address: $(field Maintainer)" ;;
esac
depends=$(field Depends)
case "$depends" in
    *libc6*libstdc++6* | *libstdc++6*libc6*) pass "depends: $depends" ;;
    *) fail "Depends lacks the C or C++ runtime: $depends" ;;
esac
for library in libpng libjpeg libtiff python3-numpy; do
    case "$depends" in
        *"$library"*) pass "depends on $library" ;;
        *) fail "Depends lacks $library, which the program links: $depends" ;;
    esac
done
case "$depends" in
    *gtest* | *benchmark* | *opencv* | *clang*) fail "Depends names a development tool: $depends" ;;
esac
if [ -n "$(field Description)" ]; then pass "description"; else fail "no Description"; fi

# Contents: the program, its manual page, its completion, the Python module where
# Debian's python3 finds it, the Dask recipe and Debian's documents, nothing else.
python_module=trichrome$(/usr/bin/python3 -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort >"$scratch/files"
printf '%s\n' ./usr/bin/trichrome ./usr/share/bash-completion/completions/trichrome \
    ./usr/share/man/man1/trichrome.1.gz ./usr/share/doc/trichrome/copyright \
    ./usr/share/doc/trichrome/changelog.Debian.gz ./usr/share/lintian/overrides/trichrome \
    ./usr/bin/trichrome-align-dask ./usr/bin/trichrome-align-folder \
    "./usr/lib/python3/dist-packages/$python_module" |
    sort >"$scratch/expected"
if cmp -s "$scratch/files" "$scratch/expected"; then
    pass "package contents"
else
    fail "package contents differ (< expected, > found):"
    diff "$scratch/expected" "$scratch/files" | sed -n 's/^[<>]/  &/p' >&2 || true
fi
if dpkg-deb -c "$deb" | awk '$2 != "root/root" { bad = 1; print "  " $0 } END { exit bad }' >&2
then
    pass "files owned by root"
else
    fail "files not owned by root/root"
fi

# Debian's policy, as lintian knows it: no error, no warning.
if lintian --fail-on error,warning "$deb" >"$scratch/lintian" 2>&1; then
    pass "lintian"
else
    fail "lintian:"
    sed 's/^/  /' "$scratch/lintian" >&2
fi

dpkg -x "$deb" "$root"
doc="$root/usr/share/doc/trichrome"
if grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$doc/copyright" && grep -qx 'License: Expat' "$doc/copyright"; then
    pass "machine-readable copyright"
else
    fail "copyright file: $(head -n 3 "$doc/copyright")"
fi
expect_eq "changelog names the package version" \
    "$(gzip -dc "$doc/changelog.Debian.gz" | head -n 1)" \
    "trichrome ($package_version) unstable; urgency=medium"
program="$root/usr/bin/trichrome"

# The installed program.
expect_eq "--version" "$("$program" --version; echo "status $?")" "trichrome $version
status 0"
expect_eq "--help" "$("$program" --help | head -n 1)" \
    "Usage: $program <input_image_path> <output_image_path> PARAMS"
if readelf -d "$program" | grep -Eq 'RPATH|RUNPATH'; then
    fail "installed program carries a library search path"
else
    pass "no library search path"
fi

picture="$source_dir/tests/data/coffee.bmp"
if "$program" "$picture" "$scratch/blurred.bmp" --gaussian-separable 1.5 &&
    "$build/trichrome" "$picture" "$scratch/expected.bmp" --gaussian-separable 1.5 &&
    cmp -s "$scratch/blurred.bmp" "$scratch/expected.bmp"; then
    pass "installed program blurs like the built one"
else
    fail "blurring $picture with the installed program"
fi
status=0
"$program" "$scratch/missing.bmp" "$scratch/out.bmp" --unsharp 2>"$scratch/err" || status=$?
if [ "$status" = 1 ] && grep -qx "Error: Error reading file $scratch/missing.bmp" "$scratch/err" &&
    [ ! -e "$scratch/out.bmp" ]; then
    pass "error report"
else
    fail "missing input gave status $status and: $(cat "$scratch/err")"
fi

# The batch script: its usage, and a folder aligned by the program installed beside it
# when none is on PATH.
folder="$root/usr/bin/trichrome-align-folder"
expect_eq "trichrome-align-folder -h" "$("$folder" -h | head -n 1; echo "status $?")" \
    "Usage: trichrome-align-folder [-j <jobs>] [-S <logins>] [-f <format>] [-o] <scans> <results>
status 0"
expect_eq "Recommends" "$(field Recommends)" parallel
if command -v parallel >/dev/null 2>&1 && ! command -v trichrome >/dev/null 2>&1; then
    mkdir "$scratch/scans"
    cp "$source_dir/data/sample_scan.bmp" "$scratch/scans/"
    if "$folder" "$scratch/scans" "$scratch/colour" >"$scratch/folder.log" 2>&1 &&
        [ -s "$scratch/colour/sample_scan.json" ] && [ -s "$scratch/colour/sample_scan.bmp" ]; then
        pass "trichrome-align-folder aligns with the program beside it"
    else
        fail "trichrome-align-folder: $(cat "$scratch/folder.log")"
    fi
else
    echo "skipped: GNU parallel missing, or a trichrome on PATH"
fi

# The installed module gives the built program's pixels. The module's filters carry no
# resolution, so both start from a copy it wrote (the BMP default of 72 dpi), not from
# the 96 dpi photograph, whose resolution only the program would pass on.
if PYTHONPATH="$root/usr/lib/python3/dist-packages" /usr/bin/python3 -c '
import sys, trichrome
trichrome.write(sys.argv[2], trichrome.read(sys.argv[1]))
trichrome.write(sys.argv[3], trichrome.gaussian_separable(trichrome.read(sys.argv[2]), 1.5))
' "$picture" "$scratch/plain.bmp" "$scratch/module.bmp" &&
    "$build/trichrome" "$scratch/plain.bmp" "$scratch/plain-expected.bmp" --gaussian-separable 1.5 &&
    cmp -s "$scratch/module.bmp" "$scratch/plain-expected.bmp"; then
    pass "installed Python module blurs like the built program"
else
    fail "blurring $picture with the installed Python module"
fi

# The manual page, where man finds it.
page="$root/usr/share/man/man1/trichrome.1.gz"
if gzip -dc "$page" | grep -q "^\.TH TRICHROME 1 .*\"trichrome $version\""; then
    pass "manual page names version $version"
else
    fail "manual page lacks the version"
fi
if command -v man >/dev/null 2>&1; then
    found=$(MANPATH="$root/usr/share/man" man -w trichrome 2>/dev/null || true)
    expect_eq "man finds the page" "$found" "$page"
    if MANWIDTH=80 man -l "$page" 2>"$scratch/man-err" | grep -q -- '--gaussian-separable' &&
        [ ! -s "$scratch/man-err" ]; then
        pass "manual page renders"
    else
        fail "manual page rendering: $(cat "$scratch/man-err")"
    fi
else
    echo "skipped: man is not installed"
fi

# The bash completion: loaded by name, completes actions and --align options.
completion="$root/usr/share/bash-completion/completions/trichrome"
if command -v bash >/dev/null 2>&1; then
    got=$(bash -c '
        . "$1"
        complete -p trichrome
        ask() { COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _trichrome; echo "${COMPREPLY[*]}"; }
        ask trichrome in.bmp out.bmp --gaussian
        ask trichrome in.bmp out.bmp --align --subpixel 2 --
        ask trichrome in.bmp out.bmp --align --plates 1,2,3:4x5 --t
    ' sh "$completion" 2>&1)
    expected="complete -F _trichrome trichrome
--gaussian --gaussian-separable
--refine --8bit --gray-world --unsharp --autocontrast --report
--trim"
    expect_eq "bash completion" "$got" "$expected"
else
    echo "skipped: bash is not installed"
fi

finish package "package $deb"
