# The two commands a newcomer needs: `make sim` and `make test`. Each installs what
# is missing first (Debian packages) and builds what it runs.
JOBS ?= $(shell nproc)
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)
export CTEST_PARALLEL_LEVEL := $(JOBS)

.PHONY: sim test deps build release bench clean pictures

deps:
	@tools/install-deps

# The simulated board, live in this terminal (ARGS="--speed 5" and so on).
sim: release
	build/release/skyref-sim $(ARGS)

pictures: release
	tools/make-pictures

# Every test, under AddressSanitizer and UndefinedBehaviorSanitizer, and the
# sketch compiled for the board's Cortex-M0+.
test: deps
	cmake --workflow --preset test
	tools/check-arm-syntax

build: deps
	cmake --preset dev
	cmake --build --preset dev

release: deps
	cmake --workflow --preset release

bench: release
	bench/run-all

clean:
	rm -rf build
