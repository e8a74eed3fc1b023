# The two entry points: `make run` decodes the example SVGs through the add-on
# with the stand-in host; `make test` builds and runs the tests. Both install
# what is missing first.

# ARCH=arm64 cross-builds for 64-bit ARM with Debian's cross compilers into
# build-arm64 (`make build ARCH=arm64`, `make package ARCH=arm64`); without
# it, or with the build machine's own architecture, the build is native.
ARCH ?=
TRIPLET_arm64 := aarch64-linux-gnu
ifneq ($(ARCH),)
ifneq ($(ARCH),$(shell dpkg --print-architecture))
TRIPLET := $(TRIPLET_$(ARCH))
ifeq ($(TRIPLET),)
$(error no cross build for ARCH=$(ARCH); known: arm64)
endif
BUILD ?= build-$(ARCH)
CROSS := -DCMAKE_TOOLCHAIN_FILE=cmake/$(TRIPLET).cmake
# The worker cannot run under qemu's user-mode emulator: the tests and the
# examples run on an arm64 kernel (see README.md).
ifneq ($(filter run test bench fuzz,$(MAKECMDGOALS)),)
$(error make $(filter run test bench fuzz,$(MAKECMDGOALS)) runs programs of the build machine's own architecture; ARCH=$(ARCH) builds only (build, package))
endif
endif
endif
BUILD ?= build
OUT ?= out
CORPUS ?= ../shared/corpus/resvg
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 120

.PHONY: all deps configure build run test test-sanitizers kernel-tests bench package fuzz clean

all: build

deps:
	scripts/setup-deps
	$(if $(CROSS),scripts/setup-cross-deps $(ARCH))

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CROSS)

build: configure
	cmake --build $(BUILD)

# Only orvo-host and what it loads (the add-on and its worker), not the
# tests and the benchmark.
run: configure
	cmake --build $(BUILD) --target orvo-host
	mkdir -p $(OUT)
	$(BUILD)/orvo-host --addon $(BUILD)/libsvg-decoder.so --out $(OUT) examples/*.svg

test: build
	cd $(BUILD) && ctest --output-on-failure

# The whole suite under TSan and under ASan with UBSan, built by clang in
# build-tsan and build-asan, both at once.
test-sanitizers:
	scripts/test-sanitizers

# The worker tests, the host tests and the examples on Debian's own amd64
# and arm64 kernels, each booted under qemu (tests/kernels/run; see
# README.md): the native build, then the arm64 one.
kernel-tests: build
	$(MAKE) build ARCH=arm64 BUILD=build-arm64
	tests/kernels/run --build $(BUILD) --arm64-build build-arm64 --out $(OUT)/kernels

# The add-on against in-process librsvg: prints the summary with its targets,
# writes $(OUT)/bench/results.csv and the chart $(OUT)/bench/ratios.png.
# CPUS=0,1 runs it confined to those processors (scripts/on-processors), as
# on a small box, into $(OUT)/bench-cpus-0,1; the tiny documents' cases come
# from the resvg suite at CORPUS when it is there.
BENCH_OUT = $(OUT)/bench$(if $(CPUS),-cpus-$(CPUS))
BENCH_CORPUS = $(if $(wildcard $(CORPUS)/tests),--corpus=$(CORPUS))
bench: build
	mkdir -p $(BENCH_OUT)
	$(if $(CPUS),scripts/on-processors $(CPUS)) $(BUILD)/svg-decoder-bench --out=$(BENCH_OUT) $(BENCH_CORPUS)
	gnuplot -e "csv='$(BENCH_OUT)/results.csv'; png='$(BENCH_OUT)/ratios.png'" bench/chart.gp
	@echo "chart: $(BENCH_OUT)/ratios.png"

# A Debian package of the add-on's folder, in $(BUILD)/package, with the
# binaries' symbols in $(BUILD)/package/debug; its times are the last
# commit's, so two runs give the same bytes.
package: build
	cd $(BUILD) && cpack

# The add-on under libFuzzer with ASan and UBSan, built by clang in a tree of
# its own. The timeout allows a load and a decode each running into the
# add-on's 10 s request deadline; new inputs go to $(FUZZ_BUILD)/corpus,
# crashes to $(FUZZ_BUILD)/artifacts.
fuzz: deps
	scripts/setup-fuzz-deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSVG_FUZZ=ON
	cmake --build $(FUZZ_BUILD)
	mkdir -p $(FUZZ_BUILD)/corpus $(FUZZ_BUILD)/artifacts
	$(FUZZ_BUILD)/svg-decode-fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=25 -rss_limit_mb=4096 \
	  -dict=fuzz/svg.dict -artifact_prefix=$(FUZZ_BUILD)/artifacts/ \
	  $(FUZZ_BUILD)/corpus fuzz/seeds

clean:
	rm -rf $(BUILD) $(OUT)
