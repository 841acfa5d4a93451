# Entry points for people and CI. CMake does the building.
BUILD ?= build
JOBS ?= 2
SAMPLE ?= data/sample_scan.bmp
RESULT ?= out/sample_aligned.bmp
FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local

.PHONY: all build test run sanitize sanitize-test fuzz bench clean install uninstall package \
	package-test check-outputs

all: build

build:
	@tools/ensure_deps.sh build
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

# Builds everything and runs every test.
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The main job: aligns the bundled sample scan.
run: build
	@mkdir -p $(dir $(RESULT))
	$(BUILD)/trichrome $(SAMPLE) $(RESULT) --align
	@echo "Aligned colour picture written to $(RESULT)"

# Every action on the full-size photo and scan, byte for byte against the checksums of
# the reference loops' outputs in bench/output_checksums.txt.
check-outputs: build
	bench/check_outputs.sh $(BUILD)

sanitize-test:
	@tools/ensure_deps.sh build
	cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRICHROME_SANITIZE=ON
	cmake --build $(BUILD)-sanitize -j $(JOBS)
	cd $(BUILD)-sanitize && ctest --output-on-failure -j $(JOBS)

# Installs the program, its manual page and its bash completion under PREFIX
# (DESTDIR=... stages the files elsewhere, as usual).
install: build
	cmake --install $(BUILD) --prefix $(PREFIX) --component runtime

# Removes what the last install put in place.
uninstall:
	@test -f $(BUILD)/install_manifest_runtime.txt || \
		{ echo "Nothing installed from $(BUILD)" >&2; exit 1; }
	xargs -d '\n' rm -fv < $(BUILD)/install_manifest_runtime.txt

# Builds the Debian package trichrome_<version>_<arch>.deb in $(BUILD).
package: build
	@tools/ensure_deps.sh package
	cd $(BUILD) && cpack -G DEB

# Builds the package and tries it out unpacked in a scratch directory.
package-test: package
	tests/package_test.sh $(BUILD)

# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS.
fuzz:
	@tools/ensure_deps.sh fuzz
	CC=clang CXX=clang++ cmake -S fuzz -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD)-fuzz -j $(JOBS)
	fuzz/run.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

# Whole-process benchmark of the tool against an OpenCV peer, job by job (PAIRS=5
# pairs each); BENCH_ARGS=--write-doc also updates docs/performance.md.
bench:
	BUILD=$(abspath $(BUILD))-bench bench/run_bench.sh $(BENCH_ARGS)

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-fuzz $(BUILD)-bench out
