# Entry points: `make demo` and `make test` (see README.md).

JOBS ?= $(shell nproc)
CTEST_JOBS ?= $(JOBS)

BUILD_PACKAGES := cmake make g++ pkg-config
TEST_PACKAGES := libgtest-dev libgmp-dev
DEMO_PACKAGES := libpng-dev
FUZZ_PACKAGES := clang-14 libclang-rt-14-dev

# Fuzzers: clang's libFuzzer with ASan and UBSan, compiled together with the
# library sources so they can read the internal headers. The program fuzzer
# (differential, against GMP) links the tests' fault-injecting heap in place
# of the real one; the eval fuzzer drives qelexp eval's parser and sums.
FUZZ_SECONDS ?= 180
FUZZ_SMOKE_SECONDS ?= 60
EVAL_FUZZ_SMOKE_SECONDS ?= 25
FUZZ_CXX ?= clang++-14
FUZZ_DIR := build/fuzz
FUZZ_BIN := $(FUZZ_DIR)/qelexp_fuzz
EVAL_FUZZ_BIN := $(FUZZ_DIR)/qelexp_eval_fuzz
PREDICATES_FUZZ_BIN := $(FUZZ_DIR)/qelexp_predicates_fuzz
PREDICATES_FUZZ_SMOKE_SECONDS ?= 20
FUZZ_CORE := arena/ThreadArena.cpp $(wildcard integer/*.cpp ring/*.cpp field/*.cpp)
FUZZ_SOURCES := $(FUZZ_CORE) tests/support/FaultyHeap.cpp fuzz/ProgramFuzzer.cpp
EVAL_FUZZ_SOURCES := $(FUZZ_CORE) arena/Heap.cpp $(wildcard predicates/*.cpp) \
	examples/qelexp/Evaluator.cpp examples/qelexp/ExactSum.cpp examples/qelexp/Output.cpp fuzz/EvalFuzzer.cpp
# The predicates' fuzzer: one query an input, every interface in one of six
# floating-point environments, GMP's sign as the oracle.
PREDICATES_FUZZ_SOURCES := $(FUZZ_CORE) arena/Heap.cpp $(wildcard predicates/*.cpp) fuzz/PredicatesFuzzer.cpp
FUZZ_HEADERS := $(wildcard include/*.h arena/*.h integer/*.h ring/*.h field/*.h tests/oracle/*.h tests/support/*.h)
EVAL_FUZZ_HEADERS := $(FUZZ_HEADERS) $(wildcard predicates/*.h predicates/include/*.h examples/qelexp/*.h)
PREDICATES_FUZZ_HEADERS := $(FUZZ_HEADERS) $(wildcard predicates/*.h predicates/include/*.h) tests/predicates/PredicateCalls.h
# Warnings are shown but not fatal here: the CMake build is the warning gate,
# and clang's set differs from gcc's.
FUZZ_FLAGS := -std=c++20 -O1 -g -fno-omit-frame-pointer -ffp-contract=off \
	-fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
	-Wall -Wextra -Wno-ignored-qualifiers -Iinclude -Ipredicates/include -I. -pthread
# The working corpora live under build/ and grow from the committed seeds;
# findings land in $(FUZZ_DIR)/artifacts and make the run fail.
# $(call fuzz_run,binary,corpus name,seconds)
fuzz_run = mkdir -p $(FUZZ_DIR)/$(2) $(FUZZ_DIR)/artifacts && \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	$(1) -artifact_prefix=$(FUZZ_DIR)/artifacts/ -print_final_stats=1 \
	$(FUZZ_DIR)/$(2) fuzz/$(2) -max_total_time=$(3)

.PHONY: all deps test demo clean fuzz fuzz-deps soak

all: test

deps:
	@tools/ensure-packages.sh $(BUILD_PACKAGES) $(TEST_PACKAGES) $(DEMO_PACKAGES)

# A user's build and an embedding, after the preset builds: Release with no
# options at all, where warnings are shown but not fatal, so its log is
# searched for them; and a parent project that pulls the library in with
# add_subdirectory under its own strict flags, with static libraries.
CI_RELEASE_DIR := build/ci-release
CI_SUBPROJECT_DIR := build/ci-subproject
CI_SUBPROJECT_FLAGS := -Wall -Wextra -Wfloat-equal -Wuseless-cast -Weffc++ -Werror
# The header check compiles with clang++ as well as g++; the preset
# configurations below look for it.
HEADER_PACKAGES := clang-14

# Every test, in the normal build and under AddressSanitizer + UBSan.
test: deps
	@tools/ensure-packages.sh $(HEADER_PACKAGES)
	cmake --preset default
	cmake --build --preset default -j $(JOBS)
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(CTEST_JOBS)
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan
	@tools/ensure-packages.sh $(FUZZ_PACKAGES)
	$(MAKE) --no-print-directory $(FUZZ_BIN) $(EVAL_FUZZ_BIN) $(PREDICATES_FUZZ_BIN)
	$(call fuzz_run,$(FUZZ_BIN),corpus,$(FUZZ_SMOKE_SECONDS))
	$(call fuzz_run,$(EVAL_FUZZ_BIN),eval-corpus,$(EVAL_FUZZ_SMOKE_SECONDS))
	$(call fuzz_run,$(PREDICATES_FUZZ_BIN),predicates-corpus,$(PREDICATES_FUZZ_SMOKE_SECONDS))
	ctest --preset default -j $(CTEST_JOBS)
	cmake -S . -B $(CI_RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(CI_RELEASE_DIR) -j $(JOBS) > $(CI_RELEASE_DIR)/build.log 2>&1 || { cat $(CI_RELEASE_DIR)/build.log; exit 1; }
	@if grep -n "warning:" $(CI_RELEASE_DIR)/build.log; then echo "the Release build warns"; exit 1; fi
	ctest --test-dir $(CI_RELEASE_DIR) -j $(CTEST_JOBS) --output-on-failure
	cmake -S tests/subproject -B $(CI_SUBPROJECT_DIR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ \
		"-DCMAKE_CXX_FLAGS=$(CI_SUBPROJECT_FLAGS)" -DBUILD_SHARED_LIBS=OFF
	cmake --build $(CI_SUBPROJECT_DIR) -j $(JOBS)
	$(CI_SUBPROJECT_DIR)/parent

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

$(EVAL_FUZZ_BIN): $(EVAL_FUZZ_SOURCES) $(EVAL_FUZZ_HEADERS)
	@mkdir -p $(FUZZ_DIR)
	$(FUZZ_CXX) $(FUZZ_FLAGS) $(EVAL_FUZZ_SOURCES) -lgmpxx -lgmp -o $@

$(PREDICATES_FUZZ_BIN): $(PREDICATES_FUZZ_SOURCES) $(PREDICATES_FUZZ_HEADERS)
	@mkdir -p $(FUZZ_DIR)
	$(FUZZ_CXX) $(FUZZ_FLAGS) $(PREDICATES_FUZZ_SOURCES) -lgmpxx -lgmp -o $@

# Every fuzzer, FUZZ_SECONDS each.
fuzz: fuzz-deps
	$(MAKE) --no-print-directory $(FUZZ_BIN) $(EVAL_FUZZ_BIN) $(PREDICATES_FUZZ_BIN)
	$(call fuzz_run,$(FUZZ_BIN),corpus,$(FUZZ_SECONDS))
	$(call fuzz_run,$(EVAL_FUZZ_BIN),eval-corpus,$(FUZZ_SECONDS))
	$(call fuzz_run,$(PREDICATES_FUZZ_BIN),predicates-corpus,$(FUZZ_SECONDS))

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

# Instructions per call of the predicates under callgrind (ours exact, under a
# held reference, filtered and batched; CGAL's Mpzf and Shewchuk's exact and
# adaptive predicates), on the benchmarks' pools.
.PHONY: bench-predicate-instructions
bench-predicate-instructions:
	@tools/ensure-packages.sh $(BUILD_PACKAGES) $(BENCH_PACKAGES) valgrind
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target qelexp_predicate_instructions
	bench/predicate-instructions.sh build/release

.PHONY: bench
bench:
	@tools/ensure-packages.sh $(BUILD_PACKAGES) $(DEMO_PACKAGES) $(BENCH_PACKAGES)
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target qelexp_bench_predicates qelexp_bench_kernels qelexp_bench_implicit qelexp_bench_cgal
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
