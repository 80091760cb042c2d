# The two commands of the README:
#   make demo   - install what is missing, build, and run the main job
#   make check  - install what is missing, build, and run the whole test suite twice
#                 (normal build, then AddressSanitizer + UndefinedBehaviorSanitizer)
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)

.PHONY: all deps build demo check test asan-test fuzz clean bench-path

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

asan-test: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

check: test asan-test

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
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz
