# The two commands: `make run` and `make test` (plus `make bench`; `.ci/run` for the whole check).
BUILD ?= build
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: deps configure build run run-fe test test-plain bench clean sanitize-thread sanitize-address sanitize-address-ci fuzz

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/turnova

# The second front end, started through its launcher.
run-fe: build
	$(BUILD)/bin/turnova-fe

# Every test in parallel, then the cases that judge real-time pacing (label `alone`) one at a
# time on a quiet machine, where none may skip under CI. The tests that skipped are listed in
# $(BUILD)/skipped-tests.txt. The program checks spend much of their time waiting for a window,
# a server or a sound, so twice as many tests as processors run at once (TEST_JOBS), 16 at the
# most: on a machine of more processors, more program checks at once made their audio miss its
# periods.
CTEST_RUN := bash $(CURDIR)/scripts/ctest-run.sh
TEST_JOBS ?= $(shell j=$$(( $(JOBS) * 2 )); [ $$j -gt 16 ] && j=16; echo $$j)
test: build
	@rm -f $(BUILD)/skipped-tests.txt
	@$(CTEST_RUN) $(BUILD) tests -j $(TEST_JOBS) -LE alone
	@$(CTEST_RUN) $(BUILD) tests-alone --no-skips -L alone

# The race detector's build of every test executable labelled `threads`, run through ctest in
# parallel, then their `alone` cases one at a time.
TSAN_BUILD := $(BUILD)-tsan
# Cases that cannot keep time under the race detector's slowdown (it makes the engine miss its
# periods): the MIDI clock and the JACK MIDI outputs and input, whose checks time what crosses JACK's
# process cycles (the controllers' inputs over JACK still run, in platform_midi_tests, and the
# outputs' order and framing in the normal build), and the engine's restart after a frozen JACK
# server, whose check measures the decks' pitch across it; the search results check over a generated library of 20,000 tracks and the mixer's
# block-against-frame comparison start no thread of their own and would take most of the step;
# the tempo table and the ten-minute track repeat, for their results, the analysis whose threads
# the same-tempo-on-every-load case runs through, and took over three minutes of the step; the
# player's two analyses stepped by the test itself run on its one thread (two minutes here).
TSAN_SKIP := ^(MidiClock(\.|OnJack$$|$$)|JackMidi|RtMidiInput\.JackMidiSource|RawMidiOverJack$$|WatchdogOnJack$$|.*Pacing|SearchEquality|BlockEquivalence|DeckcoreLoadTest\.(EveryTrackOfTheTable|ATenMinuteClickTrack)|Player\.(TheTempoFoundDoesNotDependOnWhenTheAnalysisWasSwitchedOn|TheGridsBeatAtAFrameIsTheClickNearestIt)$$)
# JACK's client library would fork a server where none runs, and its child starts threads
# before exec, which the race detector refuses; the tests start their own servers.
# Qt's QProcess starts its children through clone with CLONE_VM|CLONE_VFORK: the child shares
# the parent's memory until exec, so the detector's after-fork mark lands in the parent, which
# then dies at its next thread start (die_after_fork=0 lets it run on).
# The stress cases run 5 of their rounds' seconds: the detector slows each round several times.
TSAN_ENV := TNV_STRESS_SECONDS=5 JACK_NO_START_SERVER=1 \
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 die_after_fork=0 suppressions=$(CURDIR)/tests/sanitizers/tsan.supp"
sanitize-thread: deps
	@cmake -S . -B $(TSAN_BUILD) $(CMAKE_FLAGS) -DTNV_SANITIZE=thread >/dev/null
	@targets=$$(bash scripts/test-targets.sh $(TSAN_BUILD) threads); \
	  echo "race detector over:" $$targets; \
	  cmake --build $(TSAN_BUILD) -j $(JOBS) --target $$targets
	@rm -f $(TSAN_BUILD)/skipped-tests.txt
	@$(TSAN_ENV) $(CTEST_RUN) $(TSAN_BUILD) sanitize-thread -j $(JOBS) -L threads -LE alone -E '$(TSAN_SKIP)'
	@$(TSAN_ENV) $(CTEST_RUN) $(TSAN_BUILD) sanitize-thread-alone -L threads -L alone -E '$(TSAN_SKIP)'

# The address and undefined-behaviour build is clang's (the fuzz targets' build below adds the
# fuzzer's coverage to the same checks): every test program, the main program and the second front
# end included, with leak detection on, in parallel; then, in two lanes (below), the `alone` cases of
# the programs no other entry runs (CI runs every `alone` case in the plain build, and the others
# repeat under the instrumentation code the program's other entries reach: 190 s of two cores).
# The suppressions name outside libraries only, never this project's code.
# Without precompiled headers: clang's carry the checkout's paths, so in every new clone each
# object compiled with one missed the compiler cache (373 objects, 29 minutes of one processor).
ASAN_BUILD := $(BUILD)-asan
ASAN_CMAKE := CC=clang CXX=clang++ cmake -S . -B $(ASAN_BUILD) $(CMAKE_FLAGS) -DTNV_SANITIZE=address,undefined -DTNV_FUZZ=OFF \
  -DTNV_PCH=OFF
ASAN_ENV := ASAN_OPTIONS="detect_leaks=1 abort_on_error=0" UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS="suppressions=$(CURDIR)/tests/sanitizers/lsan.supp print_suppressions=0"
# Cases whose judgement the instrumented build cannot make: the audio thread's guard (the
# sanitizers own the C library calls it counts), the engine's exit probe (a program without the
# sanitizer runtime), the recorded timecode's follow accuracy and the level of a dropped track
# heard. They run in the instrumented build too, for its checks; CI judges them in the plain build
# (test-plain). The pace of what the second front end plays is judged among the `alone` cases,
# in the plain build only.
PLAIN_JUDGED := AudioThreadGuard|RealtimeContract|EngineExit|LoadedEngine|LoadingRealtime|EffectsRealtime|OutsidePlugins|TurnovaMixCallback|TempoFeed|SkinModelFromDisk|RecordedTimecode|FrontEndDropsOnXvfb
# Cases the instrumented build leaves to the plain one for their cost alone, as the race
# detector does: they start no thread of their own or repeat, for their results, what other
# cases run through the same code: the search results of an older database over a generated
# library of 20,000 tracks, the mixer's block-against-frame comparison, the tempo table, the
# ten-minute track, the same tempo on every load (its frames spin as fast as they come beside
# the analysis: over a minute of two instrumented processors; the race detector runs it for its
# threads), and the mixer's cases again with every render loop in its baseline form (that
# comparison and the control-thread stress among them).
ASAN_SKIP := SearchEquality\.OlderDatabase[A-Za-z]*|BlockEquivalence|DeckcoreLoadTest\.(EveryTrackOfTheTable|ATenMinuteClickTrack|AFileShowsTheSameBpmOnEveryLoad)[A-Za-z0-9]*|deckcore_mixer_tests_baseline_forms
ASAN_EXCLUDE := ^($(ASAN_SKIP))(\..*)?$$
# Two tests for every three processors, two at the least: an instrumented program check keeps
# more than one processor busy (the program, its Xvfb, its JACK server), and with one test a
# processor on 15 of them, program checks' JACK clients went unanswered and their capture missed
# periods. (A load limit would wait for ever beside a load that is not the tests'.)
# The `alone` phase runs in two lanes at once: the pace is the plain build's to judge, and these
# checks wait on their servers and screens far more than they use the processors (105 s of
# processor time in 250 s on two of them).
ASAN_ALONE_LANES ?= 2
ASAN_TEST_JOBS ?= $(shell j=$$(( $(JOBS) * 2 / 3 )); [ $$j -lt 2 ] && j=2; echo $$j)
sanitize-address: deps
	@$(ASAN_CMAKE) >/dev/null
	@# The build lists each test program's cases by running it: under the tests' own leak settings.
	@$(ASAN_ENV) cmake --build $(ASAN_BUILD) -j $(JOBS)
	@echo "address and undefined-behaviour checks, with turnova and turnova-fe instrumented, over" \
	  "$$(bash scripts/test-programs.sh $(ASAN_BUILD))"
	@rm -f $(ASAN_BUILD)/skipped-tests.txt
	@$(ASAN_ENV) $(CTEST_RUN) $(ASAN_BUILD) sanitize-address -j $(ASAN_TEST_JOBS) -LE alone -E '$(ASAN_EXCLUDE)'
	@lane=0; pids=""; \
	for cases in $$(bash scripts/alone-cases-left.sh $(ASAN_BUILD) '$(ASAN_EXCLUDE)' $(ASAN_ALONE_LANES)); do \
	  lane=$$((lane + 1)); \
	  $(ASAN_ENV) $(CTEST_RUN) $(ASAN_BUILD) sanitize-address-alone-$$lane -L alone -E '$(ASAN_EXCLUDE)' \
	    -R "$$cases" >$(ASAN_BUILD)/sanitize-address-alone-$$lane.out 2>&1 & pids="$$pids $$!"; \
	done; rc=0; for pid in $$pids; do wait $$pid || rc=1; done; \
	cat $(ASAN_BUILD)/sanitize-address-alone-*.out; exit $$rc

# CI's run of the plain build, beside the address step that runs every test: the cases only the
# plain build judges or runs (above), then every `alone` case, where none may skip under CI.
test-plain: build
	@rm -f $(BUILD)/skipped-tests.txt
	@$(CTEST_RUN) $(BUILD) tests-plain -j $(TEST_JOBS) -LE alone -R '^($(PLAIN_JUDGED)|$(ASAN_SKIP))(\..*)?$$'
	@$(CTEST_RUN) $(BUILD) tests-alone --no-skips -L alone

# CI's address step, until every program's run above holds there: the programs below. Run over
# every program, the instrumented program checks on JACK still lose their server's connection
# now and then when many start at once, and some judge the pace of what they hear.
ASAN_CI_TESTS := deckcore_imaging_tests deckcore_utils_tests audio_decoder_tests deckcore_tags_tests \
  deckcore_drawing_tests deckcore_effect_chain_tests deckcore_timecode_decoder_tests \
  deckcore_timecode_position_tests deckcore_cache_tests deckcore_skin_tests turnova_hid_controller_tests \
  platform_gdi_tests turnova_hostile_files_xvfb_test
# The browser over a hostile library.
ASAN_FE_BROWSER := deckcore_frontend_browser_hostile_xvfb_test:FrontEndBrowserHostileOnXvfb.*
# The second front end's hostile-input checks (test program and filter): the normal build's test
# programs run the instrumented turnova-fe, whose code is in the tests' library already, so they
# add one link and about three minutes.
ASAN_FE_CHECKS := deckcore_frontend_values_xvfb_test:FrontEndValuesOnXvfb.AHostileSkin* \
  deckcore_frontend_hostile_actions_xvfb_test:FrontEndHostileActionsOnXvfb.* \
  $(ASAN_FE_BROWSER)
# Single checks of larger test programs (program and filter), run from the instrumented build:
# the background worker's shutdown during a long conversion.
ASAN_CI_FILTERED := deckcore_frontend_worker_tests:LocalTasks.AShutdownDuringALongConversion*
# The drawing's hostile skin and broken pictures.
ASAN_FE_CHECKS += deckcore_frontend_drawing_hostile_xvfb_test:FrontEndDrawingHostileOnXvfb.*
sanitize-address-ci: deps
	@$(ASAN_CMAKE) >/dev/null
	@set -f; echo "address and undefined-behaviour checks over:" $(ASAN_CI_TESTS) $(ASAN_CI_FILTERED) turnova-fe
	@cmake --build $(ASAN_BUILD) -j $(JOBS) --target $(ASAN_CI_TESTS) \
	  $(foreach c,$(ASAN_CI_FILTERED),$(firstword $(subst :, ,$(c)))) turnova-fe program_data frontend_orvane_pictures
	@for t in $(ASAN_CI_TESTS); do echo "== $$t (address,undefined)"; \
	  QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  $(ASAN_BUILD)/bin/$$t --gtest_brief=1 || exit 1; done
	@set -f; for c in $(ASAN_CI_FILTERED); do t=$${c%%:*}; echo "== $$t (address,undefined): $${c#*:}"; \
	  QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  $(ASAN_BUILD)/bin/$$t --gtest_brief=1 --gtest_filter="$${c#*:}" || exit 1; done
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target $(foreach c,$(ASAN_FE_CHECKS),$(firstword $(subst :, ,$(c))))
	@set -f; for c in $(ASAN_FE_CHECKS); do t=$${c%%:*}; echo "== $$t with turnova-fe (address,undefined)"; \
	  TNV_FE_BIN_DIR=$(CURDIR)/$(ASAN_BUILD)/bin ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  $(BUILD)/bin/$$t --gtest_brief=1 --gtest_filter="$${c#*:}" || exit 1; done

# Every fuzz target (libFuzzer, clang) for FUZZ_SECONDS each, JOBS of them at a time, from its
# seeds and saved inputs; FUZZ_TARGETS picks some of them.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
# The fuzz targets have a build of their own: the coverage that guides libFuzzer (an inline counter
# at every edge, a call at every comparison) made every test program of the address step a
# third slower in processor time, and only these targets use it.
FUZZ_BUILD := $(BUILD)-fuzz
FUZZ_CMAKE := CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(CMAKE_FLAGS) -DTNV_SANITIZE=address,undefined -DTNV_FUZZ=ON \
  -DTNV_PCH=OFF
fuzz: deps
	@$(FUZZ_CMAKE) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(or $(FUZZ_TARGETS),$$(cut -d' ' -f1 $(FUZZ_BUILD)/fuzz-targets.txt))
	@bash scripts/make-fuzz-seeds.sh $(FUZZ_BUILD)/fuzz-seeds
	@bash scripts/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(JOBS) $(FUZZ_TARGETS)

# The benches build as `make run` builds the program (CMAKE_FLAGS), so their figures are its own.
bench: deps
	@cmake -S . -B $(BUILD)-bench $(CMAKE_FLAGS) -DTNV_BENCH=ON >/dev/null
	@cmake --build $(BUILD)-bench -j $(JOBS)
	@for b in $(BUILD)-bench/bin/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-tsan $(ASAN_BUILD) $(FUZZ_BUILD)
