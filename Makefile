# Entry points for people and CI. CMake does the building.
BUILD ?= build
JOBS ?= 2
SAMPLE ?= data/sample_scan.bmp
RESULT ?= out/sample_aligned.bmp
FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local
# WERROR=ON (as CI builds): warnings, shadowed names included, fail the build.
WERROR ?= OFF
CMAKE_OPTIONS = -DTRICHROME_WERROR=$(WERROR)

.PHONY: all build tool python test run sanitize-test fuzz fuzz-build fuzz-replay bench clean install \
	uninstall package package-test check-outputs format format-check arm-test

all: build

# Everything: the program, the tests and the helper tools.
build:
	@tools/ensure_deps.sh build
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTRICHROME_TESTS=ON -DTRICHROME_PYTHON=ON \
		$(CMAKE_OPTIONS)
	cmake --build $(BUILD) -j $(JOBS)

# What a user gets: the program, its manual page and its completion, the Python module
# and its Dask recipe. A fresh build directory is set up without the tests, so GoogleTest
# is neither needed nor built; one set up by `make build` keeps its settings.
tool:
	@tools/ensure_deps.sh tool
	@test -f $(BUILD)/CMakeCache.txt || \
		cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTRICHROME_TESTS=OFF
	cmake $(BUILD) -DTRICHROME_PYTHON=ON
	cmake --build $(BUILD) -j $(JOBS) --target trichrome trichrome_manpage trichrome_python

# The Python module alone (import trichrome): $(BUILD)/python/trichrome.*.so, for
# Debian's python3 (PYTHONPATH=$(BUILD)/python /usr/bin/python3 -c 'import trichrome').
python:
	@tools/ensure_deps.sh python
	@test -f $(BUILD)/CMakeCache.txt || \
		cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTRICHROME_TESTS=OFF
	cmake $(BUILD) -DTRICHROME_PYTHON=ON
	cmake --build $(BUILD) -j $(JOBS) --target trichrome_python

# Builds everything and runs every test.
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The main job: aligns the bundled sample scan.
run: tool
	@mkdir -p $(dir $(RESULT))
	$(BUILD)/trichrome $(SAMPLE) $(RESULT) --align
	@echo "Aligned colour picture written to $(RESULT)"

# Every action on the full-size photo and scan, byte for byte against the checksums of
# the reference loops' outputs in bench/output_checksums.txt.
check-outputs: build
	bench/check_outputs.sh $(BUILD)

sanitize-test:
	@tools/ensure_deps.sh build
	cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRICHROME_SANITIZE=ON \
		$(CMAKE_OPTIONS)
	cmake --build $(BUILD)-sanitize -j $(JOBS)
	cd $(BUILD)-sanitize && ctest --output-on-failure -j $(JOBS)

# The whole test suite built for 64-bit ARM (aarch64) with Debian's cross compiler and
# run under qemu-user: the same reference loops and recorded values as on x86-64, so
# the results are the same bit for bit.
arm-test:
	@tools/ensure_deps.sh arm
	cmake -S . -B $(BUILD)-arm -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
		-DCMAKE_BUILD_TYPE=Release -DTRICHROME_TESTS=ON $(CMAKE_OPTIONS)
	cmake --build $(BUILD)-arm -j $(JOBS)
	cd $(BUILD)-arm && ctest --output-on-failure -j $(JOBS)

# Installs the program, its manual page and its bash completion under PREFIX
# (DESTDIR=... stages the files elsewhere, as usual). The list of installed files is
# kept in INSTALLED, which nothing else writes (cmake's own manifest is rewritten by
# every install, cpack's included), for uninstall.
INSTALLED = $(BUILD)/installed_files.txt
install: tool
	cmake --install $(BUILD) --prefix $(PREFIX) --component runtime
	cp $(BUILD)/install_manifest_runtime.txt $(INSTALLED)

# Removes exactly the files the last install put in place.
uninstall:
	@test -f $(INSTALLED) || { echo "Nothing installed from $(BUILD)" >&2; exit 1; }
	xargs -d '\n' rm -fv < $(INSTALLED)
	rm -f $(INSTALLED)

# Builds the Debian package trichrome_<version>-<release>_<arch>.deb in $(BUILD).
package: tool
	@tools/ensure_deps.sh package
	cd $(BUILD) && cpack -G DEB

# Builds the package, checks it with lintian and tries it out unpacked in a scratch
# directory; then checks that install, package and uninstall leave each other alone.
package-test: package
	tests/packaging/package_test.sh $(BUILD)
	tests/packaging/install_test.sh $(BUILD)

# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS.
fuzz: fuzz-build
	fuzz/run.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

# Runs every input of the seed corpora once through the sanitizer build: seconds, not
# a fuzzing run.
fuzz-replay: fuzz-build
	fuzz/run.sh $(BUILD)-fuzz 0

fuzz-build:
	@tools/ensure_deps.sh fuzz
	CC=clang CXX=clang++ cmake -S fuzz -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD)-fuzz -j $(JOBS)

# Every C++ file, tests and tools included, against .clang-format (also a test of
# `make test`); `make format` rewrites what differs.
format-check:
	tools/check_format.sh

format:
	find src include tests tools bench fuzz python -type f \( -name '*.cpp' -o -name '*.h' -o \
		-name '*.hpp' \) -print0 | xargs -0 clang-format -i

# Whole-process benchmark of the tool against an OpenCV peer, job by job (PAIRS=5
# pairs each); BENCH_ARGS=--write-doc also updates docs/performance.md.
bench:
	BUILD=$(abspath $(BUILD))-bench bench/run_bench.sh $(BENCH_ARGS)

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-fuzz $(BUILD)-bench $(BUILD)-arm out
