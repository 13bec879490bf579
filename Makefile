# The two commands a newcomer needs: `make sim` and `make test`. Each installs what
# is missing first (Debian packages) and builds what it runs.
JOBS ?= $(shell nproc)
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)
export CTEST_PARALLEL_LEVEL := $(JOBS)

.PHONY: sim test deps build release bench fuzz clean pictures

deps:
	@tools/install-deps

# The simulated board, live in this terminal (ARGS="--speed 5" and so on).
sim: release
	build/release/skyref-sim $(ARGS)

pictures: release
	tools/make-pictures

# Every test, under AddressSanitizer and UndefinedBehaviorSanitizer; then the
# tests that need the optimised simulator (tests/release); and the sketch
# compiled for the board's Cortex-M0+.
test: deps
	cmake --workflow --preset test
	cmake --workflow --preset release-test
	tools/check-arm-syntax
	tests/fuzz/run

build: deps
	cmake --preset dev
	cmake --build --preset dev

release: deps
	cmake --workflow --preset release

bench: release
	bench/run-all

# The fuzz targets for longer than `make test` gives them: 10 minutes each, four
# at once (FUZZ_SECONDS=3600 make fuzz for an hour). docs/reliability.md.
FUZZ_SECONDS ?= 600
fuzz: deps
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=4 tests/fuzz/run

clean:
	rm -rf build
