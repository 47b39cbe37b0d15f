# The two entry points: `make run` and `make test`. Both install what is missing first.
# `make package` builds the .deb into $(BUILD_DIR).
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: run test deps build bench screenshot package stress clean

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

clean:
	rm -rf $(BUILD_DIR)
