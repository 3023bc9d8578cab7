#!/bin/sh
# The real program with a ZIVO.ini that holds no settings: it cannot start,
# and says so where its user looks.
#   - on an X display (a virtual one, Xvfb) a message box titled ZIVO_U2
#     shows and waits;
#   - on the offscreen platform, where nobody could answer a box, the text
#     goes to standard error and the program ends with exit status 1;
#   - without any display it says that on standard error and ends.
#
#   check_start_box.sh <ZIVO_U2>
set -u
program=$1
work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "start box: $*" >&2; exit 1; }

# A portable folder: the program beside an empty ZIVO.ini.
cp "$program" "$work/ZIVO_U2"
: >"$work/ZIVO.ini"
headline="The INI file holds no settings, Program may not continue"

status=0
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen timeout 60 ./ZIVO_U2 2>"$work/err") || status=$?
[ "$status" = 1 ] || fail "offscreen: exit status $status, not 1"
grep -q "$headline" "$work/err" || fail "offscreen: standard error lacks the message: $(cat "$work/err")"
grep -q "$work/ZIVO.ini" "$work/err" || fail "offscreen: the message does not name the file"

status=0
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 60 ./ZIVO_U2 2>"$work/err") || status=$?
[ "$status" = 1 ] || fail "no display: exit status $status, not 1"
grep -q "no display" "$work/err" || fail "no display: standard error says: $(cat "$work/err")"

if ! command -v xvfb-run >/dev/null || ! command -v xwininfo >/dev/null; then
  echo "start box: xvfb-run or xwininfo (x11-utils) is missing; the box on a display was not checked"
  exit 77
fi
# On the display: the box shows (its window is titled ZIVO_U2) and the
# program waits for it rather than ending.
cat >"$work/on-display.sh" <<'INNER'
cd "$1" || exit 1
env -u QT_QPA_PLATFORM ./ZIVO_U2 2>/dev/null &
pid=$!
for _ in $(seq 200); do
  # A shown window titled ZIVO_U2 of the program's class (Qt's own helper
  # windows are 1x1 or carry no class).
  if xwininfo -root -tree 2>/dev/null | grep -Eq '"ZIVO_U2": \("ZIVO_U2" "ZIVO_U2"\) +[0-9]{2,}x[0-9]{2,}'; then
    kill -0 "$pid" 2>/dev/null || exit 3
    kill "$pid"
    exit 0
  fi
  kill -0 "$pid" 2>/dev/null || exit 2
  sleep 0.1
done
kill "$pid"
exit 4
INNER
# Under AddressSanitizer, strict string checks take libxkbcommon-x11's
# strndup of a counted (unterminated) name for an overflow; they stay on for
# the program's own runs above.
if [ -n "${ASAN_OPTIONS:-}" ]; then ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"; export ASAN_OPTIONS; fi
status=0
xvfb-run -a -s "-screen 0 1024x768x24" sh "$work/on-display.sh" "$work" || status=$?
case $status in
  0) ;;
  2) fail "on a display the program ended without showing a box" ;;
  4) fail "on a display no window titled ZIVO_U2 showed within 20 s" ;;
  *) fail "on a display: status $status" ;;
esac
echo "start box: shown on the display, written to standard error offscreen and without a display"
