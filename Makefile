# Entry points: `make demo` and `make test` (see README.md).

JOBS ?= $(shell nproc)
CTEST_JOBS ?= $(JOBS)

BUILD_PACKAGES := cmake make g++ pkg-config
TEST_PACKAGES := libgtest-dev libgmp-dev
DEMO_PACKAGES := libpng-dev
FUZZ_PACKAGES := clang-14 libclang-rt-14-dev

# Differential fuzzer: clang's libFuzzer with ASan and UBSan, compiled together
# with the library sources so it can read the internal headers.
FUZZ_SECONDS ?= 180
FUZZ_SMOKE_SECONDS ?= 60
FUZZ_CXX ?= clang++-14
FUZZ_DIR := build/fuzz
FUZZ_BIN := $(FUZZ_DIR)/qelexp_fuzz
FUZZ_SOURCES := $(wildcard arena/*.cpp integer/*.cpp ring/*.cpp field/*.cpp) fuzz/ProgramFuzzer.cpp
FUZZ_HEADERS := $(wildcard include/*.h arena/*.h integer/*.h ring/*.h field/*.h tests/oracle/*.h)
# Warnings are shown but not fatal here: the CMake build is the warning gate,
# and clang's set differs from gcc's.
FUZZ_FLAGS := -std=c++20 -O1 -g -fno-omit-frame-pointer -ffp-contract=off \
	-fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
	-Wall -Wextra -Wno-ignored-qualifiers -Iinclude -I.
# The working corpus lives under build/ and grows from the committed seeds; findings land
# in $(FUZZ_DIR)/artifacts and make the run fail.
FUZZ_RUN = mkdir -p $(FUZZ_DIR)/corpus $(FUZZ_DIR)/artifacts && \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	$(FUZZ_BIN) -artifact_prefix=$(FUZZ_DIR)/artifacts/ -print_final_stats=1 \
	$(FUZZ_DIR)/corpus fuzz/corpus -max_total_time=

.PHONY: all deps test demo clean fuzz fuzz-deps soak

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
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS) --target ReliabilityThreadTest
	ctest --preset tsan
	@tools/ensure-packages.sh $(FUZZ_PACKAGES)
	$(MAKE) --no-print-directory $(FUZZ_BIN)
	$(FUZZ_RUN)$(FUZZ_SMOKE_SECONDS)
	ctest --preset default -j $(CTEST_JOBS)

# The robustness picture: writes demo-output/*.png and prints where they are.
demo: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS) --target qelexp
	./build/default/examples/qelexp demo --out demo-output

fuzz-deps:
	@tools/ensure-packages.sh $(BUILD_PACKAGES) libgmp-dev $(FUZZ_PACKAGES)

$(FUZZ_BIN): $(FUZZ_SOURCES) $(FUZZ_HEADERS)
	@mkdir -p $(FUZZ_DIR)
	$(FUZZ_CXX) $(FUZZ_FLAGS) $(FUZZ_SOURCES) -lgmpxx -lgmp -o $@

fuzz: fuzz-deps
	$(MAKE) --no-print-directory $(FUZZ_BIN)
	$(FUZZ_RUN)$(FUZZ_SECONDS)

# Long deterministic run against GMP; not part of the test target.
# It compiles the library sources itself, optimised, to reach the internal
# headers without a test-only archive.
SOAK_BIN := build/soak/qelexp_soak
SOAK_SOURCES := $(wildcard arena/*.cpp integer/*.cpp ring/*.cpp field/*.cpp) soak/Soak.cpp
SOAK_FLAGS := -std=c++20 -O2 -g -ffp-contract=off -fno-fast-math -pthread \
	-Wall -Wextra -Wno-ignored-qualifiers -Iinclude -I.

$(SOAK_BIN): $(SOAK_SOURCES) $(FUZZ_HEADERS)
	@mkdir -p $(dir $@)
	$(CXX) $(SOAK_FLAGS) $(SOAK_SOURCES) -lgmpxx -lgmp -o $@

soak: deps
	$(MAKE) --no-print-directory $(SOAK_BIN)
	./$(SOAK_BIN) $(SOAK_ARGS)

clean:
	rm -rf build

# Benchmarks against the peers, in a Release build: the table of medians and
# the product plot land in bench-results/.
BENCH_PACKAGES := libbenchmark-dev libgmp-dev libmpfr-dev libboost-dev libcgal-dev libtet1.5-dev gnuplot python3

.PHONY: bench
bench:
	@tools/ensure-packages.sh $(BUILD_PACKAGES) $(DEMO_PACKAGES) $(BENCH_PACKAGES)
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target qelexp_bench_predicates qelexp_bench_kernels
	bench/run.sh build/release bench-results

# Instructions per operation under callgrind for the rows of the speed goals,
# beside the peers; unlike the timed medians they do not move with the load.
# BENCH_INSTRUCTIONS_FILTER (an extended regex) picks rows.
.PHONY: bench-instructions
bench-instructions:
	@tools/ensure-packages.sh $(BUILD_PACKAGES) $(BENCH_PACKAGES) valgrind
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target QELExpExactArithmetic qelexp_internal
	bench/instructions.sh build/release "$(BENCH_INSTRUCTIONS_FILTER)"
