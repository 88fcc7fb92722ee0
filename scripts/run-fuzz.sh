#!/usr/bin/env bash
# Runs every fuzz target of a libFuzzer build folder for the given seconds, <jobs> targets at a
# time (one a core), each from a working corpus that starts as its seeds and saved inputs and
# keeps what the run found. Prints executions per second; a crash leaves its input in
# <build>/fuzz-crashes/<target>/ and makes the run fail (fix it, then keep the input in the
# target's saved corpus folder). Usage: run-fuzz.sh <build folder> <seconds> <jobs> [targets...]
set -uo pipefail
build=$1
seconds=$2
jobs=$3
shift 3
only=" $* "
# Leaks of outside libraries (fontconfig, Qt) are not findings.
suppressions="$(cd "$(dirname "$0")/.." && pwd)/tests/sanitizers/lsan.supp"
results="$build/fuzz-work/results"
mkdir -p "$results"
rm -f "$results"/*

fuzz_one() {
  local name=$1 inputs=$2
  local work="$build/fuzz-work/$name" crashes="$build/fuzz-crashes/$name"
  local log="$build/fuzz-work/$name.log"
  mkdir -p "$work" "$crashes"
  # A hang of the target itself is a finding too: the outer limit only keeps the step finite.
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=print_stacktrace=1 QT_QPA_PLATFORM=offscreen \
    LSAN_OPTIONS="suppressions=$suppressions print_suppressions=0" \
    timeout -k 30 $((seconds + 300)) \
    "$build/bin/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$crashes/" "$work" $inputs >"$log" 2>&1
  local rc=$?
  local rate
  rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  local result=ok
  [ $rc -eq 0 ] || result="FAILED (see $log)"
  printf '%-24s %10s %12s %s\n' "$name" "$seconds" "${rate:-?}" "$result" >"$results/$name"
}

running=0
while read -r name inputs; do
  [ -z "$name" ] && continue
  [ "$only" != "  " ] && [[ "$only" != *" $name "* ]] && continue
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
  fuzz_one "$name" "$inputs" &
  running=$((running + 1))
done <"$build/fuzz-targets.txt"
wait

printf '%-24s %10s %12s %s\n' target seconds "execs/s" result
cat "$results"/*
if grep -q FAILED "$results"/*; then
  echo "fuzzing found problems in: $(grep -l FAILED "$results"/* | xargs -n1 basename | tr '\n' ' ')"
  exit 1
fi
