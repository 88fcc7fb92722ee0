# The two commands: `make run` and `make test` (plus `make bench`; `.ci/run` for the whole check).
BUILD ?= build
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: deps configure build run test bench clean sanitize-thread sanitize-address fuzz

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/turnova

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# Sanitizer builds of the real-time tests (race detector) and of the readers' tests (address
# and undefined-behaviour checks), each in a build folder of its own.
TSAN_TESTS := deckcore_player_tests deckcore_loading_tests deckcore_mixer_tests deckcore_output_tests
ASAN_TESTS := deckcore_imaging_tests deckcore_utils_tests audio_decoder_tests deckcore_tags_tests deckcore_drawing_tests
TSAN_TESTS += deckcore_effect_chain_tests deckcore_timecode_decoder_tests deckcore_timecode_position_tests deckcore_recorded_timecode_tests
ASAN_TESTS += deckcore_effect_chain_tests deckcore_timecode_decoder_tests deckcore_timecode_position_tests
TSAN_TESTS += deckcore_cache_tests deckcore_folders_tests
ASAN_TESTS += deckcore_cache_tests
# Cases that judge real-time pacing cannot keep time under the race detector's slowdown; the
# search results check over a generated library of 20,000 tracks starts no thread of its own and
# would take most of the step.
TSAN_FILTER := -MidiClock.*:JackMidi*:*Pacing*:SearchEquality*
sanitize-thread: deps
	@cmake -S . -B $(BUILD)-tsan $(CMAKE_FLAGS) -DTNV_SANITIZE=thread >/dev/null
	@cmake --build $(BUILD)-tsan -j $(JOBS) --target $(TSAN_TESTS)
	@for t in $(TSAN_TESTS); do echo "== $$t (thread)"; \
	  TNV_STRESS_SECONDS=10 QT_QPA_PLATFORM=offscreen \
	  TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/tests/sanitizers/tsan.supp" \
	  $(BUILD)-tsan/bin/$$t --gtest_brief=1 --gtest_filter='$(TSAN_FILTER)' || exit 1; done

# The address and undefined-behaviour build is clang's, shared with the fuzz targets (one
# instrumented build of the engine serves both).
ASAN_BUILD := $(BUILD)-asan
ASAN_CMAKE := CC=clang CXX=clang++ cmake -S . -B $(ASAN_BUILD) $(CMAKE_FLAGS) -DTNV_SANITIZE=address,undefined -DTNV_FUZZ=ON
sanitize-address: deps
	@$(ASAN_CMAKE) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS) --target $(ASAN_TESTS)
	@for t in $(ASAN_TESTS); do echo "== $$t (address,undefined)"; \
	  QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  $(ASAN_BUILD)/bin/$$t --gtest_brief=1 || exit 1; done

# Every fuzz target (libFuzzer, clang) for FUZZ_SECONDS each, from its seeds and saved inputs;
# FUZZ_TARGETS picks some of them.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
fuzz: deps
	@$(ASAN_CMAKE) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS) --target $(or $(FUZZ_TARGETS),$$(cut -d' ' -f1 $(ASAN_BUILD)/fuzz-targets.txt))
	@bash scripts/make-fuzz-seeds.sh $(ASAN_BUILD)/fuzz-seeds
	@bash scripts/run-fuzz.sh $(ASAN_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

bench: deps
	@cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTNV_BENCH=ON >/dev/null
	@cmake --build $(BUILD)-bench -j $(JOBS)
	@for b in $(BUILD)-bench/bin/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-tsan $(ASAN_BUILD)
