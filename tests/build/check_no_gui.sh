#!/bin/sh
# A program that needs no display links neither Qt Gui nor Qt Widgets, not
# even through a library it links.
#
#   check_no_gui.sh <program>
set -eu
program=$1
command -v ldd >/dev/null || { echo "no ldd to read the libraries with"; exit 77; }
libraries=$(ldd "$program") || { echo "ldd could not read $program"; exit 1; }
found=$(echo "$libraries" | grep -E 'libQt6(Gui|Widgets)' || true)
if [ -n "$found" ]; then
  echo "$program links a library of the display:"
  echo "$found"
  exit 1
fi
echo "$libraries" | grep -q 'libQt6Core' || { echo "$program links no Qt Core: is it the right program?"; exit 1; }
