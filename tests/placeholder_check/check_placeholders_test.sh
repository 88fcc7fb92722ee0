#!/usr/bin/env bash
# The placeholder check against a two-file fixture: a stand-in and a real definition of one
# name fail it; the stand-in alone passes and is listed by its folder; a CMakeLists.txt that
# lets one definition hide another fails it.
#
#   check_placeholders_test.sh SOURCE_DIR
set -euo pipefail
src=$(cd "${1:?source folder}" && pwd)
check="$src/scripts/check-placeholders.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cxx=${CXX:-c++}

mkdir -p "$work/src/menus" "$work/src/browser" "$work/build/CMakeFiles/fixture.dir/menus" \
  "$work/build/CMakeFiles/fixture.dir/browser"
cat >"$work/src/menus/pending.cpp" <<'CPP'
#include "platform/system/placeholders.h"
namespace fixture {
TNV_PLACEHOLDER(lookUpTrack);
int lookUpTrack(int) { return 0; }
}  // namespace fixture
CPP
cat >"$work/src/browser/track_lookup.cpp" <<'CPP'
namespace fixture {
int lookUpTrack(int id) { return id * 2; }
}  // namespace fixture
CPP
for f in menus/pending.cpp browser/track_lookup.cpp; do
  "$cxx" -std=c++20 -I"$src" -c "$work/src/$f" -o "$work/build/CMakeFiles/fixture.dir/$f.o"
done

status=0
expect() {  # expect <exit code> <text the output holds> <what>
  local want=$1 text=$2 what=$3 got=0
  out=$(bash "$check" "$work/src" "$work/build" 2>&1) || got=$?
  if [[ $got != "$want" ]] || ! grep -qF -- "$text" <<<"$out"; then
    echo "FAILED: $what (exit $got, wanted $want; output:)"
    echo "$out"
    status=1
  else
    echo "ok: $what"
  fi
}

expect 1 "lookUpTrack stands in at menus/pending.cpp but is also defined in browser/track_lookup.cpp" \
  "a stand-in beside a real definition fails"
rm "$work/build/CMakeFiles/fixture.dir/browser/track_lookup.cpp.o"
expect 0 "  menus: lookUpTrack" "the stand-in alone passes and is listed by folder"
printf 'target_link_options(x PRIVATE -Wl,--allow-multiple-definition)\n' >"$work/src/menus/CMakeLists.txt"
expect 1 "menus/CMakeLists.txt:1 allows multiple definitions" "a link option that hides a definition fails"
exit $status
