#!/usr/bin/env bash
# Renders every window of ZIVO_U2 to PNG files on a virtual X server
# (Xvfb, 1600x1200), the main window connected to the emulated processor:
#
#   scripts/shots.sh [output folder]      # default build/shots
#
# Written per run (prefix = run name):
#   advanced-*   user level 0, connected, every window (--all)
#   beginner-*   user level 1, connected, with its prompts: taken from the X
#                screen, as the display shows them (--screen)
#   developer-*  developer switch: Gamma, Debug and Adv shown, every window
#   first-run-*  a prototype ZIVO.ini: the first-run window, left unanswered
# Builds first unless SKIP_BUILD=1.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
OUT=$(mkdir -p "${1:-$BUILD_DIR/shots}" && cd "${1:-$BUILD_DIR/shots}" && pwd)

[ "${SKIP_BUILD:-0}" = 1 ] || BUILD_DIR=$BUILD_DIR scripts/build.sh >/dev/null
# BUILD_DIR may be relative to the source folder or absolute.
BIN=$(cd "$BUILD_DIR" && pwd)/bin
command -v xvfb-run >/dev/null || { echo "shots: xvfb-run is missing (apt-get install xvfb)" >&2; exit 1; }

WORK=$(mktemp -d)
SIM_PID=
cleanup() {
  if [ -n "$SIM_PID" ] && kill -0 "$SIM_PID" 2>/dev/null; then
    kill -TERM "$SIM_PID" 2>/dev/null || true
    wait "$SIM_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

shot() { # name, then zivo_shot's arguments after the folder and prefix
  local name=$1 folder=$WORK/$1
  shift
  local flags=()
  while [ $# -gt 0 ] && [ "${1#--}" != "$1" ]; do flags+=("$1"); shift; done
  xvfb-run -a -s "-screen 0 1600x1200x24" "$BIN/zivo_shot" "${flags[@]}" "$folder" "$OUT/$name" "$@"
}

# A folder with the sample ZIVO.ini at a user level, connecting at start, and
# the emulated KTL8 on COM1.
connected() { # name, user level
  local folder=$WORK/$1
  mkdir -p "$folder"
  sed -E -e "s/^(User Level[[:space:]]*=).*/\1 $2\r/" -e "s/^(Auto Start[[:space:]]*=).*/\1 True\r/" \
    samples/ZIVO.ini >"$folder/ZIVO.ini"
  "$BIN/vidrex-sim" --folder "$folder" --com 1 --model KTL8 --firmware 1.11 >"$folder/sim.out" &
  SIM_PID=$!
  for _ in $(seq 50); do
    [ -e "$folder/ComPorts/COM1" ] && return 0
    sleep 0.1
  done
  echo "shots: the emulator did not start" >&2
  exit 1
}
stop_sim() {
  kill -TERM "$SIM_PID" 2>/dev/null || true
  wait "$SIM_PID" 2>/dev/null || true
  SIM_PID=
}

connected advanced 0 && shot advanced --all && stop_sim
connected beginner 1 && shot beginner --prompts --screen && stop_sim
connected developer 0 && shot developer --all RARorodirez && stop_sim
mkdir -p "$WORK/first-run" && cp samples/ZIVO.prototype.ini "$WORK/first-run/ZIVO.ini" && shot first-run
echo "shots: written to $OUT"
