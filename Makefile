# Sayvo for Linux. `make run` and `make test` work on a fresh Debian 12 machine as root.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
CMAKE_FLAGS ?=
CTEST_FLAGS ?=
PREFIX ?= /usr/local

.PHONY: run test check test-asan build-asan check-asan bench fuzz format deps build clean install package

deps:
	@scripts/install-deps

# OPT_FLAGS replaces RelWithDebInfo's -O2 -g for a new build directory (CI: -O2 -g1, line tables
# only, which compile and link faster). UNITY=ON compiles the libraries in unity batches (both
# builds), which costs less from scratch and more for an edit.
OPT_FLAGS ?=
UNITY ?= OFF
opt_cache = $(if $(OPT_FLAGS),-DCMAKE_C_FLAGS_RELWITHDEBINFO="$(OPT_FLAGS) -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(OPT_FLAGS) -DNDEBUG")

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSAYVO_WERROR=ON $(opt_cache) \
	  -DSAYVO_UNITY=$(UNITY) $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/src/sayvo

test: build
	@$(MAKE) --no-print-directory check

# The tests of the last build, without building.
check:
	scripts/with-test-env ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure $(CTEST_FLAGS)

# The program and its module (stripped, as the build's SAYVO_INSTALL_STRIP asks), its desktop
# files and its documents under $(PREFIX) (DESTDIR=... stages them elsewhere). The umask keeps
# the folders it makes readable by everyone, whatever the caller's umask.
install: build
	umask 022 && cmake --install $(BUILD) --prefix $(PREFIX)

# $(BUILD)/sayvo_<version>_<arch>.deb, for `apt install ./...`.
package: build
	umask 022 && cmake --build $(BUILD) --target package

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer. Line tables and
# -O1 are enough for the sanitizers' reports and build and run faster than -O0 -g; the
# benchmarks and tools, which the plain build already compiles, are left out.
ASAN_OPT_FLAGS ?= -O1 -g1
build-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSAYVO_WERROR=ON -DSAYVO_SANITIZE=ON \
	  -DCMAKE_C_FLAGS_DEBUG="$(ASAN_OPT_FLAGS)" -DCMAKE_CXX_FLAGS_DEBUG="$(ASAN_OPT_FLAGS)" \
	  -DSAYVO_BUILD_BENCH=OFF -DSAYVO_BUILD_TOOLS=OFF -DSAYVO_UNITY=$(UNITY) $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)

test-asan: build-asan
	@$(MAKE) --no-print-directory check-asan

check-asan:
	scripts/with-test-env ctest --test-dir $(ASAN_BUILD) -j $(JOBS) --output-on-failure -LE no-asan $(CTEST_FLAGS)

bench: build
	scripts/with-test-env scripts/run-benches $(BUILD)

# libFuzzer targets built with clang-14 in build-fuzz, each run for FUZZ_RUNS inputs.
fuzz: deps
	scripts/run-fuzz

format:
	@find src tests bench tools -name '*.cpp' -o -name '*.h' | xargs -r clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
