# The two entry points: `make run` and `make test`. Both install what is missing first.
# `make package` builds the .deb into $(BUILD_DIR).
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: run test deps build bench screenshot package stress sanitize fuzz fuzz-deps clean

# The checked builds live beside the normal one.
ASAN_BUILD_DIR ?= build-asan
FUZZ_BUILD_DIR ?= build-fuzz
# `make fuzz`: seconds for each target, processes for each (libFuzzer's fork mode when more
# than 1), and which targets (all when empty).
FUZZ_SECONDS ?= 60
FUZZ_WORKERS ?= 1
FUZZ_TARGETS ?=
# More libFuzzer options for every target, e.g. -detect_leaks=0 for a long run.
FUZZ_OPTIONS ?=
# Any report ends the test with exit code 99 (leaks included); suppressions are for Qt's
# and the system libraries' own allocations only.
SANITIZER_ENV = \
	ASAN_OPTIONS=halt_on_error=1:exitcode=99:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1 \
	UBSAN_OPTIONS=halt_on_error=1:exitcode=99:print_stacktrace=1 \
	LSAN_OPTIONS=exitcode=99:suppressions=$(CURDIR)/tests/sanitizers/lsan.supp:print_suppressions=0

deps:
	@bash scripts/install-deps.sh
	@mkdir -p $(BUILD_DIR) && touch $(DEPS_STAMP)

# The package installer runs on `make deps`, and from a build only when the build directory
# has not seen it yet or its package list changed since.
DEPS_STAMP = $(BUILD_DIR)/.deps-installed
$(DEPS_STAMP): scripts/install-deps.sh
	@$(MAKE) --no-print-directory deps

# Warnings as errors; .ci/run sets it.
APTEKA_WERROR ?= OFF
build: $(DEPS_STAMP)
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAPTEKA_WERROR=$(APTEKA_WERROR) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

run: build
	@bash scripts/run.sh $(BUILD_DIR)

bench: build
	@bash bench/run.sh $(BUILD_DIR)

# The long crash run: a thousand kills of a clerk's program in the middle of its bookings.
stress: build
	@APTEKA_KILLS=1000 QT_QPA_PLATFORM=offscreen $(BUILD_DIR)/tests/data/tst_crashes

screenshot: build
	@QT_QPA_PLATFORM=offscreen APTEKA_BINARY_DIR=$(abspath $(BUILD_DIR)) APTEKA_SOURCE_DIR=$(CURDIR) \
		$(BUILD_DIR)/tests/apteka-screenshots

package: build
	@cmake --build $(BUILD_DIR) --target package

# Layer includes, clang-format and clang-tidy (scripts/lint.sh).
.PHONY: lint
lint: build
	@bash scripts/lint.sh $(BUILD_DIR)

sanitize: deps
	@cmake -S . -B $(ASAN_BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAPTEKA_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD_DIR) -j $(JOBS)
	@cd $(ASAN_BUILD_DIR) && $(SANITIZER_ENV) QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

fuzz-deps:
	@bash scripts/install-deps.sh fuzz

fuzz: fuzz-deps
	@CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAPTEKA_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS) --target fuzzers
	@$(SANITIZER_ENV) FUZZ_OPTIONS="$(FUZZ_OPTIONS)" bash fuzz/run.sh $(FUZZ_BUILD_DIR) $(FUZZ_SECONDS) $(FUZZ_WORKERS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_BUILD_DIR) $(FUZZ_BUILD_DIR)
