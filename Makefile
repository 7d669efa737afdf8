# The two commands of the README: `make demo` and `make test`.
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
FUZZ_SECONDS ?= 40

.PHONY: all bootstrap build demo install bench screenshots test test-plain test-asan fuzz clean

all: build

bootstrap:
	@scripts/bootstrap

build: bootstrap
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build build -j$(JOBS)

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

test: test-plain test-asan fuzz

test-plain: build
	ctest --test-dir build -j$(JOBS) --output-on-failure

test-asan: bootstrap
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DPELLIX_SANITIZE=ON >/dev/null
	cmake --build build-asan -j$(JOBS) --target test_programs
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir build-asan -j$(JOBS) --output-on-failure

# The fuzz targets, built with clang and run for a bounded time each, two at a time.
fuzz: bootstrap
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPELLIX_FUZZ=ON >/dev/null
	cmake --build build-fuzz -j$(JOBS) --target fuzz_all
	scripts/run-fuzzers build-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build build-asan build-fuzz build-install demo
