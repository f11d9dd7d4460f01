# Thin wrapper over CMake, npm and the test scripts; see README.md.
SHELL := /bin/bash
BUILD ?= build
TEST_BUILD ?= build-test

.PHONY: all bootstrap configure build program test run unit page e2e bench bench-memory format tidy clean tsan fuzz soak package pot

all: build

bootstrap:
	@scripts/bootstrap

configure: bootstrap
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

# Release build of everything (program, tests, benchmarks), for the benchmarks and the soak.
build: configure
	cmake --build $(BUILD)

# Release build of the program and the mock agent alone (with the page they embed), for
# `make run`: no test or benchmark is built before the window shows.
program: configure
	cmake --build $(BUILD) --target kovalix-desktop kovalix-mock-agent

# Every test suite, on an ASan+UBSan build with warnings as errors, then the .deb's checks.
test: bootstrap
	scripts/test $(TEST_BUILD) $(PACKAGE_BUILD)

# The .deb (and its -dbgsym .ddeb) from a release build of the program alone.
PACKAGE_BUILD ?= build-package
package: bootstrap
	scripts/package $(PACKAGE_BUILD)

# The translation template po/kovalix-desktop.pot, from the sources listed in po/POTFILES.
pot: bootstrap
	scripts/update-pot

# The companion against the bundled mock agent on a private socket.
run: program
	scripts/run-demo $(BUILD)

bench: build
	scripts/bench $(BUILD)

# The threaded core's unit tests under ThreadSanitizer (no page, no display).
TSAN_BUILD ?= build-tsan
TSAN_TESTS := kova_local_tests kova_app_tests kova_mock_agent_tests
tsan: bootstrap
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DKOVA_TSAN=ON -DKOVA_BUILD_UI=OFF -DKOVA_BENCH=OFF
	cmake --build $(TSAN_BUILD) --target $(TSAN_TESTS) kovalix-mock-agent
	cd $(TSAN_BUILD) && TSAN_OPTIONS="second_deadlock_stack=1 $$TSAN_OPTIONS" \
	  ctest --output-on-failure --timeout 300 -E '^tray_e2e$$|_NOT_BUILT$$'

# libFuzzer targets, FUZZ_SECONDS each (clang 16; not part of `make test`).
FUZZ_SECONDS ?= 60
fuzz:
	scripts/bootstrap fuzz
	scripts/fuzz $(FUZZ_SECONDS)

# The real program against a mock agent that is killed, hung and restarted (not part of
# `make test`); SOAK_SECONDS long, the ASan+UBSan build of `make test` (build-test) for
# sanitizer and leak reports next to the release build for the memory verdict.
SOAK_SECONDS ?= 120
soak: build
	scripts/soak $(SOAK_SECONDS)

# Memory over a long run against a 5,000-peer agent, window hidden (not part of `make test`);
# MEMORY_SECONDS long (default 30 minutes).
MEMORY_SECONDS ?= 1800
bench-memory: build
	DURATION=$(MEMORY_SECONDS) scripts/bench-memory $(BUILD)

format:
	scripts/bootstrap format
	git ls-files '*.cpp' '*.hpp' | xargs clang-format-16 -i
	cd ui && npm run --silent format

# clang 16 announces its concepts at the pre-C++20 level, which hides std::expected in g++ 12's
# library, and Asio does not see its coroutines under clang with that library: both are told.
# The icon tool is not part of the build (no compile commands), so it is left out.
TIDY_ARGS := --extra-arg=-std=c++2b --extra-arg=-U__cpp_concepts \
  --extra-arg=-D__cpp_concepts=202002L --extra-arg=-DASIO_HAS_CO_AWAIT=1 \
  --extra-arg=-DASIO_HAS_STD_COROUTINE=1
tidy:
	scripts/bootstrap tidy
	git ls-files 'src/*.cpp' 'tools/mock-agent/*.cpp' | xargs clang-tidy-16 -p $(BUILD) --quiet $(TIDY_ARGS)

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(PACKAGE_BUILD) ui/dist
