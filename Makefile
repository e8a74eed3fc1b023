# The two entry points: `make run` decodes the example SVGs through the add-on
# with the stand-in host; `make test` builds and runs the tests. Both install
# what is missing first.
BUILD ?= build
OUT ?= out
CORPUS ?= ../shared/corpus/resvg

.PHONY: all deps configure build run test bench clean

all: build

deps:
	scripts/setup-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD)

run: build
	mkdir -p $(OUT)
	$(BUILD)/orvo-host --addon $(BUILD)/libsvg-decoder.so --out $(OUT) examples/*.svg

test: build
	cd $(BUILD) && ctest --output-on-failure

bench: build
	$(BUILD)/svg-decoder-bench

clean:
	rm -rf $(BUILD) $(OUT)
