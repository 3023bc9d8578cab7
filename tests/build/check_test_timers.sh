#!/bin/sh
# Every timer a test or tool starts has an owner that goes with what its
# action uses: no QTimer::singleShot without a context object, no timer made
# on the heap without a parent. A test that ends before such a timer fires
# leaves its action to a later test of a whole run, with its captures gone
# (tests/common/When.h has the owned forms).
#
#   check_test_timers.sh <source folder>...
set -eu
command -v perl >/dev/null || { echo "no perl to read the sources with"; exit 77; }
found=$(find "$@" \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 perl -0ne '
  while (/QTimer::singleShot\s*\(((?:[^(),]|\((?:[^()]|\([^()]*\))*\))*),\s*(\[|std::move\b|[A-Za-z_][A-Za-z0-9_:]*\s*\))/g) {
    my $line = 1 + (substr($_, 0, $-[0]) =~ tr/\n//);
    print "$ARGV:$line: QTimer::singleShot without a context object\n";
  }
  while (/new\s+QTimer\s*(;|\(\s*\))/g) {
    my $line = 1 + (substr($_, 0, $-[0]) =~ tr/\n//);
    print "$ARGV:$line: a QTimer without a parent\n";
  }')
if [ -n "$found" ]; then
  echo "$found"
  exit 1
fi
