#!/usr/bin/env bash
# The programs a built folder's ctest entries run (test executables, fuzz targets' replays,
# scripts), each once, sorted: what a step that runs every entry of the folder covers.
# Usage: test-programs.sh <build folder> [ctest arguments...]
set -euo pipefail
build=$1
shift
ctest --test-dir "$build" --show-only=json-v1 "$@" | python3 -c '
import json, os, sys
tests = json.load(sys.stdin)["tests"]
programs = sorted({os.path.basename(t["command"][0]) for t in tests if t.get("command")})
print(len(programs), "programs:", " ".join(programs))
'
