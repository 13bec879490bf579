# The two commands a newcomer needs: `make sim` and `make test`. Each installs what
# is missing first (Debian packages) and builds what it runs.
JOBS ?= $(shell nproc)
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)
export CTEST_PARALLEL_LEVEL := $(JOBS)

.PHONY: help sim web web-screenshot test deps build release bench fuzz clean pictures diagrams wires-pictures

# Plain `make` says what there is to make.
help:
	@echo "skyref: the firmware of a GPS-disciplined frequency source, and its simulated board"
	@echo ""
	@echo "  make sim        build and run the simulated board live in this terminal (80 x 24)"
	@echo "                  options go in ARGS: make sim ARGS=\"--speed 5 --fresh\""
	@echo "  make web        build and serve the board in your browser (http://127.0.0.1:8351/)"
	@echo "                  options go in ARGS: make web ARGS=\"--speed 5 --open\""
	@echo "  make web-screenshot  the README's picture of the browser board, from chromium"
	@echo "  make test       build and run every test (what CI runs; JOBS=6 for six at once)"
	@echo "  make build      the debug build with the sanitizers, in build/dev"
	@echo "  make release    the optimised build, in build/release (build/release/skyref-sim)"
	@echo "  make bench      the benchmarks (docs/performance.md)"
	@echo "  make fuzz       each fuzz target for 10 minutes (FUZZ_SECONDS=3600 for an hour)"
	@echo "  make pictures   the README's pictures, made again from the simulator"
	@echo "  make diagrams   the board diagram, rendered again from docs/board.dot"
	@echo "  make wires-pictures  the tour's start-up in PulseView, for docs/trace.md"
	@echo "  make deps       install the Debian packages that are missing"
	@echo "  make clean      remove build/"
	@echo "  make help       this list"

deps:
	@tools/install-deps

# The simulated board, live in this terminal (ARGS="--speed 5" and so on).
sim: release
	build/release/skyref-sim $(ARGS)

# The board in the browser, served on 127.0.0.1 (docs/web.md).
web: release
	build/release/skyref-sim web $(ARGS)

web-screenshot: release
	NODE_PATH=build/release/web-npm/node_modules node tools/web/screenshot.js build/release/skyref-sim docs/pictures/web.png

pictures: release
	tools/make-pictures

# The VCD of the tour's start-up in PulseView (under Xvfb), for docs/trace.md.
wires-pictures: release
	tools/install-deps --extra
	tools/make-wires-pictures

# The block diagram (docs/board.dot) rendered to docs/board.svg and docs/board.png;
# `make test` checks that the committed renderings match their source.
diagrams: deps
	tools/render-diagrams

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
