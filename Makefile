# Entry points for people and CI. CMake does the building.
BUILD ?= build
JOBS ?= 2
SAMPLE ?= data/sample_scan.bmp
RESULT ?= out/sample_aligned.bmp
FUZZ_SECONDS ?= 60

.PHONY: all build test run sanitize sanitize-test fuzz bench clean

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

sanitize-test:
	@tools/ensure_deps.sh build
	cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRICHROME_SANITIZE=ON
	cmake --build $(BUILD)-sanitize -j $(JOBS)
	cd $(BUILD)-sanitize && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-fuzz $(BUILD)-bench out
