#!/usr/bin/env bash
# The test executables of a configured build folder, those with the given label or all.
# Usage: test-targets.sh <build folder> [label]
set -euo pipefail
build=$1
label=${2:-}
while read -r name labels; do
  [ -z "$name" ] && continue
  if [ -z "$label" ] || [[ " $labels " == *" $label "* ]]; then printf '%s ' "$name"; fi
done <"$build/test-targets.txt"
echo
