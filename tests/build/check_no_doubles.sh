#!/bin/sh
# The shipped program carries none of the test doubles: no symbol of the
# program names a class of tools/doubles (a generated file that takes in
# every class of a library once pulled them in).
#
#   check_no_doubles.sh <program> <doubles folder>
set -eu
program=$1 doubles=$2
command -v nm >/dev/null || { echo "no nm to read the symbols with"; exit 77; }
classes=$(sed -n 's/^class \([A-Za-z0-9_]*\).*/\1/p' "$doubles"/*.h | sort -u)
[ -n "$classes" ] || { echo "found no classes in $doubles"; exit 1; }
pattern=$(echo "$classes" | sed 's/.*/::&\\b/' | paste -sd'|')
found=$(nm -C "$program" | grep -E "$pattern" || true)
if [ -n "$found" ]; then
  echo "the program carries test doubles ($(echo "$classes" | paste -sd' ')):"
  echo "$found" | head -20
  exit 1
fi
