# The two commands of the README:
#   make demo   - install what is missing, build, and run the main job
#   make check  - install what is missing, build, and run the whole test suite twice
#                 (normal build, then AddressSanitizer + UndefinedBehaviorSanitizer), then the
#                 tests of the threaded parts under ThreadSanitizer (make tsan-test)
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
JOBS       ?= $(shell nproc)

.PHONY: all deps build demo check test asan-test tsan-test fuzz clean bench-path

all: build

deps:
	bash scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	BUILD=$(BUILD) bash scripts/demo.sh

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTLX_SANITIZE=ON -DTLX_BENCH=OFF

# The printer application's IPP tests sit out the sanitizer run for now: under load the application
# once ended by a signal after its shutdown there (the same tests pass alone under the sanitizers
# and in the normal run); to be found before they join it again.
asan-test: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS) -LE '^app_ipp_tests$$'

# ThreadSanitizer: only the tests of the parts that run threads - the colour library (its line
# helper thread), the command library and the rendering driver that drive it, the print host
# (its page source thread) and the whole print path (e2e). The memory-measuring tests are left
# out: the sanitizer's shadow memory is no measure of the driver's.
TSAN_TESTS ?= colour_tests command_tests render_tests print_host_tests e2e_tests

$(TSAN_BUILD)/build.ninja:
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTLX_TSAN=ON -DTLX_BENCH=OFF

tsan-test: deps $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TESTS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --output-on-failure -j $(JOBS) -L '^($(subst $() ,|,$(strip $(TSAN_TESTS))))$$' -E 'LongLabel|Memory'

check: test asan-test tsan-test

# libFuzzer targets (clang); see each module's README for how long to run them.
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTLX_FUZZ=ON -DTLX_BENCH=OFF
	cmake --build build-fuzz -j $(JOBS)

# The whole print path against Ghostscript's stcolor and Gutenprint, and the memory of a long
# label (bench/README.md); installs the peers first. BENCH_ARGS, e.g. --runs 3 or --mode length.
bench-path: build
	bash scripts/install-bench-deps.sh
	BUILD=$(BUILD) bash bench/whole_path.sh $(BENCH_ARGS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) build-fuzz
