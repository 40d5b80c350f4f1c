# User-facing entry points. Each one installs what it needs first.
BUILD ?= build
BENCH_BUILD ?= build-bench
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps test bench docs demo clean

all: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

deps:
	scripts/install-deps

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench:
	scripts/install-deps --bench
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVALCOR_BENCH=ON -DVALCOR_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	@for b in $(BENCH_BUILD)/bench/valcor_bench_*; do echo "== $$b"; $$b || exit 1; done

# The built-in production: in a window with sound where there is a display,
# otherwise rendered to a video file with its sound.
demo: all
	@if [ -n "$${DISPLAY}$${WAYLAND_DISPLAY}" ]; then $(BUILD)/valcor; \
	else $(BUILD)/valcor render -o $(BUILD)/valcor-demo.mp4 && echo "no display: the demo is in $(BUILD)/valcor-demo.mp4"; fi

# The operator reference page, generated from the registry.
docs: all
	$(BUILD)/valcor types --markdown > docs/operators.md

clean:
	rm -rf $(BUILD) $(BENCH_BUILD)
