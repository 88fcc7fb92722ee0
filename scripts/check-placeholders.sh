#!/usr/bin/env bash
# Checks the stand-ins for operations not built yet (see platform/system/placeholders.h).
#
#   check-placeholders.sh SOURCE_DIR BUILD_DIR
#
# A stand-in is a definition marked TNV_PLACEHOLDER(name), or one declared weak (the older form,
# itself a failure). The check fails when a stand-in's name is also defined in an object file
# built from another source (a static archive would let the linker keep either one silently),
# when the engine library exports it, or when a CMakeLists.txt lets one definition hide another.
# It prints the stand-ins that remain, by the folder that will own them.
set -euo pipefail

src=$(cd "${1:?source folder}" && pwd)
build=$(cd "${2:?build folder}" && pwd)
engine="$build/bin/libdeckcore.so"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# Sources of the product and its tests, without build folders.
find "$src" \( -name 'build*' -o -name '.git' \) -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print |
  grep -v '/platform/system/placeholders\.h$' | sort >"$work/sources"

# name<TAB>source file, for every marked stand-in.
xargs -r grep -Ho 'TNV_PLACEHOLDER([^)]*)' <"$work/sources" |
  sed -E "s#^$src/##; s#^([^:]*):TNV_PLACEHOLDER\(([^)]*)\)#\2\t\1#" | sed -E 's/[[:space:]]+\t/\t/' |
  sort -u >"$work/marked" || true

# The older form: a function defined weak. Its name is the last identifier (with its scope)
# before the parameter list.
xargs -r grep -HnE '\[\[gnu::weak\]\]|__attribute__\(\(weak\)\)|#pragma weak' <"$work/sources" >"$work/weak-lines" || true
sed -E "s#^$src/##" "$work/weak-lines" |
  sed -E 's#\[\[gnu::weak\]\]|__attribute__\(\(weak\)\)|\#pragma weak#@@#; s#^([^:]*):[0-9]+:[^@]*@@#\1:#' |
  sed -nE 's#^([^:]*):[^(]*[ *&]([A-Za-z_][A-Za-z0-9_:]*)\(.*#\2\t\1#p' | sort -u >"$work/weak"
if [[ -s "$work/weak" ]]; then
  while IFS=$'\t' read -r name file; do fail "$name is defined weak in $file"; done <"$work/weak"
fi
cat "$work/marked" "$work/weak" | sort -u >"$work/recorded"

# Every definition in the build's object files, as object<TAB>demangled name without arguments.
find "$build" -name '*.o' -not -path '*/placeholder_check_fixture/*' | sort >"$work/objects"
if [[ ! -s "$work/objects" ]]; then
  echo "check-placeholders: no object files under $build" >&2
  exit 2
fi
xargs -r nm -A -C --defined-only <"$work/objects" 2>/dev/null |
  sed -nE 's#^([^:]*\.o):[0-9a-f]* [TtWiu] ([^(]*).*$#\1\t\2#p' | sort -u >"$work/definitions"

exports=""
if [[ -f "$engine" ]]; then exports=$(nm -D --defined-only "$engine" | awk '{print $3}'); fi

# object<TAB>source<TAB>name, the source being what the object was compiled from, relative to the
# source folder (CMake keeps objects at <folder>/CMakeFiles/<target>.dir/<source>.o).
sed -E "s#^$build/##; s#(^|/)CMakeFiles/[^/]*\.dir/#\1#; s#\.o\t#\t#" "$work/definitions" |
  paste "$work/definitions" - | awk -F'\t' '{ print $1 "\t" $3 "\t" $2 }' >"$work/defined"

# A stand-in's full names are those its own object defines (the marks leave out the enclosing
# namespace); any other object defining one of them defines the same function.
awk -F'\t' '
  FILENAME == ARGV[1] { at[$1] = $2; next }
  {
    line[NR] = $0; s = $3; rest = s
    while (1) {
      if ((rest in at) && at[rest] == $2) { own[s] = rest; break }
      i = index(rest, "::"); if (i == 0) break
      rest = substr(rest, i + 2)
    }
  }
  END {
    for (k in line) {
      split(line[k], f, "\t")
      if ((f[3] in own) && f[2] != at[own[f[3]]])
        print "FAIL: " own[f[3]] " stands in at " at[own[f[3]]] " but is also defined in " f[2]
    }
  }' "$work/recorded" "$work/defined" >"$work/duplicates"
while IFS=$'\t' read -r name file; do
  if [[ -n "$exports" ]] && grep -qx -- "$name" <<<"$exports"; then
    echo "FAIL: $name stands in at $file but the engine library exports it" >>"$work/duplicates"
  fi
done <"$work/recorded"
touch "$work/duplicates"
if [[ -s "$work/duplicates" ]]; then
  sort -u "$work/duplicates"
  failed=1
fi

# A link option that lets one definition hide another.
while IFS= read -r hit; do fail "${hit#"$src"/} allows multiple definitions"; done < <(
  find "$src" \( -name 'build*' -o -name '.git' \) -prune -o -name CMakeLists.txt -print |
    xargs grep -Hn -- '--allow-multiple-definition\|-z muldefs' | cut -d: -f1,2 || true)

# What remains to be built, by owning folder.
echo "Operations not built yet ($(wc -l <"$work/marked") stand-ins):"
awk -F'\t' '{ d = $2; sub(/\/[^\/]*$/, "", d); by[d] = by[d] (by[d] == "" ? "" : ", ") $1 }
            END { for (d in by) print "  " d ": " by[d] }' "$work/marked" | sort

if ((failed)); then
  echo "check-placeholders: FAILED"
  exit 1
fi
echo "check-placeholders: passed"
