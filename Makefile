# Entry points: `make demo` and `make test` (see README.md).

JOBS ?= $(shell nproc)
CTEST_JOBS ?= $(JOBS)

BUILD_PACKAGES := cmake make g++ pkg-config
TEST_PACKAGES := libgtest-dev libgmp-dev
DEMO_PACKAGES := libpng-dev
FUZZ_PACKAGES := clang-14 libclang-rt-14-dev

# Fuzzers: clang's libFuzzer with ASan and UBSan, built by the fuzz preset
# from the library's own objects (fuzz/CMakeLists.txt). The program fuzzer
# (differential, against GMP) links the tests' fault-injecting heap in place
# of the real one; the eval fuzzer drives qelexp eval's parser and sums; the
# predicates' fuzzer asks one query an input, every interface in one of six
# floating-point environments, GMP's sign as the oracle.
FUZZ_SECONDS ?= 180
FUZZ_SMOKE_SECONDS ?= 60
EVAL_FUZZ_SMOKE_SECONDS ?= 25
PREDICATES_FUZZ_SMOKE_SECONDS ?= 20
FUZZ_DIR := build/fuzz
FUZZ_BIN := $(FUZZ_DIR)/fuzz/qelexp_fuzz
EVAL_FUZZ_BIN := $(FUZZ_DIR)/fuzz/qelexp_eval_fuzz
PREDICATES_FUZZ_BIN := $(FUZZ_DIR)/fuzz/qelexp_predicates_fuzz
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

# A user's build, after the others: Release with no options at all, where
# warnings are shown but not fatal, so its log is searched for them. (The
# embedding under a parent's strict flags and the build under -ffast-math are
# tests of the default preset, labelled build.)
CI_RELEASE_DIR := build/ci-release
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
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	$(call fuzz_run,$(FUZZ_BIN),corpus,$(FUZZ_SMOKE_SECONDS))
	$(call fuzz_run,$(EVAL_FUZZ_BIN),eval-corpus,$(EVAL_FUZZ_SMOKE_SECONDS))
	$(call fuzz_run,$(PREDICATES_FUZZ_BIN),predicates-corpus,$(PREDICATES_FUZZ_SMOKE_SECONDS))
	ctest --preset default -j $(CTEST_JOBS)
	cmake --preset ci-release
	cmake --build --preset ci-release -j $(JOBS) > $(CI_RELEASE_DIR)/build.log 2>&1 || { cat $(CI_RELEASE_DIR)/build.log; exit 1; }
	@if grep -n "warning:" $(CI_RELEASE_DIR)/build.log; then echo "the Release build warns"; exit 1; fi
	ctest --preset ci-release -j $(CTEST_JOBS)
	$(MAKE) --no-print-directory test-aarch64-linux test-mingw64

# The other platforms, cross-built and run under emulation: Linux on aarch64
# under qemu-aarch64 (the whole suite but the build tests), 64-bit Windows
# under wine64 (the suite without the tests against GMP and MPFR, which
# Debian does not build for MinGW-w64; GoogleTest is compiled from the
# sources libgtest-dev installs). The libraries of the target architecture
# come from Debian's multiarch packages.
AARCH64_PACKAGES := g++-aarch64-linux-gnu qemu-user libgtest-dev:arm64 libgmp-dev:arm64 libmpfr-dev:arm64
MINGW64_PACKAGES := g++-mingw-w64-x86-64-posix wine64 libgtest-dev

.PHONY: test-aarch64-linux test-mingw64
test-aarch64-linux:
	@tools/ensure-packages.sh $(BUILD_PACKAGES) $(AARCH64_PACKAGES)
	cmake --preset aarch64-linux
	cmake --build --preset aarch64-linux -j $(JOBS)
	ctest --preset aarch64-linux -j $(CTEST_JOBS)

test-mingw64:
	@tools/ensure-packages.sh $(BUILD_PACKAGES) $(MINGW64_PACKAGES)
	cmake --preset mingw64
	cmake --build --preset mingw64 -j $(JOBS)
	ctest --preset mingw64 -j $(CTEST_JOBS)

# The robustness picture: writes demo-output/*.png and prints where they are.
demo: deps
	cmake --preset default
	cmake --build --preset demo -j $(JOBS)
	./build/default/examples/qelexp demo --out demo-output

fuzz-deps:
	@tools/ensure-packages.sh $(BUILD_PACKAGES) libgmp-dev $(FUZZ_PACKAGES)

# Every fuzzer, FUZZ_SECONDS each.
fuzz: fuzz-deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	$(call fuzz_run,$(FUZZ_BIN),corpus,$(FUZZ_SECONDS))
	$(call fuzz_run,$(EVAL_FUZZ_BIN),eval-corpus,$(FUZZ_SECONDS))
	$(call fuzz_run,$(PREDICATES_FUZZ_BIN),predicates-corpus,$(FUZZ_SECONDS))

# Long deterministic run against GMP; not part of the test target. It reaches
# the internal headers through the test-only archive of the default preset.
soak: deps
	cmake --preset default
	cmake --build --preset soak -j $(JOBS)
	./build/default/soak/qelexp_soak $(SOAK_ARGS)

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
	cmake --build --preset bench-predicate-instructions -j $(JOBS)
	bench/predicate-instructions.sh build/release

.PHONY: bench
bench:
	@tools/ensure-packages.sh $(BUILD_PACKAGES) $(DEMO_PACKAGES) $(BENCH_PACKAGES)
	cmake --preset release
	cmake --build --preset bench -j $(JOBS)
	bench/run.sh build/release bench-results

# Instructions per operation under callgrind for the rows of the speed goals,
# beside the peers; unlike the timed medians they do not move with the load.
# BENCH_INSTRUCTIONS_FILTER (an extended regex) picks rows.
.PHONY: bench-instructions
bench-instructions:
	@tools/ensure-packages.sh $(BUILD_PACKAGES) $(BENCH_PACKAGES) valgrind
	cmake --preset release
	cmake --build --preset bench-instructions -j $(JOBS)
	bench/instructions.sh build/release "$(BENCH_INSTRUCTIONS_FILTER)"
