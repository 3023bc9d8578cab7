#!/bin/sh
# Runs zivo_shot --all on a fresh folder holding the prototype ZIVO.ini (the
# first-run window must not hold it up) and checks that every window was written.
set -eu
shot=$1 prototype=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Qt's own files (caches, a runtime folder) stay in the work folder, not in
# the user's home.
mkdir -m 700 "$work/home" "$work/runtime"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
  XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/runtime"
mkdir "$work/folder"
cp "$prototype" "$work/folder/ZIVO.ini"
QT_QPA_PLATFORM=offscreen "$shot" --all "$work/folder" "$work/shot" >/dev/null
cmp -s "$prototype" "$work/folder/ZIVO.ini" || { echo "ZIVO.ini was changed" >&2; exit 1; }
for name in INI RS DG ADV DBG IRG GMA SUP EX MDL FWR; do
  [ -s "$work/shot-$name.png" ] || { echo "no picture of $name" >&2; exit 1; }
done
