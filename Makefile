# User-facing entry points. Each one installs what it needs first.
BUILD ?= build
BENCH_BUILD ?= build-bench
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps test bench docs demo contact-sheet clean

all: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

deps:
	scripts/install-deps

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) fuzz FUZZ_SECONDS=20

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS = project song expression source playback
# Every library is instrumented; undefined behaviour is a finding, not a message.
FUZZ_FLAGS = -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer

.PHONY: fuzz fuzz-build fuzz-corpus

# libFuzzer targets with AddressSanitizer and UndefinedBehaviorSanitizer, built
# with clang over every library; fuzz_playback plays its inputs on the
# headless GL device. Each runs FUZZ_SECONDS from the seed
# corpus in tests/fuzz/corpus and the inputs of past findings in
# tests/fuzz/regressions (new inputs go to $(FUZZ_BUILD)/work, emptied
# first: a grown corpus would take longer than FUZZ_SECONDS just to replay);
# any finding fails the run and leaves its input in $(FUZZ_BUILD)/artifacts.
fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVALCOR_FUZZ=ON \
	  -DVALCOR_TESTS=OFF -DCMAKE_CXX_FLAGS="$(FUZZ_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
	  $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS)) write_corpus

fuzz: fuzz-build
	@mkdir -p $(FUZZ_BUILD)/artifacts
	@for t in $(FUZZ_TARGETS); do \
	  rm -rf $(FUZZ_BUILD)/work/$$t && mkdir -p $(FUZZ_BUILD)/work/$$t; \
	  echo "== fuzz_$$t for $(FUZZ_SECONDS) s"; \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp $(FUZZ_BUILD)/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -timeout=60 \
	    -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/artifacts/$$t- \
	    $(FUZZ_BUILD)/work/$$t tests/fuzz/corpus/$$t $$(ls -d tests/fuzz/regressions/$$t 2>/dev/null) \
	    >$(FUZZ_BUILD)/fuzz_$$t.log 2>&1 \
	    || { tail -n 60 $(FUZZ_BUILD)/fuzz_$$t.log; echo "fuzz_$$t: finding, input in $(FUZZ_BUILD)/artifacts"; exit 1; }; \
	  grep -E "^stat::number_of_executed_units|^Done" $(FUZZ_BUILD)/fuzz_$$t.log || true; \
	done

# Rewrites the checked-in seed corpora from ProjectWriter and SongWriter.
fuzz-corpus: fuzz-build
	rm -rf tests/fuzz/corpus && mkdir -p tests/fuzz/corpus/project tests/fuzz/corpus/song tests/fuzz/corpus/expression \
	  tests/fuzz/corpus/playback
	ASAN_OPTIONS=detect_leaks=0 $(FUZZ_BUILD)/fuzz/write_corpus tests/fuzz/corpus
	mkdir -p tests/fuzz/corpus/source && cp examples/*.valcor examples/tutorial/*.valcor tests/fuzz/corpus/source/

bench:
	scripts/install-deps --bench
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVALCOR_BENCH=ON -DVALCOR_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	@rm -f $(BENCH_BUILD)/targets.tsv
	@for b in $(BENCH_BUILD)/bench/valcor_bench_*; do echo "== $$b"; VALCOR_BENCH_TARGETS=$(abspath $(BENCH_BUILD))/targets.tsv $$b || exit 1; done
	@$(BENCH_BUILD)/bench/valcor_targets $(BENCH_BUILD)/targets.tsv $(BENCH_BUILD)/bench/valcor_bench_*

# The built-in production: in a window with sound where there is a display,
# otherwise rendered to out/valcor-demo.mp4 with its sound.
demo: all
	@if [ -n "$${DISPLAY}$${WAYLAND_DISPLAY}" ]; then $(BUILD)/valcor --mode 1280x720 --windowed; \
	else mkdir -p out && $(BUILD)/valcor render -o out/valcor-demo.mp4 && \
	echo "no display: the production is in $(CURDIR)/out/valcor-demo.mp4"; fi

# The README's contact sheet: twelve frames from across the production
# (4 s, 12 s, ... 92 s), 320 x 180 each, in a 4 x 3 grid. Rendered at the
# playback rate so that the fluid and the particles look as they play.
SHEET_FRAMES = $(foreach n,120 360 600 840 1080 1320 1560 1800 2040 2280 2520 2760,$(BUILD)/contact-sheet/frame00$(shell printf %04d $(n)).png)
contact-sheet: all
	rm -rf $(BUILD)/contact-sheet && mkdir -p $(BUILD)/contact-sheet
	$(BUILD)/valcor render --size 320x180 --to 93 --quiet --png $(BUILD)/contact-sheet
	montage $(SHEET_FRAMES) -tile 4x3 -geometry +2+2 -background black -depth 8 -colors 255 docs/images/contact-sheet.png

# The operator reference page, generated from the registry.
docs: all
	$(BUILD)/valcor types --markdown > docs/operators.md

clean:
	rm -rf $(BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)
