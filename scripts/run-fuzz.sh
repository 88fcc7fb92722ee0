#!/usr/bin/env bash
# Runs every fuzz target of a libFuzzer build folder for the given seconds, one after the
# other, each from a working corpus that starts as its seeds and saved inputs and keeps what
# the run found. Prints executions per second; a crash leaves its input in
# <build>/fuzz-crashes/<target>/ and makes the run fail (fix it, then keep the input in the
# target's saved corpus folder). Usage: run-fuzz.sh <build folder> <seconds> [targets...]
set -uo pipefail
build=$1
seconds=$2
shift 2
only=" $* "
failed=()
printf '%-24s %10s %12s %s\n' target seconds "execs/s" result
while read -r name inputs; do
  [ -z "$name" ] && continue
  [ "$only" != "  " ] && [[ "$only" != *" $name "* ]] && continue
  work="$build/fuzz-work/$name"
  crashes="$build/fuzz-crashes/$name"
  mkdir -p "$work" "$crashes"
  log="$build/fuzz-work/$name.log"
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=print_stacktrace=1 QT_QPA_PLATFORM=offscreen \
    "$build/bin/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$crashes/" "$work" $inputs >"$log" 2>&1
  rc=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  took=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  if [ $rc -eq 0 ]; then result=ok; else result="FAILED (see $log)"; failed+=("$name"); fi
  printf '%-24s %10s %12s %s\n' "$name" "$seconds" "${took:-?}" "$result"
  : "$runs"
done <"$build/fuzz-targets.txt"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found problems in: ${failed[*]}"
  exit 1
fi
