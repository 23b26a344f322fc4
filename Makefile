# Front door: `make run` boots the default board (mips build, under qemu), `make test` builds both builds and runs every test.
JOBS ?= $(shell nproc)
HOST_DIR := build/host
MIPS_DIR := build/mips

.PHONY: setup configure host mips test test-host test-mips run run-host run-mips bench fuzz clean

setup:
	@./scripts/setup.sh

$(HOST_DIR)/build.ninja:
	cmake -S . -B $(HOST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKX_SANITIZE=ON

$(MIPS_DIR)/build.ninja:
	cmake -S . -B $(MIPS_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mipsel-toolchain.cmake

host: setup $(HOST_DIR)/build.ninja
	cmake --build $(HOST_DIR) -j $(JOBS)

mips: setup $(MIPS_DIR)/build.ninja
	cmake --build $(MIPS_DIR) -j $(JOBS)

test-host: host
	cd $(HOST_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 120

test-mips: mips
	cd $(MIPS_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 300

test: test-host test-mips

# The mips build runs module code; the host build only lays modules out.
run: run-mips

run-host: host
	$(HOST_DIR)/kernel

run-mips: mips
	qemu-mipsel-static $(MIPS_DIR)/kernel

bench: setup
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build/bench -j $(JOBS) --target benchmarks
	build/bench/benchmarks
	JOBS=$(JOBS) ./bench/net_roads_count.sh build/bench

# Every libFuzzer target of fuzz/ for FUZZ_SECONDS each, in parallel within JOBS; crashes found go
# to fuzz/regressions/, which the ordinary tests replay. Then the flash power-cut sweep with
# FUZZ_SWEEP_CUTS cuts per format from a fresh seed (0: no sweep). FUZZ_TARGETS="lifetime
# init_script" runs only the targets named.
FUZZ_SECONDS ?= 300
FUZZ_SWEEP_CUTS ?= 3000
FUZZ_TARGETS ?=
fuzz: host
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_SWEEP_CUTS=$(FUZZ_SWEEP_CUTS) FUZZ_TARGETS="$(FUZZ_TARGETS)" \
	  JOBS=$(JOBS) ./scripts/fuzz.sh

clean:
	rm -rf $(HOST_DIR) $(MIPS_DIR) build/bench build/bench-nohooks build/fuzz
