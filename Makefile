comma := ,
# make test            install what is missing, configure, build and run every test
# make test SANITIZE=address,undefined   (or SANITIZE=thread) the same under sanitizers
# make check-sanitizers                  both sanitised suites, one after the other
# make run [DATA=dir]  build and start the game in a data folder
# make bench           build and run the benchmarks

SANITIZE ?=
JOBS     ?= $(shell nproc)
ifeq ($(SANITIZE),)
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
else
BUILD_DIR ?= build-$(subst $(comma),-,$(SANITIZE))
# Debug keeps asserts and debug info; CMakeLists.txt compiles a sanitised Debug build at -O1.
BUILD_TYPE ?= Debug
endif


.PHONY: deps configure build program test run bench clean check-sanitizers

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DSANITIZE=$(SANITIZE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The program, its tools and its data only.
program: configure
	@cmake --build $(BUILD_DIR) --target tw_program -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && SDL_VIDEODRIVER=$${SDL_VIDEODRIVER:-dummy} SDL_AUDIODRIVER=$${SDL_AUDIODRIVER:-dummy} \
	  ctest --output-on-failure -j $(JOBS) --timeout 600

# Each suite builds in its own folder (build-address-undefined, build-thread).
check-sanitizers:
	@$(MAKE) --no-print-directory test SANITIZE=address,undefined
	@$(MAKE) --no-print-directory test SANITIZE=thread

run: program
	@if [ -x $(BUILD_DIR)/bin/tarnwick ]; then \
	  cd $(if $(DATA),$(DATA),$(BUILD_DIR)/data) && exec $(CURDIR)/$(BUILD_DIR)/bin/tarnwick; \
	else \
	  echo "tarnwick: the game's entry point is not built yet"; exit 1; \
	fi

bench: build
	@set -e; for b in $(BUILD_DIR)/bench/*; do \
	  if [ -x "$$b" ] && [ -f "$$b" ]; then echo "== $$b"; "$$b" --benchmark_min_time=0.2; fi; \
	done

clean:
	@rm -rf build build-*
