#!/usr/bin/env bash
# Of a built folder's `alone` entries, those whose program no other entry runs, after the given
# exclusion (a ctest -E regex): a ctest -R regex that a step running every other entry first
# needs for its `alone` phase to reach every program. With a number of lanes, one regex a line
# for each lane, the entries dealt out by their cost (the folder's measured times, else the
# times kept in the source tree) so that the lanes end together. Prints a regex that matches
# nothing for a lane that gets none.
# Usage: alone-cases-left.sh <build folder> <exclude regex> [lanes]
set -euo pipefail
build=$1
exclude=$2
lanes=${3:-1}
here=$(cd "$(dirname "$0")" && pwd)
lists=$(mktemp -d)
trap 'rm -rf "$lists"' EXIT
ctest --test-dir "$build" --show-only=json-v1 -LE alone -E "$exclude" >"$lists/others.json"
ctest --test-dir "$build" --show-only=json-v1 -L alone -E "$exclude" >"$lists/alone.json"
python3 - "$lists/others.json" "$lists/alone.json" "$lanes" \
  "$build/Testing/Temporary/CTestCostData.txt" "$here/test-costs.txt" <<'PY'
import json, os, re, sys
tests = lambda path: [t for t in json.load(open(path))["tests"] if t.get("command")]
program = lambda t: os.path.basename(t["command"][0])
covered = {program(t) for t in tests(sys.argv[1])}
left = [t["name"] for t in tests(sys.argv[2]) if program(t) not in covered]
lanes = max(1, int(sys.argv[3]))
cost = {}
for path in reversed(sys.argv[4:]):
    if os.path.exists(path):
        for line in open(path):
            fields = line.split()
            if line.startswith("---"):
                break
            if len(fields) == 3:
                cost[fields[0]] = float(fields[2])
dealt = [[] for _ in range(lanes)]
load = [0.0] * lanes
for name in sorted(left, key=lambda n: -cost.get(n, 1.0)):
    lane = load.index(min(load))
    dealt[lane].append(name)
    load[lane] += cost.get(name, 1.0)
for names in dealt:
    print("^(" + "|".join(re.sub(r"([^A-Za-z0-9_])", r"\\\1", n) for n in names) + ")$" if names else "^$")
PY
