# The README's two commands are `make demo` and `make test`.
SHELL := /bin/bash
BUILD_DIR := build
TEST_BUILD_DIR := build/test
BENCH_BUILD_DIR := build/bench
JOBS ?= $(shell nproc)
DEB_PACKAGES := build-essential cmake libssl-dev libcrypt-dev libgtest-dev libgmock-dev nlohmann-json3-dev libbenchmark-dev util-linux ccache openssl perl nodejs chromium
BROWSER_TESTS := tests/browser

.PHONY: deps build build-programs build-test test bench demo clean

# Installs the Debian packages the build needs and the browser tests' node
# packages as pinned in their package-lock.json; does nothing when they are there.
deps:
	@missing=""; for p in $(DEB_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  export DEBIAN_FRONTEND=noninteractive; \
	  apt-get update -qq && apt-get install -y -qq $$missing; \
	fi
	@if ! cmp -s $(BROWSER_TESTS)/package-lock.json $(BROWSER_TESTS)/node_modules/.installed-lock; then \
	  echo "Installing the browser tests' node packages"; \
	  cd $(BROWSER_TESTS) && npm ci --no-audit --no-fund && cp package-lock.json node_modules/.installed-lock; \
	fi

build:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The programs alone, for the demo.
build-programs:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS) --target kv_update zorim2 kvsim kvsim_preload

build-test:
	cmake -S . -B $(TEST_BUILD_DIR) -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON >/dev/null
	cmake --build $(TEST_BUILD_DIR) -j $(JOBS)

test: deps build-test
	cd $(TEST_BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The benchmarks, optimised and without sanitizers, in their own build; not part of `make test`.
bench: deps
	cmake -S . -B $(BENCH_BUILD_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BENCH_BUILD_DIR) -j $(JOBS) --target kvsim_bench zorim2_page_bench
	$(BENCH_BUILD_DIR)/bin/kvsim_bench
	$(BENCH_BUILD_DIR)/bin/zorim2_page_bench

demo: deps build-programs
	./demo/run.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
