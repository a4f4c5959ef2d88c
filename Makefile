# Entry points: `make demo` and `make test` (see README.md).

JOBS ?= $(shell nproc)
CTEST_JOBS ?= $(JOBS)

BUILD_PACKAGES := cmake make g++ pkg-config
TEST_PACKAGES := libgtest-dev libgmp-dev
DEMO_PACKAGES := libpng-dev

.PHONY: all deps test demo clean

all: test

deps:
	@tools/ensure-packages.sh $(BUILD_PACKAGES) $(TEST_PACKAGES) $(DEMO_PACKAGES)

# Every test, in the normal build and under AddressSanitizer + UBSan.
test: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(CTEST_JOBS)
	ctest --preset default -j $(CTEST_JOBS)

# The robustness picture: writes demo-output/*.png and prints where they are.
demo: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS) --target qelexp
	./build/default/examples/qelexp demo --out demo-output

clean:
	rm -rf build
