#!/bin/sh
# Writes a C file that defines every function the engine library exports except one, so a
# library built from it lacks exactly that export.
#   make_binding_fixture.sh LIBRARY LEFT_OUT OUTPUT
set -eu
nm -D --defined-only "$1" | awk -v skip="$2" '$2 == "T" && $3 != skip { print "void " $3 "(void) {}" }' >"$3"
