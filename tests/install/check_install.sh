#!/bin/sh
# Installs the build into a temporary prefix and checks what a desktop user
# relies on: the menu entry starts an installed program and shows an installed
# icon, the prototype ZIVO.ini lies where the program looks for it from its own
# folder, and the converter's man page carries the program's version.
#
#   check_install.sh <cmake> <build folder> <bin dir> <data dir> <man dir> <data from bin> <version>
set -eu
cmake=$1 build=$2 bindir=$3 datadir=$4 mandir=$5 data_from_bin=$6 version=$7
for d in "$bindir" "$datadir" "$mandir"; do
  case $d in /*) echo "install: $d is absolute, so the install cannot go to a test prefix"; exit 77 ;; esac
done
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

for program in ZIVO_U2 irloom; do
  [ -x "$prefix/$bindir/$program" ] || fail "$bindir/$program is missing"
done

entry=$prefix/$datadir/applications/zivo-u2.desktop
[ -f "$entry" ] || fail "no menu entry $datadir/applications/zivo-u2.desktop"
exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
[ -x "$prefix/$bindir/$exec_program" ] || fail "the menu entry starts \"$exec_program\", which is not installed"
icon=$(sed -n 's/^Icon=//p' "$entry")
[ -f "$prefix/$datadir/icons/hicolor/scalable/apps/$icon.svg" ] || fail "the menu entry's icon \"$icon\" is not installed"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || fail "the menu entry does not validate"
fi

[ -f "$prefix/$bindir/$data_from_bin/ZIVO.prototype.ini" ] ||
  fail "no prototype at $bindir/$data_from_bin, where the program looks for it"

# The whole version, as the main window's caption shows it.
head -n 1 "$prefix/$mandir/man1/irloom.1" | grep -q "\"ZIVO $version\"" ||
  fail "the man page does not name version $version"
echo "install: complete under $prefix"
