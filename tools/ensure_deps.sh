#!/bin/sh
# Installs the Debian packages a make target needs, or says how to.
# Usage: tools/ensure_deps.sh <purpose>...   (tool, build, python, fuzz, bench, docs, package, arm)
set -e

# build takes GNU parallel too: the tests run the batch recipe (tools/align_folder.sh);
# and Dask, for the tests of its recipe (tools/align_dask.py), with pytest for the module.
packages=""
for purpose in "$@"; do
    case "$purpose" in
        # The program and the Python module; build adds what the tests need.
        tool) packages="$packages cmake make g++ pkg-config libpng-dev libjpeg62-turbo-dev libtiff-dev python3-dev pybind11-dev python3-numpy" ;;
        build) packages="$packages cmake make g++ pkg-config libpng-dev libjpeg62-turbo-dev libtiff-dev libgtest-dev man-db groff-base parallel imagemagick python3-dev pybind11-dev python3-numpy python3-pytest python3-dask python3-distributed" ;;
        # The Python module (make python), for Debian's python3.
        python) packages="$packages cmake make g++ pkg-config libpng-dev libjpeg62-turbo-dev libtiff-dev python3-dev pybind11-dev python3-numpy" ;;
        fuzz) packages="$packages cmake make clang libclang-rt-14-dev llvm-14 libpng-dev libjpeg62-turbo-dev libtiff-dev" ;;
        bench) packages="$packages cmake make g++ pkg-config libbenchmark-dev libopencv-dev time python3-opencv python3-skimage" ;;
        docs) packages="$packages imagemagick" ;;
        package) packages="$packages cmake make g++ dpkg-dev man-db bash-completion lintian" ;;
        # The aarch64 cross build and its test run under qemu-user: the cross compiler and
        # the arm64 builds of the libraries (Debian's multiarch).
        arm) packages="$packages cmake make g++-aarch64-linux-gnu qemu-user libpng-dev:arm64 libjpeg62-turbo-dev:arm64 libtiff-dev:arm64 libgtest-dev:arm64" ;;
        *) echo "ensure_deps: unknown purpose $purpose" >&2; exit 2 ;;
    esac
done

missing=""
for p in $packages; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    case "$status" in
        *"install ok installed"*) ;;
        *) case " $missing " in *" $p "*) ;; *) missing="$missing $p" ;; esac ;;
    esac
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    echo "Installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    case "$missing" in
        *:arm64*) dpkg --print-foreign-architectures | grep -qx arm64 || dpkg --add-architecture arm64 ;;
    esac
    apt-get update -qq
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $missing
else
    echo "Missing packages:$missing" >&2
    echo "Install them with:  sudo apt-get install -y$missing" >&2
    exit 1
fi
