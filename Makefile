# The two commands of the README: `make demo` and `make test`.
JOBS ?= $(shell nproc)
# Tests wait for the disk and for the programs they start: one more at a time
# than there are cores keeps the cores busy.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) + 1 )))
PREFIX ?= /usr/local
FUZZ_SECONDS ?= 40

.PHONY: all bootstrap build demo install bench screenshots test test-plain sanitized test-sanitized fuzz \
  test-full clean

all: build

bootstrap:
	@scripts/bootstrap

build: bootstrap
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	scripts/timed build cmake --build build -j$(JOBS)

# Only the programs, their libraries and the demo's two tools.
demo: bootstrap
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build build -j$(JOBS) --target demo_programs
	scripts/demo build

# The programs alone, optimised, installed without debugging information:
#   make install PREFIX=/usr/local
install:
	cmake -S . -B build-install -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLIX_TESTS=OFF \
	  -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	cmake --build build-install -j$(JOBS)
	cmake --install build-install

# plx32 against crashmail on the same packets; not part of `make test`.
bench: build
	scripts/bench --build build

# Every window in each state under Xvfb, at 100% and 200%; not part of `make test`.
screenshots: build
	scripts/screenshots build

# Each stage says how long it took ("stage NAME: S s"). One tree is built, with
# clang and ASan+UBSan, so that the fuzz targets are linked from the same
# objects: one build serves every test and the fuzzers. `make test-plain` runs
# the suite once more in the optimised tree that `make demo` builds. The
# sanitizer tree keeps line tables only, as much debug information as its
# reports name lines with, and is linked by lld: both make its build faster.
test: test-sanitized fuzz

test-plain: build
	scripts/timed tests ctest --test-dir build -j$(TEST_JOBS) --output-on-failure

sanitized: bootstrap
	CC=clang CXX=clang++ cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DPELLIX_SANITIZE=ON \
	  -DPELLIX_FUZZ=ON -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only \
	  -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld \
	  -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld >/dev/null
	scripts/timed sanitized-build cmake --build build-san -j$(JOBS) --target test_programs fuzz_all

test-sanitized: sanitized
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  scripts/timed sanitized-tests ctest --test-dir build-san -j$(TEST_JOBS) --output-on-failure

# The fuzz targets, run for a bounded time each, as many at a time as there are cores.
fuzz: sanitized
	scripts/timed fuzz scripts/run-fuzzers build-san $(FUZZ_SECONDS) $(JOBS)

# The suite with its kill, power-cut and tear sweeps at every point instead of
# the sample `make test` takes (hours, not part of `make test`).
FULL_SWEEPS = PELLIX_FULL_SWEEPS=1 PELLIX_KILL_ALL_CALLS=1 PELLIX_TEAR_STRIDE=1 \
  PELLIX_POWER_CUT_POINTS=1000000 PELLIX_PACK_CUT_POINTS=1000000 PELLIX_TOSS_KILL_POINTS=1000000 \
  PELLIX_MGR_KILL_POINTS=1000000 PELLIX_SCAN_KILL_POINTS=1000000 PELLIX_PACK_KILL_POINTS=1000000 \
  PELLIX_WRITER_TRIALS=100
test-full: build
	$(FULL_SWEEPS) ctest --test-dir build -j$(JOBS) --output-on-failure --timeout 36000

clean:
	rm -rf build build-san build-install demo
