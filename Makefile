# User-facing entry points. Each one installs what it needs first.
BUILD ?= build
BENCH_BUILD ?= build-bench
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps test bench clean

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
	@rm -f $(BENCH_BUILD)/targets.tsv
	@for b in $(BENCH_BUILD)/bench/valcor_bench_*; do echo "== $$b"; VALCOR_BENCH_TARGETS=$(abspath $(BENCH_BUILD))/targets.tsv $$b || exit 1; done
	@$(BENCH_BUILD)/bench/valcor_targets $(BENCH_BUILD)/targets.tsv $(BENCH_BUILD)/bench/valcor_bench_*

clean:
	rm -rf $(BUILD) $(BENCH_BUILD)
