# Thin wrapper over CMake, npm and the test scripts; see README.md.
SHELL := /bin/bash
BUILD ?= build
TEST_BUILD ?= build-test

.PHONY: all bootstrap build test run unit page e2e bench format tidy clean

all: build

bootstrap:
	@scripts/bootstrap

# Release build for `make run` and benchmarks.
build: bootstrap
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD)

# Every test suite, on an ASan+UBSan build with warnings as errors.
test: bootstrap
	scripts/test $(TEST_BUILD)

# The companion against the bundled mock agent on a private socket.
run: build
	scripts/run-demo $(BUILD)

bench: build
	scripts/bench $(BUILD)

format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format-16 -i

tidy:
	git ls-files 'src/*.cpp' 'tools/*.cpp' | xargs clang-tidy-16 -p $(BUILD) --quiet --extra-arg=-std=c++2b

clean:
	rm -rf $(BUILD) $(TEST_BUILD) ui/dist
