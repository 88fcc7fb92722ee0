#!/usr/bin/env bash
# Of a built folder's `alone` entries, those whose program no other entry runs, after the given
# exclusion (a ctest -E regex): a ctest -R regex that a step running every other entry first
# needs for its `alone` phase to reach every program. Prints a regex that matches nothing when
# none is left.
# Usage: alone-cases-left.sh <build folder> <exclude regex>
set -euo pipefail
build=$1
exclude=$2
lists=$(mktemp -d)
trap 'rm -rf "$lists"' EXIT
ctest --test-dir "$build" --show-only=json-v1 -LE alone -E "$exclude" >"$lists/others.json"
ctest --test-dir "$build" --show-only=json-v1 -L alone -E "$exclude" >"$lists/alone.json"
python3 - "$lists/others.json" "$lists/alone.json" <<'PY'
import json, os, re, sys
tests = lambda path: [t for t in json.load(open(path))["tests"] if t.get("command")]
program = lambda t: os.path.basename(t["command"][0])
covered = {program(t) for t in tests(sys.argv[1])}
left = [t["name"] for t in tests(sys.argv[2]) if program(t) not in covered]
print("^(" + "|".join(re.sub(r"([^A-Za-z0-9_])", r"\\\1", n) for n in left) + ")$" if left else "^$")
PY
