#!/usr/bin/env bash
# Runs ctest in a build folder, every test under a time limit so that a hang fails the run
# instead of stalling it. The tests that skipped are added to <build>/skipped-tests.txt as
# "<run name>: <test>", by case where a ctest entry runs a whole suite; with --no-skips a skip
# under CI (CI=true) fails the run.
# Usage: ctest-run.sh <build folder> <run name> [--no-skips] [ctest arguments...]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
name=$2
shift 2
no_skips=false
if [ "${1:-}" = --no-skips ]; then
  no_skips=true
  shift
fi
cd "$build" || exit 1
# ctest starts the costliest tests first by what it measured in this folder before; a fresh
# folder starts from the times kept in the source tree, so a long test does not start last and
# leave the other processors idle at the end.
costs=Testing/Temporary/CTestCostData.txt
if [ ! -s "$costs" ]; then
  mkdir -p Testing/Temporary
  { cat "$here/test-costs.txt"; echo ---; } >"$costs"
fi
# JACK keeps its state in /dev/shm: a registry of the machine's servers (eight places), each
# server's segments and semaphores, and per user a metadata database, which the tests' servers
# keep (platform/audio/testing/jack_keep_db.c). A server killed outright leaves its place taken
# and is counted as running while any process has its old process number, and a client killed
# while it has the database open never gives back its locks: over many runs, servers are
# refused ("Too many servers already active") and every client fails ("unable to allocate
# memory for mutex"). A run that starts while no JACK server runs on the machine begins with
# none of that state. A test takes its place in /tmp/tnv-jack-servers (a lock) before its server
# starts, so a place held means a server of another run on the machine is starting or running;
# every place is held here from the look until the state is gone, so that another run starting
# beside this one (the address step's lanes start together) cannot start a server in between
# and lose its state.
places=/tmp/tnv-jack-servers
mkdir -p "$places" 2>/dev/null && chmod 1777 "$places" 2>/dev/null
held=()
jack_idle() {
  pgrep -x jackd >/dev/null && return 1
  local place fd
  for place in 0 1 2 3 4 5; do
    exec {fd}<>"$places/place-$place" 2>/dev/null || return 1
    chmod 666 "$places/place-$place" 2>/dev/null
    held+=("$fd")
    flock -n "$fd" || return 1
  done
  ! pgrep -x jackd >/dev/null
}
if jack_idle; then
  rm -rf /dev/shm/jack-shm-registry /dev/shm/jack-[0-9]*-[0-9]* /dev/shm/jack_sem.* /dev/shm/jack_db-* \
    /dev/shm/jack_[a-z]*_[0-9]*_[0-9]*_[0-9]* 2>/dev/null
fi
for fd in "${held[@]}"; do exec {fd}>&-; done
log="$PWD/$name.log"
junit="$PWD/$name.xml"
rm -f "$junit"
# ctest keeps only the first KB of a passed test's output by default: a case GoogleTest skipped
# late in a long output would go unseen.
QT_QPA_PLATFORM=offscreen ctest --timeout 1200 --output-on-failure --output-junit "$junit" \
  --test-output-size-passed 1048576 "$@" 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
# ctest's closing list ("  12 - Name (Skipped)") and, from every test's output, the cases
# GoogleTest skipped inside a suite that passed.
skipped=$({
  sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$log"
  [ -f "$junit" ] && grep -oE '\[  SKIPPED \] [A-Za-z0-9_/]+\.[A-Za-z0-9_/]+' "$junit" | sed 's/.*\] //'
} | sort -u)
if [ -n "$skipped" ]; then
  sed "s/^/$name: /" <<<"$skipped" >>skipped-tests.txt
  if $no_skips && [ "${CI:-}" = true ]; then
    echo "these tests must not skip under CI:"
    echo "$skipped"
    rc=1
  fi
fi
exit "$rc"
