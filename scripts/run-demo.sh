#!/usr/bin/env bash
# Runs ZIVO_U2 against the emulated processor: installs what the build needs,
# builds the program, the converter and the emulator (not the tests),
# prepares the program folder demo/ (ZIVO.ini from samples/, the binaries and
# a demo firmware file in "Firmware Files"), starts vidrex-sim on a
# pseudo-terminal linked as demo/ComPorts/COM1 and runs ZIVO_U2 from demo/.
# The emulator is stopped when the program ends.
#
#   scripts/run-demo.sh              # then click Connect
#   scripts/run-demo.sh --ir-only    # an IR-generator-only installation (demo-ir/)
#   SIM_ARGS="--baud 57600 --verbose" scripts/run-demo.sh   # the search walks the speeds
#
# demo/ZIVO.ini is made only when missing, so answers the program writes
# back stay for the next run; remove demo/ to start over.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD_DIR=${BUILD_DIR:-build}
DEMO=$ROOT/demo

if [ "${SKIP_DEPS:-0}" != 1 ]; then scripts/deps.sh; fi
BUILD_DIR=$BUILD_DIR scripts/build.sh ZIVO_U2 irloom vidrex-sim

if [ "${1:-}" = "--ir-only" ]; then
  shift
  # No processor and no serial port: only the IR window opens.
  DEMO=$ROOT/demo-ir
  mkdir -p "$DEMO"
  [ -f "$DEMO/ZIVO.ini" ] ||
    sed -E 's/^([[:space:]]*Vidrex Connected[[:space:]]*=).*$/\1 False\r/I' samples/ZIVO.ini >"$DEMO/ZIVO.ini"
  cp "$BUILD_DIR/bin/ZIVO_U2" "$BUILD_DIR/bin/irloom" "$DEMO/"
  cd "$DEMO" && exec ./ZIVO_U2 "$@"
fi

mkdir -p "$DEMO/Firmware Files"
# The demo's ZIVO.ini names the port but no speed ("Baud ="), so the search
# walks the speeds to the emulator's: 19200 at once, another one given in
# SIM_ARGS (--baud 57600) after the speeds before it.
no_speed() { sed -E 's/^([[:space:]]*Baud[[:space:]]*=).*$/\1\r/I' "$@"; }
[ -f "$DEMO/ZIVO.ini" ] || no_speed samples/ZIVO.ini >"$DEMO/ZIVO.ini"
# A kept ZIVO.ini that names another speed than the emulator's would search
# only there.
sim_baud=$(printf '%s\n' "${SIM_ARGS:-}" | sed -nE 's/(^|.*[[:space:]])--baud[= ]+([0-9]+).*/\2/p')
ini_baud=$(sed -nE 's/^[[:space:]]*Baud[[:space:]]*=[[:space:]]*([0-9]+).*$/\1/Ip' "$DEMO/ZIVO.ini" | head -n 1)
if [ -n "$ini_baud" ] && [ "$ini_baud" != "${sim_baud:-19200}" ]; then
  no_speed -i "$DEMO/ZIVO.ini"
  echo "run-demo: demo/ZIVO.ini named the speed $ini_baud; it now names none, so the search finds the emulator at ${sim_baud:-19200}"
fi
# A file the emulator's boot loader takes, so that the loader can be tried.
[ -f "$DEMO/Firmware Files/KTL8_1_12_demo.yrt" ] || cp samples/KTL8_1_12_demo.yrt "$DEMO/Firmware Files/"
cp "$BUILD_DIR/bin/ZIVO_U2" "$BUILD_DIR/bin/irloom" "$DEMO/"

# The sample ZIVO.ini names a KTL8 with firmware 1.11; the emulator plays that
# one, and reports 1.12 once a file has been loaded.
# shellcheck disable=SC2086
"$BUILD_DIR/bin/vidrex-sim" --folder "$DEMO" --com 1 --model KTL8 --firmware 1.11 --firmware-after-load 1.12 ${SIM_ARGS:-} \
  >"$DEMO/vidrex-sim.pts" &
SIM_PID=$!
stop_sim() {
  if kill -0 "$SIM_PID" 2>/dev/null; then
    kill -TERM "$SIM_PID" 2>/dev/null || true
    wait "$SIM_PID" 2>/dev/null || true
  fi
}
trap stop_sim EXIT INT TERM

for _ in $(seq 50); do
  [ -e "$DEMO/ComPorts/COM1" ] && break
  kill -0 "$SIM_PID" 2>/dev/null || { echo "run-demo: the emulator did not start" >&2; exit 1; }
  sleep 0.1
done
[ -e "$DEMO/ComPorts/COM1" ] || { echo "run-demo: no ComPorts/COM1 link from the emulator" >&2; exit 1; }
echo "run-demo: emulated processor on $(cat "$DEMO/vidrex-sim.pts") as COM1 of $DEMO"

status=0
(cd "$DEMO" && ./ZIVO_U2 "$@") || status=$?
exit "$status"
